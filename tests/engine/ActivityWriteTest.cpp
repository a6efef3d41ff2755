/*
 * Plays the agent's side of a pipeline run by hand and checks what each streamed update does to
 * the run record. The pipeline gets its client from a substituted connector, which also leaves
 * that client in a shared slot where the test can reach it. From there the test advances the
 * fixture's clock, pushes session updates and, to end the turn, calls the completion kept from the
 * prompt.
 */
#include "PipelineFixture.h"

#include "platform/MainThread.h"

using namespace kestrove;
using namespace kestrove::engine;
using namespace kestrove::engine::testing;

namespace {

// An in-process agent whose stream the test drives update by update.
class SteppedClient : public agents::AgentClient
{
public:
    model::AgentProvider provider() const override { return model::AgentProvider::codex; }
    void start(const std::optional<QString> &, agents::StartCompletion completion) override
    {
        // The lambda copies the completion because the parameter is gone once start() returns.
        platform::postToMain([completion] {
            completion(agents::AgentStartResult { QStringLiteral("C1"), false });
        });
    }
    void sendPrompt(const QString &, agents::PromptCompletion completion) override
    {
        // Holding the completion instead of calling it leaves the turn open, so updates can be fed
        // in for as long as the test needs.
        turn = std::move(completion);
    }
    void cancel() override { }
    void respondToPermission(qint64, const QString &) override { }
    void stop() override { }

    agents::PromptCompletion turn;
};

std::shared_ptr<SteppedClient> &lastClient()
{
    static std::shared_ptr<SteppedClient> client;
    return client;
}

agents::ProviderConnector steppedConnector()
{
    // Copying the registered connector keeps its other settings; just the availability check and
    // the client factory are replaced.
    agents::ProviderConnector connector
        = agents::ProviderConnectorRegistry::connector(model::AgentProvider::codex);
    connector.isAvailable = [](const agents::ProviderConnectorContext &) { return true; };
    connector.makeClient
        = [](const agents::ProviderConnectorContext &) -> std::shared_ptr<agents::AgentClient> {
        lastClient() = std::make_shared<SteppedClient>();
        return lastClient();
    };
    return connector;
}

} // namespace

class ActivityWriteTest : public PipelineFixture
{
protected:
    void TearDown() override
    {
        // The slot is static and outlives the test, so it is emptied after the base teardown;
        // otherwise the next test could find this test's client in it.
        PipelineFixture::TearDown();
        lastClient().reset();
    }
};

TEST_F(ActivityWriteTest, StreamedActivityReachesTheRunAtMostEveryFifteenSeconds)
{
    m_unavailable.insert(model::AgentProvider::codex, steppedConnector());
    m_enabled.remove(model::AgentProvider::codex);
    AppModel &model = start();
    model.setRoutingMode(model::ProviderRoutingMode::codex);
    m_pipeline->send(QStringLiteral("Stream"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::running));
    // A non-empty turn shows that sendPrompt() was reached, and the check guards the dereferences
    // below.
    ASSERT_TRUE(lastClient() && lastClient()->turn);

    // One update a second for a minute after the prompt was handed over.
    QList<QDateTime> written;
    const QDateTime handedOver = m_clock->now();
    for (int second = 1; second <= 60; ++second) {
        m_clock->advance(1000);
        lastClient()->onSessionUpdate(QJsonObject {
            { QStringLiteral("sessionUpdate"), QStringLiteral("agent_message_chunk") },
            { QStringLiteral("content"),
                QJsonObject { { QStringLiteral("text"), QStringLiteral(".") } } } });
        // Only a changed timestamp is collected: seconds 1 to 14 add nothing, second 15 adds the
        // first, then 30, 45 and 60 follow, giving four.
        const auto activity = lastRun().lastActivityAt;
        if (activity && *activity != handedOver
            && (written.isEmpty() || written.last() != *activity))
            written << *activity;
    }
    ASSERT_EQ(written.size(), 4);
    EXPECT_EQ(handedOver.secsTo(written[0]), 15);
    EXPECT_EQ(handedOver.secsTo(written[3]), 60);
    EXPECT_EQ(lastRun().statusMessage, QStringLiteral("Codex is working"));
    // The spacing limits the activity timestamp, not the text: all 60 chunks are in the entry.
    EXPECT_EQ(thread()->entries.last().text, QString(60, QLatin1Char('.')));

    lastClient()->turn(QJsonObject {});
    EXPECT_EQ(lastRun().status, RunRecordStatus::completed);
    EXPECT_EQ(lastRun().statusMessage, QStringLiteral("Codex finished the task."));
}

// A runtime retrying in silence says why through a notice: the run shows it as its status
// while it stays running, and the notice counts as no activity.
TEST_F(ActivityWriteTest, ARuntimeNoticeBecomesTheRunsStatusWithoutCountingAsActivity)
{
    m_unavailable.insert(model::AgentProvider::codex, steppedConnector());
    m_enabled.remove(model::AgentProvider::codex);
    AppModel &model = start();
    model.setRoutingMode(model::ProviderRoutingMode::codex);
    m_pipeline->send(QStringLiteral("Offline"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::running));
    ASSERT_TRUE(lastClient() && lastClient()->turn);
    const auto activity = lastRun().lastActivityAt;

    for (const char *notice : { "Reconnecting... 1/5", "Reconnecting... 2/5" }) {
        // Twenty seconds exceeds the 15-second spacing, so a notice counted as activity would move
        // the timestamp and fail the comparison below.
        m_clock->advance(20000);
        lastClient()->onSessionUpdate(
            QJsonObject { { QStringLiteral("sessionUpdate"), QStringLiteral("runtime_notice") },
                { QStringLiteral("message"), QString::fromUtf8(notice) } });
        EXPECT_EQ(lastRun().statusMessage, QString::fromUtf8(notice));
    }
    EXPECT_EQ(lastRun().status, RunRecordStatus::running);
    EXPECT_EQ(lastRun().lastActivityAt, activity);
    // The notice must not become a chat entry either, so nothing may follow the user's prompt.
    EXPECT_TRUE(
        thread()->entries.isEmpty() || thread()->entries.last().kind == model::ChatEntryKind::user);
}
