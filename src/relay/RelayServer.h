#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocketServer>

#include <deque>
#include <functional>
#include <memory>

class QWebSocket;
class QTimer;

namespace kestrove::relay {

struct RelayServerOptions
{
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;
    QString tlsCertificatePath;
    QString tlsKeyPath;
    int maxConnections = 10000;
    int maxClientsPerPair = 64;
    // From the first TCP byte: the TLS and WebSocket handshakes and the hello all fit in it.
    int helloTimeoutMs = 10000;
    int codeLifetimeSeconds = 600;
    // Connections of one address (an IPv6 /64 counts as one), and those of them still
    // in their handshakes or before their hello; past the second, that address's oldest
    // such connection is closed for the newcomer.
    int maxConnectionsPerAddress = 256;
    int maxHandshakesPerAddress = 16;
    // Bytes waiting to be written to one peer; past it that peer is closed.
    qint64 maxQueuedBytesPerPeer = 32 * 1024 * 1024;
    // Pairing code lookups one address may make in any minute.
    int lookupsPerMinute = 10;
    // Milliseconds of a steady clock (tests); the system's when unset.
    std::function<qint64()> clock;
};

// The relay: hosts and clients meet by pair id; binary messages go from a host to every
// client of its pair and from a client to its host, unopened. A host that sends its pairing
// link gets a one-time code; a lookup of that code gets the link. Links and codes are held
// in memory only while their host is connected and are never written anywhere.
class RelayServer final : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kMaxTextBytes = 64 * 1024;
    static constexpr qsizetype kMaxBinaryBytes = 16 * 1024 * 1024;
    static constexpr QStringView kPath = u"/remote/connect";

    explicit RelayServer(RelayServerOptions options, QObject *parent = nullptr);
    ~RelayServer() override;

    // False with a reason when the address cannot be served (plain ws off loopback, TLS
    // files unreadable, port taken).
    bool listen(QString *error);
    QUrl url() const;
    int connectionCount() const { return int(m_connections.size()); }
    // TCP connections not yet upgraded to WebSocket, TLS ones included.
    int handshakeCount() const { return int(m_links.size()) - int(m_connections.size()); }
    // Bytes waiting to be written to every peer together.
    qint64 queuedBytes() const;

    // Eight characters of the code alphabet from the system's secure random source.
    static QString makeCode();

private:
    enum class Role { none, host, client, resolve };
    struct Connection
    {
        Role role = Role::none;
        QString pairID;
        bool closing = false;
        QTcpSocket *tcp = nullptr;
    };
    // One TCP connection from its acceptance to its end, before and after the upgrade.
    struct Link
    {
        QString address;
        quint64 order = 0;
        QWebSocket *socket = nullptr;
        bool greeted = false;
    };
    struct Pair
    {
        QWebSocket *host = nullptr;
        QString link;
        QString code;
        QList<QWebSocket *> clients;
        std::unique_ptr<QTimer> codeTimer;
    };

    void incoming(qintptr descriptor);
    void admit(QTcpSocket *tcp);
    void dropLink(QTcpSocket *tcp);
    bool allowLookup(const QString &address);
    qint64 now() const;
    void accept();
    void onText(QWebSocket *socket, const QString &text);
    void onBinary(QWebSocket *socket, const QByteArray &data);
    void onGone(QWebSocket *socket);
    void hello(QWebSocket *socket, const QByteArray &text);
    void reject(QWebSocket *socket, const QString &message);
    void sendJson(QWebSocket *socket, const QJsonObject &object);
    void issueCode(const QString &pairID);
    void retireCode(Pair &pair);
    void sendPeerCount(const Pair &pair);
    void forward(QWebSocket *to, const QByteArray &data);
    void greeted(QWebSocket *socket);
    void dropPairIfEmpty(const QString &pairID);

    RelayServerOptions m_options;
    QWebSocketServer m_server;
    std::unique_ptr<QTcpServer> m_tcpServer;
    QSslConfiguration m_tls;
    QHash<QTcpSocket *, Link> m_links;
    quint64 m_linkOrder = 0;
    // Lookup times per address, newest last, within the last minute.
    QHash<QString, std::deque<qint64>> m_lookups;
    QHash<QWebSocket *, Connection> m_connections;
    QHash<QString, Pair *> m_pairs;
    QHash<QString, QString> m_codes; // code -> pair id
};

} // namespace kestrove::relay
