// The agent job API under "/v1": projects, the job list, creation, cancelling and
// approvals. Every operation runs on the main thread, one request at a time.
#include "gateway/PersonalGatewayController.h"

#include "agents/ProviderConnectorRegistry.h"
#include "model/ProviderRegistry.h"
#include "model/StrictJson.h"
#include "model/Uuid.h"
#include "platform/DesktopWords.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace kestrove::gateway {

namespace {

// Answers the "/v1" routes of the job API for one site key. handleJobs splits the path, settles
// whether the key owns the named job, and passes the work to projectsResponse, createJob, cancel
// or approve. Bodies are decoded by local helpers that yield nullopt on bad input, which the
// methods turn into a 400. The methods share m_jobs with the job runner: createJob appends to it
// and wakes processNextJob, while cancel and approve also work on the active client. Each change
// is persisted before the answer goes out, and requests that fit no route end in the same 404.
PersonalGatewayHTTPResponse notFound()
{
    return PersonalGatewayHTTPResponse::error(404, QStringLiteral("not_found"),
        QStringLiteral("No Personal Gateway route matches this request."));
}

// The caller's view of a job: the record without its key and folder, the project under
// its API names.
QJsonObject jobResponse(const PersonalGatewayJob &job)
{
    // The edits are made on the JSON copy, so the stored record keeps its own key names.
    QJsonObject object = job.toJson().toObject();
    object.remove(QStringLiteral("siteKeyID"));
    object.remove(QStringLiteral("workspacePath"));
    // take() removes the old key while handing over its value, so this is a rename: "projectID"
    // leaves the object and "project" holds the same id. Keys not touched here reach the caller
    // under their record names, so a new record key shows up in the API unless it is removed here.
    object.insert(QStringLiteral("project"), object.take(QStringLiteral("projectID")));
    object.insert(QStringLiteral("projectName"), object.take(QStringLiteral("workspaceName")));
    return object;
}

PersonalGatewayHTTPResponse jobAnswer(const PersonalGatewayJob &job, int status)
{
    return PersonalGatewayHTTPResponse::json(jobResponse(job), status);
}

// A decoded creation body. Only shape and known values are checked at this point; whether the key
// may use the project, provider or mode is decided in createJob.
struct CreateJobRequest
{
    QUuid project;
    model::AgentProvider provider = model::AgentProvider::grok;
    QString prompt;
    std::optional<QString> model;
    std::optional<QString> effort;
    // Stays empty when the caller names no mode; createJob then uses ask.
    std::optional<model::GrokPermissionMode> permissionMode;
};

// Exact keys; other keys are ignored and null counts as absent for the optional ones.
std::optional<CreateJobRequest> decodeCreateJob(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue project = object.value(QStringLiteral("project"));
    const QJsonValue provider = object.value(QStringLiteral("provider"));
    const QJsonValue prompt = object.value(QStringLiteral("prompt"));
    // A missing key reads as undefined, which is not a string, so this one test covers both absent
    // and wrongly typed required keys.
    if (!project.isString() || !provider.isString() || !prompt.isString())
        return std::nullopt;
    CreateJobRequest request;
    const std::optional<QUuid> projectID = model::parseUuid(project.toString());
    const std::optional<model::AgentProvider> providerValue
        = model::fromRawValue<model::AgentProvider>(provider.toString());
    if (!projectID || !providerValue)
        return std::nullopt;
    request.project = *projectID;
    request.provider = *providerValue;
    request.prompt = prompt.toString();
    // Returns false only for a value that is present with the wrong type. With "model": null the
    // field stays empty and decoding goes on; with "model": 5 the whole request is refused.
    auto optionalText = [&](const QString &key, std::optional<QString> *out) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return true;
        if (!value.isString())
            return false;
        *out = value.toString();
        return true;
    };
    std::optional<QString> mode;
    if (!optionalText(QStringLiteral("model"), &request.model)
        || !optionalText(QStringLiteral("effort"), &request.effort)
        || !optionalText(QStringLiteral("permission_mode"), &mode))
        return std::nullopt;
    // An unknown mode name refuses the request instead of quietly falling back to the default
    // mode.
    if (mode) {
        request.permissionMode = model::fromRawValue<model::GrokPermissionMode>(*mode);
        if (!request.permissionMode)
            return std::nullopt;
    }
    return request;
}

// The body of an approval: "option_id", or the same key already in camel case.
std::optional<QString> decodeApproval(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // Each key is turned into camel case before the comparison: in "option_id" the underscore is
    // dropped and the next letter raised, giving "optionId", while "optionId" passes through
    // unchanged. A matching key whose value is not a string is skipped, and the search goes on
    // with the remaining keys.
    for (auto it = object.begin(); it != object.end(); ++it) {
        QString key = it.key();
        QString camel;
        bool upper = false;
        for (const QChar c : key) {
            if (c == QLatin1Char('_')) {
                upper = true;
                continue;
            }
            camel += upper ? c.toUpper() : c;
            upper = false;
        }
        if (camel == QLatin1String("optionId") && it.value().isString())
            return it.value().toString();
    }
    return std::nullopt;
}

// The key's folders in canonical form. Callers must put a workspace path through
// canonicalWorkspacePath as well before looking it up, or two spellings of one folder would not
// match. A key with no allowed paths gets an empty set and so reaches no project.
QSet<QString> allowedPaths(const PersonalGatewaySiteKey &siteKey)
{
    QSet<QString> paths;
    for (const QString &path : siteKey.allowedWorkspacePaths)
        paths.insert(canonicalWorkspacePath(path));
    return paths;
}

QString shortLabel(model::AgentProvider provider)
{
    return model::ProviderRegistry::descriptor(provider).shortLabel;
}

} // namespace

// Uses the controller's own lookup when one is set and the shared registry otherwise. The API
// checks and the runner both go through here, so they judge a provider by the same connector.
const agents::ProviderConnector &PersonalGatewayController::connector(
    model::AgentProvider provider) const
{
    if (m_connectors)
        return m_connectors(provider);
    return agents::ProviderConnectorRegistry::connector(provider);
}

// Searches the list in order and returns a pointer into m_jobs, or null when no job has the id.
// The pointer is good only until the list changes, so callers look the job up again after
// persistJobs, which may prune it.
PersonalGatewayJob *PersonalGatewayController::findJob(const QUuid &id)
{
    for (PersonalGatewayJob &job : m_jobs) {
        if (job.id == id)
            return &job;
    }
    return nullptr;
}

PersonalGatewayHTTPResponse PersonalGatewayController::handleJobs(
    const PersonalGatewayHTTPRequest &request, const PersonalGatewaySiteKey &siteKey)
{
    // Empty pieces are dropped, so "/v1/jobs/" and "/v1/jobs" route alike. A path such as
    // "/v1/jobs/ID/cancel" gives four pieces, with the id at index 2 and the action at index 3.
    const QStringList pieces = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const bool get = request.method == QLatin1String("GET");
    const bool post = request.method == QLatin1String("POST");
    // The size test must come first, because the lines below read index 1 without checking again.
    if (pieces.size() < 2 || pieces.at(0) != QLatin1String("v1"))
        return notFound();
    if (get && pieces.size() == 2 && pieces.at(1) == QLatin1String("projects"))
        return projectsResponse(siteKey);
    if (pieces.at(1) != QLatin1String("jobs"))
        return notFound();
    if (pieces.size() == 2) {
        if (get) {
            QList<PersonalGatewayJob> mine;
            for (const PersonalGatewayJob &job : std::as_const(m_jobs)) {
                if (job.siteKeyID == siteKey.id)
                    mine.append(job);
            }
            // Newest first. The sort is stable, so jobs created at the same moment keep their
            // order from m_jobs.
            std::stable_sort(mine.begin(), mine.end(),
                [](const PersonalGatewayJob &a, const PersonalGatewayJob &b) {
                    return a.createdAt > b.createdAt;
                });
            QJsonArray list;
            for (const PersonalGatewayJob &job : std::as_const(mine))
                list.append(jobResponse(job));
            return PersonalGatewayHTTPResponse::json(list, 200);
        }
        if (post)
            return createJob(request.body, siteKey);
        return notFound();
    }

    // A malformed id and another key's job get the same answer as an unknown route.
    const std::optional<QUuid> jobID = model::parseUuid(pieces.at(2));
    if (!jobID)
        return notFound();
    const PersonalGatewayJob *job = findJob(*jobID);
    // This is the ownership check for everything below. cancel and approve receive only the job id
    // and do not look at the site key, so they must not be reached without passing here.
    if (!job || job->siteKeyID != siteKey.id)
        return notFound();
    if (get && pieces.size() == 3)
        return jobAnswer(*job, 200);
    if (pieces.size() == 4) {
        const QString last = pieces.at(3);
        if (get && last == QLatin1String("events"))
            return PersonalGatewayHTTPResponse::json(model::encodeRecordList(job->events), 200);
        if (post && last == QLatin1String("cancel"))
            return cancel(*jobID);
        if (post && last == QLatin1String("approval"))
            return approve(*jobID, request.body);
    }
    return notFound();
}

// Lists the projects and providers the key can use now. The provider filters follow those in
// createJob, so a provider blocked by the metered setting or by its connector is left out here and
// refused there.
PersonalGatewayHTTPResponse PersonalGatewayController::projectsResponse(
    const PersonalGatewaySiteKey &siteKey)
{
    if (!m_contextProvider)
        return PersonalGatewayHTTPResponse::error(503, QStringLiteral("not_ready"),
            QStringLiteral("The kestrove workspace is not ready."));
    const engine::PersonalGatewayRuntimeContext context = m_contextProvider();
    const QSet<QString> paths = allowedPaths(siteKey);
    QJsonArray projects;
    std::optional<model::Workspace> first;
    for (const model::Workspace &workspace : context.workspaces) {
        if (!paths.contains(canonicalWorkspacePath(workspace.path)))
            continue;
        // The first allowed workspace stands in for the project in the availability probe, since
        // no project has been chosen yet. With no allowed workspace the probe falls back to the
        // home folder.
        if (!first)
            first = workspace;
        projects.append(QJsonObject { { QStringLiteral("id"), model::uuidText(workspace.id) },
            { QStringLiteral("name"), workspace.name } });
    }
    agents::ProviderConnectorContext probe;
    probe.workspacePath = first ? first->path : QDir::homePath();
    probe.workspaceName = first ? first->name : QStringLiteral("Workspace");
    probe.localRuntimeStatus = context.localRuntimeStatus;
    probe.taskletConfigured = context.taskletConfigured;
    QJsonArray providers;
    for (const model::AgentProvider provider : siteKey.allowedProviders) {
        if (context.noMeteredAPIs
            && model::ProviderRegistry::descriptor(provider).billingMode
                == model::ProviderBillingMode::meteredAPI)
            continue;
        const agents::ProviderConnector &entry = connector(provider);
        // isAvailable may be unset, so it is tested before the call; a connector without it counts
        // as unavailable.
        if (!entry.isAvailable || !entry.isAvailable(probe))
            continue;
        providers.append(model::rawValue(provider));
    }
    return PersonalGatewayHTTPResponse::json(QJsonObject { { QStringLiteral("projects"), projects },
                                                 { QStringLiteral("providers"), providers } },
        200);
}

// Checks the request from cheap to costly: the body and prompt first, then the queue limit, the
// project, the key's permissions and last the connector. The first failing check decides the
// answer, and nothing is stored until they have all passed.
PersonalGatewayHTTPResponse PersonalGatewayController::createJob(
    const QByteArray &body, const PersonalGatewaySiteKey &siteKey)
{
    const std::optional<CreateJobRequest> request = decodeCreateJob(body);
    if (!request)
        return PersonalGatewayHTTPResponse::error(400, QStringLiteral("invalid_job"),
            QStringLiteral("Send project, provider, and prompt as JSON."));
    const QString prompt = request->prompt.trimmed();
    if (prompt.isEmpty())
        return PersonalGatewayHTTPResponse::error(
            422, QStringLiteral("empty_prompt"), QStringLiteral("Prompt cannot be empty."));
    // The limit applies to the trimmed prompt in UTF-8 bytes, not characters, so an accented
    // letter such as "é" in its single-character form counts as two.
    if (prompt.toUtf8().size() > kPromptByteLimit)
        return PersonalGatewayHTTPResponse::error(413, QStringLiteral("prompt_too_large"),
            QStringLiteral("Prompt must be 200 KB or less."));
    // Counts this key's jobs in every state that is not terminal, so running and waiting jobs use
    // up the allowance along with queued ones. Other keys' jobs do not count. At a limit of 25, a
    // key with 24 unfinished jobs may add one more and is then refused until one ends.
    const auto unfinished = std::count_if(m_jobs.begin(), m_jobs.end(),
        [&](const auto &job) { return job.siteKeyID == siteKey.id && !isTerminal(job.status); });
    if (unfinished >= kUnfinishedJobLimit)
        return PersonalGatewayHTTPResponse::error(429, QStringLiteral("queue_full"),
            QStringLiteral("This site key already has 25 unfinished jobs."));

    // The context is kept beyond the search because the metered and availability checks below need
    // it. A workspace can only be found after the context was filled, so once the next check
    // passes, dereferencing context is valid.
    std::optional<engine::PersonalGatewayRuntimeContext> context;
    std::optional<model::Workspace> workspace;
    if (m_contextProvider) {
        context = m_contextProvider();
        for (const model::Workspace &candidate : context->workspaces) {
            if (candidate.id == request->project) {
                workspace = candidate;
                break;
            }
        }
    }
    if (!workspace)
        return PersonalGatewayHTTPResponse::error(404, QStringLiteral("project_not_found"),
            platform::DesktopWords::say(
                QStringLiteral("The project is not available on this Mac.")));
    // The project is known by its id, but the permission is tied to its folder, so the workspace's
    // current path is what gets compared.
    if (!allowedPaths(siteKey).contains(canonicalWorkspacePath(workspace->path)))
        return PersonalGatewayHTTPResponse::error(403, QStringLiteral("project_not_allowed"),
            QStringLiteral("This site key cannot use that project."));
    if (!siteKey.allowedProviders.contains(request->provider))
        return PersonalGatewayHTTPResponse::error(403, QStringLiteral("provider_not_allowed"),
            QStringLiteral("This site key cannot use that provider."));
    if (context->noMeteredAPIs
        && model::ProviderRegistry::descriptor(request->provider).billingMode
            == model::ProviderBillingMode::meteredAPI)
        return PersonalGatewayHTTPResponse::error(403, QStringLiteral("metered_provider_blocked"),
            QStringLiteral("Block metered APIs is enabled in kestrove."));
    const model::GrokPermissionMode mode
        = request->permissionMode.value_or(model::GrokPermissionMode::ask);
    // The modes are ranked by their enumerator values, so the order in which GrokPermissionMode
    // declares them is part of this check. A request equal to the key's maximum is allowed.
    if (int(mode) > int(siteKey.maximumPermissionMode))
        return PersonalGatewayHTTPResponse::error(403,
            QStringLiteral("permission_mode_not_allowed"),
            QStringLiteral("The requested approval mode exceeds this site key's limit."));
    // Unlike the probe in projectsResponse, this one carries the chosen project, model, effort and
    // mode, so the connector judges the actual job. The runner asks again when the job's turn
    // comes, as the answer may have changed by then.
    agents::ProviderConnectorContext probe;
    probe.workspacePath = workspace->path;
    probe.workspaceName = workspace->name;
    probe.selectedModel = request->model;
    probe.selectedEffort = request->effort;
    probe.permissionMode = mode;
    probe.localRuntimeStatus = context->localRuntimeStatus;
    probe.taskletConfigured = context->taskletConfigured;
    const agents::ProviderConnector &entry = connector(request->provider);
    if (!entry.isAvailable || !entry.isAvailable(probe))
        return PersonalGatewayHTTPResponse::error(
            409, QStringLiteral("provider_unavailable"), entry.setupHint);

    // Read once, so the creation time and the first log event carry the same moment.
    const QDateTime time = now();
    PersonalGatewayJob job;
    job.id = QUuid::createUuid();
    job.siteKeyID = siteKey.id;
    job.projectID = workspace->id;
    // Path and name are copied into the job. The runner works from these copies and does not look
    // the workspace up again by id.
    job.workspacePath = workspace->path;
    job.workspaceName = workspace->name;
    job.provider = request->provider;
    job.prompt = prompt;
    job.model = request->model;
    job.effort = request->effort;
    job.permissionMode = mode;
    job.createdAt = time;
    job.status = PersonalGatewayJobStatus::queued;
    job.events.append({ QUuid::createUuid(), time, QStringLiteral("queued"),
        QStringLiteral("Job queued on %1.").arg(shortLabel(job.provider)) });
    // The job must be in the list before processNextJob runs, because the runner finds its work by
    // searching m_jobs.
    m_jobs.append(job);
    Q_EMIT jobsChanged();
    persistJobs(true);
    processNextJob();
    // The job as created, even when the runner has already taken it.
    return jobAnswer(job, 202);
}

PersonalGatewayHTTPResponse PersonalGatewayController::cancel(const QUuid &jobID)
{
    PersonalGatewayJob *job = findJob(jobID);
    if (!job)
        return PersonalGatewayHTTPResponse::error(
            404, QStringLiteral("job_not_found"), QStringLiteral("Job not found."));
    // Keeps terminal states final: cancelling a job twice gives 409 the second time and leaves its
    // finish time alone.
    if (isTerminal(job->status))
        return PersonalGatewayHTTPResponse::error(
            409, QStringLiteral("job_finished"), QStringLiteral("The job has already finished."));
    // Only the running job has a client to stop; a queued one just changes state. The active slot
    // is emptied before the client is told to cancel, so a callback handled later no longer finds
    // its job active and cannot overwrite the cancelled state.
    if (isActive(jobID)) {
        std::shared_ptr<agents::AgentClient> client = std::move(m_activeClient);
        m_activeClient.reset();
        m_activeJobID.reset();
        if (client) {
            client->cancel();
            retireClient(std::move(client));
        }
    }
    job->status = PersonalGatewayJobStatus::cancelled;
    job->finishedAt = now();
    job->pendingApproval.reset();
    appendEvent(jobID, QStringLiteral("cancelled"), QStringLiteral("Job cancelled by the caller."));
    persistJobs(true);
    const PersonalGatewayJob *readBack = findJob(jobID);
    if (!readBack) {
        // Pruning took the job, but the queue must still move on: with the running job
        // cancelled nothing else would start the next one.
        processNextJob();
        return PersonalGatewayHTTPResponse::error(500, QStringLiteral("persistence_error"),
            QStringLiteral("The cancelled job could not be read back."));
    }
    // Copied before the queue moves on, since processNextJob can change the job list and leave
    // readBack pointing at nothing valid.
    const PersonalGatewayJob answer = *readBack;
    processNextJob();
    return jobAnswer(answer, 200);
}

PersonalGatewayHTTPResponse PersonalGatewayController::approve(
    const QUuid &jobID, const QByteArray &body)
{
    const std::optional<QString> optionID = decodeApproval(body);
    if (!optionID)
        return PersonalGatewayHTTPResponse::error(
            400, QStringLiteral("invalid_approval"), QStringLiteral("Send option_id as JSON."));
    PersonalGatewayJob *job = findJob(jobID);
    // The job must be the active one, be waiting, and still hold its request and client. A second
    // answer to the same request gets 409, because the first one cleared pendingApproval.
    if (!job || !isActive(jobID) || job->status != PersonalGatewayJobStatus::waitingForApproval
        || !job->pendingApproval || !m_activeClient)
        return PersonalGatewayHTTPResponse::error(409, QStringLiteral("approval_not_pending"),
            QStringLiteral("This job is not waiting for approval."));
    const auto &options = job->pendingApproval->options;
    // Only an option id offered with this request is passed to the agent; any other text is
    // refused and the job goes on waiting.
    const bool known = std::any_of(
        options.begin(), options.end(), [&](const auto &option) { return option.id == *optionID; });
    if (!known)
        return PersonalGatewayHTTPResponse::error(422, QStringLiteral("invalid_approval_option"),
            QStringLiteral("Choose one of the approval option IDs returned with the job."));
    // The request id is read from pendingApproval, so the answer has to be sent before the reset
    // below.
    m_activeClient->respondToPermission(job->pendingApproval->requestID, *optionID);
    job->status = PersonalGatewayJobStatus::working;
    job->pendingApproval.reset();
    appendEvent(jobID, QStringLiteral("approval"), QStringLiteral("Approval response submitted."));
    persistJobs(true);
    // Looked up afresh because persistJobs may have pruned the list; the earlier pointer is not
    // used after it.
    const PersonalGatewayJob *after = findJob(jobID);
    return after ? jobAnswer(*after, 200) : notFound();
}

} // namespace kestrove::gateway
