/*
 * Runs ClaudeCodeClient against a scripted peer process and checks both what the client writes to
 * it and what it tells its owner. A test writes the peer's side as JSON steps, usually behind the
 * common handshake; makeClient turns them into an executable named claude and hooks the recorder
 * to the callbacks. The order is then start, prompts, and stop or the peer's own exit, with
 * waitUntil between them because results arrive asynchronously. Assertions read the completion
 * results, the recorder's lists and the peer's record file. The errorKind tests need no process
 * and call the static classifier directly.
 */
#include "agents/ClaudeCodeClient.h"

#include "model/AgentProvider.h"
#include "model/PermissionRequest.h"
#include "model/ProviderUsage.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <memory>

using namespace kestrove;
using namespace kestrove::agents;
namespace kt = kestrove::testing;

namespace {

// Parses a complete JSON array of peer steps. A syntax error is recorded as a test failure with
// the parser's message and the result is then an empty array; EXPECT is used because gtest's
// ASSERT macros cannot return from a function that has a return value.
QJsonArray script(const char *json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.array();
}

// The handshake every session begins with.
const char *const kHandshake = R"(
    {"expect": {"type": "control_request", "request_id": "kestrove_1",
                "request": {"subtype": "initialize", "hooks": null}}},
    {"send": {"type": "control_response",
              "response": {"subtype": "success", "request_id": "kestrove_1", "response": {}}}}
)";

// Builds a full script from the handshake fragment and the steps that follow it, given without
// their own brackets. JSON allows no trailing comma, so the separator is added only when there are
// further steps: an empty `rest` gives "[handshake]", otherwise "[handshake,rest]".
QJsonArray withHandshake(const QByteArray &rest)
{
    // The first operand must be a QByteArray: adding two plain character pointers would not
    // compile.
    return script(QByteArray("[") + kHandshake + (rest.isEmpty() ? "" : ",") + rest + "]");
}

// Collects what the client reports through its callbacks, one list per kind. Only updates and
// terminations also enter `events`; a test that wants to place a completion among them has to
// append it itself.
struct Recorder
{
    QList<QJsonObject> updates;
    QList<model::PermissionRequest> permissions;
    QStringList logs;
    QStringList terminations;
    QList<model::ProviderUsage> usages;
    // Everything in arrival order, to check that updates precede completions.
    QStringList events;

    // The callbacks keep a bare pointer to this recorder, so it must outlive the client. The
    // fixture ensures that by holding the recorder as a member while the tests hold the client as
    // a local, which is destroyed first.
    void attach(ClaudeCodeClient &client)
    {
        client.onSessionUpdate = [this](const QJsonObject &update) {
            updates << update;
            events << QStringLiteral("update");
        };
        client.onPermissionRequest
            = [this](const model::PermissionRequest &request) { permissions << request; };
        client.onLog = [this](const QString &text) { logs << text; };
        client.onUnexpectedTermination = [this](const QString &text) {
            terminations << text;
            events << QStringLiteral("termination");
        };
        client.onUsageUpdate = [this](const model::ProviderUsage &usage) { usages << usage; };
    }
};

// Gives each test its own temporary folder, which serves as the workspace and also holds the fake
// executable and its record. Since the folder is a member, it is still there when a test's local
// client is destroyed.
class ClaudeCodeClientTest : public ::testing::Test
{
protected:
    // Writes the peer for `steps` and returns a client configured to run it, with the recorder
    // already attached so that no early callback is missed. Nothing is launched until start is
    // called. An effort of nullopt and one of "default" are different inputs here, although
    // neither is meant to choose a level.
    std::unique_ptr<ClaudeCodeClient> makeClient(const QJsonArray &steps,
        model::GrokPermissionMode mode = model::GrokPermissionMode::ask,
        std::optional<QString> effort = std::nullopt)
    {
        m_record = m_dir.path() + QStringLiteral("/record.jsonl");
        const QString exe
            = kt::makeScriptedPeer(m_dir.path(), QStringLiteral("claude"), steps, m_record);
        ClaudeCodeClient::Configuration config;
        config.executable = exe;
        config.workspacePath = m_dir.path();
        config.model = QStringLiteral("sonnet");
        config.effort = effort;
        config.permissionMode = mode;
        auto client = std::make_unique<ClaudeCodeClient>(config);
        m_recorder.attach(*client);
        return client;
    }

    // Starts the client and waits up to ten seconds for the completion. Without `existing` a new
    // session is begun, with it that session is resumed. After a timeout the returned optional is
    // empty, which is why several tests check `result &&` before they look inside.
    std::optional<StartResult> start(
        ClaudeCodeClient &client, const std::optional<QString> &existing = std::nullopt)
    {
        std::optional<StartResult> result;
        client.start(existing, [&result](const StartResult &r) { result = r; });
        EXPECT_TRUE(kt::waitUntil([&] { return result.has_value(); }, 10000));
        return result;
    }

    QTemporaryDir m_dir;
    // Set by makeClient, so readPeerRecord has nothing to read before that call.
    QString m_record;
    Recorder m_recorder;
};

} // namespace

// Pins the whole command line in order, so adding, dropping or moving an option in the client has
// to be matched here. The mode fullAccess must become "bypassPermissions" and the effort "high"
// must be passed on.
TEST_F(ClaudeCodeClientTest, StartsWithTheExactArgumentVectorAndHandshake)
{
    auto client = makeClient(
        withHandshake(""), model::GrokPermissionMode::fullAccess, QStringLiteral("high"));
    const auto result = start(*client);
    ASSERT_TRUE(result && result->succeeded());
    const QString sessionID = result->value().sessionId;
    EXPECT_EQ(sessionID, sessionID.toLower());
    // A UUID in text form without braces has 32 hexadecimal digits and 4 hyphens, hence 36
    // characters; with braces it would have 38. The same id must appear in the --session-id
    // argument below, so the client chooses the id and the peer is told about it.
    EXPECT_EQ(sessionID.size(), 36);
    EXPECT_FALSE(result->value().replayedSession);
    client->stop();

    const auto record = kt::readPeerRecord(m_record);
    EXPECT_EQ(record.argv,
        (QStringList { "--output-format", "stream-json", "--verbose", "--input-format",
            "stream-json", "--include-partial-messages", "--permission-prompt-tool", "stdio",
            "--setting-sources=user,project,local", "--permission-mode", "bypassPermissions",
            "--model", "sonnet", "--effort", "high", "--session-id=" + sessionID }));
    EXPECT_EQ(record.cwd, m_dir.path());
    EXPECT_EQ(record.environment.value(QStringLiteral("CLAUDE_CODE_ENTRYPOINT")).toString(),
        QStringLiteral("kestrove"));
    ASSERT_FALSE(record.received.isEmpty());
    // The first message must match as a whole object, so an extra field in the initialize request
    // would also fail here, as would leaving out the null "hooks".
    EXPECT_EQ(record.received.first(),
        QJsonDocument::fromJson(R"({"type":"control_request","request_id":"kestrove_1",
                  "request":{"subtype":"initialize","hooks":null}})")
            .object());
}

// A resumed session keeps the id it was given, reports itself as replayed and passes --resume
// where a new one passes --session-id. The effort "default" must produce no --effort option at
// all, not the option with that word as its value.
TEST_F(ClaudeCodeClientTest, ResumesAndOmitsDefaultEffort)
{
    auto client = makeClient(
        withHandshake(""), model::GrokPermissionMode::auto_, QStringLiteral("default"));
    const auto result = start(*client, QStringLiteral("abc-123"));
    ASSERT_TRUE(result && result->succeeded());
    EXPECT_EQ(result->value().sessionId, QStringLiteral("abc-123"));
    EXPECT_TRUE(result->value().replayedSession);
    client->stop();
    const auto argv = kt::readPeerRecord(m_record).argv;
    EXPECT_FALSE(argv.contains(QStringLiteral("--effort")));
    // Nine arguments come before the permission mode, from --output-format at index 0 to
    // --setting-sources at index 8, so the option and its value sit at 9 and 10. An argument
    // inserted ahead of them shifts this position.
    EXPECT_EQ(argv.mid(9, 2), (QStringList { "--permission-mode", "auto" }));
    EXPECT_EQ(argv.last(), QStringLiteral("--resume=abc-123"));
}

// Follows one turn through the kinds of message a runtime mixes together. The text and thinking
// arrive twice, first as deltas and then whole in the assistant message, and must be reported
// once; the tool call also arrives twice but is reported both times, because only the second
// carries its input.
TEST_F(ClaudeCodeClientTest, StreamedTurnWithThinkingTextAndToolUse)
{
    auto client = makeClient(withHandshake(R"(
        {"send": {"type": "system", "subtype": "init", "session_id": "from-init"}},
        {"expect": {"type": "user", "message": {"role": "user", "content": "hello"},
                    "parent_tool_use_id": null, "session_id": "from-init"}},
        {"raw": "this is not json"},
        {"raw": "[1, 2]"},
        {"send": {"type": "stream_event", "event": {"type": "content_block_delta",
                  "delta": {"type": "thinking_delta", "thinking": "pondering"}}}},
        {"send": {"type": "stream_event", "event": {"type": "content_block_delta",
                  "delta": {"type": "text_delta", "text": "Hel"}}}},
        {"send": {"type": "stream_event", "event": {"type": "content_block_delta",
                  "delta": {"type": "text_delta", "text": ""}}}},
        {"send": {"type": "stream_event", "event": {"type": "content_block_delta",
                  "delta": {"type": "text_delta", "text": "lo"}}}},
        {"send": {"type": "stream_event", "event": {"type": "content_block_start",
                  "content_block": {"type": "tool_use", "id": "tool-1", "name": "Bash"}}}},
        {"send": {"type": "assistant", "message": {"content": [
                  {"type": "thinking", "thinking": "pondering"},
                  {"type": "text", "text": "Hello"},
                  {"type": "tool_use", "id": "tool-1", "name": "Bash", "input": {"command": "ls"}}]}}},
        {"send": {"type": "system", "subtype": "task_notification", "task_id": "t-9",
                  "summary": "Indexing"}},
        {"send": {"type": "user", "message": {"content": "tool result"}}},
        {"send": {"type": "result", "subtype": "success", "is_error": false,
                  "session_id": "after-turn", "result": "Hello"}}
    )"));
    ASSERT_TRUE(start(*client)->succeeded());
    // The prompt must carry the session id of the init message, which may arrive after the
    // start has completed.
    ASSERT_TRUE(kt::waitUntil([&] { return client->sessionID() == QStringLiteral("from-init"); }));
    std::optional<PromptResult> prompt;
    // The recorder does not see prompt completions, so the test adds its own entry to `events`.
    // With "completion" as the last entry, the updates are known to have been delivered before the
    // turn was reported as finished.
    client->sendPrompt(QStringLiteral("hello"), [&](const PromptResult &r) {
        prompt = r;
        m_recorder.events << QStringLiteral("completion");
    });
    ASSERT_TRUE(kt::waitUntil([&] { return prompt.has_value(); }, 10000));
    ASSERT_TRUE(prompt->succeeded()) << prompt->error().localizedDescription().toStdString();
    EXPECT_EQ(prompt->value().value(QStringLiteral("result")).toString(), QStringLiteral("Hello"));
    // The result message brought a new session id, which replaces the one from the init message.
    // The client therefore follows the runtime's latest id, not the one it started with.
    EXPECT_EQ(client->sessionID(), QStringLiteral("after-turn"));

    // Read after the turn has ended, when the client still holds the id used for that turn's
    // chunks. Thought chunks use the same id with the prefix "thought-", so the two streams do not
    // merge into one message.
    const QString messageID = client->assistantMessageID();
    const auto chunk = [](const char *kind, const QString &id, const char *text) {
        return QJsonObject { { "sessionUpdate", kind }, { "messageId", id },
            { "content", QJsonObject { { "type", "text" }, { "text", text } } } };
    };
    // Six updates come out of the script. The empty text delta gives none, and neither does the
    // user message with the tool result. Tool "tool-1" appears first with an empty rawInput, from
    // the start of its block, and again with {"command": "ls"}; a receiver can match the two by
    // toolCallId. The task notification becomes an update whose toolCallId is the task id "t-9".
    const QList<QJsonObject> expected {
        chunk("agent_thought_chunk", QStringLiteral("thought-") + messageID, "pondering"),
        chunk("agent_message_chunk", messageID, "Hel"),
        chunk("agent_message_chunk", messageID, "lo"),
        QJsonObject { { "sessionUpdate", "tool_call" }, { "toolCallId", "tool-1" },
            { "title", "Bash" }, { "status", "in_progress" }, { "rawInput", QJsonObject() } },
        QJsonObject { { "sessionUpdate", "tool_call" }, { "toolCallId", "tool-1" },
            { "title", "Bash" }, { "status", "in_progress" },
            { "rawInput", QJsonObject { { "command", "ls" } } } },
        QJsonObject { { "sessionUpdate", "tool_call_update" }, { "toolCallId", "t-9" },
            { "title", "Indexing" }, { "status", "completed" } },
    };
    EXPECT_EQ(m_recorder.updates, expected);
    EXPECT_EQ(m_recorder.events.last(), QStringLiteral("completion"));
    // Lines that are not a JSON object go to the log with their newline and do not disturb the
    // turn. "[1, 2]" is valid JSON but an array, so it is treated like the plain text line.
    EXPECT_TRUE(m_recorder.logs.contains(QStringLiteral("this is not json\n")));
    EXPECT_TRUE(m_recorder.logs.contains(QStringLiteral("[1, 2]\n")));
    client->stop();
}

// The counterpart of the streamed turn: with no deltas before it, the text of the assistant
// message is the only copy and has to be reported. The script's tool_use block has neither id nor
// name, which exercises the substitutes for both.
TEST_F(ClaudeCodeClientTest, AssistantTextIsUsedWhenNothingWasStreamed)
{
    auto client = makeClient(withHandshake(R"(
        {"expect": {"type": "user"}},
        {"send": {"type": "assistant", "message": {"content": [
                  {"type": "text", "text": "Whole answer"},
                  {"type": "tool_use"}]}}},
        {"send": {"type": "result", "is_error": false}}
    )"));
    ASSERT_TRUE(start(*client)->succeeded());
    std::optional<PromptResult> prompt;
    client->sendPrompt(QStringLiteral("x"), [&](const PromptResult &r) { prompt = r; });
    ASSERT_TRUE(kt::waitUntil([&] { return prompt.has_value(); }, 10000));
    ASSERT_EQ(m_recorder.updates.size(), 2);
    EXPECT_EQ(m_recorder.updates[0].value("content").toObject().value("text").toString(),
        QStringLiteral("Whole answer"));
    EXPECT_EQ(m_recorder.updates[0].value("messageId").toString(), client->assistantMessageID());
    EXPECT_EQ(m_recorder.updates[1].value("title").toString(), QStringLiteral("Claude tool"));
    // The block had no id, so the client made one: 36 characters, the length of a UUID without
    // braces. The title falls back in the same way to "Claude tool".
    EXPECT_EQ(m_recorder.updates[1].value("toolCallId").toString().size(), 36);
    client->stop();
}

// A message past the line limit is not read: the turn ends with a clear failure.
TEST_F(ClaudeCodeClientTest, AnOversizedLineEndsTheTurn)
{
    // 64 MiB is 64 * 1024 * 1024 = 67108864 bytes, so the burst is one byte over the limit. The
    // peer then only waits for its input to close, which means the failure has to come from the
    // client's own limit and not from an exit of the peer.
    auto client = makeClient(withHandshake(R"(
        {"expect": {"type": "user"}},
        {"burst": 67108865},
        {"waitEof": true}
    )"));
    ASSERT_TRUE(start(*client)->succeeded());
    std::optional<PromptResult> prompt;
    client->sendPrompt(QStringLiteral("x"), [&](const PromptResult &r) { prompt = r; });
    // The long timeout leaves room for a slow machine to push 64 MiB through the pipe.
    ASSERT_TRUE(kt::waitUntil([&] { return prompt.has_value(); }, 180000));
    ASSERT_FALSE(prompt->succeeded());
    EXPECT_EQ(prompt->error().localizedDescription(),
        QStringLiteral("Claude Code sent a message larger than 64 MiB, so the turn was ended."));
    client->stop();
}

// Takes three control requests through one turn: one allowed, one denied and one of a subtype the
// client does not support. The unsupported one must still be answered, with an error that carries
// its request_id, and must not reach the owner as a question.
TEST_F(ClaudeCodeClientTest, PermissionQuestionsAllowDenyAndUnsupportedRequests)
{
    auto client = makeClient(withHandshake(R"(
        {"expect": {"type": "user"}},
        {"send": {"type": "control_request", "request_id": "perm-a",
                  "request": {"subtype": "can_use_tool", "tool_name": "Bash",
                              "input": {"command": "ls", "cwd": "/tmp"}}}},
        {"expect": {"type": "control_response", "response": {"subtype": "success",
                    "request_id": "perm-a", "response": {"behavior": "allow",
                    "updatedInput": {"command": "ls", "cwd": "/tmp"}}}}},
        {"send": {"type": "control_request", "request_id": "perm-b",
                  "request": {"subtype": "can_use_tool", "display_name": "Write file",
                              "tool_name": "Write", "input": {"path": "x"}}}},
        {"expect": {"type": "control_response", "response": {"subtype": "success",
                    "request_id": "perm-b", "response": {"behavior": "deny",
                    "message": "Denied by the user in kestrove."}}}},
        {"send": {"type": "control_request", "request_id": "hook-1",
                  "request": {"subtype": "hook_callback"}}},
        {"expect": {"type": "control_response", "response": {"subtype": "error",
                    "request_id": "hook-1",
                    "error": "kestrove does not support this Claude control request."}}},
        {"send": {"type": "result", "is_error": false}}
    )"));
    ASSERT_TRUE(start(*client)->succeeded());
    std::optional<PromptResult> prompt;
    client->sendPrompt(QStringLiteral("go"), [&](const PromptResult &r) { prompt = r; });

    ASSERT_TRUE(kt::waitUntil([&] { return m_recorder.permissions.size() == 1; }, 10000));
    const model::PermissionRequest first = m_recorder.permissions[0];
    // The runtime names its requests with strings such as "perm-a", while the owner gets numbers.
    // They count up from 100000, so the second question below is 100001, and the client maps the
    // number back to the string when it answers.
    EXPECT_EQ(first.id, 100000);
    EXPECT_EQ(first.title, QStringLiteral("Bash"));
    // The detail is the tool input as indented JSON, hence the space after the colon. Keys come in
    // sorted order, so "command" stands before "cwd".
    EXPECT_TRUE(first.detail.contains(QStringLiteral("\"command\": \"ls\"")));
    EXPECT_LT(first.detail.indexOf(QStringLiteral("command")),
        first.detail.indexOf(QStringLiteral("cwd")));
    EXPECT_EQ(first.options,
        (QList<model::PermissionOption> { { "claude-deny", "Deny", "reject_once" },
            { "claude-allow-once", "Allow once", "allow_once" } }));
    client->respondToPermission(first.id, QStringLiteral("claude-allow-once"));
    client->respondToPermission(first.id, QStringLiteral("claude-allow-once")); // already answered

    ASSERT_TRUE(kt::waitUntil([&] { return m_recorder.permissions.size() == 2; }, 10000));
    EXPECT_EQ(m_recorder.permissions[1].id, 100001);
    // This request has both names, and display_name "Write file" wins over tool_name "Write". The
    // first request had only a tool_name, which then served as the title.
    EXPECT_EQ(m_recorder.permissions[1].title, QStringLiteral("Write file"));
    client->respondToPermission(100001, QStringLiteral("claude-deny"));

    ASSERT_TRUE(kt::waitUntil([&] { return prompt.has_value(); }, 10000));
    EXPECT_TRUE(prompt->succeeded());
    client->stop();
    // The duplicate answer wrote nothing: one allow, one deny, one error.
    int answers = 0;
    // Adds one for each matching line, since a true comparison counts as 1. The error sent for
    // "hook-1" has the same type as the two permission answers, so the sum is 3; a second answer
    // to the first question would make it 4.
    for (const QJsonObject &line : kt::readPeerRecord(m_record).received)
        answers += line.value("type").toString() == QLatin1String("control_response");
    EXPECT_EQ(answers, 3);
}

// In this mode the client answers can_use_tool by itself, at once and with the tool's input
// returned unchanged as updatedInput. The owner's permission callback must stay silent.
TEST_F(ClaudeCodeClientTest, FullAccessAllowsWithoutAsking)
{
    auto client = makeClient(withHandshake(R"(
        {"expect": {"type": "user"}},
        {"send": {"type": "control_request", "request_id": "perm-a",
                  "request": {"subtype": "can_use_tool", "tool_name": "Bash", "input": {"a": 1}}}},
        {"expect": {"type": "control_response", "response": {"request_id": "perm-a",
                    "response": {"behavior": "allow", "updatedInput": {"a": 1}}}}},
        {"send": {"type": "result", "is_error": false}}
    )"),
        model::GrokPermissionMode::fullAccess);
    ASSERT_TRUE(start(*client)->succeeded());
    std::optional<PromptResult> prompt;
    client->sendPrompt(QStringLiteral("go"), [&](const PromptResult &r) { prompt = r; });
    ASSERT_TRUE(kt::waitUntil([&] { return prompt.has_value(); }, 10000));
    EXPECT_TRUE(prompt->succeeded());
    EXPECT_TRUE(m_recorder.permissions.isEmpty());
    client->stop();
}

// Cancelling sends an interrupt and then denies the question still open, in the order the script
// expects them. The interrupt is "kestrove_2" because the handshake took "kestrove_1" and prompts
// use no request id. It is the runtime's result message that then ends the turn.
TEST_F(ClaudeCodeClientTest, CancelInterruptsAndDeniesOpenQuestions)
{
    auto client = makeClient(withHandshake(R"(
        {"expect": {"type": "user"}},
        {"send": {"type": "control_request", "request_id": "perm-x",
                  "request": {"subtype": "can_use_tool", "tool_name": "Bash", "input": {}}}},
        {"expect": {"type": "control_request", "request_id": "kestrove_2",
                    "request": {"subtype": "interrupt"}}},
        {"expect": {"type": "control_response", "response": {"request_id": "perm-x",
                    "response": {"behavior": "deny"}}}},
        {"send": {"type": "control_response",
                  "response": {"subtype": "success", "request_id": "kestrove_2"}}},
        {"send": {"type": "result", "is_error": true, "subtype": "error_during_execution"}}
    )"));
    ASSERT_TRUE(start(*client)->succeeded());
    std::optional<PromptResult> prompt;
    client->sendPrompt(QStringLiteral("go"), [&](const PromptResult &r) { prompt = r; });
    // A second prompt while the turn runs fails at once and leaves the turn alone.
    std::optional<PromptResult> second;
    client->sendPrompt(QStringLiteral("again"), [&](const PromptResult &r) { second = r; });
    ASSERT_TRUE(kt::waitUntil([&] { return second.has_value(); }, 10000));
    EXPECT_EQ(second->error().localizedDescription(),
        QStringLiteral("Claude Code is already handling a prompt."));

    ASSERT_TRUE(kt::waitUntil([&] { return m_recorder.permissions.size() == 1; }, 10000));
    client->cancel();
    ASSERT_TRUE(kt::waitUntil([&] { return prompt.has_value(); }, 10000));
    ASSERT_FALSE(prompt->succeeded());
    ASSERT_TRUE(prompt->error().runtimeError());
    EXPECT_EQ(prompt->error().runtimeError()->kind, AgentRuntimeError::Kind::protocolError);
    // The result has neither "errors" nor "result" text, so its subtype serves as the message.
    EXPECT_EQ(prompt->error().localizedDescription(), QStringLiteral("error_during_execution"));
    // The question is gone: a late answer writes nothing.
    client->respondToPermission(m_recorder.permissions[0].id, QStringLiteral("claude-allow-once"));
    client->stop();
}

// Three failing turns on one connection show that an error result ends its turn but not the
// session. They also cover where the message comes from: the "errors" list, the "result" text, or
// a fixed sentence when the runtime sends neither.
TEST_F(ClaudeCodeClientTest, ErrorResultsAreClassifiedAndRateLimitsReported)
{
    auto client = makeClient(withHandshake(R"(
        {"expect": {"type": "user", "message": {"content": "one"}}},
        {"send": {"type": "rate_limit_event", "rate_limit_info": {"utilization": 0.42,
                  "resets_at": 1800000000, "status": "allowed", "rate_limit_type": "five_hour"}}},
        {"send": {"type": "result", "is_error": true, "api_error_status": 429,
                  "errors": ["Too many requests", "try later"]}},
        {"expect": {"type": "user", "message": {"content": "two"}}},
        {"send": {"type": "rate_limit_event", "rate_limit_info": {"status": "rejected"}}},
        {"send": {"type": "result", "is_error": true, "api_error_status": 500,
                  "result": "Request was UNAUTHORIZED"}},
        {"expect": {"type": "user", "message": {"content": "three"}}},
        {"send": {"type": "result", "is_error": true}}
    )"));
    ASSERT_TRUE(start(*client)->succeeded());
    // Runs one prompt to its end and returns its result. The script waits for the texts "one",
    // "two" and "three" in this order, so the calls below cannot be rearranged.
    const auto turn = [&](const char *text) {
        std::optional<PromptResult> prompt;
        client->sendPrompt(QString::fromUtf8(text), [&](const PromptResult &r) { prompt = r; });
        EXPECT_TRUE(kt::waitUntil([&] { return prompt.has_value(); }, 10000));
        return *prompt;
    };
    const PromptResult one = turn("one");
    ASSERT_TRUE(one.error().runtimeError());
    EXPECT_EQ(one.error().runtimeError()->kind, AgentRuntimeError::Kind::usageLimit);
    EXPECT_EQ(one.error().runtimeError()->provider, model::AgentProvider::claude);
    // Several entries in "errors" are joined with "; ". The kind above follows from status 429, as
    // the text holds none of the words tested as limits elsewhere.
    EXPECT_EQ(one.error().localizedDescription(), QStringLiteral("Too many requests; try later"));
    EXPECT_TRUE(one.error().isUsageLimitFailure());

    const PromptResult two = turn("two");
    // Status 500 says nothing about signing in; the word "UNAUTHORIZED" in the text decides,
    // whatever its case.
    EXPECT_EQ(two.error().runtimeError()->kind, AgentRuntimeError::Kind::authentication);
    EXPECT_FALSE(two.error().isUsageLimitFailure());

    const PromptResult three = turn("three");
    EXPECT_EQ(three.error().runtimeError()->kind, AgentRuntimeError::Kind::protocolError);
    EXPECT_EQ(three.error().localizedDescription(),
        QStringLiteral("Claude Code could not complete the turn."));

    // Three turns but two rate limit events, so usage is reported per event and not per turn.
    ASSERT_EQ(m_recorder.usages.size(), 2);
    const model::ProviderUsage &first = m_recorder.usages[0];
    EXPECT_EQ(first.provider, model::AgentProvider::claude);
    ASSERT_TRUE(first.primaryUsedPercent);
    // The runtime sends a fraction and the model holds a percentage: 0.42 becomes 42. The
    // comparison is approximate because 0.42 has no exact binary form. The reset time is read as
    // seconds since the epoch.
    EXPECT_NEAR(*first.primaryUsedPercent, 42.0, 1e-9);
    EXPECT_EQ(first.resetsAt, QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    EXPECT_EQ(first.planType, QStringLiteral("five_hour"));
    EXPECT_FALSE(first.exhausted);
    EXPECT_FALSE(first.secondaryUsedPercent);
    // "rejected" marks the limit as used up even though the event has no utilization; the
    // percentage then stays unset instead of becoming 0 or 100.
    EXPECT_TRUE(m_recorder.usages[1].exhausted);
    EXPECT_FALSE(m_recorder.usages[1].primaryUsedPercent);
    client->stop();
}

// The usage limit is checked before authentication, by status as well as by text: 429 beats "login
// required", and "QUOTA" beats 401. Swapping the two checks would send a user who has run out of
// quota to the sign-in path. What matches neither is a protocolError.
TEST(ClaudeErrorKindTest, FirstMatchingRuleWins)
{
    using Kind = AgentRuntimeError::Kind;
    EXPECT_EQ(ClaudeCodeClient::errorKind(QStringLiteral("login required"), 429), Kind::usageLimit);
    EXPECT_EQ(ClaudeCodeClient::errorKind(QStringLiteral("Monthly QUOTA"), 401), Kind::usageLimit);
    EXPECT_EQ(ClaudeCodeClient::errorKind(QStringLiteral("nope"), 403), Kind::authentication);
    EXPECT_EQ(ClaudeCodeClient::errorKind(QStringLiteral("Authentication failed"), std::nullopt),
        Kind::authentication);
    EXPECT_EQ(ClaudeCodeClient::errorKind(QStringLiteral("boom"), 500), Kind::protocolError);
}

// With nothing on standard error, the exit status is all there is to report. The open turn and the
// owner must get the same sentence.
TEST_F(ClaudeCodeClientTest, ExitWithoutStderrFailsTheTurnWithItsStatus)
{
    auto client = makeClient(withHandshake(R"(
        {"expect": {"type": "user"}},
        {"exit": 1}
    )"));
    ASSERT_TRUE(start(*client)->succeeded());
    std::optional<PromptResult> prompt;
    client->sendPrompt(QStringLiteral("go"), [&](const PromptResult &r) { prompt = r; });
    // The completion and the termination callback are separate deliveries, so the test waits for
    // both before it checks either.
    ASSERT_TRUE(kt::waitUntil(
        [&] { return prompt.has_value() && !m_recorder.terminations.isEmpty(); }, 10000));
    EXPECT_EQ(prompt->error().localizedDescription(),
        QStringLiteral("Claude Code exited with status 1."));
    // This failure carries the client's own domain, unlike the failed results above, which hold an
    // AgentRuntimeError.
    EXPECT_EQ(prompt->error().domain(), ClaudeCodeClientError::domain);
    EXPECT_EQ(m_recorder.terminations,
        QStringList { QStringLiteral("Claude Code exited with status 1.") });

    std::optional<PromptResult> after;
    // Once the process is gone a new prompt fails with its own message and does not start the
    // runtime again.
    client->sendPrompt(QStringLiteral("again"), [&](const PromptResult &r) { after = r; });
    ASSERT_TRUE(kt::waitUntil([&] { return after.has_value(); }, 10000));
    EXPECT_EQ(
        after->error().localizedDescription(), QStringLiteral("Claude Code is not connected."));
}

// The peer exits before it answers the handshake, so it is the start that fails. Its standard
// error is preferred to the exit status and is trimmed for the message, while the log keeps the
// spaces and the newline as they came.
TEST_F(ClaudeCodeClientTest, StderrBecomesTheTerminationMessage)
{
    auto client = makeClient(script(R"([
        {"expect": {"type": "control_request"}},
        {"stderr": "  Invalid API key \n"},
        {"sleep": 0.1},
        {"exit": 2}
    ])"));
    const auto result = start(*client);
    ASSERT_TRUE(result && !result->succeeded());
    EXPECT_EQ(result->error().localizedDescription(), QStringLiteral("Invalid API key"));
    ASSERT_TRUE(kt::waitUntil([&] { return !m_recorder.terminations.isEmpty(); }, 10000));
    EXPECT_EQ(m_recorder.logs.join(QString()), QStringLiteral("  Invalid API key \n"));
}

// A runtime printing one endless line that is not JSON costs no more than its start in the
// log; its standard error is kept only as far as a message needs it.
TEST_F(ClaudeCodeClientTest, LongLinesAndStandardErrorAreBounded)
{
    auto client = makeClient(script(R"([
        {"expect": {"type": "control_request"}},
        {"burst": 100000, "stream": "stdout"},
        {"raw": "short line"},
        {"burst": 90000, "stream": "stderr"},
        {"stderr": "Invalid API key\n"},
        {"sleep": 0.1},
        {"exit": 2}
    ])"));
    const auto result = start(*client);
    ASSERT_TRUE(result && !result->succeeded());
    // The last 64 KiB of standard error are kept. Of these 65536 characters, "Invalid API key"
    // takes 15 and the newlines before and after it take 2, which leaves 65536 - 17 = 65519 of the
    // 90000 x. The final newline is trimmed, so the message shows only the one in the middle.
    EXPECT_EQ(result->error().localizedDescription(),
        QString(64 * 1024 - 17, QLatin1Char('x')) + QStringLiteral("\nInvalid API key"));
    ASSERT_TRUE(kt::waitUntil([&] { return !m_recorder.terminations.isEmpty(); }, 10000));
    // Standard output and standard error are separate pipes: their order in the log is free.
    EXPECT_TRUE(m_recorder.logs.contains(QString(4096, QLatin1Char('x')) + QLatin1Char('\n')));
    EXPECT_FALSE(m_recorder.logs.contains(QString(100000, QLatin1Char('x')) + QLatin1Char('\n')));
    EXPECT_TRUE(m_recorder.logs.contains(QStringLiteral("short line\n")));
}

// Stopping is the owner's own decision, so the open turn fails with "Claude Code stopped." but
// onUnexpectedTermination must not be called.
TEST_F(ClaudeCodeClientTest, StopFailsTheTurnWithoutUnexpectedTermination)
{
    auto client = makeClient(withHandshake(R"({"expect": {"type": "user"}})"));
    ASSERT_TRUE(start(*client)->succeeded());
    std::optional<PromptResult> prompt;
    client->sendPrompt(QStringLiteral("go"), [&](const PromptResult &r) { prompt = r; });
    client->stop();
    ASSERT_TRUE(kt::waitUntil([&] { return prompt.has_value(); }, 10000));
    EXPECT_EQ(prompt->error().localizedDescription(), QStringLiteral("Claude Code stopped."));
    // The condition is never true, so this simply lets 300 ms pass, in which a wrongly posted
    // termination would show up.
    kt::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(m_recorder.terminations.isEmpty());
}

// The first write ends inside the two-byte character é, and the pause lets the second arrive as a
// separate read. Nothing of the first write is expected in the message or the log, not even its
// plain letters. The colour sequences around the second are removed before the text is used for
// either.
TEST_F(ClaudeCodeClientTest, ColouredStderrIsReadWithoutEscapesAndCutCharactersAreDropped)
{
    auto client = makeClient(script(R"([
        {"expect": {"type": "control_request"}},
        {"stderr": "caf\u00e9", "cut": 1},
        {"sleep": 0.2},
        {"stderr": "\u001b[31mInvalid API key\u001b[39m\n"},
        {"sleep": 0.1},
        {"exit": 2}
    ])"));
    const auto result = start(*client);
    ASSERT_TRUE(result && !result->succeeded());
    EXPECT_EQ(result->error().localizedDescription(), QStringLiteral("Invalid API key"));
    ASSERT_TRUE(kt::waitUntil([&] { return !m_recorder.terminations.isEmpty(); }, 10000));
    EXPECT_EQ(m_recorder.terminations, QStringList { QStringLiteral("Invalid API key") });
    EXPECT_EQ(m_recorder.logs.join(QString()), QStringLiteral("Invalid API key\n"));
}

// The peer closes its input before it answers the handshake, so once start has completed the
// prompt is written to a pipe that nobody reads. That write error has to fail the turn without
// waiting for the process to end.
TEST_F(ClaudeCodeClientTest, TurnFailsAtOnceWhenTheRuntimeClosesItsInput)
{
    auto client = makeClient(script(R"([
        {"expect": {"type": "control_request", "request_id": "kestrove_1"}},
        {"closeStdin": true},
        {"send": {"type": "control_response",
                  "response": {"subtype": "success", "request_id": "kestrove_1", "response": {}}}},
        {"sleep": 4}
    ])"));
    ASSERT_TRUE(start(*client)->succeeded());
    QElapsedTimer timer;
    timer.start();
    std::optional<PromptResult> prompt;
    client->sendPrompt(QStringLiteral("go"), [&](const PromptResult &r) { prompt = r; });
    ASSERT_TRUE(kt::waitUntil([&] { return prompt.has_value(); }, 10000));
    // The peer lives for another 4 seconds, so a failure within 3 cannot come from its exit.
    EXPECT_LT(timer.elapsed(), 3000);
    ASSERT_FALSE(prompt->succeeded());
    // The system's text for EPIPE depends on platform and locale, so it is looked up instead of
    // written out.
    EXPECT_EQ(prompt->error().localizedDescription(), QString::fromLocal8Bit(std::strerror(EPIPE)));
    client->stop();
}

// How claude 2.1.346 answers a prompt while signed out: the assistant message carries the
// error code, the result the missing credential.
TEST_F(ClaudeCodeClientTest, SignedOutTurnIsAnAuthenticationFailureByItsCodes)
{
    // Both results say "subtype": "success" and yet are failures, because is_error decides. The
    // two turns carry the same text and differ only in their codes.
    auto client = makeClient(withHandshake(R"(
        {"expect": {"type": "user", "message": {"content": "one"}}},
        {"send": {"type": "assistant", "message": {"id": "m1", "type": "message", "role": "assistant",
                  "model": "<synthetic>", "content": [{"type": "text", "text": "Invalid API key · Fix external API key"}]},
                  "parent_tool_use_id": null, "session_id": "s1", "error": "authentication_failed"}},
        {"send": {"type": "result", "subtype": "success", "is_error": true, "duration_ms": 12,
                  "num_turns": 1, "result": "Invalid API key · Fix external API key", "session_id": "s1",
                  "api_error": "no_credential"}},
        {"expect": {"type": "user", "message": {"content": "two"}}},
        {"send": {"type": "result", "subtype": "success", "is_error": true,
                  "result": "Invalid API key · Fix external API key", "session_id": "s1"}}
    )"));
    ASSERT_TRUE(start(*client)->succeeded());
    const auto turn = [&](const char *text) {
        std::optional<PromptResult> prompt;
        client->sendPrompt(QString::fromUtf8(text), [&](const PromptResult &r) { prompt = r; });
        EXPECT_TRUE(kt::waitUntil([&] { return prompt.has_value(); }, 10000));
        return *prompt;
    };
    const PromptResult one = turn("one");
    ASSERT_TRUE(one.error().runtimeError());
    EXPECT_EQ(one.error().runtimeError()->kind, AgentRuntimeError::Kind::authentication);
    EXPECT_EQ(one.error().localizedDescription(),
        QStringLiteral("Invalid API key · Fix external API key"));
    // The codes belong to their turn: without them the text rule decides.
    const PromptResult two = turn("two");
    // "Invalid API key" matches no text rule for authentication, so this turn is a protocolError.
    // Had the codes of the first turn been kept, it would wrongly be an authentication failure
    // again.
    EXPECT_EQ(two.error().runtimeError()->kind, AgentRuntimeError::Kind::protocolError);
    client->stop();
}

// Covers the overload that also takes the error codes of the assistant message and of the result.
// Either code is enough for authentication, even against status 429 and a text about the usage
// limit. A "rate_limit" code is not acted on: with the text "boom" and no status it stays a
// protocolError. With both codes empty, text and status decide as in the shorter overload.
TEST(ClaudeErrorKindTest, RuntimeCodesComeBeforeTheText)
{
    using Kind = AgentRuntimeError::Kind;
    const struct
    {
        const char *assistantError;
        const char *apiError;
        const char *text;
        std::optional<int> status;
        Kind kind;
    } cases[] = {
        { "authentication_failed", "", "You have hit your usage limit", 429, Kind::authentication },
        { "", "no_credential", "boom", std::nullopt, Kind::authentication },
        { "rate_limit", "", "boom", std::nullopt, Kind::protocolError },
        { "", "", "Please run /login", std::nullopt, Kind::authentication },
        { "", "", "quota", std::nullopt, Kind::usageLimit },
    };
    for (const auto &c : cases) {
        // Names the failing row in the output, as the assertion itself is the same line for the
        // whole table.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ClaudeCodeClient::errorKind(QString::fromUtf8(c.assistantError),
                      QString::fromUtf8(c.apiError), QString::fromUtf8(c.text), c.status),
            c.kind);
    }
}

// Uses no fixture because nothing can be launched. The failure must still arrive through the
// completion, and only after start has returned, so that callers see the same order as for a real
// start. A failed start leaves the client unconnected, and a later prompt is refused.
TEST(ClaudeCodeClientStandaloneTest, MissingExecutableFailsStart)
{
    ClaudeCodeClient client({ QStringLiteral("/nonexistent/claude"), QStringLiteral("/tmp"),
        QStringLiteral("sonnet"), std::nullopt, model::GrokPermissionMode::ask });
    std::optional<StartResult> result;
    client.start(std::nullopt, [&](const StartResult &r) { result = r; });
    EXPECT_FALSE(result.has_value()); // delivered asynchronously
    ASSERT_TRUE(kt::waitUntil([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(result->error().localizedDescription(),
        QStringLiteral("The Claude Code CLI is not installed."));
    std::optional<PromptResult> prompt;
    client.sendPrompt(QStringLiteral("x"), [&](const PromptResult &r) { prompt = r; });
    ASSERT_TRUE(kt::waitUntil([&] { return prompt.has_value(); }, 5000));
    EXPECT_EQ(
        prompt->error().localizedDescription(), QStringLiteral("Claude Code is not connected."));
}

// One JSON line is written in two pieces with a pause between them, so the client has to hold the
// first until the newline comes. Exactly one update shows that the pieces were joined, and the
// empty log shows that neither was taken for a line of its own that is not JSON.
TEST_F(ClaudeCodeClientTest, LineSplitAcrossReadsIsParsedOnce)
{
    auto client = makeClient(withHandshake(R"(
        {"expect": {"type": "user"}},
        {"raw": "{\"type\": \"stream_event\", \"event\": {\"type\": \"content_block_delta\", ", "newline": false},
        {"sleep": 0.1},
        {"raw": "\"delta\": {\"type\": \"text_delta\", \"text\": \"joined\"}}}"},
        {"send": {"type": "result", "is_error": false}}
    )"));
    ASSERT_TRUE(start(*client)->succeeded());
    std::optional<PromptResult> prompt;
    client->sendPrompt(QStringLiteral("x"), [&](const PromptResult &r) { prompt = r; });
    ASSERT_TRUE(kt::waitUntil([&] { return prompt.has_value(); }, 10000));
    ASSERT_EQ(m_recorder.updates.size(), 1);
    EXPECT_EQ(m_recorder.updates[0].value("content").toObject().value("text").toString(),
        QStringLiteral("joined"));
    EXPECT_TRUE(m_recorder.logs.isEmpty());
    client->stop();
}
