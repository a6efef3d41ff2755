/*
 * Drives the prompt pipeline end to end against scripted agents, then checks what it leaves
 * behind: the run record, the transcript, the user-facing events and the messages the agents
 * received. Each test installs its agent scripts before calling start, sends a prompt and waits
 * for the run to reach a given status. Provider changes, permission questions, plans and streamed
 * answers all come from the JSON steps in those scripts. Silence is measured on a clock that the
 * tests advance by hand and pass to checkExecutionHealth, so an hour of quiet costs no real time,
 * while the sleep steps in the scripts do pass in real time.
 */
#include "PipelineFixture.h"

#include "engine/ThreadManagement.h"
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
    // The text chunk comes before the error so that the transcript already holds two entries, the
    // prompt and a partial answer, when the prompt request fails. The handoff test rebuilds its
    // expected prompt from exactly those two, and the fixed-route test expects the error message
    // word for word.
    return concat({ acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "messageId": "g1", "content": {"type": "text", "text": "Working on it"}}}}},
        {"replyError": {"code": -32000, "message": "You hit your usage limit"}}
    ])") });
}

// The turn is only acknowledged as in progress by the reply; the later turn/completed notification
// is what ends it. The script matches turn/start by id 4 as well as by method, so the numbering of
// the client's requests before it matters here. No answer text is sent, so a turn run from this
// script adds no words from Codex.
QJsonArray codexTurn()
{
    return concat({ codexHandshake(), script(R"([
        {"expect": {"id": 4, "method": "turn/start"}, "name": "turn"},
        {"reply": {"turn": {"id": "U1", "status": "inProgress"}}},
        {"send": {"jsonrpc": "2.0", "method": "turn/completed", "params": {"threadId": "T1", "turn": {"id": "U1", "status": "completed"}}}}
    ])") });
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
    // The isEmpty check guards last() for as long as no run is recorded. The wait has to outlast
    // both agents in turn, and on a timeout the collected run states are printed to show how far
    // it got.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto t = thread();
            return !t->runs.isEmpty() && t->runs.last().status == RunRecordStatus::completed;
        },
        20000))
        << m_runStates.join(QLatin1Char('\n')).toStdString();

    const model::RunRecord run = lastRun();
    // A handoff does not add a second run: the one record now names Codex as its provider, and the
    // routing reason is where the move away from Grok can still be read.
    EXPECT_EQ(thread()->runs.size(), 1);
    EXPECT_EQ(run.provider, AgentProvider::codex);
    EXPECT_EQ(run.statusMessage, QStringLiteral("Codex finished the task."));
    EXPECT_EQ(run.routingReason, QStringLiteral("Grok allowance reached; continued with Codex."));
    EXPECT_TRUE(m_runStates.contains(QStringLiteral("starting: Connecting to Codex\u2026")));
    EXPECT_TRUE(model.providerUsage().value(AgentProvider::grok).exhausted);

    const auto systems = entriesOf(ChatEntryKind::system);
    // The handoff notice is the only system entry, so Grok's error text must not show up as one.
    // Under a fixed route the same script does produce an error entry.
    ASSERT_EQ(systems.size(), 1);
    EXPECT_EQ(systems[0].text,
        QStringLiteral("Grok allowance reached. Automatically handed this task to Codex."));

    // Codex received the continuation prompt built from the transcript as it stood when
    // Grok ran out: the prompt and Grok's partial answer.
    const QString context = TurnComposer::projectContextBlock(model.projectContext());
    // The request is composed a second time from the same text, mode and project context, to get
    // the string the pipeline must have used. The match below therefore relies on the project
    // context not having changed since the send.
    const QString original = TurnComposer::compose(
        QStringLiteral("Refactor the parser"), {}, model::TaskWorkflowMode::build, context);
    safety::HandoffCapsule::Input input;
    input.from = AgentProvider::grok;
    input.to = AgentProvider::codex;
    input.originalPrompt = original;
    // By now the thread also holds the handoff notice. Taking rows 0 and 1 leaves it out; passing
    // the whole transcript would describe a later state than the one the pipeline worked from.
    input.entries = thread()->entries.mid(0, 2);
    input.workspacePath = m_project;
    input.projectContext = context;
    ASSERT_EQ(input.entries[1].text, QStringLiteral("Working on it"));
    const QString received = codexTurnTexts(record(AgentProvider::codex)).value(0);
    EXPECT_EQ(received, safety::HandoffCapsule::build(input));
    // The equality above has the same builder on both sides, so it would still hold if the
    // builder's wording changed. These literal checks pin the opening line, the section headings
    // and the speaker label.
    EXPECT_TRUE(received.startsWith(QStringLiteral(
        "Continue this coding task after an automatic provider handoff from Grok to Codex.\n\n")));
    EXPECT_TRUE(received.contains(QStringLiteral("ORIGINAL USER REQUEST\n") + original
        + QStringLiteral("\n\nACTIVE PLAN\n")));
    EXPECT_TRUE(received.contains(QStringLiteral("ASSISTANT [Grok]: Working on it")));
    // The snapshot is part of the built text, so the equality above also needs the project
    // directory to look the same at both builds.
    EXPECT_TRUE(received.contains(QStringLiteral("WORKSPACE\n") + m_project
        + QStringLiteral("\n\nREPOSITORY SNAPSHOT\n$ git status")));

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
    // The installed scripts are the same as in the automatic handoff test, so this setting, made
    // before the send, accounts for the different outcome: the run fails with Grok's own message.
    model.setRoutingMode(model::ProviderRoutingMode::grok);
    m_pipeline->send(QStringLiteral("Refactor the parser"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::failed, 20000));
    EXPECT_EQ(lastRun().statusMessage, QStringLiteral("You hit your usage limit"));
    const auto systems = entriesOf(ChatEntryKind::system);
    ASSERT_EQ(systems.size(), 1);
    EXPECT_EQ(systems[0].text, QStringLiteral("Error from Grok: You hit your usage limit"));
    EXPECT_EQ(m_events.last().kind, QStringLiteral("needs_attention"));
    // Codex is installed and could have taken over; its missing record file shows that it was
    // never run.
    EXPECT_FALSE(QFile::exists(m_records.value(AgentProvider::codex)));
}

class PermissionAndStallTest : public PipelineFixture
{
};

TEST_F(PermissionAndStallTest, APermissionRequestWaitsForTheAnswerWithoutAStallWarning)
{
    // The question is a request from the agent with its own id, 41, and arrives while the prompt
    // request is still open. The last step therefore names the id captured under "prompt", so that
    // the result closes the prompt and not the question.
    installAgent(AgentProvider::grok, concat({ acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "id": 41, "method": "session/request_permission", "params": {"sessionId": "S1",
            "toolCall": {"toolCallId": "t1", "title": "Run ls", "rawInput": {"command": "ls"}},
            "options": [{"optionId": "ok", "name": "Allow", "kind": "allow_once"},
                        {"optionId": "no", "name": "Reject", "kind": "reject_once"}]}}},
        {"expect": {"id": 41}, "name": "answer"},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])") }));
    AppModel &model = start();
    m_pipeline->send(QStringLiteral("List the files"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::waitingApproval, 15000));
    ASSERT_TRUE(model.permissionRequest().has_value());
    // The title is read from the model, so the test does not fix its wording, only that the
    // request, the run status and the event all show the same text.
    const QString title = model.permissionRequest()->title;
    EXPECT_EQ(lastRun().statusMessage, title);
    EXPECT_EQ(m_events.last().kind, QStringLiteral("needs_attention"));
    EXPECT_EQ(m_events.last().message, title);
    const auto eventsBefore = m_events.size();

    // However long the user takes, a run that waits for approval is not stalled.
    m_clock->advance(3600 * 1000);
    m_pipeline->checkExecutionHealth(m_clock->now());
    EXPECT_EQ(m_events.size(), eventsBefore);

    // The argument is an optionId from the script, not the label shown to the user. The next two
    // checks come without a wait, so the request must be cleared and the run state announced
    // before this call returns.
    m_pipeline->respondToPermission(QStringLiteral("ok"));
    EXPECT_FALSE(model.permissionRequest().has_value());
    EXPECT_EQ(m_runStates.last(), QStringLiteral("running: Continuing after your decision"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::completed, 15000));
    // An allow_once answer covers this one request and must not loosen the mode for later ones.
    EXPECT_EQ(model.permissionMode(), model::GrokPermissionMode::ask);

    bool answered = false;
    for (const auto &line : record(AgentProvider::grok).received) {
        // A message without a numeric id gives 0 from toInt, so notifications are passed over. The
        // flag is needed because a loop that finds no match would otherwise pass without checking
        // anything.
        if (line.value(QStringLiteral("id")).toInt() == 41) {
            answered = true;
            EXPECT_EQ(line.value(QStringLiteral("result"))
                          .toObject()
                          .value(QStringLiteral("outcome"))
                          .toObject()
                          .value(QStringLiteral("optionId"))
                          .toString(),
                QStringLiteral("ok"));
        }
    }
    EXPECT_TRUE(answered);
}

TEST_F(PermissionAndStallTest, ASilentRunIsWarnedOnceAtTenMinutes)
{
    // The sleep keeps the prompt unanswered in real time, so the run stays active until the test
    // stops it.
    installAgent(AgentProvider::grok, concat({ acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"sleep": 30}
    ])") }));
    AppModel &model = start();
    m_pipeline->send(QStringLiteral("Think hard"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::running, 15000));
    const auto eventsBefore = m_events.size();

    // 599 seconds of silence is one short of the limit, so no event may be added yet.
    m_clock->advance(599 * 1000);
    m_pipeline->checkExecutionHealth(m_clock->now());
    EXPECT_EQ(m_events.size(), eventsBefore);

    // 599 + 1 = 600 seconds, shown as 10m 0s: the warning is due on reaching the limit, not after
    // passing it.
    m_clock->advance(1000);
    m_pipeline->checkExecutionHealth(m_clock->now());
    const QString notice
        = QStringLiteral("Grok has produced no new activity for 10m 0s. It may still be working; "
                         "you can keep waiting or stop the task.");
    ASSERT_EQ(m_events.size(), eventsBefore + 1);
    EXPECT_EQ(m_events.last().kind, QStringLiteral("needs_attention"));
    EXPECT_EQ(m_events.last().message, notice);
    // The warning replaces the status message but leaves the status alone, since a quiet agent may
    // still be working.
    EXPECT_EQ(lastRun().status, RunRecordStatus::running);
    EXPECT_EQ(lastRun().statusMessage, notice);

    // Silence now totals 600 + 3600 = 4200 seconds. The event count must not move, because one
    // quiet stretch is warned about once.
    m_clock->advance(3600 * 1000);
    m_pipeline->checkExecutionHealth(m_clock->now());
    EXPECT_EQ(m_events.size(), eventsBefore + 1);

    m_pipeline->stopWorking();
    EXPECT_EQ(lastRun().status, RunRecordStatus::cancelled);
    EXPECT_EQ(lastRun().statusMessage, QStringLiteral("Stopped by you."));
    EXPECT_EQ(entriesOf(ChatEntryKind::system).last().text, QStringLiteral("Stopped by you."));
    EXPECT_EQ(model.connectionState(), model::ConnectionState::ready());
}

TEST_F(HandoffTest, AManualHandoffPinsTheNextTurn)
{
    installAgent(AgentProvider::grok, grokRunsOut());
    installAgent(AgentProvider::codex, codexTurn());
    start();
    m_pipeline->handoff(AgentProvider::kimi, ProviderHandoffScope::continueTask); // not available
    EXPECT_TRUE(thread()->entries.isEmpty());

    m_pipeline->handoff(AgentProvider::codex, ProviderHandoffScope::nextMessage);
    // The pin is stored on the thread, noted in the transcript and visible in the routing preview
    // before any prompt is sent.
    EXPECT_EQ(thread()->nextMessageProvider, AgentProvider::codex);
    EXPECT_EQ(thread()->entries.last().text,
        QStringLiteral("Next turn will continue with Codex \u00b7 Next message only."));
    EXPECT_EQ(m_pipeline->routingPreview().selectedProvider, AgentProvider::codex);

    // The pin is used up by the next turn, which goes to Codex.
    m_pipeline->send(QStringLiteral("Go"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::completed, 20000));
    EXPECT_EQ(lastRun().provider, AgentProvider::codex);
    // The final provider alone would not prove the pin worked: a turn that went to Grok first
    // would run out and end on Codex too. The routing reason tells the two apart, as an automatic
    // handoff leaves a different text.
    EXPECT_EQ(lastRun().routingReason, QStringLiteral("Ready fallback"));
    EXPECT_FALSE(thread()->nextMessageProvider.has_value());
    // The usage the Codex runtime reported is recorded.
    ASSERT_FALSE(m_model->usageLedger().isEmpty());
    // The figure must reach two places, the ledger's newest record and the current usage kept per
    // provider. It is not in the steps written out in codexTurn, so it arrives with the rest of
    // the Codex exchange.
    EXPECT_EQ(m_model->usageLedger().last().provider, AgentProvider::codex);
    EXPECT_EQ(m_model->usageLedger().last().usedPercent, 12.0);
    EXPECT_EQ(m_model->providerUsage().value(AgentProvider::codex).primaryUsedPercent, 12.0);
}

TEST_F(PermissionAndStallTest, ActivityAfterAWarningIsNotedOnTheRunAndStreamsRowByRow)
{
    // The one-second sleep leaves room to see the run as running, advance the clock and raise the
    // warning before the first chunk. If the chunk came earlier, there would be no warning for the
    // agent to resume from.
    installAgent(AgentProvider::grok, concat({ acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"sleep": 1.0},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Back "}}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "again"}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])") }));
    start();
    // Both connections are made before the send so that the prompt's own row is recorded as well.
    QList<qsizetype> appended;
    QList<qsizetype> changed;
    QObject::connect(m_pipeline, &PromptPipeline::entryAppended, m_model.get(),
        [&](const QUuid &, const QUuid &, qsizetype row) { appended << row; });
    QObject::connect(m_pipeline, &PromptPipeline::entryChanged, m_model.get(),
        [&](const QUuid &, const QUuid &, qsizetype row) { changed << row; });
    m_pipeline->send(QStringLiteral("Think"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::running, 15000));
    m_clock->advance(600 * 1000);
    m_pipeline->checkExecutionHealth(m_clock->now());
    ASSERT_TRUE(waitForRun(RunRecordStatus::completed, 15000));
    EXPECT_TRUE(m_runStates.contains(QStringLiteral("running: Grok resumed activity.")))
        << m_runStates.join(QLatin1Char('\n')).toStdString();
    // The answer is one row: appended by its first chunk, changed by the second.
    const auto answers = entriesOf(ChatEntryKind::assistant);
    // The chunks carry no messageId, yet they must be joined into one entry: "Back " plus "again".
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].text, QStringLiteral("Back again"));
    EXPECT_EQ(appended, (QList<qsizetype> { 0, 1 })); // the prompt, then the answer
    EXPECT_EQ(changed, (QList<qsizetype> { 1 }));
}

TEST_F(PermissionAndStallTest, ANewTurnAfterAnIdleHourStartsTheQuietClockAfresh)
{
    // One session setup is followed by two prompts, so the second turn has to continue in the
    // session the first one opened.
    installAgent(AgentProvider::grok, concat({ acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}},
        {"reply": {"stopReason": "end_turn"}},
        {"expect": {"method": "session/prompt"}},
        {"reply": {"stopReason": "end_turn"}}
    ])") }));
    start();
    m_pipeline->send(QStringLiteral("First"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::completed, 15000));
    const auto eventsBefore = m_events.size();

    // Counted from the first turn, the silence would be 3600 seconds, well past the 600-second
    // limit, and the check right after the send would warn. The unchanged event count shows that
    // the new run starts from zero.
    m_clock->advance(3600 * 1000);
    m_pipeline->send(QStringLiteral("Second"));
    // Still in its checkpoint and hooks: nothing has been heard from the agent yet.
    m_pipeline->checkExecutionHealth(m_clock->now());
    EXPECT_EQ(m_events.size(), eventsBefore);
    // The first run is already completed, so without the size check it could satisfy this wait
    // before the second run is recorded.
    ASSERT_TRUE(waitUntil(
        [&] {
            return thread()->runs.size() == 2 && lastRun().status == RunRecordStatus::completed;
        },
        15000));
    EXPECT_EQ(m_events.size(), eventsBefore + 1); // the completion notice only
}

TEST_F(PermissionAndStallTest, AQuestionFromAThreadNotOnScreenLeavesAnImagineRequestItsOwner)
{
    // The half-second pause gives the test time to switch threads before the question arrives.
    installAgent(AgentProvider::grok, concat({ acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"sleep": 0.5},
        {"send": {"jsonrpc": "2.0", "id": 41, "method": "session/request_permission", "params": {"sessionId": "S1",
            "toolCall": {"toolCallId": "t1", "title": "Run ls", "rawInput": {"command": "ls"}},
            "options": [{"optionId": "ok", "name": "Allow", "kind": "allow_once"}]}}},
        {"sleep": 30}
    ])") }));
    AppModel &model = start();
    m_pipeline->send(QStringLiteral("List the files"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::running, 15000));
    // key() follows the thread on screen, so the working thread's key has to be saved before the
    // switch.
    const ThreadExecutionKey working = key();

    // The user moves to another thread and an Imagine request comes up there.
    model.threadManagement().newThread(working.workspaceID);
    ASSERT_NE(key(), working);
    model::PermissionRequest imagine;
    imagine.id = 7;
    imagine.title = QStringLiteral("Generate an image");
    model.setPermissionOwner(PermissionOwner::imagine);
    model.setPermissionRequest(imagine);

    // The question must be kept on the runtime of the thread that asked it. The model's own
    // request belongs to the thread on screen, so waiting on that would only find the Imagine
    // request. The runtime pointer is tested first because the lookup can return null.
    ASSERT_TRUE(waitUntil(
        [&] {
            const ThreadExecutionRuntime *r = model.existingExecution(working);
            return r && r->permissionRequest.has_value();
        },
        15000));
    EXPECT_EQ(model.permissionOwner(), PermissionOwner::imagine);
    ASSERT_TRUE(model.permissionRequest().has_value());
    EXPECT_EQ(model.permissionRequest()->title, QStringLiteral("Generate an image"));
    m_pipeline->stopWorking();
    // The run belongs to the other thread, so that thread is selected again before the stop; its
    // script is still in the long sleep.
    model.selectThread(working.threadID, working.workspaceID);
    m_pipeline->stopWorking();
}

TEST_F(PermissionAndStallTest, AMalformedPlanFromTheAgentLeavesNoMadeUpSteps)
{
    // The first plan is well formed and has one step; the second has bare strings where objects
    // belong. Sending the good one first shows that the malformed plan empties the list and does
    // not merely fail to fill it.
    installAgent(AgentProvider::grok, concat({ acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "plan", "entries": [{"content": "Read", "status": "completed", "priority": "high"}]}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "plan", "entries": ["Read the code", "Fix it"]}}}},
        {"reply": {"stopReason": "end_turn"}}
    ])") }));
    AppModel &model = start();
    // The size is noted at each change because the final plan is empty either way; only this
    // history proves that the one-step plan was shown in between.
    QList<qsizetype> planSizes;
    QObject::connect(
        &model, &AppModel::planChanged, &model, [&] { planSizes.append(model.plan().size()); });
    m_pipeline->send(QStringLiteral("Plan it"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::completed, 15000));
    EXPECT_TRUE(planSizes.contains(1));
    EXPECT_TRUE(model.plan().isEmpty());
    EXPECT_TRUE(runtime()->plan.isEmpty());
}

// A thread whose transcript holds only what was written here (an answered status question,
// a stopped turn) has no conversation to hand over, even to the provider it last used.
TEST_F(HandoffTest, AThreadWithOnlyLocalEntriesSendsItsPromptAsItIs)
{
    installAgent(AgentProvider::grok, concat({ acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}},
        {"reply": {"stopReason": "end_turn"}}
    ])") }));
    AppModel &model = start();
    // Sets only id, kind, text and time. All four entries share the same fixed time, so their
    // order rests on their place in the list alone.
    const auto local = [](model::ChatEntryKind kind, const QString &text) {
        model::ChatEntry entry;
        entry.id = model::uuidText(QUuid::createUuid());
        entry.kind = kind;
        entry.text = text;
        entry.createdAt = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
        return entry;
    };
    model.updateThread(key(), [&](model::ChatThread &t) {
        t.entries = { local(ChatEntryKind::user, QStringLiteral("status?")),
            local(ChatEntryKind::assistant, QStringLiteral("Idle. No run has started yet.")),
            local(ChatEntryKind::user, QStringLiteral("Start")),
            local(ChatEntryKind::system, QStringLiteral("Stopped by you.")) };
        t.lastProvider = AgentProvider::grok;
    });

    m_pipeline->send(QStringLiteral("Write the parser"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::completed, 15000));
    // value(0) gives an empty string if no prompt was received, and that would pass the startsWith
    // check. The contains check below rules this out.
    const QString received = acpPromptTexts(record(AgentProvider::grok)).value(0);
    EXPECT_FALSE(received.startsWith(QStringLiteral("Continue this coding task")))
        << received.toStdString();
    EXPECT_TRUE(received.contains(QStringLiteral("Write the parser")));
    // The one system entry is the "Stopped by you." written above, so the send added no handoff
    // notice or error.
    EXPECT_TRUE(entriesOf(ChatEntryKind::system).size() == 1);
}
