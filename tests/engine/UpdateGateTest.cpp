/*
 * Checks how the model and the update controller work together when an install is requested while
 * work is going on. The tests fill the runtimes by hand with counting clients, so cancels and
 * stops can be counted without an agent process. A request passes from the controller to the model
 * for an activity count, comes back as a status that may require a decision, and on update_anyway
 * makes the model end its work before the updater is asked to check. The model has to be wired
 * with configureUpdates before a request is made.
 */
#include "EngineFixture.h"
#include "TestDoubles.h"

#include "engine/ImagineShare.h"
#include "updates/UpdateController.h"

#include "agents/AgentClient.h"
#include "model/QueuedPrompt.h"

#include <gtest/gtest.h>

namespace kestrove::engine::testing {
namespace {

class GateImagine final : public ImagineShare
{
public:
    void cancel() override { ++cancels; }
    int cancels = 0;
};

class UpdateGateTest : public EngineFixture
{
protected:
    AppModelEnvironment gateEnvironment()
    {
        AppModelEnvironment env = environment();
        env.imagine = [this](AppModel &) {
            auto imagine = std::make_unique<GateImagine>();
            // The caller of the factory owns the object; the fixture keeps a plain pointer to read
            // the count, and it stays null until the factory has run.
            m_imagine = imagine.get();
            return imagine;
        };
        return env;
    }

    std::unique_ptr<updates::UpdateController> makeController()
    {
        updates::UpdateController::Options options;
        auto updater = std::make_unique<CountingUpdater>(true);
        // Valid only as long as the returned controller, which owns the updater from here on.
        m_updater = updater.get();
        options.framework = std::move(updater);
        options.defaults = m_defaults.get();
        options.defaultFeedURL = QStringLiteral("https://updates.example/feed.xml");
        return std::make_unique<updates::UpdateController>(std::move(options));
    }

    // Makes the thread's latest run `status`; a busy one gets a working runtime with a client.
    std::shared_ptr<CountingClient> run(
        AppModel &model, const model::Workspace &w, int thread, model::RunRecordStatus status)
    {
        // The workspace argument only supplies IDs. The run is added to the model's own copy, so
        // tests must read results through model.thread() and not from their local workspace.
        const ThreadExecutionKey key { w.id, w.threads[thread].id };
        model::RunRecord record = makeRun(status);
        model.updateThread(key, [&](model::ChatThread &t) { t.runs.append(record); });
        auto client = std::make_shared<CountingClient>();
        ThreadExecutionRuntime &runtime = model.execution(key);
        runtime.client = client;
        // A run waiting for approval counts as busy too, since its agent is still in the middle of
        // a turn.
        const bool busy = status == model::RunRecordStatus::running
            || status == model::RunRecordStatus::waitingApproval;
        runtime.connectionState
            = busy ? model::ConnectionState::working() : model::ConnectionState::ready();
        // Ties the runtime to the record just appended; a ready runtime keeps no active run.
        if (busy)
            runtime.activeRunID = record.id;
        return client;
    }

    GateImagine *m_imagine = nullptr;
    CountingUpdater *m_updater = nullptr;
};

TEST_F(UpdateGateTest, TheStopCancelsWorkingRunsStopsEveryClientAndEmptiesTheRuntimes)
{
    model::Workspace w = makeWorkspace(QStringLiteral("alpha"), 3);
    storeWorkspaces({ w });
    AppModel &model = start(gateEnvironment());
    model.selectThread(w.threads[2].id, w.id);
    auto first = run(model, w, 0, model::RunRecordStatus::running);
    auto second = run(model, w, 1, model::RunRecordStatus::waitingApproval);
    auto ready = run(model, w, 2, model::RunRecordStatus::completed);
    // run() changes the runtime directly, so the selected one is published by hand before the stop
    // is tried.
    model.publishExecution(model.selectedKey());
    const QList<model::RunRecord> readyRuns = model.thread({ w.id, w.threads[2].id })->runs;
    // Three runtimes exist, but only the running and the waiting run count as work; the completed
    // one does not.
    EXPECT_EQ(model.updateActivitySummary().activeWorkCount, 2);

    auto controller = makeController();
    model.configureUpdates(*controller);
    controller->requestUpdate();
    EXPECT_TRUE(controller->remoteStatus().requiresDecision);
    EXPECT_EQ(model.hostUpdateStatus(), controller->remoteStatus());
    controller->resolveSafetyDecision(model::HostUpdateDecision::update_anyway);

    for (const auto &client : { first, second }) {
        EXPECT_EQ(client->cancels, 1);
        EXPECT_EQ(client->stops, 1);
    }
    // No turn is open on the ready client, so there is nothing to cancel, yet it still has to be
    // stopped.
    EXPECT_EQ(ready->cancels, 0);
    EXPECT_EQ(ready->stops, 1); // its agent would outlive the relaunch
    for (int i : { 0, 1 }) {
        const auto runs = model.thread({ w.id, w.threads[i].id })->runs;
        EXPECT_EQ(runs.last().status, model::RunRecordStatus::cancelled);
        EXPECT_EQ(
            runs.last().statusMessage, QStringLiteral("Stopped to install a kestrove update."));
        EXPECT_TRUE(runs.last().completedAt.has_value());
    }
    EXPECT_EQ(model.thread({ w.id, w.threads[2].id })->runs, readyRuns);
    EXPECT_TRUE(model.executions().isEmpty());
    EXPECT_FALSE(model.client());
    EXPECT_EQ(model.connectionState(), model::ConnectionState::idle());
    EXPECT_EQ(m_imagine->cancels, 0);
    // The cancelled runs must already be in the last save, or a relaunch would load them as they
    // were before the stop.
    EXPECT_EQ(m_lastSaved, model.workspaces());
    EXPECT_EQ(m_updater->checks, 1);
    EXPECT_EQ(model.updateActivitySummary().activeWorkCount, 0);
}

TEST_F(UpdateGateTest, CountsRunsImagineAndQueuedPromptsOfArchivedThreads)
{
    model::Workspace w = makeWorkspace(QStringLiteral("alpha"), 2);
    w.threads[1].isArchived = true;
    w.threads[1].queuedPrompts.append(
        model::QueuedPrompt { QUuid::createUuid(), QStringLiteral("later") });
    w.threads[0].queuedPrompts.append(
        model::QueuedPrompt { QUuid::createUuid(), QStringLiteral("next") });
    w.threads[0].runs.append(makeRun(model::RunRecordStatus::running));
    w.threads[0].runs.append(makeRun(model::RunRecordStatus::completed));
    storeWorkspaces({ w });
    AppModel &model = start(gateEnvironment());
    // Both queued prompts count, the archived thread's as well as the open one's, which gives 2.
    // The older running record is followed by a completed one and adds no active work, which gives
    // 0.
    EXPECT_EQ(model.updateActivitySummary(), (model::UpdateActivitySummary { 0, 2 }));

    model.setImagineState(model::ConnectionState::working());
    EXPECT_EQ(model.updateActivitySummary(), (model::UpdateActivitySummary { 1, 2 }));
    // Imagine is working now, so the stop has to cancel it once; the test above leaves it idle and
    // expects no cancel.
    model.prepareForImmediateUpdate();
    EXPECT_EQ(m_imagine->cancels, 1);
}

TEST_F(UpdateGateTest, WiringTwiceChangesNothingAndStatusesReachTheModel)
{
    AppModel &model = start(gateEnvironment());
    auto controller = makeController();
    model.configureUpdates(*controller);
    EXPECT_EQ(model.updateController(), controller.get());
    controller->updateFeedURL(QString());
    controller->requestUpdate();
    EXPECT_EQ(model.hostUpdateStatus().label, QStringLiteral("Updater unavailable"));

    // A second wiring with the same controller leaves the wiring and the status alone.
    controller->setStatusChanged([](const model::RemoteHostUpdateStatus &) {});
    model.configureUpdates(*controller);
    controller->updateFeedURL(QStringLiteral("https://updates.example/feed.xml"));
    controller->requestUpdate();
    EXPECT_EQ(model.hostUpdateStatus().label, QStringLiteral("Updater unavailable"));
}

} // namespace
} // namespace kestrove::engine::testing
