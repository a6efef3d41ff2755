// The compatibility API's cost: 1,000 non-streamed chat completions through the gateway and
// 1,000 straight to the scripted local runtime in the same run (latency p50/p99 of each and
// the difference), and the translation time of a reply of 1 MiB. Figures only.
#include "gateway/PersonalGatewayCompatibility.h"
#include "gateway/PersonalGatewayController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestrove;
using namespace kestrove::gateway;

namespace {

// Also the proof of a full run: a result list of any other size means that a request failed.
constexpr int kRequests = 1000;

// One request on a fresh loopback connection, read to the server's close; false on failure.
bool exchangeOnce(quint16 port, const QByteArray &bytes)
{
    // The socket calls block, so this must not run on the thread that serves the gateway; the
    // answer could then never be produced.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A partial write counts as failure, because the server would go on waiting for the rest of
    // the body.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    QByteArray answer;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Zero is the server's close and a negative value an error; both end the reading, and the
        // verdict then rests on the status line received.
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    ::close(fd);
    return ok && (answer.startsWith("HTTP/1.1 200") || answer.startsWith("HTTP/1.0 200"));
}

// Milliseconds of each of `count` sequential requests.
QList<double> timeRequests(quint16 port, const QByteArray &bytes, int count)
{
    // All or nothing: the first failed request discards the times gathered so far and returns an
    // empty list, which callers detect by its size. Each time covers connecting, sending and
    // reading to the close.
    QList<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < count; ++i) {
        timer.start();
        if (!exchangeOnce(port, bytes))
            return {};
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return times;
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty()
        ? 0
        : values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size())));
}

// The length is counted in bytes of the encoded body. Without a key no Authorization header is
// sent, as for the calls that go straight to the runtime.
QByteArray post(const QByteArray &path, const QByteArray &body, const QByteArray &key = {})
{
    QByteArray out
        = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!key.isEmpty())
        out += "Authorization: Bearer " + key + "\r\n";
    return out + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Serves twice: as the scripted runtime's answer in the latency run and as the input of the
// translation run, so both use the same reply shape.
QByteArray completionReply(const QString &text)
{
    const QJsonObject message { { "role", "assistant" }, { "content", text } };
    return QJsonDocument(
        QJsonObject { { "id", "r1" }, { "created", 1 },
            { "choices",
                QJsonArray { QJsonObject {
                    { "index", 0 }, { "message", message }, { "finish_reason", "stop" } } } },
            { "usage", QJsonObject { { "prompt_tokens", 5 }, { "completion_tokens", 7 } } } })
        .toJson(QJsonDocument::Compact);
}

void BM_CompatibilityAddedLatency(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        QProcess runtime;
        runtime.start(QStringLiteral("python3"),
            { QStringLiteral(KESTROVE_FIXTURES_DIR "/fake_local_runtime.py"),
                folder.path() + QStringLiteral("/record.jsonl") });
        if (!runtime.waitForReadyRead(20000)) {
            state.SkipWithError("python3 could not start the scripted runtime");
            return;
        }
        // The port follows a five-character prefix on the first line, which mid(5) drops:
        // "abcde4242" would give 4242.
        const quint16 runtimePort = runtime.readLine().trimmed().mid(5).toUShort();
        const QByteArray script
            = QJsonDocument(QJsonObject { { "models", QJsonArray { "llama3" } },
                                { "replies",
                                    QJsonArray { QJsonObject { { "status", 200 },
                                        { "json",
                                            QJsonDocument::fromJson(completionReply("Hello there"))
                                                .object() } } } } })
                  .toJson(QJsonDocument::Compact);
        // Must come before both timed runs, since the gateway's requests and the direct ones are
        // answered by this same runtime.
        exchangeOnce(runtimePort, post("/__script", script));

        const QString data = folder.path() + QStringLiteral("/kestrove");
        QDir().mkpath(data);
        {
            QFile file(data + QStringLiteral("/personal-gateway.json"));
            file.open(QIODevice::WriteOnly);
            // Written before the controller is built on this folder. Port 0 lets the system choose
            // a free port, so the real one has to be read back from the server further down.
            file.write(R"({"enabled":true,"listenMode":"localhost","port":0,"siteKeys":[]})");
        }
        agents::LocalRuntimeConnection connection;
        connection.kind = agents::LocalRuntimeKind::custom;
        connection.baseURL = QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(runtimePort));
        model::ProviderModelOption option;
        option.id = QStringLiteral("llama3");
        connection.models.append(option);
        PersonalGatewayController controller { PersonalGatewayStore(data) };
        // The connection is captured by copy and reported as ready, so the gateway has a usable
        // runtime without having to look for one.
        controller.activate([connection] {
            engine::PersonalGatewayRuntimeContext context;
            context.localRuntimeStatus = agents::LocalRuntimeStatus::ready(connection);
            return context;
        });
        // The call returns a variant; std::get throws if it holds anything but the key's text,
        // which ends the benchmark here instead of letting it run without a key.
        const QByteArray key = std::get<QString>(
            controller.createSiteKey(QStringLiteral("Bench"), { folder.path() },
                { model::AgentProvider::local }, model::GrokPermissionMode::ask))
                                   .toUtf8();
        // Both runs send this same body, so the difference between them does not come from the
        // payload.
        const QByteArray body = R"({"model":"gpt-4o","messages":[{"role":"user","content":"hi"}]})";
        const quint16 gatewayPort = controller.server().listeningPort();

        // The gateway's handler runs on this thread: the client runs beside it.
        auto through = std::async(std::launch::async, [&] {
            return timeRequests(
                gatewayPort, post("/openai/v1/chat/completions", body, key), kRequests);
        });
        QEventLoop loop;
        // Polls the client without blocking. Calling get() straight away would stop this thread's
        // event loop, and the gateway and its client would wait for each other forever.
        while (through.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            loop.processEvents(QEventLoop::AllEvents, 5);
        const QList<double> gateway = through.get();
        // Runs after the gateway's requests are done, so the two do not compete for the runtime.
        // It can block this thread, because the runtime is a separate process.
        const QList<double> direct
            = timeRequests(runtimePort, post("/v1/chat/completions", body), kRequests);
        runtime.kill();
        runtime.waitForFinished(5000);
        if (gateway.size() != kRequests || direct.size() != kRequests) {
            state.SkipWithError("a request failed");
            return;
        }
        state.counters["gateway_p50_ms"] = percentile(gateway, 0.50);
        state.counters["gateway_p99_ms"] = percentile(gateway, 0.99);
        state.counters["direct_p50_ms"] = percentile(direct, 0.50);
        state.counters["direct_p99_ms"] = percentile(direct, 0.99);
        // This is the difference of two percentiles, not a percentile of per-request differences:
        // 1.5 ms through the gateway and 0.4 ms direct give 1.1 ms.
        state.counters["added_p50_ms"] = percentile(gateway, 0.50) - percentile(direct, 0.50);
        state.counters["added_p99_ms"] = percentile(gateway, 0.99) - percentile(direct, 0.99);
    }
}
// A single iteration already holds 2,000 timed requests. Real time is used because much of the
// work happens in another process, which this thread's CPU time would miss.
BENCHMARK(BM_CompatibilityAddedLatency)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CompatibilityTranslateOneMiB(benchmark::State &state)
{
    // 1 << 20 is 1,048,576 characters of one byte each; the JSON around them makes the reply
    // slightly larger, and the throughput below uses that full size.
    const QByteArray reply = completionReply(QString(1 << 20, QLatin1Char('x')));
    PersonalGatewayPreparedCompatibilityRequest prepared;
    // The benchmark argument is cast to the route unchecked, so the Arg values registered below
    // have to stay valid values of that enum.
    prepared.route = PersonalGatewayCompatibilityRoute(state.range(0));
    prepared.requestedModel = QStringLiteral("gpt-4o");
    prepared.actualModel = QStringLiteral("llama3");
    for (auto _ : state) {
        auto answer = PersonalGatewayCompatibility::translate(reply, prepared);
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(state.iterations() * reply.size());
}
BENCHMARK(BM_CompatibilityTranslateOneMiB)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
