#include "remote/RemoteHostServer.h"

#include "remote/RemoteRecentIDs.h"

#include "remote/wire/FrameReader.h"
#include "remote/wire/RemoteCrypto.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include <deque>
#include <optional>
#include <vector>

namespace kestrove::remote {

namespace {

constexpr qint64 kSnapshotBacklog = 1024 * 1024;

struct Peer
{
    QUuid id;
    // Acceptance order: among unproven connections the oldest gives way first.
    quint64 order = 0;
    QHostAddress address;
    QTcpSocket *socket = nullptr;
    QTimer *deadline = nullptr;
    FrameReader reader;
    QByteArray key;
    bool proven = false;
    bool closed = false;
    // A snapshot was skipped while the connection was still sending an earlier one.
    bool snapshotOwed = false;
};

struct MediaJob
{
    QString path;
    RemoteEnvelope head;
    std::unique_ptr<QFile> file;
    qint64 size = 0;
    qint64 chunkCount = 0;
    qint64 nextIndex = 0;
};

} // namespace

// Everything below runs on the server's thread.
class RemoteHostServerWorker : public QObject
{
public:
    RemoteHostServerWorker(RemoteHostServer &owner, RemoteHostServer::Options options)
        : m_owner(owner)
        , m_options(options)
    {
    }

    // The kept ids are read on the server's thread, never on the owner's.
    void loadRecentIDs() { m_recent = RemoteRecentIDs(m_options.recentIDsPath); }

    void start(const QByteArray &key, quint16 port)
    {
        stop(false);
        if (key.size() != RemoteCrypto::kKeySize) {
            notifyState(
                RemoteHostState::failed(QStringLiteral("Could not create a valid pairing key.")));
            return;
        }
        m_key = key;
        notifyState(RemoteHostState::starting());
        // Without a relay endpoint the relay stays off; otherwise its client reports.
        if (!m_relay)
            notifyRelay(RemoteRelayState::disabled());
        m_listener = new QTcpServer(this);
        m_listener->setMaxPendingConnections(m_options.maximumConnections);
        QObject::connect(m_listener, &QTcpServer::newConnection, this, [this] { acceptPending(); });
        QObject::connect(
            m_listener, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
                if (!m_listener)
                    return;
                const QString message = m_listener->errorString();
                m_listener->close();
                m_listener->deleteLater();
                m_listener = nullptr;
                notifyState(RemoteHostState::failed(message));
            });
        if (!m_listener->listen(m_options.address, port)) {
            const QString message = m_listener->errorString();
            delete m_listener;
            m_listener = nullptr;
            notifyState(RemoteHostState::failed(message));
            return;
        }
        notifyState(RemoteHostState::listening(m_listener->serverPort()));
    }

    void stop(bool notify)
    {
        if (m_listener) {
            m_listener->close();
            delete m_listener;
            m_listener = nullptr;
        }
        const auto peers = m_peers;
        m_peers.clear();
        for (const auto &peer : peers)
            close(peer, false);
        m_media.clear();
        m_relayCount = 0;
        notifyClientCount();
        if (notify) {
            if (!m_relay)
                notifyRelay(RemoteRelayState::disabled());
            notifyState(RemoteHostState::disabled());
        }
    }

    void setRelay(RemoteRelayClient *relay) { m_relay = relay; }

    // An envelope a relay client sent: the same checks as one from the LAN.
    void receiveFromRelay(RemoteEnvelope envelope)
    {
        receive(std::move(envelope));
        deliver();
    }

    // The relay's count of clients of this pair, added to the proven LAN connections.
    void setRelayCount(int count)
    {
        if (count == m_relayCount)
            return;
        m_relayCount = count;
        notifyClientCount();
    }

    // The relay accepted this host: its clients get the latest state.
    void relayReady()
    {
        if (!m_relay)
            return;
        if (m_latestEnvelope)
            m_relay->send(*m_latestEnvelope);
        else if (m_snapshotTooLarge)
            m_relay->send(tooLargeEnvelope());
    }

    void update(RemoteSnapshot snapshot)
    {
        RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("snapshot"));
        envelope.snapshot = std::move(snapshot);
        const auto json = envelope.encode();
        if (!json)
            return; // the projection leaves non-finite numbers out; nothing to send otherwise
        if (json->size() > RemoteCrypto::kMaximumPlaintextSize) {
            refuseTooLarge();
            return;
        }
        m_snapshotTooLarge = false;
        m_latestSnapshot = *json;
        if (m_relay) {
            m_latestEnvelope = envelope;
            m_relay->send(envelope);
        }
        // A client still taking in an earlier snapshot gets this one when it has room.
        const auto peers = m_peers;
        for (const auto &peer : peers) {
            if (!peer->proven || peer->closed)
                continue;
            if (peer->socket->bytesToWrite() > kSnapshotBacklog)
                peer->snapshotOwed = true;
            else
                write(*peer, *json);
        }
    }

    // The state does not fit in a frame. Clients hear it once when it stops fitting, not
    // with every change after (a streaming answer changes it several times a second);
    // one that connects meanwhile hears it when it is proven.
    void refuseTooLarge()
    {
        m_latestSnapshot.reset();
        m_latestEnvelope.reset();
        if (m_snapshotTooLarge)
            return;
        m_snapshotTooLarge = true;
        broadcastJson(tooLargeError());
        if (m_relay)
            m_relay->send(tooLargeEnvelope());
    }

    void send(const RemoteEnvelope &envelope)
    {
        if (const auto json = envelope.encode()) {
            broadcastJson(*json);
            if (m_relay)
                m_relay->send(envelope);
        }
    }

    void sendMedia(const QString &path, RemoteEnvelope head)
    {
        MediaJob job;
        job.path = path;
        job.head = std::move(head);
        m_media.push_back(std::move(job));
        pumpMedia();
    }

    void shutdown() { stop(false); }

private:
    static RemoteEnvelope tooLargeEnvelope()
    {
        RemoteEnvelope error = RemoteEnvelope::make(QStringLiteral("error"));
        error.text = RemoteHostServer::kSnapshotTooLargeText;
        return error;
    }

    static QByteArray tooLargeError() { return tooLargeEnvelope().encode().value_or(QByteArray()); }

    int unprovenCount() const
    {
        int count = 0;
        for (const auto &peer : m_peers)
            count += peer->proven ? 0 : 1;
        return count;
    }

    int provenCount() const { return int(m_peers.size()) - unprovenCount(); }

    static bool sameAddress(const QHostAddress &a, const QHostAddress &b)
    {
        return a.isEqual(b, QHostAddress::TolerantConversion);
    }

    int unprovenFrom(const QHostAddress &address) const
    {
        int count = 0;
        for (const auto &peer : m_peers)
            count += !peer->proven && sameAddress(peer->address, address) ? 1 : 0;
        return count;
    }

    // Closes the oldest unproven connection (of that address only, when given); false
    // when there is none.
    bool dropOldestUnproven(const std::optional<QHostAddress> &address)
    {
        std::shared_ptr<Peer> oldest;
        for (const auto &peer : std::as_const(m_peers)) {
            if (peer->proven || (address && !sameAddress(peer->address, *address)))
                continue;
            if (!oldest || peer->order < oldest->order)
                oldest = peer;
        }
        if (!oldest)
            return false;
        close(oldest, true);
        return true;
    }

    void acceptPending()
    {
        while (m_listener && m_listener->hasPendingConnections()) {
            QTcpSocket *socket = m_listener->nextPendingConnection();
            if (!socket)
                return;
            const QHostAddress address = socket->peerAddress();
            // A newcomer always gets a place while any is held by a connection that has
            // not proven the key: the oldest such one gives way, its own address's first.
            if (unprovenFrom(address) >= m_options.maximumUnprovenPerAddress)
                dropOldestUnproven(address);
            else if (unprovenCount() >= m_options.maximumUnproven)
                dropOldestUnproven(std::nullopt);
            if (m_peers.size() >= m_options.maximumConnections
                && !dropOldestUnproven(std::nullopt)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            auto peer = std::make_shared<Peer>();
            peer->id = QUuid::createUuid();
            peer->order = ++m_acceptOrder;
            peer->address = address;
            peer->socket = socket;
            peer->key = m_key;
            peer->deadline = new QTimer(socket);
            peer->deadline->setSingleShot(true);
            std::weak_ptr<Peer> weak = peer;
            QObject::connect(peer->deadline, &QTimer::timeout, this, [this, weak] {
                if (const auto p = weak.lock(); p && !p->proven)
                    close(p, true);
            });
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
                if (const auto p = weak.lock())
                    receiveBytes(p);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, weak] {
                if (const auto p = weak.lock())
                    close(p, true);
            });
            QObject::connect(socket, &QTcpSocket::errorOccurred, this,
                [this, weak](QAbstractSocket::SocketError) {
                    if (const auto p = weak.lock())
                        close(p, true);
                });
            QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this, weak](qint64) {
                if (const auto p = weak.lock(); p && p->snapshotOwed && !p->closed
                    && p->socket->bytesToWrite() <= kSnapshotBacklog && m_latestSnapshot) {
                    p->snapshotOwed = false;
                    write(*p, *m_latestSnapshot);
                }
                pumpMedia();
            });
            m_peers.insert(peer->id, peer);
            peer->deadline->start(m_options.proofDeadlineMs);
            if (socket->bytesAvailable() > 0)
                receiveBytes(peer);
        }
    }

    void receiveBytes(const std::shared_ptr<Peer> &peer)
    {
        if (peer->closed)
            return;
        peer->reader.append(peer->socket->readAll());
        QList<RemoteEnvelope> received;
        const auto failure = peer->reader.read(
            peer->key, [&](RemoteEnvelope &&envelope) { received.append(std::move(envelope)); });
        bool refused = false;
        for (auto &envelope : received) {
            if (!peer->proven) {
                // Only what a client sends proves the key: a frame of the host's own sent
                // back proves that someone saw it, not that they hold the key.
                if (!m_options.proofTypes.contains(envelope.type)) {
                    refused = true;
                    break;
                }
                prove(*peer);
            }
            receive(std::move(envelope));
        }
        deliver();
        if (failure || refused)
            close(peer, true);
    }

    void prove(Peer &peer)
    {
        peer.proven = true;
        peer.deadline->stop();
        notifyClientCount();
        if (m_latestSnapshot)
            write(peer, *m_latestSnapshot);
        else if (m_snapshotTooLarge)
            write(peer, tooLargeError());
    }

    void receive(RemoteEnvelope envelope)
    {
        if (envelope.version != RemoteEnvelope::kVersion)
            return;
        if (!m_recent.insert(envelope.id))
            return;
        m_accepted.push_back(std::move(envelope));
    }

    // The ids of one read are handed to the writer before their messages reach the owner.
    void deliver()
    {
        if (m_accepted.empty())
            return;
        m_recent.save();
        RemoteHostServer *owner = &m_owner;
        for (auto &envelope : m_accepted) {
            m_owner.report([owner, envelope = std::move(envelope)] {
                if (owner->onMessage)
                    owner->onMessage(envelope);
            });
        }
        m_accepted.clear();
    }

    void close(const std::shared_ptr<Peer> &peer, bool notify)
    {
        if (peer->closed)
            return;
        peer->closed = true;
        const bool wasProven = peer->proven;
        peer->proven = false;
        m_peers.remove(peer->id);
        peer->socket->disconnect(this);
        peer->socket->abort();
        peer->socket->deleteLater();
        if (notify && wasProven)
            notifyClientCount();
        if (notify)
            pumpMedia();
    }

    bool write(Peer &peer, const QByteArray &json)
    {
        auto frame = RemoteCrypto::seal(json, peer.key);
        if (!frame.ok())
            return false;
        peer.socket->write(frame.value());
        peer.socket->flush();
        return true;
    }

    void broadcastJson(const QByteArray &json)
    {
        if (json.isEmpty())
            return;
        const auto peers = m_peers;
        for (const auto &peer : peers) {
            if (peer->proven && !peer->closed)
                write(*peer, json);
        }
    }

    // Sends the next media chunks while every proven connection has room for them.
    void pumpMedia()
    {
        // Writing flushes, and a flush can report written bytes at once: no re-entry.
        if (m_pumping)
            return;
        m_pumping = true;
        pumpMediaOnce();
        m_pumping = false;
    }

    void pumpMediaOnce()
    {
        const qint64 frameSize = (RemoteHostServer::kMediaChunkSize * 4 / 3) + 1024;
        const qint64 room = frameSize * m_options.mediaChunksInFlight;
        while (!m_media.empty()) {
            MediaJob &job = m_media.front();
            if (!job.file) {
                job.file = std::make_unique<QFile>(job.path);
                if (!job.file->open(QIODevice::ReadOnly)) {
                    m_media.pop_front();
                    continue;
                }
                job.size = job.file->size();
                job.chunkCount = std::max<qint64>(1,
                    (job.size + RemoteHostServer::kMediaChunkSize - 1)
                        / RemoteHostServer::kMediaChunkSize);
            }
            for (const auto &peer : std::as_const(m_peers)) {
                if (peer->proven && peer->socket->bytesToWrite() > room)
                    return; // the bytesWritten of that connection pumps again
            }
            const QByteArray bytes = job.file->read(RemoteHostServer::kMediaChunkSize);
            if (bytes.isEmpty() && job.nextIndex > 0) {
                m_media.pop_front();
                continue;
            }
            RemoteEnvelope chunk = job.head;
            chunk.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            chunk.type = QStringLiteral("media_chunk");
            chunk.chunkIndex = job.nextIndex;
            chunk.chunkCount = job.chunkCount;
            chunk.data = QString::fromLatin1(bytes.toBase64());
            send(chunk);
            ++job.nextIndex;
            if (job.nextIndex >= job.chunkCount)
                m_media.pop_front();
        }
    }

    void notifyState(const RemoteHostState &state)
    {
        RemoteHostServer *owner = &m_owner;
        m_owner.report([owner, state] {
            if (owner->onStateChange)
                owner->onStateChange(state);
        });
    }

    void notifyRelay(const RemoteRelayState &state)
    {
        RemoteHostServer *owner = &m_owner;
        m_owner.report([owner, state] {
            if (owner->onRelayStateChange)
                owner->onRelayStateChange(state);
        });
    }

    void notifyClientCount()
    {
        const int count = provenCount() + m_relayCount;
        RemoteHostServer *owner = &m_owner;
        m_owner.report([owner, count] {
            if (owner->onClientCountChange)
                owner->onClientCountChange(count);
        });
    }

    RemoteHostServer &m_owner;
    RemoteHostServer::Options m_options;
    QTcpServer *m_listener = nullptr;
    QHash<QUuid, std::shared_ptr<Peer>> m_peers;
    RemoteRecentIDs m_recent;
    // Accepted from the last read, waiting for their ids to be kept.
    std::vector<RemoteEnvelope> m_accepted;
    quint64 m_acceptOrder = 0;
    std::optional<QByteArray> m_latestSnapshot;
    // The same snapshot for the relay, which seals envelopes itself.
    std::optional<RemoteEnvelope> m_latestEnvelope;
    bool m_snapshotTooLarge = false;
    RemoteRelayClient *m_relay = nullptr;
    int m_relayCount = 0;
    QByteArray m_key;
    std::deque<MediaJob> m_media;
    bool m_pumping = false;
};

RemoteHostServer::RemoteHostServer(QObject *parent)
    : RemoteHostServer(Options(), parent)
{
}

RemoteHostServer::RemoteHostServer(Options options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    m_thread.setObjectName(QStringLiteral("kestrove.remote-host"));
    m_worker = new RemoteHostServerWorker(*this, m_options);
    if (m_options.relayURL) {
        m_relay
            = std::make_unique<RemoteRelayClient>(*m_options.relayURL, m_options.relayScheduler);
        RemoteHostServerWorker *worker = m_worker;
        // States and codes arrive on this thread; the count, "ready" and envelopes on the
        // relay's, and move on to the server's thread here.
        m_relay->onStateChange = [this](const RemoteRelayState &state) {
            if (onRelayStateChange)
                onRelayStateChange(state);
        };
        m_relay->onPairingCodeChange
            = [this](const std::optional<QString> &code, std::optional<qint64>) {
                  if (onPairingCodeChange)
                      onPairingCodeChange(code);
              };
        m_relay->onPeerCountChange = [worker](int count) {
            QMetaObject::invokeMethod(worker, [worker, count] { worker->setRelayCount(count); });
        };
        m_relay->onReady
            = [worker] { QMetaObject::invokeMethod(worker, [worker] { worker->relayReady(); }); };
        m_relay->onMessage = [worker](const RemoteEnvelope &envelope) {
            QMetaObject::invokeMethod(
                worker, [worker, envelope] { worker->receiveFromRelay(envelope); });
        };
        m_worker->setRelay(m_relay.get());
    }
    m_worker->moveToThread(&m_thread);
    // Waits, as all the worker's calls do, for the thread, which starts with the first call:
    // most starts of the app never open the host.
    RemoteHostServerWorker *loading = m_worker;
    QMetaObject::invokeMethod(loading, [loading] { loading->loadRecentIDs(); });
}

RemoteHostServerWorker *RemoteHostServer::worker()
{
    std::call_once(m_threadStarted, [this] { m_thread.start(); });
    return m_worker;
}

RemoteHostServer::~RemoteHostServer()
{
    // The worker lets go of the relay before the relay's thread ends; what the relay
    // posted to the worker meanwhile finds no relay to send through.
    RemoteHostServerWorker *worker = this->worker();
    QMetaObject::invokeMethod(
        worker, [worker] { worker->setRelay(nullptr); }, Qt::BlockingQueuedConnection);
    m_relay.reset();
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            worker->shutdown();
            delete worker;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void RemoteHostServer::report(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void RemoteHostServer::start(
    const QByteArray &key, quint16 port, const std::optional<QString> &pairingLink)
{
    RemoteHostServerWorker *worker = this->worker();
    QMetaObject::invokeMethod(worker, [worker, key, port] { worker->start(key, port); });
    if (m_relay)
        m_relay->start(key, pairingLink);
}

void RemoteHostServer::restartRelay(const QByteArray &key, const QString &pairingLink)
{
    // What the relay hears goes on to the worker.
    worker();
    if (m_relay)
        m_relay->start(key, pairingLink);
}

void RemoteHostServer::retireKey(const QByteArray &oldKey)
{
    // What the relay hears goes on to the worker.
    worker();
    if (m_relay)
        m_relay->retire(oldKey);
}

void RemoteHostServer::stop()
{
    RemoteHostServerWorker *worker = this->worker();
    QMetaObject::invokeMethod(worker, [worker] { worker->stop(true); });
    if (m_relay)
        m_relay->stop();
}

void RemoteHostServer::update(RemoteSnapshot snapshot)
{
    RemoteHostServerWorker *worker = this->worker();
    const quint64 sequence = ++m_snapshotSequence;
    QMetaObject::invokeMethod(
        worker, [this, worker, sequence, snapshot = std::move(snapshot)]() mutable {
            if (sequence == m_snapshotSequence.load())
                worker->update(std::move(snapshot));
        });
}

void RemoteHostServer::refuseTooLarge()
{
    RemoteHostServerWorker *worker = this->worker();
    // Supersedes any snapshot still waiting to be encoded: it is older than this state.
    const quint64 sequence = ++m_snapshotSequence;
    QMetaObject::invokeMethod(worker, [this, worker, sequence] {
        if (sequence == m_snapshotSequence.load())
            worker->refuseTooLarge();
    });
}

void RemoteHostServer::send(RemoteEnvelope envelope)
{
    RemoteHostServerWorker *worker = this->worker();
    QMetaObject::invokeMethod(
        worker, [worker, envelope = std::move(envelope)] { worker->send(envelope); });
}

void RemoteHostServer::sendMedia(const QString &path, RemoteEnvelope head)
{
    RemoteHostServerWorker *worker = this->worker();
    QMetaObject::invokeMethod(worker, [worker, path, head = std::move(head)]() mutable {
        worker->sendMedia(path, std::move(head));
    });
}

void RemoteHostServer::flush()
{
    QMetaObject::invokeMethod(
        worker(), [] {}, Qt::BlockingQueuedConnection);
}

} // namespace kestrove::remote
