#pragma once

#include "engine/PromptPipelineContext.h"
#include "engine/ProviderRouting.h"
#include "engine/ThreadExecutionKey.h"
#include "engine/TurnPipelineShare.h"
#include "engine/WorkspaceSaveScheduler.h"

#include "agents/AgentClient.h"
#include "agents/ProviderConnectorRegistry.h"
#include "model/ChatAttachment.h"
#include "model/ProjectContextProfile.h"
#include "model/ProjectHookEvent.h"
#include "model/RunRecord.h"
#include "model/WorkspaceCheckpoint.h"
#include "safety/HandoffCapsule.h"
#include "safety/TaskSafetyError.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::engine {

class ThreadExecutionRuntime;

// The road of a prompt: accepting it (status questions answered locally, the queue), the
// automatic checkpoint and the before-task hooks, the run record, composition and routing,
// the agent client's start with its watchdog, the streamed transcript, permission
// requests, the end of the turn with the automatic handoff, and the stall monitor.
//
// Lives on the main thread next to the model and acts on it through its operations.
// Every asynchronous step (checkpoint, hooks, continuation prompt, client start, turn)
// looks the thread and its runtime up again when it resumes, and a turn carries a token
// that a stop or a reset withdraws, so a stopped turn goes no further.
class PromptPipeline : public QObject, public TurnPipelineShare
{
    Q_OBJECT
public:
    using ConnectorLookup = std::function<const agents::ProviderConnector &(model::AgentProvider)>;
    using ContinuationBuilder = std::function<QString(const safety::HandoffCapsule::Input &)>;

    struct Options
    {
        // The provider connectors; the registry's by default.
        ConnectorLookup connectors;
        // Builds the continuation prompt of a provider change; runs on a worker thread.
        ContinuationBuilder continuation;
        int watchdogMs = 30000;
        int retryDelayMs = 500;
        int monitorIntervalMs = 30000;
        int saveIntervalMs = 250;
    };

    static constexpr int kStallSeconds = 600;
    static constexpr int kActivityWriteSeconds = 15;

    explicit PromptPipeline(PromptPipelineContext &model, QObject *parent = nullptr);
    PromptPipeline(PromptPipelineContext &model, Options options, QObject *parent = nullptr);
    ~PromptPipeline() override;

    // ---- Accepting prompts ----
    // The one entry for a new prompt on the selected thread.
    void send(const QString &text, const QList<model::ChatAttachment> &attachments = {});
    // Starts a turn on the thread at once, without the status question and the queue.
    void sendNow(const QString &text, const QList<model::ChatAttachment> &attachments,
        const ThreadExecutionKey &key) override;
    void removeQueuedPrompt(const QUuid &id);
    void moveQueuedPromptToFront(const QUuid &id);
    void clearQueuedPrompts();
    void runNextQueuedPrompt();
    void runNextQueuedPrompt(const ThreadExecutionKey &key);

    // ---- Client lifecycle ----
    // Stops the selected thread's turn at the user's request.
    Q_INVOKABLE void stopWorking();
    void startClient(model::AgentProvider provider, const ThreadExecutionKey &key,
        const std::optional<QUuid> &runID, int startupAttempt,
        std::function<void()> afterReady) override;

    // ---- Permission requests ----
    void respondToPermission(const QString &optionID);
    void rejectPermission();
    void focusComposer();

    // ---- Routing and allowances ----
    bool providerAvailable(model::AgentProvider provider) const override;
    bool providerAvailable(model::AgentProvider provider, const ThreadExecutionKey &key) const;
    bool hasRunnableProvider() const;
    // May drop a usage entry whose reset time has passed.
    bool isExhausted(model::AgentProvider provider);
    agents::ProviderConnectorContext connectorContext(
        model::AgentProvider provider, const std::optional<QString> &workspacePath) const override;
    // The context a provider is asked about for one thread: its folder, its model and effort.
    std::optional<agents::ProviderConnectorContext> threadConnectorContext(
        model::AgentProvider provider, const ThreadExecutionKey &key) const;
    std::optional<model::AgentProvider> providerForNextTurn(
        const QSet<model::AgentProvider> &excluding, const ThreadExecutionKey &key);
    RoutingPreview routingPreviewFor(const ThreadExecutionKey &key);
    RoutingPreview routingPreview() const;
    void handoff(model::AgentProvider provider, ProviderHandoffScope scope);

    // ---- Execution health ----
    void configureExecutionMonitor() override;
    void checkExecutionHealth(const QDateTime &now);

    // ---- Project safety on a thread ----
    // The folder the thread's work runs in: its worktree while that exists, else its
    // workspace's folder.
    std::optional<QString> executionPath(const ThreadExecutionKey &key) const;
    using CheckpointResult = safety::TaskSafetyResult<model::WorkspaceCheckpoint>;
    void captureCheckpoint(const ThreadExecutionKey &key, const QString &label,
        model::WorkspaceCheckpointKind kind, std::function<void(const CheckpointResult &)> done);
    void runProjectHooks(model::ProjectHookEvent event, const ThreadExecutionKey &key,
        std::function<void()> done = {});
    // The project context of the thread's workspace: the published one for the selected
    // workspace, else the stored profile with freshly discovered guidance (read off the
    // main thread).
    void loadProjectContext(const ThreadExecutionKey &key,
        std::function<void(const model::ProjectContextProfile &)> done);

    // ---- Model hooks ----
    // The selected thread's connection is about to be reset: its turn ends as cancelled.
    void connectionWillReset(const ThreadExecutionKey &key) override;

    // ---- Saves ----
    WorkspaceSaveScheduler &saves() { return *m_saves; }

    // The advice shown for a failed start or turn.
    static QString friendlyError(const QString &description, model::AgentProvider provider)
    {
        return ProviderRouting::friendlyError(description, provider);
    }

Q_SIGNALS:
    // A task event went out (also given to the model for notifications and remote peers).
    void taskEvent(const QString &kind, const QString &message, const QUuid &workspaceID,
        const QUuid &threadID);
    // One transcript row of a thread was added or changed by the stream; views update
    // that row only.
    void entryAppended(const QUuid &workspaceID, const QUuid &threadID, qsizetype row);
    void entryChanged(const QUuid &workspaceID, const QUuid &threadID, qsizetype row);
    // Follows the `entryChanged` of a tool call's row, for views that show the new rows and
    // the tool calls, not the answer's text.
    void toolEntryChanged(const QUuid &workspaceID, const QUuid &threadID, qsizetype row);
    // The command palette should close: the prompt composer is about to take the focus.
    void paletteDismissRequested();
    // The prompt composer should take the keyboard focus.
    void focusComposerRequested();

private:
    struct TurnState
    {
        quint64 token = 0;
        bool replaySuppressed = false;
    };

    // Sending
    void respondToSessionStatus(const QString &question, const ThreadExecutionKey &key);
    void enqueuePrompt(const QString &text, const QList<model::ChatAttachment> &attachments);
    QUuid beginRun(const QString &prompt, const ThreadExecutionKey &key);
    // Changes a run that is still active; finished runs stay as they ended. Saves at once.
    void updateRun(const std::optional<QUuid> &runID, const ThreadExecutionKey &key,
        const std::function<void(model::RunRecord &)> &mutation);
    bool runIsActive(const std::optional<QUuid> &runID, const ThreadExecutionKey &key) const;
    void appendEntry(const model::ChatEntry &entry, const ThreadExecutionKey &key);
    void appendSystemEntry(const QString &text, const ThreadExecutionKey &key);
    void continueTurn(const QString &text, const QList<model::ChatAttachment> &attachments,
        const ThreadExecutionKey &key, quint64 token);
    bool turnIsCurrent(const ThreadExecutionKey &key, quint64 token) const;
    quint64 withdrawTurn(const ThreadExecutionKey &key);

    // Routing and sending
    void routePrompt(const QString &prompt, const QString &originalPrompt,
        const QSet<model::AgentProvider> &attempted, const ThreadExecutionKey &key,
        const std::optional<QUuid> &runID);
    void handOver(model::AgentProvider provider, const QString &prompt,
        const QString &originalPrompt, QSet<model::AgentProvider> attempted,
        const ThreadExecutionKey &key, const std::optional<QUuid> &runID);
    void performSend(const QString &prompt, const QString &originalPrompt,
        const QSet<model::AgentProvider> &attempted, const ThreadExecutionKey &key,
        const std::optional<QUuid> &runID);
    void turnFinished(const std::shared_ptr<agents::AgentClient> &client,
        const agents::PromptResult &result, const QString &originalPrompt,
        const QSet<model::AgentProvider> &attempted, const ThreadExecutionKey &key,
        const std::optional<QUuid> &runID);
    void turnFailed(model::AgentProvider provider, const QString &description,
        const ThreadExecutionKey &key, const std::optional<QUuid> &runID);
    void automaticHandoff(model::AgentProvider from, model::AgentProvider to,
        const QString &originalPrompt, const QSet<model::AgentProvider> &attempted,
        const ThreadExecutionKey &key, const std::optional<QUuid> &runID);
    // Builds the continuation prompt off the main thread.
    void buildContinuation(model::AgentProvider from, model::AgentProvider to,
        const QString &originalPrompt, const ThreadExecutionKey &key,
        std::function<void(const QString &)> done);
    bool canRun(model::AgentProvider provider, const ThreadExecutionKey &key) const;

    // Client callbacks
    ThreadExecutionRuntime *runtimeHolding(
        const ThreadExecutionKey &key, const std::shared_ptr<agents::AgentClient> &client) const;
    void installCallbacks(const std::shared_ptr<agents::AgentClient> &client,
        model::AgentProvider provider, const ThreadExecutionKey &key);
    void clientStarted(const std::shared_ptr<agents::AgentClient> &client,
        const agents::StartResult &result, model::AgentProvider provider,
        const ThreadExecutionKey &key, const std::optional<QUuid> &runID,
        const std::function<void()> &afterReady);
    void watchdogFired(const std::weak_ptr<agents::AgentClient> &weakClient,
        model::AgentProvider provider, const ThreadExecutionKey &key,
        const std::optional<QUuid> &runID, int startupAttempt,
        const std::function<void()> &afterReady);
    void handleUpdate(const agents::SessionUpdate &update, const ThreadExecutionKey &key);
    void permissionRequested(
        const model::PermissionRequest &request, const ThreadExecutionKey &key);
    void replayStarted(const ThreadExecutionKey &key);
    void replayFailed(const ThreadExecutionKey &key);
    void unexpectedTermination(const QString &message, const ThreadExecutionKey &key);
    void usageReported(const model::ProviderUsage &usage);
    void writeUsageLedger();

    void sendTaskEvent(const QString &kind, const QString &message, const ThreadExecutionKey &key);
    QDateTime now() const;

    PromptPipelineContext &m_model;
    Options m_options;
    QHash<ThreadExecutionKey, TurnState> m_turns;
    WorkspaceSaveScheduler *m_saves = nullptr;
    QTimer m_monitor;
    bool m_ledgerWriting = false;
    bool m_ledgerDirty = false;
};

} // namespace kestrove::engine
