#include "EngineFixture.h"
#include "TestDoubles.h"

#include "engine/InterfaceScale.h"
#include "engine/SettingsKeys.h"

#include "agents/AgentClient.h"

#include <QJsonValue>
#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace kestrove::engine::testing {
namespace {

// stopClient clears the flag that hasClient reports, so after one stop the model sees no client
// here, while the counters keep what was called.
class CountingImagine final : public ImagineShare
{
public:
    bool hasClient() const override { return client; }
    void stopClient() override
    {
        ++stops;
        client = false;
    }
    void cancel() override { ++cancels; }
    bool client = true;
    int stops = 0;
    int cancels = 0;
};

class ModesTest : public EngineFixture
{
protected:
    AppModel &startWithThread()
    {
        // The workspace is stored before start() so that the model can load it; selecting its
        // thread afterwards gives the later setters and attachClient a thread to work on.
        const model::Workspace w = makeWorkspace(QStringLiteral("alpha"), 2);
        m_workspace = w;
        storeWorkspaces({ w });
        AppModel &model = start();
        model.selectThread(w.threads[0].id, w.id);
        return model;
    }

    // Gives the selected thread a client, so that a reset shows as one stop.
    std::shared_ptr<CountingClient> attachClient(AppModel &model)
    {
        // Needs a selected thread. The state is set to ready because a connecting thread refuses
        // mode changes, and a refused change would leave the stop count at 0.
        auto client = std::make_shared<CountingClient>();
        model.setClient(client);
        model.setConnectionState(model::ConnectionState::ready());
        return client;
    }

    model::Workspace m_workspace;
};

TEST(InterfaceScaleTest, SnapsToTheNearestStepAndTiesKeepTheLowerOne)
{
    // 1.25, 0.85 and 1.45 lie halfway between two steps and go to the lower one, whereas 1.26 is
    // nearer to 1.3. 2.0, 0.1 and -3 lie outside 0.8 to 1.5 and end at the closest limit. NaN is
    // neither below nor above any step, so its result has to be fixed by a rule: the lowest step.
    const QList<std::pair<double, double>> table = {
        { 1.25, 1.2 },
        { 1.26, 1.3 },
        { 2.0, 1.5 },
        { 0.1, 0.8 },
        { 0.85, 0.8 },
        { 1.0, 1.0 },
        { std::numeric_limits<double>::quiet_NaN(), 0.8 },
        { -3, 0.8 },
        { 1.45, 1.4 },
    };
    for (const auto &[value, expected] : table)
        EXPECT_DOUBLE_EQ(snapInterfaceScale(value), expected) << value;
}

TEST_F(ModesTest, SettingTheScaleSnapsPublishesAndStores)
{
    AppModel &model = start();
    QSignalSpy spy(&model, &AppModel::interfaceScaleChanged);
    model.setInterfaceScale(1.26);
    EXPECT_DOUBLE_EQ(model.interfaceScale(), 1.3);
    // The snapped step is stored, not the 1.26 that was asked for. QJsonValue compares doubles
    // exactly, while EXPECT_DOUBLE_EQ allows a few units of rounding, so this is the stricter of
    // the two checks.
    EXPECT_EQ(m_defaults->value(keys::interfaceScale), QJsonValue(1.3));
    EXPECT_EQ(spy.count(), 1);
    model.setInterfaceScale(1.0);
    EXPECT_EQ(m_defaults->value(keys::interfaceScale), QJsonValue(1.0));

    // The eight steps of the scale with their whole percentages. Steps such as 1.1 have no exact
    // binary form, yet the percentage must still come out as exactly 110.
    const QList<std::pair<double, int>> percents = { { 0.8, 80 }, { 0.9, 90 }, { 1.0, 100 },
        { 1.1, 110 }, { 1.2, 120 }, { 1.3, 130 }, { 1.4, 140 }, { 1.5, 150 } };
    for (const auto &[step, percent] : percents) {
        model.setInterfaceScale(step);
        EXPECT_EQ(model.interfaceScalePercent(), percent) << step;
    }
}

TEST_F(ModesTest, ConnectionLabelFollowsTheSelectedThread)
{
    AppModel &model = startWithThread();
    // The failure reason "x" must not show up in the label. Working stays last, because the check
    // after the loop builds on the state that the loop leaves behind.
    const QList<std::pair<model::ConnectionState, QString>> table = {
        { model::ConnectionState::idle(), QStringLiteral("Not connected") },
        { model::ConnectionState::connecting(), QStringLiteral("Connecting") },
        { model::ConnectionState::ready(), QStringLiteral("Ready") },
        { model::ConnectionState::failed(QStringLiteral("x")), QStringLiteral("Needs attention") },
        { model::ConnectionState::working(), QStringLiteral("Agent is working") },
    };
    for (const auto &[state, label] : table) {
        model.setConnectionState(state);
        EXPECT_EQ(model.connectionLabel(), label);
    }
    // The state is still working, so changing the provider alone has to turn "Agent is working"
    // into "GLM is working".
    model.setActiveProvider(model::AgentProvider::glm);
    EXPECT_EQ(model.connectionLabel(), QStringLiteral("GLM is working"));
}

TEST_F(ModesTest, GatesFollowTheConnectionImagineAndPendingRequests)
{
    AppModel &model = startWithThread();
    EXPECT_TRUE(model.canSend());
    EXPECT_TRUE(model.canSubmitPrompt());
    EXPECT_TRUE(model.canChangePermissionMode());

    // A running turn closes canSend but not canSubmitPrompt: a prompt can still be handed in while
    // it cannot be sent at once.
    model.setConnectionState(model::ConnectionState::working());
    EXPECT_FALSE(model.canSend());
    EXPECT_TRUE(model.canSubmitPrompt());
    EXPECT_FALSE(model.canChangePermissionMode());

    // A failure opens the gates again, so the user can retry or pick another mode without
    // reconnecting first.
    model.setConnectionState(model::ConnectionState::failed(QStringLiteral("no")));
    EXPECT_TRUE(model.canSend());
    EXPECT_TRUE(model.canChangePermissionMode());

    // The connection is still failed, which allowed a mode change a moment ago, so the pending
    // request alone closes the gate. It is cleared afterwards to keep the next check independent.
    model.setPermissionRequest(model::PermissionRequest { 1, QStringLiteral("?"), {}, {} });
    EXPECT_FALSE(model.canChangePermissionMode());
    model.setPermissionRequest(std::nullopt);

    // Imagine that is still connecting blocks a permission change but not sending, since the two
    // gates look at different states.
    model.setImagineState(model::ConnectionState::connecting());
    EXPECT_FALSE(model.canChangePermissionMode());
    EXPECT_TRUE(model.canSend());
    model.setImagineState(model::ConnectionState::idle());

    // A fresh random id matches no stored workspace, so there is nothing to send to and both gates
    // close.
    model.selectWorkspace(QUuid::createUuid());
    EXPECT_FALSE(model.canSubmitPrompt());
    EXPECT_FALSE(model.canSend());
}

TEST_F(ModesTest, PermissionChangeStoresResetsAndStopsImagine)
{
    auto imagine = new CountingImagine;
    AppModelEnvironment env = environment();
    // The model takes ownership of the object through the unique_ptr, and the test keeps a bare
    // pointer to read the counters. The factory must run just once, because a second call would
    // give the same object a second owner.
    env.imagine = [imagine](AppModel &) { return std::unique_ptr<ImagineShare>(imagine); };
    const model::Workspace w = makeWorkspace(QStringLiteral("alpha"), 1);
    storeWorkspaces({ w });
    AppModel &model = start(env);
    model.selectWorkspace(w.id);
    auto client = attachClient(model);
    // Progress text is set beforehand so that the check for an empty text below proves it was
    // cleared.
    model.setImagineProgress(QStringLiteral("rendering"));

    model.setPermissionMode(model::GrokPermissionMode::auto_);
    EXPECT_EQ(model.permissionMode(), model::GrokPermissionMode::auto_);
    EXPECT_EQ(m_defaults->string(keys::permissionMode), QStringLiteral("auto"));
    EXPECT_EQ(client->stops, 1);
    EXPECT_FALSE(model.client());
    EXPECT_EQ(model.connectionState(), model::ConnectionState::idle());
    EXPECT_EQ(imagine->stops, 1);
    EXPECT_TRUE(model.imagineProgress().isEmpty());

    // The same mode again does nothing.
    auto second = attachClient(model);
    // The first client went away with the reset, so a fresh one with a count of 0 is needed to
    // show that setting an unchanged mode stops nothing.
    model.setPermissionMode(model::GrokPermissionMode::auto_);
    EXPECT_EQ(second->stops, 0);
}

TEST_F(ModesTest, RefusedChangesLeaveFieldAndKeyAlone)
{
    AppModel &model = startWithThread();
    // Connecting refuses all three setters below. They refuse silently, so the test compares the
    // fields with their starting values and checks that no key was written.
    model.setConnectionState(model::ConnectionState::connecting());
    model.setRoutingMode(model::ProviderRoutingMode::codex);
    model.setWorkflowMode(model::TaskWorkflowMode::plan);
    model.setPermissionMode(model::GrokPermissionMode::fullAccess);
    EXPECT_EQ(model.routingMode(), model::ProviderRoutingMode::automatic);
    EXPECT_EQ(model.workflowMode(), model::TaskWorkflowMode::build);
    EXPECT_EQ(model.permissionMode(), model::GrokPermissionMode::ask);
    for (const QString &key : { keys::routingMode, keys::workflowMode, keys::permissionMode })
        EXPECT_FALSE(m_defaults->contains(key)) << key.toStdString();

    // The switch and the scale are not guarded.
    model.setNoMeteredAPIs(false);
    EXPECT_EQ(m_defaults->value(keys::noMeteredAPIs), QJsonValue(false));
    model.setInterfaceScale(1.4);
    EXPECT_DOUBLE_EQ(model.interfaceScale(), 1.4);
}

TEST_F(ModesTest, RoutingChangeStoresAndResetsOnlyWhenItDiffers)
{
    AppModel &model = startWithThread();
    auto client = attachClient(model);
    // Automatic is already the starting mode, so this call is no change and must not cost the
    // thread its client.
    model.setRoutingMode(model::ProviderRoutingMode::automatic);
    EXPECT_EQ(client->stops, 0);
    model.setRoutingMode(model::ProviderRoutingMode::localFirst);
    EXPECT_EQ(m_defaults->string(keys::routingMode), QStringLiteral("local_first"));
    EXPECT_EQ(client->stops, 1);
    // The reset drops the thread's whole execution, not just its client, so the lookup finds
    // nothing.
    EXPECT_EQ(model.existingExecution(*model.selectedKey()), nullptr);
}

TEST_F(ModesTest, PlanFromFullAccessLowersToAskAndResetsOnce)
{
    AppModel &model = startWithThread();
    // Set before the client is attached, so that the reset caused by this change is not counted.
    model.setPermissionMode(model::GrokPermissionMode::fullAccess);
    auto client = attachClient(model);

    model.setWorkflowMode(model::TaskWorkflowMode::plan);
    EXPECT_EQ(model.workflowMode(), model::TaskWorkflowMode::plan);
    EXPECT_EQ(m_defaults->string(keys::workflowMode), QStringLiteral("plan"));
    EXPECT_EQ(model.permissionMode(), model::GrokPermissionMode::ask);
    EXPECT_EQ(m_defaults->string(keys::permissionMode), QStringLiteral("ask"));
    // Workflow and permission both change and are both stored, yet the client is stopped once, not
    // once per setting.
    EXPECT_EQ(client->stops, 1);

    // From ask, plan does not reset; full access is accepted while in plan.
    model.setWorkflowMode(model::TaskWorkflowMode::build);
    // The permission mode is now ask, so entering plan has nothing to lower and keeps this client.
    // Lowering happens on entry to plan only: full access set afterwards stays.
    auto next = attachClient(model);
    model.setWorkflowMode(model::TaskWorkflowMode::plan);
    EXPECT_EQ(next->stops, 0);
    model.setPermissionMode(model::GrokPermissionMode::fullAccess);
    EXPECT_EQ(model.permissionMode(), model::GrokPermissionMode::fullAccess);
}

TEST_F(ModesTest, NoMeteredAPIsDoesNotResetASubscriptionProvider)
{
    AppModel &model = startWithThread();
    // Switched off before the client is attached, so that switching it on below is a real change
    // and any effect of this call is not counted.
    model.setNoMeteredAPIs(false);
    auto client = attachClient(model);
    model.setActiveProvider(model::AgentProvider::claude);
    model.setNoMeteredAPIs(true);
    EXPECT_TRUE(model.noMeteredAPIs());
    EXPECT_EQ(m_defaults->value(keys::noMeteredAPIs), QJsonValue(true));
    EXPECT_EQ(client->stops, 0);
}

TEST_F(ModesTest, RemoteMessageIdsKeepTheNewest801AfterOverflow)
{
    AppModel &model = start();
    // The 1001 ids run from 0 to 1000. With 801 left, the 200 oldest, 0 to 199, are gone and 200
    // to 1000 remain.
    for (int i = 0; i < 1001; ++i)
        ASSERT_TRUE(model.acceptRemoteMessageID(QString::number(i)));
    EXPECT_EQ(model.processedRemoteMessageCount(), 801);
    EXPECT_TRUE(model.acceptRemoteMessageID(QStringLiteral("0"))); // forgotten
    EXPECT_FALSE(model.acceptRemoteMessageID(QStringLiteral("1000"))); // still known
    // 199 is the newest forgotten id and 200 the oldest kept one, so this pair pins down the exact
    // edge of the trimming.
    EXPECT_TRUE(model.acceptRemoteMessageID(QStringLiteral("199")));
    EXPECT_FALSE(model.acceptRemoteMessageID(QStringLiteral("200")));
}

TEST_F(ModesTest, PreparingForAnUpdateCancelsBusyRunsAndSaves)
{
    model::Workspace w = makeWorkspace(QStringLiteral("alpha"), 2);
    // The run is stored as completed and switched to running after the start, so loading an
    // unfinished run plays no part in this test.
    model::RunRecord run = makeRun(model::RunRecordStatus::completed);
    w.threads[1].runs.append(run);
    storeWorkspaces({ w });
    AppModel &model = start();
    const ThreadExecutionKey busy { w.id, w.threads[1].id };
    model.selectThread(w.threads[1].id, w.id);
    auto client = attachClient(model);
    model.setConnectionState(model::ConnectionState::working());
    model.attachShownState();
    // Ties the execution to the stored run; together with the running status set next, this gives
    // the update something to cancel.
    model.execution(busy).activeRunID = run.id;
    model.updateThread(busy,
        [](model::ChatThread &thread) { thread.runs[0].status = model::RunRecordStatus::running; });
    // Taken after the setup, so that saves made while preparing the thread do not count towards
    // the two expected below.
    const int saves = m_saveCount;

    model.prepareForImmediateUpdate();
    EXPECT_EQ(client->cancels, 1);
    EXPECT_EQ(client->stops, 1);
    const auto thread = model.thread(busy);
    EXPECT_EQ(thread->runs[0].status, model::RunRecordStatus::cancelled);
    EXPECT_EQ(
        thread->runs[0].statusMessage, QStringLiteral("Stopped to install a kestrove update."));
    EXPECT_EQ(m_saveCount, saves + 2); // after the cancelled run, and once more at the end
    EXPECT_TRUE(model.executions().isEmpty());
}

} // namespace
} // namespace kestrove::engine::testing
