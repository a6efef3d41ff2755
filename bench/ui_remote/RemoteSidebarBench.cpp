// The remote sidebar against the real host on loopback, over 50 projects x 40 tasks x 50
// entries and one task of 10,000 entries: the main thread's time per keystroke typing a
// word that many messages hold, typing a word that none holds, and the main thread's time
// per snapshot arriving while a query shows (the whole delivery and the sidebar's share),
// and the sidebar's share per snapshot without a query. Medians and p99s, no verdicts.
#include "remote/LoopbackHost.h"

#include "engine/AppModel.h"
#include "model/Uuid.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "remote/MacRemoteModel.h"
#include "remote/RemoteHost.h"
#include "ui/remote/RemoteSidebarPresenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace {

using namespace kestrove;
using Clock = std::chrono::steady_clock;

// Goes through a floating-point duration, so spans under a millisecond keep their fraction: 250
// microseconds gives 0.25.
double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// This thread's CPU time: on a shared, loaded machine the wall time also holds the waits
// for a core.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs this thread's event loop until `done` holds or the limit passes. The condition is tested
// before the first pass, so one that already holds costs no events, and once more at the end, so a
// change made by the last pass still counts.
bool pumpUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Takes the samples by value because it sorts them; the caller's vector keeps its order. With no
// samples it adds no counters.
void report(benchmark::State &state, std::vector<double> times, const std::string &name)
{
    std::sort(times.begin(), times.end());
    if (times.empty())
        return;
    // Picks a real sample, without averaging the middle two: 120 samples give index 60, the upper
    // of the pair.
    state.counters[name + "_median_ms"] = times[times.size() / 2];
    // The index is cut to a whole number: 120 samples give 118.8, so index 118, the second
    // largest. With 30 samples it is index 29, the largest, so the p99 of a short run is its worst
    // case.
    state.counters[name + "_p99_ms"]
        = times[std::min(times.size() - 1, size_t(double(times.size()) * 0.99))];
}

// The real client, with the main-thread time of every delivered snapshot noted.
class TimedClient final : public remote::MacRemoteTransport
{
public:
    // Puts itself between the real client and whoever set this transport's callbacks. Each
    // callback is looked up when an event arrives, not here, because the owner sets them after
    // construction. The lambdas hold `this`, so the object must stay at one address.
    TimedClient()
    {
        inner.onStateChange = [this](const remote::MacRemoteConnectionState &s) {
            if (onStateChange)
                onStateChange(s);
        };
        inner.onReady = [this] {
            if (onReady)
                onReady();
        };
        inner.onMessage = [this](const remote::RemoteEnvelope &e) {
            const auto t0 = Clock::now();
            if (onMessage)
                onMessage(e);
            // The time covers everything `onMessage` runs before it returns. The sample is added
            // only after that, so a longer `snapshotMs` tells a waiting caller that the delivery
            // is over.
            if (e.type == u"snapshot")
                snapshotMs.push_back(ms(Clock::now() - t0));
        };
    }
    void start(const remote::MacRemotePairing &p) override { inner.start(p); }
    void stop() override { inner.stop(); }
    void send(const remote::RemoteEnvelope &e) override { inner.send(e); }

    remote::MacRemoteClient inner;
    std::vector<double> snapshotMs;
};

// One host, one client and one presenter, shared by the benchmarks in this namespace. Members are
// destroyed in reverse order, so the presenter goes before the remote model it follows, and both
// go before the host's model and its folder.
struct SidebarFixture
{
    QTemporaryDir root;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<engine::AppModel> model;
    remote::RemoteHost *host = nullptr;
    QByteArray key = QByteArray(32, '\x2c');
    // Not owned: the transport belongs to `remote` once it has been moved there.
    TimedClient *client = nullptr;
    std::unique_ptr<remote::MacRemoteModel> remote;
    ui::remote::RemoteSidebarPresenter presenter;
    Clock::time_point sidebarStart;
    double sidebarCpuStart = 0;
    std::vector<double> sidebarMs;
    std::vector<double> sidebarCpuMs;

    SidebarFixture()
    {
        // Put in place before the model is built, so whatever asks for the shared store from then
        // on gets the one in memory.
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        defaults
            = std::make_unique<platform::UserDefaults>(root.filePath(QStringLiteral("defaults")));
        model
            = bench::loopbackHostModel(root.filePath(QStringLiteral("key")), *defaults, key, host);

        // Short entries, so that every snapshot stays one frame.
        QList<model::Workspace> list
            = bench::generatedWorkspaces(QDir(root.path()), 50, 40, 50, 24);
        // Every entry holds the word "parser", so the full query matches all 10,000 of them. Even
        // numbers are the user's and odd ones the assistant's, one second apart: entry 3 is an
        // assistant's "step 3 of the parser".
        model::ChatThread longTask = model::ChatThread::create(QStringLiteral("The long one"));
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1760000000, Qt::UTC);
        for (int e = 0; e < 10000; ++e) {
            model::ChatEntry entry;
            entry.id = model::uuidText(model::newUuid());
            entry.kind = e % 2 ? model::ChatEntryKind::assistant : model::ChatEntryKind::user;
            entry.text = QStringLiteral("step %1 of the parser").arg(e);
            entry.createdAt = at.addSecs(e);
            longTask.entries.append(std::move(entry));
        }
        list[0].threads.append(std::move(longTask));
        model->setWorkspaces(std::move(list));
        // The pairing URL below needs the host's port, so the host must be listening before it is
        // built.
        pumpUntil(
            [&] { return host->hostState().kind == remote::RemoteHostState::Kind::listening; },
            10000);

        auto transport = std::make_unique<TimedClient>();
        // Taken before the move, which leaves `transport` empty.
        client = transport.get();
        remote = std::make_unique<remote::MacRemoteModel>(std::move(transport), false);
        // The sidebar's share of a snapshot: from a slot connected before the presenter's
        // to one run after the presenter has followed the snapshot and its selection.
        QObject::connect(
            remote.get(), &remote::MacRemoteModel::snapshotChanged, remote.get(), [this] {
                sidebarStart = Clock::now();
                sidebarCpuStart = threadCpuMs();
            });
        // Qt calls the slots of a signal in the order they were connected. Moving this above the
        // connection before it would start the clock after the presenter's own work.
        presenter.setRemote(remote.get());
        QObject::connect(
            remote.get(), &remote::MacRemoteModel::snapshotApplied, remote.get(), [this] {
                sidebarMs.push_back(ms(Clock::now() - sidebarStart));
                sidebarCpuMs.push_back(threadCpuMs() - sidebarCpuStart);
            });
        remote->setPairingInput(remote::RemoteHost::pairingURL(key, QStringLiteral("127.0.0.1"),
            host->hostState().port, QString(), QStringLiteral("Bench"))
                                    .toString(QUrl::FullyEncoded));
        remote->connect();
        // The loop below reads the snapshot's first two workspaces, so it cannot run before one
        // has arrived.
        pumpUntil([&] { return remote->hasSnapshot(); }, 60000);
        // Two projects open, as a user would have them.
        for (int i = 0; i < 2; ++i) {
            const QString id = remote->snapshot()->workspaces.at(i).id;
            presenter.projectList()->setExpanded(id, true);
            presenter.tasks(id, false);
        }
    }

    // Wall and CPU milliseconds of each keystroke typing `word`.
    std::pair<std::vector<double>, std::vector<double>> type(const QString &word)
    {
        std::vector<double> times;
        std::vector<double> cpu;
        // Each step sets a longer prefix: "parser" gives "p", "pa" and so on, six samples. No
        // events are processed between them, so a sample holds only what `setSearchText` does
        // before it returns.
        for (qsizetype n = 1; n <= word.size(); ++n) {
            const auto t0 = Clock::now();
            const double c0 = threadCpuMs();
            presenter.setSearchText(word.left(n));
            times.push_back(ms(Clock::now() - t0));
            cpu.push_back(threadCpuMs() - c0);
        }
        // Read while the whole word is still the query; the next line clears it, untimed, so that
        // the next round starts without one.
        lastHits = presenter.hitList()->count();
        presenter.setSearchText(QString());
        return { times, cpu };
    }
    int lastHits = 0;
};

SidebarFixture &fixture()
{
    // Built on the first call. The benchmarks call this before their timing loop, which keeps the
    // pairing and the filling out of the measured time.
    static SidebarFixture f;
    return f;
}

void BM_SidebarTypingAWord(benchmark::State &state)
{
    SidebarFixture &f = fixture();
    std::vector<double> times;
    std::vector<double> cpu;
    for (auto _ : state) {
        const auto [wall, used] = f.type(QStringLiteral("parser"));
        times.insert(times.end(), wall.begin(), wall.end());
        cpu.insert(cpu.end(), used.begin(), used.end());
    }
    report(state, times, "keystroke");
    report(state, cpu, "keystroke_cpu");
    state.counters["hits"] = f.lastHits;
}
// A fixed count keeps the sample size known: 20 rounds of six letters make 120 keystrokes.
BENCHMARK(BM_SidebarTypingAWord)->Unit(benchmark::kMillisecond)->Iterations(20);

// Five letters over 20 rounds make 100 samples, so the p99 index is 99, the slowest keystroke. The
// hit count belongs to the full word, not to its shorter prefixes.
void BM_SidebarTypingNoHit(benchmark::State &state)
{
    SidebarFixture &f = fixture();
    std::vector<double> times;
    std::vector<double> cpu;
    for (auto _ : state) {
        const auto [wall, used] = f.type(QStringLiteral("zebra"));
        times.insert(times.end(), wall.begin(), wall.end());
        cpu.insert(cpu.end(), used.begin(), used.end());
    }
    report(state, times, "keystroke");
    report(state, cpu, "keystroke_cpu");
    state.counters["hits"] = f.lastHits;
}
BENCHMARK(BM_SidebarTypingNoHit)->Unit(benchmark::kMillisecond)->Iterations(20);

void snapshots(benchmark::State &state, const QString &query)
{
    SidebarFixture &f = fixture();
    // The query is set before the samples are cleared, so neither the pairing's first snapshot nor
    // an earlier benchmark's samples get into the report.
    f.presenter.setSearchText(query);
    f.client->snapshotMs.clear();
    f.sidebarMs.clear();
    f.sidebarCpuMs.clear();
    for (auto _ : state) {
        // The count is taken before the broadcast, so the wait ends with a delivery that came
        // after it. The benchmark's own time column also holds the host's work and the waiting;
        // the counters hold only the client's side.
        const size_t before = f.client->snapshotMs.size();
        f.host->broadcastSnapshot();
        pumpUntil([&] { return f.client->snapshotMs.size() > before; }, 60000);
    }
    report(state, f.client->snapshotMs, "main");
    report(state, f.sidebarMs, "sidebar");
    report(state, f.sidebarCpuMs, "sidebar_cpu");
    // The fixture outlives this benchmark, so the query must not stay for the next one.
    f.presenter.setSearchText(QString());
}

void BM_SidebarSnapshotWhileAQueryShows(benchmark::State &state)
{
    snapshots(state, QStringLiteral("parser"));
}
BENCHMARK(BM_SidebarSnapshotWhileAQueryShows)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_SidebarSnapshotWithoutQuery(benchmark::State &state)
{
    snapshots(state, QString());
}
BENCHMARK(BM_SidebarSnapshotWithoutQuery)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
