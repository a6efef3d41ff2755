// A fake ACP agent (the scripted peer) streams 20,000 chunks into one gateway job, once with
// the Personal Gateway page's presenter shown and once without. Reported: the main
// thread's CPU time per delivered callback of the controller (median, p99, max) in both
// runs, what the page adds at p99, and the row signals of the page's job list while the
// job's status held. Figures only, never pass/fail.
#include "../../tests/support/AcpScriptSteps.h"

#include "ui/settings/GatewayPresenter.h"
#include "ui/settings/SettingsListModel.h"

#include "engine/AppModel.h"
#include "gateway/PersonalGatewayController.h"
#include "model/DateCoding.h"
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

using namespace kestrove;
using namespace kestrove::gateway;

namespace {

// At 40 characters a chunk, the streamed answer ends at 800,000 characters.
constexpr int kChunks = 20000;

// Counts only CPU time used by the calling thread, so the scripted peer's process adds nothing.
// Only the difference between two readings on the same thread means anything.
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
    // A sample covers everything the call runs synchronously, including slots connected directly
    // to the controller's signals. That is how the page's reaction gets into the figures of the
    // shown run.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MetaCall)
            return false;
        const double start = threadMicros();
        // Calling event() directly skips the event filters, so this does not re-enter the filter.
        // Returning true afterwards keeps Qt from delivering the same call a second time.
        watched->event(event);
        samples.append(threadMicros() - start);
        return true;
    }
};

// Creates missing parent folders first, as paths such as bin/kimi are nested. The file is closed
// on return, so the bytes are written out before a caller changes permissions or anything reads
// them.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// Times are in microseconds. The row counts stay 0 when no page is shown.
struct Run
{
    double median = 0;
    double p99 = 0;
    double max = 0;
    int rowSignals = 0;
    int rowSignalsWhileWorking = 0;
};

// Builds its own folder, defaults, store, model and controller, so that one run's job and settings
// do not carry over into the next.
Run stream(bool pageShown)
{
    Run run;
    QTemporaryDir folder;
    const QString project = folder.filePath(QStringLiteral("project"));
    QDir().mkpath(project);
    platform::UserDefaults defaults(folder.filePath(QStringLiteral("defaults")));
    // The shared pointer refers to a local object, so it has to be cleared before this function
    // returns.
    platform::UserDefaults::setShared(&defaults);

    QJsonArray script = kestrove::testing::acpStartWithOption();
    script.append(kestrove::testing::acpExpectPrompt());
    script.append(QJsonObject { { "repeat", kChunks },
        { "steps", QJsonArray { kestrove::testing::acpAnswerChunk(QString(40, 'x')) } } });
    script.append(kestrove::testing::acpEndTurn());
    const QString scriptPath = folder.filePath(QStringLiteral("kimi.json"));
    writeBytes(scriptPath, QJsonDocument(script).toJson(QJsonDocument::Compact));
    const QString executable = folder.filePath(QStringLiteral("bin/kimi"));
    // Stands in for the provider's executable: exec replaces the shell with the peer, which
    // inherits its standard streams, and "$@" passes on the arguments it was started with.
    writeBytes(executable,
        "#!/bin/sh\nexec /usr/bin/python3 '" KESTROVE_FIXTURES_DIR "/scripted_peer.py' --script '"
            + scriptPath.toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    defaults.setValue(QStringLiteral("kimiExecutablePath"), executable);

    const PersonalGatewayStore store(folder.filePath(QStringLiteral("kestrove")));
    const QUuid key = QUuid::createUuid();
    writeBytes(store.path(PersonalGatewayStore::kConfigurationFile),
        QJsonDocument(QJsonObject { { "enabled", true }, { "listenMode", "localhost" },
                          { "port", 0 }, { "siteKeys", QJsonArray {} } })
            .toJson());
    // The only job in the file, which is why jobs().last() below can be read as the job being
    // measured.
    const QJsonObject queued { { "id", model::uuidText(QUuid::createUuid()) },
        { "siteKeyID", model::uuidText(key) },
        { "projectID", model::uuidText(QUuid::createUuid()) }, { "workspacePath", project },
        { "workspaceName", "project" }, { "provider", "kimi" },
        { "prompt", "Summarise the\nopen issues" }, { "permissionMode", "ask" },
        { "createdAt", model::toIso8601(QDateTime::currentDateTimeUtc()) }, { "status", "queued" },
        { "output", "" }, { "events", QJsonArray {} } };
    writeBytes(
        store.path(PersonalGatewayStore::kJobsFile), QJsonDocument(QJsonArray { queued }).toJson());

    engine::AppModelEnvironment env;
    env.defaults = &defaults;
    env.gitSnapshot = [](const QString &) { return model::GitWorkspaceSnapshot::unavailable(); };
    env.grokModelsExecutable
        = [](const std::optional<QString> &) { return std::optional<QString>(); };
    env.codexDiscoveryExecutable
        = [](const std::optional<QString> &) { return std::optional<QString>(); };
    engine::AppModel model(std::move(env));

    PersonalGatewayController controller(store);
    std::unique_ptr<ui::settings::GatewayPresenter> page;
    // A row signal counts as "while the status holds" when the job was working before and
    // after the change that made it. Connected ahead of the page, so it is up to date when
    // the page reacts to the same change; the changes into and out of "working" are not
    // counted.
    bool working = false;
    auto lastStatus = PersonalGatewayJobStatus::queued;
    QObject::connect(&controller, &PersonalGatewayController::jobsChanged, &controller, [&] {
        const auto status = controller.jobs().last().status;
        // For the statuses queued, working, working, this gives false at the first working and
        // true at the second.
        working = lastStatus == PersonalGatewayJobStatus::working
            && status == PersonalGatewayJobStatus::working;
        lastStatus = status;
    });
    if (pageShown) {
        page = std::make_unique<ui::settings::GatewayPresenter>(model, controller);
        QAbstractItemModel *rows = page->jobList();
        // Counts signals, not rows: a dataChanged spanning several rows adds one.
        const auto count = [&] {
            ++run.rowSignals;
            if (working)
                ++run.rowSignalsWhileWorking;
        };
        QObject::connect(rows, &QAbstractItemModel::dataChanged, rows, count);
        QObject::connect(rows, &QAbstractItemModel::rowsInserted, rows, count);
        QObject::connect(rows, &QAbstractItemModel::rowsRemoved, rows, count);
        QObject::connect(rows, &QAbstractItemModel::modelReset, rows, count);
    }
    CallTimer timer;
    // Installed before activation, so calls queued to the controller while it starts are timed
    // too.
    controller.installEventFilter(&timer);
    QElapsedTimer wall;
    wall.start();
    // Offers the same project path that the queued job names as its workspace. The callback holds
    // references to locals declared before the controller, which therefore outlive it.
    controller.activate([&] {
        engine::PersonalGatewayRuntimeContext context;
        context.workspaces
            = { { QUuid::createUuid(), QStringLiteral("project"), project, {}, false } };
        return context;
    });
    // Gives up after 300,000 ms, five minutes; the figures then cover only the calls delivered so
    // far.
    while (!isTerminal(controller.jobs().last().status) && wall.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Called directly and not through the event queue, so its own cost is in no sample.
    controller.flushJobs();

    QList<double> samples = timer.samples;
    std::sort(samples.begin(), samples.end());
    // Rounds the rank down: with 200 samples, 0.5 gives index 99 and 0.99 gives index 197. Without
    // samples the result is 0.
    const auto at = [&](double q) {
        return samples.isEmpty() ? 0.0 : samples.at(qsizetype(q * double(samples.size() - 1)));
    };
    run.median = at(0.5);
    run.p99 = at(0.99);
    run.max = samples.isEmpty() ? 0.0 : samples.last();
    // The page refers to the model and the controller, so it goes first, while both still exist
    // and the shared defaults are still set.
    page.reset();
    platform::UserDefaults::setShared(nullptr);
    return run;
}

void BM_GatewayPageStream(benchmark::State &state)
{
    for (auto _ : state) {
        const Run hidden = stream(false);
        const Run shown = stream(true);
        state.counters["hidden_median_us"] = hidden.median;
        state.counters["hidden_p99_us"] = hidden.p99;
        state.counters["hidden_max_us"] = hidden.max;
        state.counters["shown_median_us"] = shown.median;
        state.counters["shown_p99_us"] = shown.p99;
        state.counters["shown_max_us"] = shown.max;
        // The difference between two separate p99 values, not the p99 of paired differences, so
        // noise can make it negative.
        state.counters["added_p99_us"] = shown.p99 - hidden.p99;
        state.counters["row_signals"] = shown.rowSignals;
        state.counters["row_signals_while_working"] = shown.rowSignalsWhileWorking;
    }
}
// One iteration already holds both runs; further ones would overwrite the counters. The
// benchmark's own time includes the set-up of both runs.
BENCHMARK(BM_GatewayPageStream)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
