// The agent client side of the prompt pipeline: starting a client with its watchdog, the
// client's reports (stream, permission requests, replay, termination, usage), stopping,
// permission answers and the stall monitor.

#include "engine/ImagineShare.h"
#include "engine/PromptPipeline.h"

#include "engine/SessionUpdateMerge.h"
#include "engine/ThreadExecutionRuntime.h"

#include "agents/ACPClient.h"
#include "model/AppSection.h"
#include "model/OrchestrationStore.h"
#include "model/ProviderRegistry.h"
#include "model/SessionStatus.h"
#include "model/UsageLedgerEvent.h"
#include "model/Uuid.h"
#include "safety/Background.h"

#include <QTimer>

#include <algorithm>

namespace kestrove::engine {

using model::AgentProvider;
using model::ConnectionState;
using model::RunRecordStatus;

namespace {

using model::ProviderRegistry::shortLabel;

// Both stopWorking and connectionWillReset end a run with this text, so a user's stop and a reset
// read the same in the run record.
const QString kStoppedByYou = QStringLiteral("Stopped by you.");

} // namespace

// Compares client pointers, so it answers whether this very client is still the one the thread
// uses. The check for an empty client matters: without it an expired client would equal a runtime
// that has none, and the caller would act on a thread it no longer serves.
ThreadExecutionRuntime *PromptPipeline::runtimeHolding(
    const ThreadExecutionKey &key, const std::shared_ptr<agents::AgentClient> &client) const
{
    ThreadExecutionRuntime *runtime = m_model.existingExecution(key);
    if (!runtime || !client || runtime->client != client)
        return nullptr;
    return runtime;
}

// Makes a client the thread's current one, starts it and arms the watchdog. The outcome comes
// through clientStarted or watchdogFired, whichever is first: a reported start moves the state off
// "connecting", which the watchdog checks, and the watchdog releases the client, which makes a
// late start result find no holder. afterReady runs only after a successful start. Without a
// thread or a connector context it returns and leaves the run untouched.
void PromptPipeline::startClient(AgentProvider provider, const ThreadExecutionKey &key,
    const std::optional<QUuid> &runID, int startupAttempt, std::function<void()> afterReady)
{
    const auto context = threadConnectorContext(provider, key);
    const auto thread = m_model.thread(key);
    if (!context || !thread)
        return;
    ThreadExecutionRuntime &runtime = m_model.execution(key);

    const agents::ProviderConnector &connector = m_options.connectors(provider);
    // A connector without a factory and a factory that returns nothing end the same way: the run
    // fails with the connector's setup hint, and the thread's earlier client stays in place.
    std::shared_ptr<agents::AgentClient> client
        = connector.makeClient ? connector.makeClient(*context) : nullptr;

    if (!client) {
        // No client will report back on this path, so the codex usage reset flag has to be cleared
        // here or it would stay set.
        if (provider == AgentProvider::codex && m_model.usageResetInProgress())
            m_model.setUsageResetInProgress(false);
        runtime.connectionState = ConnectionState::failed(connector.setupHint);
        runtime.errorMessage = connector.setupHint;
        const QDateTime at = now();
        updateRun(runID, key, [&](model::RunRecord &run) {
            run.status = RunRecordStatus::failed;
            run.statusMessage = connector.setupHint;
            run.completedAt = at;
        });
        m_model.publishExecutionIfSelected(key);
        return;
    }
    // The earlier client is stopped while the runtime still points to it; the assignment below
    // replaces that pointer, and from then on its late reports are dropped.
    if (runtime.client)
        runtime.client->stop();

    const QDateTime at = now();
    runtime.connectionState = ConnectionState::connecting();
    runtime.cliLog.clear();
    // The client has to be the thread's own before start() is called, because clientStarted
    // ignores a result from a client the runtime does not hold, even one delivered at once.
    runtime.client = client;
    runtime.activeProvider = provider;
    runtime.activeRunID = runID;
    // Both times restart with the client. A thread last active an hour ago would otherwise stand
    // at 3600 seconds, past the stall limit of 600, and be reported as stalled while it is still
    // connecting.
    runtime.lastActivityAt = at;
    runtime.lastPersistedActivityAt = at;
    runtime.stallWarningSent = false;
    const auto modelID = thread->modelID(provider);
    const auto effort = thread->effort(provider);
    updateRun(runID, key, [&](model::RunRecord &run) {
        run.status = RunRecordStatus::starting;
        run.statusMessage = QStringLiteral("Connecting to ") + shortLabel(provider) + QChar(0x2026);
        run.provider = provider;
        run.modelID = modelID;
        run.effort = effort;
        run.lastActivityAt = at;
    });
    m_model.publishExecutionIfSelected(key);

    // Callbacks go in before start(), so that reports sent during the start, such as a replay, are
    // not missed.
    installCallbacks(client, provider, key);

    QPointer<PromptPipeline> self(this);
    // The callback is handed to the client itself, so it holds the client weakly; a strong pointer
    // kept there could keep the client alive through its own callback.
    std::weak_ptr<agents::AgentClient> weakClient = client;
    client->start(thread->sessionID(provider),
        [self, weakClient, provider, key, runID, afterReady](const agents::StartResult &result) {
            const auto strong = weakClient.lock();
            if (!self || !strong)
                return;
            self->clientStarted(strong, result, provider, key, runID, afterReady);
        });

    // The timer is not cancelled when the start succeeds. It fires anyway and watchdogFired
    // returns because the state is no longer "connecting". Using this object as context drops the
    // timer when the pipeline is destroyed.
    QTimer::singleShot(m_options.watchdogMs, this,
        [this, weakClient, provider, key, runID, startupAttempt, afterReady] {
            watchdogFired(weakClient, provider, key, runID, startupAttempt, afterReady);
        });
}

// Connects the client's reports to the pipeline. Reports about the thread pass through holds(), so
// a replaced client cannot write into the transcript or the run of its successor. Usage and model
// options belong to the provider rather than the thread and are accepted without that check.
void PromptPipeline::installCallbacks(const std::shared_ptr<agents::AgentClient> &client,
    AgentProvider provider, const ThreadExecutionKey &key)
{
    QPointer<PromptPipeline> self(this);
    std::weak_ptr<agents::AgentClient> weakClient = client;
    // Reports of a client that the thread no longer holds are dropped.
    auto holds = [self, weakClient, key]() -> ThreadExecutionRuntime * {
        const auto strong = weakClient.lock();
        if (!self || !strong)
            return nullptr;
        return self->runtimeHolding(key, strong);
    };

    client->onSessionUpdate = [self, holds, key](const agents::SessionUpdate &update) {
        if (holds())
            self->handleUpdate(update, key);
    };
    client->onPermissionRequest = [self, holds, key](const model::PermissionRequest &request) {
        if (holds())
            self->permissionRequested(request, key);
    };
    client->onLog = [self, holds, key](const QString &text) {
        if (ThreadExecutionRuntime *runtime = holds()) {
            runtime->cliLog += text;
            self->m_model.publishExecutionIfSelected(key);
        }
    };
    client->onReplayStarted = [self, holds, key] {
        if (holds())
            self->replayStarted(key);
    };
    client->onReplayFailed = [self, holds, key] {
        if (holds())
            self->replayFailed(key);
    };
    client->onUnexpectedTermination = [self, holds, key](const QString &message) {
        if (holds())
            self->unexpectedTermination(message, key);
    };
    client->onUsageUpdate = [self](const model::ProviderUsage &usage) {
        if (self)
            self->usageReported(usage);
    };
    // The cast limits this to ACP clients; for other kinds of client no callback for model options
    // is installed here.
    if (auto *acp = dynamic_cast<agents::ACPClient *>(client.get())) {
        acp->onModelOptionsUpdate
            = [self, provider](const QList<model::ProviderModelOption> &options) {
                  if (!self)
                      return;
                  // The whole map is read, changed in one place and stored again, which keeps the
                  // options of the other providers.
                  auto all = self->m_model.providerModelOptions();
                  all.insert(provider, options);
                  self->m_model.setProviderModelOptions(all);
              };
    }
}

// Ends the "connecting" phase. On success it closes a replay, stores the session id and only then
// runs afterReady; on failure it restores the transcript, releases the client and fails the run. A
// result for a client the thread has let go is ignored, which is how a start stopped by the user
// ends quietly.
void PromptPipeline::clientStarted(const std::shared_ptr<agents::AgentClient> &client,
    const agents::StartResult &result, AgentProvider provider, const ThreadExecutionKey &key,
    const std::optional<QUuid> &runID, const std::function<void()> &afterReady)
{
    ThreadExecutionRuntime *runtime = runtimeHolding(key, client);
    if (!runtime)
        return;
    if (result.succeeded()) {
        TurnState &turn = m_turns[key];
        const bool suppressed = turn.replaySuppressed;
        turn.replaySuppressed = false;
        // The backup and the suppressed flag are copied out first, because both are reset before
        // the thread update below makes use of them.
        const std::optional<QList<model::ChatEntry>> backup = runtime->replayBackup;
        runtime->isReplaying = false;
        runtime->replayBackup.reset();
        const QString sessionID = result.value().sessionId;
        m_model.updateThread(key, [&](model::ChatThread &thread) {
            // A replay that filled the thread keeps the entries it found there after the
            // replayed history: nothing the thread held is lost.
            if (!suppressed && backup) {
                // Matching goes by entry id and the replayed version wins. If the thread held a, b
                // and c and the replay brought a and b, only c is appended, after them.
                QSet<QString> replayed;
                for (const auto &entry : std::as_const(thread.entries))
                    replayed.insert(entry.id);
                for (const auto &entry : *backup) {
                    if (!replayed.contains(entry.id))
                        thread.entries.append(entry);
                }
            }
            thread.setSessionID(sessionID, provider);
            thread.lastProvider = provider;
        });
        runtime->connectionState = ConnectionState::ready();
        // Saves at once instead of waiting for the coalesced save: the session id stored above is
        // what the next start hands to the client.
        m_saves->saveNow();
        m_model.publishExecutionIfSelected(key);
        // Comes last, so the continuation finds the state ready, the session id stored and the
        // replay closed.
        if (afterReady)
            afterReady();
        return;
    }

    if (provider == AgentProvider::codex && m_model.usageResetInProgress())
        m_model.setUsageResetInProgress(false);
    // A start that failed while replaying leaves the transcript as it was.
    replayFailed(key);
    // Restoring the transcript goes through the model and publishes the thread, so the runtime is
    // looked up afresh before it is used again.
    runtime = m_model.existingExecution(key);
    if (!runtime)
        return;
    client->stop();
    // The runtime lets go of the client here, and later reports from it fail the holder check. The
    // caller's own shared pointer keeps the object alive until this method returns.
    runtime->client.reset();
    const QString description = result.error().localizedDescription();
    // The connection state keeps the raw description, while the error message and the run carry
    // the friendlier advice. The task event falls back to the description if the advice is empty.
    runtime->connectionState = ConnectionState::failed(description);
    runtime->errorMessage = friendlyError(description, provider);
    const QString advice = *runtime->errorMessage;
    const QDateTime at = now();
    updateRun(runID, key, [&](model::RunRecord &run) {
        run.status = RunRecordStatus::failed;
        run.statusMessage = advice;
        run.completedAt = at;
    });
    m_model.publishExecutionIfSelected(key);
    sendTaskEvent(QStringLiteral("needs_attention"), advice.isEmpty() ? description : advice, key);
}

// Handles a client that has not finished starting in time. An expired client, a replaced one or a
// state other than "connecting" means the matter is already settled, and nothing happens. The
// first timeout leads to one retry, the second fails the run.
void PromptPipeline::watchdogFired(const std::weak_ptr<agents::AgentClient> &weakClient,
    AgentProvider provider, const ThreadExecutionKey &key, const std::optional<QUuid> &runID,
    int startupAttempt, const std::function<void()> &afterReady)
{
    const auto client = weakClient.lock();
    ThreadExecutionRuntime *runtime = runtimeHolding(key, client);
    if (!runtime || runtime->connectionState.kind() != ConnectionState::Kind::connecting)
        return;
    // A half-done replay is undone before the client goes, so a retry starts from the transcript
    // the thread had. The state stays "connecting" with no client, which is the mark the delayed
    // retry looks for.
    replayFailed(key);
    client->stop();
    runtime->client.reset();
    runtime->lastActivityAt = now();
    const QDateTime activity = runtime->lastActivityAt;

    // Attempt 1 retries as attempt 2, and attempt 2 falls through to the failure below. With the
    // default options that comes 30 + 0.5 + 30 = 60.5 seconds after the first start.
    if (startupAttempt <= 1) {
        updateRun(runID, key, [&](model::RunRecord &run) {
            run.status = RunRecordStatus::starting;
            run.statusMessage = shortLabel(provider)
                + QStringLiteral(" did not finish connecting. Retrying once") + QChar(0x2026);
            run.lastActivityAt = activity;
        });
        m_model.publishExecutionIfSelected(key);
        // The turn's token is remembered so that the delayed retry can tell whether the turn was
        // withdrawn during the pause.
        const quint64 token = m_turns.value(key).token;
        QTimer::singleShot(m_options.retryDelayMs, this,
            [this, provider, key, runID, startupAttempt, afterReady, token] {
                // The thread may have moved on during the delay. A client means another start took
                // over, another state means the wait was ended, and a different token means the
                // turn was withdrawn; in each case a retry would interfere, so it is given up.
                ThreadExecutionRuntime *current = m_model.existingExecution(key);
                if (!current || current->client
                    || current->connectionState.kind() != ConnectionState::Kind::connecting
                    || m_turns.value(key).token != token)
                    return;
                startClient(provider, key, runID, startupAttempt + 1, afterReady);
            });
        return;
    }

    const QString message = shortLabel(provider)
        + QStringLiteral(" could not finish connecting after two attempts. The prompt was not "
                         "sent. Check the provider sign-in in Settings, then try again.");
    // Leaving "connecting" ends the startup for good; afterReady is not run on this path.
    runtime->connectionState = ConnectionState::failed(message);
    runtime->errorMessage = message;
    const QDateTime at = now();
    updateRun(runID, key, [&](model::RunRecord &run) {
        run.status = RunRecordStatus::failed;
        run.statusMessage = message;
        run.lastActivityAt = activity;
        run.completedAt = at;
    });
    appendSystemEntry(message, key);
    m_model.publishExecutionIfSelected(key);
    sendTaskEvent(QStringLiteral("needs_attention"), message, key);
}

// ---------------------------------------------------------------------------------------
// The client's reports

void PromptPipeline::handleUpdate(
    const agents::SessionUpdate &update, const ThreadExecutionKey &key)
{
    using Kind = SessionUpdateMerge::UpdateKind;
    // Turns one report of the stream into a change of the thread or its runtime. Filters come
    // first, then the switch merges a row or sets the plan, then the row signals go out, and last
    // the activity times are updated. The order lets views that react to a signal read the row
    // already stored.
    ThreadExecutionRuntime *runtime = m_model.existingExecution(key);
    if (!runtime)
        return;
    const Kind kind = SessionUpdateMerge::kindOf(update);
    if (kind == Kind::invalid)
        return;
    // The thread's own transcript is the record: the history of a resumed session is not
    // laid over it.
    if (runtime->isReplaying && m_turns.value(key).replaySuppressed)
        return;
    // A user message counts only as replayed history. Outside a replay it is dropped here, before
    // it can add a row or count as activity.
    if (kind == Kind::userMessage && !runtime->isReplaying)
        return;

    const QDateTime at = now();
    const auto provider = runtime->activeProvider;
    SessionUpdateMerge::EntryChange change;
    auto merge = [&](const std::function<SessionUpdateMerge::EntryChange(QList<model::ChatEntry> &)>
                         &apply) {
        // The row it added or changed is announced below, on its own.
        m_model.updateThread(
            key,
            [&](model::ChatThread &thread) {
                // A merge touches one row or appends one: the rows above it stay as the
                // last save handed them over.
                thread.entries.editRows([&](QList<model::ChatEntry> &entries) {
                    change = apply(entries);
                    // The returned number marks the first row that may differ. With ten rows, 7
                    // leaves rows 0 to 6 as they were, while 10, the size, says that nothing
                    // changed.
                    return change.type == SessionUpdateMerge::EntryChange::Type::none
                        ? entries.size()
                        : change.index;
                });
                // An update that altered no row does not move the thread's modification time.
                if (change.type != SessionUpdateMerge::EntryChange::Type::none)
                    thread.updatedAt = at;
            },
            EntriesChange::announcedByRow);
    };
    switch (kind) {
    case Kind::userMessage: {
        // A new id is made for every replayed user update, whereas the assistant and thought cases
        // derive theirs from the runtime's fallbackMessageID, which stays the same between updates
        // until it is reassigned.
        const QString fallback
            = QStringLiteral("replay-user-") + model::uuidText(QUuid::createUuid());
        merge([&](QList<model::ChatEntry> &entries) {
            return SessionUpdateMerge::upsertText(
                entries, update, model::ChatEntryKind::user, fallback, provider, at);
        });
        break;
    }
    case Kind::agentMessage: {
        const QString fallback = runtime->fallbackMessageID;
        merge([&](QList<model::ChatEntry> &entries) {
            return SessionUpdateMerge::upsertText(
                entries, update, model::ChatEntryKind::assistant, fallback, provider, at);
        });
        break;
    }
    case Kind::agentThought: {
        // The prefix keeps a thought apart from an answer that falls back to the same message id;
        // without it both would carry one id in the same list.
        const QString fallback = QStringLiteral("thought-") + runtime->fallbackMessageID;
        merge([&](QList<model::ChatEntry> &entries) {
            return SessionUpdateMerge::upsertText(
                entries, update, model::ChatEntryKind::thought, fallback, provider, at);
        });
        break;
    }
    case Kind::toolCall:
        merge([&](QList<model::ChatEntry> &entries) {
            return SessionUpdateMerge::upsertTool(entries, update, provider, at);
        });
        break;
    case Kind::plan:
        // The plan lives in the runtime, not in the transcript, so no row signal follows; the
        // publish at the end shows it.
        runtime->plan = SessionUpdateMerge::planFrom(update);
        break;
    // Returning here skips the activity update on purpose: a provider that does nothing but
    // announce retries for 600 seconds still gets the stall warning. A blank message leaves the
    // run's status text alone.
    case Kind::runtimeNotice: {
        // A retry or a warning is no progress of the turn, but it is why nothing moves.
        const QJsonValue message = update.value(QStringLiteral("message"));
        if (message.isString() && !message.toString().trimmed().isEmpty())
            updateRun(runtime->activeRunID, key,
                [&](model::RunRecord &run) { run.statusMessage = message.toString().trimmed(); });
        m_model.publishExecutionIfSelected(key);
        return;
    }
    case Kind::other:
    case Kind::invalid:
        break;
    }
    if (change.type == SessionUpdateMerge::EntryChange::Type::appended)
        Q_EMIT entryAppended(key.workspaceID, key.threadID, change.index);
    else if (change.type == SessionUpdateMerge::EntryChange::Type::changed)
        Q_EMIT entryChanged(key.workspaceID, key.threadID, change.index);
    // A newly added tool call is already covered by entryAppended, so only a changed one is
    // announced a second time.
    if (kind == Kind::toolCall && change.type == SessionUpdateMerge::EntryChange::Type::changed)
        Q_EMIT toolEntryChanged(key.workspaceID, key.threadID, change.index);

    // Slots connected to the signals above can run right away and may drop the runtime, so the old
    // pointer is not used any further.
    runtime = m_model.existingExecution(key);
    if (runtime && kind != Kind::other) {
        const bool warned = runtime->stallWarningSent;
        runtime->lastActivityAt = at;
        runtime->stallWarningSent = false;
        // Writing the run saves at once, so it is limited to one write per 15 seconds of
        // streaming. With the last write at 12:00:00, an update at 12:00:10 only requests a
        // coalesced save and one at 12:00:16 writes the run. After a stall warning the write is
        // immediate, to replace the notice.
        if (warned || runtime->lastPersistedActivityAt.secsTo(at) >= kActivityWriteSeconds) {
            runtime->lastPersistedActivityAt = at;
            const QString resumed = (runtime->activeProvider ? shortLabel(*runtime->activeProvider)
                                                             : QStringLiteral("The agent"))
                + QStringLiteral(" resumed activity.");
            updateRun(runtime->activeRunID, key, [&](model::RunRecord &run) {
                run.lastActivityAt = at;
                if (warned)
                    run.statusMessage = resumed;
            });
        } else {
            // The transcript reaches the disk with the next coalesced save.
            m_saves->requestSave();
        }
    }
    m_model.publishExecutionIfSelected(key);
}

// Parks the request in the runtime and marks the run as waiting for approval. The connection state
// is left as it is; the stall monitor skips the thread because a request is pending, so the user's
// thinking time raises no warning.
void PromptPipeline::permissionRequested(
    const model::PermissionRequest &request, const ThreadExecutionKey &key)
{
    ThreadExecutionRuntime *runtime = m_model.existingExecution(key);
    if (!runtime)
        return;
    // The model's owner belongs to the request on screen: a thread that is not selected
    // must not take over an Imagine request the user is looking at.
    if (m_model.selectedKey() == key)
        m_model.setPermissionOwner(PermissionOwner::build);
    runtime->permissionOwner = PermissionOwner::build;
    runtime->permissionRequest = request;
    const QDateTime at = now();
    runtime->lastActivityAt = at;
    runtime->lastPersistedActivityAt = at;
    runtime->stallWarningSent = false;
    updateRun(runtime->activeRunID, key, [&](model::RunRecord &run) {
        run.status = RunRecordStatus::waitingApproval;
        run.statusMessage = request.title;
        run.lastActivityAt = at;
    });
    m_model.publishExecutionIfSelected(key);
    sendTaskEvent(QStringLiteral("needs_attention"), request.title, key);
}

// Decides what becomes of the history a resumed session sends. Either the thread is emptied and
// filled from the replay, with its old entries kept as a backup, or the replay is suppressed and
// handleUpdate drops its updates until clientStarted or replayFailed ends it.
void PromptPipeline::replayStarted(const ThreadExecutionKey &key)
{
    ThreadExecutionRuntime *runtime = m_model.existingExecution(key);
    if (!runtime)
        return;
    const auto thread = m_model.thread(key);
    runtime->isReplaying = true;
    // A thread that already has a transcript keeps it: the replayed history would replace
    // this turn's prompt, its system and hook entries and other providers' turns. Only an
    // empty thread, or an imported one never run here (no run but this turn's), is filled
    // from the replay. An import names its provider as the last one, so that is no sign.
    const auto ranHere = [&] {
        // This turn's own run does not count. An imported thread with just the active run is
        // filled; one that also has an earlier run was used here before and keeps its transcript.
        return std::any_of(thread->runs.cbegin(), thread->runs.cend(),
            [&](const model::RunRecord &run) { return run.id != runtime->activeRunID; });
    };
    // The test for a missing thread must stay first, since the later terms and ranHere read the
    // thread.
    const bool fill
        = !thread || thread->entries.isEmpty() || (thread->importedSession && !ranHere());
    if (!fill) {
        m_turns[key].replaySuppressed = true;
        m_model.publishExecutionIfSelected(key);
        return;
    }
    m_turns[key].replaySuppressed = false;
    // The backup has to be taken before the entries are cleared; it is the only copy that
    // clientStarted and replayFailed can restore from.
    if (thread)
        runtime->replayBackup = thread->entries;
    else
        runtime->replayBackup.reset();
    m_model.updateThread(key, [](model::ChatThread &stored) { stored.entries.clear(); });
    m_model.publishExecutionIfSelected(key);
}

// Undoes a replay and may be called when none is running: with no backup it only clears the flags.
// A suppressed replay never emptied the thread, so there is nothing to put back.
void PromptPipeline::replayFailed(const ThreadExecutionKey &key)
{
    ThreadExecutionRuntime *runtime = m_model.existingExecution(key);
    if (!runtime)
        return;
    const bool suppressed = m_turns.value(key).replaySuppressed;
    // The check avoids creating a turn state for a thread that has none, which the index operator
    // would do.
    if (m_turns.contains(key))
        m_turns[key].replaySuppressed = false;
    if (!suppressed && runtime->replayBackup) {
        const QList<model::ChatEntry> backup = *runtime->replayBackup;
        m_model.updateThread(key, [&](model::ChatThread &stored) { stored.entries = backup; });
    }
    runtime->replayBackup.reset();
    runtime->isReplaying = false;
    m_model.publishExecutionIfSelected(key);
}

void PromptPipeline::unexpectedTermination(const QString &message, const ThreadExecutionKey &key)
{
    ThreadExecutionRuntime *runtime = m_model.existingExecution(key);
    if (!runtime)
        return;
    // A failed state also takes the thread out of the stall monitor, which looks only at
    // connecting and working threads.
    runtime->connectionState = ConnectionState::failed(message);
    runtime->errorMessage = message;
    // A request for approval went with the process that asked: no answer can reach it.
    runtime->permissionRequest.reset();
    const QDateTime at = now();
    updateRun(runtime->activeRunID, key, [&](model::RunRecord &run) {
        run.status = RunRecordStatus::failed;
        run.statusMessage = message;
        run.completedAt = at;
    });
    m_model.publishExecutionIfSelected(key);
    sendTaskEvent(QStringLiteral("needs_attention"), message, key);
}

// Folds a report into the provider's current usage and records the merged result, not the raw
// report, as a new ledger event. The first report of a provider has nothing earlier to merge with.
void PromptPipeline::usageReported(const model::ProviderUsage &report)
{
    auto usage = m_model.providerUsage();
    const auto previous = usage.contains(report.provider)
        ? std::optional<model::ProviderUsage>(usage.value(report.provider))
        : std::nullopt;
    const model::ProviderUsage merged = report.mergingMissingValues(previous);
    usage.insert(report.provider, merged);
    m_model.setProviderUsage(usage);

    QList<model::UsageLedgerEvent> ledger = m_model.usageLedger();
    model::UsageLedgerEvent event;
    event.id = QUuid::createUuid();
    event.provider = merged.provider;
    event.usedPercent = merged.primaryUsedPercent;
    event.exhausted = merged.exhausted;
    event.resetAt = merged.resetsAt;
    event.recordedAt = now();
    ledger.append(event);
    const qsizetype limit = model::OrchestrationStore::kUsageLedgerLimit;
    // Drops the oldest events from the front, so a ledger one event over the limit loses exactly
    // its first one.
    if (ledger.size() > limit)
        ledger.remove(0, ledger.size() - limit);
    m_model.setUsageLedger(ledger);
    writeUsageLedger();
}

void PromptPipeline::writeUsageLedger()
{
    // One write at a time, off the main thread; reports that arrive meanwhile are written
    // together by the next one.
    if (m_ledgerWriting) {
        m_ledgerDirty = true;
        return;
    }
    m_ledgerWriting = true;
    m_ledgerDirty = false;
    // The worker gets its own copy of the ledger and does not touch the model. The continuation
    // runs in this object's thread, so the two flags need no lock.
    const QList<model::UsageLedgerEvent> events = m_model.usageLedger();
    QPointer<PromptPipeline> self(this);
    safety::runInBackground([events] {
        return model::OrchestrationStore::saveUsageLedger(events);
    }).then(this, [self](bool) {
        if (!self)
            return;
        // Has to be cleared before the next call; otherwise writeUsageLedger would take the write
        // as still running, set the dirty flag and return, and the waiting events would not be
        // written.
        self->m_ledgerWriting = false;
        if (self->m_ledgerDirty)
            self->writeUsageLedger();
    });
}

// ---------------------------------------------------------------------------------------
// Stopping and resetting

void PromptPipeline::stopWorking()
{
    const auto key = m_model.selectedKey();
    if (!key)
        return;
    // A replay that was filling the thread gives the transcript back before the client goes.
    if (ThreadExecutionRuntime *replaying = m_model.existingExecution(*key);
        replaying && replaying->isReplaying)
        replayFailed(*key);
    ThreadExecutionRuntime &runtime = m_model.execution(*key);
    // The turn's remaining steps (checkpoint, hooks, continuation, start) go no further.
    withdrawTurn(*key);
    // A client that is still connecting is stopped and released, so its late start result finds no
    // holder. One that is past connecting only has its turn cancelled and stays with the thread.
    if (runtime.connectionState.kind() == ConnectionState::Kind::connecting) {
        if (runtime.client) {
            runtime.client->stop();
            runtime.client.reset();
        }
    } else if (runtime.client) {
        runtime.client->cancel();
    }
    runtime.permissionRequest.reset();
    // Setting the state to ready also defuses a startup retry that is waiting out its delay,
    // because that retry goes on only while the state is "connecting".
    runtime.connectionState = ConnectionState::ready();
    const QDateTime at = now();
    updateRun(runtime.activeRunID, *key, [&](model::RunRecord &run) {
        run.status = RunRecordStatus::cancelled;
        run.statusMessage = kStoppedByYou;
        run.completedAt = at;
    });
    appendSystemEntry(kStoppedByYou, *key);
    m_model.publishExecutionIfSelected(*key);
}

void PromptPipeline::connectionWillReset(const ThreadExecutionKey &key)
{
    // The turn is withdrawn even if the thread has no runtime, since its pending steps are tied to
    // the token alone. Unlike stopWorking, this neither touches the client nor adds a transcript
    // entry.
    withdrawTurn(key);
    ThreadExecutionRuntime *runtime = m_model.existingExecution(key);
    if (!runtime)
        return;
    // The runtime is about to be dropped: a replay that was filling the thread gives the
    // transcript back first.
    if (runtime->isReplaying)
        replayFailed(key);
    // A turn in progress ends as cancelled instead of staying "running" until a restart.
    const QDateTime at = now();
    updateRun(runtime->activeRunID, key, [&](model::RunRecord &run) {
        run.status = RunRecordStatus::cancelled;
        run.statusMessage = kStoppedByYou;
        run.completedAt = at;
    });
}

// ---------------------------------------------------------------------------------------
// Permission answers

void PromptPipeline::respondToPermission(const QString &optionID)
{
    const auto request = m_model.permissionRequest();
    if (!request)
        return;
    const auto key = m_model.selectedKey();
    // The owner is read before the request is cleared; it decides both who receives the answer and
    // whether a run has to be updated afterwards.
    const PermissionOwner owner = m_model.permissionOwner();
    std::optional<model::PermissionOption> option;
    // An id that matches no option is still passed on below; it merely cannot change the
    // permission mode.
    for (const auto &candidate : request->options) {
        if (candidate.id == optionID) {
            option = candidate;
            break;
        }
    }
    if (owner == PermissionOwner::imagine)
        m_model.imagine().respondToPermission(request->id, optionID);
    else if (m_model.client())
        m_model.client()->respondToPermission(request->id, optionID);

    // Both conditions are needed: an "allow_always" option whose name does not mention
    // always-approve leaves the recorded permission mode alone. The name is matched without regard
    // to case.
    if (option && option->kind == QLatin1String("allow_always")
        && option->name.contains(QLatin1String("always-approve"), Qt::CaseInsensitive))
        m_model.recordPermissionMode(model::GrokPermissionMode::fullAccess);

    m_model.setPermissionRequest(std::nullopt);
    if (owner != PermissionOwner::build || !key)
        return;
    ThreadExecutionRuntime &runtime = m_model.execution(*key);
    runtime.permissionRequest.reset();
    // The run goes back to running after a refusal as well, because the agent receives the answer
    // and its turn is not ended here.
    updateRun(runtime.activeRunID, *key, [](model::RunRecord &run) {
        run.status = RunRecordStatus::running;
        run.statusMessage = QStringLiteral("Continuing after your decision");
    });
}

void PromptPipeline::rejectPermission()
{
    const auto request = m_model.permissionRequest();
    if (!request)
        return;
    // The first rejecting option in the request's own order is used, whether it rejects once or
    // always. If the request offers none, the only way to refuse is to end the work itself, as
    // done below.
    for (const auto &option : request->options) {
        if (option.kind == QLatin1String("reject_once")
            || option.kind == QLatin1String("reject_always")) {
            respondToPermission(option.id);
            return;
        }
    }
    if (m_model.permissionOwner() == PermissionOwner::imagine)
        m_model.cancelImagine();
    else
        stopWorking();
}

void PromptPipeline::focusComposer()
{
    if (m_model.selectedSection() == model::AppSection::imagine)
        m_model.setSelectedSection(model::AppSection::chat);
    // The palette is asked to close before the composer asks for the focus, so the two do not
    // compete for it.
    Q_EMIT paletteDismissRequested();
    Q_EMIT focusComposerRequested();
}

// ---------------------------------------------------------------------------------------
// Execution health

void PromptPipeline::configureExecutionMonitor()
{
    // Restarting begins a full interval again, so the next check is counted from this call.
    m_monitor.stop();
    m_monitor.start();
}

// Warns about threads that are connecting or working but have gone quiet. It only tells the user
// and never stops a task.
void PromptPipeline::checkExecutionHealth(const QDateTime &at)
{
    // The loop runs over a copy of the keys and looks each runtime up again, because the updates
    // and events sent for one thread may change the set of executions.
    const auto keys = m_model.executions().keys();
    for (const ThreadExecutionKey &key : keys) {
        ThreadExecutionRuntime *runtime = m_model.existingExecution(key);
        if (!runtime)
            continue;
        const auto kind = runtime->connectionState.kind();
        if (kind != ConnectionState::Kind::connecting && kind != ConnectionState::Kind::working)
            continue;
        // One warning is given per quiet spell; the flag is cleared when activity, a permission
        // request or a new client start arrives.
        if (runtime->permissionRequest || runtime->stallWarningSent)
            continue;
        // With the last activity at 12:00:00, a check at 12:09:59 passes the thread over and one
        // at 12:10:00 warns.
        if (runtime->lastActivityAt.secsTo(at) < kStallSeconds)
            continue;
        runtime->stallWarningSent = true;
        const QString label = runtime->activeProvider ? shortLabel(*runtime->activeProvider)
                                                      : QStringLiteral("The agent");
        const QString notice = label + QStringLiteral(" has produced no new activity for ")
            + model::RunActivityTiming::elapsedLabel(runtime->lastActivityAt, at)
            + QStringLiteral(". It may still be working; you can keep waiting or stop the task.");
        // The run gets the real time of the last activity, not the time of this check: the notice
        // itself is no sign of life.
        const QDateTime lastActivity = runtime->lastActivityAt;
        updateRun(runtime->activeRunID, key, [&](model::RunRecord &run) {
            run.statusMessage = notice;
            run.lastActivityAt = lastActivity;
        });
        m_model.publishExecutionIfSelected(key);
        sendTaskEvent(QStringLiteral("needs_attention"), notice, key);
    }
}

} // namespace kestrove::engine
