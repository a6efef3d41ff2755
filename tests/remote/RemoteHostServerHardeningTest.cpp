// The host server against hostile connections on 127.0.0.1: floods of unproven
// connections, frames of the host's own sent back, and command frames replayed after a
// restart.

#include "remote/RemoteHostServer.h"
#include "remote/RemoteRecentIDs.h"
#include "remote/wire/FrameReader.h"
#include "remote/wire/RemoteCrypto.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace kestrove::remote {
namespace host_hardening {

using kestrove::testing::waitUntil;

// A connection that keeps the raw frames it receives besides the envelopes they hold.
class FrameClient
{
public:
    // Both handlers are connected before connectToHost so that no signal is missed. They capture
    // this, so the object has to stay where it was built. The public members are declared before
    // the socket and so outlive it if it signals while being destroyed.
    FrameClient(quint16 port, QByteArray key)
        : m_key(std::move(key))
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            const QByteArray bytes = m_socket.readAll();
            // The bytes are kept before they are parsed, so raw also holds what the reader cannot
            // open. One read may bring part of a frame or several, which is why the reader is fed
            // by appending.
            raw += bytes;
            m_reader.append(bytes);
            m_reader.read(m_key, [this](RemoteEnvelope &&e) { received.append(std::move(e)); });
        });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { closed = true; });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool connected() { return m_socket.waitForConnected(5000); }
    void send(const RemoteEnvelope &envelope)
    {
        // The sealed bytes are written as they stand, with no length added here, so seal's result
        // has to be a whole frame.
        sendRaw(RemoteCrypto::seal(*envelope.encode(), m_key).value());
    }
    void sendRaw(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    bool has(const QString &type) const
    {
        return std::any_of(received.begin(), received.end(),
            [&](const RemoteEnvelope &e) { return e.type == type; });
    }

    QList<RemoteEnvelope> received;
    QByteArray raw;
    bool closed = false;

private:
    QByteArray m_key;
    QTcpSocket m_socket;
    FrameReader m_reader;
};

// A server on loopback with its reports kept.
struct ServerUnderTest
{
    // The address becomes loopback whatever the caller passed. The callbacks are in place before
    // start can report anything, and they capture this, so the object must not be moved.
    explicit ServerUnderTest(RemoteHostServer::Options options = {})
    {
        options.address = QHostAddress::LocalHost;
        server = std::make_unique<RemoteHostServer>(options);
        server->onStateChange = [this](const RemoteHostState &s) { state = s; };
        server->onClientCountChange = [this](int c) { count = c; };
        server->onMessage = [this](const RemoteEnvelope &e) { messages.append(e); };
    }
    quint16 start()
    {
        // Port 0 lets the system choose a free port, and the listening report carries the real
        // one. If no report comes at all, the test is marked as failed and 0 is returned.
        server->start(key, 0);
        EXPECT_TRUE(
            waitUntil([&] { return state && state->kind == RemoteHostState::Kind::listening; }));
        return state ? state->port : 0;
    }
    QStringList messageIDs() const
    {
        QStringList ids;
        for (const auto &e : messages)
            ids << e.id;
        return ids;
    }

    // The replay test seals its frame before a server exists and repeats these 32 bytes, so the
    // two have to stay the same.
    QByteArray key = QByteArray(32, '\x07');
    std::unique_ptr<RemoteHostServer> server;
    std::optional<RemoteHostState> state;
    int count = 0;
    QList<RemoteEnvelope> messages;
};

// Keeps the log lines written while it lives, from any thread.
class CapturedLog
{
public:
    // The handler is a plain function without an object, so the lines are static and shared.
    // Clearing them starts a capture empty, but it also means that two captures must not overlap.
    CapturedLog()
    {
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
        m_previous = qInstallMessageHandler(&CapturedLog::handle);
    }
    ~CapturedLog() { qInstallMessageHandler(m_previous); }
    bool contains(const QString &text) const
    {
        QMutexLocker lock(&s_mutex);
        return std::any_of(
            s_lines.begin(), s_lines.end(), [&](const QString &l) { return l.contains(text); });
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        // Messages are only stored here and not passed on to the previous handler, so they do not
        // show in the test's output.
        QMutexLocker lock(&s_mutex);
        s_lines << message;
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

RemoteSnapshot smallSnapshot()
{
    RemoteSnapshot snapshot;
    snapshot.hostName = QStringLiteral("Box");
    snapshot.generatedAt = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    return snapshot;
}

} // namespace host_hardening

using namespace host_hardening;

TEST(RemoteHostServerHardening, AClientWithTheKeyGetsInPastAFloodOfIdleConnections)
{
    ServerUnderTest host;
    const quint16 port = host.start();
    host.server->update(smallSnapshot());
    host.server->flush();

    constexpr int kFlood = 200;
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < kFlood; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        // Waiting for each connection makes sure that the flood is in place before the paired
        // client arrives; the vector keeps the sockets open.
        ASSERT_TRUE(socket->waitForConnected(5000)) << i;
        flood.push_back(std::move(socket));
    }
    host.server->flush();

    QElapsedTimer timer;
    timer.start();
    FrameClient paired(port, host.key);
    ASSERT_TRUE(paired.connected());
    paired.send(RemoteEnvelope::make(QStringLiteral("hello")));
    // Being closed also ends the wait, so a dropped client fails at once instead of after ten
    // seconds. The elapsed time is only printed and has no limit of its own.
    ASSERT_TRUE(
        waitUntil([&] { return paired.has(QStringLiteral("snapshot")) || paired.closed; }, 10000));
    const qint64 elapsed = timer.elapsed();
    EXPECT_TRUE(paired.has(QStringLiteral("snapshot")));
    EXPECT_FALSE(paired.closed);
    EXPECT_TRUE(waitUntil([&] { return host.count == 1; }));
    std::printf("[figure] paired client got its snapshot %lld ms after connecting beside %d idle "
                "connections\n",
        static_cast<long long>(elapsed), kFlood);

    // The flood holds no more than one address's share of unproven places.
    auto open = [&] {
        int n = 0;
        for (auto &socket : flood) {
            // A wait of zero lets the socket notice, without blocking, that the host closed it;
            // otherwise its state could still say connected.
            socket->waitForReadyRead(0);
            n += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        }
        return n;
    };
    // The host runs with default options apart from its address, so a fresh Options gives the
    // limit in force. The paired client is not among the sockets counted.
    EXPECT_TRUE(waitUntil(
        [&] { return open() <= RemoteHostServer::Options().maximumUnprovenPerAddress; }, 10000))
        << open();
}

TEST(RemoteHostServerHardening, AFrameTheHostSentProvesNothingWhenSentBack)
{
    ServerUnderTest host;
    const quint16 port = host.start();
    FrameClient paired(port, host.key);
    ASSERT_TRUE(paired.connected());
    paired.send(RemoteEnvelope::make(QStringLiteral("hello")));
    ASSERT_TRUE(waitUntil([&] { return host.count == 1; }));
    // A snapshot and an ack, as an eavesdropper records them off the network.
    host.server->update(smallSnapshot());
    RemoteEnvelope ack = RemoteEnvelope::make(QStringLiteral("ack"));
    ack.acknowledgesID = QStringLiteral("X");
    host.server->send(ack);
    ASSERT_TRUE(waitUntil([&] {
        return paired.has(QStringLiteral("snapshot")) && paired.has(QStringLiteral("ack"));
    }));
    // A frame starts with a four-byte big-endian length that does not count itself: a value of 100
    // means 104 bytes in all. The rest is taken as the second frame, which is why exactly two
    // envelopes are required below.
    const int firstLength = qFromBigEndian<quint32>(paired.raw.constData()) + 4;
    const QByteArray firstFrame = paired.raw.left(firstLength);
    const QByteArray secondFrame = paired.raw.mid(firstLength);
    ASSERT_EQ(paired.received.size(), 2);

    struct Case
    {
        const char *name;
        QByteArray frame;
    };
    // The two frames may arrive in either order, so the type of the first envelope decides which
    // bytes belong to which case.
    for (const Case &c :
        { Case { "snapshot", paired.received[0].type == u"snapshot" ? firstFrame : secondFrame },
            Case { "ack", paired.received[0].type == u"ack" ? firstFrame : secondFrame } }) {
        SCOPED_TRACE(c.name);
        const qsizetype before = host.messages.size();
        FrameClient reflector(port, QByteArray(32, '\x00'));
        ASSERT_TRUE(reflector.connected());
        reflector.sendRaw(c.frame);
        EXPECT_TRUE(waitUntil([&] { return reflector.closed; }));
        host.server->flush();
        EXPECT_TRUE(reflector.raw.isEmpty());
        EXPECT_EQ(host.count, 1);
        // The condition cannot become true, so this is a plain 20 ms pause in which a late message
        // could still arrive before the count is compared.
        waitUntil([] { return false; }, 20);
        EXPECT_EQ(host.messages.size(), before);
    }
    EXPECT_FALSE(paired.closed);
}

TEST(RemoteHostServerHardening, ACommandReplayedAfterARestartIsNotRunAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RemoteHostServer::Options options;
    options.recentIDsPath = dir.filePath(QStringLiteral("Remote/recent-message-ids.json"));
    // Neither client here says hello first, so rename_thread is added to the types that may prove
    // a connection.
    options.proofTypes << QStringLiteral("rename_thread");

    RemoteEnvelope rename = RemoteEnvelope::make(QStringLiteral("rename_thread"));
    rename.text = QStringLiteral("Renamed");
    // The frame is sealed once, so both server runs get exactly the same bytes with the same
    // message id.
    const QByteArray key(32, '\x07');
    const QByteArray recorded = RemoteCrypto::seal(*rename.encode(), key).value();
    {
        ServerUnderTest host(options);
        const quint16 port = host.start();
        FrameClient client(port, host.key);
        ASSERT_TRUE(client.connected());
        client.sendRaw(recorded);
        ASSERT_TRUE(waitUntil([&] { return host.messageIDs().contains(rename.id); }));
    }
    // The ids reach the disk on a pool thread, just after the command.
    ASSERT_TRUE(waitUntil(
        [&] { return RemoteRecentIDs::readStored(options.recentIDsPath).contains(rename.id); }));
    EXPECT_EQ(kestrove::testing::fileMode(options.recentIDsPath), 0600);

    // The host comes back: the recorded frame is dropped, a new command still runs.
    ServerUnderTest host(options);
    const quint16 port = host.start();
    FrameClient attacker(port, host.key);
    ASSERT_TRUE(attacker.connected());
    attacker.sendRaw(recorded);
    const RemoteEnvelope fresh = RemoteEnvelope::make(QStringLiteral("rename_thread"));
    // Both frames travel on one connection in this order, so once the fresh id shows up the
    // recorded frame has already been read. Finding the fresh id alone therefore means that the
    // replay was dropped and is not just late.
    attacker.send(fresh);
    ASSERT_TRUE(waitUntil([&] { return host.messageIDs().contains(fresh.id); }));
    EXPECT_EQ(host.messageIDs(), QStringList { fresh.id });
}

TEST(RemoteRecentIDs, KeepsTheNewestIdsBoundedAndStartsEmptyFromADamagedFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ids.json"));
    {
        RemoteRecentIDs ids(path);
        // The memory and the stored list have separate bounds. The 2,049th insert cuts the memory
        // to 1,024 and the 51 after it bring it to 1,075, while the file below still gets 2,048
        // ids.
        for (int i = 0; i < 2100; ++i)
            ASSERT_TRUE(ids.insert(QStringLiteral("id-%1").arg(i)));
        // The memory's own bound: 2,049 ids cut it back to 1,024.
        EXPECT_EQ(ids.size(), 2100 - 2048 + 1024 - 1);
        // An entry of 300 characters counts as damage further down, so this id cannot be stored in
        // full, yet it has to be recognised after reloading.
        ids.insert(QString(5000, QLatin1Char('L')));
        ids.save();
        ids.waitUntilWritten();
    }
    const QStringList stored = RemoteRecentIDs::readStored(path);
    ASSERT_EQ(stored.size(), RemoteRecentIDs::kStored);
    // 2,101 ids went in and the newest 2,048 are kept: id-53 to id-2099, which is 2,047, and the
    // long one.
    EXPECT_EQ(stored.first(), QStringLiteral("id-53"));
    EXPECT_LE(QFileInfo(path).size(), 2048 * 70);
    EXPECT_EQ(kestrove::testing::fileMode(path), 0600);
    {
        RemoteRecentIDs ids(path);
        EXPECT_EQ(ids.size(), 2048);
        // insert answers false for an id it already has. id-53 is the oldest one kept and is
        // refused, while id-52 has just dropped out and counts as new.
        EXPECT_FALSE(ids.insert(QStringLiteral("id-53")));
        EXPECT_FALSE(ids.insert(QString(5000, QLatin1Char('L'))));
        EXPECT_TRUE(ids.insert(QStringLiteral("id-52")));
    }

    struct Case
    {
        const char *name;
        QByteArray content;
    };
    const QByteArray tooMany = QJsonDocument(QJsonArray::fromStringList([] {
        QStringList many;
        for (int i = 0; i < 2049; ++i)
            many << QString::number(i);
        return many;
    }()))
                                   .toJson();
    for (const Case &c : { Case { "not JSON", "garbage\x01" }, Case { "an object", "{\"a\":1}" },
             Case { "a number in the list", "[\"a\",2]" }, Case { "too many ids", tooMany },
             Case { "an overlong entry", "[\"" + QByteArray(300, 'x') + "\"]" } }) {
        SCOPED_TRACE(c.name);
        kestrove::testing::writeFile(path, c.content);
        // The optional lets the object be made after the log capture begins, so that the warning
        // from loading is caught.
        std::optional<RemoteRecentIDs> ids;
        CapturedLog log;
        ids.emplace(path);
        EXPECT_EQ(ids->size(), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("is damaged")));
        // Damage does not last: the next save replaces the whole file, and only the new id is left
        // in it.
        EXPECT_TRUE(ids->insert(QStringLiteral("after")));
        ids->save();
        ids->waitUntilWritten();
        EXPECT_EQ(RemoteRecentIDs::readStored(path), QStringList { QStringLiteral("after") });
    }
}

} // namespace kestrove::remote
