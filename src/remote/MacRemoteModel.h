#pragma once

#include "remote/MacRemoteClient.h"
#include "remote/MacRemotePairing.h"
#include "remote/wire/RemoteEnvelope.h"
#include "remote/wire/RemoteSnapshot.h"

#include "model/AgentProvider.h"
#include "model/ChatEntry.h"
#include "model/GrokPermissionMode.h"
#include "model/TaskWorkflowMode.h"
#include "model/TaskWorkspaceMode.h"
#include "model/TranscriptNavigationRequest.h"
#include "platform/DesktopWords.h"
#include "remote/RemoteUploadFile.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <optional>

namespace kestrove::remote {

// The scope of a manual provider hand-off on the host.
enum class ProviderHandoffScope { nextMessage, continueTask };

// A file attached to the next remote prompt. Its id is also the upload's media id.
struct MacRemoteDraftAttachment
{
    struct Status
    {
        enum class Kind { ready, failed, uploading };
        Kind kind = Kind::uploading;
        QString text; // the host path when ready, the message when failed

        static Status ready(const QString &path) { return { Kind::ready, path }; }
        static Status failed(const QString &message) { return { Kind::failed, message }; }
        static Status uploading() { return { Kind::uploading, {} }; }
        bool operator==(const Status &other) const
        {
            return kind == other.kind && (kind == Kind::uploading || text == other.text);
        }
    };

    QString id;
    QUrl url;
    Status status;

    bool operator==(const MacRemoteDraftAttachment &) const = default;
};

// One not-archived host task, for stepping through recent tasks.
struct RemoteTaskReference
{
    QString workspaceID;
    QString threadID;
    QDateTime updatedAt;

    bool operator==(const RemoteTaskReference &) const = default;
};

// The unsent composer text of one host task.
struct MacRemoteComposerDraft
{
    QString text;
    QDateTime updatedAt;
};

// This computer's picture of the one paired host: the link state, the host's latest
// snapshot, the local selection of a host project and task, the files attached to the
// next prompt and the composer drafts per host task. Every change to the host is an
// envelope sent through the transport; the host's answer comes back as its next
// snapshot. Lives on the main thread; the saved pairing (Secret Service) and attachment
// files are read and written on worker threads.
class MacRemoteModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString connectionState READ connectionStateText NOTIFY connectionStateChanged FINAL)
    Q_PROPERTY(QString connectionMessage READ connectionMessage NOTIFY connectionStateChanged FINAL)
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectionStateChanged FINAL)
    Q_PROPERTY(QString pairingInput READ pairingInput WRITE setPairingInput NOTIFY
            pairingInputChanged FINAL)
    Q_PROPERTY(QString pairingName READ pairingName NOTIFY pairingNameChanged FINAL)
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY snapshotChanged FINAL)
    Q_PROPERTY(QString hostName READ hostName NOTIFY snapshotChanged FINAL)
    Q_PROPERTY(bool isHostWorking READ isHostWorking NOTIFY snapshotChanged FINAL)
    Q_PROPERTY(QString selectedWorkspaceID READ selectedWorkspaceIDText NOTIFY
            selectedWorkspaceIDChanged FINAL)
    Q_PROPERTY(
        QString selectedThreadID READ selectedThreadIDText NOTIFY selectedThreadIDChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessageText WRITE setErrorMessage NOTIFY
            errorMessageChanged FINAL)
    Q_PROPERTY(QString transcriptNavigationEntryID READ transcriptNavigationEntryID NOTIFY
            transcriptNavigationChanged FINAL)
    Q_PROPERTY(int recentTaskCount READ recentTaskCount NOTIFY snapshotChanged FINAL)

public:
    static inline const QString kDefaultPairingName
        = platform::DesktopWords::say(QStringLiteral("Host Mac"));
    static inline const QString kSendRefused = platform::DesktopWords::say(
        QStringLiteral("Reconnect to the host Mac before sending commands."));
    static inline const QString kSaveFailed
        = QStringLiteral("Connected, but kestrove could not securely save this host. Check "
                         "Application Support permissions before "
                         "relaunching.");
    static inline const QString kHostErrorText = platform::DesktopWords::say(
        QStringLiteral("The host Mac could not complete that action."));
    static inline const QString kFullAccessText = platform::DesktopWords::say(
        QStringLiteral("Full Access must be confirmed on the host Mac."));
    static inline const QString kSharedModeText
        = QStringLiteral("An isolated host task cannot be moved back into the shared workspace "
                         "automatically. Start a new shared "
                         "task or merge its reviewed changes.");
    static inline const QString kUploadFailedText = QStringLiteral("Upload failed.");
    static inline const QString kTooLargeText
        = QStringLiteral("Attachments are limited to 20 MB each.");
    static constexpr qsizetype kChunkSize = 196608;
    // Chunks sent ahead of the host's acknowledgements: enough to keep the link and the
    // host's writer busy, few enough that memory and the queue to the host stay small.
    static constexpr int kChunkWindow = 8;
    static constexpr qint64 kMaximumAttachmentSize = 20971520;
    static constexpr qsizetype kDraftTextLimit = 250000;
    static constexpr int kDraftFileLimit = 200;

    // When the saved pairing is read: as the model is made, or when loadSavedPairing() asks.
    enum class SavedPairingRead { atOnce, whenAsked };

    // The application's model: a new client, the saved pairing started when it parses
    // and `autoConnect` is on.
    explicit MacRemoteModel(bool autoConnect = true, QObject *parent = nullptr);
    // The same, reading the saved pairing when `read` says (the program asks once its
    // window is on screen: the pairing sits in the Secret Service, on the session bus).
    MacRemoteModel(bool autoConnect, SavedPairingRead read, QObject *parent = nullptr);
    // Any transport (tests drive the model through a fake one).
    MacRemoteModel(
        std::unique_ptr<MacRemoteTransport> client, bool autoConnect, QObject *parent = nullptr);
    ~MacRemoteModel() override;

    // Reads the saved pairing off the main thread and takes it when it comes (unless the
    // user paired or forgot meanwhile), then announces savedPairingLoaded(). Once only.
    void loadSavedPairing();

    // ---- Published state ----
    const MacRemoteConnectionState &connectionState() const { return m_connectionState; }
    // "connected.lan", "connected.relay", or the state's name.
    QString connectionStateText() const;
    QString connectionMessage() const { return m_connectionState.message; }
    bool isConnected() const { return m_connectionState.isConnected(); }
    QString pairingInput() const { return m_pairingInput; }
    void setPairingInput(const QString &input);
    QString pairingName() const { return m_pairingName; }
    const std::optional<RemoteSnapshot> &snapshot() const { return m_snapshot; }
    bool hasSnapshot() const { return m_snapshot.has_value(); }
    QString hostName() const { return m_snapshot ? m_snapshot->hostName : QString(); }
    const std::optional<QString> &selectedWorkspaceID() const { return m_selectedWorkspaceID; }
    const std::optional<QString> &selectedThreadID() const { return m_selectedThreadID; }
    QString selectedWorkspaceIDText() const { return m_selectedWorkspaceID.value_or(QString()); }
    QString selectedThreadIDText() const { return m_selectedThreadID.value_or(QString()); }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setErrorMessage(const QString &message); // empty: none
    const std::optional<model::TranscriptNavigationRequest> &transcriptNavigation() const
    {
        return m_transcriptNavigation;
    }
    void setTranscriptNavigation(const std::optional<model::TranscriptNavigationRequest> &request);
    QString transcriptNavigationEntryID() const
    {
        return m_transcriptNavigation ? m_transcriptNavigation->entryID : QString();
    }
    const QList<MacRemoteDraftAttachment> &draftAttachments() const { return m_draftAttachments; }
    void setDraftAttachments(const QList<MacRemoteDraftAttachment> &attachments);
    Q_INVOKABLE void removeDraftAttachment(const QString &id);

    // ---- Derived ----
    std::optional<RemoteWorkspace> selectedWorkspace() const;
    std::optional<RemoteThread> selectedThread() const;
    bool hasSelectedWorkspace() const { return selectedWorkspace().has_value(); }
    QString selectedWorkspaceName() const;
    bool hasSelectedThread() const { return selectedThread().has_value(); }
    QString selectedThreadTitle() const;
    QList<model::ChatEntry> entries() const;
    // A host entry as this computer's entry; none for a kind it does not know.
    static std::optional<model::ChatEntry> chatEntry(const RemoteChatEntry &remote);
    bool isHostWorking() const;
    std::optional<RemoteRunActivity> selectedActivity() const;
    QList<RemoteTaskReference> recentTaskReferences() const;
    int recentTaskCount() const { return int(recentTaskReferences().size()); }

    // ---- Pairing and the link ----
    // Pairs from `pairingInput`: a pairing code is looked up at the default relay first,
    // anything else is parsed as a pairing link, saved and started.
    Q_INVOKABLE void connect();
    Q_INVOKABLE void reconnect();
    // Stops the link and clears the snapshot and the selection; `forget` also drops the
    // saved pairing and this host's drafts.
    Q_INVOKABLE void disconnect(bool forget);
    // The names the shell has always called.
    Q_INVOKABLE void connectToHost() { connect(); }
    Q_INVOKABLE void disconnectFromHost(bool forget) { disconnect(forget); }
    Q_INVOKABLE void selectAdjacentRecentTask(int offset);
    void finishTranscriptNavigation(const QUuid &requestID);
    Q_INVOKABLE void finishTranscriptNavigation(const QString &requestID)
    {
        finishTranscriptNavigation(QUuid::fromString(requestID));
    }

    // The saved link as this model last loaded or saved it; empty when not paired.
    QString savedPairingLink() const { return m_savedLink; }
    static QString savedPairingPath() { return MacRemotePairingStore::defaultFilePath(); }
    // The display name a pairing link carries: its "name", else its "host" query value.
    static QString pairingNameOf(const QString &link);

    // ---- Commands ----
    // Hands the envelope to the client while connected; otherwise sets the refusal text.
    // True when it went to the client.
    bool send(const RemoteEnvelope &envelope);
    // The same for an envelope's JSON (views); an object that is no envelope is dropped.
    Q_INVOKABLE bool send(const QJsonObject &envelope);
    Q_INVOKABLE void selectThread(const QString &threadID, const QString &workspaceID);
    void newThread(const std::optional<QString> &workspaceID);
    Q_INVOKABLE void newThread(const QString &workspaceID = {})
    {
        newThread(workspaceID.isEmpty() ? std::nullopt : std::optional<QString>(workspaceID));
    }
    Q_INVOKABLE void renameThread(
        const QString &threadID, const QString &workspaceID, const QString &title);
    Q_INVOKABLE void setWorkspaceInstructions(const QString &text, const QString &workspaceID);
    Q_INVOKABLE void setThreadArchived(
        bool archived, const QString &threadID, const QString &workspaceID);
    Q_INVOKABLE void branchThread(const QString &entryID);
    void branchAndSend(const QString &entryID, const QString &prompt,
        std::optional<model::AgentProvider> provider);
    Q_INVOKABLE void branchAndSend(
        const QString &entryID, const QString &prompt, const QString &provider = {})
    {
        branchAndSend(entryID, prompt, model::fromRawValue<model::AgentProvider>(provider));
    }
    // True when the prompt went to the client. A refused prompt keeps its attachments, so
    // the composer keeps its text too.
    Q_INVOKABLE bool sendPrompt(const QString &text);
    void uploadAttachments(const QList<QUrl> &urls);
    Q_INVOKABLE void uploadAttachmentPaths(const QStringList &paths);
    void setWorkflowMode(model::TaskWorkflowMode mode);
    void setPermissionMode(model::GrokPermissionMode mode);
    void setTaskWorkspaceMode(model::TaskWorkspaceMode mode);
    Q_INVOKABLE void createCheckpoint();
    void handoff(model::AgentProvider provider, ProviderHandoffScope scope);
    Q_INVOKABLE void removeQueuedPrompt(const QString &queuePromptID);
    Q_INVOKABLE void runNextQueuedPrompt();
    Q_INVOKABLE void clearQueuedPrompts();
    Q_INVOKABLE void cancel();

    // ---- Composer drafts ----
    Q_INVOKABLE QString composerDraft(const QString &threadID, const QString &workspaceID) const;
    Q_INVOKABLE void saveComposerDraft(
        const QString &text, const QString &threadID, const QString &workspaceID);
    static QString composerDraftsPath();
    const QHash<QString, MacRemoteComposerDraft> &composerDrafts() const
    {
        return m_composerDrafts;
    }

    // True while the saved pairing's reads or writes are still running.
    bool storagePending() const;

Q_SIGNALS:
    void connectionStateChanged();
    void pairingInputChanged();
    void pairingNameChanged();
    void snapshotChanged();
    // A new snapshot (or none) is in place together with the selection reconciled with it:
    // a view that follows both rebuilds once here, not at each of the signals before it.
    void snapshotApplied();
    void selectedWorkspaceIDChanged();
    void selectedThreadIDChanged();
    void errorMessageChanged();
    void transcriptNavigationChanged();
    void draftAttachmentsChanged();
    // The saved pairing was read at start-up (with or without a link).
    void savedPairingLoaded();

private:
    // What every constructor does: `read` says when the saved pairing is read.
    MacRemoteModel(std::unique_ptr<MacRemoteTransport> client, bool autoConnect,
        SavedPairingRead read, QObject *parent);

    void configureClient();
    void connectPairingLink(const QString &link);
    void handle(const RemoteEnvelope &envelope);
    void reconcileSelection(const RemoteSnapshot &snapshot);
    void applySavedPairing(const std::optional<QString> &link, bool autoConnect);
    void runStorage(std::function<void()> work);

    void assignConnectionState(const MacRemoteConnectionState &state);
    void assignPairingInput(const QString &input);
    void assignPairingName(const QString &name);
    void assignSelectedWorkspaceID(const std::optional<QString> &id);
    void assignSelectedThreadID(const std::optional<QString> &id);
    void assignErrorMessage(const std::optional<QString> &message);
    // Forgets the host's state and selection: the pairing screen is shown.
    void dropHostState();
    void setAttachmentStatus(const QString &id, const MacRemoteDraftAttachment::Status &status);
    // One file being sent, from its next chunk on.
    struct Upload
    {
        QString attachmentID;
        QString workspaceID;
        QString threadID;
        QString fileName;
        std::optional<QString> mimeType;
        std::shared_ptr<const RemoteUploadFile> file;
        qint64 next = 0;
        qint64 count = 0;
        QList<QByteArray> read; // chunks from `next` on, read ahead on a worker
        bool reading = false;
    };
    void queueUpload(Upload upload);
    // Sends chunks while fewer than `kChunkWindow` wait for the host's acknowledgement,
    // reading the next ones on a worker when none is read yet.
    void pumpUploads();
    void readAhead(Upload &upload);
    void chunksRead(const QString &attachmentID, QList<QByteArray> chunks, const QString &error);
    RemoteEnvelope selectionEnvelope(const QString &type) const;

    QString composerDraftHostID() const;
    QString draftKey(const QString &workspaceID, const QString &threadID) const;
    void pruneComposerDrafts(const RemoteSnapshot &snapshot);
    // The project of `snapshot` that holds the task: `preferredWorkspaceID` when it does,
    // else the first that does (a task the host moved keeps its id).
    static std::optional<QString> workspaceHolding(const RemoteSnapshot &snapshot,
        const QString &threadID, const QString &preferredWorkspaceID);
    void removeComposerDraftsForCurrentHost();
    void writeComposerDrafts();
    void loadComposerDrafts();

    std::unique_ptr<MacRemoteTransport> m_client;
    MacRemoteConnectionState m_connectionState = MacRemoteConnectionState::disconnected();
    QString m_pairingInput;
    QString m_pairingName = kDefaultPairingName;
    std::optional<RemoteSnapshot> m_snapshot;
    std::optional<QString> m_selectedWorkspaceID;
    std::optional<QString> m_selectedThreadID;
    std::optional<QString> m_errorMessage;
    std::optional<model::TranscriptNavigationRequest> m_transcriptNavigation;
    QList<MacRemoteDraftAttachment> m_draftAttachments;
    QList<Upload> m_uploads;
    // Ids of the chunks sent and not yet acknowledged by the host.
    QSet<QString> m_chunksInFlight;

    QHash<QString, MacRemoteComposerDraft> m_composerDrafts;
    bool m_draftsFileUndecodable = false;
    // The pending code lookup: deleting it cancels the lookup.
    QPointer<QObject> m_pairingResolution;
    // Bumped by every connect and forget, so a saved pairing read at start-up that
    // arrives after either is dropped.
    quint64 m_pairingEpoch = 0;
    bool m_autoConnect = true;
    bool m_savedPairingAsked = false;
    QString m_savedLink;
    // Saved-pairing reads and writes this model started and that have not finished; set
    // closing once the model goes, so its start-up read is skipped.
    struct StorageState
    {
        std::atomic<int> pending { 0 };
        std::atomic<bool> closing { false };
    };
    std::shared_ptr<StorageState> m_storage = std::make_shared<StorageState>();
};

} // namespace kestrove::remote
