/*
 * Carries a prompt from acceptance to the end of its turn. A prompt enters through send, which
 * answers, queues or starts it; a started turn goes through checkpoint, hooks, run record and
 * project context before a provider is chosen and its client gets the text. The client's report
 * returns to turnFinished, which completes the run and starts the next queued prompt, hands the
 * task to another provider, or records a failure. Steps that wait continue in callbacks, which
 * carry the thread's key and look its state up again, and a token per thread tells them whether
 * their turn still stands.
 */
#include "engine/PromptPipeline.h"

#include "engine/ContinuationRule.h"
#include "engine/SessionUpdateMerge.h"
#include "engine/ThreadExecutionRuntime.h"
#include "engine/TurnComposer.h"

#include "model/ProviderRegistry.h"
#include "model/SessionStatus.h"
#include "model/Uuid.h"
#include "safety/Background.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace kestrove::engine {

using model::AgentProvider;
using model::ConnectionState;
using model::RunRecordStatus;

Q_LOGGING_CATEGORY(lcPipeline, "kestrove.engine.pipeline", QtInfoMsg)

namespace {

// A failed state does not count as busy, so after a failure the next prompt starts a turn at once
// instead of joining the queue.
bool isBusy(const ConnectionState &state)
{
    return state.kind() == ConnectionState::Kind::connecting
        || state.kind() == ConnectionState::Kind::working;
}

using model::ProviderRegistry::shortLabel;

const QString kNoProviderMessage = QStringLiteral(
    "No allowed runtime is ready. Connect a subscription, start a local runtime, or configure "
    "Tasklet in Settings.");

} // namespace

PromptPipeline::PromptPipeline(PromptPipelineContext &model, QObject *parent)
    : PromptPipeline(model, Options {}, parent)
{
}

PromptPipeline::PromptPipeline(PromptPipelineContext &model, Options options, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_options(std::move(options))
{
    // An option left empty falls back to the real connector registry, and below to the real
    // capsule builder. The lambda names its return type because it would otherwise return a copy
    // of the connector rather than a reference to it.
    if (!m_options.connectors)
        m_options.connectors = [](AgentProvider provider) -> const agents::ProviderConnector & {
            return agents::ProviderConnectorRegistry::connector(provider);
        };
    if (!m_options.continuation)
        m_options.continuation = [](const safety::HandoffCapsule::Input &input) {
            return safety::HandoffCapsule::build(input);
        };
    // The save callbacks hold the model by plain pointer, so the model must outlive this object
    // and its scheduler.
    PromptPipelineContext *target = &m_model;
    m_saves = new WorkspaceSaveScheduler([target] { target->saveWorkspaces(); },
        [target] { target->flushWorkspaceSaves(); }, m_options.saveIntervalMs, this);
    m_monitor.setInterval(m_options.monitorIntervalMs);
    // The timer passes in the time, so the health check and the turn's own time stamps use the
    // same clock.
    connect(&m_monitor, &QTimer::timeout, this, [this] { checkExecutionHealth(now()); });
}

PromptPipeline::~PromptPipeline()
{
    // Nothing streamed may be lost when the model goes away with the application.
    m_saves->flush();
}

// Entries, runs and activity are dated from the model's clock, so times that are compared with
// each other come from one source.
QDateTime PromptPipeline::now() const
{
    return m_model.now();
}

// One event goes two ways: to the remote side through the model, and to local listeners through
// the signal.
void PromptPipeline::sendTaskEvent(
    const QString &kind, const QString &message, const ThreadExecutionKey &key)
{
    m_model.sendRemoteTaskEvent(kind, message, key);
    Q_EMIT taskEvent(kind, message, key.workspaceID, key.threadID);
}

// ---------------------------------------------------------------------------------------
// Accepting a prompt

void PromptPipeline::send(const QString &rawText, const QList<model::ChatAttachment> &attachments)
{
    const QString text = rawText.trimmed();
    if (text.isEmpty())
        return;
    if (!m_model.selectedWorkspace())
        return;
    const auto key = m_model.selectedKey();
    // This test comes before the busy test, so a status question is answered while an agent is
    // still working and does not wait in the queue. With an attachment the same words are an
    // ordinary prompt.
    if (attachments.isEmpty() && key && model::SessionStatusQuery::matches(text)) {
        respondToSessionStatus(text, *key);
        return;
    }
    if (isBusy(m_model.connectionState())) {
        // enqueuePrompt only changes the thread, so the save has to be asked for here.
        enqueuePrompt(text, attachments);
        m_saves->requestSave();
        return;
    }
    if (!key)
        return;
    sendNow(text, attachments, *key);
}

void PromptPipeline::sendNow(const QString &text, const QList<model::ChatAttachment> &attachments,
    const ThreadExecutionKey &key)
{
    // Only a placeholder title is replaced, so a title the thread already has survives later
    // prompts. The entries are not touched here, hence EntriesChange::none.
    m_model.updateThread(
        key,
        [&](model::ChatThread &thread) {
            if (TurnComposer::hasPlaceholderTitle(thread.title))
                thread.title = TurnComposer::titleFromPrompt(text);
        },
        EntriesChange::none);
    m_saves->requestSave();

    model::ChatEntry entry;
    entry.id = model::uuidText(QUuid::createUuid());
    entry.kind = model::ChatEntryKind::user;
    entry.text = text;
    entry.attachments = attachments;
    entry.createdAt = now();
    // The prompt enters the transcript before the slow steps start, so it is there even if the
    // checkpoint, a hook or the routing ends the turn early.
    appendEntry(entry, key);

    ThreadExecutionRuntime &runtime = m_model.execution(key);
    // The state turns busy before the first step that waits, so a prompt sent during the
    // checkpoint or the hooks is queued instead of starting a second turn on the thread.
    runtime.connectionState = ConnectionState::connecting();
    // The quiet clock starts with the turn: its checkpoint and hooks come before any
    // activity of the agent, and an idle hour before the turn is not a stall.
    runtime.lastActivityAt = now();
    runtime.stallWarningSent = false;
    // The new turn has no run yet: a stop before the run record exists must not touch the
    // previous, finished run.
    runtime.activeRunID.reset();
    // Raising the token makes callbacks of an earlier turn on this thread stale. The callbacks
    // below keep this number and compare it when they run.
    const quint64 token = ++m_turns[key].token;
    m_model.publishExecutionIfSelected(key);

    QPointer<PromptPipeline> self(this);
    // The checkpoint comes before the hooks, so it records the files as they were before a hook
    // could change them.
    captureCheckpoint(key, TurnComposer::checkpointLabel(text),
        model::WorkspaceCheckpointKind::automatic,
        [self, text, attachments, key, token](const CheckpointResult &result) {
            if (!self)
                return;
            // A failed checkpoint is only logged: the turn goes on without one.
            if (result.error)
                qCDebug(lcPipeline)
                    << "automatic checkpoint skipped:" << result.error->description();
            // The turn may have been withdrawn while the checkpoint was taken, in which case its
            // hooks must not run.
            if (!self->turnIsCurrent(key, token))
                return;
            self->runProjectHooks(
                model::ProjectHookEvent::beforeTask, key, [self, text, attachments, key, token] {
                    if (self)
                        self->continueTurn(text, attachments, key, token);
                });
        });
}

void PromptPipeline::continueTurn(const QString &text,
    const QList<model::ChatAttachment> &attachments, const ThreadExecutionKey &key, quint64 token)
{
    // The hooks may have taken long, so both the turn and the thread are checked again. The run
    // record is made only after this, so a turn withdrawn earlier leaves no run behind.
    if (!turnIsCurrent(key, token) || !m_model.thread(key))
        return;
    // The run stores the user's own text, not the composed prompt with its added context.
    const QUuid runID = beginRun(text, key);
    m_model.execution(key).activeRunID = runID;

    QPointer<PromptPipeline> self(this);
    loadProjectContext(key,
        [self, text, attachments, key, token, runID](const model::ProjectContextProfile &profile) {
            if (!self || !self->turnIsCurrent(key, token))
                return;
            const QString composed = TurnComposer::compose(text, attachments,
                self->m_model.workflowMode(), TurnComposer::projectContextBlock(profile));
            // The empty set marks this as the first attempt of the turn. The composed text is
            // passed twice because the first copy may be replaced by a continuation, while the
            // second stays the same through later hand-overs.
            self->routePrompt(composed, composed, {}, key, runID);
        });
}

// Suppose a turn starts with token 5. A stop that calls withdrawTurn raises the stored number to
// 6, so a checkpoint callback still carrying 5 gets false and ends quietly. A thread that no
// longer has a runtime also gives false, and asking does not create one.
bool PromptPipeline::turnIsCurrent(const ThreadExecutionKey &key, quint64 token) const
{
    const auto it = m_turns.constFind(key);
    return it != m_turns.cend() && it->token == token && m_model.existingExecution(key);
}

quint64 PromptPipeline::withdrawTurn(const ThreadExecutionKey &key)
{
    // The new number is held by no waiting callback, so the steps still pending for this thread
    // stop at their next check.
    return ++m_turns[key].token;
}

// Builds the answer from the runtime and the last run alone: no client is started, no run is
// recorded, and a turn in progress is not disturbed.
void PromptPipeline::respondToSessionStatus(const QString &question, const ThreadExecutionKey &key)
{
    const ThreadExecutionRuntime &runtime = m_model.execution(key);
    const auto thread = m_model.thread(key);
    std::optional<model::RunRecord> lastRun;
    if (thread && !thread->runs.isEmpty())
        lastRun = thread->runs.last();

    model::SessionStatusReport report;
    using Phase = model::SessionStatusPhase;
    const auto kind = runtime.connectionState.kind();
    // The last run decides the phase only while the connection is quiet. If the last run failed
    // but a new turn is already connecting, the answer is connecting, not failed.
    const bool quiet = kind == ConnectionState::Kind::idle || kind == ConnectionState::Kind::ready;
    // A pending request is tested first, because the connection can still read as working while
    // the agent waits for the user.
    if (runtime.permissionRequest) {
        report.phase = Phase::waitingApproval;
        report.detail = runtime.permissionRequest->title;
    } else if (kind == ConnectionState::Kind::connecting) {
        report.phase = Phase::connecting;
    } else if (kind == ConnectionState::Kind::working) {
        report.phase = Phase::working;
    } else if (kind == ConnectionState::Kind::failed) {
        report.phase = Phase::failed;
        report.detail = runtime.errorMessage.value_or(runtime.connectionState.message());
    } else if (quiet && lastRun && lastRun->status == RunRecordStatus::completed) {
        report.phase = Phase::completed;
    } else if (quiet && lastRun && lastRun->status == RunRecordStatus::interrupted) {
        report.phase = Phase::interrupted;
    } else if (quiet && lastRun && lastRun->status == RunRecordStatus::failed) {
        report.phase = Phase::failed;
        // The run's own message comes first, as it belongs to that run; the runtime's error is the
        // fallback.
        report.detail = lastRun->statusMessage ? lastRun->statusMessage : runtime.errorMessage;
    } else {
        report.phase = Phase::idle;
    }
    // The provider is looked for from the most current source to the oldest: the active one, then
    // that of the last run, then the one the thread last used. If none is known, the report has no
    // label.
    std::optional<AgentProvider> provider = runtime.activeProvider;
    if (!provider && lastRun)
        provider = lastRun->provider;
    if (!provider && thread)
        provider = thread->lastProvider;
    if (provider)
        report.providerLabel = shortLabel(*provider);
    if (lastRun) {
        report.startedAt = lastRun->startedAt;
        report.lastActivityAt = lastRun->lastActivityAt;
    }
    // The runtime's activity time fills the gap only during a live turn, for example before the
    // run record exists. In a quiet phase the field stays empty rather than showing the time of
    // something else.
    if (!report.lastActivityAt
        && (report.phase == Phase::connecting || report.phase == Phase::working))
        report.lastActivityAt = runtime.lastActivityAt;
    report.queuedPromptCount = thread ? thread->queuedPrompts.size() : 0;

    const QDateTime at = now();
    // The question and its answer go in with one update and the same time, so the transcript never
    // holds the question without its answer.
    m_model.updateThread(key, [&](model::ChatThread &stored) {
        if (TurnComposer::hasPlaceholderTitle(stored.title))
            stored.title = QStringLiteral("Session status");
        model::ChatEntry asked;
        asked.id = model::uuidText(QUuid::createUuid());
        asked.kind = model::ChatEntryKind::user;
        asked.text = question;
        asked.createdAt = at;
        stored.entries.append(asked);
        model::ChatEntry answer;
        answer.id = model::uuidText(QUuid::createUuid());
        answer.kind = model::ChatEntryKind::assistant;
        answer.text = report.message(at);
        answer.createdAt = at;
        stored.entries.append(answer);
        stored.updatedAt = at;
    });
    m_saves->requestSave();
    m_model.publishExecutionIfSelected(key);
    m_model.broadcastRemoteSnapshot();
}

// Adds to the end of the queue, so prompts run in the order they were sent unless one is moved to
// the front. It does not ask for a save; the caller does.
void PromptPipeline::enqueuePrompt(
    const QString &text, const QList<model::ChatAttachment> &attachments)
{
    const QDateTime at = now();
    m_model.updateActiveThread([&](model::ChatThread &thread) {
        model::QueuedPrompt prompt;
        prompt.id = QUuid::createUuid();
        prompt.text = text;
        prompt.attachments = attachments;
        prompt.createdAt = at;
        thread.queuedPrompts.append(prompt);
        thread.updatedAt = at;
    });
}

void PromptPipeline::removeQueuedPrompt(const QUuid &id)
{
    const QDateTime at = now();
    m_model.updateActiveThread([&](model::ChatThread &thread) {
        // An id that is not in the queue removes nothing, but the thread is still dated as changed
        // and saved.
        thread.queuedPrompts.removeIf([&](const model::QueuedPrompt &p) { return p.id == id; });
        thread.updatedAt = at;
    });
    m_saves->requestSave();
}

void PromptPipeline::moveQueuedPromptToFront(const QUuid &id)
{
    m_model.updateActiveThread(
        [&](model::ChatThread &thread) { thread.moveQueuedPromptToFront(id); });
    m_saves->requestSave();
}

void PromptPipeline::clearQueuedPrompts()
{
    const QDateTime at = now();
    m_model.updateActiveThread([&](model::ChatThread &thread) {
        thread.queuedPrompts.clear();
        thread.updatedAt = at;
    });
    m_saves->requestSave();
}

void PromptPipeline::runNextQueuedPrompt()
{
    if (const auto key = m_model.selectedKey())
        runNextQueuedPrompt(*key);
}

void PromptPipeline::runNextQueuedPrompt(const ThreadExecutionKey &key)
{
    // This guard lets callers ask at any moment: a busy thread keeps its queue, and turnFinished
    // asks again once the turn has succeeded.
    if (isBusy(m_model.execution(key).connectionState))
        return;
    const auto thread = m_model.thread(key);
    if (!thread || thread->queuedPrompts.isEmpty())
        return;
    // The prompt is copied out because the update below removes it from the stored queue.
    const model::QueuedPrompt next = thread->queuedPrompts.first();
    const QDateTime at = now();
    // The prompt leaves the queue before it is sent, or the end of its own turn would send it
    // again. With A and B queued, A is removed and sent, and B waits until A's turn succeeds.
    m_model.updateThread(
        key,
        [&](model::ChatThread &stored) {
            if (!stored.queuedPrompts.isEmpty())
                stored.queuedPrompts.removeFirst();
            stored.updatedAt = at;
        },
        EntriesChange::none);
    m_saves->requestSave();
    sendNow(next.text, next.attachments, key);
}

// ---------------------------------------------------------------------------------------
// Run records and transcript entries

QUuid PromptPipeline::beginRun(const QString &prompt, const ThreadExecutionKey &key)
{
    model::RunRecord run;
    run.id = QUuid::createUuid();
    run.prompt = prompt;
    // The run begins as starting. performSend makes it running, and turnFinished or turnFailed
    // gives it its end.
    run.status = RunRecordStatus::starting;
    run.startedAt = now();
    run.updatedAt = run.startedAt;
    m_model.updateThread(
        key, [&](model::ChatThread &thread) { thread.runs.append(run); }, EntriesChange::none);
    // A new run is saved with saveNow rather than requestSave, so its record does not wait for the
    // save interval.
    m_saves->saveNow();
    return run.id;
}

// A missing id, a missing thread and an unknown run all count as not active, so callers need no
// checks of their own.
bool PromptPipeline::runIsActive(
    const std::optional<QUuid> &runID, const ThreadExecutionKey &key) const
{
    if (!runID)
        return false;
    const auto thread = m_model.thread(key);
    if (!thread)
        return false;
    for (const auto &run : thread->runs) {
        if (run.id == *runID)
            return model::isActive(run.status);
    }
    return false;
}

// Changes to a run's status, message and routing reason go through here after beginRun, so the
// rule about ended runs holds in one place. Without a run id nothing is changed and nothing is
// saved.
void PromptPipeline::updateRun(const std::optional<QUuid> &runID, const ThreadExecutionKey &key,
    const std::function<void(model::RunRecord &)> &mutation)
{
    if (!runID)
        return;
    const QDateTime at = now();
    m_model.updateThread(
        key,
        [&](model::ChatThread &thread) {
            for (auto &run : thread.runs) {
                if (run.id != *runID)
                    continue;
                // A run that already ended keeps how it ended: a late report of its client
                // cannot turn a cancelled or completed run into something else.
                if (!model::isActive(run.status))
                    return;
                // The status was tested before the change, so a mutation may itself end the run.
                // After that, the next call for the same run stops at the test above.
                mutation(run);
                run.updatedAt = at;
                return;
            }
        },
        EntriesChange::none);
    m_saves->saveNow();
}

void PromptPipeline::appendEntry(const model::ChatEntry &entry, const ThreadExecutionKey &key)
{
    const QDateTime at = now();
    // The row stays -1 when the update does not run the function, and then no signal is sent. It
    // is taken inside the update, where the size is exact: a thread with three entries gives row 3
    // for the new one.
    qsizetype row = -1;
    m_model.updateThread(
        key,
        [&](model::ChatThread &thread) {
            thread.entries.append(entry);
            thread.updatedAt = at;
            // EntriesChange::announcedByRow goes together with the entryAppended signal below,
            // which tells listeners the row; the two must stay paired.
            row = thread.entries.size() - 1;
        },
        EntriesChange::announcedByRow);
    if (row >= 0)
        Q_EMIT entryAppended(key.workspaceID, key.threadID, row);
}

void PromptPipeline::appendSystemEntry(const QString &text, const ThreadExecutionKey &key)
{
    model::ChatEntry entry;
    entry.id = model::uuidText(QUuid::createUuid());
    entry.kind = model::ChatEntryKind::system;
    entry.text = text;
    entry.createdAt = now();
    appendEntry(entry, key);
    m_saves->requestSave();
}

// ---------------------------------------------------------------------------------------
// Routing a turn

void PromptPipeline::routePrompt(const QString &prompt, const QString &originalPrompt,
    const QSet<AgentProvider> &attempted, const ThreadExecutionKey &key,
    const std::optional<QUuid> &runID)
{
    m_model.execution(key);
    // This call has a side effect: choosing a provider uses up the thread's pin for the next
    // message. It must run once for each routing, not as a mere query.
    const auto provider = providerForNextTurn(attempted, key);
    if (!provider) {
        ThreadExecutionRuntime &runtime = m_model.execution(key);
        // With no provider the turn ends here. Runtime, run record and task event get the same
        // message, and the taskFailed hooks are not run, as no agent was started.
        runtime.connectionState = ConnectionState::failed(kNoProviderMessage);
        runtime.errorMessage = kNoProviderMessage;
        const QDateTime at = now();
        updateRun(runID, key, [&](model::RunRecord &run) {
            run.status = RunRecordStatus::failed;
            run.statusMessage = kNoProviderMessage;
            run.completedAt = at;
        });
        m_model.publishExecutionIfSelected(key);
        sendTaskEvent(QStringLiteral("needs_attention"), kNoProviderMessage, key);
        return;
    }

    const RoutingPreview preview = routingPreviewFor(key);
    std::optional<QString> reason;
    for (const auto &candidate : preview.candidates) {
        if (candidate.provider == *provider) {
            reason = candidate.reason;
            break;
        }
    }
    updateRun(runID, key, [&](model::RunRecord &run) { run.routingReason = reason; });
    {
        // The quiet clock starts again, since the checkpoint and hooks may have used up time that
        // is not the agent's. The block ends the reference before the calls that follow.
        ThreadExecutionRuntime &runtime = m_model.execution(key);
        runtime.lastActivityAt = now();
        runtime.stallWarningSent = false;
    }

    const auto thread = m_model.thread(key);
    // A provider without a session of its own for the thread (another provider ran it, or
    // it was forked, branched or moved) is handed the conversation so far.
    const bool continuing = thread && m_model.workspace(key)
        && ContinuationRule::needsContinuation(*thread, *provider, attempted.isEmpty());
    if (!continuing) {
        handOver(*provider, prompt, originalPrompt, attempted, key, runID);
        return;
    }
    // The source and the need for a notice are worked out now, from the thread as it stands,
    // because the continuation arrives later and the thread may have changed by then.
    const AgentProvider from = ContinuationRule::continuationSource(*thread, *provider);
    const AgentProvider to = *provider;
    const bool switching = ContinuationRule::announcesSwitch(*thread, *provider);
    const quint64 token = m_turns.value(key).token;
    QPointer<PromptPipeline> self(this);
    buildContinuation(from, to, originalPrompt, key,
        [self, from, to, switching, originalPrompt, attempted, key, runID, token](
            const QString &continuation) {
            // A stop while the continuation was being built must not add the notice or start a
            // client.
            if (!self || !self->turnIsCurrent(key, token))
                return;
            if (switching)
                self->appendSystemEntry(QStringLiteral("Switched this task from ")
                        + shortLabel(from) + QStringLiteral(" to ") + shortLabel(to)
                        + QStringLiteral(" with visible context attached."),
                    key);
            // The continuation goes out as the prompt, but the original text travels along. A
            // later hand-over then builds from the original and does not wrap one continuation
            // inside another.
            self->handOver(to, continuation, originalPrompt, attempted, key, runID);
        });
}

void PromptPipeline::buildContinuation(AgentProvider from, AgentProvider to,
    const QString &originalPrompt, const ThreadExecutionKey &key,
    std::function<void(const QString &)> done)
{
    const auto thread = m_model.thread(key);
    const auto workspace = m_model.workspace(key);
    // The input is gathered by value on the calling thread, so the worker never reads the model
    // while it may be changing. The entries are those present at this call; later ones are not
    // included.
    safety::HandoffCapsule::Input input;
    input.from = from;
    input.to = to;
    input.originalPrompt = originalPrompt;
    input.entries = thread ? thread->entries.list() : QList<model::ChatEntry>();
    input.plan = m_model.execution(key).plan;
    // The thread's own execution path comes first, then the workspace's folder, and an empty path
    // if neither is known.
    input.workspacePath = executionPath(key).value_or(workspace ? workspace->path : QString());

    QPointer<PromptPipeline> self(this);
    loadProjectContext(key,
        [self, input, done = std::move(done)](const model::ProjectContextProfile &profile) mutable {
            if (!self)
                return;
            input.projectContext = TurnComposer::projectContextBlock(profile);
            // The continuation reads the repository with Git, so it is built on a worker.
            auto build = self->m_options.continuation;
            // The worker gets copies of the builder and the input and does not touch this object.
            // The result is handed back with this object as context, so done runs in its thread
            // and may use the model.
            safety::runInBackground([build, input] {
                return build(input);
            }).then(self, [done = std::move(done)](const QString &prompt) { done(prompt); });
        });
}

void PromptPipeline::handOver(AgentProvider provider, const QString &prompt,
    const QString &originalPrompt, QSet<AgentProvider> attempted, const ThreadExecutionKey &key,
    const std::optional<QUuid> &runID)
{
    // The set is a copy, so marking the provider as tried affects only this attempt and the steps
    // that follow from it.
    attempted.insert(provider);
    ThreadExecutionRuntime &runtime = m_model.execution(key);
    // A client is used again only if it belongs to the chosen provider and is ready. One that is
    // missing, failed or from another provider goes through startClient, and the prompt is sent
    // from its callback.
    if (runtime.client && runtime.client->provider() == provider
        && runtime.connectionState.kind() == ConnectionState::Kind::ready) {
        performSend(prompt, originalPrompt, attempted, key, runID);
        return;
    }
    QPointer<PromptPipeline> self(this);
    startClient(provider, key, runID, 1, [self, prompt, originalPrompt, attempted, key, runID] {
        if (self)
            self->performSend(prompt, originalPrompt, attempted, key, runID);
    });
}

void PromptPipeline::performSend(const QString &prompt, const QString &originalPrompt,
    const QSet<AgentProvider> &attempted, const ThreadExecutionKey &key,
    const std::optional<QUuid> &runID)
{
    // existingExecution is used so that a thread whose runtime has gone is not given a new one by
    // a late callback. Without a client there is nothing to send to.
    ThreadExecutionRuntime *runtime = m_model.existingExecution(key);
    if (!runtime || !runtime->client)
        return;
    // This local copy keeps the client alive for the whole call, even if publishing the state
    // leads to the runtime dropping it.
    const std::shared_ptr<agents::AgentClient> client = runtime->client;
    const QDateTime at = now();
    // Each send gets a fresh fallback id, so it does not share one with the turn before.
    runtime->fallbackMessageID = ThreadExecutionRuntime::newFallbackMessageID();
    runtime->connectionState = ConnectionState::working();
    runtime->lastActivityAt = at;
    // The run update below stores the same time, so the runtime and the saved record agree on when
    // activity was last written.
    runtime->lastPersistedActivityAt = at;
    runtime->stallWarningSent = false;
    const AgentProvider provider = client->provider();
    updateRun(runID, key, [&](model::RunRecord &run) {
        run.status = RunRecordStatus::running;
        run.statusMessage = shortLabel(provider) + QStringLiteral(" is working");
        run.lastActivityAt = at;
    });
    m_model.publishExecutionIfSelected(key);

    QPointer<PromptPipeline> self(this);
    // The client may keep this callback. Holding the client strongly in it would make the client
    // own itself, so the callback holds it weakly and does nothing once the client is gone.
    std::weak_ptr<agents::AgentClient> weakClient = client;
    QSet<AgentProvider> carried = attempted;
    carried.insert(provider);
    client->sendPrompt(prompt,
        [self, weakClient, originalPrompt, carried, key, runID](
            const agents::PromptResult &result) {
            const auto strong = weakClient.lock();
            if (!self || !strong)
                return;
            self->turnFinished(strong, result, originalPrompt, carried, key, runID);
        });
}

// ---------------------------------------------------------------------------------------
// The end of a turn

void PromptPipeline::turnFinished(const std::shared_ptr<agents::AgentClient> &client,
    const agents::PromptResult &result, const QString &originalPrompt,
    const QSet<AgentProvider> &attempted, const ThreadExecutionKey &key,
    const std::optional<QUuid> &runID)
{
    ThreadExecutionRuntime *runtime = runtimeHolding(key, client);
    // Without a matching runtime the report is dropped here, before it can change a run, a state
    // or the queue.
    if (!runtime)
        return;
    const AgentProvider provider = client->provider();

    // A turn the user stopped (or a reset or update ended) stays ended, whatever its client
    // still reports: no completion, no hooks, no queue.
    if (runID && !runIsActive(runID, key)) {
        runtime->lastActivityAt = now();
        runtime->stallWarningSent = false;
        // Only a busy state goes back to ready. A failed or idle state that was set in the
        // meantime is kept.
        if (isBusy(runtime->connectionState))
            runtime->connectionState = ConnectionState::ready();
        m_model.publishExecutionIfSelected(key);
        return;
    }

    if (result.succeeded()) {
        const QDateTime at = now();
        // The state must be ready before the queue is asked for its next prompt below, because
        // runNextQueuedPrompt returns at once on a busy thread.
        runtime->connectionState = ConnectionState::ready();
        runtime->lastActivityAt = at;
        runtime->stallWarningSent = false;
        const QString message = shortLabel(provider) + QStringLiteral(" finished the task.");
        updateRun(runID, key, [&](model::RunRecord &run) {
            run.status = RunRecordStatus::completed;
            run.statusMessage = message;
            run.lastActivityAt = at;
            run.completedAt = at;
        });
        // updateRun saves only when there is a run id, so this call covers a turn that has none.
        m_saves->saveNow();
        // The snapshot is refreshed only when this thread is on screen; a turn that ends in the
        // background leaves it alone.
        if (m_model.selectedKey() == key)
            m_model.refreshGitSnapshot();
        m_model.publishExecutionIfSelected(key);
        sendTaskEvent(QStringLiteral("completed"), message, key);
        runProjectHooks(model::ProjectHookEvent::afterTask, key);
        // Only a success moves the queue on. After a failure the queued prompts stay where they
        // are, since turnFailed makes no such call.
        runNextQueuedPrompt(key);
        return;
    }

    const agents::AgentError &error = result.error();
    if (error.isUsageLimitFailure()) {
        auto usage = m_model.providerUsage();
        // A provider without usage data yet gets a default entry, which then needs its provider
        // filled in. An existing entry keeps its other figures and only gains the exhausted mark.
        model::ProviderUsage entry = usage.value(provider);
        if (!usage.contains(provider))
            entry.provider = provider;
        entry.exhausted = true;
        usage.insert(provider, entry);
        m_model.setProviderUsage(usage);
        if (model::allowsAutomaticHandoff(m_model.routingMode())) {
            QSet<AgentProvider> tried = attempted;
            // The provider that just ran out joins the tried set, so the search cannot return it.
            // The set grows with each hand-over, which keeps one turn from going round the same
            // providers without end.
            tried.insert(provider);
            const auto next = ProviderRouting::nextAutomaticProvider(
                m_model.routingMode(), provider, tried,
                [&](AgentProvider p) { return providerAvailable(p, key); },
                [&](AgentProvider p) { return isExhausted(p); });
            if (next) {
                automaticHandoff(provider, *next, originalPrompt, tried, key, runID);
                return;
            }
        }
    }
    // Reached for other errors, and also for a used-up allowance when the routing mode forbids a
    // hand-over or no provider is left to try.
    turnFailed(provider, error.localizedDescription(), key, runID);
}

void PromptPipeline::turnFailed(AgentProvider provider, const QString &description,
    const ThreadExecutionKey &key, const std::optional<QUuid> &runID)
{
    ThreadExecutionRuntime &runtime = m_model.execution(key);
    // The connection state keeps the provider's raw description, while the error message and the
    // run get the friendlier wording.
    runtime.connectionState = ConnectionState::failed(description);
    runtime.errorMessage = friendlyError(description, provider);
    // A request for approval ends with its turn: no answer can reach it.
    runtime.permissionRequest.reset();
    const QString advice = *runtime.errorMessage;
    const QDateTime at = now();
    // Failing the run makes it inactive, so a later report for it is ignored by updateRun and
    // turnFinished.
    updateRun(runID, key, [&](model::RunRecord &run) {
        run.status = RunRecordStatus::failed;
        run.statusMessage = advice;
        run.completedAt = at;
    });
    // The transcript shows the raw description, so the provider's exact words are not lost behind
    // the advice.
    appendSystemEntry(
        QStringLiteral("Error from ") + shortLabel(provider) + QStringLiteral(": ") + description,
        key);
    m_model.publishExecutionIfSelected(key);
    sendTaskEvent(QStringLiteral("needs_attention"), advice.isEmpty() ? description : advice, key);
    runProjectHooks(model::ProjectHookEvent::taskFailed, key);
}

void PromptPipeline::automaticHandoff(AgentProvider from, AgentProvider to,
    const QString &originalPrompt, const QSet<AgentProvider> &attempted,
    const ThreadExecutionKey &key, const std::optional<QUuid> &runID)
{
    if (!m_model.workspace(key))
        return;
    // The token is read, not raised: the hand-over belongs to the same turn and the same run, and
    // a stop still cancels it.
    const quint64 token = m_turns.value(key).token;
    QPointer<PromptPipeline> self(this);
    // The continuation carries the transcript as it stood when the allowance ran out.
    buildContinuation(from, to, originalPrompt, key,
        [self, to, originalPrompt, attempted, key, runID, token](const QString &continuation) {
            // Both tests are needed. The token shows that no newer turn or withdrawal came in
            // between, and the run test that this run has not been ended meanwhile.
            if (!self || !self->turnIsCurrent(key, token) || !self->runIsActive(runID, key))
                return;
            self->startClient(
                to, key, runID, 1, [self, to, continuation, originalPrompt, attempted, key, runID] {
                    if (!self)
                        return;
                    QSet<AgentProvider> tried = attempted;
                    tried.insert(to);
                    self->performSend(continuation, originalPrompt, tried, key, runID);
                });
        });
    // The note is added after buildContinuation has copied the entries, so the next provider does
    // not get it as part of the conversation.
    appendSystemEntry(ProviderRouting::handoffEntryText(from, to), key);
    updateRun(runID, key, [&](model::RunRecord &run) {
        run.routingReason = ProviderRouting::handoffRoutingReason(from, to);
    });
    ThreadExecutionRuntime &runtime = m_model.execution(key);
    // The old client is stopped and released at once, as its provider has no allowance left. The
    // next client is started only when the continuation is ready.
    if (runtime.client) {
        runtime.client->stop();
        runtime.client.reset();
    }
    // While the continuation is built the thread stays busy, so new prompts queue.
    runtime.connectionState = ConnectionState::connecting();
    m_model.publishExecutionIfSelected(key);
}

// ---------------------------------------------------------------------------------------
// Routing and allowances

agents::ProviderConnectorContext PromptPipeline::connectorContext(
    AgentProvider provider, const std::optional<QString> &workspacePath) const
{
    // Context for the selection, not for a particular thread. The folder is the given path, else
    // the selected workspace's, else the home folder, so there is a folder to use even with
    // nothing selected.
    agents::ProviderConnectorContext context;
    const auto selected = m_model.selectedWorkspace();
    if (workspacePath)
        context.workspacePath = *workspacePath;
    else if (selected)
        context.workspacePath = selected->path;
    else
        context.workspacePath = QDir::homePath();
    // With no workspace selected the name is the last part of the path, so a folder ending in
    // work/demo gives demo.
    context.workspaceName = selected ? selected->name : QFileInfo(context.workspacePath).fileName();
    if (const auto thread = m_model.selectedThread()) {
        context.selectedModel = thread->modelID(provider);
        context.selectedEffort = thread->effort(provider);
    }
    context.permissionMode = m_model.permissionMode();
    context.localRuntimeStatus = m_model.localRuntimeStatus();
    context.taskletConfigured = m_model.taskletConfigured();
    context.taskletWebhookURL = m_model.taskletWebhookURL();
    return context;
}

bool PromptPipeline::canRun(AgentProvider provider, const ThreadExecutionKey &key) const
{
    return providerAvailable(provider, key);
}

bool PromptPipeline::providerAvailable(AgentProvider provider) const
{
    if (!m_model.providerAllowed(provider))
        return false;
    const agents::ProviderConnector &connector = m_options.connectors(provider);
    // A connector without an availability function counts as unavailable; calling an empty
    // std::function would throw.
    return connector.isAvailable && connector.isAvailable(connectorContext(provider, std::nullopt));
}

// Judges the provider by the thread's own folder, model and effort, so a thread in the background
// gets the right answer whatever is selected.
bool PromptPipeline::providerAvailable(AgentProvider provider, const ThreadExecutionKey &key) const
{
    if (!m_model.providerAllowed(provider))
        return false;
    const auto context = threadConnectorContext(provider, key);
    if (!context)
        return false;
    const agents::ProviderConnector &connector = m_options.connectors(provider);
    return connector.isAvailable && connector.isAvailable(*context);
}

std::optional<agents::ProviderConnectorContext> PromptPipeline::threadConnectorContext(
    AgentProvider provider, const ThreadExecutionKey &key) const
{
    const auto workspace = m_model.workspace(key);
    const auto thread = m_model.thread(key);
    const auto path = executionPath(key);
    // If the workspace, the thread or its path is missing there is no context, and
    // providerAvailable then answers false for each provider.
    if (!workspace || !thread || !path)
        return std::nullopt;
    agents::ProviderConnectorContext context;
    context.workspacePath = *path;
    context.workspaceName = workspace->name;
    context.selectedModel = thread->modelID(provider);
    context.selectedEffort = thread->effort(provider);
    context.permissionMode = m_model.permissionMode();
    context.localRuntimeStatus = m_model.localRuntimeStatus();
    context.taskletConfigured = m_model.taskletConfigured();
    context.taskletWebhookURL = m_model.taskletWebhookURL();
    return context;
}

// Looks only at permission and availability for the selection. A used-up allowance is not
// considered here, so true does not promise that a turn will find a provider.
bool PromptPipeline::hasRunnableProvider() const
{
    for (AgentProvider provider :
        model::ProviderRegistry::routingOrder(m_model.routingMode(), m_model.activeProvider())) {
        if (providerAvailable(provider))
            return true;
    }
    return false;
}

// Not a plain query: when the exhausted mark has expired, the provider's usage entry is removed
// from the model, so the provider can be chosen again in the same pass.
bool PromptPipeline::isExhausted(AgentProvider provider)
{
    const auto &usage = m_model.providerUsage();
    const auto it = usage.constFind(provider);
    const auto state = ProviderRouting::exhaustion(
        it == usage.cend() ? std::nullopt : std::optional<model::ProviderUsage>(*it), now());
    if (state == ProviderRouting::Exhaustion::expired) {
        // The change is made on a copy and set as a whole; the reference taken above is not used
        // after that.
        auto changed = usage;
        changed.remove(provider);
        m_model.setProviderUsage(changed);
        return false;
    }
    return state == ProviderRouting::Exhaustion::exhausted;
}

std::optional<AgentProvider> PromptPipeline::providerForNextTurn(
    const QSet<AgentProvider> &excluding, const ThreadExecutionKey &key)
{
    const auto thread = m_model.thread(key);
    // The pin for the next message wins over the lasting preference. With B pinned for one message
    // and A preferred, this turn starts its order from B and the next one from A.
    std::optional<AgentProvider> pin;
    if (thread)
        pin = thread->nextMessageProvider ? thread->nextMessageProvider : thread->preferredProvider;
    const auto order = ProviderRouting::orderWithPin(
        m_model.routingMode(), m_model.execution(key).activeProvider, pin);
    const auto chosen = ProviderRouting::chooseProvider(
        order, excluding, model::allowsAutomaticHandoff(m_model.routingMode()),
        [&](AgentProvider p) { return canRun(p, key); },
        [&](AgentProvider p) { return isExhausted(p); });
    // The pin is cleared as soon as any provider is chosen, even if another one had to take its
    // place. When none can run it stays for a later try.
    if (chosen && thread && thread->nextMessageProvider) {
        m_model.updateThread(
            key, [](model::ChatThread &stored) { stored.nextMessageProvider.reset(); },
            EntriesChange::none);
        m_saves->requestSave();
    }
    return chosen;
}

// Uses the same pin and order as providerForNextTurn but leaves the pin in place, so it may be
// called as often as needed.
RoutingPreview PromptPipeline::routingPreviewFor(const ThreadExecutionKey &key)
{
    const auto thread = m_model.thread(key);
    std::optional<AgentProvider> pin;
    if (thread)
        pin = thread->nextMessageProvider ? thread->nextMessageProvider : thread->preferredProvider;
    const auto order = ProviderRouting::orderWithPin(
        m_model.routingMode(), m_model.execution(key).activeProvider, pin);
    // The usage data is passed as it is rather than through isExhausted, so a preview does not
    // remove expired entries.
    return ProviderRouting::threadPreview(
        order, [&](AgentProvider p) { return canRun(p, key); }, m_model.providerUsage());
}

// The preview for the selected thread, based on the model's active provider; without a selected
// thread there is simply no pin.
RoutingPreview PromptPipeline::routingPreview() const
{
    const auto order
        = model::ProviderRegistry::routingOrder(m_model.routingMode(), m_model.activeProvider());
    std::optional<AgentProvider> pin;
    if (const auto thread = m_model.selectedThread())
        pin = thread->nextMessageProvider ? thread->nextMessageProvider : thread->preferredProvider;
    return ProviderRouting::selectionPreview(
        order, m_model.routingMode(), m_model.activeProvider(), pin,
        [&](AgentProvider p) { return providerAvailable(p); }, m_model.providerUsage());
}

// Starts no turn: it records the choice on the selected thread, and providerForNextTurn applies it
// when the next prompt is routed. A provider that cannot run there is refused without a message.
void PromptPipeline::handoff(AgentProvider provider, ProviderHandoffScope scope)
{
    const auto key = m_model.selectedKey();
    if (!key || !providerAvailable(provider, *key))
        return;
    const QDateTime at = now();
    m_model.updateThread(
        *key,
        [&](model::ChatThread &thread) {
            if (scope == ProviderHandoffScope::continueTask) {
                thread.preferredProvider = provider;
                // A pin left from an earlier choice would win over the new preference for one
                // turn, so it is cleared.
                thread.nextMessageProvider.reset();
            } else {
                // The lasting preference is left alone, so the thread returns to it once this pin
                // is used up.
                thread.nextMessageProvider = provider;
            }
            thread.updatedAt = at;
        },
        EntriesChange::none);
    appendSystemEntry(QStringLiteral("Next turn will continue with ") + shortLabel(provider)
            + QStringLiteral(" · ")
            + (scope == ProviderHandoffScope::continueTask ? QStringLiteral("Continue this task")
                                                           : QStringLiteral("Next message only"))
            + QLatin1Char('.'),
        *key);
    m_saves->requestSave();
}

} // namespace kestrove::engine
