// The real kestrove-relay on a free loopback port, the host's relay client and a client
// played by the test, end to end.
#include "RelayTestSupport.h"

#include "remote/relay/RemotePairingCode.h"
#include "remote/relay/RemotePairingCodeResolver.h"
#include "remote/relay/RemoteRelayClient.h"
#include "remote/wire/RemoteCrypto.h"
#include "remote/wire/RemotePairID.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QProcess>
#include <QSslError>
#include <QTemporaryDir>
#include <QWebSocket>

#include <atomic>

using namespace kestrove::remote;
using kestrove::testing::compact;
using kestrove::testing::pairClientHello;
using kestrove::testing::parseObject;
using kestrove::testing::RelayProcess;
using kestrove::testing::waitUntil;

namespace {

// What the host's callbacks report, held by shared pointer so that it outlives the host. The
// received list is read and written under the mutex; peers is atomic and starts at -1, so a
// reported 0 can be told from no report.
struct HostRecord
{
    QList<RemoteRelayState> states;
    std::atomic<int> peers { -1 };
    std::optional<QString> code;
    std::optional<qint64> expiresIn;
    QMutex mutex;
    QList<RemoteEnvelope> received;
};

// A test client of the pair: hello on open, then records every message.
class TestClient : public QObject
{
public:
    // Handlers are connected before open, so no early signal is missed. An empty hello sends
    // nothing, which lets a test speak first with something other than a hello.
    TestClient(const QUrl &url, const QJsonObject &hello)
    {
        QObject::connect(&socket, &QWebSocket::connected, this, [this, hello] {
            if (!hello.isEmpty())
                socket.sendTextMessage(compact(hello));
        });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &t) { texts.append(parseObject(t)); });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray &b) { binaries.append(b); });
        QObject::connect(&socket, &QWebSocket::disconnected, this, [this] { closed = true; });
        socket.open(url);
    }
    // Members are destroyed in reverse order, so the socket goes last, after the lists its
    // handlers write to. Cutting the connections first keeps a late signal from reaching them.
    ~TestClient() override { socket.disconnect(this); }
    QWebSocket socket;
    QList<QJsonObject> texts;
    QList<QByteArray> binaries;
    bool closed = false;
};

// Runs one lookup with the resolver's real timers and blocks until it answers.
RemotePairingCodeResult lookUp(const QString &code, const QUrl &url)
{
    std::optional<RemotePairingCodeResult> result;
    QObject context;
    RemotePairingCodeResolver::resolve(
        code, url, &context, [&](RemotePairingCodeResult r) { result = std::move(r); });
    // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. The fallback below then gives the caller a result with no link.
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 10000));
    return result.value_or(RemotePairingCodeResult { {}, QStringLiteral("no answer") });
}

} // namespace

// Follows one pairing from start to end: connecting, an exchange in both directions, a code used
// once, a relay restart and a stop. Each stage relies on the state the one before it left behind.
TEST(RelayEndToEndTest, HostAndClientMeetAndCodesWorkOnce)
{
    RelayProcess relay;
    ASSERT_TRUE(relay.start());
    EXPECT_EQ(relay.url().host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(relay.url().path(), QStringLiteral("/remote/connect"));

    const QByteArray key = RemoteCrypto::makeKey();
    // The URL-safe alphabet has no plus or slash, and without padding there is no equals sign, so
    // the key fits in the query as it stands. For 32 bytes that is 43 characters instead of 44.
    const QString keyText = QString::fromLatin1(
        key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString link = QStringLiteral("kestrove-remote://pair?key=%1&relay=%2")
                             .arg(keyText, relay.url().toString());
    const QString pairID = remotePairID(key);
    // Collects the codes the host is given along the way, for the search through the relay's
    // output at the end.
    QStringList codesSeen;

    auto rec = std::make_shared<HostRecord>();
    {
        RemoteRelayClient host(relay.url());
        host.onStateChange = [rec](const RemoteRelayState &s) { rec->states.append(s); };
        host.onPeerCountChange = [rec](int n) { rec->peers = n; };
        host.onPairingCodeChange = [rec](const std::optional<QString> &c, std::optional<qint64> e) {
            rec->code = c;
            rec->expiresIn = e;
        };
        // The host answers each client envelope with an acknowledgement of it.
        host.onMessage = [rec, &host](const RemoteEnvelope &envelope) {
            {
                QMutexLocker lock(&rec->mutex);
                // The lock covers only the append and is released before the acknowledgement is
                // sent.
                rec->received.append(envelope);
            }
            RemoteEnvelope ack = RemoteEnvelope::make(QStringLiteral("ack"));
            host.send(ack);
        };
        host.start(key, link);

        ASSERT_TRUE(waitUntil([&] { return rec->states.size() >= 2; }));
        EXPECT_EQ(rec->states.mid(0, 2),
            (QList<RemoteRelayState> {
                RemoteRelayState::connecting(), RemoteRelayState::connected() }));
        ASSERT_TRUE(waitUntil([&] { return rec->code.has_value(); }));
        // The relay hands out codes in their normalized form, so normalizing changes nothing.
        EXPECT_EQ(RemotePairingCode::normalize(*rec->code), *rec->code);
        EXPECT_EQ(rec->expiresIn, 600);
        codesSeen << *rec->code;

        // The client meets the host through the relay.
        TestClient client(relay.url(), pairClientHello(pairID));
        ASSERT_TRUE(waitUntil([&] { return !client.texts.isEmpty(); }));
        // hostOnline is true because the host had already connected for this pair.
        EXPECT_EQ(client.texts[0], (QJsonObject { { "type", "ready" }, { "hostOnline", true } }));
        ASSERT_TRUE(waitUntil([&] { return rec->peers == 1; }));

        const RemoteEnvelope hello = RemoteEnvelope::make(QStringLiteral("hello"));
        const auto frame = RemoteCrypto::seal(*hello.encode(), key);
        ASSERT_TRUE(frame.ok());
        // seal puts a length in front for use on a stream. A WebSocket message carries its own
        // bounds, so those bytes are cut off before sending.
        client.socket.sendBinaryMessage(frame.value().mid(RemoteCrypto::kLengthSize));
        ASSERT_TRUE(waitUntil([&] { return client.binaries.size() == 1; }));
        {
            // No further wait is needed: the host records an envelope before it acknowledges it,
            // and the acknowledgement has arrived.
            QMutexLocker lock(&rec->mutex);
            ASSERT_EQ(rec->received.size(), 1);
            EXPECT_EQ(rec->received[0], hello);
        }
        const auto opened = RemoteCrypto::open(client.binaries[0], key);
        ASSERT_TRUE(opened.ok());
        const auto ack = RemoteEnvelope::decode(opened.value());
        ASSERT_TRUE(ack.has_value());
        EXPECT_EQ(ack->type, QStringLiteral("ack"));
        // One sealed box per message, without the stream's 4-byte length.
        EXPECT_EQ(client.binaries[0].size(), RemoteCrypto::kMinimumBoxSize + ack->encode()->size());

        // The code, typed in lower case with a hyphen, gives back exactly the link, once.
        const QString code = *rec->code;
        // ABCDEFGH, for example, is typed as abcd-efgh.
        const QString typed = code.left(4).toLower() + u'-' + code.mid(4).toLower();
        const auto first = lookUp(typed, relay.url());
        EXPECT_EQ(first.link, link);
        // The first lookup used the code up, so the same text now fails, with the message for an
        // unresolvable code.
        const auto second = lookUp(typed, relay.url());
        EXPECT_FALSE(second.link.has_value());
        EXPECT_EQ(second.error, QStringLiteral("The relay could not resolve this pairing code."));
        // Using up a code makes the relay issue another to the host. Waiting for a different
        // value, not just any value, keeps the old code from passing as the new one.
        ASSERT_TRUE(waitUntil([&] { return rec->code.has_value() && *rec->code != code; }));
        codesSeen << *rec->code;

        client.socket.close();
        ASSERT_TRUE(waitUntil([&] { return rec->peers == 0; }));

        // The relay goes away: waiting, no clients, no code; back on the same port, the host
        // reconnects by itself.
        const quint16 port = relay.port();
        // Cleared before the kill, so the first entry is the host's reaction to losing the relay.
        rec->states.clear();
        relay.kill();
        ASSERT_TRUE(waitUntil([&] { return !rec->states.isEmpty(); }));
        EXPECT_EQ(rec->states[0].kind, RemoteRelayState::Kind::waiting);
        ASSERT_TRUE(waitUntil([&] { return !rec->code.has_value(); }));
        EXPECT_EQ(rec->peers, 0);

        RelayProcess again;
        // The same port is required, since the host keeps dialing the address it was built with.
        ASSERT_TRUE(again.start(port));
        // The host reconnects on real timers here. Several attempts may fail while the new relay
        // starts, with waits of 1, 2 and 4 seconds, hence the longer limit.
        ASSERT_TRUE(
            waitUntil([&] { return rec->states.last() == RemoteRelayState::connected(); }, 15000));
        // The old code was seen to vanish above, so a value here was issued by the restarted
        // relay.
        ASSERT_TRUE(waitUntil([&] { return rec->code.has_value(); }));
        codesSeen << *rec->code;
        host.stop();
        ASSERT_TRUE(waitUntil([&] { return rec->states.last() == RemoteRelayState::disabled(); }));
        // Both relays have been killed by the time their output is searched.
        again.kill();

        // Nothing secret reaches the relay's output: no link, key, code or whole pair id.
        for (const QByteArray &output : { relay.output(), again.output() }) {
            // Shows that output was really captured; on empty output the searches below would pass
            // without proving anything. It also fixes what may be logged of a pair id: its first
            // four characters.
            EXPECT_TRUE(output.contains("host connected for pair " + pairID.left(4).toUtf8()));
            for (const QString &secret : QStringList { link, keyText, pairID } + codesSeen)
                EXPECT_FALSE(output.contains(secret.toUtf8())) << output.toStdString();
            // The key is searched for in ordinary base64 and in hex too, as keyText covers only
            // the URL-safe form used in the link.
            EXPECT_FALSE(output.contains(key.toBase64()));
            EXPECT_FALSE(output.contains(key.toHex()));
        }
    }
}

// Goes through hellos and messages the relay must turn away, then checks how it replaces one host
// with another on the same pair.
TEST(RelayEndToEndTest, RelayRefusesWhatItDoesNotServe)
{
    RelayProcess relay;
    ASSERT_TRUE(relay.start());
    const QString pairID = remotePairID(QByteArray(32, '\x02'));
    // Same host and port with another path, so the path alone causes the refusal.
    QUrl otherPath = relay.url();
    otherPath.setPath(QStringLiteral("/elsewhere"));

    const struct
    {
        const char *name;
        QUrl url;
        QJsonObject hello;
    } cases[] = {
        { "other path", otherPath, pairClientHello(pairID) },
        { "no version", relay.url(), QJsonObject { { "role", "client" }, { "pairID", pairID } } },
        { "version 2", relay.url(),
            QJsonObject { { "version", 2 }, { "role", "client" }, { "pairID", pairID } } },
        { "unknown role", relay.url(),
            QJsonObject { { "version", 1 }, { "role", "x" }, { "pairID", pairID } } },
        { "short pair id", relay.url(), pairClientHello(QStringLiteral("abc")) },
        { "link not text", relay.url(),
            QJsonObject { { "version", 1 }, { "role", "host" }, { "pairID", pairID },
                { "pairingLink", 5 } } },
    };
    for (const auto &c : cases) {
        TestClient client(c.url, c.hello);
        // Waiting for the close first means the error text has arrived and the close code is final
        // when they are checked.
        ASSERT_TRUE(waitUntil([&] { return client.closed; })) << c.name;
        ASSERT_FALSE(client.texts.isEmpty()) << c.name;
        EXPECT_EQ(client.texts[0].value("type").toString(), QStringLiteral("error")) << c.name;
        EXPECT_EQ(client.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated) << c.name;
    }

    // Text over 64 KiB after the hello.
    {
        TestClient client(relay.url(), pairClientHello(pairID));
        ASSERT_TRUE(waitUntil([&] { return !client.texts.isEmpty(); }));
        // No host has connected for this pair yet, so hostOnline is false.
        EXPECT_EQ(client.texts[0], (QJsonObject { { "type", "ready" }, { "hostOnline", false } }));
        // 65537 one-byte characters, one more than 64 KiB.
        client.socket.sendTextMessage(QString(64 * 1024 + 1, u'a'));
        ASSERT_TRUE(waitUntil([&] { return client.closed; }));
        EXPECT_EQ(client.texts.last().value("type").toString(), QStringLiteral("error"));
        EXPECT_EQ(client.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    }

    // Binary before the hello, and binary over 16 MiB after it.
    {
        TestClient early(relay.url(), QJsonObject {});
        // The handshake must be finished before sending, as a message sent on an unconnected
        // socket would not reach the relay.
        ASSERT_TRUE(
            waitUntil([&] { return early.socket.state() == QAbstractSocket::ConnectedState; }));
        early.socket.sendBinaryMessage(QByteArray(40, 'b'));
        ASSERT_TRUE(waitUntil([&] { return early.closed; }));
        EXPECT_EQ(early.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);

        TestClient big(relay.url(), pairClientHello(pairID));
        ASSERT_TRUE(waitUntil([&] { return !big.texts.isEmpty(); }));
        // 16777217 bytes, one more than 16 MiB. The longer wait leaves time to move that much
        // data.
        big.socket.sendBinaryMessage(QByteArray(16 * 1024 * 1024 + 1, 'b'));
        ASSERT_TRUE(waitUntil([&] { return big.closed; }, 10000));
        EXPECT_EQ(big.texts.last().value("type").toString(), QStringLiteral("error"));
        EXPECT_EQ(big.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    }

    // A newer host replaces the older one; the client hears of the host and gets its binary.
    const QJsonObject hostHello { { "version", 1 }, { "role", "host" }, { "pairID", pairID } };
    // The client joins before any host, so the older host is told of one client right after its
    // ready and the client gets a host_online.
    TestClient client(relay.url(), pairClientHello(pairID));
    ASSERT_TRUE(waitUntil([&] { return !client.texts.isEmpty(); }));
    TestClient olderHost(relay.url(), hostHello);
    ASSERT_TRUE(waitUntil([&] { return olderHost.texts.size() >= 2; }));
    EXPECT_EQ(olderHost.texts[0], (QJsonObject { { "type", "ready" } }));
    EXPECT_EQ(olderHost.texts[1], (QJsonObject { { "type", "peer_count" }, { "count", 1 } }));
    ASSERT_TRUE(waitUntil([&] { return client.texts.size() == 2; }));
    EXPECT_EQ(client.texts[1], (QJsonObject { { "type", "host_online" } }));

    TestClient newerHost(relay.url(), hostHello);
    ASSERT_TRUE(waitUntil([&] { return olderHost.closed; }));
    EXPECT_EQ(olderHost.texts.last(),
        (QJsonObject {
            { "type", "error" }, { "message", "Another host connected for this pairing." } }));
    // Two texts, ready and the client count, show that the newer host has taken over the pair
    // before it sends.
    ASSERT_TRUE(waitUntil([&] { return newerHost.texts.size() >= 2; }));
    newerHost.socket.sendBinaryMessage(QByteArray(40, 'x'));
    ASSERT_TRUE(waitUntil([&] { return client.binaries.size() == 1; }));
    // These bytes are no sealed box, yet they arrive unchanged: the relay passes binary on without
    // opening it.
    EXPECT_EQ(client.binaries[0], QByteArray(40, 'x'));
    client.socket.sendBinaryMessage(QByteArray(30, 'y'));
    ASSERT_TRUE(waitUntil([&] { return newerHost.binaries.size() == 1; }));
    // The client's answer went to the newer host only.
    EXPECT_TRUE(olderHost.binaries.isEmpty());

    newerHost.socket.close();
    ASSERT_TRUE(waitUntil([&] {
        // This time no other host takes the place of the one leaving, so the client is told that
        // the host is gone.
        return client.texts.last() == QJsonObject { { "type", "host_offline" } };
    }));
}

// A host that replaced its key names the old pair with a notice; the relay hands the notice,
// unopened, to that pair's clients while no host of its own is there, and only while the
// host that gave it stays. What is not such a notice is ignored.
TEST(RelayEndToEndTest, ANoticeForAReplacedKeyReachesItsClientsWhileNoHostHoldsThatKey)
{
    RelayProcess relay;
    ASSERT_TRUE(relay.start());
    const QString oldID = remotePairID(QByteArray(32, '\x0a'));
    const QString newID = remotePairID(QByteArray(32, '\x0b'));
    // Plain filler, not a real sealed notice; the relay has to hand it on as it came.
    const QByteArray notice(60, 'n');
    const auto retire = [](const QString &pairID, const QString &noticeText) {
        return compact(
            { { "type", "retire_pair" }, { "pairID", pairID }, { "notice", noticeText } });
    };

    // This client is already waiting on the old pair when the notice is given, while "later" below
    // joins afterwards. Both must get it.
    TestClient waiting(relay.url(), pairClientHello(oldID));
    ASSERT_TRUE(waitUntil([&] { return !waiting.texts.isEmpty(); }));
    TestClient host(relay.url(), kestrove::testing::pairHostHello(newID));
    ASSERT_TRUE(waitUntil([&] { return !host.texts.isEmpty(); }));
    const QString base64 = QString::fromLatin1(notice.toBase64());
    // In turn: a malformed pair id, text that is not base64, an empty notice, one of 4097 bytes,
    // the host's own pair, and an unknown type.
    for (const QString &ignored : { retire(QStringLiteral("short"), base64),
             retire(oldID, QStringLiteral("not*base64")), retire(oldID, QString()),
             retire(oldID, QString::fromLatin1(QByteArray(4097, 'n').toBase64())),
             retire(newID, base64), compact({ { "type", "other" }, { "pairID", oldID } }) })
        host.socket.sendTextMessage(ignored);
    // The valid notice goes last on the same socket, and messages there keep their order. Finding
    // exactly one binary equal to it shows that none of the six before it was delivered.
    host.socket.sendTextMessage(retire(oldID, base64));
    ASSERT_TRUE(waitUntil([&] { return !waiting.binaries.isEmpty(); }));
    EXPECT_EQ(waiting.binaries, QList<QByteArray> { notice });
    // Unlike a bad hello, an ignored notice does not cost the host its connection.
    EXPECT_FALSE(host.closed);

    // A client that comes later hears it right behind its "ready".
    TestClient later(relay.url(), pairClientHello(oldID));
    ASSERT_TRUE(waitUntil([&] { return !later.binaries.isEmpty(); }));
    // hostOnline stays false: the host that gave the notice belongs to the new pair, not to this
    // one.
    EXPECT_EQ(later.texts[0], (QJsonObject { { "type", "ready" }, { "hostOnline", false } }));
    EXPECT_EQ(later.binaries, QList<QByteArray> { notice });

    // While a host of the old pair is there, its clients hear only that host.
    {
        TestClient oldHost(relay.url(), kestrove::testing::pairHostHello(oldID));
        ASSERT_TRUE(waitUntil([&] { return !oldHost.texts.isEmpty(); }));
        TestClient served(relay.url(), pairClientHello(oldID));
        ASSERT_TRUE(waitUntil([&] { return !served.texts.isEmpty(); }));
        // Silence cannot be waited for, so the old pair's host sends a marker. Had the relay
        // handed over the notice on joining, it would stand in front of the marker in the list.
        oldHost.socket.sendBinaryMessage(QByteArray(40, 'h'));
        ASSERT_TRUE(waitUntil([&] { return !served.binaries.isEmpty(); }));
        EXPECT_EQ(served.binaries, QList<QByteArray> { QByteArray(40, 'h') });
    }

    // Once the host that gave the notice is replaced, nobody is handed it.
    TestClient replacing(relay.url(), kestrove::testing::pairHostHello(newID));
    // A second host on the new pair pushes out the one that gave the notice, and the notice must
    // go with it. Waiting for the close makes sure this has happened before "after" joins.
    ASSERT_TRUE(waitUntil([&] { return !replacing.texts.isEmpty() && host.closed; }));
    TestClient after(relay.url(), pairClientHello(oldID));
    ASSERT_TRUE(waitUntil([&] { return !after.texts.isEmpty(); }));
    TestClient oldHost(relay.url(), kestrove::testing::pairHostHello(oldID));
    // The second text tells this client that a host is online, so the marker sent next has someone
    // to reach.
    ASSERT_TRUE(waitUntil([&] { return after.texts.size() >= 2; }));
    oldHost.socket.sendBinaryMessage(QByteArray(40, 'h'));
    ASSERT_TRUE(waitUntil([&] { return !after.binaries.isEmpty(); }));
    // Only the marker arrived, so the notice was not kept for clients that join after its giver
    // has left.
    EXPECT_EQ(after.binaries, QList<QByteArray> { QByteArray(40, 'h') });
}

// An address that cannot be used as written ends with exit code 2: no port, a port above 65535, or
// an unknown host name. Plain ws on all interfaces and a certificate that does not exist end with
// 1.
TEST(RelayEndToEndTest, ProgramRefusesPlainWsOffLoopbackAndBadListen)
{
    const struct
    {
        QStringList args;
        int exitCode;
    } cases[] = {
        { { "--listen", "0.0.0.0:0" }, 1 }, // refused before binding anything
        { { "--listen", "127.0.0.1" }, 2 },
        { { "--listen", "127.0.0.1:99999" }, 2 },
        { { "--listen", "nowhere:0" }, 2 },
        { { "--tls-cert", "/nonexistent" }, 1 },
    };
    for (const auto &c : cases) {
        QProcess process;
        process.start(QStringLiteral(KESTROVE_RELAY_PROGRAM), c.args);
        // A relay that accepted its arguments would go on running, so this wait also fails if a
        // case is wrongly let through.
        ASSERT_TRUE(process.waitForFinished(10000)) << c.args.join(' ').toStdString();
        EXPECT_EQ(process.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        // The "listening on" line goes to standard output, so nothing there means the program
        // never announced itself.
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

// Runs the relay with a certificate made on the spot and checks that a client gets its ready over
// TLS.
TEST(RelayEndToEndTest, ServesWssWithCertificateAndKey)
{
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // Makes a key and a self-signed certificate valid for one day. The openssl command has to be
    // on the path, or the test fails here.
    openssl.start(QStringLiteral("openssl"),
        { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-days", "1", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert });
    ASSERT_TRUE(openssl.waitForFinished(20000));
    ASSERT_EQ(openssl.exitCode(), 0);

    QProcess relay;
    relay.start(QStringLiteral(KESTROVE_RELAY_PROGRAM),
        { "--listen", "127.0.0.1:0", "--tls-cert", cert, "--tls-key", key });
    QByteArray out;
    ASSERT_TRUE(waitUntil([&] {
        // Output can arrive in pieces, so it is gathered until the first line is complete.
        out += relay.readAllStandardOutput();
        return out.contains('\n');
    }));
    ASSERT_TRUE(out.startsWith("listening on wss://127.0.0.1:")) << out.toStdString();
    // What follows "listening on " is the whole address, with the port the system chose for port
    // 0; trimmed drops the line end.
    const QUrl url(QString::fromUtf8(out.mid(int(qstrlen("listening on "))).trimmed()));

    QWebSocket socket;
    // Connected before open, because errors must be ignored while the handshake reports them;
    // otherwise Qt gives up the connection.
    QObject::connect(&socket, &QWebSocket::sslErrors, &socket, [&](const QList<QSslError> &) {
        socket.ignoreSslErrors(); // the test's own self-signed certificate
    });
    QList<QJsonObject> texts;
    QObject::connect(&socket, &QWebSocket::connected, &socket, [&] {
        socket.sendTextMessage(compact(pairClientHello(remotePairID(QByteArray(32, '\x03')))));
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
        [&](const QString &t) { texts.append(parseObject(t)); });
    socket.open(url);
    ASSERT_TRUE(waitUntil([&] { return !texts.isEmpty(); }, 10000));
    EXPECT_EQ(texts[0], (QJsonObject { { "type", "ready" }, { "hostOnline", false } }));
    // The handlers refer to local variables, so they are removed before abort can cause more
    // signals. The relay is then killed and waited for, so that its QProcess is not destroyed
    // while still running.
    socket.disconnect();
    socket.abort();
    relay.kill();
    relay.waitForFinished(5000);
}
