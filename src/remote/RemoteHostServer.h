#pragma once

#include "platform/DesktopWords.h"
#include "remote/relay/RemoteRelayClient.h"
#include "remote/wire/RemoteEnvelope.h"
#include "remote/wire/RemoteLinkStates.h"
#include "remote/wire/RemoteSnapshot.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrove::remote {

class RemoteHostServerWorker;

// The host side of remote control on the local network: a plain TCP listener whose
// connections speak sealed frames under the pairing key. A connection proves that it
// holds the key with its first frame that opens; only then is it counted, sent the
// latest snapshot and included in broadcasts. All sockets live on the server's own
// worker thread; the public operations post there and return at once, and the callbacks
// arrive on the thread that created the server (the main thread).
class RemoteHostServer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // The product listens on every interface; tests give 127.0.0.1.
        QHostAddress address = QHostAddress::Any;
        // A connection that has not sent one frame that opens is closed after this time.
        int proofDeadlineMs = 10000;
        // Connections not yet proven, those of one address, and connections in all. When
        // either unproven limit is reached, a newcomer takes the place of the oldest
        // unproven connection (of its own address first), so idle connections cannot
        // keep a client with the key out.
        int maximumUnproven = 8;
        int maximumUnprovenPerAddress = 4;
        int maximumConnections = 64;
        // The message types a client sends; only one of these, as a connection's first
        // message, proves the key. A frame the host itself sent (a snapshot, an ack) and
        // that comes back on a new connection proves nothing.
        QStringList proofTypes = { QStringLiteral("hello") };
        // Where the ids of recently accepted messages are kept across restarts (mode 0600,
        // written on the server's thread); empty: in memory only.
        QString recentIDsPath;
        // Media chunks waiting in one connection's write buffer before the next is read.
        int mediaChunksInFlight = 3;
        // The internet relay; none: no relay connection, the relay stays `disabled`.
        std::optional<QUrl> relayURL;
        // The relay client's timers (tests); the system's when unset.
        std::shared_ptr<RelayScheduler> relayScheduler;
    };

    static constexpr int kMediaChunkSize = 196608;
    static inline const QString kSnapshotTooLargeText
        = platform::DesktopWords::say(QStringLiteral("The host Mac's state is too large to send. "
                                                     "Archive old conversations on the host Mac."));

    explicit RemoteHostServer(QObject *parent = nullptr);
    RemoteHostServer(Options options, QObject *parent = nullptr);
    ~RemoteHostServer() override;

    std::function<void(const RemoteHostState &)> onStateChange;
    std::function<void(const RemoteRelayState &)> onRelayStateChange;
    std::function<void(int)> onClientCountChange;
    std::function<void(const RemoteEnvelope &)> onMessage;
    // The one-time pairing code the relay issued for this host; none while there is none.
    std::function<void(const std::optional<QString> &)> onPairingCodeChange;

    // (Re)starts the listener with the key on the port (0: any free port), and the relay
    // connection with the key and the pairing link. A key that is not 32 bytes long
    // reports `failed`.
    void start(const QByteArray &key, quint16 port,
        const std::optional<QString> &pairingLink = std::nullopt);
    // Connects the relay again with the key and a new pairing link; the listener stays.
    void restartRelay(const QByteArray &key, const QString &pairingLink);
    // Closes the listener, every connection and the relay, then reports `disabled`.
    void stop();
    // The key was replaced: clients that still come through the relay with it are told so.
    // (A LAN client learns it from the first frame the host does not open.)
    void retireKey(const QByteArray &oldKey);
    // Keeps the snapshot as the latest and sends it to every proven client. Encoding
    // happens once, on the server's thread; each client gets its own seal.
    void update(RemoteSnapshot snapshot);
    // The latest state is too large to send: clients are told so (once while it stays so)
    // instead of being sent a snapshot. The caller has measured it; nothing is encoded.
    void refuseTooLarge();
    // Sends one envelope to every proven client and through the relay.
    void send(RemoteEnvelope envelope);
    // Streams a file as "media_chunk" envelopes built from `head` (its other fields), a
    // few chunks at a time per connection.
    void sendMedia(const QString &path, RemoteEnvelope head);

    // Blocks until the server's thread has run everything posted so far (tests, benches).
    void flush();

private:
    void report(std::function<void()> call);
    // The worker, its thread started.
    RemoteHostServerWorker *worker();
    friend class RemoteHostServerWorker;

    Options m_options;
    // Only the newest snapshot is encoded: one that a newer one follows is skipped.
    std::atomic<quint64> m_snapshotSequence { 0 };
    QThread m_thread;
    std::once_flag m_threadStarted;
    RemoteHostServerWorker *m_worker = nullptr;
    // Made before and destroyed before the worker, which sends through it.
    std::unique_ptr<RemoteRelayClient> m_relay;
};

} // namespace kestrove::remote
