// Start-up of the application model over a large stored workspace list: 200 workspaces of
// 50 threads of 200 entries each. Reports the time from construction until the first
// selection is published, the main-thread time of the whole start-up, and the peak memory.
#include "engine/AppModel.h"

#include "model/Uuid.h"
#include "model/WorkspaceStore.h"

#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <sys/resource.h>

namespace {

using namespace kestrove;

constexpr int kWorkspaces = 200;
constexpr int kThreads = 50;
constexpr int kEntries = 200;

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// The stored list, built once: General first, every workspace folder exists, every thread holds a run,
// and the last thread of each workspace was left running (so start-up marks and saves).
struct StoredList
{
    QTemporaryDir root;
    std::unique_ptr<platform::UserDefaults> defaults;
    QByteArray storedList;
    double peakAfterFixtureMB = 0;
    QUuid lastWorkspace;

    StoredList()
    {
        defaults = std::make_unique<platform::UserDefaults>(root.filePath(QStringLiteral("defaults")));
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1760000000, Qt::UTC);
        const QString text = QStringLiteral(
            "Refactor the parser so that tokens carry their source range; keep the tests green.");
        QList<model::Workspace> list;
        list.reserve(kWorkspaces + 1);
        // A list stored by an earlier run starts with the General workspace, so loading
        // has nothing to repair (a first start would add it and write the list back).
        model::Workspace general = model::Workspace::create(model::WorkspaceStore::generalWorkspacePath());
        general.name = QStringLiteral("General");
        general.threads = {model::ChatThread::create(QStringLiteral("New chat"))};
        list.append(std::move(general));
        for (int w = 0; w < kWorkspaces; ++w) {
            const QString path = root.filePath(QStringLiteral("projects/p%1").arg(w));
            QDir().mkpath(path);
            model::Workspace workspace = model::Workspace::create(QDir::cleanPath(path));
            workspace.threads.clear();
            for (int t = 0; t < kThreads; ++t) {
                model::ChatThread thread = model::ChatThread::create(QStringLiteral("Task %1").arg(t));
                thread.entries.reserve(kEntries);
                for (int e = 0; e < kEntries; ++e) {
                    model::ChatEntry entry;
                    entry.id = model::uuidText(model::newUuid());
                    entry.kind = e % 2 ? model::ChatEntryKind::assistant : model::ChatEntryKind::user;
                    entry.text = text;
                    entry.provider = e % 2 ? std::optional(model::AgentProvider::codex) : std::nullopt;
                    entry.createdAt = at.addSecs(e);
                    thread.entries.append(std::move(entry));
                }
                model::RunRecord run;
                run.id = model::newUuid();
                run.prompt = text;
                run.provider = model::AgentProvider::codex;
                run.status = t == kThreads - 1 ? model::RunRecordStatus::running
                                               : model::RunRecordStatus::completed;
                run.startedAt = at;
                run.updatedAt = at;
                thread.runs.append(run);
                workspace.threads.append(std::move(thread));
            }
            lastWorkspace = workspace.id;
            list.append(std::move(workspace));
        }
        storedList = model::WorkspaceStore::encodeList(list);
        list.clear();
        restore();
        peakAfterFixtureMB = peakResidentMegabytes();
    }

    // Puts the list back as first stored (start-up rewrites it with the runs interrupted).
    void restore()
    {
        defaults->setData(QString::fromLatin1(model::WorkspaceStore::kStorageKey), storedList);
    }
};

StoredList &stored()
{
    static StoredList list;
    return list;
}

void BM_StartupToFirstSelection(benchmark::State &state)
{
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    StoredList &list = stored();
    // The selection points at the last workspace, so its context is the one loaded.
    list.defaults->setValue(QStringLiteral("selectedWorkspace.v1"), model::uuidText(list.lastWorkspace));

    double constructionMs = 0;
    double totalMs = 0;
    double slowestMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list.restore();
        engine::AppModelEnvironment env;
        env.defaults = list.defaults.get();
        state.ResumeTiming();

        // The selection is published when construction returns: observers can first see it
        // then, and the whole start-up up to that point runs on the main thread.
        QElapsedTimer timer;
        timer.start();
        auto model = std::make_unique<engine::AppModel>(env);
        constructionMs = double(timer.nsecsElapsed()) / 1e6;
        totalMs += constructionMs;
        slowestMs = std::max(slowestMs, constructionMs);
        if (!model->selectedWorkspaceID())
            state.SkipWithError("no selection after start-up");

        state.PauseTiming();
        // The background save of the interrupted runs and the release of the list are not
        // start-up's main-thread cost.
        model->flushWorkspaceSaves();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["to_first_selection_ms"] = totalMs / double(state.iterations());
    state.counters["slowest_ms"] = slowestMs;
    state.counters["stored_MB"] = double(list.storedList.size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    // The fixture's own peak (building and encoding the list); start-up's peak is the
    // larger figure above only when start-up itself set it.
    state.counters["fixture_peak_rss_MB"] = list.peakAfterFixtureMB;
}
BENCHMARK(BM_StartupToFirstSelection)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The part of start-up that is the workspace store's: read, decode, repair and write back.
void BM_WorkspaceStoreLoad(benchmark::State &state)
{
    StoredList &list = stored();
    for (auto _ : state) {
        model::WorkspaceStore store(*list.defaults);
        benchmark::DoNotOptimize(store.load().size());
        state.PauseTiming();
        store.flush();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WorkspaceStoreLoad)->Iterations(2)->Unit(benchmark::kMillisecond);

// Decoding alone.
void BM_WorkspaceListDecode(benchmark::State &state)
{
    StoredList &list = stored();
    const QByteArray bytes = *list.defaults->data(QString::fromLatin1(model::WorkspaceStore::kStorageKey));
    for (auto _ : state)
        benchmark::DoNotOptimize(model::WorkspaceStore::decodeList(bytes)->size());
}
BENCHMARK(BM_WorkspaceListDecode)->Iterations(2)->Unit(benchmark::kMillisecond);

// Encoding alone (what a synchronous save costs the calling thread).
void BM_WorkspaceListEncode(benchmark::State &state)
{
    StoredList &list = stored();
    const auto decoded = *model::WorkspaceStore::decodeList(
        *list.defaults->data(QString::fromLatin1(model::WorkspaceStore::kStorageKey)));
    for (auto _ : state)
        benchmark::DoNotOptimize(model::WorkspaceStore::encodeList(decoded).size());
}
BENCHMARK(BM_WorkspaceListEncode)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
