// 200 conversations of 500 entries of prose-like text on this machine and a host snapshot of the
// same size. Reports the main-thread time of one palette keystroke while a word is typed,
// a key every 120 ms or so (median and 99th percentile after the first keystroke; that
// one apart), for a common word and for one in no message, and the
// sidebar's own cost per streamed chunk (the model's announcement with the sidebar's
// lists attached, less the same announcement without them).
#include "engine/AppModel.h"
#include "model/Uuid.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "remote/MacRemoteClient.h"
#include "remote/MacRemoteModel.h"
#include "ui/palette/CommandPaletteResults.h"
#include "ui/sidebar/SidebarProjectListModel.h"
#include "ui/sidebar/SidebarThreadListModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace kestrove;

constexpr int kProjects = 20;
constexpr int kThreadsPerProject = 10;
constexpr int kEntries = 500;

const char *const kWords[] = { "the", "cache", "layer", "returns", "stale", "values", "when", "a",
    "request", "races", "with", "eviction", "we", "should", "refactor", "handler", "into",
    "smaller", "pieces", "and", "add", "tests", "for", "timeout", "path", "database", "schema",
    "migration", "fails", "on", "empty", "tables", "because", "index", "missing", "column", "build",
    "passes", "locally", "but", "ci", "reports", "flaky", "network", "errors" };

// Words follow Zipf's law over a vocabulary of the common words above and 2,000 made-up
// ones, as words in prose do: a few are everywhere, most are rare.
const QStringList &vocabulary()
{
    static const QStringList words = [] {
        QStringList list;
        for (const char *word : kWords)
            list.append(QString::fromLatin1(word));
        const char *const syllables[] = { "ka", "lo", "mi", "ter", "son", "va", "dre", "pul", "ix",
            "nor", "tha", "gen", "qua", "ber", "sil", "fo", "rin", "zel", "mon", "ut" };
        QRandomGenerator random(11);
        while (list.size() < int(std::size(kWords)) + 2000) {
            QString word;
            const int parts = 2 + random.bounded(2);
            for (int i = 0; i < parts; ++i)
                word += QLatin1String(syllables[random.bounded(int(std::size(syllables)))]);
            list.append(word);
        }
        return list;
    }();
    return words;
}

QString sentence(QRandomGenerator &random, int words)
{
    static const std::vector<double> cumulative = [] {
        std::vector<double> sums;
        double sum = 0;
        for (int rank = 0; rank < vocabulary().size(); ++rank) {
            sum += 1.0 / (rank + 1);
            sums.push_back(sum);
        }
        return sums;
    }();
    QString text;
    for (int i = 0; i < words; ++i) {
        if (i)
            text += QLatin1Char(' ');
        const double pick = random.generateDouble() * cumulative.back();
        const auto at = std::lower_bound(cumulative.begin(), cumulative.end(), pick);
        text += vocabulary().at(
            int(std::min<size_t>(at - cumulative.begin(), cumulative.size() - 1)));
    }
    return text + QLatin1Char('.');
}

// The link to the host as the remote model sees it: this benchmark plays the host.
class HostLink final : public remote::MacRemoteTransport
{
public:
    void start(const remote::MacRemotePairing &) override { openGeneration(); }
    void stop() override
    {
        deliverState(openGeneration(), remote::MacRemoteConnectionState::disconnected());
    }
    void send(const remote::RemoteEnvelope &) override { }
    void connect()
    {
        deliverState(currentGeneration(),
            remote::MacRemoteConnectionState::connected(remote::MacRemoteRoute::lan));
    }
    void deliver(const remote::RemoteSnapshot &snapshot)
    {
        auto envelope = remote::RemoteEnvelope::make(QStringLiteral("snapshot"));
        envelope.snapshot = snapshot;
        deliverMessage(currentGeneration(), envelope);
    }
};

template <typename Done> void waitFor(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Fixture
{
    QTemporaryDir root;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<engine::AppModel> model;
    std::unique_ptr<remote::MacRemoteModel> remote;
    engine::ThreadExecutionKey streaming;

    Fixture()
    {
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        defaults = std::make_unique<platform::UserDefaults>(root.filePath(QStringLiteral("d")));
        engine::AppModelEnvironment environment;
        environment.defaults = defaults.get();
        environment.gitSnapshot = [](const QString &) { return model::GitWorkspaceSnapshot {}; };
        model = std::make_unique<engine::AppModel>(std::move(environment));
        auto link = std::make_unique<HostLink>();
        HostLink *host = link.get();
        remote = std::make_unique<remote::MacRemoteModel>(std::move(link), false);
        // The saved pairing is read asynchronously: wait until the model has it.
        QElapsedTimer storage;
        storage.start();
        while (remote->storagePending() && storage.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();

        QRandomGenerator random(7);
        QList<model::Workspace> workspaces = model->workspaces();
        remote::RemoteSnapshot snapshot;
        snapshot.hostName = QStringLiteral("Studio");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int p = 0; p < kProjects; ++p) {
            model::Workspace workspace
                = model::Workspace::create(root.filePath(QStringLiteral("project-%1").arg(p)));
            remote::RemoteWorkspace host;
            host.id = model::uuidText(model::newUuid());
            host.name = workspace.name;
            for (int t = 0; t < kThreadsPerProject; ++t) {
                model::ChatThread thread = model::ChatThread::create(sentence(random, 4));
                thread.updatedAt = now.addSecs(-random.bounded(86400 * 30));
                QList<model::ChatEntry> entries;
                remote::RemoteThread hostThread;
                hostThread.id = model::uuidText(model::newUuid());
                hostThread.title = thread.title;
                hostThread.updatedAt = thread.updatedAt;
                for (int e = 0; e < kEntries; ++e) {
                    model::ChatEntry entry;
                    entry.id = model::uuidText(model::newUuid());
                    entry.kind
                        = e % 2 ? model::ChatEntryKind::assistant : model::ChatEntryKind::user;
                    entry.text = sentence(
                        random, e % 2 ? 60 + random.bounded(120) : 8 + random.bounded(30));
                    entry.createdAt = thread.updatedAt.addSecs(e - kEntries);
                    entries.append(entry);
                    remote::RemoteChatEntry hostEntry;
                    hostEntry.id = entry.id;
                    hostEntry.kind = model::rawValue(entry.kind);
                    hostEntry.text = entry.text;
                    hostEntry.createdAt = entry.createdAt;
                    hostThread.entries.append(hostEntry);
                }
                thread.entries = entries;
                workspace.threads.append(thread);
                host.threads.append(hostThread);
            }
            workspaces.append(workspace);
            snapshot.workspaces.append(host);
        }
        streaming = { workspaces.at(1).id, workspaces.at(1).threads.at(0).id };
        model->setWorkspaces(std::move(workspaces));
        // The host's snapshot arrives over a paired link.
        const QByteArray key(32, 'k');
        remote->setPairingInput(QStringLiteral("kestrove://pair?host=127.0.0.1&port=7420&key=")
            + QString::fromLatin1(
                key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            + QStringLiteral("&name=Studio"));
        remote->connect();
        host->connect();
        waitFor([&] { return remote->isConnected(); });
        host->deliver(snapshot);
        waitFor([&] { return remote->snapshot().has_value(); });
    }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values.at(at);
}

void typeWord(benchmark::State &state, const QString &word)
{
    Fixture &f = fixture();
    ui::palette::CommandPaletteResults results;
    results.setModels(f.model.get(), f.remote.get());
    // The first pass folds every text once.
    QElapsedTimer cold;
    cold.start();
    results.setQuery(word.left(1));
    results.refresh();
    const double coldMs = double(cold.nsecsElapsed()) / 1e6;
    std::vector<double> samples;
    for (auto _ : state) {
        for (int n = 1; n <= word.size(); ++n) {
            QElapsedTimer timer;
            timer.start();
            results.setQuery(word.left(n));
            results.refresh();
            samples.push_back(double(timer.nsecsElapsed()) / 1e6);
            // A typist's pause before the next key: the event loop runs.
            QElapsedTimer pause;
            pause.start();
            while (pause.elapsed() < 120)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        results.setQuery(QString());
        results.refresh();
    }
    state.counters["first_pass_ms"] = coldMs;
    state.counters["keystroke_median_ms"] = percentile(samples, 0.5);
    state.counters["keystroke_p99_ms"] = percentile(samples, 0.99);
    state.counters["rows"] = results.count();
}
// A common word: the newest conversations hold more hits than the list shows.
void BM_PaletteKeystroke(benchmark::State &state)
{
    typeWord(state, QStringLiteral("refactor"));
}
BENCHMARK(BM_PaletteKeystroke)->Unit(benchmark::kMillisecond)->Iterations(5);
// A word in no message: every conversation is read on every keystroke.
void BM_PaletteKeystrokeNoMatch(benchmark::State &state)
{
    typeWord(state, QStringLiteral("quokka"));
}
BENCHMARK(BM_PaletteKeystrokeNoMatch)->Unit(benchmark::kMillisecond)->Iterations(5);

double chunkCost(Fixture &f, int chunks)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < chunks; ++i) {
        f.model->updateThread(f.streaming, [](model::ChatThread &thread) {
            QList<model::ChatEntry> &entries = thread.entries.edit();
            if (entries.isEmpty())
                entries.append(model::ChatEntry {});
            entries.last().text += QStringLiteral(" token");
        });
    }
    return double(timer.nsecsElapsed()) / 1e6 / chunks;
}

void BM_SidebarPerStreamedChunk(benchmark::State &state)
{
    Fixture &f = fixture();
    constexpr int kChunks = 400;
    double without = 0;
    double with = 0;
    for (auto _ : state) {
        without = chunkCost(f, kChunks);
        {
            ui::sidebar::SidebarThreadListModel recent;
            recent.setModel(f.model.get());
            ui::sidebar::SidebarThreadListModel pinned;
            pinned.setKind(ui::sidebar::SidebarThreadListModel::Kind::pinned);
            pinned.setModel(f.model.get());
            ui::sidebar::SidebarThreadListModel archived;
            archived.setKind(ui::sidebar::SidebarThreadListModel::Kind::archived);
            archived.setModel(f.model.get());
            ui::sidebar::SidebarThreadListModel project;
            project.setKind(ui::sidebar::SidebarThreadListModel::Kind::project);
            project.setWorkspaceID(model::uuidText(f.streaming.workspaceID));
            project.setModel(f.model.get());
            ui::sidebar::SidebarProjectListModel projects;
            projects.setModel(f.model.get());
            with = chunkCost(f, kChunks);
        }
    }
    state.counters["announce_alone_ms"] = without;
    state.counters["with_sidebar_ms"] = with;
    state.counters["sidebar_per_chunk_ms"] = with - without;
}
BENCHMARK(BM_SidebarPerStreamedChunk)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

#include "../StoredHistory.h"

#include <QFile>

#include <ctime>

namespace {

// The main thread's own processor time: on a loaded machine the wall clock also counts
// the time the thread waited for a processor.
double mainThreadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

// The first keystroke on the stored history (about 390 MB, transcripts left in their
// stored bytes at start-up): its main-thread time, the rows it shows, how long until every
// conversation's hits have joined (folded on the palette's threads), the memory that
// added, and a keystroke after that.
void BM_PaletteFirstKeystrokeOnTheStoredList(benchmark::State &state)
{
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    bench::StoredList &list = bench::stored();
    for (auto _ : state) {
        state.PauseTiming();
        list.restore();
        auto model = std::make_unique<engine::AppModel>(list.environment());
        QCoreApplication::processEvents();
        const double rssBefore = residentMB();
        ui::palette::CommandPaletteResults results;
        results.setActive(false); // closed, as in the window until it is shown
        results.setModels(model.get(), nullptr);
        state.ResumeTiming();

        // The palette opens; the first keystroke comes after the event loop's turns of
        // opening (the conversations are listed a few milliseconds per turn meanwhile).
        QElapsedTimer timer;
        timer.start();
        results.setActive(true);
        double openLongestTurnCpuMs = 0;
        int openTurns = 0;
        while (results.listingAhead() && timer.elapsed() < 60000) {
            const double before = mainThreadCpuMs();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            openLongestTurnCpuMs = std::max(openLongestTurnCpuMs, mainThreadCpuMs() - before);
            ++openTurns;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double openMs = double(timer.nsecsElapsed()) / 1e6;

        timer.restart();
        double cpu = mainThreadCpuMs();
        results.setQuery(QStringLiteral("r"));
        results.refresh();
        const double firstMs = double(timer.nsecsElapsed()) / 1e6;
        const double firstCpuMs = mainThreadCpuMs() - cpu;
        const int firstRows = results.count();
        QElapsedTimer all;
        all.start();
        double longestTurnMs = 0;
        double longestTurnCpuMs = 0;
        int turns = 0;
        double joiningCpuMs = 0;
        // The event loop's own turns, as the window's would run them: one batch of posted
        // events and timers each (a heartbeat wakes a turn that has nothing to do).
        QTimer heartbeat;
        heartbeat.start(50);
        while (results.foldsWaiting() > 0 && all.elapsed() < 600000) {
            QElapsedTimer turn;
            turn.start();
            cpu = mainThreadCpuMs();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double turnCpu = mainThreadCpuMs() - cpu;
            longestTurnMs = std::max(longestTurnMs, double(turn.nsecsElapsed()) / 1e6);
            longestTurnCpuMs = std::max(longestTurnCpuMs, turnCpu);
            joiningCpuMs += turnCpu;
            ++turns;
        }
        // The last batch joins after the last fold is in.
        for (int i = 0; i < 20; ++i) {
            cpu = mainThreadCpuMs();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            longestTurnCpuMs = std::max(longestTurnCpuMs, mainThreadCpuMs() - cpu);
        }
        const double allMs = double(all.nsecsElapsed()) / 1e6;
        const double rssAfter = residentMB();
        timer.restart();
        cpu = mainThreadCpuMs();
        results.setQuery(QStringLiteral("re"));
        results.refresh();
        const double secondMs = double(timer.nsecsElapsed()) / 1e6;
        const double secondCpuMs = mainThreadCpuMs() - cpu;
        state.PauseTiming();
        state.counters["open_until_listed_ms"] = openMs;
        state.counters["open_longest_turn_cpu_ms"] = openLongestTurnCpuMs;
        state.counters["open_turns"] = openTurns;
        state.counters["first_keystroke_main_thread_ms"] = firstMs;
        state.counters["first_keystroke_main_thread_cpu_ms"] = firstCpuMs;
        state.counters["first_keystroke_rows"] = firstRows;
        state.counters["all_hits_joined_after_ms"] = allMs;
        state.counters["longest_event_loop_turn_while_folding_ms"] = longestTurnMs;
        state.counters["longest_event_loop_turn_while_folding_cpu_ms"] = longestTurnCpuMs;
        state.counters["event_loop_turns_while_folding"] = turns;
        state.counters["main_thread_cpu_while_folding_ms"] = joiningCpuMs;
        state.counters["rss_growth_MB"] = rssAfter - rssBefore;
        state.counters["next_keystroke_ms"] = secondMs;
        state.counters["next_keystroke_cpu_ms"] = secondCpuMs;
        state.counters["rows_after"] = results.count();
        state.counters["stored_MB"] = double(list.storedList.size()) / (1024.0 * 1024.0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PaletteFirstKeystrokeOnTheStoredList)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// One event-loop turn of the window's thread: its processor time and its wall time.
struct Turns
{
    std::vector<double> cpu;
    std::vector<double> wall;
    void add(double cpuMs, double wallMs)
    {
        cpu.push_back(cpuMs);
        wall.push_back(wallMs);
    }
    void report(benchmark::State &state, const std::string &name) const
    {
        if (cpu.empty())
            return;
        state.counters[name + "_cpu_p50_ms"] = percentile(cpu, 0.5);
        state.counters[name + "_cpu_p99_ms"] = percentile(cpu, 0.99);
        state.counters[name + "_cpu_max_ms"] = *std::max_element(cpu.begin(), cpu.end());
        state.counters[name + "_wall_p50_ms"] = percentile(wall, 0.5);
        state.counters[name + "_wall_p99_ms"] = percentile(wall, 0.99);
        state.counters[name + "_wall_max_ms"] = *std::max_element(wall.begin(), wall.end());
        state.counters[name + "_count"] = double(cpu.size());
    }
};

// A word typed a letter at a time on the stored history from the palette's first show:
// each key's own turn (the query set and the rows rebuilt), and every turn of the event
// loop from the show on (listing, folding and joining included) until the last key's hits
// have all joined. The next key comes once the last one's hits are all in.
void typeOnTheStoredList(benchmark::State &state, const QString &word)
{
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    bench::StoredList &list = bench::stored();
    for (auto _ : state) {
        state.PauseTiming();
        list.restore();
        auto model = std::make_unique<engine::AppModel>(list.environment());
        QCoreApplication::processEvents();
        ui::palette::CommandPaletteResults results;
        results.setActive(false);
        results.setModels(model.get(), nullptr);
        state.ResumeTiming();

        Turns keys;
        Turns all;
        const auto turn = [&](QEventLoop::ProcessEventsFlags flags) {
            QElapsedTimer wall;
            wall.start();
            const double cpu = mainThreadCpuMs();
            QCoreApplication::processEvents(flags);
            all.add(mainThreadCpuMs() - cpu, double(wall.nsecsElapsed()) / 1e6);
        };
        QTimer heartbeat;
        heartbeat.start(20);
        QElapsedTimer wall;
        wall.start();
        double cpu = mainThreadCpuMs();
        results.setActive(true);
        all.add(mainThreadCpuMs() - cpu, double(wall.nsecsElapsed()) / 1e6);
        while (results.listingAhead())
            turn(QEventLoop::AllEvents);
        std::vector<double> settle;
        for (int n = 1; n <= word.size(); ++n) {
            wall.restart();
            cpu = mainThreadCpuMs();
            results.setQuery(word.left(n));
            results.refresh();
            const double keyCpu = mainThreadCpuMs() - cpu;
            const double keyWall = double(wall.nsecsElapsed()) / 1e6;
            keys.add(keyCpu, keyWall);
            all.add(keyCpu, keyWall);
            QElapsedTimer settling;
            settling.start();
            while (!results.searchSettled() && settling.elapsed() < 600000)
                turn(QEventLoop::WaitForMoreEvents);
            settle.push_back(double(settling.nsecsElapsed()) / 1e6);
        }
        state.PauseTiming();
        keys.report(state, "key");
        for (size_t k = 0; k < keys.cpu.size(); ++k) {
            state.counters["key" + std::to_string(k + 1) + "_cpu_ms"] = keys.cpu.at(k);
            state.counters["key" + std::to_string(k + 1) + "_wall_ms"] = keys.wall.at(k);
        }
        all.report(state, "turn");
        state.counters["slowest_key_settled_ms"] = *std::max_element(settle.begin(), settle.end());
        state.counters["rows"] = results.count();
        state.ResumeTiming();
    }
}
// A common word: every conversation holds it.
void BM_PaletteTypingACommonWordOnTheStoredList(benchmark::State &state)
{
    typeOnTheStoredList(state, QStringLiteral("parser"));
}
BENCHMARK(BM_PaletteTypingACommonWordOnTheStoredList)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
// A word in no message, though its first letters are in some.
void BM_PaletteTypingAWordWithNoMatchOnTheStoredList(benchmark::State &state)
{
    typeOnTheStoredList(state, QStringLiteral("quokka"));
}
BENCHMARK(BM_PaletteTypingAWordWithNoMatchOnTheStoredList)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The sidebar's lists while an answer streams into a conversation of the stored history
// (10,000 conversations): each chunk as the prompt pipeline announces it (its rows and its
// time), the model's own announcement alone against it with the lists following.
void BM_SidebarPerStreamedChunkOnTheStoredList(benchmark::State &state)
{
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    bench::StoredList &list = bench::stored();
    list.restore();
    auto model = std::make_unique<engine::AppModel>(list.environment());
    QCoreApplication::processEvents();
    const model::Workspace *workspace = nullptr;
    for (const model::Workspace &candidate : model->workspaces()) {
        if (candidate.id == list.lastWorkspace)
            workspace = &candidate;
    }
    if (!workspace || workspace->threads.isEmpty()) {
        state.SkipWithError("the stored history has no last workspace");
        return;
    }
    const engine::ThreadExecutionKey key { workspace->id, workspace->threads.constFirst().id };
    constexpr int kChunks = 200;
    const auto cost = [&] {
        std::vector<double> chunks;
        for (int i = 0; i < kChunks; ++i) {
            const double before = mainThreadCpuMs();
            model->updateThread(
                key,
                [](model::ChatThread &thread) {
                    thread.updatedAt = QDateTime::currentDateTimeUtc();
                    QList<model::ChatEntry> &entries = thread.entries.edit();
                    if (entries.isEmpty())
                        entries.append(model::ChatEntry {});
                    entries.last().text += QStringLiteral(" token");
                },
                engine::EntriesChange::announcedByRow);
            chunks.push_back(mainThreadCpuMs() - before);
        }
        return chunks;
    };
    std::vector<double> without;
    std::vector<double> with;
    for (auto _ : state) {
        cost(); // the conversation's transcript decoded, and it on top of the recent list
        without = cost();
        ui::sidebar::SidebarThreadListModel recent;
        recent.setModel(model.get());
        ui::sidebar::SidebarThreadListModel project;
        project.setKind(ui::sidebar::SidebarThreadListModel::Kind::project);
        project.setWorkspaceID(model::uuidText(key.workspaceID));
        project.setModel(model.get());
        ui::sidebar::SidebarProjectListModel projects;
        projects.setModel(model.get());
        with = cost();
    }
    state.counters["announce_alone_p50_ms"] = percentile(without, 0.5);
    state.counters["with_sidebar_p50_ms"] = percentile(with, 0.5);
    state.counters["with_sidebar_p99_ms"] = percentile(with, 0.99);
    state.counters["conversations"] = [&] {
        qsizetype n = 0;
        for (const model::Workspace &w : model->workspaces())
            n += w.threads.size();
        return double(n);
    }();
}
BENCHMARK(BM_SidebarPerStreamedChunkOnTheStoredList)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
