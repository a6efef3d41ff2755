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

namespace {

// A client's opening handshake, as a plain connection sends it before its frames.
constexpr char kUpgradeRequest[]
    = "GET /remote/connect HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\n\r\n";

// A plain TCP connection to the relay on loopback, for writing frames byte by byte; -1
// when it fails.
int plainConnection(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// `count` clients of the pair, each told it is ready; none when one is not.
std::vector<std::unique_ptr<RelayPeer>> readyClients(
    const RelayServer &server, const QString &pairID, int count)
{
    std::vector<std::unique_ptr<RelayPeer>> clients;
    for (int i = 0; i < count; ++i)
        clients.push_back(std::make_unique<RelayPeer>(server.url(), pairClientHello(pairID)));
    if (!waitUntil([&] {
            return std::all_of(
                clients.begin(), clients.end(), [](const auto &c) { return c->got("ready"); });
        }))
        clients.clear();
    return clients;
}

// A plain connection that has sent its opening handshake; -1 when it fails.
int upgradingConnection(const RelayServer &server)
{
    const int fd = plainConnection(quint16(server.url().port()));
    if (fd >= 0
        && ::send(fd, kUpgradeRequest, sizeof kUpgradeRequest - 1, MSG_NOSIGNAL)
            != ssize_t(sizeof kUpgradeRequest - 1)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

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
    QByteArray bytes = kUpgradeRequest;
    const char mask[4] = { 0x0a, 0x0b, 0x0c, 0x0d };
    bytes.append(char(0x81));
    bytes.append(char(0x80 | hello.size()));
    bytes.append(mask, 4);
    for (qsizetype i = 0; i < hello.size(); ++i)
        bytes.append(char(hello[i] ^ mask[i % 4]));

    const int fd = plainConnection(quint16(server.url().port()));
    ASSERT_GE(fd, 0);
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

namespace {

// One masked frame as a client sends it, its length in the shortest form.
QByteArray clientFrame(std::uint8_t first, const QByteArray &payload)
{
    QByteArray frame;
    frame.append(char(first));
    const auto size = quint64(payload.size());
    if (size < 126) {
        frame.append(char(0x80 | size));
    } else if (size <= 0xffff) {
        frame.append(char(0x80 | 126));
        frame.append(char(size >> 8));
        frame.append(char(size & 0xff));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((size >> shift) & 0xff));
    }
    const char mask[4] = { 0x3c, 0x5a, 0x69, 0x7e };
    frame.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ mask[i % 4]));
    return frame;
}

// A plain connection that has become the pair's host, once every client heard it come
// online; -1 when a step fails.
int onlineHost(const RelayServer &server, const QString &pairID,
    const std::vector<std::unique_ptr<RelayPeer>> &clients)
{
    const int fd = upgradingConnection(server);
    if (fd < 0)
        return -1;
    QByteArray received;
    const auto receiveUntil = [&](const QByteArray &marker) {
        return waitUntil([&] {
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0)
                received.append(chunk, n);
            return received.contains(marker);
        });
    };
    const QByteArray hello = clientFrame(0x81, compact(pairHostHello(pairID)).toUtf8());
    const bool online = receiveUntil("\r\n\r\n")
        && ::send(fd, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL) == hello.size()
        && receiveUntil("\"ready\"")
        && std::all_of(clients.begin(), clients.end(),
            [](const auto &c) { return waitUntil([&] { return c->got("host_online"); }); });
    if (!online) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray patterned(qsizetype size, int seed)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xff);
    return bytes;
}

// The opcodes and payloads of the unmasked frames a server wrote into `bytes`.
QList<std::pair<int, QByteArray>> serverFrames(const QByteArray &bytes)
{
    QList<std::pair<int, QByteArray>> frames;
    qsizetype at = 0;
    while (bytes.size() - at >= 2) {
        const auto first = std::uint8_t(bytes[at]);
        quint64 size = std::uint8_t(bytes[at + 1]) & 0x7f;
        qsizetype header = 2;
        if (size >= 126) {
            const int lengthBytes = size == 126 ? 2 : 8;
            if (bytes.size() - at < 2 + lengthBytes)
                break;
            size = 0;
            for (int i = 0; i < lengthBytes; ++i)
                size = (size << 8) | std::uint8_t(bytes[at + 2 + i]);
            header += lengthBytes;
        }
        if (quint64(bytes.size() - at - header) < size)
            break;
        frames.append({ first & 0x0f, bytes.mid(at + header, qsizetype(size)) });
        at += header + qsizetype(size);
    }
    return frames;
}

} // namespace

// A host's hello and its messages in one write, whole small messages among a ping, a
// fragmented message, a text, a large one and one cut across two writes: every client gets
// the binary messages whole and in order, and the ping is answered.
TEST(RelayServerFramingTest, MessagesReadTogetherReachEachClientWholeAndInOrder)
{
    RelayServer server(RelayServerOptions {});
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    const QString pairID = remotePairID(QByteArray(32, '\x34'));
    const auto clients = readyClients(server, pairID, 2);
    ASSERT_EQ(clients.size(), 2u);

    const int fd = upgradingConnection(server);
    ASSERT_GE(fd, 0);
    QByteArray received;
    const auto receive = [&] {
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0)
            received.append(chunk, n);
    };
    ASSERT_TRUE(waitUntil([&] {
        receive();
        return received.contains("\r\n\r\n");
    }));
    ASSERT_TRUE(received.startsWith("HTTP/1.1 101"));
    received.remove(0, received.indexOf("\r\n\r\n") + 4);

    constexpr std::uint8_t kText = 0x81;
    constexpr std::uint8_t kBinary = 0x82;
    constexpr std::uint8_t kBinaryFirstPart = 0x02;
    constexpr std::uint8_t kLastPart = 0x80;
    constexpr std::uint8_t kPing = 0x89;
    struct Part
    {
        std::uint8_t first;
        QByteArray payload;
    };
    const std::vector<Part> parts {
        { kText, compact(pairHostHello(pairID)).toUtf8() },
        { kBinary, patterned(10, 1) },
        { kBinary, patterned(300, 2) },
        { kPing, "p" },
        { kBinary, patterned(0, 3) },
        { kBinaryFirstPart, patterned(40, 4) },
        { kLastPart, patterned(50, 5) },
        { kText, "{}" },
        { kBinary, patterned(125, 6) },
        { kBinary, patterned(70000, 7) },
        { kBinary, patterned(126, 8) },
        { kBinary, patterned(2000, 9) },
    };
    const QList<QByteArray> expected { patterned(10, 1), patterned(300, 2), patterned(0, 3),
        patterned(40, 4) + patterned(50, 5), patterned(125, 6), patterned(70000, 7),
        patterned(126, 8), patterned(2000, 9) };
    QByteArray stream;
    for (const Part &part : parts)
        stream += clientFrame(part.first, part.payload);
    // The last message's second half comes in a write of its own, once the first was read.
    const qsizetype cut = stream.size() - 1000;
    ASSERT_EQ(::send(fd, stream.constData(), size_t(cut), MSG_NOSIGNAL), cut);
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(clients.begin(), clients.end(),
            [&](const auto &c) { return c->binaries.size() == expected.size() - 1; });
    }));
    ASSERT_EQ(::send(fd, stream.constData() + cut, size_t(stream.size() - cut), MSG_NOSIGNAL),
        stream.size() - cut);

    for (const auto &c : clients) {
        ASSERT_TRUE(waitUntil([&] { return c->binaries.size() == expected.size(); }))
            << c->binaries.size();
        for (qsizetype i = 0; i < expected.size(); ++i)
            EXPECT_EQ(c->binaries[i], expected[i]) << "message " << i;
        EXPECT_FALSE(c->closed);
    }
    EXPECT_TRUE(waitUntil([&] {
        receive();
        const auto frames = serverFrames(received);
        return std::any_of(frames.begin(), frames.end(),
            [](const auto &f) { return f.first == 0xa && f.second == "p"; });
    }));
    ::close(fd);
}

// A client that stops reading while a host sends many small messages: the relay writes
// them from the host's thread while the client keeps up, queues the rest for the client's
// own thread once its socket is full, and the client, reading again, gets every message
// once and in order, as does a client that kept reading.
TEST(RelayServerFramingTest, MessagesToAClientThatStopsReadingArriveInOrderOnceItReads)
{
    RelayServer server(RelayServerOptions {});
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    const QString pairID = remotePairID(QByteArray(32, '\x35'));
    RelayPeer host(server.url(), pairHostHello(pairID));
    ASSERT_TRUE(waitUntil([&] { return host.got("ready"); }));
    RelayPeer reading(server.url(), pairClientHello(pairID));

    const int fd = plainConnection(quint16(server.url().port()));
    ASSERT_GE(fd, 0);
    // Small, but past one segment of loopback, so reading again reopens the window at once.
    const int small = 256 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_EQ(::send(fd, kUpgradeRequest, sizeof kUpgradeRequest - 1, MSG_NOSIGNAL),
        ssize_t(sizeof kUpgradeRequest - 1));
    QByteArray received;
    const auto receive = [&] {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0)
                return;
            received.append(chunk, n);
        }
    };
    ASSERT_TRUE(waitUntil([&] {
        receive();
        return received.contains("\r\n\r\n");
    }));
    received.remove(0, received.indexOf("\r\n\r\n") + 4);
    const QByteArray hello = clientFrame(0x81, compact(pairClientHello(pairID)).toUtf8());
    ASSERT_EQ(::send(fd, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL), hello.size());
    ASSERT_TRUE(waitUntil([&] {
        for (const QJsonObject &t : host.texts)
            if (t.value("type").toString() == u"peer_count" && t.value("count").toInt() == 2)
                return true;
        return false;
    }));

    // Far more than the sockets between the relay and the silent client hold.
    constexpr int kMessages = 8000;
    constexpr qsizetype kMessageBytes = 1000;
    QList<QByteArray> sent;
    for (int i = 0; i < kMessages; ++i) {
        QByteArray message = patterned(kMessageBytes, i);
        message[0] = char(i >> 8);
        message[1] = char(i & 0xff);
        sent.append(message);
        host.socket.sendBinaryMessage(message);
    }
    ASSERT_TRUE(waitUntil([&] { return reading.binaries.size() == kMessages; }, 60000))
        << reading.binaries.size();
    EXPECT_EQ(reading.binaries, sent);

    QList<QByteArray> binaries;
    ASSERT_TRUE(waitUntil(
        [&] {
            receive();
            if (received.size() < kMessages * (kMessageBytes + 4))
                return false;
            binaries.clear();
            for (const auto &[opcode, payload] : serverFrames(received))
                if (opcode == 0x2)
                    binaries.append(payload);
            return binaries.size() == kMessages;
        },
        60000))
        << received.size();
    for (int i = 0; i < kMessages; ++i)
        ASSERT_EQ(binaries[i], sent[i]) << "message " << i;
    EXPECT_FALSE(reading.closed);
    ::close(fd);
}

// A host's last messages and the end of its connection arrive together: the relay reads
// the messages, finds nothing behind them, and still notices the end that came with or
// right after them, so every client gets the messages and then hears that the host left.
TEST(RelayServerFramingTest, TheHostsEndRightBehindItsLastMessagesIsNoticed)
{
    RelayServer server(RelayServerOptions {});
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    const QString pairID = remotePairID(QByteArray(32, '\x36'));
    const auto clients = readyClients(server, pairID, 2);
    ASSERT_EQ(clients.size(), 2u);

    const int fd = onlineHost(server, pairID, clients);
    ASSERT_GE(fd, 0);

    // One message large enough to be read through the stream, then small ones that the
    // relay forwards past it, with the end of the connection right behind them.
    const QList<QByteArray> expected { patterned(70000, 1), patterned(1000, 2),
        patterned(1000, 3) };
    const QByteArray large = clientFrame(0x82, expected[0]);
    ASSERT_EQ(::send(fd, large.constData(), size_t(large.size()), MSG_NOSIGNAL), large.size());
    ASSERT_TRUE(std::all_of(clients.begin(), clients.end(),
        [](const auto &c) { return waitUntil([&] { return c->binaries.size() == 1; }); }));
    const QByteArray small = clientFrame(0x82, expected[1]) + clientFrame(0x82, expected[2]);
    ASSERT_EQ(::send(fd, small.constData(), size_t(small.size()), MSG_NOSIGNAL), small.size());
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);

    for (const auto &c : clients) {
        ASSERT_TRUE(waitUntil([&] { return c->got("host_offline"); }));
        EXPECT_EQ(c->binaries, expected);
        EXPECT_FALSE(c->closed);
    }
    ::close(fd);
}

// A host that stops in the middle of a frame, in its header or in its payload: the whole
// messages ahead of it still reach every client while the frame stays unfinished, and the
// frame, once finished, follows them in order.
TEST(RelayServerFramingTest, WholeMessagesAheadOfAnUnfinishedFrameAreNotHeldBack)
{
    RelayServer server(RelayServerOptions {});
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    const QString pairID = remotePairID(QByteArray(32, '\x37'));
    const auto clients = readyClients(server, pairID, 2);
    ASSERT_EQ(clients.size(), 2u);

    const int fd = onlineHost(server, pairID, clients);
    ASSERT_GE(fd, 0);

    QList<QByteArray> expected;
    // Each round: two whole messages, then an unfinished one cut `cut` bytes into its frame
    // (1: inside the header; 10: inside the payload), finished only once the clients have
    // the two whole ones.
    for (const qsizetype cut : { qsizetype(1), qsizetype(10) }) {
        const QList<QByteArray> round { patterned(1024, int(cut)), patterned(300, int(cut) + 1),
            patterned(1024, int(cut) + 2) };
        const QByteArray whole = clientFrame(0x82, round[0]) + clientFrame(0x82, round[1]);
        const QByteArray last = clientFrame(0x82, round[2]);
        const QByteArray first = whole + last.left(cut);
        ASSERT_EQ(::send(fd, first.constData(), size_t(first.size()), MSG_NOSIGNAL), first.size());
        expected += round.mid(0, 2);
        for (const auto &c : clients) {
            ASSERT_TRUE(waitUntil([&] { return c->binaries.size() == expected.size(); }))
                << "cut " << cut << ": " << c->binaries.size();
        }
        const QByteArray rest = last.mid(cut);
        ASSERT_EQ(::send(fd, rest.constData(), size_t(rest.size()), MSG_NOSIGNAL), rest.size());
        expected += round[2];
        for (const auto &c : clients) {
            ASSERT_TRUE(waitUntil([&] { return c->binaries.size() == expected.size(); }))
                << "cut " << cut << ": " << c->binaries.size();
        }
    }
    for (const auto &c : clients) {
        EXPECT_EQ(c->binaries, expected);
        EXPECT_FALSE(c->closed);
    }
    ::close(fd);
}
