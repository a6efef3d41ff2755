// Requests per second on the rejected-key path (no key, 401) of the real gateway against
// Debian's nginx answering the same 401 on 127.0.0.1 (one worker, keepalive_timeout 0),
// both driven by wrk with 32 connections for 10 s, median of three runs taken in turns: a GET of
// the job list (argument 0) and a compatible chat completion POST with its JSON body (argument 1).
// Also reported: p99 latency and the main thread's CPU time per request. Figures only,
// never pass/fail.
#include "gateway/PersonalGatewayController.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestrove;
using namespace kestrove::gateway;

namespace {

// The benchmark body writes a gateway store into a temporary directory, activates a controller on
// it, starts nginx as a child process and then calls runWrk on the two in alternation. The gateway
// is served from the benchmark's own thread, so runWrk waits in a nested event loop instead of
// blocking, and the thread's CPU clock read around a gateway run yields the cost per request.
// Medians are taken once kRuns rounds have succeeded; a failed run leaves the loop early, but
// nginx is still stopped before the error is reported.
constexpr int kRuns = 3;
constexpr int kSeconds = 10;
// nginxConfiguration puts this text between single quotes in a return directive, so it must not
// contain a single quote, and nginx would read a dollar sign as the start of a variable.
const QByteArray kBody
    = R"({"error":{"code":"invalid_site_key","message":"Provide a valid site key as a Bearer token or x-api-key."}})";

struct WrkRun
{
    double requestsPerSecond = 0;
    double p99Ms = 0;
    double requests = 0;
};

// Converts a latency as wrk prints it: 850 us becomes 0.85 and 1.2 s becomes 1200, while a value
// in ms passes through unchanged.
double toMs(const QString &value, const QString &unit)
{
    const double v = value.toDouble();
    if (unit == QLatin1String("us"))
        return v / 1000.0;
    if (unit == QLatin1String("s"))
        return v * 1000.0;
    return v;
}

// One route the bench drives: its path and, for a POST, the wrk script that sends it.
struct Route
{
    QString path;
    QByteArray script;
};

Route route(int index)
{
    // The empty script makes runWrk leave out -s, so wrk sends its default GET.
    if (index == 0)
        return { QStringLiteral("/v1/jobs"), {} };
    return { QStringLiteral("/openai/v1/chat/completions"),
        "wrk.method = \"POST\"\n"
        "wrk.headers[\"Content-Type\"] = \"application/json\"\n"
        "wrk.body = "
        "'{\"model\":\"gpt-4o\",\"messages\":[{\"role\":\"user\",\"content\":\"hi\"}]}'\n" };
}

// Runs wrk while this thread keeps serving its event loop.
std::optional<WrkRun> runWrk(quint16 port, const QString &path, const QString &script)
{
    QProcess wrk;
    wrk.setProgram(QStringLiteral("wrk"));
    QStringList arguments { QStringLiteral("-t2"), QStringLiteral("-c32"),
        QStringLiteral("-d%1s").arg(kSeconds), QStringLiteral("--timeout"), QStringLiteral("5s"),
        QStringLiteral("--latency") };
    if (!script.isEmpty())
        arguments << QStringLiteral("-s") << script;
    arguments << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    wrk.setArguments(arguments);
    QEventLoop loop;
    QObject::connect(&wrk, &QProcess::finished, &loop, &QEventLoop::quit);
    // Fallback after 40 s (10 + 30), which also ends the wait when wrk cannot be started, since
    // finished is not emitted then. With the loop as context object, the timer is dropped once the
    // loop is destroyed.
    QTimer::singleShot((kSeconds + 30) * 1000, &loop, &QEventLoop::quit);
    wrk.start();
    loop.exec();
    // Still running means the fallback timer ended the loop. The process is killed and waited for,
    // so it puts no load on the next run.
    if (wrk.state() != QProcess::NotRunning) {
        wrk.kill();
        wrk.waitForFinished();
        return std::nullopt;
    }
    const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
    WrkRun run;
    // The figures come from wrk's text report. If one of the three is absent, for example because
    // wrk stopped with an error, the run counts as failed instead of yielding zeros.
    const auto rps = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    const auto p99 = QRegularExpression(QStringLiteral("99%\\s+([0-9.]+)(us|ms|s)")).match(out);
    const auto total = QRegularExpression(QStringLiteral("(\\d+) requests in")).match(out);
    if (!rps.hasMatch() || !p99.hasMatch() || !total.hasMatch())
        return std::nullopt;
    run.requestsPerSecond = rps.captured(1).toDouble();
    run.p99Ms = toMs(p99.captured(1), p99.captured(2));
    run.requests = total.captured(1).toDouble();
    return run;
}

double threadCpuSeconds()
{
    // Time this thread spends asleep in the event loop does not count, nor does work done on other
    // threads.
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

quint16 freePort()
{
    // The port in the zeroed address stays 0, so bind lets the kernel choose one; getsockname
    // reads it back, and close releases it for nginx to bind.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// An override that names no existing file falls through to the search, which looks in /usr/sbin.
// An empty result makes the benchmark skip.
QString nginxExecutable()
{
    const QString configured = qEnvironmentVariable("KESTROVE_NGINX");
    if (!configured.isEmpty() && QFile::exists(configured))
        return configured;
    const QString found
        = QStandardPaths::findExecutable(QStringLiteral("nginx"), { QStringLiteral("/usr/sbin") });
    return found;
}

QByteArray nginxConfiguration(const QString &dir, quint16 port)
{
    QByteArray body = kBody;
    const QByteArray d = dir.toUtf8();
    QByteArray conf;
    // In the foreground nginx stays a direct child of the QProcess, so terminate() reaches its
    // master process.
    conf += "daemon off;\nmaster_process on;\nworker_processes 1;\n";
    // Started as root, the worker would otherwise switch to an unprivileged user, who cannot enter
    // the temporary directory, open to its owner alone.
    if (::getuid() == 0)
        conf += "user root;\n";
    conf += "pid " + d + "/nginx.pid;\nerror_log " + d + "/error.log;\n";
    conf += "events { worker_connections 1024; }\n";
    conf += "http {\n  access_log off;\n  keepalive_timeout 0;\n";
    // Without these lines nginx would use its built-in temp paths, which an ordinary user often
    // cannot write to.
    for (const char *kind : { "client_body", "proxy", "fastcgi", "uwsgi", "scgi" })
        conf += "  " + QByteArray(kind) + "_temp_path " + d + "/" + kind + ";\n";
    conf += "  server {\n    listen 127.0.0.1:" + QByteArray::number(port) + ";\n";
    conf += "    location / {\n      default_type \"application/json; charset=utf-8\";\n";
    // Without "always" nginx adds headers only to certain status codes, and 401 is not among them.
    conf += "      add_header Cache-Control no-store always;\n";
    conf += "      add_header X-Content-Type-Options nosniff always;\n";
    conf += "      return 401 '" + body + "';\n    }\n  }\n}\n";
    return conf;
}

// Sorts its own copy, so the caller's order is kept. Three values give index 1, the middle one;
// the list must not be empty.
template <typename T> T median(QList<T> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void BM_RejectedKeyPath(benchmark::State &state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
        state.SkipWithError("wrk is missing: run make bench, which installs it");
        return;
    }
    const QString nginx = nginxExecutable();
    if (nginx.isEmpty()) {
        state.SkipWithError("nginx is missing: run make bench, which unpacks it");
        return;
    }
    const Route driven = route(int(state.range(0)));
    for (auto _ : state) {
        QTemporaryDir scripts;
        QString script;
        if (!driven.script.isEmpty()) {
            script = scripts.path() + QStringLiteral("/request.lua");
            QFile file(script);
            file.open(QIODevice::WriteOnly);
            file.write(driven.script);
        }
        // Ours.
        QTemporaryDir data;
        {
            // The inner scope closes the file, and so flushes it, before the controller is given
            // the directory. Port 0 is no usable address, so the actual one is read from
            // listeningPort() after activation.
            QFile file(data.path() + QStringLiteral("/personal-gateway.json"));
            file.open(QIODevice::WriteOnly);
            file.write(R"({"enabled":true,"listenMode":"localhost","port":0,"siteKeys":[]})");
        }
        PersonalGatewayController controller { PersonalGatewayStore(data.path()) };
        controller.activate([] { return engine::PersonalGatewayRuntimeContext {}; });
        const quint16 ourPort = controller.server().listeningPort();

        // nginx, a plain process with its own configuration, 127.0.0.1 only.
        QTemporaryDir nginxDir;
        const quint16 nginxPort = freePort();
        const QString conf = nginxDir.path() + QStringLiteral("/nginx.conf");
        {
            QFile file(conf);
            file.open(QIODevice::WriteOnly);
            file.write(nginxConfiguration(nginxDir.path(), nginxPort));
        }
        // Declared after nginxDir, so the process object is destroyed before its directory is
        // removed.
        QProcess server;
        server.setProgram(nginx);
        // -e covers messages nginx logs before it has read error_log from the configuration.
        server.setArguments({ QStringLiteral("-p"), nginxDir.path(), QStringLiteral("-c"), conf,
            QStringLiteral("-e"), nginxDir.path() + QStringLiteral("/error.log") });
        server.start();
        // Polls for up to about 2 s (200 tries, 10 ms apart) until nginx takes connections.
        for (int i = 0; i < 200 && !accepts(nginxPort); ++i)
            QThread::msleep(10);

        // The two servers take turns, so a change in the machine's load reaches both alike.
        QList<double> ourRps, ourP99, mainUs, nginxRps, nginxP99;
        const char *failed = nullptr;
        for (int i = 0; i < kRuns && !failed; ++i) {
            const double cpuBefore = threadCpuSeconds();
            const auto run = runWrk(ourPort, driven.path, script);
            const double cpu = threadCpuSeconds() - cpuBefore;
            if (!run) {
                failed = "wrk failed against the gateway";
                break;
            }
            ourRps.append(run->requestsPerSecond);
            ourP99.append(run->p99Ms);
            // 2.5 s of CPU over 100,000 requests gives 25 us. The lower bound of 1 avoids dividing
            // by zero when no request completed.
            mainUs.append(cpu * 1e6 / std::max(1.0, run->requests));
            const auto theirs = runWrk(nginxPort, driven.path, script);
            if (!theirs) {
                failed = "wrk failed against nginx";
                break;
            }
            nginxRps.append(theirs->requestsPerSecond);
            nginxP99.append(theirs->p99Ms);
        }
        server.terminate();
        if (!server.waitForFinished(5000)) {
            server.kill();
            server.waitForFinished();
        }
        if (failed) {
            state.SkipWithError(failed);
            return;
        }
        const double ours = median(ourRps);
        const double theirs = median(nginxRps);
        state.counters["gateway_rps"] = ours;
        state.counters["nginx_rps"] = theirs;
        state.counters["gateway_share_of_nginx"] = ours / theirs;
        state.counters["gateway_p99_ms"] = median(ourP99);
        state.counters["nginx_p99_ms"] = median(nginxP99);
        state.counters["main_thread_us_per_request"] = median(mainUs);
    }
}

} // namespace

// One iteration already takes about a minute per route (3 rounds x 2 servers x 10 s), so the
// library must not choose a higher count itself.
BENCHMARK(BM_RejectedKeyPath)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
