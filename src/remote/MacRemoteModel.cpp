#include "remote/MacRemoteModel.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"

#include <QDebug>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>

namespace kestrove::remote {

MacRemoteModel::MacRemoteModel(bool autoConnect, QObject *parent)
    : QObject(parent)
{
    const QString saved = savedPairingLink();
    if (!saved.isEmpty()) {
        m_pairingInput = saved;
        setPairingName(pairingNameOf(saved));
        if (autoConnect)
            qDebug() << "remote: no transport in this build; the saved pairing stays idle";
    }
}

QString MacRemoteModel::savedPairingPath()
{
    return platform::AppPaths::dataPath(QStringLiteral("Remote/host-pairing.link"));
}

QString MacRemoteModel::savedPairingLink() const
{
    if (!QFile::exists(savedPairingPath()))
        return {};
    return QString::fromUtf8(platform::AtomicFile::read(savedPairingPath())).trimmed();
}

QString MacRemoteModel::pairingNameOf(const QString &link)
{
    const QUrlQuery query(QUrl(link.trimmed()));
    const QString name = query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded).trimmed();
    if (!name.isEmpty())
        return name;
    return query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded).trimmed();
}

void MacRemoteModel::setPairingInput(const QString &input)
{
    if (input == m_pairingInput)
        return;
    m_pairingInput = input;
    Q_EMIT pairingInputChanged();
}

void MacRemoteModel::setPairingName(const QString &name)
{
    const QString shown = name.isEmpty() ? kDefaultPairingName : name;
    if (shown == m_pairingName)
        return;
    m_pairingName = shown;
    Q_EMIT pairingNameChanged();
}

void MacRemoteModel::setErrorMessage(const QString &message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void MacRemoteModel::connectToHost()
{
    const QString link = m_pairingInput.trimmed();
    if (link.isEmpty() || !link.contains(QLatin1String("://")))
        return;
    // The link is the pairing: keep it for the next launch, privately (it holds the key).
    const QString path = savedPairingPath();
    platform::AtomicFile::ensureDir(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QString error;
    if (!platform::AtomicFile::write(path, link.toUtf8(), &error))
        qWarning() << "remote: cannot save the pairing:" << error;
    setPairingName(pairingNameOf(link));
    qDebug() << "remote: no transport in this build; not connecting";
}

void MacRemoteModel::disconnectFromHost(bool forget)
{
    if (!forget)
        return;
    QFile::remove(savedPairingPath());
    setPairingInput({});
    setPairingName({});
}

void MacRemoteModel::reconnect()
{
    if (!m_pairingInput.trimmed().isEmpty())
        connectToHost();
}

void MacRemoteModel::newThread(const QString &)
{
    if (!isConnected())
        setErrorMessage(kSendRefused);
}

void MacRemoteModel::send(const QJsonObject &)
{
    if (!isConnected())
        setErrorMessage(kSendRefused);
}

void MacRemoteModel::cancel()
{
    send({});
}

void MacRemoteModel::selectThread(const QString &threadID, const QString &workspaceID)
{
    if (threadID != m_selectedThreadID) {
        m_selectedThreadID = threadID;
        Q_EMIT selectedThreadIDChanged();
    }
    send({ { QStringLiteral("type"), QStringLiteral("select_thread") },
        { QStringLiteral("threadID"), threadID }, { QStringLiteral("workspaceID"), workspaceID } });
}

void MacRemoteModel::selectAdjacentRecentTask(int) { }

void MacRemoteModel::branchAndSend(const QString &, const QString &prompt, const QString &)
{
    if (!prompt.trimmed().isEmpty())
        send({});
}

} // namespace kestrove::remote
