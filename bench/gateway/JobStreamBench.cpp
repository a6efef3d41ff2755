// A fake ACP agent (the scripted peer) streams 20,000 chunks of 100 characters into a job
// while 20 finished jobs of 1,000,000 characters sit in the history. Reported: the main
// thread's CPU time per delivered client callback (median, p99, max), jobs-file writes per
// second, and the main-thread time of the callbacks that handed a list to the writer
// (taken as the slowest callbacks, one per write). Figures only, never pass/fail.
#include "../../tests/support/AcpScriptSteps.h"

#include "gateway/PersonalGatewayController.h"
#include "gateway/PersonalGatewaySecret.h"

#include "model/DateCoding.h"
#include "model/StrictJson.h"
#include "model/Uuid.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <sys/inotify.h>
#include <unistd.h>

using namespace kestrove;
using namespace kestrove::gateway;

namespace {

// With 100 characters a chunk, the streamed job receives 2,000,000 characters in all, twice the
// size of one history job.
constexpr int kChunks = 20000;
constexpr int kHistory = 20;

// CPU time of the calling thread alone, in microseconds; waiting for the agent or for the writer
// thread does not count. Readings are only useful as differences on one thread.
double threadMicros()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Times every queued call delivered to the controller by delivering it itself.
class CallTimer : public QObject
{
public:
    QList<double> samples;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only queued calls arrive as MetaCall events. Timers and other events pass through to
        // normal delivery and leave no sample.
        if (event->type() != QEvent::MetaCall)
            return false;
        const double start = threadMicros();
        watched->event(event);
        samples.append(threadMicros() - start);
        // The event has already been delivered above; returning false would make Qt deliver it a
        // second time and run the call twice.
        return true;
    }
};

// Creates missing parent folders and replaces existing content. The file is closed when the
// function returns, so the next step finds it complete.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

QJsonObject jobRecord(
    const QUuid &key, const QString &path, const QString &status, int second, const QString &output)
{
    // Places the job an hour ago plus the given seconds: history job 0 is 3,600 s old, job 19 is
    // 3,581 s old and the queued one, with 20, is the newest at 3,580 s.
    const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(second - 3600);
    QJsonObject job {
        { "id", model::uuidText(QUuid::createUuid()) },
        { "siteKeyID", model::uuidText(key) },
        { "projectID", model::uuidText(QUuid::createUuid()) },
        { "workspacePath", path },
        { "workspaceName", "project" },
        { "provider", "kimi" },
        { "prompt", "hi" },
        { "permissionMode", "ask" },
        { "createdAt", model::toIso8601(at) },
        { "status", status },
        { "output", output },
        { "events", QJsonArray {} },
    };
    // Only a finished job carries an end time, here equal to its creation time; the queued one
    // must not look finished.
    if (status == QLatin1String("completed"))
        job.insert("finishedAt", model::toIso8601(at));
    return job;
}

void BM_JobStream(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString project = folder.filePath(QStringLiteral("project"));
        QDir().mkpath(project);
        platform::UserDefaults defaults(folder.filePath(QStringLiteral("defaults")));
        // The shared pointer refers to a local object, so it is cleared at the end of the
        // iteration, before that object is destroyed.
        platform::UserDefaults::setShared(&defaults);

        // The fake Kimi.
        QJsonArray script = kestrove::testing::acpStartWithOption();
        script.append(kestrove::testing::acpExpectPrompt());
        // Paced over about ten seconds, so the one-write-per-second window shows.
        script.append(QJsonObject { { "repeat", kChunks },
            { "steps",
                QJsonArray { kestrove::testing::acpAnswerChunk(QString(100, 'x')),
                    QJsonObject { { "sleep", 0.0004 } } } } });
        script.append(kestrove::testing::acpEndTurn());
        const QString scriptPath = folder.filePath(QStringLiteral("kimi.json"));
        writeBytes(scriptPath, QJsonDocument(script).toJson(QJsonDocument::Compact));
        const QString executable = folder.filePath(QStringLiteral("bin/kimi"));
        // The shell replaces itself with Python through exec, so the process the gateway starts is
        // the peer itself, with its pipes and signals. "$@" passes on whatever arguments the
        // gateway adds.
        writeBytes(executable,
            "#!/bin/sh\nexec /usr/bin/python3 '" KESTROVE_FIXTURES_DIR
            "/scripted_peer.py' --script '"
                + scriptPath.toUtf8() + "' \"$@\"\n");
        // The owner's execute bit is needed, since a freshly written file cannot be run.
        QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        defaults.setValue(QStringLiteral("kimiExecutablePath"), executable);

        // The gateway's files: enabled, 20 finished jobs of a million characters, one queued.
        const PersonalGatewayStore store(folder.filePath(QStringLiteral("kestrove")));
        const QUuid key = QUuid::createUuid();
        writeBytes(store.path(PersonalGatewayStore::kConfigurationFile),
            QJsonDocument(QJsonObject { { "enabled", true }, { "listenMode", "localhost" },
                              { "port", 0 }, { "siteKeys", QJsonArray {} } })
                .toJson());
        QJsonArray jobs;
        const QString million(1000000, 'y');
        for (int i = 0; i < kHistory; ++i)
            jobs.append(jobRecord(key, project, "completed", i, million));
        // Has to stay last: the end-of-run check and the final figures read the last job of the
        // list.
        jobs.append(jobRecord(key, project, "queued", kHistory, QString()));
        writeBytes(store.path(PersonalGatewayStore::kJobsFile), QJsonDocument(jobs).toJson());

        // Non-blocking, so that draining returns once no event is left instead of hanging the
        // event loop.
        const int watch = inotify_init1(IN_NONBLOCK);
        // Watches for files renamed into the folder, so a save is counted once, when its finished
        // file is moved into place. The watch starts after the setup files are written and before
        // the controller exists.
        inotify_add_watch(watch, QFile::encodeName(store.path({})).constData(), IN_MOVED_TO);

        PersonalGatewayController controller(store);
        CallTimer timer;
        // Installed before activation, so the first queued calls are timed too.
        controller.installEventFilter(&timer);
        QElapsedTimer wall;
        wall.start();
        controller.activate([&] {
            engine::PersonalGatewayRuntimeContext context;
            context.workspaces
                = { { QUuid::createUuid(), QStringLiteral("project"), project, {}, false } };
            return context;
        });
        auto finished = [&] {
            // Any terminal status ends the run, failure included; the status_completed figure
            // below tells which it was.
            const PersonalGatewayJobStatus status = controller.jobs().last().status;
            return isTerminal(status);
        };
        // Read as they come: the kernel merges identical events left unread.
        int writes = 0;
        auto drain = [&] {
            char buffer[65536];
            for (;;) {
                // One read can return several events. With none waiting it returns -1, which ends
                // the draining.
                const ssize_t n = read(watch, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                for (ssize_t at = 0; at < n;) {
                    const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                    if (event->len
                        && QString::fromUtf8(event->name) == PersonalGatewayStore::kJobsFile)
                        ++writes;
                    // Records vary in size: a fixed header followed by len bytes of name, padded
                    // with zeros. Stepping by the header alone would land inside the name and
                    // misread everything after it.
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            }
        };
        // Events are handled in short slices so that the watch is drained between them. The run is
        // given up after 300 s, and the figures then describe an unfinished job.
        while (!finished() && wall.elapsed() < 300000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            drain();
        }
        const double seconds = wall.elapsed() / 1000.0;
        // Pushes out changes not yet saved, then drains again so that this last write is counted.
        // The elapsed time was taken before, so the flush does not lengthen it.
        controller.flushJobs();
        drain();

        close(watch);

        // One encoding of the final list, as the writer thread does it.
        QElapsedTimer encoding;
        encoding.start();
        const QByteArray encoded
            = PersonalGatewayStore::encode(model::encodeRecordList(controller.jobs()));
        state.counters["writer_encode_ms"] = double(encoding.elapsed());
        state.counters["jobs_file_mb"] = double(encoded.size()) / 1e6;

        QList<double> samples = timer.samples;
        std::sort(samples.begin(), samples.end());
        // Needs the samples sorted. The index is q * (n - 1): with 20,001 samples, 0.5 picks index
        // 10,000. No samples give 0.
        const auto at = [&](double q) {
            return samples.isEmpty() ? 0.0 : samples.at(qsizetype(q * double(samples.size() - 1)));
        };
        double slowest = 0;
        // With 9 writes, the mean covers the 9 largest samples. The minimum keeps the loop inside
        // the list when there are fewer samples than writes.
        const qsizetype top = std::min<qsizetype>(writes, samples.size());
        for (qsizetype i = 0; i < top; ++i)
            slowest += samples.at(samples.size() - 1 - i);
        // The comparison is stored as 1 for a completed job and 0 for any other outcome.
        state.counters["status_completed"]
            = controller.jobs().last().status == PersonalGatewayJobStatus::completed;
        // Comparing this with the 2,000,000 characters sent shows how much of the stream the job's
        // record holds.
        state.counters["output_chars"] = double(controller.jobs().last().output.size());
        state.counters["callbacks"] = double(samples.size());
        state.counters["chunk_median_us"] = at(0.5);
        state.counters["chunk_p99_us"] = at(0.99);
        state.counters["chunk_max_us"] = samples.isEmpty() ? 0.0 : samples.last();
        state.counters["seconds"] = seconds;
        state.counters["jobs_file_writes"] = writes;
        state.counters["writes_per_second"] = writes / seconds;
        state.counters["write_callback_us_mean"] = top ? slowest / double(top) : 0.0;
        platform::UserDefaults::setShared(nullptr);
    }
}

} // namespace

// One iteration is a whole streamed job. Real time is used because the thread mostly waits for the
// paced agent, which CPU time would not show.
BENCHMARK(BM_JobStream)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
