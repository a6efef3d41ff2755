// The frames the relay writes itself, served in-process on loopback: every payload length
// form reaches each client whole, and a hello sent right behind the upgrade request counts.
#include "RelayTestSupport.h"

#include "relay/RelayServer.h"
#include "remote/wire/RemotePairID.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QWebSocket>

#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using kestrove::relay::RelayServer;
using kestrove::relay::RelayServerOptions;
using kestrove::remote::remotePairID;
using kestrove::testing::compact;
using kestrove::testing::pairClientHello;
using kestrove::testing::pairHostHello;
using kestrove::testing::parseObject;
using kestrove::testing::RelayPeer;
using kestrove::testing::waitUntil;

TEST(RelayServerFramingTest, EveryPayloadLengthFormReachesEachClientWhole)
{
    RelayServer server(RelayServerOptions {});
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    const QString pairID = remotePairID(QByteArray(32, '\x31'));
    RelayPeer host(server.url(), pairHostHello(pairID));
    std::vector<std::unique_ptr<RelayPeer>> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(std::make_unique<RelayPeer>(server.url(), pairClientHello(pairID)));
    ASSERT_TRUE(waitUntil([&] {
        bool all = host.got("ready");
        for (auto &c : clients)
            all = all && c->got("ready");
        return all;
    }));
    ASSERT_TRUE(waitUntil([&] {
        for (const QJsonObject &t : host.texts)
            if (t.value("type").toString() == u"peer_count" && t.value("count").toInt() == 3)
                return true;
        return false;
    }));

    // Lengths on both sides of each change of the length field: 7 bits, 16 bits, 64 bits.
    const std::vector<qsizetype> sizes { 0, 1, 125, 126, 127, 65535, 65536, 65537,
        3 * 1024 * 1024 };
    QList<QByteArray> sent;
    for (const qsizetype size : sizes) {
        QByteArray message(size, '\0');
        for (qsizetype i = 0; i < size; ++i)
            message[i] = char((i * 31 + size) & 0xff);
        sent.append(message);
        host.socket.sendBinaryMessage(message);
    }
    for (auto &c : clients) {
        ASSERT_TRUE(waitUntil([&] { return c->binaries.size() == sent.size(); }, 20000))
            << c->binaries.size();
        for (qsizetype i = 0; i < sent.size(); ++i)
            EXPECT_EQ(c->binaries[i], sent[i]) << "size " << sizes[std::size_t(i)];
        EXPECT_FALSE(c->closed);
    }

    // And the other way, from one client to the host only.
    clients[1]->socket.sendBinaryMessage(sent[6]);
    ASSERT_TRUE(waitUntil([&] { return host.binaries.size() == 1; }));
    EXPECT_EQ(host.binaries[0], sent[6]);
    EXPECT_EQ(clients[0]->binaries.size(), sent.size());
}

TEST(RelayServerFramingTest, AHelloRightBehindTheUpgradeRequestIsAnswered)
{
    RelayServer server(RelayServerOptions {});
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    const QByteArray hello
        = compact(pairClientHello(remotePairID(QByteArray(32, '\x32')))).toUtf8();
    ASSERT_LT(hello.size(), 126);
    QByteArray bytes = "GET /remote/connect HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                       "Sec-WebSocket-Version: 13\r\n\r\n";
    const char mask[4] = { 0x0a, 0x0b, 0x0c, 0x0d };
    bytes.append(char(0x81));
    bytes.append(char(0x80 | hello.size()));
    bytes.append(mask, 4);
    for (qsizetype i = 0; i < hello.size(); ++i)
        bytes.append(char(hello[i] ^ mask[i % 4]));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(server.url().port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Request and hello in one write.
    ASSERT_EQ(::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL), bytes.size());
    QByteArray answer;
    EXPECT_TRUE(waitUntil([&] {
        char chunk[512];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0)
            answer.append(chunk, n);
        return answer.contains("\"ready\"");
    })) << answer.constData();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 101"));
    EXPECT_TRUE(answer.contains("\"hostOnline\":false"));
    ::close(fd);
}

TEST(RelayServerFramingTest, AMessagePastTheReadLimitIsClosedAsTooLarge)
{
    RelayServer server(RelayServerOptions {});
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    RelayPeer client(server.url(), pairClientHello(remotePairID(QByteArray(32, '\x33'))));
    ASSERT_TRUE(waitUntil([&] { return client.got("ready"); }));
    client.socket.sendBinaryMessage(
        QByteArray(RelayServer::kMaxBinaryBytes + RelayServer::kMaxTextBytes + 1, 'x'));
    ASSERT_TRUE(waitUntil([&] { return client.closed; }, 10000));
    EXPECT_EQ(client.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    EXPECT_TRUE(waitUntil([&] { return server.connectionCount() == 0; }));
}
