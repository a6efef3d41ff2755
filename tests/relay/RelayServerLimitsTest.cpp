// The relay's limits with small settings, served in-process on loopback.
#include "RelayTestSupport.h"

#include "relay/RelayServer.h"
#include "remote/wire/RemotePairID.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QWebSocket>

using kestrove::relay::RelayServer;
using kestrove::relay::RelayServerOptions;
using kestrove::testing::compact;
using kestrove::testing::parseObject;
using kestrove::testing::waitUntil;

namespace {

// Sends the given hello as soon as the connection opens, then keeps each text message as a parsed
// object and notes the close. An empty hello sends nothing at all, which is how the silent case
// below is made.
struct Socket
{
    explicit Socket(const QUrl &url, const QJsonObject &hello = {})
    {
        // The hello is captured by copy because the connection opens only after the constructor
        // has returned, when the reference parameter may no longer be valid.
        QObject::connect(&socket, &QWebSocket::connected, &socket, [this, hello] {
            if (!hello.isEmpty())
                socket.sendTextMessage(compact(hello));
        });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
            [this](const QString &t) { texts.append(parseObject(t)); });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closed = true; });
        socket.open(url);
    }
    QWebSocket socket;
    QList<QJsonObject> texts;
    bool closed = false;
};

} // namespace

TEST(RelayServerLimitsTest, HelloInTimePerPairAndTotalCapsAndCodeExpiry)
{
    RelayServerOptions options;
    options.helloTimeoutMs = 1000;
    options.maxClientsPerPair = 2;
    options.maxConnections = 4;
    options.codeLifetimeSeconds = 1;
    RelayServer server(options);
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    const QString pairID = kestrove::remote::remotePairID(QByteArray(32, '\x09'));
    const QJsonObject client { { "version", 1 }, { "role", "client" }, { "pairID", pairID } };

    // No hello: refused once the limit passes.
    {
        Socket silent(server.url());
        ASSERT_TRUE(waitUntil([&] { return silent.closed; }));
        ASSERT_FALSE(silent.texts.isEmpty());
        EXPECT_EQ(silent.texts[0].value("type").toString(), QStringLiteral("error"));
        EXPECT_EQ(silent.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    }
    // The silent socket must leave the count first, so that the later wait for 2 connections means
    // just the two clients.
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 0; }));

    // Two clients per pair; the third is refused.
    Socket first(server.url(), client);
    Socket second(server.url(), client);
    // Both must have an answer before the next socket opens; otherwise the three hellos could
    // arrive in any order and a different one be refused.
    ASSERT_TRUE(waitUntil([&] { return !first.texts.isEmpty() && !second.texts.isEmpty(); }));
    Socket third(server.url(), client);
    ASSERT_TRUE(waitUntil([&] { return third.closed; }));
    // value(0) gives an empty object when no text came, so the check fails instead of reading past
    // the list.
    EXPECT_EQ(third.texts.value(0).value("type").toString(), QStringLiteral("error"));
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 2; }));

    // The host's code is replaced when it expires.
    Socket host(server.url(),
        { { "version", 1 }, { "role", "host" }, { "pairID", pairID }, { "pairingLink", "link" } });
    // Scans the texts anew on each call, so the waits below see codes that arrive later, in order
    // of arrival.
    auto codes = [&] {
        QStringList out;
        for (const QJsonObject &t : host.texts)
            if (t.value("type").toString() == u"pairing_code")
                out << t.value("code").toString();
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return codes().size() == 1; }));
    // With a lifetime of 1 second the second code should come well inside the 5000 ms allowed
    // here.
    ASSERT_TRUE(waitUntil([&] { return codes().size() == 2; }, 5000));
    EXPECT_NE(codes()[0], codes()[1]);

    // Four connections in all: a fifth is refused.
    Socket other(server.url(),
        { { "version", 1 }, { "role", "client" },
            { "pairID", kestrove::remote::remotePairID(QByteArray(32, '\x0a')) } });
    ASSERT_TRUE(waitUntil([&] { return !other.texts.isEmpty(); }));
    Socket fifth(server.url(), client);
    ASSERT_TRUE(waitUntil([&] { return fifth.closed; }));
    EXPECT_EQ(fifth.texts.value(0).value("type").toString(), QStringLiteral("error"));
}
