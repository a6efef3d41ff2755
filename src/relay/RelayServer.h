#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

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
    // Milliseconds of a steady clock (tests); the system's when unset. Called on the
    // relay's threads, one call at a time.
    std::function<qint64()> clock;
};

class RelayEngine;

// The relay: hosts and clients meet by pair id; binary messages go from a host to every
// client of its pair and from a client to its host, unopened. A host that sends its pairing
// link gets a one-time code; a lookup of that code gets the link. A host that replaced its
// key may name the old pair with a sealed notice, which the old pair's clients are handed
// while no host of their own is there. Links, codes and notices are held in memory only
// while their host is connected and are never written anywhere.
//
// The connections are served on threads of the relay's own, one per core, started by
// listen(); this object only starts and stops them and reads their counters, from any
// thread.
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
    int connectionCount() const;
    // TCP connections not yet upgraded to WebSocket, TLS ones included.
    int handshakeCount() const;
    // Bytes waiting to be written to every peer together.
    qint64 queuedBytes() const;

    // Eight characters of the code alphabet from the system's secure random source.
    static QString makeCode();

private:
    RelayServerOptions m_options;
    std::unique_ptr<RelayEngine> m_engine;
};

} // namespace kestrove::relay
