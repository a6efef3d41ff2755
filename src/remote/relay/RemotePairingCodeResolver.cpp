/*
 * Trades a typed pairing code for a link over a short-lived WebSocket. resolve() normalizes the
 * code and turns a bad one away before connecting; otherwise it creates a lookup object owned by
 * the context, which sends one hello once connected and waits. An answer, a socket error, a
 * disconnect and the time-out all lead to finish(), where the first to arrive wins and later ones
 * are dropped. The lookup then deletes itself; if its context is destroyed earlier, it goes too
 * and the callback does not run.
 */
#include "remote/relay/RemotePairingCodeResolver.h"

#include "platform/DesktopWords.h"
#include "remote/relay/RemotePairingCode.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWebSocket>

namespace kestrove::remote {

namespace {

// One lookup: a WebSocket, the hello, the first answer or the time-out, then close.
class PairingCodeLookup final : public QObject
{
public:
    PairingCodeLookup(QObject *context, std::function<void(RemotePairingCodeResult)> done)
        : QObject(context)
        , m_done(std::move(done))
    {
    }

    void begin(const QString &code, const QUrl &url, RelayScheduler &scheduler)
    {
        QObject::connect(&m_socket, &QWebSocket::connected, this, [this, code] {
            const QJsonObject hello { { QStringLiteral("version"), 1 },
                { QStringLiteral("role"), QStringLiteral("resolve") },
                { QStringLiteral("code"), code } };
            m_socket.sendTextMessage(
                QString::fromUtf8(QJsonDocument(hello).toJson(QJsonDocument::Compact)));
        });
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &text) { handle(text); });
        QObject::connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
            this, [this](QAbstractSocket::SocketError) {
                finish({ {}, m_socket.errorString() });
            });
        // UnknownSocketError is also what a socket reports when no error has happened, so any
        // other value here means the connection broke.
        QObject::connect(&m_socket, &QWebSocket::disconnected, this, [this] {
            // A connection that failed (a relay not found, refused) reports its end before
            // its error: the platform's reason is the one to give.
            if (m_socket.error() != QAbstractSocket::UnknownSocketError) {
                finish({ {}, m_socket.errorString() });
                return;
            }
            const QString reason = m_socket.closeReason();
            finish({ {}, reason.isEmpty() ? QStringLiteral("Connection closed.") : reason });
        });
        // The timer is not cancelled when an answer comes first, so it may fire after the lookup
        // is gone, and on any thread. The call therefore hops to the lookup's thread and checks
        // the pointer again there.
        QPointer<PairingCodeLookup> self(this);
        scheduler.schedule(RemotePairingCodeResolver::kTimeoutMs, [self] {
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self)
                        self->finish({ {}, RemotePairingCodeResolver::timedOutText() });
                },
                Qt::QueuedConnection);
        });
        // Opened last, when the handlers and the time-out are in place.
        m_socket.open(url);
    }

private:
    void handle(const QString &text)
    {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        // Text that is not JSON ends the lookup at once, while valid JSON that is not an object,
        // such as [1], is passed over and the wait goes on.
        if (document.isNull()) {
            finish({ {}, parseError.errorString() });
            return;
        }
        if (!document.isObject())
            return;
        const QJsonObject object = document.object();
        const QJsonValue type = object.value(QStringLiteral("type"));
        if (!type.isString())
            return;
        if (type.toString() == u"pairing_link") {
            const QJsonValue link = object.value(QStringLiteral("link"));
            if (link.isString())
                finish({ link.toString(), {} });
        } else if (type.toString() == u"error") {
            const QJsonValue message = object.value(QStringLiteral("message"));
            finish({ {},
                message.isString() ? message.toString()
                                   : RemotePairingCodeResolver::unresolvedText() });
        }
    }

    void finish(RemotePairingCodeResult result)
    {
        if (m_finished)
            return;
        m_finished = true;
        // Cut off before closing, so that the close does not come back here as a disconnect.
        m_socket.disconnect(this);
        m_socket.close(QWebSocketProtocol::CloseCodeNormal);
        auto done = std::move(m_done);
        // Deferred because this usually runs inside a signal of m_socket, which is a member of the
        // object to delete. The callback is already moved to a local and runs last, so it may
        // destroy the context, and this lookup with it.
        deleteLater();
        if (done)
            done(std::move(result));
    }

    std::function<void(RemotePairingCodeResult)> m_done;
    QWebSocket m_socket;
    bool m_finished = false;
};

} // namespace

QString RemotePairingCodeResolver::invalidCodeText()
{
    return platform::DesktopWords::say(
        QStringLiteral("Enter the eight-character pairing code shown on the host Mac."));
}

QString RemotePairingCodeResolver::invalidResponseText()
{
    return QStringLiteral("The relay returned an invalid pairing response.");
}

QString RemotePairingCodeResolver::timedOutText()
{
    return QStringLiteral("The pairing code lookup timed out. Check the connection and try again.");
}

QString RemotePairingCodeResolver::unresolvedText()
{
    return QStringLiteral("The relay could not resolve this pairing code.");
}

void RemotePairingCodeResolver::resolve(const QString &code, const QUrl &relayURL, QObject *context,
    std::function<void(RemotePairingCodeResult)> done, std::shared_ptr<RelayScheduler> scheduler)
{
    const auto normalized = RemotePairingCode::normalize(code);
    if (!normalized) {
        // Queued, so the caller gets its answer after resolve() has returned, as it does for a
        // lookup over the network.
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done)] {
                if (done)
                    done({ {}, invalidCodeText() });
            },
            Qt::QueuedConnection);
        return;
    }
    if (!scheduler)
        scheduler = RelayScheduler::system();
    // A QObject must be created on its parent's thread, so resolve() has to be called on the
    // thread of `context`.
    auto *lookup = new PairingCodeLookup(context, std::move(done));
    lookup->begin(*normalized, relayURL, *scheduler);
}

} // namespace kestrove::remote
