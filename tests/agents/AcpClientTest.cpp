/*
 * Runs ACPClient against a scripted fake agent process and checks both ends of the conversation. A
 * test writes the agent's side as JSON steps, such as expect, reply, send, raw or exit, which the
 * agent works through in order while the client starts, prompts, cancels or stops. What the owner
 * is told collects in m_recorder, as results and as an ordered list of event names, and what the
 * agent was sent is read back from the file m_record. Both belong to the fixture and outlast a
 * single client, so a test that runs several clients has to clear whatever it goes on to count or
 * compare.
 */
#include "AcpTestSupport.h"

#include "agents/ACPClientError.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstring>

#include <signal.h>

using namespace kestrove;
using namespace kestrove::testing;
using agents::ACPClient;
using agents::ACPClientError;
using model::AgentProvider;
using model::GrokPermissionMode;

namespace {

using AcpClientTest = FakeAgentTest;

// Missing params, or params that are not an object, come back as an empty object, so a lookup on
// the result yields an undefined value and the comparison fails instead of crashing.
QJsonObject paramsOf(const QJsonObject &message)
{
    return message.value(QStringLiteral("params")).toObject();
}

} // namespace

TEST_F(AcpClientTest, StartSendsInitializeThenSessionNew)
{
    // The script only answers the handshake, so a successful start shows that these two exchanges
    // are enough when the provider settings ask for nothing more.
    auto client = makeClient(configuration(newSessionHandshake()));
    startAndWait(*client);
    ASSERT_TRUE(m_recorder.started->succeeded())
        << m_recorder.started->error().localizedDescription().toStdString();
    // The flag beside the session id tells a resumed session from a new one: false here, true in
    // ExistingSessionIsLoadedWithReplay, where the old session is loaded.
    EXPECT_EQ(
        m_recorder.started->value(), (agents::AgentStartResult { QStringLiteral("S1"), false }));

    const QList<QJsonObject> messages = received();
    // Stops the test before the two index accesses below if the agent was sent less than that.
    ASSERT_GE(messages.size(), 2);
    // The whole message is compared, so an added or missing capability fails the test too. Key
    // order does not matter, because the JSON objects are compared by content.
    const QJsonObject expectedInit = QJsonDocument::fromJson(R"({
        "jsonrpc": "2.0", "id": 1, "method": "initialize",
        "params": {"protocolVersion": 1,
                   "clientCapabilities": {"fs": {"readTextFile": true, "writeTextFile": true},
                                          "terminal": true},
                   "clientInfo": {"name": "kestrove", "version": "0.10.1"}}})")
                                         .object();
    EXPECT_EQ(messages[0], expectedInit);
    // The id goes from 1 to 2, as requests are numbered in the order they are sent. The project
    // path is pasted into the JSON text without escaping, so it must not contain a quote or a
    // backslash; otherwise the text would not parse and the expected object would be empty.
    EXPECT_EQ(messages[1],
        QJsonDocument::fromJson(R"({"jsonrpc": "2.0", "id": 2, "method": "session/new",
        "params": {"cwd": ")"
            + m_project.toUtf8() + R"(", "mcpServers": []}})")
            .object());
    // The child runs in the project with exactly the given arguments.
    const PeerRecord record = readPeerRecord(m_record);
    EXPECT_EQ(record.argv, (QStringList { QStringLiteral("agent"), QStringLiteral("stdio") }));
    // Both paths are resolved first, so that a temporary directory reached through a symbolic link
    // still compares equal to the directory the child reports.
    EXPECT_EQ(QFileInfo(record.cwd).canonicalFilePath(), QFileInfo(m_project).canonicalFilePath());
    EXPECT_FALSE(m_recorder.offMainThread);
}

TEST_F(AcpClientTest, SessionNewCarriesTheModeMeta)
{
    // Each permission mode is paired with the _meta value that session/new has to carry. Undefined
    // stands for a key that is left out altogether, which is different from one that is sent as
    // null or as an empty object.
    const struct
    {
        GrokPermissionMode mode;
        QJsonValue meta;
    } cases[] = {
        { GrokPermissionMode::ask, QJsonValue::Undefined },
        { GrokPermissionMode::auto_, QJsonObject { { QStringLiteral("autoMode"), true } } },
        { GrokPermissionMode::fullAccess, QJsonObject { { QStringLiteral("yoloMode"), true } } },
    };
    for (const auto &c : cases) {
        // The record keeps growing from one client to the next. Without this removal the second
        // pass would find two session/new messages and fail the size check below.
        QFile::remove(m_record);
        m_recorder = {};
        auto config = configuration(newSessionHandshake());
        config.permissionMode = c.mode;
        auto client = makeClient(config);
        startAndWait(*client);
        ASSERT_TRUE(m_recorder.started->succeeded());
        const auto sessionNew = receivedWithMethod(QStringLiteral("session/new"));
        ASSERT_EQ(sessionNew.size(), 1);
        const QJsonObject params = paramsOf(sessionNew[0]);
        // For the ask mode both sides are false. Checking presence on its own keeps an omitted key
        // apart from one with an unexpected value.
        EXPECT_EQ(params.contains(QStringLiteral("_meta")), !c.meta.isUndefined());
        // Looking up a missing key gives an undefined value, so the same comparison also works for
        // the ask case, where undefined is what the table holds.
        EXPECT_EQ(params.value(QStringLiteral("_meta")), c.meta);
    }
}

TEST_F(AcpClientTest, ExistingSessionIsLoadedWithReplay)
{
    // Both updates are sent after session/load arrives and before it is answered. That position is
    // what makes them replay: the start may complete only after the reply, so the owner has the
    // history by then.
    const QJsonArray script = scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "initialize"}},
        {"reply": {"agentCapabilities": {"loadSession": true}}},
        {"expect": {"method": "session/load", "params": {"sessionId": "OLD", "mcpServers": []}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "OLD",
                  "update": {"sessionUpdate": "user_message_chunk", "content": {"type": "text", "text": "earlier"}}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "OLD",
                  "update": {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "answer"}}}}},
        {"reply": {}}
    ])"));
    auto client = makeClient(configuration(script));
    startAndWait(*client, QStringLiteral("OLD"));
    ASSERT_TRUE(m_recorder.started->succeeded());
    // The old id is kept and the flag is true, although the reply to session/load is an empty
    // object: the id comes from the request, not from the reply.
    EXPECT_EQ(
        m_recorder.started->value(), (agents::AgentStartResult { QStringLiteral("OLD"), true }));
    // The order is the point here. The owner hears that a replay begins before its first chunk,
    // and the start completes after the last one.
    EXPECT_EQ(m_recorder.events,
        (QStringList { QStringLiteral("replayStarted"), QStringLiteral("update:user_message_chunk"),
            QStringLiteral("update:agent_message_chunk"), QStringLiteral("start:ok") }));
    // Taking element 0 with value() gives an empty object if no session/load was recorded, so a
    // missing message shows up as a failed comparison and not as an access past the end.
    EXPECT_EQ(paramsOf(receivedWithMethod(QStringLiteral("session/load")).value(0))
                  .value(QStringLiteral("cwd"))
                  .toString(),
        m_project);
    // A successful load must not be followed by a second session, which would leave the owner
    // talking to an empty conversation.
    EXPECT_TRUE(receivedWithMethod(QStringLiteral("session/new")).isEmpty());
}

TEST_F(AcpClientTest, FailedLoadFallsBackToANewSession)
{
    // The agent claims it can load sessions but refuses this one. The client has to carry on with
    // session/new on the same connection, without a second initialize.
    const QJsonArray script = scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "initialize"}},
        {"reply": {"agentCapabilities": {"loadSession": true}}},
        {"expect": {"method": "session/load"}},
        {"replyError": {"code": -32000, "message": "no such session"}},
        {"expect": {"method": "session/new"}},
        {"reply": {"sessionId": "NEW"}}
    ])"));
    auto client = makeClient(configuration(script));
    startAndWait(*client, QStringLiteral("OLD"));
    ASSERT_TRUE(m_recorder.started->succeeded());
    // The owner asked for OLD but gets NEW with the flag false, so it must take the session id
    // from the result and not assume the one it passed in.
    EXPECT_EQ(
        m_recorder.started->value(), (agents::AgentStartResult { QStringLiteral("NEW"), false }));
    // The failed replay is reported before the start completes, so the owner already knows that
    // the announced history will not come when it receives the new session.
    EXPECT_EQ(m_recorder.events,
        (QStringList { QStringLiteral("replayStarted"), QStringLiteral("replayFailed"),
            QStringLiteral("start:ok") }));
}

TEST_F(AcpClientTest, AgentThatCannotResumeGetsANewSessionWithoutReplay)
{
    // loadSession is the text "yes" and not the boolean true, so it does not count as the ability
    // to load. The script goes straight to session/new, and a client that tried session/load would
    // not match it.
    const QJsonArray script = scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "initialize"}},
        {"reply": {"agentCapabilities": {"loadSession": "yes"}}},
        {"expect": {"method": "session/new"}},
        {"reply": {"sessionId": "S9"}}
    ])"));
    auto client = makeClient(configuration(script));
    startAndWait(*client, QStringLiteral("OLD"));
    ASSERT_TRUE(m_recorder.started->succeeded());
    EXPECT_EQ(
        m_recorder.started->value(), (agents::AgentStartResult { QStringLiteral("S9"), false }));
    // No replay is announced when no load is attempted, so the owner sees neither a start nor a
    // failure of one.
    EXPECT_EQ(m_recorder.events, QStringList { QStringLiteral("start:ok") });
}

TEST_F(AcpClientTest, StartFailures)
{
    // No session id from session/new.
    {
        // The session id is the number 7. A value that is not text counts as no id, so the start
        // fails instead of continuing with a converted "7".
        const QJsonArray script = scriptFrom(QStringLiteral(R"([
            {"expect": {"method": "initialize"}}, {"reply": {}},
            {"expect": {"method": "session/new"}}, {"reply": {"sessionId": 7}}
        ])"));
        auto client = makeClient(configuration(script));
        startAndWait(*client);
        ASSERT_FALSE(m_recorder.started->succeeded());
        EXPECT_EQ(m_recorder.started->error().localizedDescription(),
            QStringLiteral("Grok did not return a session ID."));
    }
    // An initialize error without a message.
    {
        // Clears the previous block's outcome, so that the checks below can only see the result of
        // this client.
        m_recorder = {};
        // The error has a code but no message, so the client has to supply a text of its own for
        // the user.
        const QJsonArray script = scriptFrom(QStringLiteral(R"([
            {"expect": {"method": "initialize"}}, {"replyError": {"code": -1}}
        ])"));
        auto client = makeClient(configuration(script));
        startAndWait(*client);
        ASSERT_FALSE(m_recorder.started->succeeded());
        EXPECT_EQ(m_recorder.started->error().localizedDescription(),
            QStringLiteral("Grok returned an unknown error."));
        EXPECT_EQ(m_recorder.started->error().domain(), ACPClientError::domain);
    }
    // A missing executable.
    {
        m_recorder = {};
        // An empty script is enough, because the process cannot be launched and no step is
        // reached.
        auto config = configuration({});
        // Neither the directory nor the file is created by this test, so the launch fails because
        // the path does not exist.
        config.executable = m_dir.filePath(QStringLiteral("nowhere/grok"));
        auto client = makeClient(config);
        startAndWait(*client);
        ASSERT_FALSE(m_recorder.started->succeeded());
        EXPECT_EQ(m_recorder.started->error().localizedDescription(),
            QStringLiteral("The Grok CLI is not installed."));
    }
}

TEST_F(AcpClientTest, KimiSetsModeThenModelAndIgnoresRefusals)
{
    // The order of the two options is fixed by the script: first the mode, then the model. Both
    // are refused, and the refusal of the mode must not keep the model from being sent.
    const QJsonArray script = scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "initialize"}}, {"reply": {}},
        {"expect": {"method": "session/new"}}, {"reply": {"sessionId": "K1"}},
        {"expect": {"method": "session/set_config_option", "params": {"sessionId": "K1", "configId": "mode", "value": "yolo"}}},
        {"replyError": {"code": -32602, "message": "no mode"}},
        {"expect": {"method": "session/set_config_option", "params": {"sessionId": "K1", "configId": "model", "value": "kimi-k2"}}},
        {"replyError": {"code": -32602, "message": "no model"}}
    ])"));
    auto config = configuration(script, AgentProvider::kimi);
    config.runtimeName = QStringLiteral("Kimi");
    // Full access becomes the value "yolo" in the script above; the other two modes are covered by
    // KimiModeValues.
    config.permissionMode = GrokPermissionMode::fullAccess;
    config.model = QStringLiteral("kimi-k2");
    auto client = makeClient(config);
    startAndWait(*client);
    ASSERT_TRUE(m_recorder.started->succeeded())
        << m_recorder.started->error().localizedDescription().toStdString();
    EXPECT_EQ(m_recorder.started->value().sessionId, QStringLiteral("K1"));
    // Two messages show that the client went on after the first refusal, which a successful start
    // alone would not prove.
    EXPECT_EQ(receivedWithMethod(QStringLiteral("session/set_config_option")).size(), 2);
}

TEST_F(AcpClientTest, KimiModeValues)
{
    const struct
    {
        GrokPermissionMode mode;
        const char *value;
    } cases[] = { { GrokPermissionMode::ask, "manual" }, { GrokPermissionMode::auto_, "auto" } };
    for (const auto &c : cases) {
        // The size check below expects one option message per run, so the messages of the previous
        // mode have to go first.
        QFile::remove(m_record);
        m_recorder = {};
        // The step names only the configId. The value differs between passes and is compared from
        // the record afterwards, so one script serves both modes.
        const QJsonArray script = concat({ newSessionHandshake(), scriptFrom(QStringLiteral(R"([
            {"expect": {"method": "session/set_config_option", "params": {"configId": "mode"}}}, {"reply": {}}
        ])")) });
        auto config = configuration(script, AgentProvider::kimi);
        config.permissionMode = c.mode;
        auto client = makeClient(config);
        startAndWait(*client);
        ASSERT_TRUE(m_recorder.started->succeeded());
        const auto options = receivedWithMethod(QStringLiteral("session/set_config_option"));
        ASSERT_EQ(options.size(), 1) << "no model: only the mode is set";
        EXPECT_EQ(paramsOf(options[0]).value(QStringLiteral("value")).toString(),
            QString::fromLatin1(c.value));
    }
}

TEST_F(AcpClientTest, GlmSetsOnlyTheModelAndFailsWhenItIsRefused)
{
    // The refusal is the last step. For this provider a refused model is fatal, unlike in the kimi
    // test above, where the start succeeds in spite of it.
    const QJsonArray script = concat({ newSessionHandshake(), scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "session/set_config_option", "params": {"sessionId": "S1", "configId": "model", "value": "zai-coding-plan/glm-4.7"}}},
        {"replyError": {"code": -32602, "message": "Unknown model"}}
    ])")) });
    auto config = configuration(script, AgentProvider::glm);
    config.runtimeName = QStringLiteral("GLM");
    // Full access is set on purpose: it must not lead to a mode option here.
    // GlmInFullAccessAnswersPermissionItself shows how the mode takes effect instead.
    config.permissionMode = GrokPermissionMode::fullAccess;
    config.model = QStringLiteral("zai-coding-plan/glm-4.7");
    auto client = makeClient(config);
    startAndWait(*client);
    ASSERT_FALSE(m_recorder.started->succeeded());
    // The agent's own message reaches the owner unchanged, so the user can see why the start
    // failed.
    EXPECT_EQ(m_recorder.started->error().localizedDescription(), QStringLiteral("Unknown model"));
    // One message means the model only. A mode option sent before it would make this two.
    EXPECT_EQ(receivedWithMethod(QStringLiteral("session/set_config_option")).size(), 1);
}

TEST_F(AcpClientTest, GlmWithoutModelAndGrokNeverSetConfigOptions)
{
    // The two providers stay silent for different reasons: one has no model to set, while the
    // other has a model but does not send it through this request.
    for (AgentProvider provider : { AgentProvider::glm, AgentProvider::grok }) {
        QFile::remove(m_record);
        m_recorder = {};
        // Both providers get the same configOptions in the reply, so the difference in published
        // lists at the end comes from the provider alone.
        const QJsonArray script = scriptFrom(QStringLiteral(R"([
            {"expect": {"method": "initialize"}}, {"reply": {}},
            {"expect": {"method": "session/new"}},
            {"reply": {"sessionId": "S1", "configOptions": [
                {"id": "model", "currentValue": "m", "options": [{"value": "m"}]}]}}
        ])"));
        auto config = configuration(script, provider);
        // Only grok gets a model. Giving one to glm would make it send the option, as the previous
        // test shows.
        if (provider == AgentProvider::grok)
            config.model = QStringLiteral("grok-4");
        auto client = makeClient(config);
        startAndWait(*client);
        ASSERT_TRUE(m_recorder.started->succeeded());
        EXPECT_TRUE(receivedWithMethod(QStringLiteral("session/set_config_option")).isEmpty());
        // From the same reply glm publishes one list and grok none.
        EXPECT_EQ(m_recorder.modelLists.size(), provider == AgentProvider::glm ? 1 : 0);
    }
}

TEST_F(AcpClientTest, ModelOptionsArePublishedFromConfigOptions)
{
    // The reply mixes spellings on purpose: one option is keyed by id and the other by configId,
    // and "Model" has a capital letter. The last entry of the model list has no value, so it must
    // be dropped. The final step answers the option request that this provider makes during the
    // start.
    const QJsonArray script = scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "initialize"}}, {"reply": {}},
        {"expect": {"method": "session/new"}},
        {"reply": {"sessionId": "S1", "configOptions": [
            {"id": "reasoning_effort", "options": [{"value": "high"}]},
            {"configId": "Model", "currentValue": "kimi-b", "options": [
                {"value": "kimi-a"}, {"value": "kimi-b", "name": "Kimi B"}, {"name": "no id"}]}
        ]}},
        {"expect": {"method": "session/set_config_option"}}, {"reply": {}}
    ])"));
    auto client = makeClient(configuration(script, AgentProvider::kimi));
    startAndWait(*client);
    ASSERT_TRUE(m_recorder.started->succeeded());
    ASSERT_EQ(m_recorder.modelLists.size(), 1);
    // A "default" entry is put in front of the efforts the agent offered, so the single value
    // "high" gives a list of two.
    const QList<model::ProviderEffortOption> efforts {
        { QStringLiteral("default"), QStringLiteral("Default"),
            QStringLiteral("Use the model's recommended reasoning effort.") },
        model::ProviderEffortOption::named(QStringLiteral("high"), QString())
    };
    // Two usable models become three entries, with "default" in front. kimi-a has no name, so its
    // id serves as one, while kimi-b keeps "Kimi B". The flag is true for the default entry and
    // for kimi-b, which is the currentValue, and false for kimi-a. The efforts are not tied to one
    // model, so each entry carries the same list.
    const QList<model::ProviderModelOption> expected {
        { QStringLiteral("default"), QStringLiteral("Default"),
            QStringLiteral("Use the provider's recommended model."), true, efforts },
        { QStringLiteral("kimi-a"), QStringLiteral("kimi-a"),
            QStringLiteral("Available through Kimi."), false, efforts },
        { QStringLiteral("kimi-b"), QStringLiteral("Kimi B"),
            QStringLiteral("Available through Kimi."), true, efforts },
    };
    // The whole list is compared, so the order, the filled-in names and the descriptions all
    // count.
    EXPECT_EQ(m_recorder.modelLists[0], expected);
    // Published before the start completes.
    EXPECT_EQ(
        m_recorder.events, (QStringList { QStringLiteral("models"), QStringLiteral("start:ok") }));
}

TEST_F(AcpClientTest, EmptyModelOptionListPublishesNothing)
{
    // An effort is offered but the model list is empty. Publishing would give the owner a list
    // holding nothing but the default entry, so nothing is published. Here the options also sit
    // one level deeper, under "session".
    const QJsonArray script = scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "initialize"}}, {"reply": {}},
        {"expect": {"method": "session/new"}},
        {"reply": {"sessionId": "S1", "session": {"configOptions": [
            {"id": "effort", "options": [{"value": "high"}]}, {"id": "model", "options": []}]}}}
    ])"));
    auto client = makeClient(configuration(script, AgentProvider::glm));
    startAndWait(*client);
    ASSERT_TRUE(m_recorder.started->succeeded());
    EXPECT_TRUE(m_recorder.modelLists.isEmpty());
}

TEST_F(AcpClientTest, PromptStreamsUpdatesInOrderThenCompletes)
{
    // The name given to the expected prompt lets a later step insert its id as ${prompt.id}, since
    // the updates come in between. Eight updates are sent, and the one whose update is plain text
    // is dropped, which leaves seven. The line that is not JSON and the empty line are skipped
    // without ending the connection.
    const QJsonArray script = concat({ newSessionHandshake(), scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "session/prompt", "params": {"sessionId": "S1", "prompt": [{"type": "text", "text": "Build it"}]}}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_thought_chunk", "content": {"type": "text", "text": "thinking"}}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "tool_call", "toolCallId": "t1", "title": "Read", "status": "pending", "rawInput": {"path": "a"}}}}},
        {"raw": "this line is not JSON"},
        {"raw": ""},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "tool_call_update", "toolCallId": "t1", "status": "completed"}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "plan", "entries": [{"content": "Step", "status": "pending", "priority": "high"}]}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "messageId": "m1", "content": {"type": "text", "text": "Hel"}}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "messageId": "m1", "content": {"type": "text", "text": "lo"}}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update": "not a map"}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "available_commands_update", "availableCommands": []}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])")) });
    auto client = makeClient(configuration(script));
    startAndWait(*client);
    promptAndWait(*client, QStringLiteral("Build it"));
    ASSERT_TRUE(m_recorder.prompts[0].succeeded());
    // The owner gets the result object of the reply and not the whole JSON-RPC message around it.
    EXPECT_EQ(m_recorder.prompts[0].value(),
        QJsonObject({ { QStringLiteral("stopReason"), QStringLiteral("end_turn") } }));
    // The chunks "Hel" and "lo" share a messageId but arrive as two events: the client passes them
    // on one by one and leaves the joining to its owner. The completion comes last, so no update
    // of the turn is still outstanding by then.
    EXPECT_EQ(m_recorder.events,
        (QStringList { QStringLiteral("start:ok"), QStringLiteral("update:agent_thought_chunk"),
            QStringLiteral("update:tool_call"), QStringLiteral("update:tool_call_update"),
            QStringLiteral("update:plan"), QStringLiteral("update:agent_message_chunk"),
            QStringLiteral("update:agent_message_chunk"),
            QStringLiteral("update:available_commands_update"), QStringLiteral("prompt:ok") }));
    // Forwarded unchanged.
    EXPECT_EQ(m_recorder.updates[1],
        QJsonDocument::fromJson(R"({"sessionUpdate": "tool_call",
        "toolCallId": "t1", "title": "Read", "status": "pending", "rawInput": {"path": "a"}})")
            .object());
    EXPECT_FALSE(m_recorder.offMainThread);
}

TEST_F(AcpClientTest, PromptErrorReplyFailsThePrompt)
{
    // The reply carries both a result and an error. The error wins, so the prompt must not be
    // reported as completed.
    const QJsonArray script = concat({ newSessionHandshake(), scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "session/prompt"}},
        {"send": {"jsonrpc": "2.0", "id": "${last.id}", "result": {"ignored": true}, "error": {"code": 1, "message": "You hit your usage limit"}}}
    ])")) });
    auto client = makeClient(configuration(script));
    startAndWait(*client);
    promptAndWait(*client);
    ASSERT_FALSE(m_recorder.prompts[0].succeeded());
    EXPECT_EQ(m_recorder.prompts[0].error().localizedDescription(),
        QStringLiteral("You hit your usage limit"));
    // Besides its text, the error lets the owner tell an exhausted quota from other failures.
    EXPECT_TRUE(m_recorder.prompts[0].error().isUsageLimitFailure());
}

TEST_F(AcpClientTest, PermissionRequestReachesTheOwnerAndTheChoiceGoesBack)
{
    // The agent waits for the answer to request 41 before it sends 42, so the owner sees them one
    // after the other. It does not wait for an answer to 42, so the prompt completes while that
    // request is still open, which is what the cancel below needs.
    const QJsonArray script = concat({ newSessionHandshake(), scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "id": 41, "method": "session/request_permission", "params": {"sessionId": "S1",
            "toolCall": {"toolCallId": "t1", "title": "Run ls", "rawInput": {"command": "ls", "args": ["-l"]}},
            "options": [{"optionId": "ok", "name": "Allow", "kind": "allow_once"},
                        {"optionId": "nokind", "name": "Maybe"},
                        {"optionId": "noname", "kind": "reject_once"},
                        {"optionId": "no", "name": "Reject", "kind": "reject_once"}]}}},
        {"expect": {"id": 41}},
        {"send": {"jsonrpc": "2.0", "id": 42, "method": "session/request_permission", "params": {"sessionId": "S1",
            "toolCall": {"rawInput": "ls"}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])")) });
    auto client = makeClient(configuration(script));
    startAndWait(*client);
    // The prompt is sent without waiting for its result: the agent holds back the reply until
    // request 41 is answered, and that happens only further down.
    client->sendPrompt(QStringLiteral("go"), m_recorder.promptCompletion());
    ASSERT_TRUE(waitUntil([&] { return m_recorder.permissions.size() == 1; }));
    // This refers to an element inside the recorder's list. It must not be used once 41 is
    // answered, because the next request is then appended and may move the elements.
    const model::PermissionRequest &first = m_recorder.permissions[0];
    EXPECT_EQ(first.id, 41);
    EXPECT_EQ(first.title, QStringLiteral("Run ls"));
    EXPECT_EQ(QJsonDocument::fromJson(first.detail.toUtf8()).object(),
        QJsonDocument::fromJson(R"({"args": ["-l"], "command": "ls"})").object());
    EXPECT_TRUE(first.detail.contains(QLatin1Char('\n'))) << "pretty-printed";
    // The agent sent command before args, but the JSON object keeps its keys sorted, so the text
    // shown to the user starts with args.
    EXPECT_LT(first.detail.indexOf(QLatin1String("args")),
        first.detail.indexOf(QLatin1String("command")));
    // Four options go in and three come out. The one without a kind is kept and treated as
    // allow_once, while the one without a name is dropped, as there would be nothing to show for
    // it.
    EXPECT_EQ(first.options,
        (QList<model::PermissionOption> {
            { QStringLiteral("ok"), QStringLiteral("Allow"), QStringLiteral("allow_once") },
            { QStringLiteral("nokind"), QStringLiteral("Maybe"), QStringLiteral("allow_once") },
            { QStringLiteral("no"), QStringLiteral("Reject"), QStringLiteral("reject_once") } }));
    // This answer also releases the agent from its wait, so request 42 and the end of the prompt
    // follow from here.
    client->respondToPermission(41, QStringLiteral("ok"));
    client->respondToPermission(41, QStringLiteral("no")); // already answered: nothing sent
    client->respondToPermission(999, QStringLiteral("ok")); // unknown: nothing sent
    ASSERT_TRUE(waitUntil([&] { return !m_recorder.prompts.isEmpty(); }));
    // No further wait is needed: the agent sends request 42 before the prompt reply, and messages
    // are handled in the order they arrive.
    ASSERT_EQ(m_recorder.permissions.size(), 2);
    // Request 42 has no title, its rawInput is text instead of an object and it lists no options,
    // so the title and the detail fall back to fixed texts.
    EXPECT_EQ(m_recorder.permissions[1].title, QStringLiteral("Run a tool"));
    EXPECT_EQ(m_recorder.permissions[1].detail,
        QStringLiteral("Grok is requesting permission to continue."));
    EXPECT_TRUE(m_recorder.permissions[1].options.isEmpty());

    client->cancel(); // answers the still-waiting request 42 as cancelled
    client->cancel(); // a second cancel answers nothing twice
    // Each cancel sends its own notification, so two are expected although the open request is
    // answered once. Waiting for both makes sure they are recorded before the client stops.
    ASSERT_TRUE(waitUntil(
        [&] { return receivedWithMethod(QStringLiteral("session/cancel")).size() == 2; }));
    client->stop();
    EXPECT_EQ(replyTo(41).value(QStringLiteral("result")).toObject(),
        QJsonDocument::fromJson(R"({"outcome": {"outcome": "selected", "optionId": "ok"}})")
            .object());
    EXPECT_EQ(replyTo(42).value(QStringLiteral("result")).toObject(),
        QJsonDocument::fromJson(R"({"outcome": {"outcome": "cancelled"}})").object());
    // The checks above look at the content of an answer; these counters make sure that the
    // repeated calls did not produce a second one.
    int repliesTo41 = 0, repliesTo42 = 0;
    for (const QJsonObject &message : received()) {
        // A message with a method was started by the client and has an id from the client's own
        // numbering, which could equal one of the agent's ids. Only messages without a method are
        // answers.
        if (message.contains(QStringLiteral("method")))
            continue;
        // The comparison adds 1 for a match and 0 otherwise.
        repliesTo41 += message.value(QStringLiteral("id")).toInteger() == 41;
        repliesTo42 += message.value(QStringLiteral("id")).toInteger() == 42;
    }
    EXPECT_EQ(repliesTo41, 1);
    EXPECT_EQ(repliesTo42, 1);
    EXPECT_EQ(paramsOf(receivedWithMethod(QStringLiteral("session/cancel"))[0]),
        QJsonObject({ { QStringLiteral("sessionId"), QStringLiteral("S1") } }));
}

TEST_F(AcpClientTest, GlmInFullAccessAnswersPermissionItself)
{
    // The agent waits for an answer to request 7, so the prompt can complete only if the client
    // replies without its owner. Both options allow the action, and allow_always has to be chosen
    // although allow_once is listed first.
    const QJsonArray script = concat({ newSessionHandshake(), scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "id": 7, "method": "session/request_permission", "params": {
            "toolCall": {"title": "Edit"},
            "options": [{"optionId": "once", "name": "Once", "kind": "allow_once"},
                        {"optionId": "always", "name": "Always", "kind": "allow_always"}]}}},
        {"expect": {"id": 7}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])")) });
    auto config = configuration(script, AgentProvider::glm);
    config.permissionMode = GrokPermissionMode::fullAccess;
    auto client = makeClient(config);
    startAndWait(*client);
    promptAndWait(*client);
    // The owner must not be asked at all; a request shown here would already have been answered.
    EXPECT_TRUE(m_recorder.permissions.isEmpty());
    EXPECT_EQ(replyTo(7).value(QStringLiteral("result")).toObject(),
        QJsonDocument::fromJson(R"({"outcome": {"outcome": "selected", "optionId": "always"}})")
            .object());
}

TEST_F(AcpClientTest, UnknownAgentRequestGetsMethodNotFoundAndTheNextIsServed)
{
    writeFile(m_project + QStringLiteral("/a.txt"), "alpha");
    // @PROJECT@ is replaced by the project path when the script is built. Request 6 is sent only
    // after 5 has been answered, which shows that a refused method leaves the connection usable.
    // The request with a text id comes last and has no expect step, since waiting for its answer
    // would hang the script.
    const QJsonArray script = concat({ newSessionHandshake(),
        scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "id": 5, "method": "fs/delete_everything", "params": {}}},
        {"expect": {"id": 5}},
        {"send": {"jsonrpc": "2.0", "id": 6, "method": "fs/read_text_file", "params": {"path": "@PROJECT@/a.txt"}}},
        {"expect": {"id": 6}},
        {"send": {"jsonrpc": "2.0", "id": "text-id", "method": "fs/read_text_file", "params": {"path": "@PROJECT@/a.txt"}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])"),
            { { QStringLiteral("PROJECT"), m_project } }) });
    auto client = makeClient(configuration(script));
    startAndWait(*client);
    promptAndWait(*client);
    // -32601 is the JSON-RPC code for a method that does not exist. The message repeats the
    // method's name, so the agent's side can tell what was refused.
    EXPECT_EQ(replyTo(5).value(QStringLiteral("error")).toObject(),
        QJsonDocument::fromJson(
            R"({"code": -32601, "message": "Unsupported ACP method: fs/delete_everything"})")
            .object());
    EXPECT_EQ(replyTo(6).value(QStringLiteral("result")).toObject(),
        QJsonObject({ { QStringLiteral("content"), QStringLiteral("alpha") } }));
    // A request whose id is text is never answered.
    client->stop();
    // Messages without an id give an undefined value, which also differs from the text, so
    // notifications pass this check.
    for (const QJsonObject &message : received())
        EXPECT_NE(message.value(QStringLiteral("id")), QJsonValue(QStringLiteral("text-id")));
}

TEST_F(AcpClientTest, UnexpectedExitReportsStandardErrorOrTheExitStatus)
{
    // Without error output the exit status is reported; otherwise the output is, trimmed of the
    // spaces and line breaks around it. The short sleep keeps the output and the exit apart in
    // time.
    const struct
    {
        const char *steps;
        // In the last case 65536 characters are kept. The end of the output is the line break
        // after the burst, the 7 letters of "the end" and a final line break, 9 in total, which
        // leaves 65527 times "x". The final line break is then trimmed off.
        QString expected;
    } cases[] = {
        { R"([{"expect": {"method": "session/prompt"}}, {"exit": 3}])",
            QStringLiteral("Grok exited with status 3.") },
        { R"([{"expect": {"method": "session/prompt"}}, {"stderr": "  fatal: out of tokens\n"}, {"sleep": 0.2}, {"exit": 1}])",
            QStringLiteral("fatal: out of tokens") },
        // Colour escapes a runtime writes even into a pipe do not reach the user.
        { R"([{"expect": {"method": "session/prompt"}}, {"stderr": "\u001b[1;31mfatal:\u001b[0m out of \u001b]0;title\u0007tokens\n"}, {"sleep": 0.2}, {"exit": 1}])",
            QStringLiteral("fatal: out of tokens") },
        // A chatty runtime: only the newest 64 KiB of its standard error are kept.
        { R"([{"expect": {"method": "session/prompt"}}, {"burst": 300000, "stream": "stderr"},
              {"stderr": "the end\n"}, {"sleep": 0.2}, {"exit": 1}])",
            QString(64 * 1024 - 9, QLatin1Char('x')) + QStringLiteral("\nthe end") },
    };
    for (const auto &c : cases) {
        m_recorder = {};
        auto client = makeClient(configuration(
            concat({ newSessionHandshake(), scriptFrom(QString::fromUtf8(c.steps)) })));
        startAndWait(*client);
        // The agent exits instead of replying, so this wait ends with the failure of the prompt
        // and not with an answer.
        promptAndWait(*client);
        ASSERT_FALSE(m_recorder.prompts[0].succeeded());
        EXPECT_EQ(m_recorder.prompts[0].error().localizedDescription(),
            QStringLiteral("The model runtime disconnected."));
        // The termination is reported after the prompt has failed, so it may not be there yet when
        // the wait above returns.
        ASSERT_TRUE(waitUntil([&] { return !m_recorder.terminations.isEmpty(); }));
        EXPECT_EQ(m_recorder.terminations, QStringList { c.expected });
        // The pending failure reaches the owner before the termination text.
        EXPECT_LT(m_recorder.events.indexOf(QStringLiteral("prompt:failed")),
            m_recorder.events.indexOf(QStringLiteral("terminated")));
        // After the runtime has gone a prompt fails at once instead of waiting forever.
        promptAndWait(*client);
        // The recorder keeps both results, so the second entry belongs to the prompt sent after
        // the exit.
        ASSERT_EQ(m_recorder.prompts.size(), 2);
        EXPECT_FALSE(m_recorder.prompts[1].succeeded());
    }
}

TEST_F(AcpClientTest, StandardErrorGoesToTheLog)
{
    // The output is written before the handshake, which shows that the log already works while the
    // client is starting.
    const QJsonArray script = concat(
        { scriptFrom(QStringLiteral(R"([{"stderr": "warming up\n"}])")), newSessionHandshake() });
    auto client = makeClient(configuration(script));
    startAndWait(*client);
    // Standard error is a separate stream from the replies, so the text may arrive after the start
    // has completed and has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return !m_recorder.logs.isEmpty(); }));
    // The line break is kept in the log, unlike in the termination text, which is trimmed.
    EXPECT_EQ(m_recorder.logs.join(QString()), QStringLiteral("warming up\n"));
}

TEST_F(AcpClientTest, StandardErrorReachesTheLogWithoutTerminalEscapes)
{
    const QJsonArray script = concat(
        { scriptFrom(QStringLiteral(R"([{"stderr": "\u001b[33mWARN\u001b[0m warming up\n"}])")),
            newSessionHandshake() });
    auto client = makeClient(configuration(script));
    startAndWait(*client);
    ASSERT_TRUE(waitUntil([&] { return !m_recorder.logs.isEmpty(); }));
    EXPECT_EQ(m_recorder.logs.join(QString()), QStringLiteral("WARN warming up\n"));
}

TEST_F(AcpClientTest, RuntimeThatClosesItsInputFailsTheStartAtOnce)
{
    // The runtime stops reading but keeps running: the next request cannot be written and
    // must fail now, not when the runtime finally exits.
    const QJsonArray script = scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "initialize"}}, {"closeStdin": true},
        {"reply": {"protocolVersion": 1}}, {"sleep": 4}
    ])"));
    // Standard input is closed before initialize is answered, so it is certain to be closed when
    // that reply makes the client write session/new.
    auto client = makeClient(configuration(script));
    QElapsedTimer timer;
    timer.start();
    client->start(std::nullopt, m_recorder.startCompletion());
    // The limit is far above the 4 seconds the runtime keeps running. A client that noticed the
    // problem only at the exit would thus still get here and fail on the time check, not on this
    // wait.
    ASSERT_TRUE(waitUntil([&] { return m_recorder.started.has_value(); }, 15000));
    // Must stay below the 4 second sleep in the script; otherwise a failure caused by the exit
    // would pass as well.
    EXPECT_LT(timer.elapsed(), 3000);
    ASSERT_FALSE(m_recorder.started->succeeded());
    // EPIPE is the error for writing to a pipe that nobody reads. The text is taken from the
    // system at run time, because its wording depends on the platform and the language.
    EXPECT_EQ(m_recorder.started->error().localizedDescription(),
        QString::fromLocal8Bit(std::strerror(EPIPE)));
    client->stop();
}

TEST_F(AcpClientTest, StopFailsWhatIsPendingAndLaterPromptsAtOnce)
{
    // The agent takes the prompt and then waits for its input to close, so the turn stays open
    // until the client stops.
    const QJsonArray script = concat({ newSessionHandshake(), scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "session/prompt"}},
        {"waitEof": true}
    ])")) });
    auto client = clientInALongTurn(configuration(script));
    ASSERT_TRUE(client);
    client->stop();
    // The script has no step for this prompt, and none is needed: a stopped client has to fail it
    // without sending it.
    client->sendPrompt(QStringLiteral("after stop"), m_recorder.promptCompletion());
    // Two results are expected, one for the turn that was open at the stop and one for the prompt
    // sent afterwards.
    ASSERT_TRUE(waitUntil([&] { return m_recorder.prompts.size() == 2; }));
    for (const auto &result : m_recorder.prompts) {
        ASSERT_FALSE(result.succeeded());
        EXPECT_EQ(result.error().localizedDescription(),
            QStringLiteral("The model runtime disconnected."));
        EXPECT_EQ(result.error().code(), int(ACPClientError::Case::disconnected));
    }
    // No unexpected-termination report follows a stop: the stop lets go of the child before
    // it fails the prompt, and a report of an earlier end would have come before that failure.
    EXPECT_TRUE(m_recorder.terminations.isEmpty());
    // Only the first prompt reached the agent; the one sent after the stop was not written to it.
    EXPECT_EQ(receivedWithMethod(QStringLiteral("session/prompt")).size(), 1);
}

TEST_F(AcpClientTest, PromptWithoutSessionFailsDisconnected)
{
    // The client is created but not started, so there is no session the prompt could belong to. It
    // has to fail and must not wait for a start.
    auto client = makeClient(configuration(newSessionHandshake()));
    promptAndWait(*client);
    ASSERT_FALSE(m_recorder.prompts[0].succeeded());
    EXPECT_EQ(m_recorder.prompts[0].error().localizedDescription(),
        QStringLiteral("The model runtime disconnected."));
}

TEST_F(AcpClientTest, DestroyingTheClientFailsItsPendingWork)
{
    const QJsonArray script = concat({ newSessionHandshake(), scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "session/prompt"}}, {"waitEof": true}
    ])")) });
    auto client = makeClient(configuration(script));
    startAndWait(*client);
    client->sendPrompt(QStringLiteral("x"), m_recorder.promptCompletion());
    // The client is destroyed only once the agent has the prompt, so the test covers a request in
    // flight and not one still waiting to be sent.
    ASSERT_TRUE(
        waitUntil([&] { return !receivedWithMethod(QStringLiteral("session/prompt")).isEmpty(); }));
    // The completion may still run after the client is gone, so what it writes to must live
    // longer. Here that is the recorder, which belongs to the fixture.
    client.reset();
    ASSERT_TRUE(waitUntil([&] { return m_recorder.prompts.size() == 1; }));
    EXPECT_FALSE(m_recorder.prompts[0].succeeded());
}

// A message past the line limit is not read: the turn ends with a clear failure.
TEST_F(AcpClientTest, AnOversizedLineEndsTheTurn)
{
    // The limit is 64 * 1024 * 1024 = 67108864 bytes, and the burst is one byte longer. The agent
    // then stays alive, so the prompt fails because of the size and not because the process ended.
    const QJsonArray script = concat({ newSessionHandshake(), scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "session/prompt"}},
        {"burst": 67108865},
        {"waitEof": true}
    ])")) });
    auto client = makeClient(configuration(script));
    startAndWait(*client);
    client->sendPrompt(QStringLiteral("x"), m_recorder.promptCompletion());
    // The long limit leaves time for more than 64 MiB to pass through the pipe on a slow machine.
    ASSERT_TRUE(waitUntil([&] { return m_recorder.prompts.size() == 1; }, 180000));
    ASSERT_FALSE(m_recorder.prompts[0].succeeded());
    EXPECT_EQ(m_recorder.prompts[0].error().localizedDescription(),
        QStringLiteral("Grok sent a message larger than 64 MiB, so the turn was ended."));
    client->stop();
}

TEST_F(AcpClientTest, RepliesSplitAcrossReadsAndSharingOneAreHandledOnce)
{
    // The session/new reply arrives in three pieces; then two updates in one write.
    const QJsonArray script = scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "initialize"}}, {"reply": {}},
        {"expect": {"method": "session/new"}},
        {"raw": "{\"jsonrpc\":\"2.0\",", "newline": false}, {"sleep": 0.05},
        {"raw": "\"id\":${last.id},\"result\":", "newline": false}, {"sleep": 0.05},
        {"raw": "{\"sessionId\":\"SPLIT\"}}"},
        {"raw": "{\"jsonrpc\":\"2.0\",\"id\":${last.id},\"result\":{\"sessionId\":\"AGAIN\"}}"},
        {"raw": "{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":{\"update\":{\"sessionUpdate\":\"a\"}}}\n{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":{\"update\":{\"sessionUpdate\":\"b\"}}}"}
    ])"));
    auto client = makeClient(configuration(script));
    startAndWait(*client);
    ASSERT_TRUE(m_recorder.started->succeeded());
    // The first complete reply decides the session id; the later one must not replace it.
    EXPECT_EQ(m_recorder.started->value().sessionId, QStringLiteral("SPLIT"));
    ASSERT_TRUE(waitUntil([&] { return m_recorder.updates.size() == 2; }));
    // A single start:ok shows that the repeated reply did not complete the start a second time.
    EXPECT_EQ(m_recorder.events,
        (QStringList {
            QStringLiteral("start:ok"), QStringLiteral("update:a"), QStringLiteral("update:b") }));
}

TEST_F(AcpClientTest, StopWhileLoadingCompletesStartDisconnected)
{
    const QJsonArray script = scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "initialize"}}, {"reply": {"agentCapabilities": {"loadSession": true}}},
        {"expect": {"method": "session/load"}}, {"waitEof": true}
    ])"));
    auto client = makeClient(configuration(script));
    // The start is not waited for, because the agent leaves session/load unanswered.
    client->start(QStringLiteral("OLD"), m_recorder.startCompletion());
    ASSERT_TRUE(
        waitUntil([&] { return !receivedWithMethod(QStringLiteral("session/load")).isEmpty(); }));
    client->stop();
    ASSERT_TRUE(waitUntil([&] { return m_recorder.started.has_value(); }));
    ASSERT_FALSE(m_recorder.started->succeeded());
    EXPECT_EQ(m_recorder.started->error().localizedDescription(),
        QStringLiteral("The model runtime disconnected."));
    // The announced replay is closed with a failure before the start fails. A stop is not treated
    // as a refused load, so there is no attempt to open a new session.
    EXPECT_EQ(m_recorder.events,
        (QStringList { QStringLiteral("replayStarted"), QStringLiteral("replayFailed"),
            QStringLiteral("start:failed") }));
}

TEST_F(AcpClientTest, OwnerMayDropTheClientFromItsCallbacks)
{
    const QJsonArray script = concat({ newSessionHandshake(), scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "session/prompt"}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"update": {"sessionUpdate": "plan", "entries": []}}}},
        {"exit": 2}
    ])")) });
    auto client = makeClient(configuration(script));
    startAndWait(*client);
    bool terminated = false;
    // Replaces the recorder's callback, so the client is called again from inside its own
    // notification.
    client->onSessionUpdate = [&](const agents::SessionUpdate &) { client->cancel(); };
    // The flag is set before the client is released, because the release may destroy this very
    // callback along with what it captured.
    client->onUnexpectedTermination = [&](const QString &) {
        terminated = true;
        client.reset();
    };
    client->sendPrompt(QStringLiteral("x"), m_recorder.promptCompletion());
    ASSERT_TRUE(waitUntil([&] { return terminated; }));
    EXPECT_EQ(client, nullptr);
    // No wait is needed: a pending prompt fails before the termination is reported, and the
    // termination has already been seen.
    ASSERT_EQ(m_recorder.prompts.size(), 1);
    EXPECT_FALSE(m_recorder.prompts[0].succeeded());
}

TEST_F(AcpClientTest, ACancelAndStopJustBeforeDestructionStillReachTheRuntime)
{
    // The agent ignores SIGTERM, so it reads whatever reached its stdin before it was
    // stopped, and it ends when its stdin closes.
    const QJsonArray script = concat({ scriptFrom(QStringLiteral(R"([{"ignoreTerm": true}])")),
        newSessionHandshake(), scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "session/prompt"}},
        {"waitEof": true}
    ])")) });
    // The client comes back with its prompt already taken by the agent, so the cancel below has an
    // open turn to refer to.
    auto client = clientInALongTurn(configuration(script));
    ASSERT_TRUE(client);
    // The three calls follow each other without a pause. The cancel must therefore be written out
    // before the input is closed, or it would be lost with the client.
    client->cancel();
    client->stop();
    client.reset();
    // The record is written by the agent process, so it can still be filled after the client
    // object is gone.
    EXPECT_TRUE(
        waitUntil([&] { return !receivedWithMethod(QStringLiteral("session/cancel")).isEmpty(); }));
    // The prompt still completes, as a disconnection.
    ASSERT_TRUE(waitUntil([&] { return m_recorder.prompts.size() == 1; }));
    EXPECT_FALSE(m_recorder.prompts[0].succeeded());
}

// A runtime that neither ends at the end of its input nor on SIGTERM: the destroyed
// client's thread gives it its moment, then it is killed and reaped as the thread ends.
TEST_F(AcpClientTest, ARuntimeThatOutlivesItsStopIsKilledWhenTheClientsThreadEnds)
{
    const QString pidFile = m_dir.filePath(QStringLiteral("runtime.pid"));
    // The agent writes its process id before the handshake, so the file is complete once a turn is
    // running. After its input ends it would sleep for another 120 seconds, far longer than the
    // wait below, so it cannot pass by ending on its own.
    const QJsonArray script = concat({ scriptFrom(QStringLiteral(R"([
        {"ignoreTerm": true},
        {"writeFile": "@pidFile@", "content": "${pid}"}
    ])"),
                                           { { QStringLiteral("pidFile"), pidFile } }),
        newSessionHandshake(), scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "session/prompt"}},
        {"waitEof": true},
        {"sleep": 120}
    ])")) });
    auto client = clientInALongTurn(configuration(script));
    ASSERT_TRUE(client);
    const pid_t pid = pid_t(readFile(pidFile).trimmed().toLongLong());
    // Text that is not a number converts to 0, and kill() takes 0 as the caller's whole process
    // group. The check keeps the calls below on a single process.
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and only asks whether the process exists, which proves that the id is
    // right before its disappearance is tested.
    ASSERT_EQ(::kill(pid, 0), 0);
    client.reset();
    // A killed process that has not been reaped still exists for kill(), so the call starts to
    // fail only after both have happened.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0; }, 20000)) << "not killed or reaped";
    ASSERT_TRUE(waitUntil([&] { return m_recorder.prompts.size() == 1; }));
    EXPECT_FALSE(m_recorder.prompts[0].succeeded());
}

// A runtime that keeps the default SIGTERM handling reads a cancel sent right before its
// client stops and is released, every time.
TEST_F(AcpClientTest, ACancelRightBeforeStopAndReleaseReachesARuntimeThatDiesOnTerm)
{
    const QJsonArray script = concat({ newSessionHandshake(), scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "session/prompt"}},
        {"waitEof": true}
    ])")) });
    // One configuration serves all runs, so their agents add to the same record and the cancels
    // can be counted together at the end.
    const auto config = configuration(script);
    // Repeated because a lost cancel would be a matter of timing, and a single run could pass by
    // luck.
    constexpr int kRuns = 20;
    for (int run = 0; run < kRuns; ++run) {
        // Clears the result of the previous run, which would otherwise look as if the next start
        // had already completed.
        m_recorder.started.reset();
        auto client = clientInALongTurn(config);
        ASSERT_TRUE(client);
        client->cancel();
        client->stop();
        client.reset();
    }
    // Each runtime ends by itself once it has read its input to the end.
    waitUntil([&] { return receivedWithMethod(QStringLiteral("session/cancel")).size() == kRuns; },
        30000);
    EXPECT_EQ(receivedWithMethod(QStringLiteral("session/cancel")).size(), kRuns);
}
