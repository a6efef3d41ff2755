/*
 * Derives the pairing screen's texts and flags from the remote model on each read, so the model
 * stays the single holder of the link. The model's two change signals are passed on as
 * inputChanged and stateChanged, which make the bound properties read again. The one piece of
 * state kept here is the text last typed, which decides whether a link in the field is masked.
 */
#include "ui/remote/RemotePairingPresenter.h"

#include "platform/DesktopWords.h"
#include "remote/MacRemoteModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

namespace kestrove::ui::remote {

using kestrove::remote::MacRemoteConnectionState;
using kestrove::remote::MacRemoteModel;
using kestrove::remote::MacRemoteRoute;

RemotePairingPresenter::RemotePairingPresenter(QObject *parent)
    : QObject(parent)
{
}

kestrove::remote::MacRemoteModel *RemotePairingPresenter::remote() const
{
    return m_remote.data();
}

void RemotePairingPresenter::setRemote(MacRemoteModel *remote)
{
    if (remote == m_remote)
        return;
    // Only the connections made here are dropped, by their handles.
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_remote = remote;
    if (remote) {
        // QObject::connect is spelled out because this class's own connect() hides the inherited
        // one.
        m_connections.append(QObject::connect(remote, &MacRemoteModel::pairingInputChanged, this,
            &RemotePairingPresenter::inputChanged));
        m_connections.append(QObject::connect(remote, &MacRemoteModel::connectionStateChanged, this,
            &RemotePairingPresenter::stateChanged));
    }
    Q_EMIT remoteChanged();
    Q_EMIT inputChanged();
    Q_EMIT stateChanged();
}

QString RemotePairingPresenter::maskedText(const QString &text)
{
    // Only a link (a scheme before "://") carries a key; a code is shown as typed.
    static const QRegularExpression link(QStringLiteral("^\\s*[A-Za-z][A-Za-z0-9+.-]*://"));
    static const QRegularExpression key(QStringLiteral("([?&]key=)[^&#\\s]*"));
    if (!link.match(text).hasMatch())
        return text;
    QString shown = text;
    // The captured "?key=" or "&key=" is put back before the mask, whose fixed length doesn't tell
    // how long the key is.
    shown.replace(key, QStringLiteral("\\1") + kMask);
    return shown;
}

QString RemotePairingPresenter::fieldText() const
{
    if (!m_remote)
        return {};
    return masked() ? maskedText(m_remote->pairingInput()) : m_remote->pairingInput();
}

bool RemotePairingPresenter::masked() const
{
    // An unset m_typed equals no input, so a saved or pasted link falls through to the comparison
    // below.
    if (!m_remote || m_typed == m_remote->pairingInput())
        return false;
    // Text that masking leaves unchanged, such as a plain code, has nothing to hide and stays
    // editable.
    return maskedText(m_remote->pairingInput()) != m_remote->pairingInput();
}

QString RemotePairingPresenter::connectTitle() const
{
    return m_remote && !m_remote->pairingInput().isEmpty()
        ? platform::DesktopWords::say(QStringLiteral("Connect to host Mac"))
        : platform::DesktopWords::say(QStringLiteral("Pair this Mac"));
}

bool RemotePairingPresenter::connectEnabled() const
{
    // Blanks alone don't enable connecting, though they count as input for the title and for
    // showsForget.
    return m_remote && !m_remote->pairingInput().trimmed().isEmpty();
}

bool RemotePairingPresenter::showsForget() const
{
    return m_remote && !m_remote->pairingInput().isEmpty();
}

bool RemotePairingPresenter::showsSpinner() const
{
    return m_remote
        && m_remote->connectionState().kind == MacRemoteConnectionState::Kind::connecting;
}

bool RemotePairingPresenter::showsStatus() const
{
    return m_remote
        && m_remote->connectionState().kind != MacRemoteConnectionState::Kind::disconnected;
}

QString RemotePairingPresenter::statusText() const
{
    if (!m_remote)
        return {};
    using K = MacRemoteConnectionState::Kind;
    const auto &state = m_remote->connectionState();
    switch (state.kind) {
    case K::connected:
        // The route matters only once connected; any route other than the relay reads as direct.
        return state.route == MacRemoteRoute::relay ? QStringLiteral("Secure internet relay")
                                                    : QStringLiteral("Direct on local network");
    case K::reconnecting:
        return QStringLiteral("Reconnecting\u2026");
    case K::failed:
        return QStringLiteral("Connection problem");
    case K::disconnected:
        return {};
    case K::connecting:
        return QStringLiteral("Connecting\u2026");
    case K::waitingForHost:
        return platform::DesktopWords::say(QStringLiteral("Waiting for host Mac\u2026"));
    }
    return {};
}

QString RemotePairingPresenter::statusColor() const
{
    return m_remote && m_remote->isConnected() ? QStringLiteral("acid") : QStringLiteral("warning");
}

void RemotePairingPresenter::edit(const QString &text)
{
    // A masked field holds bullets in place of the key, so writing its text back would overwrite
    // the real link.
    if (!m_remote || masked())
        return;
    // Recorded before the model is set: a change signal sent from the setter makes the field read
    // masked() again, and a link being typed would turn masked under the user's hands.
    m_typed = text;
    m_remote->setPairingInput(text);
}

void RemotePairingPresenter::typeIntoMasked(const QString &text)
{
    if (!m_remote)
        return;
    m_typed = text;
    m_remote->setPairingInput(text);
}

void RemotePairingPresenter::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!m_remote || text.isEmpty())
        return;
    // Forgetting the typed text lets a pasted link be masked even when it equals what was typed
    // before.
    m_typed.reset();
    m_remote->setPairingInput(text);
    // Pasting the text the model already holds can still change masked(), so the signal doesn't
    // depend on the model reporting a change.
    Q_EMIT inputChanged();
}

void RemotePairingPresenter::connect()
{
    if (m_remote)
        m_remote->connect();
}

void RemotePairingPresenter::forget()
{
    if (m_remote)
        m_remote->disconnect(true);
}

} // namespace kestrove::ui::remote
