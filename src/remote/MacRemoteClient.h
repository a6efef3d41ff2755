#pragma once

#include "remote/MacRemotePairing.h"
#include "remote/relay/RelayScheduler.h"
#include "remote/wire/RemoteEnvelope.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QTcpSocket;

namespace kestrove::remote {

// The path that carries the channel to the host.
enum class MacRemoteRoute { lan, relay };

// What a client transport reports; equal when case and payload are.
struct MacRemoteConnectionState
{
    enum class Kind { connected, reconnecting, failed, disconnected, connecting, waitingForHost };

    Kind kind = Kind::disconnected;
    MacRemoteRoute route = MacRemoteRoute::lan; // for `connected`
    QString message; // for `reconnecting` and `failed`

    static MacRemoteConnectionState connected(MacRemoteRoute route)
    {
        return { Kind::connected, route, {} };
    }
    static MacRemoteConnectionState reconnecting(const QString &message)
    {
        return { Kind::reconnecting, MacRemoteRoute::lan, message };
    }
    static MacRemoteConnectionState failed(const QString &message)
    {
        return { Kind::failed, MacRemoteRoute::lan, message };
    }
    static MacRemoteConnectionState disconnected()
    {
        return { Kind::disconnected, MacRemoteRoute::lan, {} };
    }
    static MacRemoteConnectionState connecting()
    {
        return { Kind::connecting, MacRemoteRoute::lan, {} };
    }
    static MacRemoteConnectionState waitingForHost()
    {
        return { Kind::waitingForHost, MacRemoteRoute::lan, {} };
    }

    bool isConnected() const { return kind == Kind::connected; }
    // "connected", "reconnecting", "failed", "disconnected", "connecting", "waitingForHost".
    QString name() const;
    // "lan" or "relay" while connected, else empty.
    QString routeName() const;

    bool operator==(const MacRemoteConnectionState &other) const
    {
        if (kind != other.kind)
            return false;
        if (kind == Kind::connected)
            return route == other.route;
        if (kind == Kind::reconnecting || kind == Kind::failed)
            return message == other.message;
        return true;
    }
};

// What the remote client model (and the fleet) needs of a transport to one host. The
// callbacks are set by the owner before `start` and always run on the owner's (main)
// thread, in the order the transport raised them. Every `start` and `stop` opens a new
// generation: a state, ready or message raised before the call and still on its way is
// dropped, so a late delivery of a replaced or stopped channel never reaches the owner.
class MacRemoteTransport : public QObject
{
    Q_OBJECT
public:
    explicit MacRemoteTransport(QObject *parent = nullptr);
    ~MacRemoteTransport() override;

    std::function<void(const MacRemoteConnectionState &)> onStateChange;
    std::function<void()> onReady;
    std::function<void(const RemoteEnvelope &)> onMessage;

    virtual void start(const MacRemotePairing &pairing) = 0;
    virtual void stop() = 0;
    // Sends over the selected path, or drops the envelope when there is none.
    virtual void send(const RemoteEnvelope &envelope) = 0;

protected:
    // Opens the next generation (main thread); returns it.
    quint64 openGeneration();
    quint64 currentGeneration() const { return m_generation.load(); }
    // From any thread: hands the delivery to the owner's thread, where it runs unless a
    // later generation was opened meanwhile.
    void deliverState(quint64 generation, const MacRemoteConnectionState &state);
    void deliverReady(quint64 generation);
    void deliverMessage(quint64 generation, RemoteEnvelope envelope);

private:
    std::atomic<quint64> m_generation { 0 };
};

class MacRemoteClientWorker;

// The transport through which this computer drives a host: a plain TCP connection on the
// local network to the link's host and port, and, when that is not ready within 1.5 s or
// fails, the internet relay the link names (a WebSocket). The first path that becomes
// usable is kept and the other closed; after any loss it reconnects after 1, 2, 4, 8 and
// then 16 s. Every envelope is sealed with the pairing key. Sockets, sealing and decoding
// live on a worker thread the client owns; the public calls post there and return at once.
class MacRemoteClient final : public MacRemoteTransport
{
    Q_OBJECT
public:
    struct Options
    {
        // Timers of the fallback (1.5 s), the relay time-out (15 s) and the back-off; the
        // system's when unset. Tests fire them by hand.
        std::shared_ptr<RelayScheduler> scheduler;
        // Makes the LAN socket on the worker thread; a plain QTcpSocket when unset.
        std::function<QTcpSocket *()> socketFactory;
    };

    static constexpr qint64 kFallbackMs = 1500;
    static constexpr qint64 kRelayTimeoutMs = 15000;
    static constexpr qsizetype kReadSize = 65536;

    explicit MacRemoteClient(QObject *parent = nullptr);
    explicit MacRemoteClient(Options options, QObject *parent = nullptr);
    ~MacRemoteClient() override;

    void start(const MacRemotePairing &pairing) override;
    void stop() override;
    void send(const RemoteEnvelope &envelope) override;

    // Blocks until the worker has run everything posted so far (tests, benchmarks).
    void flush();
    // Envelopes decoded on the worker so far (tests, benchmarks).
    quint64 decodedCount() const { return m_decoded.load(); }

    // Why the connection ended when the host no longer holds this key: it closed the LAN
    // channel on the first frame without a word, or left a notice for it on the relay.
    static QString keyRefusedText();

    // The delay before reconnect attempt `n` (1-based): 1, 2, 4, 8, then 16 s.
    static qint64 reconnectDelayMs(qint64 attempt);

private:
    friend class MacRemoteClientWorker;

    // The worker, its thread started.
    MacRemoteClientWorker *worker();

    QThread m_thread;
    std::once_flag m_threadStarted;
    MacRemoteClientWorker *m_worker = nullptr;
    std::atomic<quint64> m_decoded { 0 };
};

} // namespace kestrove::remote
