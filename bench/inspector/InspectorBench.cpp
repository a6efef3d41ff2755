// The inspector beside a thread of 20,000 entries, 6,000 of them tool calls naming 800
// files of the project, while 1,000 chunks stream into the answer at its end. Reports the
// main-thread time the inspector spends on each chunk (median and 99th percentile), how
// often its coalesced artifact discovery ran meanwhile, and the time of one discovery:
// its main-thread share (with the tool paths read afresh, and from the cache) and the
// whole of it, file checks on the worker included.
#include "engine/AppModel.h"
#include "model/Uuid.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "ui/inspector/InspectorRules.h"
#include "ui/inspector/InspectorState.h"

#include <time.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace kestrove;

constexpr int kEntries = 20000;
constexpr int kToolEntries = 6000;
constexpr int kFiles = 800;
constexpr int kChunks = 1000;

// CPU time of the calling thread, in nanoseconds: what the main thread itself spent,
// apart from time the scheduler gave to other processes on a busy machine.
qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return double(values[index]);
}

QList<model::ChatEntry> longThread()
{
    QList<model::ChatEntry> entries;
    entries.reserve(kEntries);
    const int stride = kEntries / kToolEntries; // a tool call every third entry or so
    int tools = 0;
    for (int i = 0; i < kEntries; ++i) {
        model::ChatEntry entry;
        entry.id = QStringLiteral("e%1").arg(i);
        entry.createdAt = QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC);
        if (i % stride == 1 && tools < kToolEntries) {
            entry.kind = model::ChatEntryKind::tool;
            entry.title = tools % 2 ? QStringLiteral("Edit file") : QStringLiteral("Read file");
            entry.status = QStringLiteral("completed");
            entry.text = QStringLiteral(
                R"({"path": "src/file-%1.ts", "old_string": "a", "new_string": "b"})")
                             .arg(tools % kFiles);
            ++tools;
        } else {
            entry.kind = i % 2 ? model::ChatEntryKind::assistant : model::ChatEntryKind::user;
            entry.text = QStringLiteral("Message %1 about the routes and their tests.").arg(i);
        }
        entries.append(entry);
    }
    return entries;
}

void waitForDiscovery(ui::inspector::InspectorState &state)
{
    state.flushDiscovery();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void BM_InspectorStreaming(benchmark::State &bench)
{
    QTemporaryDir root;
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    platform::UserDefaults defaults(root.filePath(QStringLiteral("defaults")));
    const QString project = root.filePath(QStringLiteral("project"));
    QDir().mkpath(project + QStringLiteral("/src"));
    for (int i = 0; i < kFiles; ++i) {
        QFile file(project + QStringLiteral("/src/file-%1.ts").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write("export {}\n");
    }

    engine::AppModelEnvironment env;
    env.defaults = &defaults;
    env.gitSnapshot = [](const QString &) {
        model::GitWorkspaceSnapshot snapshot;
        snapshot.isRepository = true;
        snapshot.branch = QStringLiteral("main");
        for (int i = 0; i < 40; ++i)
            snapshot.files.append(
                { QStringLiteral("src/file-%1.ts").arg(i), QStringLiteral("M"), 1, 1 });
        return snapshot;
    };
    env.grokModelsExecutable
        = [](const std::optional<QString> &) { return std::optional<QString>(); };
    env.codexDiscoveryExecutable
        = [](const std::optional<QString> &) { return std::optional<QString>(); };
    engine::AppModel model(std::move(env));
    model.addWorkspace(project);
    while (model.gitRefreshing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const QList<model::ChatEntry> entries = longThread();
    model.updateActiveThread([&](model::ChatThread &thread) {
        thread.entries = entries;
        model::ChatEntry answer;
        answer.id = QStringLiteral("answer");
        answer.kind = model::ChatEntryKind::assistant;
        thread.entries.append(answer);
    });
    ui::common::WindowPanels panels;
    panels.setInspectorTab(model::InspectorTab::artifacts);

    // The inspector's own share of each announcement: timed between a slot connected just
    // before it and one connected just after it.
    QElapsedTimer clock;
    qint64 cpuStart = 0;
    QObject::connect(&model, &engine::AppModel::threadChanged, &model, [&] {
        clock.start();
        cpuStart = threadCpuNs();
    });
    ui::inspector::InspectorState state;
    state.setModel(&model);
    state.setPanels(&panels);
    std::vector<qint64> perChunk;
    std::vector<qint64> perChunkCpu;
    bool measuring = false;
    QObject::connect(&model, &engine::AppModel::threadChanged, &model, [&] {
        if (!measuring)
            return;
        perChunk.push_back(clock.nsecsElapsed());
        perChunkCpu.push_back(threadCpuNs() - cpuStart);
    });

    // One discovery, cold: every tool entry's paths are read.
    QElapsedTimer whole;
    whole.start();
    waitForDiscovery(state);
    const double coldWholeMs = double(whole.nsecsElapsed()) / 1e6;
    const double coldMainMs = double(state.lastDiscoveryMainMicros()) / 1e3;
    const int artifacts = state.artifactCount();

    // Each discovery started: its main-thread share is read right after it.
    qint64 discoveryMain = 0;
    qint64 discoveryCount = 0;
    QObject::connect(&state, &ui::inspector::InspectorState::discoveryStarted, &state,
        [&] { ++discoveryCount; });
    for (auto _ : bench) {
        perChunk.clear();
        perChunkCpu.clear();
        measuring = true;
        QElapsedTimer streaming;
        streaming.start();
        for (int i = 0; i < kChunks; ++i) {
            model.updateActiveThread([&](model::ChatThread &thread) {
                thread.entries.edit().last().text += QStringLiteral("token %1 ").arg(i);
            });
            // Chunks arrive about one a millisecond, as from a fast agent; the loop turns
            // meanwhile, so the coalesced discovery runs as it would in the application.
            QElapsedTimer pace;
            pace.start();
            do {
                const qint64 before = discoveryCount;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                if (discoveryCount != before)
                    discoveryMain += state.lastDiscoveryMainMicros();
            } while (pace.nsecsElapsed() < 1000000);
        }
        measuring = false;
        bench.counters["stream_ms"] = double(streaming.nsecsElapsed()) / 1e6;
    }

    // One discovery again, warm: the tool paths come from the cache.
    whole.restart();
    model.refreshGitSnapshot();
    while (model.gitRefreshing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    whole.restart();
    waitForDiscovery(state);
    const double warmWholeMs = double(whole.nsecsElapsed()) / 1e6;

    bench.counters["chunk_median_us"] = percentile(perChunk, 0.5) / 1e3;
    bench.counters["chunk_p99_us"] = percentile(perChunk, 0.99) / 1e3;
    bench.counters["chunk_max_us"] = percentile(perChunk, 1.0) / 1e3;
    bench.counters["chunk_cpu_median_us"] = percentile(perChunkCpu, 0.5) / 1e3;
    bench.counters["chunk_cpu_p99_us"] = percentile(perChunkCpu, 0.99) / 1e3;
    // The share of the "Done" count, which walks the whole thread at every change.
    {
        const auto thread = model.selectedThread();
        QElapsedTimer done;
        done.start();
        int sum = 0;
        for (int i = 0; i < 100; ++i)
            sum += ui::inspector::InspectorRules::completedTaskCount({}, &*thread);
        bench.counters["done_count_us"] = double(done.nsecsElapsed()) / 1e3 / 100;
        benchmark::DoNotOptimize(sum);
    }
    bench.counters["discovery_cold_main_ms"] = coldMainMs;
    bench.counters["discovery_cold_total_ms"] = coldWholeMs;
    bench.counters["discovery_warm_main_ms"] = double(state.lastDiscoveryMainMicros()) / 1e3;
    bench.counters["discovery_warm_total_ms"] = warmWholeMs;
    bench.counters["discoveries_while_streaming"] = double(discoveryCount);
    bench.counters["discovery_stream_main_ms_avg"]
        = discoveryCount ? double(discoveryMain) / 1e3 / double(discoveryCount) : 0;
    bench.counters["artifacts"] = artifacts;
    QThreadPool::globalInstance()->waitForDone();
}

BENCHMARK(BM_InspectorStreaming)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
