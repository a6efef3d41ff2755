/*
 * Runs whole turns against scripted agents and checks how they end: completed, stopped, reset,
 * failed, or replayed from an earlier session. A test installs a script, starts the model, sends a
 * prompt and waits for a run status before it interferes, since stopping too early would exercise
 * a different path. The results are read from the thread's runs and entries, the connection state
 * and the methods the agent received. The save scheduler is tested here on its own, with plain
 * counters instead of a model.
 */
#include "PipelineFixture.h"

#include "engine/WorkspaceSaveScheduler.h"

using namespace kestrove;
using namespace kestrove::engine;
using namespace kestrove::engine::testing;
using model::ChatEntryKind;

namespace {

// The answer is pasted into the JSON as it is, so it must not contain quotes, backslashes or line
// breaks.
QJsonArray quickTurn(const char *answer = "Done")
{
    // The joined script is a temporary that lives until the end of this statement, so the pointer
    // from constData is valid while script reads it.
    return concat({ acpNewSession(),
        script((QByteArray(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": ")")
            + answer + R"("}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])")
                   .constData()) });
}

// The agent ignores the cancel and finishes the turn half a second later.
QJsonArray slowTurn()
{
    // No step expects the cancel, so the script does not react to it and still reports "end_turn"
    // after the pause.
    return concat({ acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"sleep": 0.5},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])") });
}

int count(const QStringList &list, const QString &value)
{
    return int(list.count(value));
}

} // namespace

class TurnEndingsTest : public PipelineFixture
{
};

// The second prompt is stopped before it has a run of its own, so the stop must not be written
// onto the finished run of the first.
TEST_F(TurnEndingsTest, StopDuringTheCheckpointLeavesThePreviousRunAndStartsNothing)
{
    installAgent(AgentProvider::grok, quickTurn());
    start();
    m_pipeline->send(QStringLiteral("First"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::completed, 15000));

    m_pipeline->send(QStringLiteral("Second"));
    m_pipeline->stopWorking(); // the checkpoint is still being taken
    // The condition is never true, so this simply waits out the timeout and gives a wrongly
    // started turn time to show itself.
    waitUntil([] { return false; }, 800);

    const auto stopped = thread();
    // One run after two prompts: the stopped one leaves a note in the transcript but no run.
    ASSERT_EQ(stopped->runs.size(), 1);
    EXPECT_EQ(stopped->runs[0].status, RunRecordStatus::completed);
    EXPECT_EQ(stopped->runs[0].statusMessage, QStringLiteral("Grok finished the task."));
    EXPECT_EQ(stopped->entries.last().text, QStringLiteral("Stopped by you."));
    EXPECT_EQ(m_model->connectionState(), model::ConnectionState::ready());
    // The single prompt is that of the first turn; the second never reached the agent.
    EXPECT_EQ(count(receivedMethods(AgentProvider::grok), QStringLiteral("session/prompt")), 1);
}

TEST_F(TurnEndingsTest, AStoppedTurnThatTheAgentFinishesStaysCancelled)
{
    installAgent(AgentProvider::grok, slowTurn());
    start();
    m_pipeline->send(QStringLiteral("Long job"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::running, 15000));
    m_pipeline->send(QStringLiteral("Next job")); // queued behind it
    m_pipeline->stopWorking();
    // The run is cancelled as soon as stopWorking returns, without waiting for the agent to
    // confirm.
    EXPECT_EQ(lastRun().status, RunRecordStatus::cancelled);

    ASSERT_TRUE(waitUntil([&] {
        return count(receivedMethods(AgentProvider::grok), QStringLiteral("session/cancel")) == 1;
    }));
    // 900 ms is longer than the agent's pause of 0.5 s, so its result has come in before the
    // checks below.
    waitUntil([] { return false; }, 900); // the agent's late success arrives meanwhile

    const auto after = thread();
    // Still one run: stopping does not start the queued prompt, which stays in the queue for the
    // user.
    ASSERT_EQ(after->runs.size(), 1);
    EXPECT_EQ(after->runs[0].status, RunRecordStatus::cancelled);
    EXPECT_EQ(after->runs[0].statusMessage, QStringLiteral("Stopped by you."));
    ASSERT_EQ(after->queuedPrompts.size(), 1);
    EXPECT_EQ(after->queuedPrompts[0].text, QStringLiteral("Next job"));
    // The late result must not be announced as a success either.
    for (const auto &event : std::as_const(m_events))
        EXPECT_NE(event.kind, QStringLiteral("completed"));
    EXPECT_EQ(m_model->connectionState(), model::ConnectionState::ready());
}

TEST_F(TurnEndingsTest, ResettingTheConnectionCancelsTheRunningTurn)
{
    installAgent(AgentProvider::grok, slowTurn());
    AppModel &model = start();
    m_pipeline->send(QStringLiteral("Long job"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::running, 15000));
    model.resetConnection();
    // Checked directly after the reset, so the cancellation has to happen within that call. A stop
    // keeps the connection ready; a reset drops the runtime and goes back to idle.
    EXPECT_EQ(lastRun().status, RunRecordStatus::cancelled);
    EXPECT_TRUE(lastRun().completedAt.has_value());
    EXPECT_EQ(runtime(), nullptr);
    EXPECT_EQ(model.connectionState(), model::ConnectionState::idle());
}

TEST_F(TurnEndingsTest, ALateTerminationLeavesACompletedRunCompleted)
{
    // After a normal answer the process waits 0.3 s and exits with code 3, so the exit falls after
    // the end of the turn.
    installAgent(
        AgentProvider::grok, concat({ quickTurn(), script(R"([{"sleep": 0.3}, {"exit": 3}])") }));
    AppModel &model = start();
    m_pipeline->send(QStringLiteral("Quick"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::completed, 15000));
    // Waiting for the failed connection proves that the exit was noticed before the run is
    // checked; without it the last two checks could pass too early.
    ASSERT_TRUE(waitUntil([&] { return model.connectionState().isFailed(); }, 5000));
    EXPECT_EQ(lastRun().status, RunRecordStatus::completed);
    EXPECT_EQ(lastRun().statusMessage, QStringLiteral("Grok finished the task."));
}

TEST_F(TurnEndingsTest, AResumedSessionDoesNotReplaceTheTranscript)
{
    // The agent announces loadSession, which is what lets the second turn load S1 instead of
    // opening a new session.
    installAgent(AgentProvider::grok,
        concat({ script(R"([
        {"expect": {"method": "initialize"}},
        {"reply": {"protocolVersion": 1, "agentCapabilities": {"loadSession": true}}},
        {"expect": {"method": "session/new"}},
        {"reply": {"sessionId": "S1"}}
    ])"),
            script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "messageId": "a1", "content": {"type": "text", "text": "First answer"}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])") }));
    start();
    m_pipeline->send(QStringLiteral("First"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::completed, 15000));
    // Copied before the second turn, so that the first two entries can be compared unchanged
    // afterwards.
    const auto before = thread()->entries;
    ASSERT_EQ(before.size(), 2);

    // The second turn resumes S1, whose agent replays its history first.
    installAgent(AgentProvider::grok, script(R"([
        {"expect": {"method": "initialize"}},
        {"reply": {"protocolVersion": 1, "agentCapabilities": {"loadSession": true}}},
        {"expect": {"method": "session/load", "params": {"sessionId": "S1"}}, "name": "load"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "user_message_chunk", "content": {"type": "text", "text": "Replayed question"}}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "messageId": "old", "content": {"type": "text", "text": "Replayed answer"}}}}},
        {"reply": {}},
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "messageId": "a2", "content": {"type": "text", "text": "Second answer"}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])"));
    m_pipeline->send(QStringLiteral("Second"));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The run count is needed as well: the first run is already completed, so the status
            // alone would be true at once.
            return thread()->runs.size() == 2 && lastRun().status == RunRecordStatus::completed;
        },
        15000));

    const auto entries = thread()->entries;
    // Two entries from the first turn and two from the second. If the replayed question and answer
    // had been kept there would be six.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries.mid(0, 2), before);
    EXPECT_EQ(entries[2].text, QStringLiteral("Second"));
    EXPECT_EQ(entries[3].text, QStringLiteral("Second answer"));
    EXPECT_FALSE(m_model->isReplaying());
}

TEST(WorkspaceSaveSchedulerTest, CoalescesOrdinarySavesAndSavesRunChangesAtOnce)
{
    // Declared outside the block because the scheduler's callbacks refer to them, also while it is
    // being destroyed.
    int saves = 0;
    int flushes = 0;
    {
        WorkspaceSaveScheduler scheduler([&] { ++saves; }, [&] { ++flushes; }, 30);
        // 500 requests within one delay of 30 ms must end in a single save.
        for (int i = 0; i < 500; ++i)
            scheduler.requestSave();
        EXPECT_EQ(saves, 0);
        EXPECT_TRUE(waitUntil([&] { return saves == 1; }, 2000));
        // Waits for more than three further delays, so that a second, surplus save would be seen.
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(saves, 1);

        scheduler.saveNow();
        // Saved within the call, without the delay.
        EXPECT_EQ(saves, 2);
        scheduler.requestSave();
        scheduler.flush();
        // The flush writes the waiting request itself, taking the count from 2 to 3, then calls
        // the flush callback once. Nothing is left pending.
        EXPECT_EQ(saves, 3);
        EXPECT_EQ(flushes, 1);
        EXPECT_FALSE(scheduler.hasPendingSave());
        // Left waiting on purpose: the scheduler is destroyed at the end of this block, which
        // brings the count to 4.
        scheduler.requestSave();
    }
    // A save still waiting when the scheduler goes is written.
    EXPECT_EQ(saves, 4);
}

namespace {

// Replays one question and one answer but does not reply to the load request. The steps in "after"
// decide whether the replay ends, by replying first, or stays open.
QJsonArray importedReplay(const char *after)
{
    return concat({ script(R"([
        {"expect": {"method": "initialize"}},
        {"reply": {"protocolVersion": 1, "agentCapabilities": {"loadSession": true}}},
        {"expect": {"method": "session/load", "params": {"sessionId": "S9"}}, "name": "load"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S9", "update":
            {"sessionUpdate": "user_message_chunk", "content": {"type": "text", "text": "Imported question"}}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S9", "update":
            {"sessionUpdate": "agent_message_chunk", "messageId": "old", "content": {"type": "text", "text": "Imported answer"}}}}}
    ])"),
        script(after) });
}

// Makes the thread look imported. It has to run before the prompt is sent, so that the turn loads
// S9, the id the replay script expects, instead of opening a new session.
void importSession(AppModel &model, const ThreadExecutionKey &key)
{
    model.updateThread(key, [](model::ChatThread &thread) {
        model::ImportedSessionReference imported;
        imported.provider = AgentProvider::grok;
        imported.sessionID = QStringLiteral("S9");
        imported.sourceLabel = QStringLiteral("Grok");
        thread.importedSession = imported;
        // As the importer records it: the session's provider is the thread's last one.
        thread.setSessionID(QStringLiteral("S9"), AgentProvider::grok);
    });
}

} // namespace

TEST_F(TurnEndingsTest, AnImportedSessionFillsTheThreadAndKeepsThisTurnsPrompt)
{
    // The empty reply ends the load; after it, chunks belong to the live turn.
    installAgent(AgentProvider::grok, importedReplay(R"([
        {"reply": {}},
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S9", "update":
            {"sessionUpdate": "agent_message_chunk", "messageId": "new", "content": {"type": "text", "text": "New answer"}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])"));
    AppModel &model = start();
    importSession(model, key());
    m_pipeline->send(QStringLiteral("Continue"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::completed, 15000));
    QStringList texts;
    const auto done = thread();
    for (const auto &entry : done->entries)
        texts << entry.text;
    // The imported history comes before the prompt, although the prompt was sent first. The extra
    // parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(texts,
        (QStringList { QStringLiteral("Imported question"), QStringLiteral("Imported answer"),
            QStringLiteral("Continue"), QStringLiteral("New answer") }));
}

TEST_F(TurnEndingsTest, StoppingDuringAReplayGivesTheTranscriptBack)
{
    // The load is not answered and the agent sleeps for 30 s, so the replay is still open when the
    // test stops it.
    installAgent(AgentProvider::grok, importedReplay(R"([{"sleep": 30}])"));
    AppModel &model = start();
    importSession(model, key());
    m_pipeline->send(QStringLiteral("Continue"));
    ASSERT_TRUE(waitUntil(
        [&] {
            // Waits for both replayed entries, so that the stop hits a transcript already taken
            // over by the replay.
            return runtime() && runtime()->isReplaying && thread()->entries.size() == 2
                && thread()->entries[0].text == QLatin1String("Imported question");
        },
        15000));
    m_pipeline->stopWorking();
    const auto entries = thread()->entries;
    // The imported entries are gone again: what remains is the prompt that was there before the
    // replay, and the stop note.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].text, QStringLiteral("Continue"));
    EXPECT_EQ(entries[1].text, QStringLiteral("Stopped by you."));
    EXPECT_FALSE(runtime()->isReplaying);
}

// An agent that dies while it waits for approval takes its request with it: the sheet closes
// rather than asking a question no answer can reach.
TEST_F(TurnEndingsTest, AnAgentThatDiesWaitingForApprovalTakesItsRequestWithIt)
{
    // The script does not wait for an answer to its request. It exits 0.2 s after asking, while
    // the run is still waiting for approval.
    installAgent(AgentProvider::grok, concat({ acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}},
        {"send": {"jsonrpc": "2.0", "id": 41, "method": "session/request_permission", "params": {"sessionId": "S1",
            "toolCall": {"toolCallId": "t1", "title": "Write feature file", "rawInput": {"path": "f.py"}},
            "options": [{"optionId": "ok", "name": "Allow", "kind": "allow_once"}]}}},
        {"sleep": 0.2},
        {"exit": 15}
    ])") }));
    AppModel &model = start();
    m_pipeline->send(QStringLiteral("Write it"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::waitingApproval, 15000));
    // Shows that the request was really open, so that its absence below means it was removed.
    ASSERT_TRUE(model.permissionRequest().has_value());
    ASSERT_TRUE(waitForRun(RunRecordStatus::failed, 15000));
    EXPECT_FALSE(model.permissionRequest().has_value());
    EXPECT_TRUE(model.connectionState().isFailed());
    // Unlike a reset, a failed agent leaves its runtime in place, so the request must be cleared
    // there as well as in the model.
    ASSERT_NE(runtime(), nullptr);
    EXPECT_FALSE(runtime()->permissionRequest.has_value());
}
