// The relay against hostile connections on 127.0.0.1, served in-process: connections that
// never finish their handshakes (plain and TLS), floods of them, pairing code guessing and
// a client that never reads what its host sends.
#include "RelayTestSupport.h"
#include "TrustedLoopbackCertificate.h"

#include "relay/RelayServer.h"
#include "remote/wire/RemotePairID.h"
#include "support/TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>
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

namespace relay_hardening {

// Raw TCP connections that send `first` (maybe nothing) and then nothing more.
std::vector<std::unique_ptr<QTcpSocket>> idleConnections(
    quint16 port, int count, const QByteArray &first = {})
{
    // A failed connect ends the loop early and yields a shorter vector, so callers compare its
    // size with `count` before relying on it.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        // The kernel completes a loopback connect from the listen backlog, so this blocking wait
        // can succeed before the relay has accepted anything.
        if (!socket->waitForConnected(5000))
            break;
        // The relay runs on this thread: let it take the connection.
        QCoreApplication::processEvents();
        // The flush hands the bytes to the kernel now instead of leaving them buffered until an
        // event loop next runs.
        if (!first.isEmpty()) {
            socket->write(first);
            socket->flush();
        }
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

// Counts the sockets still connected, after giving each one a chance to notice that the relay
// closed it.
int stillOpen(std::vector<std::unique_ptr<QTcpSocket>> &sockets)
{
    int open = 0;
    for (auto &socket : sockets) {
        // A zero timeout polls without blocking. This makes the socket take in a pending close,
        // and the bytes read are dropped because only the state matters here.
        socket->waitForReadyRead(0);
        socket->readAll();
        open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    }
    return open;
}

// Reads the resident set size of a process from Linux's /proc, by default that of the test itself.
// The result is -1 when the status file can't be opened or has no VmRSS line.
qint64 residentKiB(const QString &process = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The label is six characters long, so a line such as "VmRSS:   5120 kB" is cut to "5120
        // kB" and gives 5120.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A WebSocket client on a plain socket with a small receive buffer that, after its hello,
// never reads again.
int nonReadingClient(quint16 port, const QJsonObject &hello)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small receive buffer fills soon, so unread data backs up into the relay instead of resting
    // in the kernel. It is set before connecting so that the window is limited from the start.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const QByteArray payload = compact(hello).toUtf8();
    QByteArray bytes = "GET /remote/connect HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                       "Sec-WebSocket-Version: 13\r\n\r\n";
    const char mask[4] = { 0x11, 0x22, 0x33, 0x44 };
    // 0x81 marks a final text frame. The top bit of the next byte says the payload is masked,
    // which WebSocket requires of frames from a client.
    bytes.append(char(0x81));
    // A length below 126 fits in the second byte itself. From 126 on that byte holds the marker
    // 126 and two bytes follow, high byte first: 200 becomes 0xfe 0x00 0xc8. This form reaches
    // 65535, far more than a hello needs.
    if (payload.size() < 126) {
        bytes.append(char(0x80 | payload.size()));
    } else {
        bytes.append(char(0x80 | 126));
        bytes.append(char(payload.size() >> 8));
        bytes.append(char(payload.size() & 0xff));
    }
    // The mask has no terminating zero, so its length is given. Each payload byte is then XORed
    // with the mask byte at its index modulo 4.
    bytes.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        bytes.append(char(payload[i] ^ mask[i % 4]));
    // The hello follows the server's answer to the upgrade, as the protocol asks.
    const qsizetype request = bytes.indexOf("\r\n\r\n") + 4;
    // `bytes` holds the request and the frame together. Everything up to the first blank line goes
    // out now, and the frame waits until the answer's own blank line has arrived.
    QByteArray answer;
    const bool upgraded
        = ::send(fd, bytes.constData(), size_t(request), MSG_NOSIGNAL) == request && waitUntil([&] {
              // MSG_DONTWAIT keeps each poll short, since a blocking recv would hold up the thread
              // that also has to serve the relay's connections.
              char chunk[512];
              const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
              // Zero (closed) and negative (nothing yet, or an error) both add nothing, so a
              // failed upgrade shows up as `waitUntil` giving up.
              if (n > 0)
                  answer.append(chunk, n);
              return answer.contains("\r\n\r\n");
          });
    const QByteArray frame = bytes.mid(request);
    if (!upgraded
        || ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) != frame.size()) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and has to close it. Until then the connection stays open
    // with nobody reading it.
    return fd;
}

} // namespace relay_hardening

using namespace relay_hardening;

// Runs four stalls, plain and TLS, each before or partway through the first bytes, against a fresh
// server with a short hello deadline.
TEST(RelayHardeningTest, ConnectionsThatNeverFinishTheirHandshakeAreClosedAtTheHelloDeadline)
{
    kestrove::remote::testing::TrustedLoopbackCertificate certificate;
    ASSERT_TRUE(certificate.make());
    struct Case
    {
        const char *name;
        bool tls;
        QByteArray first;
    };
    // The last case passes its length because the bytes contain a zero: built from the bare
    // literal, the array would stop after four bytes instead of six.
    for (const Case &c : { Case { "plain, silent", false, {} },
             Case { "plain, half an upgrade request", false, "GET /remote/connect HTTP/1.1\r\nHo" },
             Case { "TLS, never starts", true, {} },
             Case {
                 "TLS, half a client hello", true, QByteArray("\x16\x03\x01\x02\x00\x01", 6) } }) {
        SCOPED_TRACE(c.name);
        RelayServerOptions options;
        options.helloTimeoutMs = 300;
        if (c.tls) {
            options.tlsCertificatePath = certificate.certificatePath();
            options.tlsKeyPath = certificate.keyPath();
        }
        RelayServer server(options);
        QString error;
        ASSERT_TRUE(server.listen(&error)) << error.toStdString();
        // Fewer than one address's share, so only the deadline closes them.
        auto sockets = idleConnections(
            quint16(server.url().port()), options.maxHandshakesPerAddress, c.first);
        // A short vector would let the checks below pass with fewer connections than intended.
        ASSERT_EQ(int(sockets.size()), options.maxHandshakesPerAddress);
        // Well past the deadline, well before any fixed handshake time-out of 10 s.
        EXPECT_TRUE(waitUntil([&] { return stillOpen(sockets) == 0; }, 8000)) << stillOpen(sockets);
        // Closed sockets alone don't show that the relay gave their handshake slots back, so its
        // own count has to reach zero too.
        EXPECT_TRUE(waitUntil([&] { return server.handshakeCount() == 0; }));
    }
}

// The flood vector lives to the end of the test, so the connections that survive the trimming
// still occupy handshake slots while the pair connects.
TEST(RelayHardeningTest, APairConnectsPastAFloodOfConnectionsThatNeverStartTLS)
{
    kestrove::remote::testing::TrustedLoopbackCertificate certificate;
    ASSERT_TRUE(certificate.make());
    RelayServerOptions options;
    options.tlsCertificatePath = certificate.certificatePath();
    options.tlsKeyPath = certificate.keyPath();
    RelayServer server(options);
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();

    constexpr int kFlood = 200;
    auto flood = idleConnections(quint16(server.url().port()), kFlood);
    // This counts connections that were established, not those still open: the relay may already
    // have closed some of them.
    ASSERT_EQ(int(flood.size()), kFlood);
    // The flood keeps only its address's share of handshakes.
    EXPECT_TRUE(
        waitUntil([&] { return stillOpen(flood) <= options.maxHandshakesPerAddress; }, 8000))
        << stillOpen(flood);

    const QString pairID = remotePairID(QByteArray(32, '\x21'));
    // Started before either peer exists, so the printed figure covers everything up to both being
    // ready.
    QElapsedTimer timer;
    timer.start();
    RelayPeer host(server.url(), pairHostHello(pairID));
    RelayPeer client(server.url(), pairClientHello(pairID));
    // The flood's own handshakes have 10 s: the pair must not wait for them.
    ASSERT_TRUE(waitUntil([&] { return host.got("ready") && client.got("ready"); }, 8000));
    const qint64 elapsed = timer.elapsed();
    std::printf("[figure] wss host and client both ready %lld ms after connecting beside %d idle "
                "TCP connections\n",
        static_cast<long long>(elapsed), kFlood);
    // Host and client may become ready in either order. Either the client's first text already
    // reports the host online, or the host is told of the client through a peer count.
    EXPECT_TRUE(client.texts[0].value("hostOnline").toBool() || host.got("peer_count"));
}

// An injected clock lets the test cross the minute without waiting for it.
TEST(RelayHardeningTest, PairingCodeLookupsAreThrottledPerAddress)
{
    // The relay reads this through a callback that captures it by reference, so it is declared
    // before the server and outlives it. It is atomic so that the callback may run on another
    // thread.
    std::atomic<qint64> clock = 1000000;
    RelayServerOptions options;
    options.clock = [&] { return clock.load(); };
    RelayServer server(options);
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    const QString pairID = remotePairID(QByteArray(32, '\x22'));
    RelayPeer host(server.url(), pairHostHello(pairID, "kestrove://pair?key=secret"));
    ASSERT_TRUE(waitUntil([&] { return host.got("pairing_code"); }));
    QString code;
    for (const QJsonObject &t : host.texts)
        if (t.value("type").toString() == u"pairing_code")
            code = t.value("code").toString();

    // Each lookup uses a connection of its own and waits for both the answer and the close. If no
    // text came, `value(0)` returns an empty object, which fails the callers' comparisons.
    auto lookUp = [&](const QString &tried) {
        RelayPeer lookup(
            server.url(), { { "version", 1 }, { "role", "resolve" }, { "code", tried } });
        EXPECT_TRUE(waitUntil([&] { return lookup.closed && !lookup.texts.isEmpty(); }));
        return lookup.texts.value(0);
    };
    // Ten wrong guesses in the minute are answered as misses.
    for (int i = 0; i < options.lookupsPerMinute; ++i) {
        // The last digit runs from 2 to 9 and wraps: i = 0 gives 22222222, i = 7 gives 22222229
        // and i = 8 is 22222222 again. Repeated guesses use up the allowance as well.
        const QJsonObject answer = lookUp(QStringLiteral("2222222%1").arg(i % 8 + 2));
        // Comparing the whole object shows that a miss carries no message, which sets it apart
        // from the throttled answer below.
        EXPECT_EQ(answer, (QJsonObject { { "type", "error" } })) << i;
    }
    // The eleventh is refused even with the right code, and the code stays secret.
    clock += 59000;
    // The clock now reads 1059000, one second short of a minute after the guesses made at 1000000.
    const QJsonObject refused = lookUp(code);
    EXPECT_EQ(refused.value("type").toString(), QStringLiteral("error"));
    EXPECT_EQ(refused.value("message").toString(),
        QStringLiteral("Too many pairing code lookups. Try again in a minute."));
    EXPECT_FALSE(refused.contains("link"));

    // A minute after the first guesses the address may look up again.
    clock += 1000;
    // At 1060000 the full 60000 ms have passed, and the refused attempt one second earlier has not
    // prolonged the wait.
    const QJsonObject found = lookUp(code);
    EXPECT_EQ(found.value("type").toString(), QStringLiteral("pairing_link"));
    EXPECT_EQ(found.value("link").toString(), QStringLiteral("kestrove://pair?key=secret"));
}

// The host pushes 12 messages of 8 MiB at a client that stopped reading, while a timer samples how
// much the relay has queued.
TEST(RelayHardeningTest, AClientThatNeverReadsIsClosedBeforeItsQueueOutgrowsTheCap)
{
    RelayServerOptions options;
    RelayServer server(options);
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    const QString pairID = remotePairID(QByteArray(32, '\x23'));
    RelayPeer host(server.url(), pairHostHello(pairID));
    ASSERT_TRUE(waitUntil([&] { return host.got("ready"); }));
    const int stuck = nonReadingClient(quint16(server.url().port()), pairClientHello(pairID));
    ASSERT_GE(stuck, 0);
    // Later texts overwrite earlier ones, so this is the latest count the host heard. The -1
    // before any report keeps "not told yet" apart from a real 0.
    auto peerCount = [&] {
        int count = -1;
        for (const QJsonObject &t : host.texts)
            if (t.value("type").toString() == u"peer_count")
                count = t.value("count").toInt();
        return count;
    };
    // The client must be counted before the sending starts, or the 0 awaited later could be a
    // report from before it joined.
    ASSERT_TRUE(waitUntil([&] { return peerCount() == 1; }));

    const qint64 residentBefore = residentKiB();
    // The timer fires only while events are processed, which happens inside the waits below. A
    // peak between two samples can be missed, so one more reading is taken after the waits.
    qint64 mostQueued = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
        [&] { mostQueued = std::max(mostQueued, server.queuedBytes()); });
    sampler.start(5);
    constexpr int kMessages = 12;
    constexpr qsizetype kMessageBytes = 8 * 1024 * 1024;
    const QByteArray message(kMessageBytes, '\x5a');
    for (int i = 0; i < kMessages; ++i)
        host.socket.sendBinaryMessage(message);
    // The relay lets go of the client instead of holding all 96 MB for it.
    EXPECT_TRUE(waitUntil([&] { return peerCount() == 0; }, 30000));
    // An empty send buffer shows that the relay went on taking the host's data after it had
    // dropped the client.
    EXPECT_TRUE(waitUntil([&] { return host.socket.bytesToWrite() == 0; }, 60000));
    mostQueued = std::max(mostQueued, server.queuedBytes());
    sampler.stop();
    // The bound is the cap plus one whole message, so a single 8 MiB message that carries the
    // queue over the cap still passes.
    EXPECT_LE(mostQueued, options.maxQueuedBytesPerPeer + kMessageBytes);
    EXPECT_FALSE(host.closed);
    // The one connection left is the host's.
    EXPECT_EQ(server.connectionCount(), 1);
    std::printf("[figure] slow reader: at most %lld bytes queued in the relay (cap %lld); resident "
                "size of the "
                "test process %lld KiB before, %lld KiB after %d x %lld bytes\n",
        static_cast<long long>(mostQueued), static_cast<long long>(options.maxQueuedBytesPerPeer),
        static_cast<long long>(residentBefore), static_cast<long long>(residentKiB()), kMessages,
        static_cast<long long>(kMessageBytes));
    ::close(stuck);
}

// Repeats the slow reader against the relay as a separate process, so its resident size leaves out
// the test's own message buffers. The sizes are printed for reading, while the checks cover the
// client being dropped and the host staying connected.
TEST(RelayHardeningTest, TheRelayProgramStaysSmallBesideAClientThatNeverReads)
{
    kestrove::testing::RelayProcess relay;
    ASSERT_TRUE(relay.start());
    // The process id selects the relay's entry under /proc instead of the test's own.
    const QString program = QString::number(relay.processId());
    const QString pairID = remotePairID(QByteArray(32, '\x24'));
    RelayPeer host(relay.url(), pairHostHello(pairID));
    ASSERT_TRUE(waitUntil([&] { return host.got("ready"); }));
    const int stuck = nonReadingClient(relay.port(), pairClientHello(pairID));
    ASSERT_GE(stuck, 0);
    auto peerCount = [&] {
        int count = -1;
        for (const QJsonObject &t : host.texts)
            if (t.value("type").toString() == u"peer_count")
                count = t.value("count").toInt();
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return peerCount() == 1; }));
    const qint64 before = residentKiB(program);
    // Starting from the first reading keeps the maximum from falling below it, and a later failed
    // reading of -1 can't lower it either.
    qint64 most = before;
    QTimer sampler;
    QObject::connect(
        &sampler, &QTimer::timeout, [&] { most = std::max(most, residentKiB(program)); });
    sampler.start(5);
    constexpr int kMessages = 12;
    constexpr qsizetype kMessageBytes = 8 * 1024 * 1024;
    const QByteArray message(kMessageBytes, '\x5b');
    for (int i = 0; i < kMessages; ++i)
        host.socket.sendBinaryMessage(message);
    // The sampler runs through both waits, so the maximum covers the time before the client is
    // dropped and the draining of the host's remaining data.
    EXPECT_TRUE(waitUntil([&] { return peerCount() == 0; }, 30000));
    EXPECT_TRUE(waitUntil([&] { return host.socket.bytesToWrite() == 0; }, 30000));
    sampler.stop();
    EXPECT_FALSE(host.closed);
    std::printf("[figure] slow reader: kestrove-relay resident size %lld KiB before, at most %lld "
                "KiB while the host "
                "sent %d x %lld bytes\n",
        static_cast<long long>(before), static_cast<long long>(most), kMessages,
        static_cast<long long>(kMessageBytes));
    ::close(stuck);
}
