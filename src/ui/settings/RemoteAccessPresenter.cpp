/*
 * Presents the application model's remote-access state to QML as texts, colours and flags, and
 * passes the page's commands back to the model. The getters read current values when asked, and
 * the constructor's connections tell QML when to ask again. Two things are kept here: the pairing
 * link's text with its shown flag, and whether the relay was missed since the last code.
 * linkMayHaveChanged() and updateCodeState() refresh them on model signals and store the new value
 * before they emit, so a slot that reads back sees it.
 */
#include "ui/settings/RemoteAccessPresenter.h"

#include "ui/settings/SettingsRules.h"

#include "engine/AppModel.h"
#include "platform/KeyringStatus.h"
#include "platform/TerminalHandoff.h"

namespace kestrove::ui::settings {

// m_link is filled by linkText(), which reads m_model, so m_model has to stay declared before
// m_link in the class.
RemoteAccessPresenter::RemoteAccessPresenter(engine::AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_link(linkText())
{
    using M = engine::AppModel;
    connect(&m_model, &M::remoteEnabledChanged, this, &RemoteAccessPresenter::enabledChanged);
    connect(&m_model, &M::remoteHostStateChanged, this, &RemoteAccessPresenter::hostStateChanged);
    connect(&m_model, &M::remoteHostStateChanged, this, &RemoteAccessPresenter::lanRouteChanged);
    connect(
        &m_model, &M::remoteClientCountChanged, this, &RemoteAccessPresenter::clientCountChanged);
    connect(
        &m_model, &M::remoteAdvertisedHostChanged, this, &RemoteAccessPresenter::lanRouteChanged);
    connect(
        &m_model, &M::remotePairingCodeChanged, this, &RemoteAccessPresenter::pairingCodeChanged);
    connect(
        &m_model, &M::remotePairingURLChanged, this, &RemoteAccessPresenter::linkMayHaveChanged);
    connect(&m_model, &M::remoteAdvertisedHostChanged, this,
        &RemoteAccessPresenter::linkMayHaveChanged);
    // updateCodeState() reads the switch, the relay state and the code; the relay state is picked
    // up on the host state signal. The direct call after the loop covers a relay that had failed
    // before the page was shown.
    for (auto changed :
        { &M::remoteEnabledChanged, &M::remoteHostStateChanged, &M::remotePairingCodeChanged })
        connect(&m_model, changed, this, &RemoteAccessPresenter::updateCodeState);
    updateCodeState();
    const platform::KeyringStatus &keyring = platform::KeyringStatus::shared();
    connect(&keyring, &platform::KeyringStatus::waitingChanged, this,
        &RemoteAccessPresenter::keyringNoteChanged);
    connect(&keyring, &platform::KeyringStatus::lockedChanged, this,
        &RemoteAccessPresenter::keyringNoteChanged);
    // keyringNote() depends on four inputs: the keyring's waiting and locked flags above, and the
    // switch and the host state here.
    connect(&m_model, &M::remoteEnabledChanged, this, &RemoteAccessPresenter::keyringNoteChanged);
    connect(&m_model, &M::remoteHostStateChanged, this, &RemoteAccessPresenter::keyringNoteChanged);
}

bool RemoteAccessPresenter::enabled() const
{
    return m_model.remoteEnabled();
}

QString RemoteAccessPresenter::statusLabel() const
{
    return rules::remoteStatus(m_model.remoteHostState()).label;
}

QString RemoteAccessPresenter::statusColor() const
{
    return rules::remoteStatus(m_model.remoteHostState()).color;
}

QString RemoteAccessPresenter::connectedText() const
{
    return rules::remoteConnectedText(m_model.remoteClientCount());
}

QString RemoteAccessPresenter::relayLabel() const
{
    return rules::remoteRelayStatus(m_model.remoteRelayState()).label;
}

QString RemoteAccessPresenter::relayColor() const
{
    return rules::remoteRelayStatus(m_model.remoteRelayState()).color;
}

QString RemoteAccessPresenter::lanRoute() const
{
    return rules::remoteLANRoute(m_model.remoteAdvertisedHost(), m_model.remoteLANPort());
}

QString RemoteAccessPresenter::pairingCode() const
{
    return m_model.remotePairingCode().value_or(QString());
}

bool RemoteAccessPresenter::hasPairingCode() const
{
    return m_model.remotePairingCode().has_value();
}

QString RemoteAccessPresenter::codeStateText() const
{
    return m_relayMissed
        ? QStringLiteral("The short code needs the internet relay, which cannot "
                         "be reached. The QR code and the pairing link still work.")
        : QStringLiteral("Creating secure code…");
}

QString RemoteAccessPresenter::keyringNote() const
{
    if (!m_model.remoteEnabled())
        return {};
    const platform::KeyringStatus &keyring = platform::KeyringStatus::shared();
    // Waiting counts only while the host is starting, and then wins over a locked keyring; in
    // other host states the locked text is the one that can appear.
    if (m_model.remoteHostState().kind == model::RemoteHostState::Kind::starting
        && keyring.waiting())
        return platform::KeyringStatus::waitingText();
    if (keyring.locked())
        return platform::KeyringStatus::lockedText();
    return {};
}

// Works as a latch. For example, kind failed sets the flag, a following kind that is neither
// waiting nor failed leaves it set, and a code or switching remote access off clears it. The
// signal goes out only when the flag flips.
void RemoteAccessPresenter::updateCodeState()
{
    using Kind = model::RemoteRelayState::Kind;
    bool missed = m_relayMissed;
    if (hasPairingCode() || !m_model.remoteEnabled()) {
        missed = false;
    } else {
        // A reconnection attempt after the failure keeps the note up: only a code ends it.
        const Kind kind = m_model.remoteRelayState().kind;
        missed = missed || kind == Kind::waiting || kind == Kind::failed;
    }
    if (missed == m_relayMissed)
        return;
    m_relayMissed = missed;
    Q_EMIT codeStateChanged();
}

bool RemoteAccessPresenter::hasPairingLink() const
{
    return !m_link.isEmpty() || m_model.remoteKeyRotating();
}

QString RemoteAccessPresenter::qrValue() const
{
    return qrRevealed() ? m_link : QString();
}

QString RemoteAccessPresenter::linkText() const
{
    const auto url = m_model.remotePairingURL();
    // A missing URL becomes an empty string, which the other methods take to mean that there is no
    // link.
    return url ? url->toString(QUrl::FullyEncoded) : QString();
}

// If the QR code is shown and a new advertised host alters the link's text, the new text is
// stored, the code is covered and both signals go out.
void RemoteAccessPresenter::linkMayHaveChanged()
{
    const QString link = linkText();
    if (link == m_link) {
        // The rotation may have begun or ended without a link either side.
        Q_EMIT pairingLinkChanged();
        return;
    }
    m_link = link;
    // A new key (or none) covers the code again: the old picture must not stay up, and
    // the new one is shown only when asked for.
    m_revealed = false;
    Q_EMIT pairingLinkChanged();
    Q_EMIT qrChanged();
}

void RemoteAccessPresenter::setEnabled(bool on)
{
    if (on != m_model.remoteEnabled())
        m_model.setRemoteEnabled(on);
}

void RemoteAccessPresenter::copyPairingLink()
{
    if (!m_link.isEmpty())
        platform::Clipboard::shared().setText(m_link);
}

void RemoteAccessPresenter::copyCode()
{
    m_model.copyPairingCode();
}

void RemoteAccessPresenter::rotateAccessKey()
{
    m_model.rotateRemoteAccessKey();
}

void RemoteAccessPresenter::showQRCode()
{
    // Without a link no reveal is remembered, so a request made too early cannot uncover a link
    // that arrives later.
    if (m_revealed || m_link.isEmpty())
        return;
    m_revealed = true;
    Q_EMIT qrChanged();
}

void RemoteAccessPresenter::coverQRCode()
{
    if (!m_revealed)
        return;
    m_revealed = false;
    Q_EMIT qrChanged();
}

} // namespace kestrove::ui::settings
