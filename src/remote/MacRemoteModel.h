#pragma once

#include "model/ChatEntry.h"
#include "model/TranscriptNavigationRequest.h"
#include "remote/wire/RemoteEnvelope.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace kestrove::remote {

// The link that carries the model's commands to the host (sealed, direct or relayed).
class MacRemoteTransport
{
public:
    virtual ~MacRemoteTransport() = default;
    virtual void send(const RemoteEnvelope &envelope) = 0;
};

// The model of the paired host as the main window sees it. The transport to the host is
// not part of this build: the model stays disconnected and has no host snapshot, keeps
// the pairing link (restored from and saved to the saved pairing file) and refuses
// commands the way a disconnected model does.
class MacRemoteModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString connectionState READ connectionState NOTIFY connectionStateChanged)
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectionStateChanged)
    Q_PROPERTY(
        QString pairingInput READ pairingInput WRITE setPairingInput NOTIFY pairingInputChanged)
    Q_PROPERTY(QString pairingName READ pairingName NOTIFY pairingNameChanged)
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY snapshotChanged)
    Q_PROPERTY(QString hostName READ hostName NOTIFY snapshotChanged)
    Q_PROPERTY(QString selectedThreadID READ selectedThreadID NOTIFY selectedThreadIDChanged)
    Q_PROPERTY(bool isHostWorking READ isHostWorking NOTIFY snapshotChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
public:
    static inline const QString kDefaultPairingName = QStringLiteral("Host Mac");
    static inline const QString kSendRefused
        = QStringLiteral("Reconnect to the host Mac before sending commands.");

    // `autoConnect` starts the transport with the saved pairing when one exists.
    explicit MacRemoteModel(bool autoConnect = true, QObject *parent = nullptr);

    // "connected", "reconnecting", "failed", "disconnected", "connecting", "waitingForHost".
    QString connectionState() const { return m_connectionState; }
    bool isConnected() const { return m_connectionState == QLatin1String("connected"); }
    QString pairingInput() const { return m_pairingInput; }
    void setPairingInput(const QString &input);
    QString pairingName() const { return m_pairingName; }
    bool hasSnapshot() const { return m_snapshot.has_value(); }
    QString hostName() const { return m_snapshot ? m_snapshot->hostName : QString(); }
    bool hasSelectedWorkspace() const { return selectedWorkspace().has_value(); }
    QString selectedWorkspaceName() const;
    bool hasSelectedThread() const { return selectedThread().has_value(); }
    QString selectedThreadTitle() const;
    QString selectedThreadID() const { return m_selectedThreadID; }
    bool isHostWorking() const;
    QList<model::ChatEntry> entries() const;
    int recentTaskCount() const { return int(recentTaskReferences().size()); }

    // The host's latest published state; none before the first or after disconnecting.
    const std::optional<RemoteSnapshot> &snapshot() const { return m_snapshot; }
    std::optional<RemoteWorkspace> selectedWorkspace() const;
    std::optional<RemoteThread> selectedThread() const;
    struct RecentTaskReference
    {
        QString workspaceID;
        QString threadID;
        QDateTime updatedAt;
    };
    // The host's non-archived conversations, newest first.
    QList<RecentTaskReference> recentTaskReferences() const;
    const std::optional<model::TranscriptNavigationRequest> &transcriptNavigation() const
    {
        return m_transcriptNavigation;
    }
    void setTranscriptNavigation(std::optional<model::TranscriptNavigationRequest> request);

    // What the link reports: its state and each snapshot the host sends.
    void setConnectionState(const QString &state);
    void setSnapshot(std::optional<RemoteSnapshot> snapshot);
    void setTransport(std::shared_ptr<MacRemoteTransport> transport);
    // Hands one command to the link while connected; otherwise refuses it.
    void send(const RemoteEnvelope &envelope);
    QString errorMessage() const { return m_errorMessage; }

    // The pairing link saved by an earlier connect; empty when this computer is not paired.
    QString savedPairingLink() const;
    static QString savedPairingPath();

    Q_INVOKABLE void connectToHost();
    Q_INVOKABLE void disconnectFromHost(bool forget);
    Q_INVOKABLE void reconnect();
    Q_INVOKABLE void newThread(const QString &workspaceID = {});
    Q_INVOKABLE void send(const QJsonObject &envelope);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void selectThread(const QString &threadID, const QString &workspaceID);
    Q_INVOKABLE void selectAdjacentRecentTask(int offset);
    Q_INVOKABLE void branchAndSend(
        const QString &entryID, const QString &prompt, const QString &provider = {});
    void setErrorMessage(const QString &message);

    // The display name a pairing link carries: its "name", else its "host" query value.
    static QString pairingNameOf(const QString &link);

Q_SIGNALS:
    void connectionStateChanged();
    void pairingInputChanged();
    void pairingNameChanged();
    void snapshotChanged();
    void selectedThreadIDChanged();
    void errorMessageChanged();
    void transcriptNavigationChanged();

private:
    void setPairingName(const QString &name);

    QString m_connectionState = QStringLiteral("disconnected");
    QString m_pairingInput;
    QString m_pairingName = kDefaultPairingName;
    QString m_selectedThreadID;
    QString m_selectedWorkspaceID;
    std::optional<RemoteSnapshot> m_snapshot;
    std::optional<model::TranscriptNavigationRequest> m_transcriptNavigation;
    std::shared_ptr<MacRemoteTransport> m_transport;
    QString m_errorMessage;
};

} // namespace kestrove::remote
