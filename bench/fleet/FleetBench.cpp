// The fleet with 50 Linux hosts answering on loopback (the fake jobs server of the tests,
// status and project list for every host). Reports, for one tick: the main thread's CPU
// time per reply, its longest stall while the replies come in, the fleet.json writes the
// tick caused; and the cost of one fleetOverview read.
#include "engine/AppModel.h"
#include "fleet/FleetController.h"

#include "model/FleetCredentialStore.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

using namespace kestrove;

// A tick waits for 2 * kHosts = 100 replies, one status and one project list per host, and the CPU
// sum is divided by the same number. The 50 in the benchmark's name is fixed text and does not
// follow this constant.
constexpr int kHosts = 50;

// Reads the calling thread's own CPU clock, so worker threads, the server process and time spent
// asleep add nothing. Only the difference of two readings taken on the same thread means anything.
// For example, 2 s and 500,000,000 ns give 2500.0 ms.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Holds everything the model borrows by raw pointer (defaults, secrets), declared before the model
// so that it is destroyed after it. Members are initialised before the constructor body runs, so
// the port that startServer() stores is not overwritten by its initialiser further down.
struct Fixture
{
    QTemporaryDir root;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<platform::MemorySecretStore> secrets
        = std::make_shared<platform::MemorySecretStore>();
    std::unique_ptr<engine::AppModel> model;
    // Borrowed: the factory in the constructor fills it in and hands ownership over with the
    // returned pointer. It must not be used once the model has been reset.
    fleet::FleetController *fleet = nullptr;
    QProcess server;
    // Running total that is never reset, so waiters compare it with a target instead of expecting
    // it to start at zero.
    int replies = 0;

    Fixture()
    {
        platform::SecretStore::setShared(secrets);
        defaults
            = std::make_unique<platform::UserDefaults>(root.filePath(QStringLiteral("defaults")));
        startServer();

        engine::AppModelEnvironment env;
        env.defaults = defaults.get();
        env.gitSnapshot
            = [](const QString &) { return model::GitWorkspaceSnapshot::unavailable(); };
        env.saveWorkspaces = [](const QList<model::Workspace> &) {};
        env.grokModelsExecutable
            = [](const std::optional<QString> &) { return std::optional<QString>(); };
        env.codexDiscoveryExecutable
            = [](const std::optional<QString> &) { return std::optional<QString>(); };
        fleet::FleetOptions options;
        options.secrets = secrets.get();
        options.computerName = QStringLiteral("Bench");
        // Has to run before the model's constructor returns, because the connect right after it
        // uses the pointer stored here. The options are captured by copy, so the factory does not
        // depend on the local variable.
        env.fleet = [this, options](engine::AppModel &m) -> std::unique_ptr<engine::FleetShare> {
            auto controller = std::make_unique<fleet::FleetController>(m, options);
            fleet = controller.get();
            return controller;
        };
        model = std::make_unique<engine::AppModel>(std::move(env));
        // Connected before any waiter connects to the same signal. Qt calls directly connected
        // slots in connection order, so the total is already raised when awaitReplies() compares
        // it with its target.
        QObject::connect(
            fleet, &fleet::FleetController::hostReplyHandled, fleet, [this] { ++replies; });

        QList<model::FleetHost> hosts;
        for (int i = 0; i < kHosts; ++i) {
            // All hosts share one server; the query makes each endpoint distinct. Host 7, for
            // instance, gets a URL ending in /?host=7 and the key "key-7".
            const QString endpoint
                = QStringLiteral("http://127.0.0.1:%1/?host=%2").arg(port).arg(i);
            model::FleetHost host = model::FleetHost::create(
                QStringLiteral("Host %1").arg(i), model::FleetPlatform::linux_, endpoint);
            // Saved under the endpoint and the host's id before the list is handed to the model,
            // so the key is in place when a host is first asked.
            model::FleetCredentialStore::save(
                endpoint, QStringLiteral("key-%1").arg(i), host.id, *secrets);
            hosts.append(host);
        }
        model->setFleetHosts(hosts);
        // Let the start-up refresh (of an empty registry) and the first writes settle.
        wait([] { return false; }, 500);
    }

    ~Fixture()
    {
        // The model goes first, while the server, the folder and the stores it borrows still
        // exist. Then pool tasks it may have left behind are waited for, and only after that is
        // the server's input closed and its exit awaited, for at most five seconds.
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
        server.closeWriteChannel();
        server.waitForFinished(5000);
    }

    int port = 0;
    // Starts the server and learns its port from the first line it prints, so it must run before
    // any endpoint is built. A line that is not a number leaves the port at 0.
    void startServer()
    {
        QJsonArray projects;
        for (int i = 0; i < 3; ++i)
            projects.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("p%1").arg(i) },
                { QStringLiteral("path"), QStringLiteral("/srv/project-%1").arg(i) } });
        QJsonObject script;
        script[QStringLiteral("GET /v1/fleet/status")] = QJsonObject { { QStringLiteral("status"),
                                                                           200 },
            { QStringLiteral("json"),
                QJsonObject { { QStringLiteral("name"), QStringLiteral("linux") },
                    { QStringLiteral("capabilities"),
                        QJsonArray { QStringLiteral("grok"), QStringLiteral("codex") } } } } };
        script[QStringLiteral("GET /v1/projects")] = QJsonObject { { QStringLiteral("status"),
                                                                       200 },
            { QStringLiteral("json"), QJsonObject { { QStringLiteral("data"), projects } } } };
        const QString scriptPath = root.filePath(QStringLiteral("script.json"));
        QFile file(scriptPath);
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(script).toJson());
        // Closing flushes the script to disk; the server gets its path on the command line and
        // must find it complete.
        file.close();
        server.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(KESTROVE_FIXTURES_DIR "/fake_jobs_server.py"), scriptPath,
                root.filePath(QStringLiteral("record.jsonl")) });
        server.waitForStarted(10000);
        // Output can arrive in pieces, so this goes on until a whole line is buffered, or until
        // ten seconds pass with nothing new.
        while (!server.canReadLine() && server.waitForReadyRead(10000)) { }
        port = QString::fromUtf8(server.readLine()).trimmed().toInt();
    }

    // Polls without sleeping, so it uses CPU while it waits and belongs outside measured
    // stretches. A condition that is always false turns it into a fixed delay of timeoutMs.
    static bool wait(const std::function<bool()> &done, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
};

// Runs the event loop (idle waits cost no CPU) until `count` more replies are applied.
bool awaitReplies(Fixture &f, int count)
{
    // Counts from the moment of the call: with 200 replies so far and a count of 100, the target
    // is 300. Replies handled earlier do not count towards it.
    const int target = f.replies + count;
    QEventLoop loop;
    QObject::connect(f.fleet, &fleet::FleetController::hostReplyHandled, &loop, [&] {
        if (f.replies >= target)
            loop.quit();
    });
    // Ends the wait after 20 s if replies are missing; the total is then below the target and the
    // result is false.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return f.replies >= target;
}

// Lets time pass inside an event loop, so this thread's timers and queued calls still run; a plain
// sleep would hold them back.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One tick: every host's status and project list, until all 100 replies are applied.
// Even rounds measure the main thread's CPU time; odd rounds the longest stretch in which
// the event loop could not serve a 1 ms timer, as wall time (less the 1 ms; it includes
// time the thread was not scheduled) and as the main thread's CPU time in that stretch.
void BM_FleetTick50LinuxHosts(benchmark::State &state)
{
    Fixture f;
    double cpuPerReply = 0;
    double longestStall = 0;
    double longestBusy = 0;
    double refreshCallMs = 0;
    double writesPerTick = 0;
    double wallMs = 0;
    int cpuRounds = 0;
    int rounds = 0;
    for (auto _ : state) {
        // The heartbeat costs CPU time itself, so it runs only in odd rounds, and those are left
        // out of the CPU figure. Six iterations give three rounds of each kind.
        const bool measureStall = rounds % 2 == 1;
        const int writesBefore = f.fleet->fleetFileWrites();
        QElapsedTimer gap;
        double maxGap = 0;
        double maxCpuGap = 0;
        double lastCpu = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            // If the loop is blocked and the timer fires 9 ms after its last beat, the recorded
            // stall is 8 ms. The CPU gap is taken over the same stretch without subtracting
            // anything.
            maxGap = std::max(maxGap, gap.nsecsElapsed() / 1e6 - 1.0);
            gap.restart();
            const double now = threadCpuMs();
            maxCpuGap = std::max(maxCpuGap, now - lastCpu);
            lastCpu = now;
        });
        // Started before the refresh call, so time spent inside that call counts towards the first
        // gap.
        if (measureStall) {
            gap.start();
            lastCpu = threadCpuMs();
            heartbeat.start();
        }
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = threadCpuMs();
        f.model->fleet().refreshFleet();
        refreshCallMs = std::max(refreshCallMs, threadCpuMs() - cpu0);
        const bool all = awaitReplies(f, 2 * kHosts);
        // Runs from before the refresh call to the last reply, so the cost of sending the requests
        // is spread over the replies too. A round of 30 ms gives 0.3 ms per reply.
        const double cpu = threadCpuMs() - cpu0;
        heartbeat.stop();
        if (!all) {
            state.SkipWithError("not every host answered");
            break;
        }
        // Taken before the idle wait below, which the benchmark's own iteration time does include.
        wallMs += wall.nsecsElapsed() / 1e6;
        if (measureStall) {
            longestStall = std::max(longestStall, maxGap);
            longestBusy = std::max(longestBusy, maxCpuGap);
        } else {
            cpuPerReply += cpu / (2 * kHosts);
            ++cpuRounds;
        }
        // The coalesced writes of this tick land within the write delay.
        idle(500);
        writesPerTick += f.fleet->fleetFileWrites() - writesBefore;
        ++rounds;
    }
    if (rounds > 0) {
        // Averages over even rounds only, while the stall and refresh figures are the worst of
        // their rounds and the last two are means over all finished rounds.
        state.counters["main_cpu_ms_per_reply"] = cpuRounds ? cpuPerReply / cpuRounds : 0;
        state.counters["longest_gap_wall_ms"] = longestStall;
        state.counters["longest_busy_cpu_ms"] = longestBusy;
        state.counters["refresh_call_cpu_ms"] = refreshCallMs;
        state.counters["fleet_json_writes_per_tick"] = writesPerTick / rounds;
        state.counters["tick_wall_ms"] = wallMs / rounds;
    }
}
BENCHMARK(BM_FleetTick50LinuxHosts)->Iterations(6)->Unit(benchmark::kMillisecond);

// No event loop runs between reads, so queued work is not served inside the timed loop.
// DoNotOptimize keeps the compiler from dropping the unused result.
void BM_FleetOverview(benchmark::State &state)
{
    Fixture f;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.model->fleet().fleetOverview());
}
BENCHMARK(BM_FleetOverview)->Unit(benchmark::kMicrosecond);

} // namespace
