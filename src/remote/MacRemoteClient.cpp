/*
 * Keeps one encrypted message channel to a paired host, over direct TCP when it can and through a
 * WebSocket relay otherwise. Public calls are queued to a worker on its own thread; states and
 * decoded envelopes come back as queued calls on the client's thread. Each start or stop opens a
 * new generation, and deliveries of an older one are dropped. An attempt tries the LAN first and
 * adds the relay after a delay or a failure; the first to be ready becomes the route. Losses lead
 * to a delayed new attempt, while a refused key or an unreadable message ends the run.
 */
#include "remote/MacRemoteClient.h"

#include "platform/DesktopWords.h"
#include "remote/wire/FrameReader.h"
#include "remote/wire/RemoteCrypto.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>

namespace kestrove::remote {

// The switch has no default, so a compiler can warn about a kind added without a name; a value
// outside the enum gives an empty string.
QString MacRemoteConnectionState::name() const
{
    switch (kind) {
    case Kind::connected:
        return QStringLiteral("connected");
    case Kind::reconnecting:
        return QStringLiteral("reconnecting");
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::disconnected:
        return QStringLiteral("disconnected");
    case Kind::connecting:
        return QStringLiteral("connecting");
    case Kind::waitingForHost:
        return QStringLiteral("waitingForHost");
    }
    return {};
}

// The route is read only while connected; for every other kind the result is empty, whatever the
// field holds.
QString MacRemoteConnectionState::routeName() const
{
    if (kind != Kind::connected)
        return {};
    return route == MacRemoteRoute::lan ? QStringLiteral("lan") : QStringLiteral("relay");
}

// ---- Transport base: generations and deliveries ----

MacRemoteTransport::MacRemoteTransport(QObject *parent)
    : QObject(parent)
{
}

MacRemoteTransport::~MacRemoteTransport() = default;

// Makes deliveries still queued under an earlier number stale at once, before the worker has even
// seen the new start or stop.
quint64 MacRemoteTransport::openGeneration()
{
    return ++m_generation;
}

// Called on the worker's thread, runs the callback on this object's. The generation is compared
// when the queued call runs, not when it is posted: a state posted under 4 is dropped if stop()
// has opened 5 by then.
void MacRemoteTransport::deliverState(quint64 generation, const MacRemoteConnectionState &state)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, state] {
            if (generation == m_generation.load() && onStateChange)
                onStateChange(state);
        },
        Qt::QueuedConnection);
}

void MacRemoteTransport::deliverReady(quint64 generation)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation.load() && onReady)
                onReady();
        },
        Qt::QueuedConnection);
}

// The envelope moves into the closure, and onMessage is looked up when the call runs, so a handler
// replaced in between also gets messages already queued.
void MacRemoteTransport::deliverMessage(quint64 generation, RemoteEnvelope envelope)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, envelope = std::move(envelope)] {
            if (generation == m_generation.load() && onMessage)
                onMessage(envelope);
        },
        Qt::QueuedConnection);
}

// ---- The worker: every socket, timer and buffer, on the client's own thread ----

namespace {
const QString kNoRelayText
    = QStringLiteral("The pairing link does not include an automatic relay.");
const QString kDirectClosedText = QStringLiteral("The direct connection closed.");
const QString kRelayTimeoutText
    = QStringLiteral("The internet relay did not respond within 15 seconds.");
const QString kHandshakeText = QStringLiteral("Could not prepare the secure relay handshake.");
const QString kRelayClosedText = QStringLiteral("The relay connection closed.");
const QString kRelayEndedText = QStringLiteral("The internet relay connection ended.");
const QString kRelayRejectedText = QStringLiteral("The relay rejected the connection.");
} // namespace

// Runs on the client's thread once constructed, so its fields need no lock. While m_route is
// unset, the TCP and the relay socket may both exist, racing. Handlers compare the socket they
// captured with the current pointer, so a late signal of a replaced socket changes nothing.
class MacRemoteClientWorker final : public QObject
{
public:
    MacRemoteClientWorker(MacRemoteClient *client, MacRemoteClient::Options options)
        : m_client(client)
        , m_scheduler(options.scheduler ? options.scheduler : RelayScheduler::system())
        , m_socketFactory(std::move(options.socketFactory))
    {
    }

    void start(quint64 generation, const MacRemotePairing &pairing)
    {
        // Ends any earlier run silently, since `connecting` follows at once, and takes over the
        // generation before the first state is sent.
        stopOnQueue(generation, false);
        m_pairing = pairing;
        m_running = true;
        m_reconnectAttempt = 0;
        attemptDirect();
    }

    // Brings the worker to rest. Zeroed slots disarm timers already handed to the scheduler, and
    // the pairing is forgotten, so a later send() does nothing.
    void stopOnQueue(quint64 generation, bool notify)
    {
        // Set before the notification: `disconnected` must carry the new number or the client
        // would drop it as stale.
        m_generation = generation;
        m_running = false;
        m_route.reset();
        m_reconnect = 0;
        cancelTransports();
        m_reader = FrameReader();
        m_pairing.reset();
        if (notify)
            notifyState(MacRemoteConnectionState::disconnected());
    }

    // Without a route the envelope is dropped, not queued, and the caller is not told. What is
    // sent before onReady, or while the host is offline, is lost.
    void send(const RemoteEnvelope &envelope)
    {
        if (!m_pairing)
            return;
        const auto json = envelope.encode();
        if (!json)
            return;
        CryptoResult<QByteArray> frame = RemoteCrypto::seal(*json, m_pairing->keyData);
        if (!frame.ok())
            return;
        if (m_route == MacRemoteRoute::relay && m_webSocket) {
            QWebSocket *socket = m_webSocket;
            // The sealed frame starts with a length, which a TCP stream needs to find frame ends.
            // WebSocket messages keep their own bounds, so only the box after the length goes out,
            // the form decodeAndNotify() opens on the way in.
            const QByteArray box = frame.value().sliced(RemoteCrypto::kLengthSize);
            if (socket->sendBinaryMessage(box) < box.size()) {
                const QString why = socket->errorString();
                // The QPointer turns null when the socket is deleted, so a new socket allocated at
                // the same address cannot be taken for the one that failed.
                QPointer<QWebSocket> failed(socket);
                QMetaObject::invokeMethod(
                    this,
                    [this, failed, why] {
                        if (m_running && failed && failed.data() == m_webSocket)
                            relayLoss(why);
                    },
                    Qt::QueuedConnection);
            }
        } else if (m_route == MacRemoteRoute::lan && m_direct) {
            QTcpSocket *connection = m_direct;
            // directClosed() reads this to tell a host that hung up on our frame from one that
            // closed before hearing anything.
            m_directSpoke = true;
            if (connection->write(frame.value()) < 0) {
                // Reported in a later turn, like every completion: by then the channel may
                // have been replaced, and the error of a replaced connection must not tear
                // down the current one.
                const QString why = connection->errorString();
                QPointer<QTcpSocket> failed(connection);
                QMetaObject::invokeMethod(
                    this,
                    [this, failed, why] {
                        if (m_running && failed && failed.data() == m_direct)
                            directFailed(why);
                    },
                    Qt::QueuedConnection);
            }
        }
    }

private:
    // A timed item: runs `fn` on this thread when it fires, unless `slot` no longer holds
    // its token (it was cancelled or replaced).
    void schedule(quint64 &slot, qint64 delayMs, std::function<void()> fn)
    {
        // Tokens start at 1, so 0 in a slot means nothing is pending and writing 0 cancels. If a
        // slot holds 7 and is scheduled again it holds 8; when 7 fires, it finds 8 and does
        // nothing.
        const quint64 token = ++m_nextToken;
        slot = token;
        QPointer<MacRemoteClientWorker> self(this);
        // Points at a member of the worker, so it may be followed only after `self` has been
        // tested.
        quint64 *held = &slot;
        m_scheduler->schedule(delayMs, [self, held, token, fn = std::move(fn)] {
            if (!self)
                return;
            // The slot is compared after the hop to the worker's thread, the one that writes it,
            // so a cancellation made before this call runs still counts.
            QMetaObject::invokeMethod(
                self.data(),
                [self, held, token, fn] {
                    if (!self || *held != token)
                        return;
                    *held = 0;
                    // The slot is free by now, so `fn` may schedule into it again without the new
                    // token being wiped.
                    fn();
                },
                Qt::QueuedConnection);
        });
    }

    void notifyState(const MacRemoteConnectionState &state)
    {
        // Stamped with the generation the worker last took over, not the client's newest, so news
        // of a run the owner has already ended is dropped on arrival.
        m_client->deliverState(m_generation, state);
    }
    void notifyReady() { m_client->deliverReady(m_generation); }
    void deliver(RemoteEnvelope &&envelope)
    {
        // Counted before the hand-over, so envelopes later dropped as stale are included.
        m_client->m_decoded.fetch_add(1);
        m_client->deliverMessage(m_generation, std::move(envelope));
    }

    // Starts an attempt from a clean slate, for start() and for the reconnect timer. The fresh
    // reader matters: half a frame left from the old connection would garble the first one of the
    // new.
    void attemptDirect()
    {
        if (!m_running || !m_pairing)
            return;
        m_reconnect = 0;
        cancelTransports();
        m_route.reset();
        m_reader = FrameReader();
        notifyState(MacRemoteConnectionState::connecting());

        QTcpSocket *socket = m_socketFactory ? m_socketFactory() : new QTcpSocket;
        // The worker owns the socket from here on. Qt allows a parent only within one thread, so a
        // factory, which is called on this thread, must create its socket here too.
        socket->setParent(this);
        m_direct = socket;
        connect(socket, &QTcpSocket::connected, this, [this, socket] { directReady(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { receiveDirect(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) {
                if (!m_running || socket != m_direct)
                    return;
                // A remote close raises this error and then `disconnected`. The first to arrive
                // drops the socket, so the second finds it replaced and the close is handled once.
                if (error == QAbstractSocket::RemoteHostClosedError)
                    directClosed();
                else
                    directFailed(socket->errorString());
            });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_running && socket == m_direct)
                directClosed();
        });
        socket->connectToHost(m_pairing->host, m_pairing->port);
        // The TCP attempt is not given up when this fires: it goes on beside the relay and can
        // still win.
        schedule(m_fallback, MacRemoteClient::kFallbackMs, [this, socket] {
            if (m_running && socket == m_direct && !m_route)
                beginRelay(std::nullopt);
        });
    }

    // The host closes a connection whose first frame does not open under its key, and says
    // nothing else: the key was replaced there (or never was the host's). Falling back to
    // the relay would only wait under the old pair for a host that is never coming.
    void directClosed()
    {
        // A close before anything was sent, or after any byte came back, says nothing about the
        // key and takes the ordinary way to the relay.
        if (m_directSpoke && !m_directHeard) {
            keyRefused();
            return;
        }
        directFailed(kDirectClosedText);
    }

    // The host no longer holds this key: only a new pairing helps, so nothing is retried.
    void keyRefused()
    {
        // The generation stays the same, so the `failed` state below still passes the client's
        // check; the stop is silent, so it is the last state of the run.
        stopOnQueue(m_generation, false);
        notifyState(MacRemoteConnectionState::failed(MacRemoteClient::keyRefusedText()));
    }

    // Makes the LAN the route, even if a relay socket is already open and waiting for its host.
    // Once the relay is the route this cannot happen, as selectRelay() has dropped the direct
    // socket.
    void directReady(QTcpSocket *socket)
    {
        if (!m_running || socket != m_direct || m_route)
            return;
        m_fallback = 0;
        cancelRelay();
        m_route = MacRemoteRoute::lan;
        m_reconnectAttempt = 0;
        // A reconnect may be pending while this socket was still connecting, after a relay loss or
        // without a relay; firing later, it would tear down the working connection.
        m_reconnect = 0;
        notifyState(MacRemoteConnectionState::connected(MacRemoteRoute::lan));
        notifyReady();
        // Buffered bytes raise no new readyRead unless more arrive, so they are read now, after
        // the connected state has been queued.
        if (socket->bytesAvailable() > 0)
            receiveDirect(socket);
    }

    void receiveDirect(QTcpSocket *socket)
    {
        if (!m_running || socket != m_direct || !m_pairing)
            return;
        while (socket->bytesAvailable() > 0) {
            // Set for raw bytes, before they are opened: any answer at all rules out the silent
            // close of a refused key.
            m_directHeard = true;
            m_reader.append(socket->read(MacRemoteClient::kReadSize));
            const auto failure = m_reader.read(m_pairing->keyData,
                [this](RemoteEnvelope &&envelope) { deliver(std::move(envelope)); });
            // With neither a crypto nor a cipher error, the frame opened but its content did not
            // decode, and a retry would meet it again. Otherwise the stream cannot be trusted
            // further and the relay takes over. Both ways must leave the loop: the socket is
            // dropped, and the first also resets the pairing that the loop reads.
            if (failure && !failure->cryptoError && !failure->cipherError) {
                unreadable(failure->description());
                return;
            }
            if (failure) {
                directFailed(failure->description());
                return;
            }
        }
    }

    void directFailed(const QString &message)
    {
        if (!m_running)
            return;
        m_fallback = 0;
        dropDirect();
        m_reader = FrameReader();
        // Losing the LAN channel reports nothing yet: the owner sees `connected(lan)` until
        // the relay answers or a reconnect is scheduled.
        if (m_route == MacRemoteRoute::lan)
            m_route.reset();
        // A relay already being opened is left to finish; otherwise it starts now instead of
        // waiting for the fallback timer cleared above.
        if (!m_webSocket)
            beginRelay(message);
    }

    // Opens the relay unless a route is chosen or a relay socket exists. The argument, the reason
    // the LAN failed, reaches the owner only when the pairing has no relay; it is then shown in
    // place of the missing-relay text.
    void beginRelay(const std::optional<QString> &fallbackError)
    {
        if (!m_running || m_route || !m_pairing)
            return;
        if (!m_pairing->relayURL) {
            scheduleReconnect(fallbackError.value_or(kNoRelayText));
            return;
        }
        if (m_webSocket)
            return;
        auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        m_webSocket = socket;
        connect(socket, &QWebSocket::connected, this, [this, socket] { relayOpened(socket); });
        connect(
            socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
                if (!m_running || socket != m_webSocket)
                    return;
                if (const auto error = handleRelayControl(text))
                    relayLoss(*error);
            });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray &box) {
                if (!m_running || socket != m_webSocket || !m_pairing)
                    return;
                // No error does not mean a message was delivered: the call may have ended the
                // whole run, and nothing after it may count on the pairing.
                if (const auto error = decodeAndNotify(box, m_pairing->keyData))
                    relayLoss(*error);
            });
        connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) {
                if (m_running && socket == m_webSocket)
                    relayLoss(socket->errorString());
            });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            if (!m_running || socket != m_webSocket)
                return;
            // The relay's close reason; else a normal closure without a reason, the relay
            // completing the connection as it meant to; else a plain close. (A broken
            // connection has already been reported through the socket's error.)
            const QString reason = socket->closeReason();
            if (!reason.isEmpty())
                relayLoss(reason);
            else if (socket->error() != QAbstractSocket::UnknownSocketError)
                relayLoss(socket->errorString());
            else if (socket->closeCode() == QWebSocketProtocol::CloseCodeNormal)
                relayLoss(kRelayEndedText);
            else
                relayLoss(kRelayClosedText);
        });
        // The client adds no path, query or header: the link carries the whole endpoint.
        socket->open(*m_pairing->relayURL);
        // Covers the time from opening to the relay's `ready` message, not just the connection.
        // Once `ready` has come, waiting for an absent host has no limit.
        schedule(m_relayTimeout, MacRemoteClient::kRelayTimeoutMs, [this, socket] {
            if (m_running && socket == m_webSocket && !m_route) {
                cancelRelay();
                scheduleReconnect(kRelayTimeoutText);
            }
        });
    }

    void relayOpened(QWebSocket *socket)
    {
        if (!m_running || socket != m_webSocket || !m_pairing)
            return;
        // The hello names the pair and this side's role; the pairing's key is not part of it. The
        // relay's answer arrives in handleRelayControl().
        const QJsonObject hello { { QStringLiteral("version"), 1 },
            { QStringLiteral("role"), QStringLiteral("client") },
            { QStringLiteral("pairID"), m_pairing->pairID } };
        const QByteArray text = QJsonDocument(hello).toJson(QJsonDocument::Compact);
        if (text.isEmpty()) {
            relayLoss(kHandshakeText);
            return;
        }
        if (socket->sendTextMessage(QString::fromUtf8(text)) < 0)
            relayLoss(socket->errorString());
    }

    // The relay's control messages; a text that does not parse is an error.
    std::optional<QString> handleRelayControl(const QString &text)
    {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        if (document.isNull())
            return parseError.errorString();
        // Valid JSON without a string `type`, like an unknown type further down, is ignored and
        // keeps the connection open.
        if (!document.isObject())
            return std::nullopt;
        const QJsonObject object = document.object();
        const QJsonValue type = object.value(QStringLiteral("type"));
        if (!type.isString())
            return std::nullopt;
        const QString kind = type.toString();
        if (kind == u"ready") {
            m_relayTimeout = 0;
            const QJsonValue online = object.value(QStringLiteral("hostOnline"));
            // A missing or non-boolean `hostOnline` counts as offline.
            if (online.isBool() && online.toBool())
                selectRelay();
            else
                notifyState(MacRemoteConnectionState::waitingForHost());
        } else if (kind == u"host_online") {
            selectRelay();
        } else if (kind == u"host_offline") {
            // Only the route is cleared. The socket stays open, so a later `host_online` selects
            // it again without a new handshake, and send() drops envelopes until then.
            if (m_route == MacRemoteRoute::relay)
                m_route.reset();
            notifyState(MacRemoteConnectionState::waitingForHost());
        } else if (kind == u"error") {
            const QJsonValue message = object.value(QStringLiteral("message"));
            return message.isString() ? message.toString() : kRelayRejectedText;
        }
        return std::nullopt;
    }

    // Makes the relay the route and gives up the LAN attempt. A repeated `host_online` passes this
    // check and announces connected and ready again.
    void selectRelay()
    {
        if (!m_running || m_route == MacRemoteRoute::lan)
            return;
        m_relayTimeout = 0;
        m_fallback = 0;
        dropDirect();
        m_route = MacRemoteRoute::relay;
        m_reconnectAttempt = 0;
        // directFailed() can open the relay while a reconnect is still pending; left armed, that
        // timer would tear this channel down.
        m_reconnect = 0;
        notifyState(MacRemoteConnectionState::connected(MacRemoteRoute::relay));
        notifyReady();
    }

    // Returns an error only when the box does not open under the key, which makes the caller drop
    // the relay and reconnect. Content that opens but cannot be decoded ends the run here instead
    // and returns no error.
    std::optional<QString> decodeAndNotify(const QByteArray &box, const QByteArray &key)
    {
        CryptoResult<QByteArray> plaintext = RemoteCrypto::open(box, key);
        if (!plaintext.ok())
            return plaintext.errorText();
        QString why;
        auto envelope = RemoteEnvelope::decode(plaintext.value(), &why);
        if (!envelope) {
            // `key` refers into the pairing, which this call resets, so it must not be used
            // afterwards; the same holds for keyRefused() below.
            unreadable(why);
            return std::nullopt;
        }
        // Through the relay, the host that replaced this key leaves a notice sealed with
        // it: the same end as a LAN host that no longer opens our frames.
        if (envelope->type == RemoteEnvelope::kKeyReplacedType) {
            keyRefused();
            return std::nullopt;
        }
        deliver(std::move(*envelope));
        return std::nullopt;
    }

    // The host sealed a message with the right key that this client cannot decode (a
    // newer host, a damaged snapshot): connecting again would only read it again, about
    // once a second for ever. The connection ends with why.
    void unreadable(const QString &why)
    {
        if (!m_running)
            return;
        stopOnQueue(m_generation, false);
        notifyState(MacRemoteConnectionState::failed(
            platform::DesktopWords::say(
                QStringLiteral("The host Mac sent a message that could not be read (%1). Connect "
                               "again once both Macs run the same version."))
                .arg(why.isEmpty() ? QStringLiteral("unknown format") : why.left(200))));
    }

    // Drops the relay and plans a new attempt. A direct socket still connecting is left alone and
    // may become the route before the delay is over.
    void relayLoss(const QString &message)
    {
        if (!m_running)
            return;
        if (m_route == MacRemoteRoute::relay)
            m_route.reset();
        cancelRelay();
        scheduleReconnect(message);
    }

    // Reports the loss, then waits longer each time in a row. The single slot means a second call
    // replaces the pending timer, though it still raises the count.
    void scheduleReconnect(const QString &message)
    {
        if (!m_running)
            return;
        notifyState(MacRemoteConnectionState::reconnecting(message));
        ++m_reconnectAttempt;
        schedule(m_reconnect, MacRemoteClient::reconnectDelayMs(m_reconnectAttempt),
            [this] { attemptDirect(); });
    }

    // The order matters. abort() can emit `disconnected` at once, so the pointer is cleared and
    // the signals are cut first, or the drop would come back as a new failure. deleteLater() is
    // needed because this often runs inside one of the socket's own signals.
    void dropDirect()
    {
        if (!m_direct)
            return;
        QTcpSocket *socket = m_direct;
        m_direct = nullptr;
        m_directSpoke = false;
        m_directHeard = false;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }

    // Same order as dropDirect(), so our own close is not taken for a relay loss. The timeout is
    // cleared even without a socket.
    void cancelRelay()
    {
        m_relayTimeout = 0;
        if (!m_webSocket)
            return;
        QWebSocket *socket = m_webSocket;
        m_webSocket = nullptr;
        socket->disconnect(this);
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        socket->deleteLater();
    }

public:
    // Leaves m_reconnect alone; both callers clear it themselves.
    void cancelTransports()
    {
        m_fallback = 0;
        dropDirect();
        cancelRelay();
    }

private:
    // Not owned. It stays valid because the client's destructor waits until this worker is
    // deleted.
    MacRemoteClient *m_client;
    std::shared_ptr<RelayScheduler> m_scheduler;
    std::function<QTcpSocket *()> m_socketFactory;
    quint64 m_generation = 0;
    // Set exactly while a run is on: start() fills it and stopOnQueue() empties it.
    std::optional<MacRemotePairing> m_pairing;
    QTcpSocket *m_direct = nullptr;
    // A frame went out on the LAN connection, and something came back on it.
    bool m_directSpoke = false;
    bool m_directHeard = false;
    QWebSocket *m_webSocket = nullptr;
    quint64 m_nextToken = 0;
    // This and the next two are timer slots for schedule(): the token of the pending timer, or 0.
    quint64 m_fallback = 0;
    quint64 m_reconnect = 0;
    quint64 m_relayTimeout = 0;
    // Reconnects planned since a channel last worked; either route becoming ready sets it back to
    // 0.
    qint64 m_reconnectAttempt = 0;
    FrameReader m_reader;
    bool m_running = false;
    std::optional<MacRemoteRoute> m_route;
};

// ---- The client ----

MacRemoteClient::MacRemoteClient(QObject *parent)
    : MacRemoteClient(Options {}, parent)
{
}

MacRemoteClient::MacRemoteClient(Options options, QObject *parent)
    : MacRemoteTransport(parent)
{
    m_thread.setObjectName(QStringLiteral("com.local.kestrove.remote-client"));
    // Has no parent, since Qt refuses to move an object with a parent to another thread.
    m_worker = new MacRemoteClientWorker(this, std::move(options));
    m_worker->moveToThread(&m_thread);
}

// Calls must be posted through this and not through m_worker: on a thread that was never started
// they would wait for ever. call_once covers first calls made from different threads.
MacRemoteClientWorker *MacRemoteClient::worker()
{
    // The thread starts with the first call: most starts of the app open no remote host.
    std::call_once(m_threadStarted, [this] { m_thread.start(); });
    return m_worker;
}

MacRemoteClient::~MacRemoteClient()
{
    // Starts the thread even if the client was never used, because the blocking call below needs a
    // running event loop to return.
    MacRemoteClientWorker *worker = this->worker();
    // Sockets must be closed and deleted on the thread they live on. Waiting for it ensures that
    // the worker no longer reaches back into this object. Run on the worker's own thread, this
    // would deadlock.
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            worker->stopOnQueue(0, false);
            delete worker;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void MacRemoteClient::start(const MacRemotePairing &pairing)
{
    // Opened on the caller's side, so callbacks of the previous run stop as soon as this returns,
    // not when the worker gets to it.
    const quint64 generation = openGeneration();
    MacRemoteClientWorker *worker = this->worker();
    QMetaObject::invokeMethod(
        worker, [worker, generation, pairing] { worker->start(generation, pairing); },
        Qt::QueuedConnection);
}

// Returns before the sockets are closed; `disconnected` follows as a queued state under the new
// generation.
void MacRemoteClient::stop()
{
    const quint64 generation = openGeneration();
    MacRemoteClientWorker *worker = this->worker();
    QMetaObject::invokeMethod(
        worker, [worker, generation] { worker->stopOnQueue(generation, true); },
        Qt::QueuedConnection);
}

// Carries no generation; the queue keeps the order of calls from one thread, so a send after
// start() finds the new pairing, though perhaps not yet a route.
void MacRemoteClient::send(const RemoteEnvelope &envelope)
{
    MacRemoteClientWorker *worker = this->worker();
    QMetaObject::invokeMethod(
        worker, [worker, envelope] { worker->send(envelope); }, Qt::QueuedConnection);
}

QString MacRemoteClient::keyRefusedText()
{
    return platform::DesktopWords::say(
        QStringLiteral("The host Mac no longer accepts this pairing; its access key was "
                       "replaced. Pair again with the host's new code or link."));
}

// Returns once the calls queued to the worker before it have run. Callbacks they caused may still
// be waiting in the client's own event loop. Must not be called on the worker's thread, where it
// would block for ever.
void MacRemoteClient::flush()
{
    QMetaObject::invokeMethod(
        worker(), [] {}, Qt::BlockingQueuedConnection);
}

qint64 MacRemoteClient::reconnectDelayMs(qint64 attempt)
{
    // Attempts 1 to 5 give 1, 2, 4, 8 and 16 seconds, and later ones stay at 16. The clamp also
    // keeps the shift between 0 and 4, so 0 or a huge count is harmless.
    const qint64 n = std::clamp<qint64>(attempt, 1, 5);
    return 1000LL << (n - 1);
}

} // namespace kestrove::remote
