#include "remote/MacRemoteModel.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"

#include <QDebug>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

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

void MacRemoteModel::send(const QJsonObject &envelope)
{
    if (!isConnected()) {
        setErrorMessage(kSendRefused);
        return;
    }
    QString error;
    if (const auto decoded = RemoteEnvelope::fromJson(envelope, &error))
        send(*decoded);
    else
        qDebug() << "remote: not a command:" << error;
}

void MacRemoteModel::send(const RemoteEnvelope &envelope)
{
    if (!isConnected()) {
        setErrorMessage(kSendRefused);
        return;
    }
    if (m_transport)
        m_transport->send(envelope);
}

void MacRemoteModel::setTransport(std::shared_ptr<MacRemoteTransport> transport)
{
    m_transport = std::move(transport);
}

void MacRemoteModel::setConnectionState(const QString &state)
{
    if (state == m_connectionState)
        return;
    m_connectionState = state;
    Q_EMIT connectionStateChanged();
}

void MacRemoteModel::setSnapshot(std::optional<RemoteSnapshot> snapshot)
{
    if (snapshot == m_snapshot)
        return;
    m_snapshot = std::move(snapshot);
    Q_EMIT snapshotChanged();
}

void MacRemoteModel::setTranscriptNavigation(
    std::optional<model::TranscriptNavigationRequest> request)
{
    if (request == m_transcriptNavigation)
        return;
    m_transcriptNavigation = std::move(request);
    Q_EMIT transcriptNavigationChanged();
}

std::optional<RemoteWorkspace> MacRemoteModel::selectedWorkspace() const
{
    if (!m_snapshot)
        return std::nullopt;
    for (const RemoteWorkspace &workspace : m_snapshot->workspaces) {
        if (workspace.id == m_selectedWorkspaceID)
            return workspace;
    }
    return std::nullopt;
}

std::optional<RemoteThread> MacRemoteModel::selectedThread() const
{
    const auto workspace = selectedWorkspace();
    if (!workspace)
        return std::nullopt;
    for (const RemoteThread &thread : workspace->threads) {
        if (thread.id == m_selectedThreadID)
            return thread;
    }
    return std::nullopt;
}

QString MacRemoteModel::selectedWorkspaceName() const
{
    const auto workspace = selectedWorkspace();
    return workspace ? workspace->name : QString();
}

QString MacRemoteModel::selectedThreadTitle() const
{
    const auto thread = selectedThread();
    return thread ? thread->title : QString();
}

bool MacRemoteModel::isHostWorking() const
{
    return m_snapshot
        && (m_snapshot->connectionStatus == QLatin1String("working")
            || m_snapshot->connectionStatus == QLatin1String("connecting"));
}

QList<model::ChatEntry> MacRemoteModel::entries() const
{
    QList<model::ChatEntry> entries;
    const auto thread = selectedThread();
    if (!thread)
        return entries;
    for (const RemoteChatEntry &remote : thread->entries) {
        const auto kind = model::fromRawValue<model::ChatEntryKind>(remote.kind);
        if (!kind)
            continue;
        model::ChatEntry entry;
        entry.id = remote.id;
        entry.kind = *kind;
        entry.text = remote.text;
        if (remote.provider)
            entry.provider = model::fromRawValue<model::AgentProvider>(*remote.provider);
        entry.createdAt = remote.createdAt;
        entries.append(entry);
    }
    return entries;
}

QList<MacRemoteModel::RecentTaskReference> MacRemoteModel::recentTaskReferences() const
{
    QList<RecentTaskReference> references;
    if (!m_snapshot)
        return references;
    for (const RemoteWorkspace &workspace : m_snapshot->workspaces) {
        for (const RemoteThread &thread : workspace.threads) {
            if (!thread.isArchived.value_or(false))
                references.append({ workspace.id, thread.id, thread.updatedAt });
        }
    }
    std::stable_sort(references.begin(), references.end(),
        [](const RecentTaskReference &a, const RecentTaskReference &b) {
            return a.updatedAt > b.updatedAt;
        });
    return references;
}

void MacRemoteModel::cancel()
{
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("cancel"));
    envelope.workspaceID = m_selectedWorkspaceID;
    envelope.threadID = m_selectedThreadID;
    send(envelope);
}

void MacRemoteModel::selectThread(const QString &threadID, const QString &workspaceID)
{
    m_selectedWorkspaceID = workspaceID;
    setTranscriptNavigation(std::nullopt);
    if (threadID != m_selectedThreadID) {
        m_selectedThreadID = threadID;
        Q_EMIT selectedThreadIDChanged();
    }
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("select_thread"));
    envelope.workspaceID = workspaceID;
    envelope.threadID = threadID;
    send(envelope);
}

void MacRemoteModel::selectAdjacentRecentTask(int) { }

void MacRemoteModel::branchAndSend(
    const QString &entryID, const QString &prompt, const QString &provider)
{
    if (prompt.trimmed().isEmpty())
        return;
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("branch_and_send"));
    envelope.entryID = entryID;
    envelope.text = prompt.trimmed();
    if (!provider.isEmpty())
        envelope.providerID = provider;
    send(envelope);
}

} // namespace kestrove::remote
