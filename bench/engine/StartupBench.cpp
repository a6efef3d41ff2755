// Start-up of the application model over a large stored workspace list: 200 workspaces of
// 50 threads of 200 entries each, plus one thread of 100,000 entries. Reports, side by side
// in one run on the same file:
//  - the time from construction until the first selection is published, and the peak
//    memory, each in a fresh process (the fixture's own memory would hide start-up's),
//    against python3's json.load of the same file;
//  - opening the 100,000-entry thread (its entries decoded and published);
//  - a save after one streamed chunk: the main thread's part, and the writer's bytes/s.
#include "StoredHistory.h"

#include "engine/AppModel.h"

#include "model/Uuid.h"
#include "model/WorkspaceStore.h"

#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

#include <sys/resource.h>

namespace {

using namespace kestrove;

const char kChildDefaults[] = "KESTROVE_STARTUP_CHILD_DEFAULTS";
const char kChildDataHome[] = "KESTROVE_STARTUP_CHILD_DATA_HOME";
const char kChildResult[] = "KESTROVE_STARTUP_CHILD_RESULT";
const char kChildKilled[] = "KESTROVE_STARTUP_CHILD_KILLED";

using namespace kestrove::bench;

// Runs in a fresh process started by BM_StartupToFirstSelection: one start-up, measured.
void BM_StartupChild(benchmark::State &state)
{
    const QString defaultsDir = qEnvironmentVariable(kChildDefaults);
    if (defaultsDir.isEmpty()) {
        state.SkipWithError("run by BM_StartupToFirstSelection");
        for (auto _ : state) { }
        return;
    }
    // The General folder of the run that stored the list.
    qputenv("XDG_DATA_HOME", qgetenv(kChildDataHome));
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    platform::UserDefaults defaults(defaultsDir);
    for (auto _ : state) {
        engine::AppModelEnvironment env;
        env.defaults = &defaults;
        // The selection is published when construction returns: observers can first see it
        // then, and the whole start-up up to that point runs on the main thread.
        QElapsedTimer timer;
        timer.start();
        auto model = std::make_unique<engine::AppModel>(env);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const double peakAtSelection = peakResidentMegabytes();
        const bool selected = model->selectedWorkspaceID().has_value();
        // The background save of the interrupted runs, then the peak of the whole start.
        timer.restart();
        model->flushWorkspaceSaves();
        const double saveMs = double(timer.nsecsElapsed()) / 1e6;
        QThreadPool::globalInstance()->waitForDone();
        const double peakAfterSave = peakResidentMegabytes();
        // Quitting leaves the journal (the interrupted runs' record) beside a list this
        // large, as a process killed before it does; the next start replays it.
        double quitMs = -1;
        double peakAfterQuit = -1;
        if (!qEnvironmentVariableIsSet(kChildKilled)) {
            timer.restart();
            model.reset();
            quitMs = double(timer.nsecsElapsed()) / 1e6;
            peakAfterQuit = peakResidentMegabytes();
        }
        QFile result(qEnvironmentVariable(kChildResult));
        if (result.open(QIODevice::WriteOnly)) {
            result.write(QByteArray::number(selected ? ms : -1) + ' '
                + QByteArray::number(peakAtSelection) + ' ' + QByteArray::number(peakAfterSave)
                + ' ' + QByteArray::number(saveMs) + ' ' + QByteArray::number(quitMs) + ' '
                + QByteArray::number(peakAfterQuit));
            result.close();
        }
        std::_Exit(0); // the rest of the release is not start-up's cost
    }
}
BENCHMARK(BM_StartupChild)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Measured
{
    double ms = -1;
    double peakMB = -1;
    double afterSavePeakMB = -1;
    double saveMs = -1;
    double quitMs = -1;
    double afterQuitPeakMB = -1;
};

// `killed`: the process ends without quitting, as a killed one would, leaving the journal.
Measured startupInFreshProcess(const StoredList &list, bool killed = false)
{
    QTemporaryDir dir;
    const QString resultPath = dir.filePath(QStringLiteral("result"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildDefaults), list.defaults->directory());
    env.insert(QString::fromLatin1(kChildDataHome), qEnvironmentVariable("XDG_DATA_HOME"));
    env.insert(QString::fromLatin1(kChildResult), resultPath);
    if (killed)
        env.insert(QString::fromLatin1(kChildKilled), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--benchmark_filter=^BM_StartupChild/") });
    child.waitForFinished(-1);
    QFile result(resultPath);
    Measured m;
    if (!result.open(QIODevice::ReadOnly))
        return m;
    const QList<QByteArray> parts = result.readAll().split(' ');
    if (parts.size() == 6) {
        m.ms = parts[0].toDouble();
        m.peakMB = parts[1].toDouble();
        m.afterSavePeakMB = parts[2].toDouble();
        m.saveMs = parts[3].toDouble();
        m.quitMs = parts[4].toDouble();
        m.afterQuitPeakMB = parts[5].toDouble();
    }
    return m;
}

Measured pythonJsonLoad(const QString &file)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral(
                "import json,sys,time\n"
                "t=time.perf_counter()\n"
                "with open(sys.argv[1],'rb') as f: d=json.load(f)\n"
                "ms=(time.perf_counter()-t)*1000\n"
                "hwm=[l for l in open('/proc/self/status') if l.startswith('VmHWM:')][0]\n"
                "print(ms, int(hwm.split()[1])/1024)\n"),
            file });
    python.waitForFinished(-1);
    const QList<QByteArray> parts = python.readAllStandardOutput().trimmed().split(' ');
    Measured m;
    if (parts.size() == 2) {
        m.ms = parts[0].toDouble();
        m.peakMB = parts[1].toDouble();
    }
    return m;
}

// Argument `indexed`: 1, the list as the app leaves it (with its index); 0, a list without
// one (written by a version that kept none): that start reads it whole and indexes it.
// Each iteration also starts once after a process that was killed instead of quitting,
// so that start replays the journal it left.
void BM_StartupToFirstSelection(benchmark::State &state)
{
    StoredList &list = stored();
    const bool indexed = state.range(0) == 1;
    Measured sum;
    Measured python;
    sum.ms = sum.peakMB = sum.afterSavePeakMB = sum.saveMs = 0;
    sum.quitMs = sum.afterQuitPeakMB = 0;
    python.ms = python.peakMB = 0;
    double slowest = 0;
    double withJournalMs = 0;
    double withJournalPeakMB = 0;
    double slowestQuit = 0;
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        list.restore(indexed);
        state.ResumeTiming();
        const Measured m = startupInFreshProcess(list);
        state.PauseTiming();
        failed = failed || m.ms < 0;
        sum.ms += m.ms;
        slowest = std::max(slowest, m.ms);
        sum.peakMB = std::max(sum.peakMB, m.peakMB);
        sum.afterSavePeakMB = std::max(sum.afterSavePeakMB, m.afterSavePeakMB);
        sum.saveMs += m.saveMs;
        sum.quitMs += m.quitMs;
        slowestQuit = std::max(slowestQuit, m.quitMs);
        sum.afterQuitPeakMB = std::max(sum.afterQuitPeakMB, m.afterQuitPeakMB);
        list.restore(indexed);
        startupInFreshProcess(list, true);
        const Measured j = startupInFreshProcess(list);
        failed = failed || j.ms < 0;
        withJournalMs += j.ms;
        withJournalPeakMB = std::max(withJournalPeakMB, j.peakMB);
        // python3 reading the same file, in the same run, interleaved.
        const Measured p = pythonJsonLoad(list.file());
        python.ms += p.ms;
        python.peakMB = std::max(python.peakMB, p.peakMB);
        state.ResumeTiming();
    }
    if (failed)
        state.SkipWithError("the start-up process failed");
    const double n = double(state.iterations());
    state.counters["to_first_selection_ms"] = sum.ms / n;
    state.counters["slowest_ms"] = slowest;
    state.counters["peak_rss_at_selection_MB"] = sum.peakMB;
    state.counters["peak_rss_after_background_save_MB"] = sum.afterSavePeakMB;
    state.counters["background_save_wait_ms"] = sum.saveMs / n;
    state.counters["quit_ms"] = sum.quitMs / n;
    state.counters["slowest_quit_ms"] = slowestQuit;
    state.counters["peak_rss_after_quit_MB"] = sum.afterQuitPeakMB;
    state.counters["with_leftover_journal_ms"] = withJournalMs / n;
    state.counters["with_leftover_journal_peak_rss_MB"] = withJournalPeakMB;
    state.counters["python_json_load_ms"] = python.ms / n;
    state.counters["python_peak_rss_MB"] = python.peakMB;
    state.counters["time_ratio_to_python"] = (sum.ms / n) / (python.ms / n);
    state.counters["rss_ratio_to_python"] = sum.peakMB / python.peakMB;
    state.counters["stored_MB"] = double(list.storedList.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_StartupToFirstSelection)
    ->ArgName("indexed")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Opening the 100,000-entry thread: selecting it and reading its entries, which decodes
// them (the selection starts the decode off the main thread; the read waits for it).
void BM_OpenLargeThread(benchmark::State &state)
{
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    StoredList &list = stored();
    qsizetype entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list.restore();
        auto model = std::make_unique<engine::AppModel>(list.environment());
        state.ResumeTiming();

        model->selectThread(list.largeThread, list.lastWorkspace);
        const auto thread = model->selectedThread();
        entries = thread ? thread->entries.size() : 0;

        state.PauseTiming();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        model.reset();
        state.ResumeTiming();
    }
    if (entries != kLargeThreadEntries)
        state.SkipWithError("the large thread did not open");
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_OpenLargeThread)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The decoding alone of the 100,000-entry transcript, on the calling thread.
void BM_DecodeLargeTranscript(benchmark::State &state)
{
    StoredList &list = stored();
    list.restore();
    qsizetype entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model::WorkspaceStore store(*list.defaults);
        const QList<model::Workspace> workspaces = store.load();
        const model::ChatThread *large = nullptr;
        for (const auto &workspace : workspaces) {
            for (const auto &thread : workspace.threads) {
                if (thread.id == list.largeThread)
                    large = &thread;
            }
        }
        state.ResumeTiming();
        entries = large->entries.size();
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_DecodeLargeTranscript)->Iterations(5)->Unit(benchmark::kMillisecond);

// A save after one streamed chunk: the chunk lands in the open thread's last entry and
// the list is handed to the writer. The main thread's part is the hand-over; the writer
// journals the changed entry. The encoding of the whole list is reported beside it.
void BM_SaveAfterOneChunk(benchmark::State &state)
{
    StoredList &list = stored();
    list.restore();
    model::WorkspaceStore store(*list.defaults);
    QList<model::Workspace> workspaces = store.load();
    store.flush();
    // Reached through the list each time: a pointer kept into it would change the copy
    // the writer holds as well.
    qsizetype open = 0;
    for (qsizetype w = 0; w < workspaces.size(); ++w) {
        if (workspaces[w].id == list.lastWorkspace)
            open = w;
    }
    (void)workspaces[open].threads.first().entries.edit(); // opened and streaming already: decoded
                                                           // once
    double mainMs = 0;
    double writerMs = 0;
    double encodeMs = 0;
    double bytes = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto countsBefore = store.writeCounts();
        workspaces[open].threads.first().entries.last().text
            += QStringLiteral(" and one more streamed chunk of text");
        store.saveInBackground(workspaces);
        mainMs += double(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        timer.restart();
        store.flush();
        writerMs += double(timer.nsecsElapsed()) / 1e6;
        const auto countsAfter = store.writeCounts();
        bytes += double(countsAfter.journalBytes - countsBefore.journalBytes
            + countsAfter.wholeBytes - countsBefore.wholeBytes);
        // The writer's encoding alone (it also writes and syncs the file).
        timer.restart();
        benchmark::DoNotOptimize(store.encode(workspaces).size());
        encodeMs += double(timer.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["main_thread_ms"] = mainMs / n;
    state.counters["writer_ms"] = writerMs / n;
    state.counters["written_MB_per_s"] = (bytes / (1024.0 * 1024.0)) / (writerMs / 1000.0);
    state.counters["encode_ms"] = encodeMs / n;
    state.counters["encoded_MB_per_s"] = (bytes / (1024.0 * 1024.0)) / (encodeMs / 1000.0);
}
BENCHMARK(BM_SaveAfterOneChunk)->Iterations(5)->Unit(benchmark::kMillisecond);

// The part of start-up that is the workspace store's: map and decode (transcripts left
// stored), in this process.
void BM_WorkspaceStoreLoad(benchmark::State &state)
{
    StoredList &list = stored();
    list.restore();
    for (auto _ : state) {
        model::WorkspaceStore store(*list.defaults);
        benchmark::DoNotOptimize(store.load().size());
    }
}
BENCHMARK(BM_WorkspaceStoreLoad)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// An answer streaming into the long thread of the stored list at 50 chunks a second,
// saved as the engine saves it (a background save every 250 ms, so every 12th chunk, and
// at once when the run starts and ends). Side by side in one run: what the journal
// writes per chunk and how often the whole list is rewritten, against one whole-list
// rewrite (each save's cost before the journal); the longest main-thread step (a chunk's
// change, which may copy a shared list, or a save's hand-over); and the fold of the
// journal into the list when the turn ends. The first iteration is reported apart.
void BM_StreamingSavesOnTheStoredList(benchmark::State &state)
{
    constexpr int kChunks = 3000; // a minute at 50 chunks a second
    constexpr int kChunksPerSave = 12;
    StoredList &list = stored();
    int iteration = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list.restore();
        model::WorkspaceStore store(*list.defaults);
        QList<model::Workspace> workspaces = store.load();
        store.flush();
        // As the engine starts: runs left running by the stored list are interrupted.
        for (auto &workspace : workspaces) {
            for (auto &thread : workspace.threads) {
                for (auto &run : thread.runs) {
                    if (model::isActive(run.status))
                        run.status = model::RunRecordStatus::interrupted;
                }
            }
        }
        store.saveInBackground(workspaces);
        store.flush();
        qsizetype wi = -1;
        qsizetype ti = -1;
        for (qsizetype w = 0; w < workspaces.size(); ++w) {
            for (qsizetype t = 0; t < workspaces[w].threads.size(); ++t) {
                if (workspaces[w].threads[t].id == list.largeThread) {
                    wi = w;
                    ti = t;
                }
            }
        }
        (void)workspaces[wi].threads[ti].entries.edit(); // the open thread is decoded
        const auto before = store.writeCounts();
        state.ResumeTiming();

        QElapsedTimer timer;
        double longestStepMs = 0;
        auto step = [&](auto &&f) {
            timer.restart();
            f();
            longestStepMs = std::max(longestStepMs, double(timer.nsecsElapsed()) / 1e6);
        };
        model::RunRecord run;
        run.id = model::newUuid();
        run.status = model::RunRecordStatus::running;
        run.startedAt = QDateTime::currentDateTimeUtc();
        run.updatedAt = run.startedAt;
        step([&] {
            auto &thread = workspaces[wi].threads[ti];
            thread.runs.append(run);
            model::ChatEntry answer;
            answer.id = model::uuidText(model::newUuid());
            answer.kind = model::ChatEntryKind::assistant;
            answer.createdAt = run.startedAt;
            thread.entries.append(answer);
            store.saveInBackground(workspaces);
        });
        double writerWaitMs = 0;
        for (int chunk = 1; chunk <= kChunks; ++chunk) {
            step([&] {
                workspaces[wi].threads[ti].entries.last().text
                    += QStringLiteral("another streamed chunk of the answer, %1 ").arg(chunk);
            });
            if (chunk % kChunksPerSave == 0) {
                step([&] { store.saveInBackground(workspaces); });
                QElapsedTimer wait;
                wait.start();
                store.flush();
                writerWaitMs += double(wait.nsecsElapsed()) / 1e6;
            }
        }
        store.flush();
        const auto streamed = store.writeCounts();

        // The turn ends: the journal is folded into the list.
        timer.restart();
        workspaces[wi].threads[ti].runs.last().status = model::RunRecordStatus::completed;
        store.saveInBackground(workspaces);
        store.flush();
        const double foldMs = double(timer.nsecsElapsed()) / 1e6;
        const auto folded = store.writeCounts();

        // Before the journal every save rewrote the whole list: one such save.
        timer.restart();
        workspaces[wi].threads[ti].title = QStringLiteral("renamed");
        store.save(workspaces);
        const double wholeSaveMs = double(timer.nsecsElapsed()) / 1e6;
        const auto whole = store.writeCounts();
        state.PauseTiming();

        const double chunkBytes = double(streamed.journalBytes - before.journalBytes
                                      + streamed.wholeBytes - before.wholeBytes)
            / kChunks;
        const double oldChunkBytes = double(whole.wholeBytes - folded.wholeBytes) / kChunksPerSave;
        const QString prefix = iteration == 0 ? QStringLiteral("first_") : QString();
        auto put = [&](const char *name, double value) {
            state.counters[(prefix + QString::fromLatin1(name)).toStdString()] = value;
        };
        put("bytes_written_per_chunk", chunkBytes);
        put("whole_list_rewrites_while_streaming",
            double(streamed.wholeWrites - before.wholeWrites));
        put("journal_records", double(streamed.journalRecords - before.journalRecords));
        put("writer_ms_per_save", writerWaitMs / (kChunks / kChunksPerSave));
        put("longest_main_thread_step_ms", longestStepMs);
        put("fold_at_turn_end_ms", foldMs);
        put("before_bytes_written_per_chunk", oldChunkBytes);
        put("before_whole_save_ms", wholeSaveMs);
        ++iteration;
        state.ResumeTiming();
    }
    state.counters["stored_MB"] = double(list.storedList.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_StreamingSavesOnTheStoredList)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
