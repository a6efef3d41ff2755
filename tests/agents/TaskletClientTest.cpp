/*
 * Drives a TaskletClient against an HTTPS server inside the test process and checks the JSON it
 * posts, the session updates it emits and the result it hands back. The fixture makes a throwaway
 * certificate and adds it to the process-wide TLS defaults, which the client then picks up. send()
 * ties a Turn to the client's two callbacks; the tests then wait on that Turn, because the
 * request, the reply and the result travel through the event loop. The callbacks hold the Turn by
 * reference, so it has to stay alive while the client may still call back.
 */
#include "agents/TaskletClient.h"

#include "TaskletTestServer.h"
#include "model/AgentProvider.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::agents;
namespace kt = kestrove::testing;

namespace {

class TaskletClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "no TLS backend";
        m_cert = kt::TestCertificate::make(m_dir.path());
        // A fatal failure here, for instance when the openssl tool is missing, ends SetUp and
        // keeps the test body from running.
        ASSERT_TRUE(m_cert.has_value());
        // Only this test process trusts the certificate it just made; the client itself
        // verifies peers as it always does.
        m_savedTls = QSslConfiguration::defaultConfiguration();
        // Works on a copy, so that m_savedTls stays without the test certificate; the
        // untrusted-certificate test installs that saved value again.
        QSslConfiguration trusting = m_savedTls;
        trusting.addCaCertificate(m_cert->certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }

    void TearDown() override { QSslConfiguration::setDefaultConfiguration(m_savedTls); }

    struct Turn
    {
        QList<QJsonObject> updates;
        // A list size cannot be negative, so -1 means that send() has not finished.
        int updatesWhenSendReturned = -1;
        std::optional<PromptResult> result;
    };

    // Starts one prompt without waiting for its result. Calling it again replaces the update
    // handler, so later updates go to the new Turn.
    void send(TaskletClient &client, Turn &turn, const QString &prompt = QStringLiteral("Ship it"))
    {
        // Has to be set before sendPrompt, which emits the first update before it returns.
        client.onSessionUpdate = [&turn](const QJsonObject &update) { turn.updates << update; };
        client.sendPrompt(prompt, [&turn](const PromptResult &r) { turn.result = r; });
        // Read before the event loop runs again, so it counts just the updates made inside the
        // sendPrompt call.
        turn.updatesWhenSendReturned = int(turn.updates.size());
    }

    // Kept back by the server: the request stays open until the client ends it.
    static kt::FakeHttpResponse heldAnswer(const kt::FakeHttpRequest &)
    {
        kt::FakeHttpResponse response;
        response.hold = true;
        return response;
    }

    QTemporaryDir m_dir;
    std::optional<kt::TestCertificate> m_cert;
    QSslConfiguration m_savedTls;
};

} // namespace

TEST_F(TaskletClientTest, PostsTheTaskAndReportsAcceptance)
{
    kt::FakeHttpServer server(
        [](const kt::FakeHttpRequest &) {
            return kt::FakeHttpResponse { 202, "{\"queued\":true}" };
        },
        m_cert);
    TaskletClient client(
        QUrl(server.baseUrl() + QStringLiteral("/hooks/abc")), QStringLiteral("Kestrove"));
    std::optional<StartResult> started;
    client.start(QStringLiteral("conv-1"), [&](const StartResult &r) { started = r; });
    ASSERT_TRUE(kt::waitUntil([&] { return started.has_value(); }));
    EXPECT_EQ(started->value(), (AgentStartResult { QStringLiteral("conv-1"), false }));

    Turn turn;
    // The payload carries whole seconds, so the lower bound is moved back by one. With a clock at
    // 12:00:05.900 the bound is 12:00:04.900, and a stamp of 12:00:05Z passes; without the shift
    // it would look 0.9 seconds too early.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    send(client, turn);
    EXPECT_EQ(turn.updatesWhenSendReturned, 1); // the dispatch is announced at once
    ASSERT_TRUE(kt::waitUntil([&] { return turn.result.has_value(); }, 10000));
    ASSERT_TRUE(turn.result->succeeded());
    // The result is built from the HTTP status; the server's own "queued" field does not show up
    // in it.
    EXPECT_EQ(turn.result->value(), (QJsonObject { { "accepted", true }, { "status", 202 } }));

    // Fatal, because the next line indexes the list.
    ASSERT_EQ(server.requests.size(), 1);
    const kt::FakeHttpRequest &request = server.requests[0];
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/hooks/abc"));
    EXPECT_EQ(request.headers.value("content-type"), QByteArray("application/json"));
    EXPECT_EQ(request.headers.value("user-agent"), QByteArray("kestrove"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. Comparing the
    // whole list makes an added field fail as well as a missing one.
    EXPECT_EQ(body.keys(),
        (QStringList { "event", "prompt", "requested_at", "session_id", "source", "workspace" }));
    EXPECT_EQ(body.value("event").toString(), QStringLiteral("kestrove.task.requested"));
    EXPECT_EQ(body.value("source").toString(), QStringLiteral("kestrove"));
    EXPECT_EQ(body.value("session_id").toString(), QStringLiteral("conv-1"));
    EXPECT_EQ(body.value("workspace").toString(), QStringLiteral("Kestrove"));
    EXPECT_EQ(body.value("prompt").toString(), QStringLiteral("Ship it"));
    const QString requestedAt = body.value("requested_at").toString();
    // The anchors rule out fractions of a second and numeric offsets: the time has to end in Z.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(requestedAt)
                    .hasMatch())
        << requestedAt.toStdString();
    EXPECT_GE(QDateTime::fromString(requestedAt, Qt::ISODate), before);
    EXPECT_FALSE(request.body.contains('\n')); // compact

    ASSERT_EQ(turn.updates.size(), 3);
    // The tool call id is a fixed prefix plus the session id given to start().
    EXPECT_EQ(turn.updates[0],
        (QJsonObject { { "sessionUpdate", "tool_call" },
            { "toolCallId", "tasklet-dispatch-conv-1" }, { "title", "Dispatching to Tasklet" },
            { "status", "in_progress" },
            { "rawInput", QJsonObject { { "workspace", "Kestrove" } } } }));
    // Repeats the id of the first update, which is what links the completion to the call it
    // completes.
    EXPECT_EQ(turn.updates[1],
        (QJsonObject { { "sessionUpdate", "tool_call_update" },
            { "toolCallId", "tasklet-dispatch-conv-1" }, { "title", "Tasklet handoff accepted" },
            { "status", "completed" } }));
    EXPECT_EQ(
        turn.updates[2].value("sessionUpdate").toString(), QStringLiteral("agent_message_chunk"));
    // Just the prefix is pinned; the rest of the message id is left open.
    EXPECT_TRUE(turn.updates[2]
                    .value("messageId")
                    .toString()
                    .startsWith(QStringLiteral("tasklet-conv-1-")));
    EXPECT_EQ(turn.updates[2].value("content").toObject(),
        (QJsonObject { { "type", "text" },
            { "text",
                "Tasklet accepted this background task. Track its workflow and "
                "results in Tasklet." } }));
}

// Runs error answers through the client and compares the full message text. A rejection gives a
// runtime error with the status in its text, unlike a broken connection, which the cancel test
// covers.
TEST_F(TaskletClientTest, RejectionCarriesStatusAndBody)
{
    const struct
    {
        kt::FakeHttpResponse response;
        const char *message;
    } cases[] = {
        { { 500, "workflow disabled", "text/plain" },
            "Tasklet webhook returned HTTP 500: workflow disabled" },
        { { 500, "", "text/plain" }, "Tasklet webhook returned HTTP 500: " },
        { { 500, "", "text/plain", false }, "Tasklet webhook returned HTTP 500: No response body" },
        { { 429, "slow down", "text/plain" }, "Tasklet webhook returned HTTP 429: slow down" },
    };
    for (const auto &c : cases) {
        kt::FakeHttpServer server([&c](const kt::FakeHttpRequest &) { return c.response; }, m_cert);
        TaskletClient client(QUrl(server.baseUrl() + QStringLiteral("/h")), QStringLiteral("W"));
        Turn turn;
        // start() is not called here, so the client goes by the session id it generated itself.
        send(client, turn);
        ASSERT_TRUE(kt::waitUntil([&] { return turn.result.has_value(); }, 10000));
        ASSERT_FALSE(turn.result->succeeded());
        const AgentRuntimeError *error = turn.result->error().runtimeError();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->provider, model::AgentProvider::tasklet);
        EXPECT_EQ(error->kind, AgentRuntimeError::Kind::protocolError); // also for 429
        EXPECT_EQ(error->message, QString::fromUtf8(c.message));
        // Two updates, not three: a rejected handoff adds no chat message.
        ASSERT_EQ(turn.updates.size(), 2);
        EXPECT_EQ(
            turn.updates[1].value("title").toString(), QStringLiteral("Tasklet handoff rejected"));
        EXPECT_EQ(turn.updates[1].value("status").toString(), QStringLiteral("failed"));
        EXPECT_EQ(turn.updates[1].value("toolCallId").toString(),
            QStringLiteral("tasklet-dispatch-") + client.sessionID());
    }
}

TEST_F(TaskletClientTest, CancelFailsTheHandoffWithTheTransportError)
{
    kt::FakeHttpServer server(heldAnswer, m_cert);
    TaskletClient client(QUrl(server.baseUrl() + QStringLiteral("/h")), QStringLiteral("W"));
    Turn turn;
    send(client, turn);
    // Waits until the server has read the whole request, so that cancel() meets one that is really
    // in flight.
    ASSERT_TRUE(kt::waitUntil([&] { return server.requests.size() == 1; }, 10000));
    client.cancel();
    ASSERT_TRUE(kt::waitUntil([&] { return turn.result.has_value(); }, 10000));
    ASSERT_FALSE(turn.result->succeeded());
    // A null runtimeError() tells a transport failure from an answer the server gave; the title
    // below differs in the same way, "failed" instead of "rejected".
    EXPECT_EQ(turn.result->error().runtimeError(), nullptr);
    EXPECT_FALSE(turn.result->error().localizedDescription().isEmpty());
    ASSERT_EQ(turn.updates.size(), 2);
    EXPECT_EQ(turn.updates[1].value("title").toString(), QStringLiteral("Tasklet handoff failed"));
}

TEST_F(TaskletClientTest, UntrustedCertificateIsRefused)
{
    // Takes back the trust that SetUp added, which leaves the server's self-signed certificate
    // unknown to the client.
    QSslConfiguration::setDefaultConfiguration(m_savedTls);
    kt::FakeHttpServer server(
        [](const kt::FakeHttpRequest &) { return kt::FakeHttpResponse { 202 }; }, m_cert);
    TaskletClient client(QUrl(server.baseUrl() + QStringLiteral("/h")), QStringLiteral("W"));
    Turn turn;
    send(client, turn);
    ASSERT_TRUE(kt::waitUntil([&] { return turn.result.has_value(); }, 10000));
    EXPECT_FALSE(turn.result->succeeded());
    // The handshake fails before HTTP begins, so the prompt text does not reach the server.
    EXPECT_TRUE(server.requests.isEmpty());
}

// Needs neither the fixture nor a server: it covers the generated session id and the static
// function that builds the rejection text.
TEST(TaskletClientUnitTest, SessionIdAndRejectionText)
{
    TaskletClient client(QUrl(QStringLiteral("https://example.invalid/h")), QStringLiteral("W"));
    const QString generated = client.sessionID();
    EXPECT_EQ(generated, generated.toUpper());
    bool started = false;
    // An empty id keeps the generated one, both in the reported result and in sessionID()
    // afterwards.
    client.start(QString(), [&](const StartResult &r) {
        started = true;
        EXPECT_EQ(r.value().sessionId, generated);
    });
    ASSERT_TRUE(kt::waitUntil([&] { return started; }));
    EXPECT_EQ(client.sessionID(), generated);

    // A body cut inside a multi-byte character reads as no body text.
    QByteArray body(4095, 'a');
    // The body is now 4097 bytes and the limit is 4096, so the cut falls between the two bytes of
    // the last character. What remains ends in a lone 0xC3, which is not valid UTF-8.
    body += "\xC3\xA9";
    EXPECT_EQ(TaskletClient::rejectionMessage(400, body),
        QStringLiteral("Tasklet webhook returned HTTP 400: No response body"));
    // Plain ASCII can be cut at any byte, so 5000 bytes come out as the first 4096.
    EXPECT_EQ(TaskletClient::rejectionMessage(400, QByteArray(5000, 'b')),
        QStringLiteral("Tasklet webhook returned HTTP 400: ") + QString(4096, QLatin1Char('b')));
    EXPECT_EQ(TaskletClient::rejectionMessage(0, std::nullopt),
        QStringLiteral("Tasklet webhook returned HTTP 0: No response body"));
}

TEST_F(TaskletClientTest, StopCancelsTheRequestAndEndsTheClient)
{
    kt::FakeHttpServer server(heldAnswer, m_cert);
    TaskletClient client(QUrl(server.baseUrl() + QStringLiteral("/h")), QStringLiteral("W"));
    Turn turn;
    send(client, turn);
    ASSERT_TRUE(kt::waitUntil([&] { return server.requests.size() == 1; }, 10000));
    client.stop();
    ASSERT_TRUE(kt::waitUntil([&] { return turn.result.has_value(); }, 10000));
    EXPECT_FALSE(turn.result->succeeded());

    // A second Turn keeps the updates of the refused prompt apart from those of the stopped one.
    Turn after;
    send(client, after);
    ASSERT_TRUE(kt::waitUntil([&] { return after.result.has_value(); }, 10000));
    EXPECT_FALSE(after.result->succeeded());
    EXPECT_EQ(
        after.updates.last().value("title").toString(), QStringLiteral("Tasklet handoff failed"));
    // Still the one request from before stop(): the later prompt failed without reaching the
    // server.
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(TaskletClientTest, ReleasedClientCompletesNothing)
{
    kt::FakeHttpServer server(heldAnswer, m_cert);
    auto client = std::make_unique<TaskletClient>(
        QUrl(server.baseUrl() + QStringLiteral("/h")), QStringLiteral("W"));
    Turn turn;
    send(*client, turn);
    ASSERT_TRUE(kt::waitUntil([&] { return server.requests.size() == 1; }, 10000));
    // Destroys the client while the server still holds the request open.
    client.reset();
    // The condition cannot become true, so this runs to its limit and gives a late callback time
    // to show up.
    kt::waitUntil([] { return false; }, 200);
    EXPECT_FALSE(turn.result.has_value());
    // The one update is the dispatch notice sent before sendPrompt returned.
    EXPECT_EQ(turn.updates.size(), 1);
}
