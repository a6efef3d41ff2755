#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QString>
#include <QUrl>
#include <QWebSocketServer>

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
    int helloTimeoutMs = 10000;
    int codeLifetimeSeconds = 600;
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

    // Eight characters of the code alphabet from the system's secure random source.
    static QString makeCode();

private:
    enum class Role { none, host, client, resolve };
    struct Connection
    {
        Role role = Role::none;
        QString pairID;
        bool closing = false;
    };
    struct Pair
    {
        QWebSocket *host = nullptr;
        QString link;
        QString code;
        QList<QWebSocket *> clients;
        std::unique_ptr<QTimer> codeTimer;
    };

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
    void dropPairIfEmpty(const QString &pairID);

    RelayServerOptions m_options;
    QWebSocketServer m_server;
    QTcpServer m_tcpServer;
    QHash<QWebSocket *, Connection> m_connections;
    QHash<QString, Pair *> m_pairs;
    QHash<QString, QString> m_codes; // code -> pair id
};

} // namespace kestrove::relay
