#pragma once

#include "engine/AppModel.h"
#include "model/ChatThread.h"
#include "model/DiffHunk.h"
#include "safety/ArtifactService.h"
#include "safety/ProjectArtifact.h"
#include "ui/common/ResponseBlockListModel.h"
#include "ui/common/WindowPanels.h"
#include "ui/inspector/RowListModel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kestrove::ui::inspector {

// Everything the task inspector shows, read from the application model: badges, texts,
// enablement, capped lists and the panel's own drafts (instructions, review note, chosen
// preview file, pending restore, compare sheet). Actions go to the model's operations as
// typed. Lists change row by row; a change confined to the selected conversation (a
// streamed chunk) touches only the rows and counts that depend on it, and artifact
// discovery reruns for it at most every `kDiscoveryCoalesceMs`, with its file checks on a
// worker thread. Main thread only.
class InspectorState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        kestrove::engine::AppModel *model READ model WRITE setModel NOTIFY modelChanged FINAL)
    // The window's panels, whose inspector tab the tab bar and the artifact rows choose.
    Q_PROPERTY(kestrove::ui::common::WindowPanels *panels READ panels WRITE setPanels NOTIFY
            panelsChanged FINAL)

    // Tabs and badges.
    Q_PROPERTY(QString changesBadge READ changesBadge NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString backgroundBadge READ backgroundBadge NOTIFY threadStateChanged FINAL)
    Q_PROPERTY(QString artifactsBadge READ artifactsBadge NOTIFY artifactsChanged FINAL)

    // Context: project card, task safety, metrics.
    Q_PROPERTY(QString projectName READ projectName NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString projectPath READ projectPath NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString workspaceMode READ workspaceMode NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool sharedEnabled READ sharedEnabled NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool isolatedEnabled READ isolatedEnabled NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool checkpointEnabled READ checkpointEnabled NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString modeDescription READ modeDescription NOTIFY stateChanged FINAL)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY threadStateChanged FINAL)
    Q_PROPERTY(int sessionCount READ sessionCount NOTIFY threadStateChanged FINAL)
    Q_PROPERTY(int remoteCount READ remoteCount NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString instructionsDraft READ instructionsDraft WRITE setInstructionsDraft NOTIFY
            instructionsDraftChanged FINAL)

    // Context: routing and handoff.
    Q_PROPERTY(QString routeTitle READ routeTitle NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString routeReason READ routeReason NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool routingEnabled READ routingEnabled NOTIFY stateChanged FINAL)
    Q_PROPERTY(
        bool showCompare READ showCompare WRITE setShowCompare NOTIFY showCompareChanged FINAL)

    // Changes.
    Q_PROPERTY(bool gitRefreshing READ gitRefreshing NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool isRepository READ isRepository NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString branch READ branch NOTIFY stateChanged FINAL)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString additionsText READ additionsText NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString deletionsText READ deletionsText NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool hasDiff READ hasDiff NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool canReview READ canReview NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool restorePending READ restorePending NOTIFY pendingCheckpointChanged FINAL)
    Q_PROPERTY(QString annotatingHunk READ annotatingHunk NOTIFY annotationChanged FINAL)
    Q_PROPERTY(QString annotationDraft READ annotationDraft WRITE setAnnotationDraft NOTIFY
            annotationChanged FINAL)

    // Background.
    Q_PROPERTY(bool working READ working NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString workingTitle READ workingTitle NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString workingDetail READ workingDetail NOTIFY stateChanged FINAL)
    Q_PROPERTY(int queuedCount READ queuedCount NOTIFY threadStateChanged FINAL)
    Q_PROPERTY(int doneCount READ doneCount NOTIFY threadStateChanged FINAL)
    Q_PROPERTY(bool backgroundEmpty READ backgroundEmpty NOTIFY threadStateChanged FINAL)

    // Preview and artifacts.
    Q_PROPERTY(int artifactCount READ artifactCount NOTIFY artifactsChanged FINAL)
    Q_PROPERTY(QString previewPath READ previewPath NOTIFY previewChanged FINAL)
    Q_PROPERTY(QString previewFileName READ previewFileName NOTIFY previewChanged FINAL)
    Q_PROPERTY(QString previewDisplayPath READ previewDisplayPath NOTIFY previewChanged FINAL)
    Q_PROPERTY(QString previewIcon READ previewIcon NOTIFY previewChanged FINAL)
    Q_PROPERTY(QString previewKind READ previewKind NOTIFY previewChanged FINAL)
    Q_PROPERTY(QString previewText READ previewText NOTIFY previewChanged FINAL)
    Q_PROPERTY(QUrl previewUrl READ previewUrl NOTIFY previewChanged FINAL)
    Q_PROPERTY(kestrove::ui::transcript::ResponseBlockListModel *previewBlocks READ previewBlocks
            CONSTANT FINAL)
    Q_PROPERTY(QString webPreviewFailure READ webPreviewFailure NOTIFY previewChanged FINAL)
    Q_PROPERTY(QString webPreviewBlockedText READ webPreviewBlockedText NOTIFY
            webPreviewBlockedChanged FINAL)

    // Lists.
    Q_PROPERTY(kestrove::ui::inspector::RowListModel *planRows READ planRows CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::inspector::RowListModel *sourceRows READ sourceRows CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::inspector::RowListModel *hookRows READ hookRows CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::inspector::RowListModel *routeRows READ routeRows CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::inspector::RowListModel *providerRows READ providerRows CONSTANT FINAL)
    Q_PROPERTY(
        kestrove::ui::inspector::RowListModel *checkpointRows READ checkpointRows CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::inspector::RowListModel *fileRows READ fileRows CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::inspector::RowListModel *hunkRows READ hunkRows CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::inspector::RowListModel *queueRows READ queueRows CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::inspector::RowListModel *activityRows READ activityRows CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::inspector::RowListModel *artifactRows READ artifactRows CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::inspector::RowListModel *previewRows READ previewRows CONSTANT FINAL)

public:
    // The review prompt both review actions send.
    static inline const QString kReviewPrompt = QStringLiteral(
        "Review the current uncommitted changes. Prioritize correctness and regressions, and "
        "identify any missing validation.");
    static constexpr int kDiscoveryCoalesceMs = 150;

    // Asks the user for one file to preview, starting in `folder` ("" for the default);
    // `done` gets the path, or none when the user cancelled.
    using FileChooser = std::function<void(
        const QString &folder, std::function<void(const std::optional<QString> &)> done)>;

    explicit InspectorState(QObject *parent = nullptr);
    ~InspectorState() override;

    void setModel(engine::AppModel *model);
    engine::AppModel *model() const { return m_model; }
    common::WindowPanels *panels() const { return m_panels; }
    void setPanels(common::WindowPanels *panels);
    // Replaces the chooser (by default the view's file dialog, through fileChooserRequested).
    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

    QString changesBadge() const { return m_changesBadge; }
    QString backgroundBadge() const;
    QString artifactsBadge() const;
    QString projectName() const { return m_projectName; }
    QString projectPath() const { return m_projectPath; }
    QString workspaceMode() const { return m_workspaceMode; }
    bool sharedEnabled() const { return m_sharedEnabled; }
    bool isolatedEnabled() const { return m_isolatedEnabled; }
    bool checkpointEnabled() const { return m_checkpointEnabled; }
    QString modeDescription() const { return m_modeDescription; }
    int messageCount() const { return m_thread.messages; }
    int sessionCount() const { return m_thread.sessions; }
    int remoteCount() const { return m_remoteCount; }
    QString instructionsDraft() const { return m_instructionsDraft; }
    void setInstructionsDraft(const QString &text);
    QString routeTitle() const { return m_routeTitle; }
    QString routeReason() const { return m_routeReason; }
    bool routingEnabled() const { return m_routingEnabled; }
    bool showCompare() const { return m_showCompare; }
    void setShowCompare(bool shown);
    bool gitRefreshing() const { return m_gitRefreshing; }
    bool isRepository() const { return m_isRepository; }
    QString branch() const { return m_branch; }
    int fileCount() const { return m_fileCount; }
    QString additionsText() const { return m_additionsText; }
    QString deletionsText() const { return m_deletionsText; }
    bool hasDiff() const { return m_hasDiff; }
    bool canReview() const { return m_canReview; }
    bool restorePending() const { return m_pendingCheckpoint.has_value(); }
    QString annotatingHunk() const { return m_annotatingHunk; }
    QString annotationDraft() const { return m_annotationDraft; }
    void setAnnotationDraft(const QString &text);
    bool working() const { return m_working; }
    QString workingTitle() const { return m_workingTitle; }
    QString workingDetail() const { return m_workingDetail; }
    int queuedCount() const { return m_thread.queued; }
    int doneCount() const { return m_thread.done; }
    bool backgroundEmpty() const { return m_thread.backgroundEmpty; }
    int artifactCount() const { return int(m_artifacts.size()); }
    QString previewPath() const { return m_preview ? m_preview->id() : QString(); }
    QString previewFileName() const;
    QString previewDisplayPath() const { return m_preview ? m_preview->displayPath() : QString(); }
    QString previewIcon() const { return m_preview ? m_preview->systemImage() : QString(); }
    // "" (nothing shown), "loading", "image", "html", "text" or "none" (no preview).
    QString previewKind() const { return m_previewKind; }
    QString previewText() const { return m_previewText; }
    // The shown file as a URL, for the views that load it (image, page, PDF, video).
    QUrl previewUrl() const;
    // A Markdown file's blocks, drawn as the transcript draws an answer.
    transcript::ResponseBlockListModel *previewBlocks() const { return m_previewBlocks; }
    // Why an HTML file shows as its source instead of rendered ("" while it renders).
    QString webPreviewFailure() const { return m_webPreviewFailure; }
    // "" while the page asked for nothing outside its folder; else how much was refused.
    QString webPreviewBlockedText() const;

    RowListModel *planRows() const { return m_planRows; }
    RowListModel *sourceRows() const { return m_sourceRows; }
    RowListModel *hookRows() const { return m_hookRows; }
    RowListModel *routeRows() const { return m_routeRows; }
    RowListModel *providerRows() const { return m_providerRows; }
    RowListModel *checkpointRows() const { return m_checkpointRows; }
    RowListModel *fileRows() const { return m_fileRows; }
    RowListModel *hunkRows() const { return m_hunkRows; }
    RowListModel *queueRows() const { return m_queueRows; }
    RowListModel *activityRows() const { return m_activityRows; }
    RowListModel *artifactRows() const { return m_artifactRows; }
    RowListModel *previewRows() const { return m_previewRows; }
    const QList<safety::ProjectArtifact> &artifacts() const { return m_artifacts; }
    const QList<safety::ProjectArtifact> &previewArtifacts() const { return m_previewArtifacts; }
    std::optional<model::WorkspaceCheckpoint> pendingCheckpoint() const
    {
        return m_pendingCheckpoint;
    }

    // Tabs.
    Q_INVOKABLE void selectTab(const QString &tab);
    // The panel came on screen: the instructions draft is loaded again.
    Q_INVOKABLE void panelShown();

    // Context.
    Q_INVOKABLE void revealProject();
    Q_INVOKABLE void setWorkspaceMode(const QString &mode);
    Q_INVOKABLE void createCheckpoint();
    Q_INVOKABLE void saveInstructions();
    Q_INVOKABLE void addDecision(const QString &title, const QString &detail);
    Q_INVOKABLE void addHook(const QString &path, const QString &event);
    Q_INVOKABLE void removeHook(const QString &hookID);
    Q_INVOKABLE void setRoutingMode(const QString &mode);
    Q_INVOKABLE void handoff(const QString &provider, const QString &scope);
    Q_INVOKABLE void followAutoRouting();

    // Changes.
    Q_INVOKABLE void refreshChanges();
    Q_INVOKABLE void revealChangedFile(const QString &path);
    Q_INVOKABLE void requestRestore(const QString &checkpointID);
    Q_INVOKABLE void confirmRestore();
    Q_INVOKABLE void cancelRestore();
    Q_INVOKABLE void review();
    Q_INVOKABLE void reviewWith(const QString &provider);
    Q_INVOKABLE void openTerminal();
    Q_INVOKABLE void approveHunk(const QString &key);
    Q_INVOKABLE void commentHunk(const QString &key);
    Q_INVOKABLE void addHunkNote();

    // Compare sheet.
    Q_INVOKABLE bool providerUsable(const QString &provider) const;
    Q_INVOKABLE QString providerOption(const QString &provider) const;
    Q_INVOKABLE bool comparisonEnabled(
        const QString &prompt, const QString &first, const QString &second) const;
    Q_INVOKABLE void runComparison(
        const QString &prompt, const QString &first, const QString &second);

    // Background.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void removeQueuedPrompt(const QString &promptID);

    // Preview and artifacts.
    Q_INVOKABLE void choosePreviewFile();
    Q_INVOKABLE void previewFileChosen(const QString &pathOrUrl);
    Q_INVOKABLE void selectPreview(const QString &path);
    Q_INVOKABLE void openPreview();
    Q_INVOKABLE void revealPreview();
    // The web view could not show the page: the engine is missing (0), the page did not
    // load (1, `detail` the engine's reason), or the renderer ended (2); the source shows.
    Q_INVOKABLE void webPreviewFailed(int cause, const QString &detail);
    // The shown page has been kept from `count` requests outside its folder so far.
    Q_INVOKABLE void webPreviewBlocked(int count);
    Q_INVOKABLE void showArtifact(const QString &path);
    Q_INVOKABLE void openArtifact(const QString &path);
    Q_INVOKABLE void revealArtifact(const QString &path);

    // Runs a pending coalesced discovery now (tests, benchmarks).
    void flushDiscovery();
    // Time spent on the main thread by the last discovery, in microseconds.
    qint64 lastDiscoveryMainMicros() const { return m_lastDiscoveryMicros; }

Q_SIGNALS:
    void modelChanged();
    void panelsChanged();
    void stateChanged();
    void threadStateChanged();
    void instructionsDraftChanged();
    void showCompareChanged();
    void pendingCheckpointChanged();
    void annotationChanged();
    void artifactsChanged();
    void previewChanged();
    // Apart from previewChanged: a page may be refused many requests while it loads.
    void webPreviewBlockedChanged();
    // A discovery was handed to the worker (its main-thread share is known by then).
    void discoveryStarted();
    // The view opens its file dialog and answers with previewFileChosen (or nothing).
    void fileChooserRequested(const QString &folder);

private:
    struct ThreadCounts
    {
        int messages = 0;
        int sessions = 0;
        int queued = 0;
        int done = 0;
        int background = 0;
        bool backgroundEmpty = true;
        bool operator==(const ThreadCounts &) const = default;
    };
    struct DiscoveryInputs
    {
        std::optional<QString> path;
        QList<model::GitChangedFile> files;
        QStringList imagine;
        std::optional<QUuid> thread;
        bool operator==(const DiscoveryInputs &) const = default;
    };
    void connectModel();
    void onThreadChanged(const QUuid &workspaceID, const QUuid &threadID);
    void refreshAll();
    void refreshContext();
    void refreshChangesState();
    void refreshThread(const model::ChatThread *thread);
    // Counts and finds again once the stored transcript of `thread` has been read.
    void awaitTranscript(const model::ChatThread &thread);
    void loadDraftIfPublished();
    void scheduleDiscovery(int delayMs);
    void startDiscovery();
    void discovered(const safety::ArtifactService::Discovery &discovery);
    void previewRead(const safety::ArtifactService::Preview &preview);
    void publishPreviewList();
    void loadPreview(bool quiet);
    std::optional<model::DiffHunk> hunkForKey(const QString &key) const;
    void emitIfChanged(bool changed);

    QPointer<engine::AppModel> m_model;
    QPointer<common::WindowPanels> m_panels;
    QList<QMetaObject::Connection> m_connections;
    FileChooser m_fileChooser;

    // Context and changes scalars.
    QString m_changesBadge;
    QString m_projectName;
    QString m_projectPath;
    QString m_workspaceMode;
    bool m_sharedEnabled = true;
    bool m_isolatedEnabled = true;
    bool m_checkpointEnabled = true;
    QString m_modeDescription;
    int m_remoteCount = 0;
    QString m_routeTitle;
    QString m_routeReason;
    bool m_routingEnabled = true;
    bool m_gitRefreshing = false;
    bool m_isRepository = false;
    QString m_branch;
    int m_fileCount = 0;
    QString m_additionsText;
    QString m_deletionsText;
    bool m_hasDiff = false;
    bool m_canReview = false;
    bool m_working = false;
    QString m_workingTitle;
    QString m_workingDetail;
    ThreadCounts m_thread;
    QList<model::QueuedPrompt> m_shownPrompts;
    QList<model::ChatEntry> m_shownToolEntries;
    bool m_rowsBuilt = false;

    // Panel drafts.
    QString m_instructionsDraft;
    std::optional<QUuid> m_draftWorkspaceID;
    bool m_draftPending = true;
    bool m_showCompare = false;
    std::optional<model::WorkspaceCheckpoint> m_pendingCheckpoint;
    QString m_annotatingHunk;
    QString m_annotationDraft;
    QString m_hunksDiff;
    QList<model::DiffHunk> m_hunks;
    QStringList m_hunkBodies; // capped for display
    QStringList m_hunkKeys;
    std::optional<QString> m_selectedPreview;

    // Discovery.
    QTimer m_discoveryTimer;
    // The stored transcript being read in the background for the counts (compared only).
    const model::StoredEntries *m_awaitedTranscript = nullptr;
    DiscoveryInputs m_discoveryInputs;
    // Discovery and preview reading, off the main thread.
    safety::ArtifactService m_artifactService;
    qint64 m_lastDiscoveryMicros = 0;
    QList<safety::ProjectArtifact> m_artifacts;
    QList<safety::ProjectArtifact> m_candidates;
    QList<safety::ProjectArtifact> m_previewArtifacts;
    std::optional<QString> m_effectivePath;

    // The shown preview.
    std::optional<safety::ProjectArtifact> m_preview;
    QString m_previewKind;
    QString m_previewText;
    transcript::ResponseBlockListModel *m_previewBlocks
        = new transcript::ResponseBlockListModel(this);
    QString m_webPreviewFailure;
    int m_webPreviewBlocked = 0;

    RowListModel *m_planRows;
    RowListModel *m_sourceRows;
    RowListModel *m_hookRows;
    RowListModel *m_routeRows;
    RowListModel *m_providerRows;
    RowListModel *m_checkpointRows;
    RowListModel *m_fileRows;
    RowListModel *m_hunkRows;
    RowListModel *m_queueRows;
    RowListModel *m_activityRows;
    RowListModel *m_artifactRows;
    RowListModel *m_previewRows;
};

} // namespace kestrove::ui::inspector
