/*
 * Runs whole sends, from typed prompt to saved thread, against scripted fake agents. Each test
 * prepares its fake agent or timing if it needs one, calls start(), then sends through m_pipeline.
 * Results are read back from the thread, the recorded run states, the events, the connection state
 * and the agent's record of what it received. The cases are a full turn with a second prompt
 * queued behind it, a run with no provider, a connection that never completes, and a question
 * answered without an agent.
 */
#include "PipelineFixture.h"

#include "engine/TurnComposer.h"

#include <QFileInfo>

using namespace kestrove;
using namespace kestrove::engine;
using namespace kestrove::engine::testing;
using model::ChatEntryKind;

namespace {

// One turn: three answer chunks without message ids and a tool call, then the end.
QJsonArray acpTurn()
{
    // The name "prompt" on the first step lets the last step answer with that request's id through
    // ${prompt.id}. The text arrives as "Hel", "lo " and "there", with the tool call and its
    // update in between, so the pipeline has to join chunks that are not adjacent.
    return script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Hel"}}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "tool_call", "toolCallId": "t1", "title": "Read", "status": "pending", "rawInput": {"path": "README.md"}}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "lo "}}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "tool_call_update", "toolCallId": "t1", "status": "completed"}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "there"}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])");
}

// Must match the composer's style text character for character, because the prompts the agent
// received are compared as whole strings.
const QString kStyle = QStringLiteral(
    "RESPONSE STYLE\nWrite for easy scanning in readable Markdown. Lead with the direct answer. "
    "Use short paragraphs, descriptive headings only when useful, and bullets or numbered steps "
    "for multiple points. Put commands and code in fenced blocks. Never return a long wall of "
    "prose.");

QString composed(const QString &text, const QString &context = {})
{
    // The order is context, style, then request, with a blank line between the parts. An empty
    // context adds no leading blank lines.
    const QString wrapped = kStyle + QStringLiteral("\n\nUSER REQUEST:\n") + text;
    return context.isEmpty() ? wrapped : context + QStringLiteral("\n\n") + wrapped;
}

} // namespace

class SendPipelineTest : public PipelineFixture
{
};

TEST_F(SendPipelineTest, ATurnCheckpointsRunsHooksStreamsAndStartsTheQueue)
{
    // The script holds a single prompt, yet both runs below must complete with an answer each, so
    // it is played once per turn.
    installAgent(AgentProvider::grok, concat({ acpNewSession(), acpTurn() }));
    const QString hook = m_project + QStringLiteral("/hooks/before.sh");
    QDir().mkpath(QFileInfo(hook).path());
    kestrove::testing::writeFile(hook, "#!/bin/sh\necho \"hook ran $KESTROVE_HOOK_EVENT\"\n");
    // The hook is run as a program, so it needs the execute bit as well as its #! line.
    QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    AppModel &model = start();
    model.updateProjectContext([&](model::ProjectContextProfile &profile) {
        ASSERT_TRUE(profile.addHook(model::ProjectHookEvent::beforeTask,
            QStringLiteral("hooks/before.sh"), m_clock->now()));
    });

    // The outer spaces are dropped but the inner line break stays in the prompt. The title takes
    // only the first line, "Fix the README".
    m_pipeline->send(QStringLiteral("  Fix the README\nplease  "));
    m_pipeline->send(QStringLiteral("Then add a test")); // busy: queued
    EXPECT_EQ(thread()->queuedPrompts.size(), 1);
    EXPECT_EQ(thread()->title, QStringLiteral("Fix the README"));

    // The run count is part of the condition because the first run also ends as completed; status
    // alone could stop the wait before the queued prompt has run.
    ASSERT_TRUE(waitUntil(
        [&] {
            return thread()->runs.size() == 2 && lastRun().status == RunRecordStatus::completed;
        },
        20000));
    const auto done = thread();
    EXPECT_TRUE(done->queuedPrompts.isEmpty());

    // The first run went through its states in order.
    const QStringList firstRun = m_runStates.mid(
        0, m_runStates.indexOf(QStringLiteral("completed: Grok finished the task.")) + 1);
    // The cut ends just after the first completed state: found at index 3, it keeps 3 + 1 = 4
    // states. If that state is absent, indexOf gives -1, the list is empty and the comparison
    // fails.
    EXPECT_EQ(firstRun,
        (QStringList { QStringLiteral("starting: "),
            QStringLiteral("starting: Connecting to Grok\u2026"),
            QStringLiteral("running: Grok is working"),
            QStringLiteral("completed: Grok finished the task.") }));
    const model::RunRecord &run = done->runs.first();
    EXPECT_EQ(run.prompt, QStringLiteral("Fix the README\nplease"));
    EXPECT_EQ(run.provider, AgentProvider::grok);
    EXPECT_EQ(run.routingReason, QStringLiteral("Selected for this turn"));
    EXPECT_TRUE(run.completedAt.has_value());

    // Checkpoints on disk, newest first.
    ASSERT_EQ(done->checkpoints.size(), 2);
    EXPECT_EQ(done->checkpoints[1].label, QStringLiteral("Before: Fix the README\nplease"));
    EXPECT_EQ(done->checkpoints[1].kind, model::WorkspaceCheckpointKind::automatic);
    // Only the user's prompt was in the transcript when the checkpoint was taken, so it comes
    // before the hook's entry is added.
    EXPECT_EQ(done->checkpoints[1].conversationEntryCount, 1);
    EXPECT_TRUE(QFileInfo::exists(done->checkpoints[1].archivePath));
    EXPECT_EQ(done->checkpoints[0].label, QStringLiteral("Before: Then add a test"));

    // Transcript: prompt, hook outcome, merged answer and tool call, per turn.
    const auto hooks = entriesOf(ChatEntryKind::tool);
    ASSERT_GE(hooks.size(), 2);
    EXPECT_EQ(hooks[0].title, QStringLiteral("Hook \u00b7 hooks/before.sh"));
    // The hook's output becomes the entry text without the newline that echo adds. The event name
    // reaches the script through its environment.
    EXPECT_EQ(hooks[0].text, QStringLiteral("hook ran beforeTask"));
    const auto answers = entriesOf(ChatEntryKind::assistant);
    ASSERT_EQ(answers.size(), 2);
    // Two answers for two turns: the three chunks of a turn share one entry. That entry keeps the
    // place of the first chunk, index 2, ahead of the tool call at index 3.
    EXPECT_EQ(answers[0].text, QStringLiteral("Hello there"));
    EXPECT_EQ(answers[0].provider, AgentProvider::grok);
    const auto &entries = done->entries;
    EXPECT_EQ(entries[0].kind, ChatEntryKind::user);
    EXPECT_EQ(entries[1].title, QStringLiteral("Hook \u00b7 hooks/before.sh"));
    EXPECT_EQ(entries[2].kind, ChatEntryKind::assistant);
    EXPECT_EQ(entries[3].id, QStringLiteral("t1"));
    // The update is matched to the call by its id "t1". It replaces "pending" and carries no
    // title, so "Read" from the first message has to survive.
    EXPECT_EQ(entries[3].status, QStringLiteral("completed"));
    EXPECT_EQ(entries[3].title, QStringLiteral("Read"));

    // The agent received the composed prompts, in order, behind the project's context.
    const QString context = TurnComposer::projectContextBlock(model.projectContext());
    EXPECT_TRUE(context.startsWith(QStringLiteral("KESTROVE PROJECT CONTEXT\n")));
    // Comparing the full list also shows that no other prompt was sent and that the queued one
    // went second.
    EXPECT_EQ(acpPromptTexts(record(AgentProvider::grok)),
        (QStringList { composed(QStringLiteral("Fix the README\nplease"), context),
            composed(QStringLiteral("Then add a test"), context) }));
    ASSERT_GE(m_events.size(), 2);
    EXPECT_EQ(m_events[0].kind, QStringLiteral("completed"));
    EXPECT_EQ(m_events[0].message, QStringLiteral("Grok finished the task."));
    EXPECT_EQ(model.connectionState(), model::ConnectionState::ready());

    // What was streamed is saved.
    m_pipeline->saves().flush();
    const auto saved = model::WorkspaceStore::decodeList(
        *m_defaults->data(QString::fromLatin1(model::WorkspaceStore::kStorageKey)));
    ASSERT_TRUE(saved.has_value());
    // The loops check nothing if the thread was not saved, so this flag turns a missing thread
    // into a failure.
    bool found = false;
    for (const auto &workspace : *saved) {
        for (const auto &stored : workspace.threads) {
            if (stored.id == key().threadID) {
                found = true;
                EXPECT_EQ(stored.entries, done->entries);
                EXPECT_EQ(stored.runs, done->runs);
            }
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(SendPipelineTest, NothingAvailableFailsTheRunWithTheNoProviderText)
{
    // No agent is installed here. The send still creates a run, which then fails with a message
    // the user can act on.
    AppModel &model = start();
    m_pipeline->send(QStringLiteral("Do something"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::failed));
    const QString message
        = QStringLiteral("No allowed runtime is ready. Connect a subscription, start a local "
                         "runtime, or configure Tasklet in Settings.");
    EXPECT_EQ(lastRun().statusMessage, message);
    EXPECT_TRUE(lastRun().completedAt.has_value());
    EXPECT_EQ(model.connectionState(), model::ConnectionState::failed(message));
    EXPECT_EQ(model.errorMessage(), message);
    ASSERT_EQ(m_events.size(), 1);
    EXPECT_EQ(m_events[0].kind, QStringLiteral("needs_attention"));
    EXPECT_EQ(m_events[0].message, message);
    // Only the prompt is in the transcript.
    ASSERT_EQ(thread()->entries.size(), 1);
    // The failure text goes to the run, the connection state, the error message and the event, but
    // adds no transcript entry. The failed connection in the next test does add one.
    EXPECT_EQ(thread()->entries[0].kind, ChatEntryKind::user);
}

TEST_F(SendPipelineTest, AStartThatNeverFinishesIsRetriedOnceThenFails)
{
    // Long enough for each fake runtime to start and record its initialize request on a
    // slow machine (the count below reads what the runtimes received).
    m_watchdogMs = 1500;
    // The fake agent reads initialize and has no reply step, so each attempt can only end by the
    // watchdog. Two waits of 1500 ms come to about 3 s, well within the 15 s allowed below.
    installAgent(
        AgentProvider::grok, script(R"([{"expect": {"method": "initialize"}}, {"sleep": 30}])"));
    AppModel &model = start();
    m_pipeline->send(QStringLiteral("Hello"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::failed, 15000));
    const QString message = QStringLiteral("Grok could not finish connecting after two attempts. "
                                           "The prompt was not sent. Check the provider "
                                           "sign-in in Settings, then try again.");
    EXPECT_TRUE(m_runStates.contains(
        QStringLiteral("starting: Grok did not finish connecting. Retrying once\u2026")));
    EXPECT_EQ(m_runStates.last(), QStringLiteral("failed: ") + message);
    EXPECT_EQ(model.connectionState(), model::ConnectionState::failed(message));
    const auto systems = entriesOf(ChatEntryKind::system);
    ASSERT_EQ(systems.size(), 1);
    EXPECT_EQ(systems[0].text, message);
    ASSERT_FALSE(m_events.isEmpty());
    EXPECT_EQ(m_events.last().kind, QStringLiteral("needs_attention"));
    EXPECT_EQ(m_events.last().message, message);
    // Two starts, no prompt.
    EXPECT_EQ(receivedMethods(AgentProvider::grok),
        (QStringList { QStringLiteral("initialize"), QStringLiteral("initialize") }));
}

TEST_F(SendPipelineTest, AStatusQuestionIsAnsweredLocally)
{
    // An agent is available on purpose: a missing record at the end then means it was not used,
    // not that there was none to use.
    installAgent(AgentProvider::grok, concat({ acpNewSession(), acpTurn() }));
    start();
    m_pipeline->send(QStringLiteral("What's the status?"));
    // Read straight after send, without waiting, so the local answer must be in place when send
    // returns.
    const auto answered = thread();
    EXPECT_TRUE(answered->runs.isEmpty());
    EXPECT_EQ(answered->title, QStringLiteral("Session status"));
    ASSERT_EQ(answered->entries.size(), 2);
    EXPECT_EQ(answered->entries[0].text, QStringLiteral("What's the status?"));
    EXPECT_EQ(answered->entries[1].kind, ChatEntryKind::assistant);
    EXPECT_TRUE(answered->entries[1].text.startsWith(
        QStringLiteral("No task is currently running in this session.")));
    EXPECT_EQ(m_model->connectionState(), model::ConnectionState::idle());
    EXPECT_FALSE(QFile::exists(m_records.value(AgentProvider::grok)));
}
