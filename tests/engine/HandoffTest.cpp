#include "PipelineFixture.h"

#include "engine/TurnComposer.h"
#include "safety/HandoffCapsule.h"

using namespace kestrove;
using namespace kestrove::engine;
using namespace kestrove::engine::testing;
using model::ChatEntryKind;

namespace {

// Grok answers a little, then reports that the allowance is used up.
QJsonArray grokRunsOut()
{
    return concat({acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "messageId": "g1", "content": {"type": "text", "text": "Working on it"}}}}},
        {"replyError": {"code": -32000, "message": "You hit your usage limit"}}
    ])")});
}

QJsonArray codexTurn()
{
    return concat({codexHandshake(), script(R"([
        {"expect": {"id": 4, "method": "turn/start"}, "name": "turn"},
        {"reply": {"turn": {"id": "U1", "status": "inProgress"}}},
        {"send": {"jsonrpc": "2.0", "method": "turn/completed", "params": {"threadId": "T1", "turn": {"id": "U1", "status": "completed"}}}}
    ])")});
}

QString turnText(const kestrove::testing::PeerRecord &record)
{
    for (const auto &line : record.received) {
        if (line.value(QStringLiteral("method")).toString() == QLatin1String("turn/start"))
            return line.value(QStringLiteral("params")).toObject().value(QStringLiteral("input")).toArray()
                .at(0).toObject().value(QStringLiteral("text")).toString();
    }
    return {};
}

} // namespace

class HandoffTest : public PipelineFixture
{
};

TEST_F(HandoffTest, AnExhaustedGrokAllowanceHandsTheTaskToCodex)
{
    installAgent(AgentProvider::grok, grokRunsOut());
    installAgent(AgentProvider::codex, codexTurn());
    AppModel &model = start();
    m_pipeline->send(QStringLiteral("Refactor the parser"));
    ASSERT_TRUE(waitUntil([&] {
        const auto t = thread();
        return !t->runs.isEmpty() && t->runs.last().status == RunRecordStatus::completed;
    }, 20000)) << m_runStates.join(QLatin1Char('\n')).toStdString();

    const model::RunRecord run = lastRun();
    EXPECT_EQ(thread()->runs.size(), 1);
    EXPECT_EQ(run.provider, AgentProvider::codex);
    EXPECT_EQ(run.statusMessage, QStringLiteral("Codex finished the task."));
    EXPECT_EQ(run.routingReason, QStringLiteral("Grok allowance reached; continued with Codex."));
    EXPECT_TRUE(m_runStates.contains(QStringLiteral("starting: Connecting to Codex\u2026")));
    EXPECT_TRUE(model.providerUsage().value(AgentProvider::grok).exhausted);

    const auto systems = entriesOf(ChatEntryKind::system);
    ASSERT_EQ(systems.size(), 1);
    EXPECT_EQ(systems[0].text, QStringLiteral("Grok allowance reached. Automatically handed this task to Codex."));

    // Codex received the continuation prompt built from the transcript as it stood when
    // Grok ran out: the prompt and Grok's partial answer.
    const QString context = TurnComposer::projectContextBlock(model.projectContext());
    const QString original = TurnComposer::compose(QStringLiteral("Refactor the parser"), {},
                                                   model::TaskWorkflowMode::build, context);
    safety::HandoffCapsule::Input input;
    input.from = AgentProvider::grok;
    input.to = AgentProvider::codex;
    input.originalPrompt = original;
    input.entries = thread()->entries.mid(0, 2);
    input.workspacePath = m_project;
    input.projectContext = context;
    ASSERT_EQ(input.entries[1].text, QStringLiteral("Working on it"));
    const QString received = turnText(record(AgentProvider::codex));
    EXPECT_EQ(received, safety::HandoffCapsule::build(input));
    EXPECT_TRUE(received.startsWith(QStringLiteral(
        "Continue this coding task after an automatic provider handoff from Grok to Codex.\n\n")));
    EXPECT_TRUE(received.contains(QStringLiteral("ORIGINAL USER REQUEST\n") + original + QStringLiteral("\n\nACTIVE PLAN\n")));
    EXPECT_TRUE(received.contains(QStringLiteral("ASSISTANT [Grok]: Working on it")));
    EXPECT_TRUE(received.contains(QStringLiteral("WORKSPACE\n") + m_project + QStringLiteral("\n\nREPOSITORY SNAPSHOT\n$ git status")));

    // The Grok client is gone; no needs-attention event for the handoff itself.
    EXPECT_EQ(runtime()->client->provider(), AgentProvider::codex);
    ASSERT_EQ(m_events.size(), 1);
    EXPECT_EQ(m_events[0].kind, QStringLiteral("completed"));
    EXPECT_EQ(m_events[0].message, QStringLiteral("Codex finished the task."));
}

TEST_F(HandoffTest, AFixedRouteDoesNotHandOff)
{
    installAgent(AgentProvider::grok, grokRunsOut());
    installAgent(AgentProvider::codex, codexTurn());
    AppModel &model = start();
    model.setRoutingMode(model::ProviderRoutingMode::grok);
    m_pipeline->send(QStringLiteral("Refactor the parser"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::failed, 20000));
    EXPECT_EQ(lastRun().statusMessage, QStringLiteral("You hit your usage limit"));
    const auto systems = entriesOf(ChatEntryKind::system);
    ASSERT_EQ(systems.size(), 1);
    EXPECT_EQ(systems[0].text, QStringLiteral("Error from Grok: You hit your usage limit"));
    EXPECT_EQ(m_events.last().kind, QStringLiteral("needs_attention"));
    EXPECT_FALSE(QFile::exists(m_records.value(AgentProvider::codex)));
}

class PermissionAndStallTest : public PipelineFixture
{
};

TEST_F(PermissionAndStallTest, APermissionRequestWaitsForTheAnswerWithoutAStallWarning)
{
    installAgent(AgentProvider::grok, concat({acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "id": 41, "method": "session/request_permission", "params": {"sessionId": "S1",
            "toolCall": {"toolCallId": "t1", "title": "Run ls", "rawInput": {"command": "ls"}},
            "options": [{"optionId": "ok", "name": "Allow", "kind": "allow_once"},
                        {"optionId": "no", "name": "Reject", "kind": "reject_once"}]}}},
        {"expect": {"id": 41}, "name": "answer"},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])")}));
    AppModel &model = start();
    m_pipeline->send(QStringLiteral("List the files"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::waitingApproval, 15000));
    ASSERT_TRUE(model.permissionRequest().has_value());
    const QString title = model.permissionRequest()->title;
    EXPECT_EQ(lastRun().statusMessage, title);
    EXPECT_EQ(m_events.last().kind, QStringLiteral("needs_attention"));
    EXPECT_EQ(m_events.last().message, title);
    const auto eventsBefore = m_events.size();

    // However long the user takes, a run that waits for approval is not stalled.
    m_clock->advance(3600 * 1000);
    m_pipeline->checkExecutionHealth(m_clock->now());
    EXPECT_EQ(m_events.size(), eventsBefore);

    m_pipeline->respondToPermission(QStringLiteral("ok"));
    EXPECT_FALSE(model.permissionRequest().has_value());
    EXPECT_EQ(m_runStates.last(), QStringLiteral("running: Continuing after your decision"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::completed, 15000));
    EXPECT_EQ(model.permissionMode(), model::GrokPermissionMode::ask);

    bool answered = false;
    for (const auto &line : record(AgentProvider::grok).received) {
        if (line.value(QStringLiteral("id")).toInt() == 41) {
            answered = true;
            EXPECT_EQ(line.value(QStringLiteral("result")).toObject().value(QStringLiteral("outcome")).toObject()
                          .value(QStringLiteral("optionId")).toString(),
                      QStringLiteral("ok"));
        }
    }
    EXPECT_TRUE(answered);
}

TEST_F(PermissionAndStallTest, ASilentRunIsWarnedOnceAtTenMinutes)
{
    installAgent(AgentProvider::grok, concat({acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"sleep": 30}
    ])")}));
    AppModel &model = start();
    m_pipeline->send(QStringLiteral("Think hard"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::running, 15000));
    const auto eventsBefore = m_events.size();

    m_clock->advance(599 * 1000);
    m_pipeline->checkExecutionHealth(m_clock->now());
    EXPECT_EQ(m_events.size(), eventsBefore);

    m_clock->advance(1000);
    m_pipeline->checkExecutionHealth(m_clock->now());
    const QString notice = QStringLiteral(
        "Grok has produced no new activity for 10m 0s. It may still be working; you can keep waiting or stop the task.");
    ASSERT_EQ(m_events.size(), eventsBefore + 1);
    EXPECT_EQ(m_events.last().kind, QStringLiteral("needs_attention"));
    EXPECT_EQ(m_events.last().message, notice);
    EXPECT_EQ(lastRun().status, RunRecordStatus::running);
    EXPECT_EQ(lastRun().statusMessage, notice);

    m_clock->advance(3600 * 1000);
    m_pipeline->checkExecutionHealth(m_clock->now());
    EXPECT_EQ(m_events.size(), eventsBefore + 1);

    m_pipeline->stopWorking();
    EXPECT_EQ(lastRun().status, RunRecordStatus::cancelled);
    EXPECT_EQ(lastRun().statusMessage, QStringLiteral("Stopped by you."));
    EXPECT_EQ(entriesOf(ChatEntryKind::system).last().text, QStringLiteral("Stopped by you."));
    EXPECT_EQ(model.connectionState(), model::ConnectionState::ready());
}
