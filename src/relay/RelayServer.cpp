#include "relay/RelayServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kestrove::relay {

namespace {

constexpr QStringView kAlphabet = u"23456789ABCDEFGHJKMNPQRSTUVWXYZ";

// A pair id is the first 16 bytes of a digest in URL-safe Base64 without padding.
bool isPairID(const QString &text)
{
    if (text.size() != 22)
        return false;
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            return false;
    }
    return true;
}

// Only the first four characters of a pair id ever reach the output.
QString shortID(const QString &pairID)
{
    return pairID.left(4) + QStringLiteral("…");
}

void log(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// Takes every connection as it comes, without the pending queue whose fixed limit a flood
// of connections that never finish their handshakes would fill.
class RelayListener final : public QTcpServer
{
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

// What one sender is counted as: an IPv4 address, or the /64 network of an IPv6 one (a
// single host is usually given a whole /64).
QString addressKey(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ipv4).toString();
    const Q_IPV6ADDR ipv6 = address.toIPv6Address();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(ipv6.c), 8).toHex())
        + QStringLiteral("/64");
}

constexpr qint64 kLookupWindowMs = 60000;
constexpr qsizetype kLookupTableSweep = 4096;

} // namespace

RelayServer::RelayServer(RelayServerOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_server(QStringLiteral("kestrove-relay"),
          m_options.tlsCertificatePath.isEmpty() ? QWebSocketServer::NonSecureMode
                                                 : QWebSocketServer::SecureMode)
{
    m_server.setHandshakeTimeout(m_options.helloTimeoutMs);
    QObject::connect(&m_server, &QWebSocketServer::newConnection, this, &RelayServer::accept);
}

qint64 RelayServer::now() const
{
    if (m_options.clock)
        return m_options.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 RelayServer::queuedBytes() const
{
    qint64 total = 0;
    for (auto it = m_connections.keyBegin(); it != m_connections.keyEnd(); ++it)
        total += (*it)->bytesToWrite();
    return total;
}

RelayServer::~RelayServer()
{
    // Each WebSocket goes before the TCP connection under it, which is this object's
    // child and would otherwise be destroyed first.
    const QList<QWebSocket *> sockets = m_connections.keys();
    m_connections.clear();
    for (QWebSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
    for (auto it = m_links.keyBegin(); it != m_links.keyEnd(); ++it)
        (*it)->disconnect(this);
    m_links.clear();
    qDeleteAll(m_pairs);
}

bool RelayServer::listen(QString *error)
{
    const bool secure = !m_options.tlsCertificatePath.isEmpty();
    if (secure != !m_options.tlsKeyPath.isEmpty()) {
        *error = QStringLiteral("--tls-cert and --tls-key go together.");
        return false;
    }
    if (!secure && !m_options.address.isLoopback()) {
        *error = QStringLiteral(
            "Plain ws is served on a loopback address only; give --tls-cert and --tls-key.");
        return false;
    }
    if (secure) {
        QFile certFile(m_options.tlsCertificatePath);
        QFile keyFile(m_options.tlsKeyPath);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("The TLS certificate or key cannot be read.");
            return false;
        }
        const auto chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
        QSslKey usedKey = key;
        if (usedKey.isNull()) {
            keyFile.seek(0);
            usedKey = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        }
        if (chain.isEmpty() || usedKey.isNull()) {
            *error = QStringLiteral("The TLS certificate or key is not valid PEM.");
            return false;
        }
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(usedKey);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(config);
        m_tls = config;
    }
    // The relay accepts the TCP connections itself, for ws and wss alike: each gets its own
    // deadline for the TLS and WebSocket handshakes and the hello, and one address cannot
    // hold more than its share. It also turns Nagle off: messages are forwarded as they
    // come; otherwise the last segment of each waits for the receiver's delayed
    // acknowledgement.
    auto listener = std::make_unique<RelayListener>();
    listener->onIncoming = [this](qintptr descriptor) { incoming(descriptor); };
    m_tcpServer = std::move(listener);
    // Connections are taken as soon as they arrive; the system's queue only has to absorb
    // a burst between two turns of the event loop.
    m_tcpServer->setListenBacklogSize(1024);
    if (!m_tcpServer->listen(m_options.address, m_options.port)) {
        *error = m_tcpServer->errorString();
        return false;
    }
    return true;
}

void RelayServer::incoming(qintptr descriptor)
{
    const bool secure = m_server.secureMode() == QWebSocketServer::SecureMode;
    QTcpSocket *tcp = secure ? new QSslSocket(this) : new QTcpSocket(this);
    if (!tcp->setSocketDescriptor(descriptor)) {
        delete tcp;
        return;
    }
    tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    admit(tcp);
}

void RelayServer::admit(QTcpSocket *tcp)
{
    const QString address = addressKey(tcp->peerAddress());
    int fromAddress = 0;
    int unfinished = 0;
    QTcpSocket *oldestUnfinished = nullptr;
    quint64 oldestOrder = 0;
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it) {
        if (it->address != address)
            continue;
        ++fromAddress;
        if (it->greeted)
            continue;
        ++unfinished;
        if (!oldestUnfinished || it->order < oldestOrder) {
            oldestUnfinished = it.key();
            oldestOrder = it->order;
        }
    }
    // The newcomer takes the place of its own address's oldest connection that has not
    // said hello yet: a flood from one address holds only a few handshakes at a time.
    if (unfinished >= m_options.maxHandshakesPerAddress && oldestUnfinished) {
        dropLink(oldestUnfinished);
        --fromAddress;
    }
    if (fromAddress >= m_options.maxConnectionsPerAddress) {
        tcp->abort();
        tcp->deleteLater();
        return;
    }
    m_links.insert(tcp, { address, ++m_linkOrder, nullptr, false });
    QObject::connect(tcp, &QObject::destroyed, this, [this, tcp] { m_links.remove(tcp); });
    QObject::connect(tcp, &QAbstractSocket::disconnected, this, [this, tcp] {
        // Before the upgrade nobody else ends the connection.
        if (const auto it = m_links.constFind(tcp); it != m_links.cend() && !it->socket)
            tcp->deleteLater();
    });
    QTimer::singleShot(m_options.helloTimeoutMs, tcp, [this, tcp] {
        const auto it = m_links.constFind(tcp);
        if (it == m_links.cend() || it->greeted)
            return;
        if (it->socket) {
            if (!m_connections.value(it->socket).closing)
                reject(it->socket, QStringLiteral("No hello was received in time."));
        } else {
            dropLink(tcp);
        }
    });
    if (auto *ssl = qobject_cast<QSslSocket *>(tcp)) {
        ssl->setSslConfiguration(m_tls);
        QObject::connect(
            ssl, &QSslSocket::encrypted, this, [this, ssl] { m_server.handleConnection(ssl); });
        QObject::connect(
            ssl, &QSslSocket::errorOccurred, this, [this, ssl](QAbstractSocket::SocketError) {
                if (const auto it = m_links.constFind(ssl); it != m_links.cend() && !it->socket)
                    dropLink(ssl);
            });
        ssl->startServerEncryption();
    } else {
        m_server.handleConnection(tcp);
    }
}

void RelayServer::dropLink(QTcpSocket *tcp)
{
    const auto it = m_links.find(tcp);
    if (it == m_links.end())
        return;
    if (QWebSocket *socket = it->socket) {
        socket->abort();
        return;
    }
    m_links.erase(it);
    tcp->disconnect(this);
    tcp->abort();
    tcp->deleteLater();
}

bool RelayServer::allowLookup(const QString &address)
{
    const qint64 t = now();
    if (m_lookups.size() > kLookupTableSweep) {
        for (auto it = m_lookups.begin(); it != m_lookups.end();) {
            if (it->empty() || t - it->back() >= kLookupWindowMs)
                it = m_lookups.erase(it);
            else
                ++it;
        }
    }
    std::deque<qint64> &times = m_lookups[address];
    while (!times.empty() && t - times.front() >= kLookupWindowMs)
        times.pop_front();
    if (qsizetype(times.size()) >= m_options.lookupsPerMinute)
        return false;
    times.push_back(t);
    return true;
}

void RelayServer::greeted(QWebSocket *socket)
{
    if (auto it = m_links.find(m_connections.value(socket).tcp); it != m_links.end())
        it->greeted = true;
}

void RelayServer::forward(QWebSocket *to, const QByteArray &data)
{
    if (m_connections.value(to).closing)
        return;
    // A peer that does not read would make the relay hold everything sent to it.
    if (to->bytesToWrite() + data.size() > m_options.maxQueuedBytesPerPeer) {
        log(QStringLiteral("closed a peer that was not reading"));
        reject(to, QStringLiteral("The connection is not reading its messages."));
        return;
    }
    to->sendBinaryMessage(data);
}

QUrl RelayServer::url() const
{
    QUrl url;
    url.setScheme(m_server.secureMode() == QWebSocketServer::SecureMode ? QStringLiteral("wss")
                                                                        : QStringLiteral("ws"));
    url.setHost(
        m_tcpServer ? m_tcpServer->serverAddress().toString() : m_options.address.toString());
    url.setPort(m_tcpServer ? m_tcpServer->serverPort() : m_options.port);
    url.setPath(kPath.toString());
    return url;
}

QString RelayServer::makeCode()
{
    // Bytes at or above 248 (= 8 × 31) are thrown away so every character is equally likely.
    QString code;
    while (code.size() < 8) {
        unsigned char bytes[16];
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            qFatal("kestrove-relay: the system's random source failed");
        for (const unsigned char b : bytes) {
            if (b < 248 && code.size() < 8)
                code.append(kAlphabet[b % 31]);
        }
    }
    return code;
}

void RelayServer::accept()
{
    while (QWebSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(kMaxBinaryBytes + kMaxTextBytes);
        Connection connection;
        for (auto it = m_links.begin(); it != m_links.end(); ++it) {
            if (!it->socket && it.key()->peerPort() == socket->peerPort()
                && it.key()->peerAddress() == socket->peerAddress()) {
                it->socket = socket;
                connection.tcp = it.key();
                break;
            }
        }
        m_connections.insert(socket, connection);
        QObject::connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { onText(socket, text); });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray &data) { onBinary(socket, data); });
        QObject::connect(
            socket, &QWebSocket::disconnected, this, [this, socket] { onGone(socket); });

        if (m_connections.size() > m_options.maxConnections) {
            reject(socket, QStringLiteral("The relay has too many connections."));
            continue;
        }
        if (socket->requestUrl().path() != kPath) {
            reject(socket, QStringLiteral("Unknown path."));
            continue;
        }
        if (connection.tcp)
            continue; // its deadline runs from the TCP connection's arrival
        QPointer<QWebSocket> guarded(socket);
        QTimer::singleShot(m_options.helloTimeoutMs, this, [this, guarded] {
            if (guarded && m_connections.value(guarded).role == Role::none
                && !m_connections.value(guarded).closing)
                reject(guarded, QStringLiteral("No hello was received in time."));
        });
    }
}

void RelayServer::sendJson(QWebSocket *socket, const QJsonObject &object)
{
    socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void RelayServer::reject(QWebSocket *socket, const QString &message)
{
    if (auto it = m_connections.find(socket); it != m_connections.end())
        it->closing = true;
    sendJson(socket,
        { { QStringLiteral("type"), QStringLiteral("error") },
            { QStringLiteral("message"), message } });
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
    QTimer::singleShot(2000, socket, [socket] { socket->abort(); });
}

void RelayServer::onText(QWebSocket *socket, const QString &text)
{
    if (m_connections.value(socket, { Role::none, {}, true }).closing)
        return;
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > kMaxTextBytes) {
        reject(socket, QStringLiteral("The message is too large."));
        return;
    }
    if (m_connections.value(socket).role == Role::none)
        hello(socket, bytes);
    // Later text from a host or client carries nothing the relay acts on.
}

void RelayServer::onBinary(QWebSocket *socket, const QByteArray &data)
{
    if (m_connections.value(socket, { Role::none, {}, true }).closing)
        return;
    if (data.size() > kMaxBinaryBytes) {
        reject(socket, QStringLiteral("The message is too large."));
        return;
    }
    const Connection connection = m_connections.value(socket);
    if (connection.role == Role::none) {
        reject(socket, QStringLiteral("The first message must be a hello."));
        return;
    }
    Pair *pair = m_pairs.value(connection.pairID);
    if (!pair)
        return;
    if (connection.role == Role::host && pair->host == socket) {
        const QList<QWebSocket *> clients = pair->clients;
        for (QWebSocket *client : clients)
            forward(client, data);
    } else if (connection.role == Role::client && pair->host) {
        forward(pair->host, data);
    }
}

void RelayServer::hello(QWebSocket *socket, const QByteArray &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QString role = object.value(QStringLiteral("role")).toString();
    if (!document.isObject() || !version.isDouble() || version.toDouble() != 1) {
        reject(socket, QStringLiteral("The hello is not valid."));
        return;
    }

    if (role == u"resolve") {
        const QJsonValue code = object.value(QStringLiteral("code"));
        if (!code.isString()) {
            reject(socket, QStringLiteral("The hello is not valid."));
            return;
        }
        m_connections[socket].role = Role::resolve;
        greeted(socket);
        if (!allowLookup(addressKey(socket->peerAddress()))) {
            sendJson(socket,
                { { QStringLiteral("type"), QStringLiteral("error") },
                    { QStringLiteral("message"),
                        QStringLiteral(
                            "Too many pairing code lookups. Try again in a minute.") } });
            m_connections[socket].closing = true;
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            return;
        }
        const QString pairID = m_codes.value(code.toString());
        Pair *pair = pairID.isEmpty() ? nullptr : m_pairs.value(pairID);
        if (pair && pair->host && !pair->link.isEmpty()) {
            sendJson(socket,
                { { QStringLiteral("type"), QStringLiteral("pairing_link") },
                    { QStringLiteral("link"), pair->link } });
            // A code works once: the lookup retires it and the host gets a fresh one.
            issueCode(pairID);
        } else {
            sendJson(socket, { { QStringLiteral("type"), QStringLiteral("error") } });
        }
        m_connections[socket].closing = true;
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        return;
    }

    const QJsonValue pairIDValue = object.value(QStringLiteral("pairID"));
    const QJsonValue linkValue = object.value(QStringLiteral("pairingLink"));
    const bool isHost = role == u"host";
    if ((!isHost && role != u"client") || !pairIDValue.isString()
        || !isPairID(pairIDValue.toString())
        || (isHost && !linkValue.isUndefined() && !linkValue.isString())) {
        reject(socket, QStringLiteral("The hello is not valid."));
        return;
    }
    const QString pairID = pairIDValue.toString();
    Pair *pair = m_pairs.value(pairID);
    if (!isHost && pair && pair->clients.size() >= m_options.maxClientsPerPair) {
        reject(socket, QStringLiteral("This pairing has too many clients."));
        return;
    }
    if (!pair) {
        pair = new Pair;
        m_pairs.insert(pairID, pair);
    }
    m_connections[socket].role = isHost ? Role::host : Role::client;
    m_connections[socket].pairID = pairID;
    greeted(socket);

    if (isHost) {
        if (QWebSocket *older = pair->host) {
            pair->host = nullptr;
            m_connections[older].role = Role::none;
            m_connections[older].pairID.clear();
            reject(older, QStringLiteral("Another host connected for this pairing."));
        }
        retireCode(*pair);
        pair->host = socket;
        pair->link = linkValue.toString();
        log(QStringLiteral("host connected for pair %1").arg(shortID(pairID)));
        sendJson(socket, { { QStringLiteral("type"), QStringLiteral("ready") } });
        sendPeerCount(*pair);
        if (!pair->link.isEmpty())
            issueCode(pairID);
        for (QWebSocket *client : std::as_const(pair->clients))
            sendJson(client, { { QStringLiteral("type"), QStringLiteral("host_online") } });
    } else {
        pair->clients.append(socket);
        sendJson(socket,
            { { QStringLiteral("type"), QStringLiteral("ready") },
                { QStringLiteral("hostOnline"), pair->host != nullptr } });
        sendPeerCount(*pair);
    }
}

void RelayServer::issueCode(const QString &pairID)
{
    Pair *pair = m_pairs.value(pairID);
    if (!pair || !pair->host || pair->link.isEmpty())
        return;
    retireCode(*pair);
    QString code;
    do {
        code = makeCode();
    } while (m_codes.contains(code));
    pair->code = code;
    m_codes.insert(code, pairID);
    if (!pair->codeTimer) {
        pair->codeTimer = std::make_unique<QTimer>();
        pair->codeTimer->setSingleShot(true);
        // An expired code is replaced.
        QObject::connect(
            pair->codeTimer.get(), &QTimer::timeout, this, [this, pairID] { issueCode(pairID); });
    }
    pair->codeTimer->start(std::chrono::seconds(m_options.codeLifetimeSeconds));
    sendJson(pair->host,
        { { QStringLiteral("type"), QStringLiteral("pairing_code") },
            { QStringLiteral("code"), code },
            { QStringLiteral("expiresIn"), m_options.codeLifetimeSeconds } });
}

void RelayServer::retireCode(Pair &pair)
{
    if (!pair.code.isEmpty())
        m_codes.remove(pair.code);
    pair.code.clear();
    if (pair.codeTimer)
        pair.codeTimer->stop();
}

void RelayServer::sendPeerCount(const Pair &pair)
{
    if (pair.host)
        sendJson(pair.host,
            { { QStringLiteral("type"), QStringLiteral("peer_count") },
                { QStringLiteral("count"), int(pair.clients.size()) } });
}

void RelayServer::onGone(QWebSocket *socket)
{
    const auto it = m_connections.constFind(socket);
    if (it == m_connections.cend())
        return;
    const Connection connection = *it;
    m_connections.erase(it);
    socket->deleteLater();
    // The TCP connection goes with it, whether or not the WebSocket owns it.
    if (connection.tcp) {
        m_links.remove(connection.tcp);
        connection.tcp->deleteLater();
    }
    Pair *pair = m_pairs.value(connection.pairID);
    if (!pair)
        return;
    if (connection.role == Role::host && pair->host == socket) {
        pair->host = nullptr;
        pair->link.clear();
        retireCode(*pair);
        log(QStringLiteral("host left pair %1").arg(shortID(connection.pairID)));
        for (QWebSocket *client : std::as_const(pair->clients))
            sendJson(client, { { QStringLiteral("type"), QStringLiteral("host_offline") } });
    } else if (connection.role == Role::client) {
        pair->clients.removeOne(socket);
        sendPeerCount(*pair);
    }
    dropPairIfEmpty(connection.pairID);
}

void RelayServer::dropPairIfEmpty(const QString &pairID)
{
    Pair *pair = m_pairs.value(pairID);
    if (pair && !pair->host && pair->clients.isEmpty()) {
        m_pairs.remove(pairID);
        delete pair;
    }
}

} // namespace kestrove::relay
