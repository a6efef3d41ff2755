// The job runner: one job at a time, each on its own agent client from the provider's
// connector, never a conversation's. Everything runs on the main thread; every client
// callback is handled on a later pass of the event loop and first checks that its job is
// still the active one, so a released, cancelled or replaced client changes nothing.
#include "gateway/PersonalGatewayController.h"

#include "agents/ProviderConnectorRegistry.h"
#include "model/ProviderRegistry.h"
#include "platform/MainThread.h"

#include <QJsonObject>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace kestrove::gateway {

// Moves jobs from queued to a terminal state through one active slot, made of m_activeJobID,
// m_activeClient and the two output counters. This method fills the slot with the first queued
// job, wires the client and starts it; handleStart then sends the prompt, and updates and
// permission requests change the job while it runs. finish or fail records the end, and
// releaseActiveJob empties the slot and calls back here for the next job. The loop repeats only
// when no client could be made for a job, so an unusable one does not hold up the queue.
void PersonalGatewayController::processNextJob()
{
    for (;;) {
        if (!m_configuration.enabled || m_activeJobID || !m_contextProvider)
            return;
        // New jobs are appended to the list, so the first queued entry is the one that has waited
        // longest.
        const auto next = std::find_if(m_jobs.begin(), m_jobs.end(),
            [](const auto &job) { return job.status == PersonalGatewayJobStatus::queued; });
        if (next == m_jobs.end())
            return;
        const QUuid jobID = next->id;
        const engine::PersonalGatewayRuntimeContext runtime = m_contextProvider();

        agents::ProviderConnectorContext context;
        context.workspacePath = next->workspacePath;
        context.workspaceName = next->workspaceName;
        context.selectedModel = next->model;
        context.selectedEffort = next->effort;
        context.permissionMode = next->permissionMode;
        context.localRuntimeStatus = runtime.localRuntimeStatus;
        context.taskletConfigured = runtime.taskletConfigured;
        context.taskletWebhookURL = runtime.taskletWebhookURL;
        const agents::ProviderConnector &entry = connector(next->provider);
        std::shared_ptr<agents::AgentClient> client;
        // Availability is asked again here because the job may have been queued for a while since
        // createJob checked it. An unset function or a null client leads to the same failure with
        // the connector's setup hint.
        if (entry.isAvailable && entry.isAvailable(context) && entry.makeClient)
            client = entry.makeClient(context);
        if (!client) {
            // No longer queued, so the next pass tries the job after it.
            fail(jobID, entry.setupHint);
            continue;
        }

        // The slot is claimed before the client is wired and started, since every handler drops
        // events whose job is not active.
        m_activeJobID = jobID;
        m_activeClient = client;
        // The output count and tail belong to the active job alone; left over from the last one,
        // they would shorten this job's room and join its first text to a foreign character.
        m_activeOutputLength = 0;
        m_activeOutputTail.clear();
        PersonalGatewayJob *job = findJob(jobID);
        job->status = PersonalGatewayJobStatus::starting;
        job->startedAt = now();
        appendEvent(jobID, QStringLiteral("starting"),
            QStringLiteral("Starting %1.")
                .arg(model::ProviderRegistry::descriptor(job->provider).shortLabel));
        // The callbacks must be in place before start(), or events raised during startup would
        // have no handler.
        wire(*client, jobID);
        persistJobs(true);
        QPointer<PersonalGatewayController> self(this);
        // Every job opens a new agent session.
        client->start(std::nullopt, [self, jobID](const agents::StartResult &result) {
            if (self)
                platform::postTo(self.data(), [self, jobID, result] {
                    if (!self)
                        return;
                    self->handleStart(jobID, result);
                });
        });
        return;
    }
}

// Each callback carries the job id and a copy of its argument into the posted call, because the
// client's reference need not outlive the callback. The QPointer is tested again inside, as the
// controller may be gone by the time the call runs.
void PersonalGatewayController::wire(agents::AgentClient &client, const QUuid &jobID)
{
    QPointer<PersonalGatewayController> self(this);
    client.onSessionUpdate = [self, jobID](const agents::SessionUpdate &update) {
        if (self)
            platform::postTo(self.data(), [self, jobID, update] {
                if (self)
                    self->handleAgentUpdate(update, jobID);
            });
    };
    client.onPermissionRequest = [self, jobID](const model::PermissionRequest &request) {
        if (self)
            platform::postTo(self.data(), [self, jobID, request] {
                if (self)
                    self->handlePermissionRequest(request, jobID);
            });
    };
    // The active check is made here because fail itself has none; without it a late termination
    // could mark a cancelled job as failed.
    client.onUnexpectedTermination = [self, jobID](const QString &text) {
        if (self)
            platform::postTo(self.data(), [self, jobID, text] {
                if (!self || !self->isActive(jobID))
                    return;
                self->fail(jobID, text);
                self->releaseActiveJob(jobID);
            });
    };
    // The gateway keeps no log, replay or usage state of its clients.
    client.onLog = [](const QString &) {};
    client.onReplayStarted = [] {};
    client.onReplayFailed = [] {};
    client.onUsageUpdate = [](const model::ProviderUsage &) {};
}

void PersonalGatewayController::handleStart(const QUuid &jobID, const agents::StartResult &result)
{
    if (!isActive(jobID))
        return;
    // The failure is recorded before the release, because releasing starts the next job straight
    // away.
    if (!result.succeeded()) {
        fail(jobID, result.error().localizedDescription());
        releaseActiveJob(jobID);
        return;
    }
    PersonalGatewayJob *job = findJob(jobID);
    if (!job)
        return;
    job->sessionID = result.value().sessionId;
    job->status = PersonalGatewayJobStatus::working;
    // Copied out first, since appendEvent and persistJobs may change the job list and the job
    // pointer is not used after them.
    const QString prompt = job->prompt;
    appendEvent(jobID, QStringLiteral("working"), QStringLiteral("Agent started."));
    persistJobs(true);
    QPointer<PersonalGatewayController> self(this);
    m_activeClient->sendPrompt(prompt, [self, jobID](const agents::PromptResult &outcome) {
        if (self)
            platform::postTo(self.data(), [self, jobID, outcome] {
                if (!self)
                    return;
                self->finish(jobID, outcome);
            });
    });
}

void PersonalGatewayController::handleAgentUpdate(
    const agents::SessionUpdate &update, const QUuid &jobID)
{
    if (!isActive(jobID))
        return;
    const QJsonValue kind = update.value(QStringLiteral("sessionUpdate"));
    if (!kind.isString())
        return;
    const QString type = kind.toString();
    if (type == QLatin1String("agent_message_chunk")) {
        const QJsonValue content = update.value(QStringLiteral("content"));
        const QJsonValue text = content.toObject().value(QStringLiteral("text"));
        if (content.isObject() && text.isString()) {
            if (PersonalGatewayJob *job = findJob(jobID))
                appendOutput(*job, text.toString());
        }
    } else if (type == QLatin1String("tool_call") || type == QLatin1String("tool_call_update")) {
        const QJsonValue title = update.value(QStringLiteral("title"));
        const QJsonValue status = update.value(QStringLiteral("status"));
        appendEvent(jobID, QStringLiteral("tool"),
            (title.isString() ? title.toString() : QStringLiteral("Using a tool"))
                + QStringLiteral(" \u00B7 ")
                + (status.isString() ? status.toString() : QStringLiteral("working")));
    }
    persistJobs(false);
}

// Adds streamed text up to kOutputLimit, counted in user-visible characters. If the tail is "e"
// and the text is a combining accent followed by "x", the first boundary closes the accented "e",
// which was counted before, and the second closes "x". Both are appended, the count rises by one
// and "x" becomes the new tail.
void PersonalGatewayController::appendOutput(PersonalGatewayJob &job, const QString &text)
{
    const qsizetype room = kOutputLimit - m_activeOutputLength;
    if (room <= 0 || text.isEmpty())
        return;
    // Only the last character and the new text are segmented: a chunk that opens with a
    // combining mark (or the second half of a CR LF) extends that character instead of
    // starting one of its own.
    const QString joined = m_activeOutputTail + text;
    const qsizetype tail = m_activeOutputTail.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, joined);
    qsizetype start = 0;
    qsizetype end = tail;
    qsizetype lastStart = 0;
    qsizetype added = 0;
    while (added < room) {
        const qsizetype boundary = finder.toNextBoundary();
        if (boundary < 0)
            break;
        // Only a character that starts at or after the old tail is new; one that starts inside the
        // tail has been counted already.
        if (start >= tail && boundary > start)
            ++added;
        if (boundary > tail) {
            end = boundary;
            lastStart = start;
        }
        start = boundary;
    }
    if (end <= tail)
        return;
    // The tail is in the output from earlier, so only the part of joined after it is added.
    job.output += QStringView(joined).mid(tail, end - tail);
    m_activeOutputLength += added;
    // Keeps the whole last character, including any part that came with an earlier chunk, so the
    // next chunk can still extend it.
    m_activeOutputTail = joined.mid(lastStart, end - lastStart);
    Q_EMIT jobsChanged();
}

void PersonalGatewayController::handlePermissionRequest(
    const model::PermissionRequest &request, const QUuid &jobID)
{
    if (!isActive(jobID))
        return;
    PersonalGatewayJob *job = findJob(jobID);
    if (!job)
        return;
    PersonalGatewayApproval approval;
    approval.requestID = request.id;
    approval.title = request.title;
    approval.detail = request.detail;
    for (const model::PermissionOption &option : request.options)
        approval.options.append({ option.id, option.name, option.kind });
    // The status and the pending request are set together because approve demands both. The job
    // stays in the active slot while it waits, so no other job starts until it is answered,
    // cancelled or ended.
    job->status = PersonalGatewayJobStatus::waitingForApproval;
    job->pendingApproval = approval;
    appendEvent(jobID, QStringLiteral("attention"), request.title);
    persistJobs(true);
}

void PersonalGatewayController::finish(const QUuid &jobID, const agents::PromptResult &result)
{
    if (!isActive(jobID))
        return;
    if (!result.succeeded()) {
        fail(jobID, result.error().localizedDescription());
    } else if (PersonalGatewayJob *job = findJob(jobID)) {
        job->status = PersonalGatewayJobStatus::completed;
        job->finishedAt = now();
        job->pendingApproval.reset();
        appendEvent(jobID, QStringLiteral("completed"), QStringLiteral("Job completed."));
    }
    persistJobs(true);
    // Runs even when the job is no longer in the list, since otherwise the slot would stay taken
    // and the queue would stop.
    releaseActiveJob(jobID);
}

// Records the failure but does not free the slot. processNextJob uses it for jobs that never
// became active, so callers with a running client must call releaseActiveJob afterwards.
void PersonalGatewayController::fail(const QUuid &jobID, const QString &message)
{
    if (PersonalGatewayJob *job = findJob(jobID)) {
        job->status = PersonalGatewayJobStatus::failed;
        job->finishedAt = now();
        job->pendingApproval.reset();
        job->error = message;
    }
    appendEvent(jobID, QStringLiteral("failed"), message);
    persistJobs(true);
}

void PersonalGatewayController::releaseActiveJob(const QUuid &jobID)
{
    // Makes a repeated release harmless: once another job holds the slot, a call with the old id
    // cannot take away its client.
    if (!isActive(jobID))
        return;
    std::shared_ptr<agents::AgentClient> client = std::move(m_activeClient);
    m_activeClient.reset();
    // Must be cleared before processNextJob, which returns at once while a job is active.
    m_activeJobID.reset();
    if (client)
        retireClient(std::move(client));
    processNextJob();
}

void PersonalGatewayController::retireClient(std::shared_ptr<agents::AgentClient> client)
{
    client->stop();
    // The empty queued call holds a reference to the client until a later pass of the event loop,
    // so retiring it does not destroy it while its own code may still be on the call stack.
    QMetaObject::invokeMethod(
        this, [client = std::move(client)] {}, Qt::QueuedConnection);
}

} // namespace kestrove::gateway
