/*
 * Derives what the window shows about the paired host from the remote model and the selected
 * section, and passes the user's choices back to both. An action alters a model, the model's
 * signal runs refresh(), and refresh() publishes each value that differs. The replacement question
 * stands apart: it lives in m_pendingPairingLink alone and is announced by pairingQuestionChanged.
 */
#include "ui/shell/RemoteLink.h"

#include "engine/AppModel.h"
#include "model/Uuid.h"
#include "platform/DesktopWords.h"
#include "remote/MacRemoteModel.h"
#include "ui/controls/KestroveTheme.h"
#include "ui/shell/Published.h"
#include "ui/shell/ShellRules.h"

#include <QUrl>
#include <QUuid>

namespace kestrove::ui::shell {

using controls::KestroveTheme;
using model::AppSection;

RemoteLink::RemoteLink(engine::AppModel &model, remote::MacRemoteModel &remote, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_remote(remote)
{
    using R = remote::MacRemoteModel;
    for (auto signal : { &R::connectionStateChanged, &R::pairingInputChanged, &R::snapshotChanged })
        connect(&m_remote, signal, this, &RemoteLink::refresh);
    connect(&m_model, &engine::AppModel::selectedSectionChanged, this, &RemoteLink::refresh);
    refresh();
}

// Values go out one after another, so a directly connected handler of an early signal, such as
// remoteConnectedChanged, still reads the previous button, label and colour.
void RemoteLink::refresh()
{
    const bool connected = m_remote.isConnected();
    const bool inRemote = m_model.selectedSection() == AppSection::remote;
    const QString hostName = m_remote.hasSnapshot()
        ? m_remote.hostName()
        : platform::DesktopWords::say(QStringLiteral("Remote Mac"));
    publish(this, m_statusText, shell::remoteStatusText(m_remote.connectionStateText()),
        &RemoteLink::remoteStatusTextChanged);
    publish(this, m_connected, connected, &RemoteLink::remoteConnectedChanged);
    QString button;
    if (connected)
        button = QStringLiteral("disconnect");
    else if (!m_remote.pairingInput().isEmpty())
        button = QStringLiteral("reconnect");
    publish(this, m_button, button, &RemoteLink::remoteButtonChanged);
    publish(this, m_hostLabel,
        inRemote ? hostName : platform::DesktopWords::say(QStringLiteral("This Mac")),
        &RemoteLink::hostLabelChanged);
    // The warning colour needs both conditions, the Remote section and no connection. In chat with
    // the link down the colour stays acid, because the label then names this computer.
    publish(this, m_hostColor,
        !inRemote || connected ? KestroveTheme::acid() : KestroveTheme::warning(),
        &RemoteLink::hostColorChanged);
    publish(this, m_entryTitle, hostName, &RemoteLink::remoteEntryTitleChanged);
    publish(this, m_showsConnectionEntry, !m_remote.pairingInput().isEmpty(),
        &RemoteLink::showsRemoteConnectionEntryChanged);
}

QString RemoteLink::remoteConnectionEntryTitle() const
{
    return m_connected ? QStringLiteral("Disconnect remote") : QStringLiteral("Reconnect remote");
}

void RemoteLink::refreshHost()
{
    m_remote.send({ { QStringLiteral("version"), 1 },
        { QStringLiteral("id"), model::uuidText(QUuid::createUuid()) },
        { QStringLiteral("type"), QStringLiteral("refresh") } });
}

void RemoteLink::chooseThisComputer()
{
    if (m_model.selectedSection() == AppSection::remote)
        m_model.setSelectedSection(AppSection::chat);
}

// The section changes even without a pairing. reconnect() is tried only with a pairing input and
// no connection, so choosing the host again leaves a working link alone.
void RemoteLink::chooseRemoteHost()
{
    m_model.setSelectedSection(AppSection::remote);
    if (!m_remote.pairingInput().isEmpty() && !m_remote.isConnected())
        m_remote.reconnect();
}

void RemoteLink::toggleRemoteConnection()
{
    if (m_remote.isConnected())
        m_remote.disconnectFromHost(false);
    else
        m_remote.reconnect();
}

QString RemoteLink::replacePairingMessage() const
{
    QString host = remote::MacRemoteModel::pairingNameOf(m_pendingPairingLink);
    if (host.isEmpty())
        host = QStringLiteral("another host");
    // The sentence goes through say() before arg() puts the host in, so the host's name is shown
    // as it is.
    return platform::DesktopWords::say(
        QStringLiteral("This link pairs kestrove with “%1” instead of the saved host Mac."))
        .arg(host);
}

void RemoteLink::openURL(const QString &text)
{
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("kestrove") && scheme != QLatin1String("lumtrace"))
        return;
    // This one encoded form is compared, kept and applied. The comparison is by text, so links
    // that differ in a single character count as different pairings.
    const QString link = url.toString(QUrl::FullyEncoded);
    const QString saved = m_remote.savedPairingLink();
    // Another program must not replace the saved pairing without the user's word.
    if (!saved.isEmpty() && saved != link) {
        m_pendingPairingLink = link;
        Q_EMIT pairingQuestionChanged();
        return;
    }
    applyPairingLink(link);
}

void RemoteLink::applyPairingLink(const QString &link)
{
    // connectToHost() is given no link, so the pairing input must hold the new one first.
    m_remote.setPairingInput(link);
    m_remote.connectToHost();
    m_model.setSelectedSection(AppSection::remote);
}

void RemoteLink::replacePairing()
{
    // Copied out first, since the pending link is cleared to close the question before the
    // connection starts. A second call finds it empty and connects nothing.
    const QString link = m_pendingPairingLink;
    m_pendingPairingLink.clear();
    Q_EMIT pairingQuestionChanged();
    if (!link.isEmpty())
        applyPairingLink(link);
}

void RemoteLink::keepSavedPairing()
{
    if (m_pendingPairingLink.isEmpty())
        return;
    m_pendingPairingLink.clear();
    Q_EMIT pairingQuestionChanged();
}

} // namespace kestrove::ui::shell
