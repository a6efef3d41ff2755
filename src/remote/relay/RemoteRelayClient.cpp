/*
 * Keeps a host connected to the relay and carries sealed envelopes both ways. The client object is
 * a thin front that queues its calls to a worker on a thread of its own, where the socket lives.
 * Starting leads to connectNow(), then to a hello once the socket is up, but only the relay's
 * "ready" makes the link count as connected. Every failure ends in fail(), which drops the socket
 * and plans the next attempt until the worker is stopped. Three counters retire outdated work: a
 * socket event or timer carrying an older number than the current one does nothing.
 */
#include "remote/relay/RemoteRelayClient.h"

#include "platform/MainThread.h"
#include "remote/wire/RemoteCrypto.h"
#include "remote/wire/RemotePairID.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cmath>

namespace kestrove::remote {

// Everything of the connection; lives on the relay thread and is touched only there.
class RemoteRelayWorker final : public QObject
{
public:
    RemoteRelayWorker(RemoteRelayClient *owner, std::shared_ptr<RelayScheduler> scheduler)
        : m_owner(owner)
        , m_scheduler(std::move(scheduler))
    {
    }

    // Runs on the relay thread. The socket is a child of the worker and is deleted with it, so the
    // closing handshake is not waited for here.
    ~RemoteRelayWorker() override { dropSocket(QWebSocketProtocol::CloseCodeNormal); }

    void start(const QByteArray &key, const std::optional<QString> &link)
    {
        // Clears the previous run without reporting "disabled", since "connecting" or "failed"
        // follows. It also empties m_link, so the new link must be stored after it.
        stopConnection(false);
        // A key of the wrong size leaves the worker stopped: the failed state stands, with no
        // retries, until the next start.
        if (key.size() != RemoteCrypto::kKeySize) {
            notifyState(RemoteRelayState::failed(RemoteRelayClient::invalidKeyText()));
            return;
        }
        m_key = key;
        m_pairID = remotePairID(key);
        // A key taken up again is no longer retired.
        m_retired.remove(m_pairID);
        m_link = link;
        m_running = true;
        m_attempt = 0;
        connectNow();
    }

    void stop() { stopConnection(true); }

    void send(const RemoteEnvelope &envelope)
    {
        // Envelopes sent before "ready" or between two attempts are dropped, not kept for later.
        if (!m_connected || !m_socket)
            return;
        const auto json = envelope.encode();
        if (!json)
            return;
        auto frame = RemoteCrypto::seal(*json, m_key);
        if (!frame.ok())
            return;
        // The relay carries one sealed box per message, without the stream's length.
        m_socket->sendBinaryMessage(frame.value().mid(RemoteCrypto::kLengthSize));
    }

    void retire(const QByteArray &oldKey)
    {
        if (oldKey.size() != RemoteCrypto::kKeySize)
            return;
        const auto json
            = RemoteEnvelope::make(RemoteEnvelope::kKeyReplacedType.toString()).encode();
        if (!json)
            return;
        // Sealed right away, so that only the finished box has to be stored.
        const auto frame = RemoteCrypto::seal(*json, oldKey);
        if (!frame.ok())
            return;
        const QString pairID = remotePairID(oldKey);
        // An id already held is replaced in place and needs no room. With eight held, a ninth id
        // first pushes one out, so the map stays at eight.
        if (!m_retired.contains(pairID) && m_retired.size() >= kMaxRetired)
            m_retired.erase(m_retired.begin());
        m_retired.insert(pairID, frame.value().mid(RemoteCrypto::kLengthSize));
        if (m_connected && m_socket)
            sendRetirement(pairID);
    }

private:
    // As many as the relay holds for one host.
    static constexpr qsizetype kMaxRetired = 8;

    void sendRetirement(const QString &pairID)
    {
        // The map can hold the pair in use if its own key was retired after the start; the relay
        // must not be told to retire that one.
        if (pairID == m_pairID)
            return;
        const QJsonObject notice { { QStringLiteral("type"), QStringLiteral("retire_pair") },
            { QStringLiteral("pairID"), pairID },
            { QStringLiteral("notice"), QString::fromLatin1(m_retired.value(pairID).toBase64()) } };
        m_socket->sendTextMessage(
            QString::fromUtf8(QJsonDocument(notice).toJson(QJsonDocument::Compact)));
    }

    void connectNow()
    {
        if (!m_running)
            return;
        ++m_reconnectToken; // a pending reconnect no longer counts
        m_connected = false;
        notifyState(RemoteRelayState::connecting());

        dropSocket(QWebSocketProtocol::CloseCodeGoingAway);
        // Each handler below keeps this number, and dropSocket() raises the counter, so events of
        // an earlier socket fail the check in current().
        const quint64 generation = ++m_generation;
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        // Caps what the relay can make this process buffer for one message at the largest box the
        // format allows.
        m_socket->setMaxAllowedIncomingMessageSize(RemoteCrypto::kMaximumBoxSize);
        QObject::connect(m_socket, &QWebSocket::connected, this, [this, generation] {
            if (current(generation))
                sendHello();
        });
        QObject::connect(m_socket, &QWebSocket::textMessageReceived, this,
            [this, generation](const QString &text) {
                if (current(generation))
                    handleControl(text);
            });
        QObject::connect(m_socket, &QWebSocket::binaryMessageReceived, this,
            [this, generation](const QByteArray &box) {
                if (current(generation))
                    handleBinary(box);
            });
        QObject::connect(m_socket, &QWebSocket::disconnected, this, [this, generation] {
            if (!current(generation))
                return;
            // A connection that could not be made ends up here too, as endMessage() also looks at
            // the socket's error. The text is built before fail() lets go of the socket.
            fail(endMessage(*m_socket));
        });

        // The time-out runs until "ready", not just until the socket connects: a relay that
        // accepts the connection but never answers the hello fails after 15 seconds as well.
        const quint64 timeout = ++m_timeoutToken;
        schedule(RemoteRelayClient::kConnectTimeoutMs, [this, generation, timeout] {
            if (timeout == m_timeoutToken && current(generation) && !m_connected)
                fail(RemoteRelayClient::timeoutText());
        });
        m_socket->open(m_owner->m_relayURL);
    }

    // Why the relay connection ended: the relay's close reason; else the socket's own error
    // (the connection broke); else a normal closure without a reason, which is the relay
    // completing the connection as it meant to; else a plain close.
    static QString endMessage(const QWebSocket &socket)
    {
        if (const QString reason = socket.closeReason(); !reason.isEmpty())
            return reason;
        if (socket.error() != QAbstractSocket::UnknownSocketError)
            return socket.errorString();
        if (socket.closeCode() == QWebSocketProtocol::CloseCodeNormal)
            return RemoteRelayClient::endedText();
        return RemoteRelayClient::closedText();
    }

    void sendHello()
    {
        QJsonObject hello { { QStringLiteral("version"), 1 },
            { QStringLiteral("role"), QStringLiteral("host") },
            { QStringLiteral("pairID"), m_pairID } };
        // The link is kept over reconnects, so each hello of this run repeats it; stopping or
        // starting again clears it.
        if (m_link)
            hello.insert(QStringLiteral("pairingLink"), *m_link);
        m_socket->sendTextMessage(
            QString::fromUtf8(QJsonDocument(hello).toJson(QJsonDocument::Compact)));
    }

    void handleBinary(const QByteArray &box)
    {
        auto plain = RemoteCrypto::open(box, m_key);
        // A box that does not open with the current key, or does not decode, is not skipped: it
        // ends the connection, and the next attempt follows after the back-off.
        if (!plain.ok()) {
            fail(plain.errorText());
            return;
        }
        QString error;
        const auto envelope = RemoteEnvelope::decode(plain.value(), &error);
        if (!envelope) {
            fail(error);
            return;
        }
        if (m_owner->onMessage)
            m_owner->onMessage(*envelope);
    }

    void handleControl(const QString &text)
    {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        // Only text that is not JSON counts as a failure. Other JSON, a missing type or a type not
        // listed below is ignored and the connection stays up.
        if (document.isNull()) {
            fail(parseError.errorString());
            return;
        }
        if (!document.isObject())
            return;
        const QJsonObject object = document.object();
        const QJsonValue typeValue = object.value(QStringLiteral("type"));
        if (!typeValue.isString())
            return;
        const QString type = typeValue.toString();
        if (type == u"ready") {
            // Retires the pending connect time-out; the reset of m_attempt below makes the next
            // failure wait 1 second again.
            ++m_timeoutToken;
            m_connected = true;
            m_attempt = 0;
            notifyState(RemoteRelayState::connected());
            // The notices stay in the map, so they are sent again after every reconnect, before
            // the owner hears "ready".
            for (auto it = m_retired.cbegin(); it != m_retired.cend(); ++it)
                sendRetirement(it.key());
            if (m_owner->onReady)
                m_owner->onReady();
        } else if (type == u"peer_count") {
            // A count that is missing or not a whole number is reported as 0.
            if (m_owner->onPeerCountChange)
                m_owner->onPeerCountChange(
                    integer(object.value(QStringLiteral("count"))).value_or(0));
        } else if (type == u"pairing_code") {
            const QJsonValue code = object.value(QStringLiteral("code"));
            // A message without a code text clears the code the owner shows.
            notifyCode(code.isString() ? std::optional<QString>(code.toString()) : std::nullopt,
                integer(object.value(QStringLiteral("expiresIn"))));
        } else if (type == u"error") {
            const QJsonValue message = object.value(QStringLiteral("message"));
            fail(message.isString() ? message.toString() : RemoteRelayClient::rejectedText());
        }
    }

    static std::optional<qint64> integer(const QJsonValue &value)
    {
        if (!value.isDouble())
            return std::nullopt;
        const double d = value.toDouble();
        // JSON numbers arrive as doubles. The limit lies just under 2^53 (about 9.007e15), up to
        // which a double holds every whole number exactly, so the cast loses nothing: 300 passes,
        // 2.5 gives none.
        if (d != std::floor(d) || std::abs(d) > 9.0e15)
            return std::nullopt;
        return static_cast<qint64>(d);
    }

    // Ends the current attempt and plans the next. m_running stays true, and since the socket is
    // dropped first, its later events cannot fail the same attempt twice.
    void fail(const QString &message)
    {
        if (!m_running)
            return;
        m_connected = false;
        ++m_timeoutToken;
        dropSocket(QWebSocketProtocol::CloseCodeGoingAway);
        if (m_owner->onPeerCountChange)
            m_owner->onPeerCountChange(0);
        notifyCode(std::nullopt, std::nullopt);
        notifyState(RemoteRelayState::waiting(message));

        const int n = ++m_attempt;
        // The wait doubles with each failure in a row: n = 1 gives 1 << 0 = 1 s, n = 3 gives 1 <<
        // 2 = 4 s, and from n = 5 on it stays at 1 << 4 = 16 s. The inner limit also keeps the
        // shift small however long the relay is away.
        const qint64 delayMs = std::min<qint64>(qint64(1) << (std::min(n, 5) - 1), 30) * 1000;
        // A stop, a new start or an earlier connectNow() raises the counter, and this timer then
        // does nothing.
        const quint64 token = ++m_reconnectToken;
        schedule(delayMs, [this, token] {
            if (token == m_reconnectToken)
                connectNow();
        });
    }

    void stopConnection(bool notify)
    {
        m_running = false;
        m_connected = false;
        // Timers cannot be taken back from the scheduler, so raising both counters is what cancels
        // a waiting reconnect and time-out.
        ++m_reconnectToken;
        ++m_timeoutToken;
        dropSocket(QWebSocketProtocol::CloseCodeNormal);
        // The retired notices are left alone, so they still go out after the next start.
        m_link.reset();
        if (m_owner->onPeerCountChange)
            m_owner->onPeerCountChange(0);
        notifyCode(std::nullopt, std::nullopt);
        if (notify)
            notifyState(RemoteRelayState::disabled());
    }

    // Closes the current socket; events it still raises belong to no generation.
    void dropSocket(QWebSocketProtocol::CloseCode code)
    {
        // Raised even without a socket, so a number handed out earlier can never match again.
        ++m_generation;
        if (!m_socket)
            return;
        QWebSocket *old = m_socket;
        m_socket = nullptr;
        old->disconnect(this);
        // An unconnected socket would not signal "disconnected", the event that deletes it below.
        // Deletion is deferred because this can run inside one of the socket's own signals.
        if (old->state() == QAbstractSocket::UnconnectedState) {
            old->deleteLater();
            return;
        }
        // Let the closing handshake go out; a peer that never answers is cut off.
        QObject::connect(old, &QWebSocket::disconnected, old, &QObject::deleteLater);
        // The socket is the timer's context, so the timer is dropped if the socket is deleted
        // within the 2 seconds.
        QTimer::singleShot(2000, old, [old] { old->abort(); });
        old->close(code);
    }

    bool current(quint64 generation) const
    {
        return m_running && m_socket && generation == m_generation;
    }

    // The scheduler may call on any thread, so the function is queued to the relay thread and runs
    // only if the worker still exists there. Whether it is still wanted is for `fn` to check, by
    // its counter.
    template <typename Fn> void schedule(qint64 delayMs, Fn fn)
    {
        QPointer<RemoteRelayWorker> self(this);
        m_scheduler->schedule(delayMs, [self, fn = std::move(fn)]() mutable {
            if (self)
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, fn = std::move(fn)]() mutable {
                        if (self)
                            fn();
                    },
                    Qt::QueuedConnection);
        });
    }

    void notifyState(const RemoteRelayState &state)
    {
        // The posted function holds the owner and not the worker, which may already be deleted
        // when it runs.
        RemoteRelayClient *owner = m_owner;
        platform::postTo(owner, [owner, state] {
            if (owner->onStateChange)
                owner->onStateChange(state);
        });
    }

    void notifyCode(const std::optional<QString> &code, std::optional<qint64> expiresIn)
    {
        RemoteRelayClient *owner = m_owner;
        // Posted the same way as the states, which keeps codes and states in order with each
        // other.
        platform::postTo(owner, [owner, code, expiresIn] {
            if (owner->onPairingCodeChange)
                owner->onPairingCodeChange(code, expiresIn);
        });
    }

    RemoteRelayClient *const m_owner;
    const std::shared_ptr<RelayScheduler> m_scheduler;
    QWebSocket *m_socket = nullptr;
    QByteArray m_key;
    QString m_pairID;
    std::optional<QString> m_link;
    // Pair id of each key the host stopped using -> the notice sealed with it.
    QMap<QString, QByteArray> m_retired;
    bool m_running = false;
    bool m_connected = false;
    // Failures in a row since the last start or "ready"; sets the back-off.
    int m_attempt = 0;
    quint64 m_generation = 0;
    quint64 m_reconnectToken = 0;
    quint64 m_timeoutToken = 0;
};

RemoteRelayClient::RemoteRelayClient(
    QUrl relayURL, std::shared_ptr<RelayScheduler> scheduler, QObject *parent)
    : QObject(parent)
    , m_relayURL(std::move(relayURL))
{
    m_thread.setObjectName(QStringLiteral("com.local.kestrove.remote-relay"));
    // Created without a parent, because Qt does not move an object that has one to another thread.
    m_worker
        = new RemoteRelayWorker(this, scheduler ? std::move(scheduler) : RelayScheduler::system());
    m_worker->moveToThread(&m_thread);
}

RemoteRelayWorker *RemoteRelayClient::worker()
{
    // The thread starts with the first call: most starts of the app never reach the relay.
    std::call_once(m_threadStarted, [this] { m_thread.start(QThread::LowPriority); });
    return m_worker;
}

RemoteRelayClient::~RemoteRelayClient()
{
    // Starts the thread if nothing did before, as the blocking call below would otherwise wait
    // forever for an event loop.
    RemoteRelayWorker *worker = this->worker();
    // The worker must be deleted on its own thread, where its socket lives; calls queued earlier
    // still run first. Destroying the client on the relay thread, for example inside onMessage,
    // would deadlock here.
    QMetaObject::invokeMethod(
        worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    // A QThread must not be destroyed while it runs, and m_thread goes away right after this body.
    m_thread.wait();
}

void RemoteRelayClient::start(const QByteArray &key, const std::optional<QString> &pairingLink)
{
    RemoteRelayWorker *worker = this->worker();
    // The arguments are copied into the call, so the caller may change its own at once. The bare
    // worker pointer holds because the worker is deleted only by the destructor's call, queued
    // behind this one.
    QMetaObject::invokeMethod(
        worker, [worker, key, pairingLink] { worker->start(key, pairingLink); },
        Qt::QueuedConnection);
}

void RemoteRelayClient::retire(const QByteArray &oldKey)
{
    RemoteRelayWorker *worker = this->worker();
    QMetaObject::invokeMethod(
        worker, [worker, oldKey] { worker->retire(oldKey); }, Qt::QueuedConnection);
}

void RemoteRelayClient::stop()
{
    RemoteRelayWorker *worker = this->worker();
    QMetaObject::invokeMethod(
        worker, [worker] { worker->stop(); }, Qt::QueuedConnection);
}

void RemoteRelayClient::send(const RemoteEnvelope &envelope)
{
    RemoteRelayWorker *worker = this->worker();
    QMetaObject::invokeMethod(
        worker, [worker, envelope] { worker->send(envelope); }, Qt::QueuedConnection);
}

QString RemoteRelayClient::invalidKeyText()
{
    return QStringLiteral("The relay pairing key is invalid.");
}

QString RemoteRelayClient::timeoutText()
{
    // The number in the text must follow kConnectTimeoutMs.
    return QStringLiteral("The internet relay did not respond within 15 seconds.");
}

QString RemoteRelayClient::rejectedText()
{
    return QStringLiteral("The relay rejected the connection.");
}

QString RemoteRelayClient::closedText()
{
    return QStringLiteral("Connection closed.");
}

QString RemoteRelayClient::endedText()
{
    return QStringLiteral("The internet relay connection ended.");
}

} // namespace kestrove::remote
