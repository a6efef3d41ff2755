/*
 * Starts an AppModel on prepared settings and project lists, and checks what it restores, repairs,
 * writes and asks of its neighbours. The tests fill m_defaults and the stored list before start(),
 * because the model reads them while starting. Saves are seen through m_saveCount and m_lastSaved,
 * or by reading the store after a flush when env.saveWorkspaces is null. With
 * backgroundAfterFirstFrame set, part of the work waits for startBackgroundWork(), so several
 * tests compare the state before and after that call. The recording classes replace neighbours
 * through the environment's factories and log into one shared list.
 */
#include "EngineFixture.h"

#include "engine/SettingsKeys.h"

#include "model/OrchestrationStore.h"
#include "model/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace kestrove::engine::testing {
namespace {

using model::RunRecordStatus;

// The helpers only prepare data and leave the start to the test, which can still change settings
// or the environment before calling start().
class StartupTest : public EngineFixture
{
protected:
    // One project whose one conversation has one run in `status`, stored.
    model::Workspace storeProjectWithRun(RunRecordStatus status)
    {
        model::Workspace project = makeWorkspace(QStringLiteral("alpha"), 1);
        project.threads[0].runs.append(makeRun(status));
        storeWorkspaces({ project });
        // The returned copy carries the ids the tests need to find this project again in the
        // loaded or stored list.
        return project;
    }
    // As the real program starts: the background work waits for the window's first frame.
    AppModelEnvironment waitingForTheFirstFrame()
    {
        AppModelEnvironment env = environment();
        env.backgroundAfterFirstFrame = true;
        return env;
    }
};

TEST_F(StartupTest, RunsLeftActiveAreInterruptedAndTheListIsSavedOnce)
{
    model::Workspace project = makeWorkspace(QStringLiteral("alpha"), 2);
    // The index ties things together below: statuses[i], the stored run i and the loaded run i
    // belong to each other, so the order must stay the same in all three.
    const QList<RunRecordStatus> statuses = {
        RunRecordStatus::starting,
        RunRecordStatus::running,
        RunRecordStatus::waitingApproval,
        RunRecordStatus::completed,
        RunRecordStatus::failed,
        RunRecordStatus::cancelled,
        RunRecordStatus::interrupted,
    };
    for (const auto status : statuses)
        project.threads[0].runs.append(makeRun(status));
    // A run in a second thread shows that the repair goes beyond the first conversation.
    project.threads[1].runs.append(makeRun(RunRecordStatus::running));
    const auto entriesBefore = project.threads[0].entries;
    storeWorkspaces({ project });

    AppModel &model = start();

    // Runs in both threads are marked, yet there is a single save that covers them together.
    EXPECT_EQ(m_saveCount, 1);
    const auto loaded = model.workspaces();
    // Found by id and not by position, since the start can put a project of its own in the list.
    const auto it = std::find_if(loaded.begin(), loaded.end(),
        [&](const model::Workspace &w) { return w.id == project.id; });
    ASSERT_NE(it, loaded.end());
    const auto &runs = it->threads[0].runs;
    // Stops the test here if the counts differ, because the loop uses the same index for both
    // lists.
    ASSERT_EQ(runs.size(), statuses.size());
    for (qsizetype i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(model::rawValue(statuses[i]).toStdString());
        if (model::isActive(statuses[i])) {
            EXPECT_EQ(runs[i].status, RunRecordStatus::interrupted);
            EXPECT_EQ(runs[i].statusMessage,
                QStringLiteral("kestrove restarted before this run reported completion."));
            ASSERT_TRUE(runs[i].completedAt.has_value());
            // Strictly later, so makeRun() has to give a time before the start for this to hold.
            EXPECT_GT(runs[i].updatedAt, project.threads[0].runs[i].updatedAt);
        } else {
            // Compares the whole run, so a finished one must keep its times and message as well as
            // its status.
            EXPECT_EQ(runs[i], project.threads[0].runs[i]);
        }
    }
    EXPECT_EQ(it->threads[1].runs[0].status, RunRecordStatus::interrupted);
    EXPECT_EQ(it->threads[0].entries, entriesBefore);
    // What was saved is the repaired list.
    EXPECT_EQ(m_lastSaved, model.workspaces());
}

TEST_F(StartupTest, MarksWaitingForTheFirstFrameAreSavedWithTheBackgroundWork)
{
    storeProjectWithRun(RunRecordStatus::running);

    AppModel &model = start(waitingForTheFirstFrame());
    // Marked at once, saved once the background work starts.
    EXPECT_EQ(
        model.workspaces().constLast().threads[0].runs[0].status, RunRecordStatus::interrupted);
    EXPECT_EQ(m_saveCount, 0);
    model.startBackgroundWork();
    EXPECT_EQ(m_saveCount, 1);
    EXPECT_EQ(m_lastSaved, model.workspaces());
    // The marks were saved by the first call, so a second call finds nothing left to write.
    model.startBackgroundWork();
    EXPECT_EQ(m_saveCount, 1);
}

TEST_F(StartupTest, MarksNotYetSavedAreSavedWhenTheModelGoes)
{
    storeProjectWithRun(RunRecordStatus::running);

    // Copied into a value because the list must outlive the model, which is destroyed two lines
    // further on.
    const QList<model::Workspace> marked = start(waitingForTheFirstFrame()).workspaces();
    EXPECT_EQ(m_saveCount, 0);
    // The background work never started, so the destruction of the model is the last chance to
    // store the marks. The count going from 0 to 1 here shows that it is used.
    m_model.reset();
    EXPECT_EQ(m_saveCount, 1);
    EXPECT_EQ(m_lastSaved, marked);
}

TEST_F(StartupTest, AFirstStartWaitingForTheFirstFrameWritesItsListWithTheBackgroundWork)
{
    AppModelEnvironment env = waitingForTheFirstFrame();
    env.saveWorkspaces = nullptr; // the real store, written in the background
    AppModel &model = start(env);
    const QString key = QString::fromLatin1(model::WorkspaceStore::kStorageKey);
    EXPECT_FALSE(m_defaults->contains(key));
    model.startBackgroundWork();
    // The store is written in the background. Without this flush the read below could come before
    // the write has finished.
    model.flushWorkspaceSaves();
    EXPECT_EQ(storedWorkspaces(), model.workspaces());
}

TEST_F(StartupTest, NothingIsSavedWhenNoRunWasLeftActive)
{
    storeProjectWithRun(RunRecordStatus::completed);

    start();
    // Loading alone is no reason to write: with no run to mark, the list is left as it was stored.
    EXPECT_EQ(m_saveCount, 0);
}

TEST_F(StartupTest, TheInterruptedListReachesTheStore)
{
    const model::Workspace project = storeProjectWithRun(RunRecordStatus::waitingApproval);

    AppModelEnvironment env = environment();
    env.saveWorkspaces = nullptr; // the real store, written in the background
    AppModel &model = start(env);
    model.flushWorkspaceSaves();

    // Reads the store and not the model, so the new status must have gone through the real save
    // and come back.
    const auto stored = storedWorkspaces();
    const auto it = std::find_if(stored.begin(), stored.end(),
        [&](const model::Workspace &w) { return w.id == project.id; });
    ASSERT_NE(it, stored.end());
    EXPECT_EQ(it->threads[0].runs[0].status, RunRecordStatus::interrupted);
}

TEST_F(StartupTest, TheStoredSelectionIsRestored)
{
    const model::Workspace a = makeWorkspace(QStringLiteral("alpha"), 2);
    const model::Workspace b = makeWorkspace(QStringLiteral("beta"), 3);
    storeWorkspaces({ a, b });
    // Stored in lower case, unlike the thread id below, to show that the id is matched by its
    // value and not by its spelling.
    m_defaults->setValue(keys::selectedWorkspace, model::uuidText(b.id).toLower());
    m_defaults->setValue(keys::selectedThread, model::uuidText(b.threads[2].id));

    AppModel &model = start();
    EXPECT_EQ(model.selectedWorkspaceID(), b.id);
    EXPECT_EQ(model.selectedThreadID(), b.threads[2].id);
    EXPECT_EQ(model.shownExecutionKey(), (ThreadExecutionKey { b.id, b.threads[2].id }));
    // Restoring a selection gives a key to show, but creates no execution for it.
    EXPECT_TRUE(model.executions().isEmpty());
    // The keys are not written back in their canonical form.
    EXPECT_EQ(m_defaults->string(keys::selectedWorkspace), model::uuidText(b.id).toLower());
}

TEST_F(StartupTest, AMissingWorkspaceGivesTheFirstWorkspaceAndItsFirstThread)
{
    const model::Workspace a = makeWorkspace(QStringLiteral("alpha"), 2);
    storeWorkspaces({ a });
    // A fresh id that matches no stored workspace. The thread stored next to it does exist, but is
    // not used once the workspace falls back.
    m_defaults->setValue(keys::selectedWorkspace, model::uuidText(QUuid::createUuid()));
    m_defaults->setValue(keys::selectedThread, model::uuidText(a.threads[1].id));

    AppModel &model = start();
    ASSERT_FALSE(model.workspaces().isEmpty());
    // Taken from the model and not from `a`, because the first workspace need not be the one
    // stored here.
    const auto &first = model.workspaces().first();
    EXPECT_EQ(model.selectedWorkspaceID(), first.id);
    ASSERT_FALSE(first.threads.isEmpty());
    EXPECT_EQ(model.selectedThreadID(), first.threads.first().id);
}

TEST_F(StartupTest, AThreadOfAnotherWorkspaceGivesTheFirstThreadOfTheRestoredOne)
{
    const model::Workspace a = makeWorkspace(QStringLiteral("alpha"), 2);
    const model::Workspace b = makeWorkspace(QStringLiteral("beta"), 2);
    storeWorkspaces({ a, b });
    m_defaults->setValue(keys::selectedWorkspace, model::uuidText(b.id));
    // The two settings contradict each other: the thread belongs to alpha, the workspace is beta.
    // The workspace wins and its own first thread is chosen.
    m_defaults->setValue(keys::selectedThread, model::uuidText(a.threads[1].id));

    AppModel &model = start();
    EXPECT_EQ(model.selectedWorkspaceID(), b.id);
    EXPECT_EQ(model.selectedThreadID(), b.threads[0].id);
}

TEST_F(StartupTest, AWorkspaceWithoutThreadsRestoresNoThread)
{
    const model::Workspace empty = makeWorkspace(QStringLiteral("empty"), 0);
    storeWorkspaces({ empty });
    m_defaults->setValue(keys::selectedWorkspace, model::uuidText(empty.id));

    AppModel &model = start();
    EXPECT_EQ(model.selectedWorkspaceID(), empty.id);
    // No thread is a valid state, shown by an empty optional. The execution key needs both ids, so
    // it is empty too.
    EXPECT_FALSE(model.selectedThreadID().has_value());
    EXPECT_FALSE(model.shownExecutionKey().has_value());
}

TEST_F(StartupTest, EmptyDefaultsGiveTheDefaultsAndWriteTheTrueOnes)
{
    AppModel &model = start();
    EXPECT_EQ(model.selectedSection(), model::AppSection::chat);
    EXPECT_EQ(model.permissionMode(), model::GrokPermissionMode::ask);
    EXPECT_EQ(model.routingMode(), model::ProviderRoutingMode::automatic);
    EXPECT_EQ(model.workflowMode(), model::TaskWorkflowMode::build);
    EXPECT_TRUE(model.noMeteredAPIs());
    EXPECT_TRUE(model.externalSessionImportEnabled());
    EXPECT_FALSE(model.remoteEnabled());
    EXPECT_DOUBLE_EQ(model.interfaceScale(), 1.0);
    EXPECT_EQ(model.connectionLabel(), QStringLiteral("Not connected"));

    // Compared as JSON values, so the stored type must be a boolean and not a text or a number.
    EXPECT_EQ(m_defaults->value(keys::noMeteredAPIs), QJsonValue(true));
    EXPECT_EQ(m_defaults->value(keys::externalSessionImport), QJsonValue(true));
    // Settings with other defaults are not written by start-up.
    for (const QString &key : { keys::permissionMode, keys::routingMode, keys::workflowMode,
             keys::interfaceScale, keys::remoteHostEnabled })
        EXPECT_FALSE(m_defaults->contains(key)) << key.toStdString();
}

TEST_F(StartupTest, StoredSettingsAreReadAndFalseStaysFalse)
{
    // A stored false must be told apart from a missing key. If the start wrote its default of true
    // here, a switch the user turned off would come back on.
    m_defaults->setValue(keys::noMeteredAPIs, false);
    m_defaults->setValue(keys::externalSessionImport, false);
    m_defaults->setValue(keys::permissionMode, QStringLiteral("full_access"));
    m_defaults->setValue(keys::routingMode, QStringLiteral("local_first"));
    m_defaults->setValue(keys::workflowMode, QStringLiteral("review"));
    m_defaults->setValue(keys::remoteHostEnabled, true);

    AppModel &model = start();
    EXPECT_FALSE(model.noMeteredAPIs());
    EXPECT_FALSE(model.externalSessionImportEnabled());
    EXPECT_EQ(m_defaults->value(keys::noMeteredAPIs), QJsonValue(false));
    EXPECT_EQ(model.permissionMode(), model::GrokPermissionMode::fullAccess);
    EXPECT_EQ(model.routingMode(), model::ProviderRoutingMode::localFirst);
    EXPECT_EQ(model.workflowMode(), model::TaskWorkflowMode::review);
    EXPECT_TRUE(model.remoteEnabled());
}

TEST_F(StartupTest, UnknownModeTextsGiveTheDefaults)
{
    // None of these is a stored form: the first is no known mode, the second is spelled like the
    // enumerator where the stored text is "local_first", and the third is not a text. Each falls
    // back on its own and the start goes on.
    m_defaults->setValue(keys::permissionMode, QStringLiteral("AUTO"));
    m_defaults->setValue(keys::routingMode, QStringLiteral("localFirst"));
    m_defaults->setValue(keys::workflowMode, 3);

    AppModel &model = start();
    EXPECT_EQ(model.permissionMode(), model::GrokPermissionMode::ask);
    EXPECT_EQ(model.routingMode(), model::ProviderRoutingMode::automatic);
    EXPECT_EQ(model.workflowMode(), model::TaskWorkflowMode::build);
}

struct StoredScale
{
    // Empty means that the key is not set at all, which is a separate case from a stored 0.0.
    std::optional<double> stored;
    double expected;
};

// Joins the engine fixture with gtest's parameter support, so each row of the table below runs as
// a test with its own start.
class StoredScaleTest : public EngineFixture, public ::testing::WithParamInterface<StoredScale>
{
};

TEST_P(StoredScaleTest, SnapsWithoutWritingBack)
{
    const auto &param = GetParam();
    if (param.stored)
        m_defaults->setValue(keys::interfaceScale, *param.stored);
    AppModel &model = start();
    EXPECT_DOUBLE_EQ(model.interfaceScale(), param.expected);
    // Only the value in use is snapped. A stored 1.04 reads as 1.0 in the model while the key
    // still holds 1.04, and a missing key stays missing.
    if (param.stored)
        EXPECT_EQ(m_defaults->value(keys::interfaceScale), QJsonValue(*param.stored));
    else
        EXPECT_FALSE(m_defaults->contains(keys::interfaceScale));
}

INSTANTIATE_TEST_SUITE_P(Table, StoredScaleTest,
    ::testing::Values(StoredScale { 2.0, 1.5 }, StoredScale { 0.5, 0.8 }, StoredScale { 1.04, 1.0 },
        StoredScale { -1.0, 0.8 }, StoredScale { std::nullopt, 1.0 }, StoredScale { 0.0, 1.0 },
        StoredScale { 1.25, 1.2 }, StoredScale { 1.3, 1.3 }));

TEST_F(StartupTest, TheRestoredProjectsContextIsPublished)
{
    // Beta is stored second and selected, so publishing the context of the first stored project
    // would fail the checks.
    const model::Workspace a = makeWorkspace(QStringLiteral("alpha"), 1);
    const model::Workspace b = makeWorkspace(QStringLiteral("beta"), 1);
    storeWorkspaces({ a, b });
    auto profile = model::ProjectContextProfile::createEmpty(QDateTime::currentDateTimeUtc());
    profile.setInstructions(QStringLiteral("Beta rules"), QDateTime::currentDateTimeUtc());
    model::OrchestrationStore::saveProjectContext(profile, b.id);
    QFile guide(b.path + QStringLiteral("/AGENTS.md"));
    ASSERT_TRUE(guide.open(QIODevice::WriteOnly));
    guide.write("Use tabs.\n");
    // Closing writes out the buffered text, so the file is complete before the start looks for
    // guides in the project folder.
    guide.close();
    m_defaults->setValue(keys::selectedWorkspace, model::uuidText(b.id));

    AppModel &model = start();
    EXPECT_EQ(model.projectContext().instructions, QStringLiteral("Beta rules"));
    EXPECT_EQ(model.projectContextWorkspaceID(), b.id);
    // The one source is the guide written above, found on disk during the start and not part of
    // the saved profile.
    ASSERT_EQ(model.projectContext().discoveredSources.size(), 1);
}

TEST_F(StartupTest, ACorruptFleetFileGivesAnEmptyFleet)
{
    const QString path = model::OrchestrationStore::url(model::OrchestrationStore::kFleetFile);
    // Opening a file for writing does not create its folders, so they have to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{not json");
    file.close();

    AppModel &model = start();
    EXPECT_TRUE(model.fleetHosts().isEmpty());
    EXPECT_TRUE(model.automations().isEmpty());
}

// Records what start-up asks of the neighbours, in order.
class Recorder
{
public:
    // Shared by the recorders, so the order between different neighbours shows too. It has no
    // lock, so a call made on another thread must not append to it; loadOrCreateSecret() sets the
    // flag below instead.
    QStringList calls;
    // Atomic because the loading thread writes it and the test reads it on the main thread.
    std::atomic<bool> secretLoadedOffMain { false };
};

class RecordingRemote final : public RemoteHostShare
{
public:
    explicit RecordingRemote(Recorder &recorder)
        : m_recorder(recorder)
    {
    }
    QString suggestedAddress() const override
    {
        m_recorder.calls << QStringLiteral("remote.suggestedAddress");
        return QStringLiteral("192.168.1.20");
    }
    void configure() override { m_recorder.calls << QStringLiteral("remote.configure"); }
    std::optional<QByteArray> loadOrCreateSecret() override
    {
        // Compares the running thread with the one the application object lives on, which is the
        // main thread in these tests.
        m_recorder.secretLoadedOffMain
            = QThread::currentThread() != QCoreApplication::instance()->thread();
        // The length matters: start() logs the size it receives, so "remote.start:32" shows that
        // this key was handed on.
        return QByteArray(32, 'k');
    }
    void start(const QByteArray &secret) override
    {
        m_recorder.calls << QStringLiteral("remote.start:%1").arg(secret.size());
    }
    void broadcastSnapshot() override { m_recorder.calls << QStringLiteral("remote.snapshot"); }

private:
    // Not owned, as in the other recorders: the Recorder has to live longer than the model that
    // holds this share.
    Recorder &m_recorder;
};

// Logs each refresh under a short name and does nothing else, so no status ever comes back to the
// model from it.
class RecordingSetup final : public ProviderSetupShare
{
public:
    explicit RecordingSetup(Recorder &recorder)
        : m_recorder(recorder)
    {
    }
    void refreshInstallStatus() override { m_recorder.calls << QStringLiteral("grok"); }
    void refreshCodexInstallStatus() override { m_recorder.calls << QStringLiteral("codex"); }
    void refreshKimiInstallStatus() override { m_recorder.calls << QStringLiteral("kimi"); }
    void refreshOpenCodeInstallStatus() override { m_recorder.calls << QStringLiteral("opencode"); }
    void refreshClaudeInstallStatus() override { m_recorder.calls << QStringLiteral("claude"); }
    void refreshLocalRuntime() override { m_recorder.calls << QStringLiteral("local"); }
    void configureExternalSessionImport() override
    {
        m_recorder.calls << QStringLiteral("sessionImport");
    }

private:
    Recorder &m_recorder;
};

// The two calls have separate names because the start does not make them back to back: the
// pipeline's monitor is configured between them.
class RecordingFleet final : public FleetShare
{
public:
    explicit RecordingFleet(Recorder &recorder)
        : m_recorder(recorder)
    {
    }
    void configureAutomationScheduler() override
    {
        m_recorder.calls << QStringLiteral("automations");
    }
    void refreshFleet() override { m_recorder.calls << QStringLiteral("fleet"); }

private:
    Recorder &m_recorder;
};

class RecordingPipeline final : public TurnPipelineShare
{
public:
    explicit RecordingPipeline(Recorder &recorder)
        : m_recorder(recorder)
    {
    }
    // The expected start lists hold no "sessionControls". Logging it here makes a start that calls
    // it fail the exact comparison.
    void refreshSessionControls() override
    {
        m_recorder.calls << QStringLiteral("sessionControls");
    }
    void configureExecutionMonitor() override { m_recorder.calls << QStringLiteral("monitor"); }

private:
    Recorder &m_recorder;
};

// Keeps the provider it is given, so a test can ask for the context itself, as often and as late
// as it likes.
class RecordingGateway final : public PersonalGatewayShare
{
public:
    explicit RecordingGateway(Recorder &recorder)
        : m_recorder(recorder)
    {
    }
    void setContextProvider(std::function<PersonalGatewayRuntimeContext()> provider) override
    {
        m_recorder.calls << QStringLiteral("gateway");
        this->provider = std::move(provider);
    }
    // Empty until setContextProvider() is called, so testing it as a bool shows whether the model
    // has handed over its context yet.
    std::function<PersonalGatewayRuntimeContext()> provider;

private:
    Recorder &m_recorder;
};

// `env` with every neighbour the start calls recording its calls in `recorder`; `gateway`
// is the gateway share once the model has made it.
AppModelEnvironment recordedBy(
    AppModelEnvironment env, Recorder &recorder, RecordingGateway *&gateway)
{
    // The factories hold `recorder` and `gateway` by reference and run only when the model is
    // started, so both variables must still exist then.
    env.remoteHost = [&](AppModel &) { return std::make_unique<RecordingRemote>(recorder); };
    env.providerSetup = [&](AppModel &) { return std::make_unique<RecordingSetup>(recorder); };
    env.fleet = [&](AppModel &) { return std::make_unique<RecordingFleet>(recorder); };
    env.turnPipeline = [&](AppModel &) { return std::make_unique<RecordingPipeline>(recorder); };
    env.personalGateway = [&](AppModel &) {
        auto share = std::make_unique<RecordingGateway>(recorder);
        // Taken before ownership moves to the caller. The pointer is good only as long as the
        // share itself lives.
        gateway = share.get();
        return share;
    };
    return env;
}

TEST_F(StartupTest, AnUnreadableListIsReportedWithWhereItWasKept)
{
    const QString key = QString::fromLatin1(model::WorkspaceStore::kStorageKey);
    // Raw bytes are stored directly, since the normal way of saving a list would give valid JSON.
    // The text breaks off in the middle of a string.
    ASSERT_TRUE(m_defaults->setData(key, QByteArray("[{\"broken")));

    AppModel &model = start();
    ASSERT_EQ(model.workspaces().size(), 1); // General alone
    ASSERT_TRUE(model.errorMessage());
    const QString message = *model.errorMessage();
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("Your saved projects and conversations could not be read")))
        << message.toStdString();
    // The copy sits in the same folder as the original, named after the key with ".corrupt-" and a
    // further part. That part is not known here, so a wildcard finds it.
    const QStringList aside = QDir(QFileInfo(m_defaults->pathForKey(key)).path())
                                  .entryList({ key + QStringLiteral(".corrupt-*") }, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The message must name the full path of the copy, so a user can find the data. The opening
    // bracket starts a further detail that is not checked.
    EXPECT_TRUE(message.contains(QStringLiteral("kept unchanged in ")
        + QFileInfo(m_defaults->pathForKey(key)).dir().filePath(aside.first())
        + QStringLiteral(" (")))
        << message.toStdString();
}

TEST_F(StartupTest, OnlyTheSelectedTranscriptIsDecodedAndAnUnreadableOneIsReported)
{
    // Three threads: the middle one is selected and damaged, and the other two show what happens
    // to transcripts that are not open.
    model::Workspace project = makeWorkspace(QStringLiteral("alpha"), 3);
    for (auto &thread : project.threads) {
        for (const char *text : { "first", "second" })
            thread.entries.append(
                model::ChatEntry { model::uuidText(model::newUuid()), model::ChatEntryKind::tool,
                    QString::fromLatin1(text) + thread.title, std::nullopt, std::nullopt,
                    std::nullopt, {}, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC) });
    }
    storeWorkspaces({ project });
    const QString key = QString::fromLatin1(model::WorkspaceStore::kStorageKey);
    QByteArray bytes = *m_defaults->data(key);
    // Relies on the stored form: compact JSON with "text" directly after "kind". The thread title
    // at the end makes the match specific to the middle thread.
    const QByteArray sound
        = "\"kind\":\"tool\",\"text\":\"second" + project.threads[1].title.toUtf8() + '"';
    // Exactly one match is needed. With none the replacement would do nothing, and with more it
    // would damage other entries too.
    ASSERT_EQ(bytes.count(sound), 1);
    // "tale" keeps the JSON well formed and makes only the kind unknown, so the list still loads
    // and just this transcript fails to decode. The copy is there because replace() changes the
    // array it is called on.
    bytes.replace(sound, QByteArray(sound).replace("tool", "tale"));
    ASSERT_TRUE(m_defaults->setData(key, bytes));
    m_defaults->setValue(keys::selectedWorkspace, model::uuidText(project.id));
    m_defaults->setValue(keys::selectedThread, model::uuidText(project.threads[1].id));

    AppModel &model = start();
    ASSERT_EQ(model.selectedThreadID(), project.threads[1].id);
    QSignalSpy errors(&model, &AppModel::errorMessageChanged);
    // The error may be set before start() returns or arrive later. The spy sees only signals sent
    // after it was made, so waiting is right only when there is no message yet.
    if (!model.errorMessage()) {
        ASSERT_TRUE(errors.wait(5000));
    }
    EXPECT_TRUE(model.errorMessage()->startsWith(
        QStringLiteral("This conversation's transcript could not be read")));
    EXPECT_TRUE(model.errorMessage()->contains(QStringLiteral("unknown value \"tale\"")));

    const auto &loaded = model.workspaces().last();
    ASSERT_EQ(loaded.id, project.id);
    EXPECT_FALSE(loaded.threads[0].entries.isDecoded());
    EXPECT_FALSE(loaded.threads[2].entries.isDecoded());
    // The damaged transcript reads as empty as a whole; its first entry, which was not touched, is
    // not shown either.
    EXPECT_TRUE(loaded.threads[1].entries.isEmpty());

    // Opening another thread decodes that one alone.
    model.selectThread(project.threads[2].id, project.id);
    EXPECT_EQ(model.selectedThread()->entries, project.threads[2].entries);
    EXPECT_FALSE(model.workspaces().last().threads[0].entries.isDecoded());
}

TEST_F(StartupTest, NeighboursAreCalledInStartupOrder)
{
    // Remote access is switched on so that the start goes on to load the key and start the host.
    m_defaults->setValue(keys::remoteHostEnabled, true);
    Recorder recorder;
    RecordingGateway *gateway = nullptr;
    const AppModelEnvironment env = recordedBy(environment(), recorder, gateway);

    AppModel &model = start(env);
    // These 14 calls have been made by the time start() returns. "local" is expected twice, and
    // the comparison is exact, so an extra or missing refresh fails.
    EXPECT_EQ(recorder.calls,
        (QStringList { "remote.suggestedAddress", "remote.configure", "grok", "codex", "kimi",
            "opencode", "claude", "local", "local", "sessionImport", "automations", "monitor",
            "fleet", "gateway" }));
    EXPECT_EQ(model.remoteAdvertisedHost(), QStringLiteral("192.168.1.20"));

    // The pairing key arrives later, off the main thread; the host starts only then and a
    // first snapshot follows.
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return recorder.calls.size() >= 16; }));
    EXPECT_TRUE(recorder.secretLoadedOffMain);
    EXPECT_EQ(recorder.calls.mid(14), (QStringList { "remote.start:32", "remote.snapshot" }));

    ASSERT_NE(gateway, nullptr);
    const auto context = gateway->provider();
    EXPECT_EQ(context.workspaces, model.workspaces());
    // The recording setup never answers the refresh, so the status is still the one from before a
    // result.
    EXPECT_TRUE(context.localRuntimeStatus.isChecking());
    EXPECT_TRUE(context.noMeteredAPIs);

    // When the model is gone the provider answers the closing context.
    auto provider = gateway->provider;
    m_model.reset();
    const auto closing = provider();
    EXPECT_TRUE(closing.workspaces.isEmpty());
    EXPECT_EQ(closing.localRuntimeStatus.message(), QStringLiteral("kestrove is closing"));
    EXPECT_FALSE(closing.taskletConfigured);
    EXPECT_TRUE(closing.noMeteredAPIs);
}

// Waiting for the window's first frame, the start writes nothing and opens nothing the frame
// does not show: the switches' defaults are stored, the gateway gets its context and the
// rest of the background start runs when the background work starts, in that order.
TEST_F(StartupTest, WaitingForTheFirstFrameTheGatewayAndTheDefaultsFollowTheBackgroundWork)
{
    Recorder recorder;
    RecordingGateway *gateway = nullptr;
    const AppModelEnvironment env = recordedBy(waitingForTheFirstFrame(), recorder, gateway);

    AppModel &model = start(env);
    // Only these six calls come before the first frame. The gateway share has been made as well,
    // but has not been given its context.
    EXPECT_EQ(recorder.calls,
        (QStringList { "remote.configure", "grok", "codex", "kimi", "opencode", "claude" }));
    ASSERT_NE(gateway, nullptr);
    EXPECT_FALSE(gateway->provider);
    // The switches read as on, as stored defaults would, before anything is written.
    EXPECT_TRUE(model.noMeteredAPIs());
    EXPECT_TRUE(model.externalSessionImportEnabled());
    EXPECT_FALSE(m_defaults->contains(keys::noMeteredAPIs));
    EXPECT_FALSE(m_defaults->contains(keys::externalSessionImport));

    model.startBackgroundWork();
    // Skips the six calls checked above. Remote access is not switched on in this test, so no host
    // start follows.
    EXPECT_EQ(recorder.calls.mid(6),
        (QStringList { "remote.suggestedAddress", "local", "local", "sessionImport", "automations",
            "monitor", "fleet", "gateway" }));
    EXPECT_EQ(model.remoteAdvertisedHost(), QStringLiteral("192.168.1.20"));
    // Checked first because calling an empty std::function throws.
    ASSERT_TRUE(gateway->provider);
    EXPECT_EQ(gateway->provider().workspaces, model.workspaces());
    EXPECT_EQ(m_defaults->value(keys::noMeteredAPIs), QJsonValue(true));
    EXPECT_EQ(m_defaults->value(keys::externalSessionImport), QJsonValue(true));

    // Once only.
    model.startBackgroundWork();
    EXPECT_EQ(recorder.calls.count(QStringLiteral("gateway")), 1);
    // The shares refer to the local recorder, while m_model belongs to the fixture and would
    // outlive this function. Resetting it here ends the shares while the recorder still exists.
    m_model.reset();
}

// The address advertised to paired devices, asked for before the background start (the
// remote settings page opened as the window opens), is found then, once.
TEST_F(StartupTest, TheAdvertisedAddressAskedBeforeTheBackgroundStartIsFoundWhenAsked)
{
    Recorder recorder;
    AppModelEnvironment env = waitingForTheFirstFrame();
    env.remoteHost = [&](AppModel &) { return std::make_unique<RecordingRemote>(recorder); };
    AppModel &model = start(env);
    EXPECT_EQ(recorder.calls.count(QStringLiteral("remote.suggestedAddress")), 0);
    // Asking causes the lookup, and the answer is kept: the background start that follows must not
    // ask the neighbour a second time.
    EXPECT_EQ(model.remoteAdvertisedHost(), QStringLiteral("192.168.1.20"));
    model.startBackgroundWork();
    EXPECT_EQ(model.remoteAdvertisedHost(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(recorder.calls.count(QStringLiteral("remote.suggestedAddress")), 1);
    m_model.reset();
}

// A switch the user turns off before the background work starts stays off: the default
// written later never replaces it.
TEST_F(StartupTest, ASwitchSetBeforeTheBackgroundWorkKeepsItsValue)
{
    AppModel &model = start(waitingForTheFirstFrame());
    model.setExternalSessionImportEnabled(false);
    // The setter stores the value at once, so the key is already there when the background work
    // looks for missing defaults.
    EXPECT_EQ(m_defaults->value(keys::externalSessionImport), QJsonValue(false));

    model.startBackgroundWork();
    EXPECT_FALSE(model.externalSessionImportEnabled());
    EXPECT_EQ(m_defaults->value(keys::externalSessionImport), QJsonValue(false));
    // The other switch was not touched and still gets its default, so the two are decided
    // separately.
    EXPECT_EQ(m_defaults->value(keys::noMeteredAPIs), QJsonValue(true));
}

// A model that goes before its background work started leaves the defaults unwritten (a
// later start finds them unset and reads them as on again) and never gives the gateway a
// context.
TEST_F(StartupTest, AModelGoneBeforeTheBackgroundWorkStartsNothing)
{
    Recorder recorder;
    AppModelEnvironment env = waitingForTheFirstFrame();
    env.personalGateway = [&](AppModel &) { return std::make_unique<RecordingGateway>(recorder); };
    env.fleet = [&](AppModel &) { return std::make_unique<RecordingFleet>(recorder); };
    start(env);
    m_model.reset();
    // Gives anything the model may have queued a chance to run, so a late call would show up in
    // the list checked next.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.calls, QStringList {});
    EXPECT_FALSE(m_defaults->contains(keys::noMeteredAPIs));
}

} // namespace
} // namespace kestrove::engine::testing
