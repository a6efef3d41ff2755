#pragma once

#include "engine/AppModelEnvironment.h"
#include "engine/CheckpointOperationsContext.h"
#include "engine/DraftsAndNavigationContext.h"
#include "engine/EntriesChange.h"
#include "engine/FleetShare.h"
#include "engine/ForkAndCompareContext.h"
#include "engine/ImagineShare.h"
#include "engine/PermissionOwner.h"
#include "engine/PersonalGatewayShare.h"
#include "engine/ProjectContextOperationsContext.h"
#include "engine/PromptPipelineContext.h"
#include "engine/ProviderSetupShare.h"
#include "engine/RemoteHostShare.h"
#include "engine/RunActivitiesContext.h"
#include "engine/SessionControlsContext.h"
#include "engine/ThreadExecutionKey.h"
#include "engine/ThreadExecutionRuntime.h"
#include "engine/ThreadManagementContext.h"
#include "engine/TurnPipelineShare.h"
#include "engine/WorkspaceListModel.h"
#include "engine/WorkspaceListSource.h"

#include "model/AppSection.h"
#include "model/AutomationRecipe.h"
#include "model/ChatThread.h"
#include "model/ConnectionState.h"
#include "model/DiagnosticReport.h"
#include "model/ExternalProviderSession.h"
#include "model/GitWorkspaceSnapshot.h"
#include "model/GrokPermissionMode.h"
#include "model/HostUpdateStatus.h"
#include "model/ImagineItem.h"
#include "model/InstallStatus.h"
#include "model/PermissionRequest.h"
#include "model/ProjectContextProfile.h"
#include "model/ProviderModelOption.h"
#include "model/ProviderRoutingMode.h"
#include "model/ProviderUsage.h"
#include "model/RemoteHostState.h"
#include "model/RemoteRelayState.h"
#include "model/ReviewAnnotation.h"
#include "model/TaskWorkflowMode.h"
#include "model/TranscriptNavigationRequest.h"
#include "model/UsageLedgerEvent.h"
#include "model/Workspace.h"
#include "model/WorkspaceStore.h"

#include "model/FleetHost.h"

#include "updates/UpdateController.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::engine {

class CheckpointOperations;
class DraftsAndNavigation;
class ForkAndCompare;
class ProjectContextOperations;
class RunActivities;
class SessionControls;
class ThreadManagement;

// The one model of the application: the workspace list and the selection, the selected
// thread's run state read from its runtime, the settings, the project state of the
// selected workspace, and the services it owns. Lives on the main thread; every field is
// read and written there, and slow work runs on worker threads whose results come back
// through guarded posts.
//
// Other areas act on the model through its public operations; the shares of its work
// that belong to them (remote host, gateway, provider setup, fleet, Imagine, the prompt
// pipeline's duties at start-up) are collaborators built from the environment.
class PromptPipeline;

// Each helper sees the model through the one interface that names what it needs.
class AppModel : public QObject,
                 public ThreadManagementContext,
                 public ForkAndCompareContext,
                 public SessionControlsContext,
                 public DraftsAndNavigationContext,
                 public CheckpointOperationsContext,
                 public ProjectContextOperationsContext,
                 public RunActivitiesContext,
                 public WorkspaceListSource,
                 public PromptPipelineContext
{
    Q_OBJECT
    Q_PROPERTY(WorkspaceListModel *workspaceList READ workspaceList CONSTANT FINAL)
    Q_PROPERTY(QString selectedWorkspaceID READ selectedWorkspaceIDText NOTIFY
            selectedWorkspaceIDChanged FINAL)
    Q_PROPERTY(
        QString selectedThreadID READ selectedThreadIDText NOTIFY selectedThreadIDChanged FINAL)
    Q_PROPERTY(QString connectionState READ connectionStateText NOTIFY connectionStateChanged FINAL)
    Q_PROPERTY(QString connectionLabel READ connectionLabel NOTIFY connectionStateChanged FINAL)
    Q_PROPERTY(QString activeProvider READ activeProviderText NOTIFY activeProviderChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(QString cliLog READ cliLog NOTIFY cliLogChanged FINAL)
    Q_PROPERTY(QString localRuntimeLabel READ localRuntimeLabel NOTIFY installStatusChanged FINAL)
    Q_PROPERTY(bool taskletConfigured READ taskletConfigured NOTIFY taskletConfiguredChanged FINAL)
    Q_PROPERTY(QString selectedSection READ selectedSectionText NOTIFY selectedSectionChanged FINAL)
    // The background work has started: at once, or, when the environment says so, once the
    // window has shown its first frame. Views build what lies out of sight from then on.
    Q_PROPERTY(bool backgroundStarted READ backgroundStarted NOTIFY backgroundStartedChanged FINAL)
    Q_PROPERTY(double interfaceScale READ interfaceScale NOTIFY interfaceScaleChanged FINAL)
    Q_PROPERTY(
        int interfaceScalePercent READ interfaceScalePercent NOTIFY interfaceScaleChanged FINAL)
    Q_PROPERTY(QString permissionMode READ permissionModeText NOTIFY permissionModeChanged FINAL)
    Q_PROPERTY(QString routingMode READ routingModeText NOTIFY routingModeChanged FINAL)
    Q_PROPERTY(QString workflowMode READ workflowModeText NOTIFY workflowModeChanged FINAL)
    Q_PROPERTY(bool noMeteredAPIs READ noMeteredAPIs WRITE setNoMeteredAPIs NOTIFY
            noMeteredAPIsChanged FINAL)
    Q_PROPERTY(bool remoteEnabled READ remoteEnabled WRITE setRemoteEnabled NOTIFY
            remoteEnabledChanged FINAL)
    Q_PROPERTY(bool externalSessionImportEnabled READ externalSessionImportEnabled WRITE
            setExternalSessionImportEnabled NOTIFY externalSessionImportEnabledChanged FINAL)
    Q_PROPERTY(bool usageResetInProgress READ usageResetInProgress NOTIFY
            usageResetInProgressChanged FINAL)
    Q_PROPERTY(bool gitRefreshing READ gitRefreshing NOTIFY gitRefreshingChanged FINAL)
    Q_PROPERTY(bool taskSafetyWorking READ taskSafetyWorking NOTIFY taskSafetyWorkingChanged FINAL)
    Q_PROPERTY(QString imagineState READ imagineStateText NOTIFY imagineStateChanged FINAL)
    Q_PROPERTY(QString imagineProgress READ imagineProgress NOTIFY imagineProgressChanged FINAL)
    Q_PROPERTY(bool canSend READ canSend NOTIFY gatesChanged FINAL)
    Q_PROPERTY(bool canSubmitPrompt READ canSubmitPrompt NOTIFY gatesChanged FINAL)
    Q_PROPERTY(bool canChangePermissionMode READ canChangePermissionMode NOTIFY gatesChanged FINAL)

public:
    // Builds the model and runs its whole start-up: restores the workspace list, marks runs
    // left active as interrupted, restores the selection and the settings, loads the stored
    // records and the selected project's context, and starts the background refreshes,
    // the timers, the remote wiring and the gateway.
    explicit AppModel(AppModelEnvironment environment = {}, QObject *parent = nullptr);
    ~AppModel() override;

    // The background start the constructor leaves when the environment asks it to wait for
    // the window's first frame: the default switches' writes and the Tasklet webhook's
    // read, the remote host's key, the refreshes, the timers, the fleet and the Personal
    // Gateway, in that order. Once only; later calls do nothing.
    void startBackgroundWork();
    bool backgroundStarted() const { return m_backgroundStarted; }

    // ---- Workspaces and selection ----
    const QList<model::Workspace> &workspaces() const { return m_workspaces; }
    std::optional<QUuid> selectedWorkspaceID() const { return m_selectedWorkspaceID; }
    std::optional<QUuid> selectedThreadID() const { return m_selectedThreadID; }
    std::optional<model::Workspace> selectedWorkspace() const;
    std::optional<model::Workspace> generalWorkspace() const;
    std::optional<model::ChatThread> selectedThread() const;
    // The folder in which the selected thread's work runs: its worktree while that exists,
    // else its workspace's folder.
    std::optional<QString> effectiveWorkspacePath() const;
    bool isGeneralWorkspace(const model::Workspace &workspace) const;

    // Adds the folder as a workspace, or selects the workspace already listed under it.
    Q_INVOKABLE void addWorkspace(const QString &path);
    void selectWorkspace(const QUuid &workspaceID);
    void selectThread(const QUuid &threadID, const QUuid &workspaceID);
    Q_INVOKABLE void selectWorkspace(const QString &workspaceID);
    Q_INVOKABLE void selectThread(const QString &threadID, const QString &workspaceID);
    // The one road of every selection change: captures the run state of the thread being
    // left, stores the selection and publishes the incoming thread's run state. True when
    // the move to another workspace reloaded the project context.
    bool selectExecution(
        const std::optional<QUuid> &workspaceID, const std::optional<QUuid> &threadID);
    // Sets the published project context to the stored profile of the workspace, with the
    // guidance files found in its folder.
    void reloadProjectContext(const model::Workspace &workspace);
    // Decodes the stored transcript of the thread in the background and reports one that
    // does not decode.
    void openTranscript(const std::optional<ThreadExecutionKey> &key);

    // ---- Execution runtimes ----
    std::optional<model::Workspace> workspace(const ThreadExecutionKey &key) const;
    std::optional<model::ChatThread> thread(const ThreadExecutionKey &key) const;
    // The runtime of the key, created idle when there is none.
    ThreadExecutionRuntime &execution(const ThreadExecutionKey &key);
    ThreadExecutionRuntime *existingExecution(const ThreadExecutionKey &key) const;
    void removeExecution(const ThreadExecutionKey &key);
    const QHash<ThreadExecutionKey, std::shared_ptr<ThreadExecutionRuntime>> &executions() const
    {
        return m_executions;
    }
    std::optional<ThreadExecutionKey> selectedKey() const;
    // The thread whose run state the model shows: the selected one, or none for a moment
    // while a thread is moved or removed.
    std::optional<ThreadExecutionKey> shownExecutionKey() const { return m_shownKey; }
    using EntriesChange = engine::EntriesChange;
    // Changes a stored thread in place with one change announcement naming it; does not
    // save.
    void updateThread(const ThreadExecutionKey &key,
        const std::function<void(model::ChatThread &)> &mutation,
        EntriesChange entries = EntriesChange::possibly);
    // Changes how a thread is listed (its title, its pin): the thread's change, then the
    // list's.
    void updateThreadListing(
        const ThreadExecutionKey &key, const std::function<void(model::ChatThread &)> &mutation);
    void updateActiveThread(const std::function<void(model::ChatThread &)> &mutation);
    // Replaces the whole list (one change announcement); does not save.
    void setWorkspaces(QList<model::Workspace> workspaces);
    // Shows the run state of the key (idle while it has no runtime) and announces what
    // changed on screen.
    void publishExecution(const std::optional<ThreadExecutionKey> &key);
    // Announces a change of the key's runtime when it is the selected thread's.
    void publishExecutionIfSelected(const ThreadExecutionKey &key);
    // Makes the run state on screen the shown thread's runtime when it has none yet, so that
    // the thread keeps it when it is left, and an operation on its runtime finds it.
    void attachShownState();
    // Saves the whole workspace list. The write happens off the main thread; saves keep
    // their order and a newer list replaces one still waiting.
    void saveWorkspaces();
    // Blocks until every requested save has been written (quit, tests).
    void flushWorkspaceSaves();

    // ---- The shown thread's run state, read from its runtime ----
    model::ConnectionState connectionState() const { return shownRuntime().connectionState; }
    std::optional<model::AgentProvider> activeProvider() const
    {
        return shownRuntime().activeProvider;
    }
    QList<model::PlanEntry> plan() const { return shownRuntime().plan; }
    // The question on screen: Imagine's while Imagine owns it, else the shown thread's.
    std::optional<model::PermissionRequest> permissionRequest() const;
    std::optional<QString> errorMessage() const { return shownRuntime().errorMessage; }
    QString cliLog() const { return shownRuntime().cliLog; }
    std::shared_ptr<agents::AgentClient> client() const { return shownRuntime().client; }
    PermissionOwner permissionOwner() const { return m_permissionOwner; }
    bool isReplaying() const { return shownRuntime().isReplaying; }
    std::optional<QList<model::ChatEntry>> replayBackup() const
    {
        return shownRuntime().replayBackup;
    }
    QString fallbackMessageID() const { return shownRuntime().fallbackMessageID; }

    void setConnectionState(const model::ConnectionState &state);
    void setActiveProvider(std::optional<model::AgentProvider> provider);
    void setPlan(QList<model::PlanEntry> plan);
    void setPermissionRequest(std::optional<model::PermissionRequest> request);
    void setErrorMessage(std::optional<QString> message);
    void setCliLog(QString log);
    void setClient(std::shared_ptr<agents::AgentClient> client)
    {
        shownRuntime().client = std::move(client);
    }
    // Imagine takes the question on screen over while it asks one; the shown thread's own
    // question never changes hands.
    void setPermissionOwner(PermissionOwner owner);
    void setIsReplaying(bool replaying) { shownRuntime().isReplaying = replaying; }
    void setReplayBackup(std::optional<QList<model::ChatEntry>> backup)
    {
        shownRuntime().replayBackup = std::move(backup);
    }
    void setFallbackMessageID(QString id) { shownRuntime().fallbackMessageID = std::move(id); }

    // Stops the selected thread's client and drops its runtime, so that the next turn
    // builds a new client with the settings of that moment.
    void resetConnection();

    // ---- The prompt pipeline ----
    // The pipeline that carries prompts to the agents (none when the environment gave the
    // model another share).
    PromptPipeline *promptPipeline() const;
    // A new prompt on the selected thread.
    void send(const QString &text, const QList<model::ChatAttachment> &attachments = {});
    Q_INVOKABLE void stopWorking();
    Q_INVOKABLE void respondToPermission(const QString &optionID);
    Q_INVOKABLE void rejectPermission();

    // ---- Modes and gates ----
    model::GrokPermissionMode permissionMode() const { return m_permissionMode; }
    model::ProviderRoutingMode routingMode() const { return m_routingMode; }
    model::TaskWorkflowMode workflowMode() const { return m_workflowMode; }
    bool noMeteredAPIs() const { return m_noMeteredAPIs; }
    double interfaceScale() const { return m_interfaceScale; }
    int interfaceScalePercent() const;
    bool canSend() const;
    bool canSubmitPrompt() const;
    bool canChangePermissionMode() const;
    QString connectionLabel() const;

    Q_INVOKABLE void setInterfaceScale(double value);
    void recordPermissionMode(model::GrokPermissionMode mode);
    void setPermissionMode(model::GrokPermissionMode mode);
    void setRoutingMode(model::ProviderRoutingMode mode);
    void setNoMeteredAPIs(bool on);
    void setWorkflowMode(model::TaskWorkflowMode mode);
    Q_INVOKABLE void setPermissionMode(const QString &rawValue);
    Q_INVOKABLE void setRoutingMode(const QString &rawValue);
    Q_INVOKABLE void setWorkflowMode(const QString &rawValue);
    // Pay-per-use connectors take no part in routing while the switch is on.
    bool providerAllowed(model::AgentProvider provider) const;

    // ---- Window and navigation ----
    model::AppSection selectedSection() const { return m_selectedSection; }
    void setSelectedSection(model::AppSection section);

    // ---- Provider install state (provider setup refreshes it) ----
    const model::GrokInstallStatus &installStatus() const { return m_installStatus; }
    const model::CodexInstallStatus &codexInstallStatus() const { return m_codexInstallStatus; }
    const model::KimiInstallStatus &kimiInstallStatus() const { return m_kimiInstallStatus; }
    const model::OpenCodeInstallStatus &openCodeInstallStatus() const
    {
        return m_openCodeInstallStatus;
    }
    const model::ClaudeInstallStatus &claudeInstallStatus() const { return m_claudeInstallStatus; }
    void setInstallStatus(const model::GrokInstallStatus &status);
    void setCodexInstallStatus(const model::CodexInstallStatus &status);
    void setKimiInstallStatus(const model::KimiInstallStatus &status);
    void setOpenCodeInstallStatus(const model::OpenCodeInstallStatus &status);
    void setClaudeInstallStatus(const model::ClaudeInstallStatus &status);
    const agents::LocalRuntimeStatus &localRuntimeStatus() const { return m_localRuntimeStatus; }
    void setLocalRuntimeStatus(const agents::LocalRuntimeStatus &status);
    // The Grok Build sign-in's own state (idle until one runs), apart from any thread's run.
    const model::ConnectionState &grokSignInState() const { return m_grokSignInState; }
    void setGrokSignInState(const model::ConnectionState &state);

    // Provider setup, sign-in, hand-offs and diagnostics: provider setup does the work.
    Q_INVOKABLE void refreshInstallStatus() { m_providerSetup->refreshInstallStatus(); }
    Q_INVOKABLE void refreshCodexInstallStatus() { m_providerSetup->refreshCodexInstallStatus(); }
    Q_INVOKABLE void refreshKimiInstallStatus() { m_providerSetup->refreshKimiInstallStatus(); }
    Q_INVOKABLE void refreshOpenCodeInstallStatus()
    {
        m_providerSetup->refreshOpenCodeInstallStatus();
    }
    Q_INVOKABLE void refreshClaudeInstallStatus() { m_providerSetup->refreshClaudeInstallStatus(); }
    Q_INVOKABLE void refreshLocalRuntime() { m_providerSetup->refreshLocalRuntime(); }
    Q_INVOKABLE void refreshExternalSessions() { m_providerSetup->refreshExternalSessions(); }
    Q_INVOKABLE void logIn() { m_providerSetup->logIn(); }
    Q_INVOKABLE void logInCodex() { m_providerSetup->logInCodex(); }
    Q_INVOKABLE void logInKimi() { m_providerSetup->logInKimi(); }
    Q_INVOKABLE void setUpOpenCodeGLM() { m_providerSetup->setUpOpenCodeGLM(); }
    Q_INVOKABLE void logInClaude() { m_providerSetup->logInClaude(); }
    Q_INVOKABLE void copyInstallCommandAndOpenTerminal()
    {
        m_providerSetup->copyInstallCommandAndOpenTerminal();
    }
    Q_INVOKABLE void openProjectInTerminal() { m_providerSetup->openProjectInTerminal(); }
    Q_INVOKABLE void configureTaskletWebhookURL(const QString &value)
    {
        m_providerSetup->configureTaskletWebhookURL(value);
    }
    Q_INVOKABLE void runConnectionDoctor() { m_providerSetup->runConnectionDoctor(); }
    Q_INVOKABLE void repairCommonIssues() { m_providerSetup->repairCommonIssues(); }

    // ---- Session import and diagnostics ----
    bool externalSessionScanning() const { return m_externalSessionScanning; }
    void setExternalSessionScanning(bool scanning);
    const QMap<model::AgentProvider, model::ExternalSessionDiscoveryReport> &
    externalSessionReports() const
    {
        return m_externalSessionReports;
    }
    void setExternalSessionReports(
        QMap<model::AgentProvider, model::ExternalSessionDiscoveryReport> reports);
    std::optional<QDateTime> externalSessionLastRefresh() const
    {
        return m_externalSessionLastRefresh;
    }
    void setExternalSessionLastRefresh(std::optional<QDateTime> at);
    int externalSessionLastImportedCount() const { return m_externalSessionLastImportedCount; }
    void setExternalSessionLastImportedCount(int count);
    const model::DiagnosticReport &diagnosticReport() const { return m_diagnosticReport; }
    void setDiagnosticReport(model::DiagnosticReport report);

    // ---- Transcript navigation ----
    const std::optional<model::TranscriptNavigationRequest> &transcriptNavigation() const
    {
        return m_transcriptNavigation;
    }
    void setTranscriptNavigation(std::optional<model::TranscriptNavigationRequest> request);

    // ---- Providers, usage and records ----
    bool taskletConfigured() const { return m_taskletConfigured; }
    void setTaskletConfigured(bool configured);
    // The stored webhook as read from the secret store (none when absent or invalid); the
    // Tasklet client is made from it without another keyring read.
    void setTaskletWebhook(const std::optional<QUrl> &url);
    const std::optional<QUrl> &taskletWebhookURL() const { return m_taskletWebhookURL; }
    const QMap<model::AgentProvider, model::ProviderUsage> &providerUsage() const
    {
        return m_providerUsage;
    }
    void setProviderUsage(QMap<model::AgentProvider, model::ProviderUsage> usage);
    const QMap<model::AgentProvider, QList<model::ProviderModelOption>> &
    providerModelOptions() const
    {
        return m_providerModelOptions;
    }
    void setProviderModelOptions(
        QMap<model::AgentProvider, QList<model::ProviderModelOption>> options);
    bool usageResetInProgress() const { return m_usageResetInProgress; }
    void setUsageResetInProgress(bool running);
    const QList<model::UsageLedgerEvent> &usageLedger() const { return m_usageLedger; }
    void setUsageLedger(QList<model::UsageLedgerEvent> ledger);
    const QList<model::FleetHost> &fleetHosts() const { return m_fleetHosts; }
    void setFleetHosts(QList<model::FleetHost> hosts);
    const QList<model::AutomationRecipe> &automations() const { return m_automations; }
    void setAutomations(QList<model::AutomationRecipe> automations);
    const QList<model::ReviewAnnotation> &reviewAnnotations() const { return m_reviewAnnotations; }
    void setReviewAnnotations(QList<model::ReviewAnnotation> annotations);

    // ---- Project state ----
    const model::ProjectContextProfile &projectContext() const { return m_projectContext; }
    // The workspace whose context is published (none before any was loaded).
    std::optional<QUuid> projectContextWorkspaceID() const { return m_projectContextWorkspaceID; }
    // Changes the published context in place (one change announcement).
    void updateProjectContext(const std::function<void(model::ProjectContextProfile &)> &mutation);
    const model::GitWorkspaceSnapshot &gitSnapshot() const { return m_gitSnapshot; }
    bool gitRefreshing() const { return m_gitRefreshing; }
    // Takes a Git snapshot of the effective folder off the main thread and publishes it
    // when that folder is still the effective one.
    void refreshGitSnapshot();
    bool taskSafetyWorking() const { return m_taskSafetyWorking; }
    void setTaskSafetyWorking(bool working);
    // Clears both provider choices of the selected thread (routing decides again) and saves
    // the list, also when no thread is selected.
    Q_INVOKABLE void clearTaskProviderPreference();

    // ---- Imagine ----
    const QList<model::ImagineItem> &imagineItems() const { return m_imagineItems; }
    void setImagineItems(QList<model::ImagineItem> items);
    const model::ConnectionState &imagineState() const { return m_imagineState; }
    void setImagineState(const model::ConnectionState &state);
    QString imagineProgress() const { return m_imagineProgress; }
    void setImagineProgress(QString progress);
    // Starts an image or video generation from the prompt (Imagine's Generate, or a remote
    // command); the Imagine share does the work.
    void generateImagine(const QString &prompt, model::ImagineKind kind);
    // `kind` is the raw value "image" or "video"; any other text starts nothing.
    Q_INVOKABLE void generateImagine(const QString &prompt, const QString &kind);
    Q_INVOKABLE void cancelImagine();
    void deleteImagineItem(const model::ImagineItem &item);
    Q_INVOKABLE void deleteImagineItem(const QString &itemID);

    // ---- Remote host, session import, gateway ----
    bool remoteEnabled() const { return m_remoteEnabled; }
    void setRemoteEnabled(bool on);
    // Found on first ask: the start finds it unless it waits for the window's first frame,
    // when the background start or whoever asks first does (it walks the network interfaces).
    QString remoteAdvertisedHost() const;
    // The remote host server and its relay link, as the server reports them (off until
    // remote hosting is built).
    const model::RemoteHostState &remoteHostState() const
    {
        return m_remoteHost->status().hostState;
    }
    const model::RemoteRelayState &remoteRelayState() const
    {
        return m_remoteHost->status().relayState;
    }
    void setRemoteHostState(const model::RemoteHostState &state);
    void setRemoteRelayState(const model::RemoteRelayState &state);
    // The clients connected to this host's remote server, as the server reports them.
    int remoteClientCount() const { return m_remoteHost->status().clientCount; }
    void setRemoteClientCount(int count);
    // The remote access key, once it has been loaded.
    const std::optional<QByteArray> &remoteSecret() const { return m_remoteSecret; }
    void broadcastRemoteSnapshot();
    // Asks for the address to advertise again; a new one restarts a running host.
    void refreshRemoteRoutes();
    // Puts the relay's one-time pairing code on the clipboard when there is one.
    void copyPairingCode();
    // The relay's current one-time pairing code; none while there is none.
    const std::optional<QString> &remotePairingCode() const
    {
        return m_remoteHost->status().pairingCode;
    }
    void setRemotePairingCode(const std::optional<QString> &code);
    // This host's pairing link (host, port, key, pair, relay, name); none while the access
    // key is not loaded.
    std::optional<QUrl> remotePairingURL() const;
    // Drops every paired client and replaces the pairing key.
    void rotateRemoteAccessKey();
    // A new key is being made and stored: the link is absent until it is.
    bool remoteKeyRotating() const { return m_remoteKeyRotating; }
    // The port of the LAN route: the listener's bound one once it ran.
    quint16 remoteLANPort() const { return m_remoteHost->lanPort(); }
    // Posts a local task notification and, while remote access is on, a task event to the
    // paired clients.
    void sendRemoteTaskEvent(
        const QString &kind, const QString &message, const ThreadExecutionKey &key);
    // Posts a local notification titled "Imagine creation" and, while remote access is on,
    // a task event under that title to the paired clients. Reports no failure.
    void sendRemoteImagineEvent(const QString &kind, const QString &message);
    // Records a remote message id; false when that id was handled already.
    bool acceptRemoteMessageID(const QString &id)
    {
        return m_remoteHost->status().acceptMessageID(id);
    }
    int processedRemoteMessageCount() const
    {
        return m_remoteHost->status().processedMessageCount();
    }
    bool externalSessionImportEnabled() const { return m_externalSessionImportEnabled; }
    void setExternalSessionImportEnabled(bool on);
    PersonalGatewayRuntimeContext gatewayContext() const;

    // ---- Collaborators ----
    RemoteHostShare &remoteHost() const { return *m_remoteHost; }
    PersonalGatewayShare &personalGateway() const { return *m_personalGateway; }
    ProviderSetupShare &providerSetup() const { return *m_providerSetup; }
    FleetShare &fleet() const { return *m_fleet; }
    ImagineShare &imagine() const { return *m_imagine; }
    TurnPipelineShare &turnPipeline() const { return *m_turnPipeline; }
    // The model's own operations beyond its core, one collaborator per concern.
    SessionControls &sessionControls() const { return *m_sessionControls; }
    RunActivities &runActivities() const { return *m_runActivities; }
    DraftsAndNavigation &drafts() const { return *m_drafts; }
    ThreadManagement &threadManagement() const { return *m_threadManagement; }
    ForkAndCompare &forkAndCompare() const { return *m_forkAndCompare; }
    CheckpointOperations &checkpoints() const { return *m_checkpoints; }
    ProjectContextOperations &projectContextOperations() const
    {
        return *m_projectContextOperations;
    }
    platform::UserDefaults &defaults() const { return *m_defaults; }
    QDateTime now() const;

    // ---- Updates ----
    // Wires the update controller to the model once: it counts work through
    // updateActivitySummary(), stops it through prepareForImmediateUpdate() and reports
    // every status into hostUpdateStatus(). Each side holds the other weakly.
    void configureUpdates(updates::UpdateController &controller);
    updates::UpdateController *updateController() const { return m_updateController; }
    const model::RemoteHostUpdateStatus &hostUpdateStatus() const { return m_hostUpdateStatus; }
    // Runs (and an Imagine generation) an install would interrupt; queued prompts, which
    // survive the relaunch, over every conversation including archived ones.
    model::UpdateActivitySummary updateActivitySummary() const;
    // Captures the published run state, cancels and stops every connecting or working
    // client, marks its run cancelled, stops every other client too, empties the runtimes,
    // cancels Imagine and saves the list: the orderly stop before an update is installed.
    void prepareForImmediateUpdate();

    WorkspaceListModel *workspaceList() const { return m_workspaceList; }

    // Text forms for the views.
    QString selectedWorkspaceIDText() const;
    QString selectedThreadIDText() const;
    QString connectionStateText() const;
    QString activeProviderText() const;
    QString errorMessageText() const { return errorMessage().value_or(QString()); }
    QString selectedSectionText() const;
    QString permissionModeText() const;
    QString routingModeText() const;
    QString workflowModeText() const;
    QString imagineStateText() const;
    QString localRuntimeLabel() const { return m_localRuntimeStatus.label(); }

Q_SIGNALS:
    // One signal per published field, each naming what changed.
    // The list's shape: a project or conversation added, removed, moved, renamed or
    // pinned, or the whole list replaced. A change inside one conversation is not one.
    void workspacesChanged();
    // A change confined to one conversation (its details, runs, queue or transcript), other
    // than rows streamed in.
    void threadChanged(const QUuid &workspaceID, const QUuid &threadID);
    // Follows `threadChanged` when the conversation's transcript may have changed in a
    // way its rows were not announced one by one.
    void threadEntriesChanged(const QUuid &workspaceID, const QUuid &threadID);
    // Rows of the conversation's transcript were added or changed (and its time moved on),
    // nothing else; the prompt pipeline announces each row itself. Only views that show
    // the transcript's text or the conversation's time follow it.
    void threadRowsStreamed(const QUuid &workspaceID, const QUuid &threadID);
    void selectedWorkspaceIDChanged();
    void selectedThreadIDChanged();
    void connectionStateChanged();
    void activeProviderChanged();
    void planChanged();
    void permissionRequestChanged();
    void errorMessageChanged();
    void cliLogChanged();
    void taskletConfiguredChanged();
    void selectedSectionChanged();
    void backgroundStartedChanged();
    void interfaceScaleChanged();
    void permissionModeChanged();
    void routingModeChanged();
    void workflowModeChanged();
    void noMeteredAPIsChanged();
    void providerUsageChanged();
    void providerModelOptionsChanged();
    void usageResetInProgressChanged();
    void usageLedgerChanged();
    void gitSnapshotChanged();
    void gitRefreshingChanged();
    void projectContextChanged();
    void reviewAnnotationsChanged();
    void taskSafetyWorkingChanged();
    void imagineStateChanged();
    void imagineProgressChanged();
    void remoteEnabledChanged();
    void remoteAdvertisedHostChanged();
    void remotePairingCodeChanged();
    // The pairing link changed: a key was loaded or dropped, or the address changed.
    void remotePairingURLChanged();
    void externalSessionImportEnabledChanged();
    void installStatusChanged();
    void grokSignInStateChanged();
    void remoteHostStateChanged();
    void externalSessionStateChanged();
    void diagnosticReportChanged();
    void transcriptNavigationChanged();
    void imagineItemsChanged();
    void fleetHostsChanged();
    void automationsChanged();
    void hostUpdateStatusChanged();
    void gatesChanged();
    // The prompt field should take the keyboard focus ("kestrove.focusComposer").
    void focusComposerRequested();
    // A Tasklet webhook write (save or removal) has finished, successful or not.
    void taskletWebhookStored();
    void remoteClientCountChanged();

private:
    template <typename T> void publish(T &field, T value, void (AppModel::*signal)());

    // Start-up, in its fixed order.
    void createServices();
    void restoreWorkspaces();
    void restoreSelection();
    void restoreSettings();
    // Stores the switches that are on by default and were found unset.
    void writeSwitchDefaults();
    void loadTaskletConfiguration();
    void loadOrchestrationRecords();
    void loadRemoteSecret();
    void refreshInstallStatuses();
    void startRefreshes();
    void startTimers();
    void connectPersonalGateway();
    bool m_backgroundStarted = false;
    // The runs start-up marked as interrupted, not yet handed to the store: with the background
    // work, after the window's first frame.
    bool m_marksUnsaved = false;
    // The switches found unset whose default is not stored yet.
    QStringList m_unwrittenSwitches;

    bool reloadProjectContextIfWorkspaceChanged();
    // The shown thread's runtime, or the state on screen while it has none.
    ThreadExecutionRuntime &shownRuntime() const;
    // Emits the change signal of each shown field that differs from what was announced.
    void announceShownState();
    void resetProjectContext();

    AppModelEnvironment m_environment;
    platform::UserDefaults *m_defaults = nullptr;
    std::shared_ptr<platform::Clock> m_clock;

    QList<model::Workspace> m_workspaces;
    // The General workspace's folder and its decomposed form, read once: it follows the
    // data folder, which stays where it is while the model runs, and the sidebar asks of
    // every workspace whether it is the General one on each change of the list.
    QString m_generalWorkspacePath;
    QString m_generalWorkspacePathDecomposed;
    std::optional<QUuid> m_selectedWorkspaceID;
    std::optional<QUuid> m_selectedThreadID;

    QHash<ThreadExecutionKey, std::shared_ptr<ThreadExecutionRuntime>> m_executions;
    std::optional<ThreadExecutionKey> m_shownKey;
    // The run state on screen while the shown thread has no runtime (or none is shown):
    // idle when shown, and the thread's runtime once it is attached.
    std::shared_ptr<ThreadExecutionRuntime> m_unattached;
    PermissionOwner m_permissionOwner = PermissionOwner::build;
    // Imagine's question, on screen while Imagine owns it; never a thread's.
    std::optional<model::PermissionRequest> m_imaginePermissionRequest;
    // What the change signals last announced, only to tell which of them a change needs;
    // nothing reads the run state from here.
    struct Announced
    {
        model::ConnectionState connectionState;
        std::optional<model::AgentProvider> activeProvider;
        QList<model::PlanEntry> plan;
        std::optional<model::PermissionRequest> permissionRequest;
        std::optional<QString> errorMessage;
        QString cliLog;
    };
    Announced m_announced;

    model::GrokInstallStatus m_installStatus;
    model::CodexInstallStatus m_codexInstallStatus;
    model::KimiInstallStatus m_kimiInstallStatus;
    model::OpenCodeInstallStatus m_openCodeInstallStatus;
    model::ClaudeInstallStatus m_claudeInstallStatus;
    agents::LocalRuntimeStatus m_localRuntimeStatus = agents::LocalRuntimeStatus::checking();
    model::ConnectionState m_grokSignInState;
    bool m_taskletConfigured = false;
    std::optional<QUrl> m_taskletWebhookURL;
    bool m_remoteSecretRequested = false;
    std::optional<model::TranscriptNavigationRequest> m_transcriptNavigation;
    model::AppSection m_selectedSection;

    double m_interfaceScale = 1.0;
    model::GrokPermissionMode m_permissionMode;
    model::ProviderRoutingMode m_routingMode;
    model::TaskWorkflowMode m_workflowMode;
    bool m_noMeteredAPIs = true;
    bool m_remoteEnabled = false;
    bool m_externalSessionImportEnabled = true;

    QMap<model::AgentProvider, model::ProviderUsage> m_providerUsage;
    QMap<model::AgentProvider, QList<model::ProviderModelOption>> m_providerModelOptions;
    bool m_usageResetInProgress = false;
    QList<model::UsageLedgerEvent> m_usageLedger;

    model::GitWorkspaceSnapshot m_gitSnapshot;
    bool m_gitRefreshing = false;
    model::ProjectContextProfile m_projectContext;
    std::optional<QUuid> m_projectContextWorkspaceID;
    QList<model::ReviewAnnotation> m_reviewAnnotations;
    bool m_taskSafetyWorking = false;

    QList<model::ImagineItem> m_imagineItems;
    model::ConnectionState m_imagineState;
    QString m_imagineProgress;

    mutable QString m_remoteAdvertisedHost;
    mutable bool m_remoteAdvertisedHostKnown = false;
    bool m_remoteKeyRotating = false;
    std::optional<QByteArray> m_remoteSecret;

    bool m_externalSessionScanning = false;
    QMap<model::AgentProvider, model::ExternalSessionDiscoveryReport> m_externalSessionReports;
    std::optional<QDateTime> m_externalSessionLastRefresh;
    int m_externalSessionLastImportedCount = 0;
    model::DiagnosticReport m_diagnosticReport;

    QList<model::FleetHost> m_fleetHosts;
    QList<model::AutomationRecipe> m_automations;

    QPointer<updates::UpdateController> m_updateController;
    model::RemoteHostUpdateStatus m_hostUpdateStatus = model::RemoteHostUpdateStatus::idle();

    // Shared with the worker that loads the pairing key, which may outlive the model.
    std::shared_ptr<RemoteHostShare> m_remoteHost;
    std::unique_ptr<PersonalGatewayShare> m_personalGateway;
    std::unique_ptr<ProviderSetupShare> m_providerSetup;
    std::unique_ptr<FleetShare> m_fleet;
    std::unique_ptr<ImagineShare> m_imagine;
    std::unique_ptr<TurnPipelineShare> m_turnPipeline;
    std::unique_ptr<SessionControls> m_sessionControls;
    std::unique_ptr<RunActivities> m_runActivities;
    std::unique_ptr<DraftsAndNavigation> m_drafts;
    std::unique_ptr<ThreadManagement> m_threadManagement;
    std::unique_ptr<ForkAndCompare> m_forkAndCompare;
    std::unique_ptr<CheckpointOperations> m_checkpoints;
    std::unique_ptr<ProjectContextOperations> m_projectContextOperations;

    std::unique_ptr<model::WorkspaceStore> m_store;
    WorkspaceListModel *m_workspaceList = nullptr;
};

} // namespace kestrove::engine
