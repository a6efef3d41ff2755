// The workspace list is saved whole after every change, so its encode, decode and the
// main-thread cost of a save are measured on a large list: 50 threads of 2,000 entries.
#include "model/Uuid.h"
#include "model/WorkspaceStore.h"
#include "platform/UserDefaults.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace kestrove::model;

namespace {

// Together these give 5 x 10 x 2,000 = 100,000 entries in the sample. BM_DecodeList also checks
// its result against kWorkspaces.
constexpr int kWorkspaces = 5;
constexpr int kThreadsPerWorkspace = 10;
constexpr int kEntriesPerThread = 2000;

// Builds the sample from fixed texts and dates, so that only the ids come out new on each run and
// the figures of separate runs can be compared.
QList<Workspace> makeList()
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const QString answer = QStringLiteral(
        "Updated the login flow: the token is now refreshed before it expires, and the retry "
        "path keeps the user's draft. Tests cover both branches.");
    QList<Workspace> list;
    for (int w = 0; w < kWorkspaces; ++w) {
        Workspace workspace;
        workspace.id = newUuid();
        workspace.name = QStringLiteral("project-%1").arg(w);
        workspace.path = QStringLiteral("/home/me/src/project-%1").arg(w);
        for (int t = 0; t < kThreadsPerWorkspace; ++t) {
            ChatThread thread;
            thread.id = newUuid();
            thread.title = QStringLiteral("Task %1").arg(t);
            thread.createdAt = start;
            thread.updatedAt = start;
            // The number restarts in each workspace, so the same session ID, such as "session-0",
            // occurs once in all five of them.
            thread.setSessionID(QStringLiteral("session-%1").arg(t), AgentProvider::codex);
            thread.entries.reserve(kEntriesPerThread);
            for (int e = 0; e < kEntriesPerThread; ++e) {
                ChatEntry entry;
                // An entry holds its id as text, while workspaces, threads and runs take the value
                // of newUuid() directly.
                entry.id = uuidText(newUuid());
                entry.kind = e % 2 == 0 ? ChatEntryKind::user : ChatEntryKind::assistant;
                entry.text = e % 2 == 0
                    ? QStringLiteral("Please fix step %1 of the login flow.").arg(e)
                    : answer;
                if (e % 2 == 1)
                    entry.provider = AgentProvider::codex;
                // Entries lie 1.5 seconds apart: the last one, e = 1999, falls 2,998.5 seconds
                // (about 50 minutes) after the start.
                entry.createdAt = start.addMSecs(e * 1500);
                thread.entries.append(entry);
            }
            RunRecord run;
            run.id = newUuid();
            run.prompt = QStringLiteral("Fix the login flow");
            run.status = RunRecordStatus::completed;
            run.startedAt = start;
            run.updatedAt = start;
            run.completedAt = start;
            thread.runs.append(run);
            workspace.threads.append(thread);
        }
        list.append(workspace);
    }
    return list;
}

// Built on the first call and kept for the whole process, so the benchmarks share one list. It is
// const: a benchmark that changes entries must work on its own copy, as
// BM_SaveInBackgroundMainThreadCost does.
const QList<Workspace> &sampleList()
{
    static const QList<Workspace> list = makeList();
    return list;
}

// The encoded form of the sample, also made once on first use. That first call pays for the
// encoding, and for building the list if nothing has asked for it yet.
const QByteArray &sampleBytes()
{
    static const QByteArray bytes = WorkspaceStore::encodeList(sampleList());
    return bytes;
}

void BM_EncodeList(benchmark::State &state)
{
    // Fetched ahead of the loop, so building the sample is not part of the measured time.
    const auto &list = sampleList();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = WorkspaceStore::encodeList(list);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["MB"] = double(size) / 1e6;
}
BENCHMARK(BM_EncodeList)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DecodeList(benchmark::State &state)
{
    // Encoding the sample happens here, before timing starts; the loop then measures decoding
    // alone.
    const QByteArray &bytes = sampleBytes();
    for (auto _ : state) {
        auto list = WorkspaceStore::decodeList(bytes);
        // The result is tested before it is dereferenced. Only the number of workspaces is
        // compared, which keeps the check cheap beside the decoding itself.
        if (!list || list->size() != kWorkspaces)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_DecodeList)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A synchronous save: all of it is main-thread time.
void BM_SaveOnCallingThread(benchmark::State &state)
{
    // Declared first and therefore destroyed last: the store and its defaults are gone before the
    // temporary directory is removed.
    QTemporaryDir dir;
    kestrove::platform::UserDefaults defaults(dir.path());
    WorkspaceStore store(defaults);
    const auto &list = sampleList();
    for (auto _ : state)
        store.save(list);
    // The throughput is worked out from the size of the encoded sample, not from what the store
    // wrote.
    state.SetBytesProcessed(int64_t(state.iterations()) * sampleBytes().size());
}
BENCHMARK(BM_SaveOnCallingThread)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A background save: the main thread only hands over a snapshot of the list, then goes
// on changing its own list (which detaches the parts it touches). Both are main-thread
// time; encoding and writing happen on the writer thread and are not counted.
void BM_SaveInBackgroundMainThreadCost(benchmark::State &state)
{
    QTemporaryDir dir;
    kestrove::platform::UserDefaults defaults(dir.path());
    WorkspaceStore store(defaults);
    // This copy shares its data with the static sample until something changes it; Qt then
    // detaches the copy, and the sample stays as it was.
    QList<Workspace> list = sampleList();
    store.saveInBackground(list); // starts the writer thread
    store.flush();
    // These first() calls are on a non-const list, so they already detach the list, the first
    // workspace's threads and that thread's entries, before anything is timed.
    const ChatEntry entry = list.first().threads.first().entries.first();
    std::vector<double> handOver;
    std::vector<double> firstChange;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        store.saveInBackground(list);
        // Read between the two steps to tell them apart. As long as the writer shares the
        // snapshot, the append after this copies the 5 workspaces, the 10 threads of the first one
        // and the 2,000 entries of its first thread; everything else stays shared.
        const qint64 handedOver = timer.nsecsElapsed();
        // The next streamed chunk: one entry appended to one thread.
        list[0].threads[0].entries.append(entry);
        const qint64 total = timer.nsecsElapsed();
        // Manual time is given in seconds and covers both steps. With 3,000 ns for the hand-over
        // and 50,000 ns in total, the iteration counts as 50 microseconds, recorded below as 3 and
        // 47.
        state.SetIterationTime(double(total) / 1e9);
        handOver.push_back(double(handedOver) / 1000.0);
        firstChange.push_back(double(total - handedOver) / 1000.0);
        store.flush(); // not counted: the writer's work
        // Brings the thread back to 2,000 entries, so each iteration appends to a list of the same
        // length.
        list[0].threads[0].entries.removeLast();
    }
    // Takes its samples by value, so sorting leaves the caller's order alone. For an even count it
    // picks the upper of the two middle values: index 25 of 50.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["handOver_median_us"] = median(handOver);
    // min_element needs at least one sample to point at; the fixed 50 iterations of the
    // registration provide them.
    state.counters["handOver_min_us"] = *std::min_element(handOver.begin(), handOver.end());
    state.counters["firstChange_median_us"] = median(firstChange);
}
// UseManualTime makes the report use the values passed to SetIterationTime, which leaves the flush
// and the removal out of it.
BENCHMARK(BM_SaveInBackgroundMainThreadCost)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);

} // namespace
namespace {
// For comparison: the same list through a QJsonObject tree and QJsonDocument.
void BM_EncodeViaObjectTree(benchmark::State &state)
{
    const auto &list = sampleList();
    qsizetype size = 0;
    for (auto _ : state) {
        // The complete tree is built before any of it is written out, and it is released at the
        // end of this statement, so building, writing and freeing are all measured.
        const QByteArray bytes = QJsonDocument(toJsonArray(list, DateForm::referenceSeconds))
                                     .toJson(QJsonDocument::Compact);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_EncodeViaObjectTree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// For comparison: parsing alone, without building records.
void BM_ParseOnly(benchmark::State &state)
{
    for (auto _ : state) {
        // The parsed document is destroyed at the end of each iteration, so freeing it counts too.
        QJsonDocument document = QJsonDocument::fromJson(sampleBytes());
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sampleBytes().size());
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace
