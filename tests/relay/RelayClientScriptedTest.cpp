// The host's relay client and the code lookup against a relay scripted by the test, with
// timers fired by hand.
#include "RelayTestSupport.h"

#include "platform/DesktopWords.h"
#include "remote/relay/RemotePairingCodeResolver.h"
#include "remote/relay/RemoteRelayClient.h"
#include "remote/wire/RemoteCrypto.h"
#include "remote/wire/RemotePairID.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <atomic>
#include <functional>

using namespace kestrove;
using namespace kestrove::remote;
using kestrove::testing::FakeRelayScheduler;
using kestrove::testing::waitUntil;

namespace {

// A relay that records what each connection sends and answers as the test says.
class ScriptedRelay : public QObject
{
public:
    ScriptedRelay()
        : server(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode)
    {
        // Port 0 lets the system pick a free port, which url() reads back, so tests do not compete
        // for a fixed one.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, this, [this] {
            // nextPendingConnection returns null once the queue is empty, which ends the loop.
            while (QWebSocket *socket = server.nextPendingConnection()) {
                // A pending socket starts as a child of the server; taking it over ties its life
                // to this object, and the destructor deletes it explicitly.
                socket->setParent(this);
                sockets.append(socket);
                QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                    [this, socket](const QString &text) {
                        // The text is stored before onText runs, so a script that answers at once
                        // can rely on it being in texts already.
                        texts.append(text);
                        if (onText)
                            onText(socket, text);
                    });
                // The code is read when the socket reports its disconnect, so closeCodes grows in
                // the order connections end, which need not be the order of sockets.
                QObject::connect(socket, &QWebSocket::disconnected, this,
                    [this, socket] { closeCodes.append(socket->closeCode()); });
            }
        });
    }
    ~ScriptedRelay() override
    {
        for (QWebSocket *socket : std::as_const(sockets)) {
            // This is QObject::disconnect: it removes the signal handlers and does not close the
            // connection. Without it, deleting an open socket could still call the handler that
            // appends to closeCodes.
            socket->disconnect();
            delete socket;
        }
    }
    QUrl url() const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1/remote/connect").arg(server.serverPort()));
    }

    QWebSocketServer server;
    QList<QWebSocket *> sockets;
    QStringList texts;
    QList<QWebSocketProtocol::CloseCode> closeCodes;
    // Left unset, the relay accepts connections and records their texts but answers nothing, which
    // is how the timeout tests get a silent relay.
    std::function<void(QWebSocket *, const QString &)> onText;
};

// What the client reported; shared with its callbacks so it outlives the relay thread's calls.
struct Recorded
{
    QList<RemoteRelayState> states;
    // Starts at -1, so a reported count of 0 can be told from no report at all.
    std::atomic<int> peers { -1 };
    std::optional<QString> code;
    std::optional<qint64> expiresIn;
};

// Installs the callbacks and returns what they fill. Call it before start, or the first states are
// missed. Each callback holds its own reference to the record, so a late call still finds it
// alive.
std::shared_ptr<Recorded> record(RemoteRelayClient &client)
{
    auto rec = std::make_shared<Recorded>();
    client.onStateChange = [rec](const RemoteRelayState &s) { rec->states.append(s); };
    client.onPeerCountChange = [rec](int n) { rec->peers = n; };
    client.onPairingCodeChange = [rec](const std::optional<QString> &c, std::optional<qint64> e) {
        rec->code = c;
        rec->expiresIn = e;
    };
    return rec;
}

// 32 bytes, the length the client accepts; ShortKeyFailsWithoutConnecting uses 16 to be refused.
const QByteArray kKey(32, '\x07');

// Looks up the code ABCDEFGH on the relay at `url` and waits for the outcome (none when
// none came).
std::optional<RemotePairingCodeResult> resolveOn(const QUrl &url)
{
    std::optional<RemotePairingCodeResult> result;
    QObject context;
    // The fake scheduler's timers run only when a test fires them, and nothing here does, so the
    // lookup's own timeout cannot be the outcome. What comes back was caused by the relay or the
    // socket.
    RemotePairingCodeResolver::resolve(
        QStringLiteral("ABCDEFGH"), url, &context, [&](RemotePairingCodeResult r) { result = r; },
        std::make_shared<FakeRelayScheduler>());
    waitUntil([&] { return result.has_value(); });
    return result;
}

} // namespace

// Each round lets the 15000 ms answer timer run out, checks the reported reason, then fires the
// reconnect timer, which opens the next silent connection.
TEST(RelayClientScriptedTest, SilentRelayTimesOutAndBacksOff)
{
    ScriptedRelay relay;
    auto scheduler = std::make_shared<FakeRelayScheduler>();
    RemoteRelayClient client(relay.url(), scheduler);
    auto rec = record(client);
    client.start(kKey, std::nullopt);

    // A host without a link says exactly version, role and pair id.
    ASSERT_TRUE(waitUntil([&] { return relay.texts.size() == 1; }));
    const QJsonObject hello = kestrove::testing::parseObject(relay.texts[0]);
    // QJsonObject returns its keys sorted, so this list is alphabetical whatever order they were
    // sent in. Comparing the whole list also rules out extra fields, such as a pairing link.
    EXPECT_EQ(hello.keys(), (QStringList { "pairID", "role", "version" }));
    EXPECT_EQ(hello.value("pairID").toString(), remotePairID(kKey));
    EXPECT_EQ(hello.value("role").toString(), QStringLiteral("host"));
    EXPECT_EQ(hello.value("version").toInt(), 1);

    // The wait doubles from 1000 ms and stops at 16000 ms; the second 16000 shows the cap, where
    // doubling would give 32000.
    const qint64 waits[] = { 1000, 2000, 4000, 8000, 16000, 16000 };
    for (const qint64 wait : waits) {
        ASSERT_TRUE(waitUntil([&] { return scheduler->has(15000); }));
        // Cleared while the client sits waiting for an answer, so the first entry afterwards is
        // the one this timeout caused and the second is the reconnect.
        rec->states.clear();
        ASSERT_TRUE(scheduler->fire(15000));
        ASSERT_TRUE(waitUntil([&] { return !rec->states.isEmpty(); }));
        EXPECT_EQ(rec->states.first(), RemoteRelayState::waiting(RemoteRelayClient::timeoutText()));
        ASSERT_TRUE(waitUntil([&] { return scheduler->has(wait); })) << wait;
        EXPECT_EQ(rec->peers, 0);
        // Firing the reconnect timer must lead to connecting again, which arms a new 15000 ms
        // timer for the next round.
        ASSERT_TRUE(scheduler->fire(wait));
        ASSERT_TRUE(waitUntil([&] { return rec->states.size() == 2; }));
        EXPECT_EQ(rec->states[1], RemoteRelayState::connecting());
    }
}

TEST(RelayClientScriptedTest, ErrorWithoutMessageIsARejectionAndStopClosesNormally)
{
    ScriptedRelay relay;
    int hellos = 0;
    // The first hello gets an error with no message, the reconnect's hello gets ready. The client
    // must therefore supply its own text for the rejection and still try again.
    relay.onText = [&](QWebSocket *socket, const QString &) {
        ++hellos;
        if (hellos == 1)
            socket->sendTextMessage(QStringLiteral(R"({"type":"error"})"));
        else
            socket->sendTextMessage(QStringLiteral(R"({"type":"ready"})"));
    };
    auto scheduler = std::make_shared<FakeRelayScheduler>();
    RemoteRelayClient client(relay.url(), scheduler);
    auto rec = record(client);
    client.start(kKey, QStringLiteral("link"));

    ASSERT_TRUE(waitUntil([&] {
        // Searched for in the whole list, because other states are reported before it.
        return rec->states.contains(RemoteRelayState::waiting(RemoteRelayClient::rejectedText()));
    }));
    ASSERT_TRUE(waitUntil([&] { return scheduler->has(1000); }));
    scheduler->fire(1000);
    ASSERT_TRUE(waitUntil([&] { return rec->states.last() == RemoteRelayState::connected(); }));

    // The rejected first connection may have left its own close code here, so the count is taken
    // just before stop and exactly one more is awaited.
    const qsizetype closedBefore = relay.closeCodes.size();
    client.stop();
    ASSERT_TRUE(waitUntil([&] { return rec->states.last() == RemoteRelayState::disabled(); }));
    ASSERT_TRUE(waitUntil([&] { return relay.closeCodes.size() == closedBefore + 1; }));
    EXPECT_EQ(relay.closeCodes.last(), QWebSocketProtocol::CloseCodeNormal);
    // Stopping also withdraws what the connection had provided: the client count is 0 and there is
    // no pairing code.
    EXPECT_EQ(rec->peers, 0);
    EXPECT_FALSE(rec->code.has_value());
}

TEST(RelayClientScriptedTest, ControlMessagesAndDroppedSends)
{
    ScriptedRelay relay;
    QList<QByteArray> binaries;
    relay.onText = [&](QWebSocket *socket, const QString &) {
        // Connected while the hello is being handled, before ready goes out, so no envelope sent
        // after connecting can arrive unheard.
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
            [&](const QByteArray &b) { binaries.append(b); });
        // Two messages without a usable type, then two with fields left out. Ready goes last:
        // messages on one socket keep their order, so once the client reports connected it has
        // dealt with the four before it. The array is skipped without ending the connection,
        // unlike the bare "7" further down.
        socket->sendTextMessage(QStringLiteral(R"([1,2])"));
        socket->sendTextMessage(QStringLiteral(R"({"no":"type"})"));
        socket->sendTextMessage(QStringLiteral(R"({"type":"peer_count"})"));
        socket->sendTextMessage(QStringLiteral(R"({"type":"pairing_code","code":"ABCDEFGH"})"));
        socket->sendTextMessage(QStringLiteral(R"({"type":"ready"})"));
    };
    auto scheduler = std::make_shared<FakeRelayScheduler>();
    RemoteRelayClient client(relay.url(), scheduler);
    auto rec = record(client);
    client.send(RemoteEnvelope::make(QStringLiteral("refresh"))); // not connected: dropped
    client.start(kKey, std::nullopt);
    ASSERT_TRUE(waitUntil([&] {
        return !rec->states.isEmpty() && rec->states.last() == RemoteRelayState::connected();
    }));
    // A peer_count without a count leaves the host at 0 clients, and a code without a lifetime is
    // still reported, with no expiry.
    EXPECT_EQ(rec->peers, 0);
    EXPECT_EQ(rec->code, QStringLiteral("ABCDEFGH"));
    EXPECT_FALSE(rec->expiresIn.has_value());

    const RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("refresh"));
    client.send(envelope);
    ASSERT_TRUE(waitUntil([&] { return binaries.size() == 1; }));
    // The message is one sealed box and nothing more: the encoded envelope plus the fixed
    // overhead, with no length in front.
    EXPECT_EQ(binaries[0].size(), RemoteCrypto::kMinimumBoxSize + envelope.encode()->size());
    const auto opened = RemoteCrypto::open(binaries[0], kKey);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(RemoteEnvelope::decode(opened.value()), envelope);

    // Not JSON: the connection ends and a reconnect is scheduled.
    relay.sockets.last()->sendTextMessage(QStringLiteral("7"));
    ASSERT_TRUE(
        waitUntil([&] { return rec->states.last().kind == RemoteRelayState::Kind::waiting; }));
    EXPECT_TRUE(waitUntil([&] { return scheduler->has(1000); }));
    // The code came with the connection and goes with it, so the host does not keep showing one
    // while it reconnects.
    EXPECT_FALSE(rec->code.has_value());
}

// How the relay ends a connection decides what the host reports while it reconnects.
TEST(RelayClientScriptedTest, TheWayTheRelayEndsTheConnectionIsTheMessage)
{
    ScriptedRelay relay;
    relay.onText = [](QWebSocket *socket, const QString &) {
        socket->sendTextMessage(QStringLiteral(R"({"type":"ready"})"));
    };
    auto scheduler = std::make_shared<FakeRelayScheduler>();
    RemoteRelayClient client(relay.url(), scheduler);
    auto rec = record(client);
    client.start(kKey, std::nullopt);

    const struct
    {
        const char *name;
        std::function<void(QWebSocket *)> end;
        // The rows cover both sources of the text: a reason given by the relay wins whatever the
        // close code, and without one the code decides between endedText and closedText.
        QString message; // empty: the socket's own description of its error
    } rows[] = {
        { "normal close without a reason",
            [](QWebSocket *s) { s->close(QWebSocketProtocol::CloseCodeNormal); },
            RemoteRelayClient::endedText() },
        { "other close code without a reason",
            [](QWebSocket *s) { s->close(QWebSocketProtocol::CloseCodeGoingAway); },
            RemoteRelayClient::closedText() },
        { "close with a reason",
            [](QWebSocket *s) {
                s->close(
                    QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Too many hosts."));
            },
            QStringLiteral("Too many hosts.") },
        { "normal close with a reason",
            [](QWebSocket *s) {
                s->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Relay restarting."));
            },
            QStringLiteral("Relay restarting.") },
        { "connection dropped without a close", [](QWebSocket *s) { s->abort(); }, QString() },
    };
    // All rows share one client. Firing the reconnect timer at the end of a row brings up the
    // connection that the next row waits for and then ends.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(waitUntil([&] {
            return !rec->states.isEmpty() && rec->states.last() == RemoteRelayState::connected();
        }));
        rec->states.clear();
        // The newest socket is the live one; the earlier ones were ended by the rows before.
        row.end(relay.sockets.last());
        ASSERT_TRUE(waitUntil([&] { return !rec->states.isEmpty(); }));
        const RemoteRelayState state = rec->states.first();
        EXPECT_EQ(state.kind, RemoteRelayState::Kind::waiting);
        if (!row.message.isEmpty()) {
            EXPECT_EQ(state.message, row.message);
        } else {
            // The text of a dropped connection comes from the socket and can vary, so the test
            // only demands that there is one and that it is neither of the client's own close
            // texts.
            EXPECT_FALSE(state.message.isEmpty());
            EXPECT_NE(state.message, RemoteRelayClient::endedText());
            EXPECT_NE(state.message, RemoteRelayClient::closedText());
        }
        // The wait is 1000 ms in each row, not 1000, 2000, 4000: a connection that got as far as
        // ready starts the backoff over.
        ASSERT_TRUE(waitUntil([&] { return scheduler->has(1000); }));
        scheduler->fire(1000);
    }
}

TEST(RelayClientScriptedTest, ShortKeyFailsWithoutConnecting)
{
    ScriptedRelay relay;
    auto scheduler = std::make_shared<FakeRelayScheduler>();
    RemoteRelayClient client(relay.url(), scheduler);
    auto rec = record(client);
    client.start(QByteArray(16, '\x01'), QStringLiteral("link"));
    client.send(RemoteEnvelope::make(QStringLiteral("refresh")));
    ASSERT_TRUE(waitUntil([&] { return !rec->states.isEmpty(); }));
    // The whole list is compared: failed is the only state, with no connecting before it.
    EXPECT_EQ(rec->states,
        (QList<RemoteRelayState> {
            RemoteRelayState::failed(RemoteRelayClient::invalidKeyText()) }));
    EXPECT_FALSE(relay.server.hasPendingConnections());
    EXPECT_TRUE(relay.sockets.isEmpty());
    // No answer timer was armed either, so nothing is left that could start a retry.
    EXPECT_FALSE(scheduler->has(15000));
}

// The code holds a 1, which is outside the alphabet, so the lookup must fail before a socket is
// opened.
TEST(PairingCodeResolverTest, BadCodeFailsWithoutConnecting)
{
    ScriptedRelay relay;
    std::optional<RemotePairingCodeResult> result;
    QObject context;
    RemotePairingCodeResolver::resolve(QStringLiteral("12345678"), relay.url(), &context,
        [&](RemotePairingCodeResult r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->link.has_value());
    // The expected text passes through DesktopWords::say as well, so the check does not depend on
    // what that does to the wording.
    EXPECT_EQ(result->error,
        kestrove::platform::DesktopWords::say(
            QStringLiteral("Enter the eight-character pairing code shown on the host Mac.")));
    EXPECT_TRUE(relay.sockets.isEmpty());
    EXPECT_FALSE(relay.server.hasPendingConnections());
}

TEST(PairingCodeResolverTest, SilentRelayTimesOut)
{
    ScriptedRelay relay;
    auto scheduler = std::make_shared<FakeRelayScheduler>();
    std::optional<RemotePairingCodeResult> result;
    QObject context;
    RemotePairingCodeResolver::resolve(
        QStringLiteral("abcd-efgh"), relay.url(), &context,
        [&](RemotePairingCodeResult r) { result = r; }, scheduler);
    ASSERT_TRUE(waitUntil([&] { return relay.texts.size() == 1; }));
    // The typed "abcd-efgh" reaches the relay normalized, and the hello has exactly these three
    // fields.
    EXPECT_EQ(kestrove::testing::parseObject(relay.texts[0]),
        (QJsonObject { { "version", 1 }, { "role", "resolve" }, { "code", "ABCDEFGH" } }));
    relay.sockets[0]->sendTextMessage(QStringLiteral(R"({"type":"pairing_link"})")); // ignored
    // A pairing_link without a link gives no result, so the timer is still there to fire and ends
    // the lookup.
    ASSERT_TRUE(scheduler->fire(15000));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->error,
        QStringLiteral("The pairing code lookup timed out. Check the connection and try again."));
}

TEST(PairingCodeResolverTest, UnrelatedMessageThenLink)
{
    ScriptedRelay relay;
    relay.onText = [](QWebSocket *socket, const QString &) {
        socket->sendTextMessage(QStringLiteral(R"({"type":"hello_there"})"));
        socket->sendTextMessage(QStringLiteral(R"({"type":"pairing_link","link":"kestrove://x"})"));
    };
    const auto result = resolveOn(relay.url());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->link, QStringLiteral("kestrove://x"));
    // The script never closes the socket, so this normal close comes from the resolver once it has
    // the link.
    ASSERT_TRUE(waitUntil([&] { return relay.closeCodes.size() == 1; }));
    EXPECT_EQ(relay.closeCodes[0], QWebSocketProtocol::CloseCodeNormal);
}

// A relay that cannot be reached gives the platform's reason, not a closed connection.
TEST(PairingCodeResolverTest, AnUnreachableRelayGivesThePlatformsReason)
{
    // Listening briefly yields a port that was free a moment ago; after the close, connecting to
    // it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/remote/connect").arg(closed.serverPort()));
    closed.close(); // nothing listens there now
    const auto result = resolveOn(url);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->link.has_value());
    EXPECT_EQ(result->error, QStringLiteral("Connection refused")) << result->error.toStdString();
}

// A relay that closes the lookup with a reason gives that reason.
TEST(PairingCodeResolverTest, ARelayThatClosesGivesItsReason)
{
    ScriptedRelay relay;
    relay.onText = [](QWebSocket *socket, const QString &) {
        // Even a normal close is a failed lookup when no link came before it.
        socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Lookups are paused."));
    };
    const auto result = resolveOn(relay.url());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, QStringLiteral("Lookups are paused.")) << result->error.toStdString();
}
