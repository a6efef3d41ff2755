// The client's side of the relay protocol against a scripted wss relay played by the
// test (a certificate made here and trusted through Qt's default SSL configuration).

#include "RemoteHostFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslKey>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

namespace kestrove::remote {
namespace {

using kestrove::testing::waitUntil;
using State = MacRemoteConnectionState;

// Plays the relay for one client at a time. A newly accepted connection replaces `socket`, so
// after a reconnect say() and a close act on the new connection, while `texts` keeps gathering
// across connections until a test clears it.
class ScriptedRelay
{
public:
    // The certificate's files are read here, so make() must have succeeded before a relay is
    // built.
    explicit ScriptedRelay(const testing::TrustedLoopbackCertificate &certificate)
        : server(QStringLiteral("scripted relay"), QWebSocketServer::SecureMode)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(
            QSslCertificate::fromPath(certificate.certificatePath()).first());
        QFile keyFile(certificate.keyPath());
        keyFile.open(QIODevice::ReadOnly);
        configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        // The server asks the client for no certificate; it is the client that checks this
        // relay's.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(configuration);
        // Port 0 lets the system pick a free port, so url() has a usable port only once listen()
        // has run.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            socket = server.nextPendingConnection();
            // The caller owns an accepted socket; the server frees it with itself.
            socket->setParent(&server);
            QObject::connect(
                socket, &QWebSocket::textMessageReceived, socket, [this](const QString &text) {
                    // A text that is no JSON object is stored as an empty object: it still counts
                    // as received, and then fails the comparison with the expected hello.
                    texts << QJsonDocument::fromJson(text.toUtf8()).object();
                });
        });
    }
    QString url() const
    {
        return QStringLiteral("wss://127.0.0.1:%1/remote/connect").arg(server.serverPort());
    }
    // Needs an accepted connection, since `socket` is null before one. The test waits for the
    // client's hello first, which proves there is one.
    void say(const QJsonObject &object)
    {
        socket->sendTextMessage(
            QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }

    QWebSocketServer server;
    QWebSocket *socket = nullptr;
    QList<QJsonObject> texts;
};

TEST(MacRemoteRelayScripted, HelloControlMessagesAndTimeOut)
{
    testing::TrustedLoopbackCertificate certificate;
    ASSERT_TRUE(certificate.make());
    ScriptedRelay relay(certificate);
    // With this clock a delay passes when the test fires it, so the 15 s time-out and the
    // back-offs cost no real waiting.
    auto scheduler = std::make_shared<kestrove::testing::FakeRelayScheduler>();
    MacRemoteClient::Options options;
    options.scheduler = scheduler;
    MacRemoteClient client(options);
    QList<State> states;
    int ready = 0;
    client.onStateChange = [&](const State &s) { states << s; };
    client.onReady = [&] { ++ready; };
    const QByteArray key(32, '\x11');
    // The key is base64url without padding and can stand in the query as it is; the relay's own
    // URL holds ':' and '/' and is percent-encoded. The closed port makes the LAN attempt fail.
    const QString link = QStringLiteral("kestrove://pair?host=127.0.0.1&port=%1&key=%2&relay=%3")
                             .arg(testing::closedPort())
                             .arg(QString::fromLatin1(key.toBase64(QByteArray::Base64UrlEncoding
                                      | QByteArray::OmitTrailingEquals)),
                                 QString::fromLatin1(QUrl::toPercentEncoding(relay.url())));
    const auto pairing = MacRemotePairing::parse(link);
    ASSERT_TRUE(pairing);
    client.start(*pairing);

    // The LAN is refused: the relay at once, with the client's hello.
    ASSERT_TRUE(waitUntil([&] { return !relay.texts.isEmpty(); }, 10000));
    EXPECT_EQ(relay.texts.first(),
        (QJsonObject { { "version", 1 }, { "role", "client" }, { "pairID", pairing->pairID } }));
    EXPECT_EQ(states, QList<State> { State::connecting() });

    relay.say({ { "type", "ready" }, { "hostOnline", false } });
    ASSERT_TRUE(waitUntil([&] { return states.last() == State::waitingForHost(); }));
    // An unknown type and a JSON array must both be passed over. The host_online sent after them
    // shows that the connection outlived them.
    relay.say({ { "type", "something_new" } });
    relay.socket->sendTextMessage(QStringLiteral("[1,2]"));
    relay.say({ { "type", "host_online" } });
    ASSERT_TRUE(waitUntil(
        [&] { return states.last() == State::connected(MacRemoteRoute::relay) && ready == 1; }));
    // The host's going and coming happens on the same relay connection, and onReady runs again at
    // its return: `ready` counts arrivals of the host, here 2 for one connection.
    relay.say({ { "type", "host_offline" } });
    ASSERT_TRUE(waitUntil([&] { return states.last() == State::waitingForHost(); }));
    relay.say({ { "type", "host_online" } });
    ASSERT_TRUE(waitUntil([&] { return ready == 2; }));

    // An "error" without a message: the default text, then the back-off.
    relay.say({ { "type", "error" } });
    ASSERT_TRUE(waitUntil([&] { return states.last().kind == State::Kind::reconnecting; }));
    EXPECT_EQ(
        states.last(), State::reconnecting(QStringLiteral("The relay rejected the connection.")));
    ASSERT_TRUE(waitUntil([&] { return scheduler->has(1000); }));

    // The next attempt: a relay that never says "ready" times out after 15 s.
    relay.texts.clear();
    // The list was emptied first, so a text in it can come only from the new attempt's hello.
    scheduler->fire(1000);
    ASSERT_TRUE(waitUntil(
        [&] { return !relay.texts.isEmpty() && scheduler->has(MacRemoteClient::kRelayTimeoutMs); },
        10000));
    // (The first attempt's time-out item is still held by the fake clock; it no longer applies.)
    const qsizetype before = states.size();
    // fire() returns false once no item of that delay is left, so the loop runs the stale time-out
    // as well as the live one, in whichever order they are held.
    while (scheduler->fire(MacRemoteClient::kRelayTimeoutMs)) { }
    ASSERT_TRUE(waitUntil(
        [&] { return states.size() > before && states.last().kind == State::Kind::reconnecting; }));
    EXPECT_EQ(states.last(),
        State::reconnecting(
            QStringLiteral("The internet relay did not respond within 15 seconds.")));
    EXPECT_TRUE(waitUntil([&] { return scheduler->has(2000); }));

    // A close with a reason carries the reason.
    relay.texts.clear();
    scheduler->fire(2000);
    ASSERT_TRUE(waitUntil([&] { return !relay.texts.isEmpty(); }, 10000));
    // The count is compared along with the kind: were the last state still the previous failure's
    // `reconnecting`, the kind alone would pass before the new close had been noticed.
    const qsizetype beforeClose = states.size();
    relay.socket->close(
        QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Too many clients."));
    ASSERT_TRUE(waitUntil([&] {
        return states.size() > beforeClose && states.last().kind == State::Kind::reconnecting;
    }));
    EXPECT_EQ(states.last(), State::reconnecting(QStringLiteral("Too many clients.")));

    // Without a reason: a normal closure is the relay ending the connection; any other code
    // is a plain close.
    const std::pair<QWebSocketProtocol::CloseCode, QString> closes[] = {
        { QWebSocketProtocol::CloseCodeNormal,
            QStringLiteral("The internet relay connection ended.") },
        { QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("The relay connection closed.") },
    };
    // None of these later attempts is given a "ready", and the delay keeps doubling: 1000 and 2000
    // above, 4000 before the first row's attempt and 8000 before the second's.
    qint64 backOff = 4000;
    for (const auto &[code, message] : closes) {
        relay.texts.clear();
        ASSERT_TRUE(waitUntil([&] { return scheduler->has(backOff); }));
        scheduler->fire(backOff);
        backOff *= 2;
        ASSERT_TRUE(waitUntil([&] { return !relay.texts.isEmpty(); }, 10000));
        const qsizetype before = states.size();
        relay.socket->close(code);
        ASSERT_TRUE(waitUntil([&] {
            return states.size() > before && states.last().kind == State::Kind::reconnecting;
        }));
        EXPECT_EQ(states.last(), State::reconnecting(message)) << int(code);
    }
    // Stopping while a reconnect is pending must still end in `disconnected`.
    client.stop();
    ASSERT_TRUE(waitUntil([&] { return states.last() == State::disconnected(); }));
}

} // namespace
} // namespace kestrove::remote
