#include "agents/CodexAppServerClient.h"
#include "agents/CodexTestSupport.h"
#include "model/GrokPermissionMode.h"
#include "model/PermissionRequest.h"
#include "model/ProviderUsage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace kestrove::agents;
using namespace kestrove::testing;
using namespace kestrove::testing::codex;
using kestrove::model::AgentProvider;
using kestrove::model::GrokPermissionMode;
using kestrove::model::PermissionRequest;
using kestrove::model::ProviderUsage;

namespace {

// Holds one client, its peer's files and everything the client reported. GoogleTest builds a new
// fixture for each test, so the lists start empty.
class CodexClientTest : public ::testing::Test
{
protected:
    // The order matters: stop, deliver what stopping queued while client and lists still exist,
    // release the client, then deliver what its destruction queued. The callbacks capture this
    // fixture, so a call arriving after it is gone would write into dead members.
    void TearDown() override
    {
        // The client is null when a test has already released it itself.
        if (client) {
            client->stop();
            QCoreApplication::sendPostedEvents();
            client.reset();
            QCoreApplication::sendPostedEvents();
        }
    }

    // Prepares the record file, the project directory and a peer that plays the script, then hands
    // over to makeClientFor. The child is not launched here; that waits for startClient.
    void makeClient(const QJsonArray &script, GrokPermissionMode mode = GrokPermissionMode::ask,
        std::optional<QString> model = std::nullopt, std::optional<QString> effort = std::nullopt)
    {
        recordPath = dir.filePath(QStringLiteral("record.jsonl"));
        workspace = dir.filePath(QStringLiteral("project"));
        // The child runs with this directory as its working directory, so it has to exist before
        // the start.
        QDir().mkpath(workspace);
        const QString exe = makeScriptedPeer(
            dir.filePath(QStringLiteral("bin")), QStringLiteral("codex"), script, recordPath);
        makeClientFor(exe, mode, model, effort);
    }

    // Called directly by tests that supply their own executable path, such as one that does not
    // exist.
    void makeClientFor(const QString &exe, GrokPermissionMode mode = GrokPermissionMode::ask,
        std::optional<QString> model = std::nullopt, std::optional<QString> effort = std::nullopt)
    {
        // Keeps a workspace set by makeClient or by the test itself, and falls back to the
        // temporary directory otherwise.
        if (workspace.isEmpty())
            workspace = dir.path();
        client = std::make_shared<CodexAppServerClient>(exe, workspace, model, effort, mode);
        // The callbacks are in place before start is called, so even the earliest log line or
        // usage report is caught.
        client->onSessionUpdate = [this](const SessionUpdate &update) { updates << update; };
        client->onPermissionRequest = [this](const PermissionRequest &r) { permissions << r; };
        client->onUsageUpdate = [this](const ProviderUsage &usage) { usages << usage; };
        client->onLog = [this](const QString &text) { logs << text; };
        client->onUnexpectedTermination = [this](const QString &text) { terminations << text; };
    }

    // Gives an empty optional when no answer came within 15 seconds. The EXPECT records that
    // failure but does not end the test, which is why callers test the optional before looking
    // inside.
    std::optional<StartResult> startClient(const std::optional<QString> &existing = std::nullopt)
    {
        std::optional<StartResult> result;
        client->start(existing, [&result](const StartResult &r) { result = r; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 15000));
        return result;
    }

    // Sends a prompt; the result lands in `promptResults` (every completion call is kept).
    void sendPrompt(const QString &text)
    {
        client->sendPrompt(text, [this](const PromptResult &r) { promptResults.push_back(r); });
    }

    // The count is the total since the list was last cleared, not the number of further results:
    // after one finished prompt, the next is awaited with 2.
    bool waitForPrompt(int count = 1)
    {
        return waitUntil([&] { return int(promptResults.size()) >= count; }, 15000);
    }

    // The lines the fake runtime read, once at least `count` have arrived.
    QList<QJsonObject> received(int count)
    {
        // A timeout is not reported here; the list then simply holds fewer lines, so callers that
        // index into it check its size first.
        waitUntil([&] { return readPeerRecord(recordPath).received.size() >= count; }, 15000);
        return readPeerRecord(recordPath).received;
    }

    // A message without params gives an empty object, so contains() on the result answers false
    // instead of failing.
    QJsonObject params(const QJsonObject &message)
    {
        return message.value(QStringLiteral("params")).toObject();
    }

    // Declared before the client and therefore destroyed after it: the files are deleted once the
    // client member is gone.
    QTemporaryDir dir;
    QString recordPath;
    QString workspace;
    std::shared_ptr<CodexAppServerClient> client;
    QList<SessionUpdate> updates;
    QList<PermissionRequest> permissions;
    QList<ProviderUsage> usages;
    QStringList logs;
    QStringList terminations;
    std::vector<PromptResult> promptResults;
};

// The two steps that accept a prompt: wait for turn/start and reply with a running turn. The
// default id is 4 because the handshake uses up 1 to 3. The turn stays open until the script sends
// an event that ends it.
QJsonArray turn(const char *turnID = "U1", int startID = 4)
{
    return QJsonArray {
        json(QStringLiteral(R"({"expect": {"id": %1, "method": "turn/start"}})")
                 .arg(startID)
                 .toUtf8()
                 .constData()),
        json(QStringLiteral(R"({"reply": {"turn": {"id": "%1", "status": "inProgress"}}})")
                 .arg(QLatin1String(turnID))
                 .toUtf8()
                 .constData()),
    };
}

// Ends the turn opened by turn(): the default "U1" matches its reply and "T1" is the thread that
// handshake() hands out. A status other than "completed" makes the prompt fail.
QJsonObject turnCompleted(const char *turnID = "U1", const char *status = "completed")
{
    // The two-argument form of arg() fills both places in one pass, so a "%" inside the turn id
    // could not be taken for a placeholder.
    return notify(QStringLiteral("turn/completed"),
        QStringLiteral(R"({"threadId": "T1", "turn": {"id": "%1", "status": "%2"}})")
            .arg(QLatin1String(turnID), QLatin1String(status))
            .toUtf8()
            .constData());
}

} // namespace

// ---------------------------------------------------------------------------------------
// Handshake and parameters

TEST_F(CodexClientTest, FreshClientWritesInitializeInitializedThreadStartThenRateLimitRead)
{
    makeClient(handshake());
    const auto result = startClient();
    ASSERT_TRUE(result && result->succeeded())
        << result->error().localizedDescription().toStdString();
    // The flag is false because the thread is new; a resumed thread gives true.
    EXPECT_EQ(result->value(), (AgentStartResult { QStringLiteral("T1"), false }));

    // The start can be reported before the peer has read the rate-limit request, so the fourth
    // line is waited for separately.
    const QList<QJsonObject> lines = received(4);
    ASSERT_EQ(lines.size(), 4);
    // Whole objects are compared, so an extra or missing field fails too.
    EXPECT_EQ(lines[0], json(R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {
        "clientInfo": {"name": "kestrove", "title": "kestrove", "version": "0.10.1"},
        "capabilities": {"experimentalApi": true}}})"));
    // "initialized" is a notification and has no id. It takes no number either, so the thread
    // request that follows is 2.
    EXPECT_EQ(lines[1], json(R"({"jsonrpc": "2.0", "method": "initialized"})"));
    EXPECT_EQ(lines[2].value(QStringLiteral("id")).toInt(), 2);
    EXPECT_EQ(lines[2].value(QStringLiteral("method")).toString(), QStringLiteral("thread/start"));
    EXPECT_EQ(lines[3],
        json(R"({"jsonrpc": "2.0", "id": 3, "method": "account/rateLimits/read", "params": {}})"));

    const PeerRecord peer = readPeerRecord(recordPath);
    EXPECT_EQ(peer.argv, QStringList { QStringLiteral("app-server") });
    // Both paths are resolved first, because a temporary directory can be reached through a
    // symbolic link and the child would then report the other spelling.
    EXPECT_EQ(QDir(peer.cwd).canonicalPath(), QDir(workspace).canonicalPath());
    // Codex runs on the subscription, never on an API key of ours.
    EXPECT_FALSE(peer.environment.contains(QStringLiteral("OPENAI_API_KEY")));
    EXPECT_FALSE(peer.environment.contains(QStringLiteral("CODEX_API_KEY")));

    // Usage comes from the reply to request 3, which the start does not wait for, so it may arrive
    // later.
    ASSERT_TRUE(waitUntil([&] { return !usages.isEmpty(); }));
    EXPECT_EQ(usages[0].primaryUsedPercent, 12.0);
}

TEST_F(CodexClientTest, PermissionModesMapToPolicyReviewerAndSandbox)
{
    // Asking and automatic mode share policy and sandbox and differ in the reviewer alone. Full
    // access turns both the questions and the sandbox off.
    const struct
    {
        GrokPermissionMode mode;
        const char *policy;
        const char *reviewer;
        const char *sandbox;
        // The thread request takes the sandbox as a plain name, the turn request as an object, so
        // each case lists both forms.
        const char *sandboxPolicy; // %1 stands for the workspace
    } cases[] = {
        { GrokPermissionMode::ask, "on-request", "user", "workspace-write",
            R"({"type": "workspaceWrite", "writableRoots": ["%1"], "networkAccess": false})" },
        { GrokPermissionMode::auto_, "on-request", "auto_review", "workspace-write",
            R"({"type": "workspaceWrite", "writableRoots": ["%1"], "networkAccess": false})" },
        { GrokPermissionMode::fullAccess, "never", "user", "danger-full-access",
            R"({"type": "dangerFullAccess"})" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.policy + std::string(" ") + c.reviewer);
        // Each case needs its own peer and directory because executable and mode are fixed when
        // the client is built. The directory goes away at the end of the pass, so the client has
        // to be stopped and released before that.
        QTemporaryDir caseDir;
        recordPath = caseDir.filePath(QStringLiteral("record.jsonl"));
        // Set before makeClientFor, which leaves a workspace that is not empty alone; otherwise
        // the second case would still use the first one's directory.
        workspace = caseDir.path();
        // The fixture lives through all the cases, so without this index 0 would still be the
        // first case's result.
        promptResults.clear();
        const QString exe
            = makeScriptedPeer(caseDir.filePath(QStringLiteral("bin")), QStringLiteral("codex"),
                concat({ handshake(), turn(), QJsonArray { turnCompleted() } }), recordPath);
        makeClientFor(exe, c.mode, QStringLiteral("gpt-5.1-codex"), QStringLiteral("high"));
        ASSERT_TRUE(startClient()->succeeded());
        sendPrompt(QStringLiteral("hello"));
        ASSERT_TRUE(waitForPrompt());
        EXPECT_TRUE(promptResults[0].succeeded());

        const QList<QJsonObject> lines = received(5);
        // The turn request is the fifth line, index 4. More lines may follow, since usage is read
        // again after a turn, so the check asks for at least five.
        ASSERT_GE(lines.size(), 5);
        const QJsonObject thread = params(lines[2]);
        // Effort is absent from the thread request, although one was configured; it goes out with
        // the turn.
        EXPECT_EQ(thread,
            (QJsonObject { { QStringLiteral("cwd"), workspace },
                { QStringLiteral("approvalPolicy"), QLatin1String(c.policy) },
                { QStringLiteral("approvalsReviewer"), QLatin1String(c.reviewer) },
                { QStringLiteral("sandbox"), QLatin1String(c.sandbox) },
                { QStringLiteral("model"), QStringLiteral("gpt-5.1-codex") } }));
        EXPECT_EQ(
            lines[4].value(QStringLiteral("method")).toString(), QStringLiteral("turn/start"));
        EXPECT_EQ(lines[4].value(QStringLiteral("id")).toInt(), 4);
        const QJsonObject expectedTurn { { QStringLiteral("threadId"), QStringLiteral("T1") },
            { QStringLiteral("input"),
                QJsonArray { QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                    { QStringLiteral("text"), QStringLiteral("hello") } } } },
            { QStringLiteral("approvalPolicy"), QLatin1String(c.policy) },
            { QStringLiteral("approvalsReviewer"), QLatin1String(c.reviewer) },
            { QStringLiteral("sandboxPolicy"),
                json(QString::fromUtf8(c.sandboxPolicy)
                         .replace(QStringLiteral("%1"), workspace)
                         .toUtf8()
                         .constData()) },
            { QStringLiteral("model"), QStringLiteral("gpt-5.1-codex") },
            { QStringLiteral("effort"), QStringLiteral("high") } };
        EXPECT_EQ(params(lines[4]), expectedTurn);
        // Does TearDown's work early, while the case directory still exists and before the next
        // pass replaces the client.
        client->stop();
        QCoreApplication::sendPostedEvents();
        client.reset();
    }
}

TEST_F(CodexClientTest, WithoutModelAndEffortNoRequestCarriesThem)
{
    makeClient(concat({ handshake(), turn(), QJsonArray { turnCompleted() } }));
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("hi"));
    ASSERT_TRUE(waitForPrompt());
    const QList<QJsonObject> lines = received(5);
    // contains() would be true for a null value as well, so these checks require the keys to be
    // left out altogether.
    EXPECT_FALSE(params(lines[2]).contains(QStringLiteral("model")));
    EXPECT_FALSE(params(lines[2]).contains(QStringLiteral("effort")));
    EXPECT_FALSE(params(lines[4]).contains(QStringLiteral("model")));
    EXPECT_FALSE(params(lines[4]).contains(QStringLiteral("effort")));
}

TEST_F(CodexClientTest, ResumedThreadReportsReplayedSession)
{
    // thread/resume takes the place of thread/start and so has id 2. The "*" accepts any cwd,
    // since the temporary path differs from run to run. The script never answers the rate-limit
    // read, which shows that the start does not depend on it.
    makeClient(steps({
        R"({"expect": {"id": 1, "method": "initialize"}})",
        R"({"reply": {}})",
        R"({"expect": {"method": "initialized"}})",
        R"({"expect": {"id": 2, "method": "thread/resume", "params": {"threadId": "OLD", "cwd": "*"}}})",
        R"({"reply": {"thread": {"id": "OLD"}}})",
    }));
    const auto result = startClient(QStringLiteral("OLD"));
    ASSERT_TRUE(result && result->succeeded());
    EXPECT_EQ(result->value(), (AgentStartResult { QStringLiteral("OLD"), true }));
}

TEST_F(CodexClientTest, FailedResumeFallsBackToANewThread)
{
    // The ids show the order: 2 is the resume, 3 the rate-limit read and 4 the fallback
    // thread/start. The read is sent without waiting for the outcome of the resume, so the new
    // thread request comes after it. A client that held the read back until a thread existed would
    // swap 3 and 4 and break this script.
    makeClient(steps({
        R"({"expect": {"id": 1, "method": "initialize"}})",
        R"({"reply": {}})",
        R"({"expect": {"method": "initialized"}})",
        R"({"expect": {"id": 2, "method": "thread/resume"}})",
        R"({"replyError": {"code": -32000, "message": "no rollout found"}})",
        R"({"expect": {"id": 3, "method": "account/rateLimits/read"}})",
        R"({"expect": {"id": 4, "method": "thread/start"}})",
        R"({"reply": {"thread": {"id": "NEW"}}})",
    }));
    const auto result = startClient(QStringLiteral("OLD"));
    ASSERT_TRUE(result && result->succeeded());
    // The caller asked for "OLD" but gets "NEW" with the flag false, which tells it that the old
    // conversation was not restored.
    EXPECT_EQ(result->value(), (AgentStartResult { QStringLiteral("NEW"), false }));
}

TEST_F(CodexClientTest, ThreadResultWithoutIdFailsTheStart)
{
    // With "skip" the peer passes over lines that do not match, here the initialized notification.
    // The thread id in the reply is the number 5, and an id that is not text counts as missing.
    makeClient(steps({
        R"({"expect": {"id": 1, "method": "initialize"}})",
        R"({"reply": {}})",
        R"({"expect": {"id": 2, "method": "thread/start"}, "skip": true})",
        R"({"reply": {"thread": {"id": 5}}})",
    }));
    const auto result = startClient();
    ASSERT_TRUE(result && !result->succeeded());
    // The pointer is null when the error is not a runtime error, so it is checked before use.
    const AgentRuntimeError *error = result->error().runtimeError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, AgentRuntimeError::Kind::protocolError);
    EXPECT_EQ(error->message, QStringLiteral("Codex did not return a thread ID."));
}

TEST_F(CodexClientTest, MissingExecutableFailsTheStart)
{
    makeClientFor(dir.filePath(QStringLiteral("no-such-codex")));
    const auto result = startClient();
    ASSERT_TRUE(result && !result->succeeded());
    EXPECT_EQ(result->error().localizedDescription(),
        QStringLiteral("The Codex executable is not installed."));
    // A program that is not installed has no kind of its own; callers can tell it apart by the
    // message alone.
    EXPECT_EQ(result->error().runtimeError()->kind, AgentRuntimeError::Kind::protocolError);
}

TEST_F(CodexClientTest, PromptBeforeAThreadFailsAsNotConnected)
{
    // The client is built but never started, so no child and no thread exist. The failure still
    // arrives through the completion callback.
    makeClient(handshake());
    sendPrompt(QStringLiteral("too early"));
    ASSERT_TRUE(waitForPrompt());
    ASSERT_FALSE(promptResults[0].succeeded());
    EXPECT_EQ(
        promptResults[0].error().localizedDescription(), QStringLiteral("Codex is not connected."));
    // The kind is the same as after a stop, but the text differs: "is not connected" here,
    // "disconnected" there.
    EXPECT_EQ(promptResults[0].error().runtimeError()->kind, AgentRuntimeError::Kind::disconnected);
}

// ---------------------------------------------------------------------------------------
// Turns

TEST_F(CodexClientTest, TurnCompletedBeforeTheTurnStartReplyCompletesOnce)
{
    // The end of turn U9 is sent before the reply that names U9 as this prompt's turn. The pause
    // lets the client read the end on its own first, so it must remember a finished turn it cannot
    // place yet. If it dropped the notice, the prompt would wait forever after the reply.
    makeClient(concat({ handshake(),
        steps({
            R"({"expect": {"id": 4, "method": "turn/start"}})",
        }),
        QJsonArray { turnCompleted("U9") },
        steps({
            R"({"sleep": 0.1})",
            R"({"reply": {"turn": {"id": "U9", "status": "inProgress"}}})",
        }) }));
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("quick"));
    ASSERT_TRUE(waitForPrompt());
    ASSERT_TRUE(promptResults[0].succeeded());
    // The value is the turn object from the notification; the reply would have said "inProgress".
    EXPECT_EQ(promptResults[0].value(), json(R"({"id": "U9", "status": "completed"})"));
    // The condition is never true, so this just lets 200 ms pass with events still handled, enough
    // for a second completion to show up.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(promptResults.size(), 1u);
}

TEST_F(CodexClientTest, FailedTurnCarriesTheLastErrorNotificationUnlessItRetries)
{
    // Two errors arrive before the turn fails. The first has willRetry set and must not become the
    // reason; the second does not and is kept. The closing notification carries a status and no
    // text, so the message and the usage-limit kind have to come from that stored error.
    makeClient(concat({ handshake(), turn(),
        QJsonArray {
            notify(QStringLiteral("error"),
                R"({"turnId": "U1", "willRetry": true, "error": {"message": "retrying soon"}})"),
            notify(QStringLiteral("error"),
                R"({"turnId": "U1", "willRetry": false,
                        "error": {"message": "You've hit your usage limit.", "codexErrorInfo": "usageLimitExceeded"}})"),
            turnCompleted("U1", "failed") } }));
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("work"));
    ASSERT_TRUE(waitForPrompt());
    ASSERT_FALSE(promptResults[0].succeeded());
    const AgentError &error = promptResults[0].error();
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("You've hit your usage limit."));
    EXPECT_EQ(error.runtimeError()->kind, AgentRuntimeError::Kind::usageLimit);
    EXPECT_TRUE(error.isUsageLimitFailure());
}

// What codex 0.171 sends offline while it retries (recorded, ids renamed), then an error
// without retry: every retry and warning is passed on as a notice, and the last error ends
// the turn though no turn/completed follows.
TEST_F(CodexClientTest, OfflineRetriesAreNoticesAndAnErrorWithoutRetryEndsTheTurn)
{
    // The recording serves twice: its lines become the script, and the notices expected from the
    // client are worked out from the same lines.
    QJsonArray notifications;
    QStringList expected;
    const QByteArray recorded
        = readFile(QStringLiteral(KESTROVE_FIXTURES_DIR "/codex/offline-turn-notifications.jsonl"));
    for (const QByteArray &line : recorded.split('\n')) {
        // A newline at the end of the file makes split() return an empty last piece.
        if (line.isEmpty())
            continue;
        // Sent as raw text, so the client sees the recorded bytes and not a version written out
        // again.
        notifications.append(QJsonObject { { QStringLiteral("raw"), QString::fromUtf8(line) } });
        const QJsonObject params
            = QJsonDocument::fromJson(line).object().value(QStringLiteral("params")).toObject();
        // A missing willRetry is undefined and so differs from false, which keeps plain warnings
        // in the list. Warnings have their text directly in params, errors one level down. The
        // line left out is the error that says false, since it ends the turn instead of becoming a
        // notice.
        if (params.value(QStringLiteral("willRetry")) != QJsonValue(false))
            expected << (params.contains(QStringLiteral("message"))
                    ? params.value(QStringLiteral("message")).toString()
                    : params.value(QStringLiteral("error"))
                          .toObject()
                          .value(QStringLiteral("message"))
                          .toString());
    }
    // Guards the recording: if it were empty or cut short, the lists compared below could match
    // without proving anything.
    ASSERT_EQ(expected.size(), 7);
    // A late turn/completed of the ended turn changes nothing.
    notifications.append(turnCompleted("U1", "failed"));
    // The script continues past the deciding error, so the peer is still connected when the prompt
    // fails.
    makeClient(concat({ handshake(), turn(), notifications }));
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("hi"));
    ASSERT_TRUE(waitForPrompt());
    ASSERT_FALSE(promptResults[0].succeeded());
    EXPECT_EQ(promptResults[0].error().localizedDescription(),
        QStringLiteral("stream disconnected before completion: Connection refused (os error 111)"));
    QStringList notices;
    // Other kinds of update may be in the list, so the notices are picked out by type and keep
    // their order.
    for (const SessionUpdate &update : updates) {
        if (update.value(QStringLiteral("sessionUpdate"))
            == QJsonValue(QStringLiteral("runtime_notice")))
            notices << update.value(QStringLiteral("message")).toString();
    }
    EXPECT_EQ(notices, expected);
    EXPECT_EQ(notices.first(), QStringLiteral("Reconnecting... 2/5"));
    // Leaves time for the late turn/completed to be read; it must not complete the prompt a second
    // time.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(promptResults.size(), 1u);
}

// A message past the line limit is not read: the turn ends with a clear failure.
TEST_F(CodexClientTest, AnOversizedLineEndsTheTurn)
{
    // 64 MiB are 64 * 1024 * 1024 = 67108864 bytes, so the burst is one byte over the limit.
    // Waiting for end of input keeps the peer alive, so the failure comes from the limit and not
    // from a child that exited.
    makeClient(concat(
        { handshake(), turn(), steps({ R"({"burst": 67108865})", R"({"waitEof": true})" }) }));
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("hi"));
    // 64 MiB through a pipe take a while on a busy machine.
    ASSERT_TRUE(waitUntil([&] { return !promptResults.empty(); }, 180000));
    ASSERT_FALSE(promptResults[0].succeeded());
    EXPECT_EQ(promptResults[0].error().localizedDescription(),
        QStringLiteral("Codex sent a message larger than 64 MiB, so the turn was ended."));
}

TEST_F(CodexClientTest, TurnEndingWithoutErrorUsesTheStatusText)
{
    // No error notification comes before the end, so there is no stored message and the text is
    // built from the status, "interrupted".
    makeClient(concat({ handshake(), turn(), QJsonArray { turnCompleted("U1", "interrupted") } }));
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("work"));
    ASSERT_TRUE(waitForPrompt());
    ASSERT_FALSE(promptResults[0].succeeded());
    EXPECT_EQ(
        promptResults[0].error().localizedDescription(), QStringLiteral("Codex turn interrupted."));
    EXPECT_EQ(
        promptResults[0].error().runtimeError()->kind, AgentRuntimeError::Kind::protocolError);
}

TEST_F(CodexClientTest, ErrorObjectsAreClassified)
{
    // The kind comes from codexErrorInfo when that is text, or else from phrases in the message in
    // any letter case. A nested "error" object is read when the outer one has neither field. An
    // outer codexErrorInfo that is not text matches nothing, yet still hides the nested one: with
    // 7 outside and "unauthorized" inside the result is protocolError. Without a message the
    // caller's fallback text is used.
    const struct
    {
        const char *error;
        AgentRuntimeError::Kind kind;
        const char *message;
    } cases[] = {
        { R"({"message": "You have reached your USAGE Limit", "codexErrorInfo": "other"})",
            AgentRuntimeError::Kind::usageLimit, "You have reached your USAGE Limit" },
        { R"({"message": "quota", "codexErrorInfo": "usageLimitExceeded"})",
            AgentRuntimeError::Kind::usageLimit, "quota" },
        { R"({"codexErrorInfo": "unauthorized"})", AgentRuntimeError::Kind::authentication,
            "fallback" },
        { R"({"message": "Please login again"})", AgentRuntimeError::Kind::authentication,
            "Please login again" },
        { R"({"message": "401 Unauthorized"})", AgentRuntimeError::Kind::authentication,
            "401 Unauthorized" },
        // How codex 0.171 words a signed-out account.
        { R"({"message": "codex account authentication required to read rate limits"})",
            AgentRuntimeError::Kind::authentication,
            "codex account authentication required to read rate limits" },
        { R"({"message": "Not Authenticated"})", AgentRuntimeError::Kind::authentication,
            "Not Authenticated" },
        { R"({"error": {"message": "nested", "codexErrorInfo": "unauthorized"}})",
            AgentRuntimeError::Kind::authentication, "nested" },
        { R"({"message": "boom", "codexErrorInfo": {"usageLimitExceeded": true}})",
            AgentRuntimeError::Kind::protocolError, "boom" },
        { R"({"codexErrorInfo": 7, "error": {"codexErrorInfo": "unauthorized"}})",
            AgentRuntimeError::Kind::protocolError, "fallback" },
        { R"({})", AgentRuntimeError::Kind::protocolError, "fallback" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        // A static function, so the table runs without a child process or a client.
        const AgentRuntimeError error
            = CodexAppServerClient::runtimeError(json(c.error), QStringLiteral("fallback"));
        EXPECT_EQ(error.provider, AgentProvider::codex);
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.message, QString::fromUtf8(c.message));
    }
}

TEST_F(CodexClientTest, ErrorReplyToTheTurnFailsThePromptClassified)
{
    // The request itself is refused, so no turn ever exists and no turn/completed will come; the
    // reply alone has to finish the prompt.
    makeClient(concat({ handshake(),
        steps({
            R"({"expect": {"id": 4, "method": "turn/start"}})",
            R"({"replyError": {"code": -32000, "message": "unauthorized: sign in"}})",
        }) }));
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("work"));
    ASSERT_TRUE(waitForPrompt());
    ASSERT_FALSE(promptResults[0].succeeded());
    EXPECT_EQ(
        promptResults[0].error().runtimeError()->kind, AgentRuntimeError::Kind::authentication);
    EXPECT_EQ(
        promptResults[0].error().localizedDescription(), QStringLiteral("unauthorized: sign in"));
}

TEST_F(CodexClientTest, SignedOutRuntimeFailsTheTurnAsAuthentication)
{
    // The error code differs from the one in the test before, -32603 instead of -32000, and the
    // kind is the same: the wording decides.
    makeClient(concat({ handshake(),
        steps({
            R"({"expect": {"id": 4, "method": "turn/start"}})",
            R"({"replyError": {"code": -32603, "message": "codex account authentication required to read rate limits"}})",
        }) }));
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("work"));
    ASSERT_TRUE(waitForPrompt());
    ASSERT_FALSE(promptResults[0].succeeded());
    EXPECT_EQ(
        promptResults[0].error().runtimeError()->kind, AgentRuntimeError::Kind::authentication);
}

TEST_F(CodexClientTest, RuntimeThatClosesItsInputFailsTheStartAtOnce)
{
    // The peer closes its input and then answers initialize, so the client's next write, the
    // initialized notification, meets a closed pipe. The peer sleeps for 4 s afterwards, so a
    // failure in under 3 s must come from the write error and not from the child's exit.
    makeClient(steps({
        R"({"expect": {"id": 1, "method": "initialize"}})",
        R"({"closeStdin": true})",
        R"({"reply": {"userAgent": "codex"}})",
        R"({"sleep": 4})",
    }));
    QElapsedTimer timer;
    timer.start();
    const auto result = startClient();
    EXPECT_LT(timer.elapsed(), 3000);
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->succeeded());
    // The system's own text for EPIPE is expected. A write returns that error only if SIGPIPE is
    // ignored or blocked; by default the signal would end the process.
    EXPECT_EQ(result->error().localizedDescription(), QString::fromLocal8Bit(std::strerror(EPIPE)));
}

TEST_F(CodexClientTest, ColouredStderrReachesTheLogAndTerminationWithoutEscapes)
{
    // The line contains colour sequences around the date and the word ERROR. The pause before the
    // exit lets the client read it as ordinary log output first.
    makeClient(concat({ handshake(),
        steps({
            R"({"stderr": "\u001b[2m2026-01-01\u001b[0m \u001b[31mERROR\u001b[0m lost\n"})",
            R"({"sleep": 0.2})",
            R"({"exit": 1})",
        }) }));
    ASSERT_TRUE(startClient()->succeeded());
    ASSERT_TRUE(waitUntil([&] { return !terminations.isEmpty(); }, 10000));
    // The termination text is trimmed, while the log keeps its newline. The log is joined before
    // comparing because output may arrive in several pieces.
    EXPECT_EQ(terminations.first(), QStringLiteral("2026-01-01 ERROR lost"));
    EXPECT_EQ(logs.join(QString()), QStringLiteral("2026-01-01 ERROR lost\n"));
}

// ---------------------------------------------------------------------------------------
// Session updates

TEST_F(CodexClientTest, StreamedEventsBecomeSessionUpdates)
{
    // Messages and reasoning follow one rule: text that was streamed is not repeated on
    // completion. m1 streams "Hel" and "lo", so its final "Hello" adds nothing; m2 had no deltas
    // and is reported whole; the empty m3 and r3 give nothing. The summary parts of r2 are joined
    // with a newline. User messages, an item without a type and an item that is not an object are
    // ignored as well.
    QJsonArray events {
        notify(QStringLiteral("item/started"), R"({"item": {"type": "agentMessage", "id": "m1"}})"),
        notify(QStringLiteral("item/agentMessage/delta"), R"({"itemId": "m1", "delta": "Hel"})"),
        notify(QStringLiteral("item/agentMessage/delta"), R"({"itemId": "m1", "delta": "lo"})"),
        notify(QStringLiteral("item/completed"),
            R"({"item": {"type": "agentMessage", "id": "m1", "text": "Hello"}})"),
        notify(QStringLiteral("item/completed"),
            R"({"item": {"type": "agentMessage", "id": "m2", "text": "Whole"}})"),
        notify(QStringLiteral("item/completed"),
            R"({"item": {"type": "agentMessage", "id": "m3", "text": ""}})"),
        notify(QStringLiteral("item/reasoning/summaryTextDelta"),
            R"({"itemId": "r1", "delta": "think"})"),
        notify(QStringLiteral("item/completed"),
            R"({"item": {"type": "reasoning", "id": "r1", "summary": ["think"]}})"),
        notify(QStringLiteral("item/completed"),
            R"({"item": {"type": "reasoning", "id": "r2", "summary": ["a", "b"]}})"),
        notify(QStringLiteral("item/completed"),
            R"({"item": {"type": "reasoning", "id": "r3", "summary": []}})"),
        notify(QStringLiteral("item/reasoning/textDelta"), R"({"itemId": "r4", "delta": "raw"})"),
        notify(QStringLiteral("item/started"),
            R"({"item": {"type": "commandExecution", "id": "c1", "command": "ls"}})"),
        notify(QStringLiteral("item/completed"),
            R"({"item": {"type": "commandExecution", "id": "c1", "command": "ls",
            "cwd": "/w", "aggregatedOutput": "a.txt", "status": "completed"}})"),
        notify(QStringLiteral("item/completed"),
            R"({"item": {"type": "commandExecution", "id": "c2", "status": "declined"}})"),
        notify(QStringLiteral("item/started"),
            R"({"item": {"type": "fileChange", "id": "f1", "changes": [{"path": "a"}], "status": "inProgress"}})"),
        notify(QStringLiteral("item/completed"),
            R"({"item": {"type": "fileChange", "id": "f2", "status": "declined"}})"),
        notify(QStringLiteral("item/started"), R"({"item": {"type": "mcpToolCall", "id": "p1"}})"),
        notify(QStringLiteral("item/completed"),
            R"({"item": {"type": "mcpToolCall", "id": "p2", "server": "github",
            "tool": "search", "arguments": {"q": 1}, "status": "completed"}})"),
        notify(QStringLiteral("item/started"),
            R"({"item": {"type": "dynamicToolCall", "id": "d1", "tool": "browse", "arguments": [1, 2]}})"),
        notify(QStringLiteral("item/started"),
            R"({"item": {"type": "dynamicToolCall", "id": "d2", "status": "weird"}})"),
        notify(QStringLiteral("item/started"),
            R"({"item": {"type": "webSearch", "id": "w1", "query": "qt", "status": "completed"}})"),
        notify(QStringLiteral("item/completed"),
            R"({"item": {"type": "webSearch", "id": "w1", "query": "qt", "status": "failed"}})"),
        notify(QStringLiteral("item/completed"), R"({"item": {"type": "imageView", "id": "i1"}})"),
        notify(QStringLiteral("item/started"), R"({"item": {"type": "userMessage", "id": "u1"}})"),
        notify(QStringLiteral("item/started"), R"({"item": {"id": "x1"}})"),
        notify(QStringLiteral("item/started"), R"({"item": "not an object"})"),
        notify(QStringLiteral("turn/plan/updated"),
            R"({"plan": [{"step": "Read", "status": "completed"},
            {"step": "Write", "status": "inProgress"}, {"status": "declined"}]})"),
        notify(QStringLiteral("turn/plan/updated"), R"({})"),
        notify(QStringLiteral("turn/plan/updated"), R"({"plan": [{"step": "A"}, 3]})"),
        turnCompleted(),
    };
    makeClient(concat({ handshake(), turn(), events }));
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("go"));
    ASSERT_TRUE(waitForPrompt());
    ASSERT_TRUE(promptResults[0].succeeded());

    // A command that names no directory is reported with the workspace as its cwd, as for c1 at
    // its start and for c2.
    const QString ws = workspace;
    // The 29 events before the turn ends give 21 updates. "declined" becomes "failed", and an
    // unknown status such as "weird" passes through. Web searches and image views ignore the
    // status field: w1 says "completed" when it starts and "failed" when it ends, yet is reported
    // as in_progress and then completed. A plan step without text becomes "Task", and a single
    // entry that is not an object empties the whole plan.
    const QList<QJsonObject> expected {
        json(
            R"({"sessionUpdate": "agent_message_chunk", "messageId": "m1", "content": {"type": "text", "text": "Hel"}})"),
        json(
            R"({"sessionUpdate": "agent_message_chunk", "messageId": "m1", "content": {"type": "text", "text": "lo"}})"),
        json(
            R"({"sessionUpdate": "agent_message_chunk", "messageId": "m2", "content": {"type": "text", "text": "Whole"}})"),
        json(
            R"({"sessionUpdate": "agent_thought_chunk", "messageId": "reasoning-r1", "content": {"type": "text", "text": "think"}})"),
        json(
            R"({"sessionUpdate": "agent_thought_chunk", "messageId": "reasoning-r2", "content": {"type": "text", "text": "a\nb"}})"),
        json(
            R"({"sessionUpdate": "agent_thought_chunk", "messageId": "reasoning-r4", "content": {"type": "text", "text": "raw"}})"),
        json(QStringLiteral(
            R"({"sessionUpdate": "tool_call_update", "toolCallId": "c1", "title": "ls", "status": "in_progress",
            "rawInput": {"command": "ls", "cwd": "%1", "output": ""}})")
                 .arg(ws)
                 .toUtf8()
                 .constData()),
        json(
            R"({"sessionUpdate": "tool_call_update", "toolCallId": "c1", "title": "ls", "status": "completed",
            "rawInput": {"command": "ls", "cwd": "/w", "output": "a.txt"}})"),
        json(QStringLiteral(
            R"({"sessionUpdate": "tool_call_update", "toolCallId": "c2", "title": "Run command", "status": "failed",
            "rawInput": {"command": "", "cwd": "%1", "output": ""}})")
                 .arg(ws)
                 .toUtf8()
                 .constData()),
        json(
            R"({"sessionUpdate": "tool_call_update", "toolCallId": "f1", "title": "Edit files", "status": "in_progress",
            "rawInput": [{"path": "a"}]})"),
        json(
            R"({"sessionUpdate": "tool_call_update", "toolCallId": "f2", "title": "Edit files", "status": "failed",
            "rawInput": []})"),
        json(
            R"({"sessionUpdate": "tool_call_update", "toolCallId": "p1", "title": "MCP · tool", "status": "in_progress",
            "rawInput": {}})"),
        json(
            R"({"sessionUpdate": "tool_call_update", "toolCallId": "p2", "title": "github · search", "status": "completed",
            "rawInput": {"q": 1}})"),
        json(
            R"({"sessionUpdate": "tool_call_update", "toolCallId": "d1", "title": "browse", "status": "in_progress",
            "rawInput": [1, 2]})"),
        json(
            R"({"sessionUpdate": "tool_call_update", "toolCallId": "d2", "title": "Use tool", "status": "weird",
            "rawInput": {}})"),
        json(
            R"({"sessionUpdate": "tool_call_update", "toolCallId": "w1", "title": "Search the web", "status": "in_progress",
            "rawInput": {"query": "qt"}})"),
        json(
            R"({"sessionUpdate": "tool_call_update", "toolCallId": "w1", "title": "Search the web", "status": "completed",
            "rawInput": {"query": "qt"}})"),
        json(
            R"({"sessionUpdate": "tool_call_update", "toolCallId": "i1", "title": "View image", "status": "completed",
            "rawInput": {"path": ""}})"),
        json(R"({"sessionUpdate": "plan", "entries": [
            {"id": "codex-plan-0", "content": "Read", "status": "completed", "priority": "medium"},
            {"id": "codex-plan-1", "content": "Write", "status": "in_progress", "priority": "medium"},
            {"id": "codex-plan-2", "content": "Task", "status": "failed", "priority": "medium"}]})"),
        json(R"({"sessionUpdate": "plan", "entries": []})"),
        json(R"({"sessionUpdate": "plan", "entries": []})"),
    };
    // Stops the test on a different count, so the loop below cannot index past the end.
    ASSERT_EQ(updates.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(updates[i], expected[i])
            << "update " << i << ": " << QJsonDocument(updates[i]).toJson().toStdString();
}

TEST_F(CodexClientTest, ItemsWithoutIdGetAFreshIdPerNotification)
{
    // Both notifications describe the same image but carry no id, so nothing ties them together
    // and each becomes a tool call of its own.
    makeClient(concat({ handshake(), turn(),
        QJsonArray { notify(QStringLiteral("item/started"),
                         R"({"item": {"type": "imageView", "path": "/a.png"}})"),
            notify(QStringLiteral("item/completed"),
                R"({"item": {"type": "imageView", "path": "/a.png"}})"),
            turnCompleted() } }));
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("go"));
    ASSERT_TRUE(waitForPrompt());
    ASSERT_EQ(updates.size(), 2);
    const QString first = updates[0].value(QStringLiteral("toolCallId")).toString();
    const QString second = updates[1].value(QStringLiteral("toolCallId")).toString();
    // A UUID written without braces has 32 hex digits and 4 hyphens, 36 characters.
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(second.size(), 36);
    EXPECT_NE(first, second);
    EXPECT_EQ(updates[0].value(QStringLiteral("status")).toString(), QStringLiteral("in_progress"));
    EXPECT_EQ(updates[1].value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
}

TEST_F(CodexClientTest, UpdatesArriveBeforeTheTurnsCompletion)
{
    makeClient(concat({ handshake(), turn(),
        QJsonArray {
            notify(QStringLiteral("item/agentMessage/delta"), R"({"itemId": "m1", "delta": "x"})"),
            turnCompleted() } }));
    ASSERT_TRUE(startClient()->succeeded());
    // Starts at -1, so a completion that was never called differs from one that came before any
    // update.
    qsizetype updatesAtCompletion = -1;
    // Takes the count inside the completion itself. Counting after the wait would pass even if the
    // update had come second.
    client->sendPrompt(QStringLiteral("go"), [&](const PromptResult &r) {
        updatesAtCompletion = updates.size();
        promptResults.push_back(r);
    });
    ASSERT_TRUE(waitForPrompt());
    EXPECT_EQ(updatesAtCompletion, 1);
}

// ---------------------------------------------------------------------------------------
// Approvals

TEST_F(CodexClientTest, ApprovalRoundTripsForEachRequestMethod)
{
    const QString cmd = QStringLiteral("item/commandExecution/requestApproval");
    const QString file = QStringLiteral("item/fileChange/requestApproval");
    const QString perm = QStringLiteral("item/permissions/requestApproval");
    // The rules the table covers: a command request with a command field, even an empty one, is
    // titled "Run command", without it "Grant access". The detail joins command and reason with a
    // blank line, or uses a stock sentence when both are missing. An unknown option counts as a
    // refusal. A permissions request has no decision field: the reply repeats the requested object
    // to grant it and sends an empty one to refuse, or when the request was not an object.
    const struct
    {
        QString method;
        const char *params;
        const char *option;
        const char *title;
        const char *detail;
        const char *reply;
    } cases[] = {
        { cmd, R"({"command": "rm -rf build", "reason": "clean"})", "codex-allow-once",
            "Run command", "rm -rf build\n\nclean", R"({"decision": "accept"})" },
        { cmd, R"({"reason": "needs network"})", "codex-allow-session", "Grant access",
            "needs network", R"({"decision": "acceptForSession"})" },
        { cmd, R"({"command": ""})", "codex-reject", "Run command",
            "Codex is requesting permission to continue.", R"({"decision": "decline"})" },
        { file, R"({})", "codex-allow-once", "Edit files",
            "Codex is requesting permission to continue.", R"({"decision": "accept"})" },
        { file, R"({"reason": "write"})", "something-else", "Edit files", "write",
            R"({"decision": "decline"})" },
        { perm, R"({"permissions": {"network": true}})", "codex-allow-session", "Grant access",
            "Codex is requesting permission to continue.",
            R"({"permissions": {"network": true}, "scope": "session"})" },
        { perm, R"({"permissions": {"network": true}})", "codex-allow-once", "Grant access",
            "Codex is requesting permission to continue.",
            R"({"permissions": {"network": true}, "scope": "turn"})" },
        { perm, R"({"permissions": {"network": true}})", "codex-reject", "Grant access",
            "Codex is requesting permission to continue.",
            R"({"permissions": {}, "scope": "turn"})" },
        { perm, R"({"permissions": "all"})", "codex-allow-once", "Grant access",
            "Codex is requesting permission to continue.",
            R"({"permissions": {}, "scope": "turn"})" },
    };
    QJsonArray script = concat({ handshake(), turn() });
    // Starts well above the client's own request numbers, so an id from one side cannot be
    // confused with one from the other.
    int rpcID = 100;
    for (const auto &c : cases) {
        script.append(request(rpcID, c.method, c.params));
        QJsonObject reply { { QStringLiteral("id"), rpcID },
            { QStringLiteral("result"), json(c.reply) } };
        // The peer waits for this exact answer before it sends the next request, so a wrong reply
        // stalls the script and the test fails at the following wait.
        script.append(QJsonObject { { QStringLiteral("expect"), reply } });
        ++rpcID;
    }
    // A request whose id is text is answered under the same text.
    script.append(request(QStringLiteral("req-a"), cmd, R"({"command": "make"})"));
    // JSON-RPC allows ids that are text, and the answer has to repeat the same type.
    script.append(json(R"({"expect": {"id": "req-a", "result": {"decision": "accept"}}})"));
    script.append(turnCompleted());
    makeClient(script);
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("go"));

    // Nine cases and the request with the text id make ten.
    const int total = int(std::size(cases)) + 1;
    for (int i = 0; i < total; ++i) {
        // Requests arrive one at a time, each after the previous answer, so they have to be
        // answered inside this loop.
        ASSERT_TRUE(waitUntil([&] { return permissions.size() > i; })) << "request " << i;
        const PermissionRequest &r = permissions[i];
        // The id shown to the user is the client's own count from 1, not the peer's 100, 101 or
        // "req-a".
        EXPECT_EQ(r.id, i + 1);
        ASSERT_EQ(r.options.size(), 3);
        EXPECT_EQ(r.options[0].id, QStringLiteral("codex-allow-once"));
        EXPECT_EQ(r.options[0].name, QStringLiteral("Allow once"));
        EXPECT_EQ(r.options[0].kind, QStringLiteral("allow_once"));
        EXPECT_EQ(r.options[1].id, QStringLiteral("codex-allow-session"));
        EXPECT_EQ(r.options[1].name, QStringLiteral("Allow for this task"));
        EXPECT_EQ(r.options[1].kind, QStringLiteral("allow_always"));
        EXPECT_EQ(r.options[2].id, QStringLiteral("codex-reject"));
        EXPECT_EQ(r.options[2].name, QStringLiteral("Deny"));
        EXPECT_EQ(r.options[2].kind, QStringLiteral("reject_once"));
        if (i < int(std::size(cases))) {
            EXPECT_EQ(r.title, QString::fromUtf8(cases[i].title)) << i;
            EXPECT_EQ(r.detail, QString::fromUtf8(cases[i].detail)) << i;
            client->respondToPermission(r.id, QString::fromUtf8(cases[i].option));
            // A second answer to the same request sends nothing.
            client->respondToPermission(r.id, QStringLiteral("codex-reject"));
        } else {
            client->respondToPermission(r.id, QStringLiteral("codex-allow-once"));
        }
    }
    ASSERT_TRUE(waitForPrompt());
    EXPECT_TRUE(promptResults[0].succeeded());
    // Every answer went out exactly once: the peer matched each in turn, and nothing else
    // followed them but the usage refresh after the turn.
    const QList<QJsonObject> lines = received(5 + total + 1);
    // Five lines lead up to the turn, then come ten answers and the usage read, 16 in all. Lines
    // with a result are the answers, so a second reply to any request would push the count past
    // ten.
    int responses = 0;
    for (const QJsonObject &line : lines)
        responses += line.contains(QStringLiteral("result")) ? 1 : 0;
    EXPECT_EQ(responses, total);
}

TEST_F(CodexClientTest, UnknownServerRequestGetsMethodNotFoundAndUsesNoApprovalId)
{
    QJsonArray script = concat({ handshake(), turn() });
    script.append(request(7, QStringLiteral("item/tool/requestUserInput")));
    // -32601 is JSON-RPC's "method not found". Answering matters: a request left without a reply
    // would keep the runtime waiting.
    script.append(json(R"({"expect": {"id": 7, "error": {"code": -32601,
        "message": "kestrove does not support Codex request item/tool/requestUserInput."}}})"));
    script.append(request(8, QStringLiteral("item/fileChange/requestApproval")));
    script.append(json(R"({"expect": {"id": 8, "result": {"decision": "decline"}}})"));
    script.append(turnCompleted());
    makeClient(script);
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("go"));
    ASSERT_TRUE(waitUntil([&] { return !permissions.isEmpty(); }));
    // The unsupported request 7 was refused without using a number, so the first real approval is
    // still 1.
    EXPECT_EQ(permissions[0].id, 1);
    client->respondToPermission(1, QStringLiteral("codex-reject"));
    ASSERT_TRUE(waitForPrompt());
    EXPECT_TRUE(promptResults[0].succeeded());
}

TEST_F(CodexClientTest, CancelInterruptsTheTurnAndCancelsOpenApprovals)
{
    // Two approvals are left open when the turn is cancelled. The script wants the interrupt
    // first, as request 5 after turn/start, and then two cancel answers.
    QJsonArray script = concat({ handshake(), turn() });
    script.append(request(
        20, QStringLiteral("item/commandExecution/requestApproval"), R"({"command": "a"})"));
    script.append(request(
        21, QStringLiteral("item/commandExecution/requestApproval"), R"({"command": "b"})"));
    script.append(json(
        R"({"expect": {"id": 5, "method": "turn/interrupt", "params": {"threadId": "T1", "turnId": "U1"}}})"));
    script.append(json(R"({"reply": {}})"));
    // No id is given in these two steps, so the approvals may be answered in either order.
    script.append(json(R"({"expect": {"result": {"decision": "cancel"}}})"));
    script.append(json(R"({"expect": {"result": {"decision": "cancel"}}})"));
    script.append(turnCompleted("U1", "interrupted"));
    makeClient(script);
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("go"));
    // Both requests must be open before the cancel; one that arrived later would not be covered by
    // it.
    ASSERT_TRUE(waitUntil([&] { return permissions.size() == 2; }));
    client->cancel();
    ASSERT_TRUE(waitForPrompt());
    ASSERT_FALSE(promptResults[0].succeeded());
    EXPECT_EQ(
        promptResults[0].error().localizedDescription(), QStringLiteral("Codex turn interrupted."));
    // Late answers to cancelled approvals are ignored.
    client->respondToPermission(1, QStringLiteral("codex-allow-once"));
    // Its id is no longer open, so nothing may be written for it, even though the answer would
    // allow the command.
    client->respondToPermission(2, QStringLiteral("codex-allow-once"));
    // Five lines up to the turn, the interrupt, two cancel answers and the usage read make nine.
    const QList<QJsonObject> lines = received(9);
    // Gives a wrongly sent late answer time to reach the peer; the record is read again below for
    // that reason.
    waitUntil([] { return false; }, 200);
    int responses = 0;
    for (const QJsonObject &line : readPeerRecord(recordPath).received) {
        if (line.contains(QStringLiteral("result"))) {
            ++responses;
            EXPECT_EQ(
                line.value(QStringLiteral("result")).toObject(), json(R"({"decision": "cancel"})"));
        }
    }
    EXPECT_EQ(responses, 2);
}

// ---------------------------------------------------------------------------------------
// Stop and termination

TEST_F(CodexClientTest, StopFailsTheWaitingPromptOnceAndReportsNoTermination)
{
    const QString pidPath = dir.filePath(QStringLiteral("pid"));
    // The peer writes its pid and starts ignoring SIGTERM before the handshake, so both are in
    // place by the time the client can be stopped.
    makeClient(concat({ QJsonArray { writePid(pidPath), json(R"({"ignoreTerm": true})") },
        handshake(), turn() }));
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("long"));
    ASSERT_TRUE(waitUntil([&] { return received(5).size() >= 5; }));
    // The peer has read turn/start by now; this pause lets its reply come back, so the stop hits a
    // turn that is already running.
    waitUntil([] { return false; }, 100);
    client->stop();
    // A second stop must change nothing; the count of two results at the end would reveal a prompt
    // failed twice.
    client->stop();
    ASSERT_TRUE(waitForPrompt());
    ASSERT_FALSE(promptResults[0].succeeded());
    EXPECT_EQ(
        promptResults[0].error().localizedDescription(), QStringLiteral("Codex disconnected."));
    EXPECT_EQ(promptResults[0].error().runtimeError()->kind, AgentRuntimeError::Kind::disconnected);

    // A prompt after stop fails at once instead of waiting for an answer that cannot come.
    sendPrompt(QStringLiteral("after stop"));
    // Counts the earlier failure too, so 2 means the new prompt has its result.
    ASSERT_TRUE(waitForPrompt(2));
    ASSERT_FALSE(promptResults[1].succeeded());
    EXPECT_EQ(
        promptResults[1].error().localizedDescription(), QStringLiteral("Codex disconnected."));

    // A reset after stop fails the same way.
    std::optional<CodexAppServerClient::ResetResult> reset;
    client->consumeUsageReset([&](const CodexAppServerClient::ResetResult &r) { reset = r; });
    ASSERT_TRUE(waitUntil([&] { return reset.has_value(); }));
    EXPECT_FALSE(reset->succeeded());

    // Even a child that ignores SIGTERM is gone after the grace period, and says nothing.
    EXPECT_TRUE(processGone(readPid(pidPath), 6000));
    // Leaves time for a report of the child's end to arrive before checking that there was none: a
    // stop that was asked for is not an unexpected termination.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(terminations.isEmpty());
    EXPECT_EQ(promptResults.size(), 2u);
}

TEST_F(CodexClientTest, ChildExitingOnItsOwnReportsItsStatus)
{
    // The child leaves with the prompt still open and nothing on standard error. The two reports
    // differ: the prompt hears that Codex disconnected, the termination callback gets the exit
    // status.
    makeClient(concat({ handshake(),
        steps({ R"({"expect": {"id": 4, "method": "turn/start"}})", R"({"exit": 1})" }) }));
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("go"));
    ASSERT_TRUE(waitForPrompt());
    EXPECT_EQ(
        promptResults[0].error().localizedDescription(), QStringLiteral("Codex disconnected."));
    // Waited for separately, since the prompt's failure and the termination report need not come
    // together.
    ASSERT_TRUE(waitUntil([&] { return !terminations.isEmpty(); }));
    EXPECT_EQ(terminations, QStringList { QStringLiteral("Codex exited with status 1.") });
}

TEST_F(CodexClientTest, ChildExitingOnItsOwnReportsItsStandardError)
{
    // Text on standard error replaces the status sentence, so status 3 is not mentioned. The
    // report is trimmed, while the log keeps the leading blanks and the newline.
    makeClient(concat(
        { handshake(), steps({ R"({"stderr": "  panic: out of memory\n"})", R"({"exit": 3})" }) }));
    ASSERT_TRUE(startClient()->succeeded());
    ASSERT_TRUE(waitUntil([&] { return !terminations.isEmpty(); }));
    EXPECT_EQ(terminations, QStringList { QStringLiteral("panic: out of memory") });
    EXPECT_EQ(logs.join(QString()), QStringLiteral("  panic: out of memory\n"));
}

TEST_F(CodexClientTest, SplitAndJoinedLinesAreEachHandledOnce)
{
    // One message is sent in three pieces with pauses, so the client sees partial lines and must
    // keep them until the newline comes. The last piece also brings a line that is not JSON, an
    // empty line and a second complete message in one go. The closing reply has the text "4" as
    // its id, not the number, and must not disturb the turn.
    makeClient(concat({ handshake(), turn(),
        steps({
            R"({"raw": "{\"jsonrpc\":\"2.0\",\"method\":\"item/agentMessage/delta\",", "newline": false})",
            R"({"sleep": 0.05})",
            R"({"raw": "\"params\":{\"itemId\":\"m\",", "newline": false})",
            R"({"sleep": 0.05})",
            R"({"raw": "\"delta\":\"a\"}}\nnot json\n\n{\"jsonrpc\":\"2.0\",\"method\":\"item/agentMessage/delta\",\"params\":{\"itemId\":\"m\",\"delta\":\"b\"}}"})",
            R"({"raw": "{\"jsonrpc\":\"2.0\",\"id\":\"4\",\"result\":{}}"})",
        }),
        QJsonArray { turnCompleted() } }));
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("go"));
    ASSERT_TRUE(waitForPrompt());
    // Two deltas, two updates: nothing lost at the joins and nothing produced by the broken, empty
    // or mismatched lines.
    ASSERT_EQ(updates.size(), 2);
    EXPECT_EQ(updates[0]
                  .value(QStringLiteral("content"))
                  .toObject()
                  .value(QStringLiteral("text"))
                  .toString(),
        QStringLiteral("a"));
    EXPECT_EQ(updates[1]
                  .value(QStringLiteral("content"))
                  .toObject()
                  .value(QStringLiteral("text"))
                  .toString(),
        QStringLiteral("b"));
}

TEST_F(CodexClientTest, PromptAfterTheChildEndedFailsWithTheWriteError)
{
    makeClient(concat({ handshake(), steps({ R"({"exit": 0})" }) }));
    ASSERT_TRUE(startClient()->succeeded());
    // The client has to notice the exit first; a prompt sent earlier could still find the pipe
    // open and fail in another way. Status 0 is reported too, since nobody asked the child to
    // stop.
    ASSERT_TRUE(waitUntil([&] { return !terminations.isEmpty(); }));
    sendPrompt(QStringLiteral("anyone there?"));
    ASSERT_TRUE(waitForPrompt());
    ASSERT_FALSE(promptResults[0].succeeded());
    // Unlike the prompt after a stop, this one is really written, so the failure carries the
    // system's error. Its wording varies, so the text only has to be there.
    EXPECT_EQ(promptResults[0].error().domain(), QStringLiteral("POSIX"));
    EXPECT_FALSE(promptResults[0].error().localizedDescription().isEmpty());
}

TEST_F(CodexClientTest, CancelBeforeTheTurnIdIsKnownOnlyAnswersApprovals)
{
    // turn/start is left unanswered while an approval comes in, so at the time of the cancel the
    // client has no turn id to interrupt.
    QJsonArray script
        = concat({ handshake(), steps({ R"({"expect": {"id": 4, "method": "turn/start"}})" }) });
    script.append(request(30, QStringLiteral("item/fileChange/requestApproval")));
    script.append(json(R"({"expect": {"id": 30, "result": {"decision": "cancel"}}})"));
    // Written out with id 4 because the line the peer matched last is the approval answer, not the
    // turn request.
    script.append(
        json(R"({"send": {"jsonrpc": "2.0", "id": 4, "result": {"turn": {"id": "U1"}}}})"));
    script.append(turnCompleted());
    makeClient(script);
    ASSERT_TRUE(startClient()->succeeded());
    sendPrompt(QStringLiteral("go"));
    ASSERT_TRUE(waitUntil([&] { return !permissions.isEmpty(); }));
    client->cancel();
    ASSERT_TRUE(waitForPrompt());
    // The cancel did not stop the turn itself, so it runs to its normal end and counts as a
    // success.
    EXPECT_TRUE(promptResults[0].succeeded());
    for (const QJsonObject &line : readPeerRecord(recordPath).received)
        EXPECT_NE(
            line.value(QStringLiteral("method")).toString(), QStringLiteral("turn/interrupt"));
}

TEST_F(CodexClientTest, ReleasingTheClientEndsItsChild)
{
    const QString pidPath = dir.filePath(QStringLiteral("pid"));
    makeClient(concat({ QJsonArray { writePid(pidPath) }, handshake() }));
    ASSERT_TRUE(startClient()->succeeded());
    // Read while the child is known to run, since the client is gone by the next step.
    const qint64 pid = readPid(pidPath);
    ASSERT_GT(pid, 0);
    // Drops the fixture's reference without calling stop(), so ending the child is up to the
    // client's destructor. TearDown then finds a null client and does nothing.
    client.reset();
    EXPECT_TRUE(processGone(pid));
    EXPECT_TRUE(terminations.isEmpty());
}
