#include "relay/RelayServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <openssl/rand.h>

#include <algorithm>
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

} // namespace

RelayServer::RelayServer(RelayServerOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_server(QStringLiteral("kestrove-relay"),
               m_options.tlsCertificatePath.isEmpty() ? QWebSocketServer::NonSecureMode
                                                      : QWebSocketServer::SecureMode)
{
    m_server.setHandshakeTimeout(std::max(m_options.helloTimeoutMs, 10000));
    QObject::connect(&m_server, &QWebSocketServer::newConnection, this, &RelayServer::accept);
}

RelayServer::~RelayServer()
{
    for (auto it = m_connections.keyBegin(); it != m_connections.keyEnd(); ++it) {
        (*it)->disconnect(this);
        (*it)->abort();
        (*it)->deleteLater();
    }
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
        *error = QStringLiteral("Plain ws is served on a loopback address only; give --tls-cert and --tls-key.");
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
    }
    if (secure) {
        if (!m_server.listen(m_options.address, m_options.port)) {
            *error = m_server.errorString();
            return false;
        }
        return true;
    }
    // Plain ws: the relay accepts the TCP connections itself so that it can turn Nagle off.
    // Messages are forwarded as they come; otherwise the last segment of each waits for the
    // receiver's delayed acknowledgement.
    QObject::connect(&m_tcpServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *tcp = m_tcpServer.nextPendingConnection()) {
            tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_server.handleConnection(tcp);
        }
    });
    if (!m_tcpServer.listen(m_options.address, m_options.port)) {
        *error = m_tcpServer.errorString();
        return false;
    }
    return true;
}

QUrl RelayServer::url() const
{
    QUrl url;
    url.setScheme(m_server.secureMode() == QWebSocketServer::SecureMode ? QStringLiteral("wss")
                                                                        : QStringLiteral("ws"));
    const bool secure = m_server.secureMode() == QWebSocketServer::SecureMode;
    url.setHost((secure ? m_server.serverAddress() : m_tcpServer.serverAddress()).toString());
    url.setPort(secure ? m_server.serverPort() : m_tcpServer.serverPort());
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
        m_connections.insert(socket, {});
        QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                         [this, socket](const QString &text) { onText(socket, text); });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                         [this, socket](const QByteArray &data) { onBinary(socket, data); });
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] { onGone(socket); });

        if (m_connections.size() > m_options.maxConnections) {
            reject(socket, QStringLiteral("The relay has too many connections."));
            continue;
        }
        if (socket->requestUrl().path() != kPath) {
            reject(socket, QStringLiteral("Unknown path."));
            continue;
        }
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
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void RelayServer::reject(QWebSocket *socket, const QString &message)
{
    if (auto it = m_connections.find(socket); it != m_connections.end())
        it->closing = true;
    sendJson(socket, { { QStringLiteral("type"), QStringLiteral("error") },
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
        for (QWebSocket *client : std::as_const(pair->clients))
            client->sendBinaryMessage(data);
    } else if (connection.role == Role::client && pair->host) {
        pair->host->sendBinaryMessage(data);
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
        const QString pairID = m_codes.value(code.toString());
        Pair *pair = pairID.isEmpty() ? nullptr : m_pairs.value(pairID);
        if (pair && pair->host && !pair->link.isEmpty()) {
            sendJson(socket, { { QStringLiteral("type"), QStringLiteral("pairing_link") },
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
    if ((!isHost && role != u"client") || !pairIDValue.isString() || !isPairID(pairIDValue.toString())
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
    m_connections[socket] = { isHost ? Role::host : Role::client, pairID };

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
        sendJson(socket, { { QStringLiteral("type"), QStringLiteral("ready") },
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
        QObject::connect(pair->codeTimer.get(), &QTimer::timeout, this,
                         [this, pairID] { issueCode(pairID); });
    }
    pair->codeTimer->start(std::chrono::seconds(m_options.codeLifetimeSeconds));
    sendJson(pair->host, { { QStringLiteral("type"), QStringLiteral("pairing_code") },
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
        sendJson(pair.host, { { QStringLiteral("type"), QStringLiteral("peer_count") },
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
