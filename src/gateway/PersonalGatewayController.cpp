/*
 * Keeps the gateway's configuration and job list, and passes authenticated HTTP requests on to the
 * compatibility routes or the job routes. A request first meets a cheap check on the server's
 * thread against a shared, mutex-guarded copy of the key hashes, then is posted to the main
 * thread, where the same checks run again on the live configuration. Changes to the site keys must
 * be published to that shared copy as well as written to the store. Job lists go to disk through a
 * separate writer. The list as loaded is held back until activation, a flush, a newer save or
 * destruction, so construction starts no write and no listener.
 */
#include "gateway/PersonalGatewayController.h"

#include "gateway/PersonalGatewayCompatibility.h"
#include "gateway/PersonalGatewayJobWriter.h"
#include "gateway/PersonalGatewaySecret.h"

#include "agents/AgentClient.h"
#include "engine/AppModel.h"
#include "engine/RemoteHostShare.h"
#include "model/StrictJson.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <mutex>
#include <utility>

namespace kestrove::gateway {

namespace {

Q_LOGGING_CATEGORY(lcGateway, "kestrove.gateway")

constexpr qint64 kLastUseWriteIntervalMs = 60 * 1000;
constexpr qint64 kUnforcedSaveIntervalMs = 1000;

QString trimmedName(const QString &name)
{
    // Spaces, tabs and line breaks at either end.
    return name.trimmed();
}

// Reads and decodes one stored file, giving nothing when it is absent or unreadable. The flag
// tells the caller whether the file name may be written again: it ends false only when the content
// could not be decoded and the file could not be moved aside either, since a later write would
// then destroy the user's only copy.
template <typename T>
std::optional<T> decodeFile(const PersonalGatewayStore &store, const QString &fileName,
    const std::function<std::optional<T>(const QJsonValue &, QString *)> &decode,
    bool *movedAsideOrAbsent)
{
    *movedAsideOrAbsent = true;
    const std::optional<QByteArray> bytes = store.read(fileName);
    if (!bytes)
        return std::nullopt;
    QString why;
    std::optional<T> value;
    if (const std::optional<QJsonValue> json = model::parseDocument(*bytes, &why))
        value = decode(*json, &why);
    // Reached both for malformed JSON and for well-formed JSON that the record decoder refuses;
    // either way the reason is in `why` for the log.
    if (!value) {
        qCWarning(lcGateway, "kestrove Personal Gateway could not read %s: %s",
            qPrintable(fileName), qPrintable(why));
        *movedAsideOrAbsent = store.moveAside(fileName);
    }
    return value;
}

// The refusals are the same bytes every time: built once, so a flood of unauthenticated
// callers costs as little as possible.
const PersonalGatewayHTTPResponse &browserRefused()
{
    // Both the server's thread and the main thread come here. Initialization of a function-local
    // static is thread-safe in C++, so the first call may come from either.
    static const PersonalGatewayHTTPResponse response
        = PersonalGatewayHTTPResponse::error(403, QStringLiteral("browser_clients_disabled"),
            QStringLiteral(
                "Call Personal Gateway from your website backend, never browser JavaScript."));
    return response;
}

const PersonalGatewayHTTPResponse &keyRefused()
{
    static const PersonalGatewayHTTPResponse response
        = PersonalGatewayHTTPResponse::error(401, QStringLiteral("invalid_site_key"),
            QStringLiteral("Provide a valid site key as a Bearer token or x-api-key."));
    return response;
}

// The key a caller presents, as a Bearer token or in x-api-key.
std::optional<QString> presentedSiteKey(const PersonalGatewayHTTPRequest &request)
{
    std::optional<QString> presented;
    const auto authorization = request.headers.constFind(QStringLiteral("authorization"));
    if (authorization != request.headers.constEnd()) {
        // Splits at the first space and compares the scheme without regard to case, so "bearer
        // abc" and "Bearer   abc" both yield "abc". A value without a space, or with another
        // scheme such as Basic, leaves `presented` unset and lets x-api-key decide.
        const qsizetype space = authorization->indexOf(QLatin1Char(' '));
        if (space >= 0 && authorization->left(space).toLower() == QLatin1String("bearer"))
            presented = trimSpacesAndTabs(authorization->mid(space + 1));
    }
    // An Authorization header that names Bearer wins even when its token is blank: "Bearer " gives
    // an empty string here, x-api-key is not consulted, and the caller counts as having presented
    // no key.
    if (!presented) {
        const auto apiKey = request.headers.constFind(QStringLiteral("x-api-key"));
        if (apiKey != request.headers.constEnd())
            presented = trimSpacesAndTabs(*apiKey);
    }
    if (!presented || presented->isEmpty())
        return std::nullopt;
    return presented;
}

} // namespace

// The hashes of the site keys, as the server's thread reads them to refuse callers without a
// valid key before anything reaches the main thread. The main thread checks again, so a key
// revoked in between is still refused there.
struct PersonalGatewayController::KnownSiteKeys
{
    std::mutex mutex;
    QStringList hashes;

    // Must run after each change to the configured keys. Until then the server's thread goes on
    // refusing a new key and goes on passing a revoked one to the main thread.
    void publish(const QList<PersonalGatewaySiteKey> &keys)
    {
        QStringList next;
        next.reserve(keys.size());
        for (const PersonalGatewaySiteKey &key : keys)
            next.append(key.secretHash);
        // The list is built before the lock is taken, so requests being checked wait only for the
        // move.
        const std::lock_guard lock(mutex);
        hashes = std::move(next);
    }

    bool admits(const QString &presented)
    {
        // Hashing needs no shared state, so it stays outside the lock and does not hold up a
        // publish on the main thread.
        const QString hash = PersonalGatewaySecret::hash(presented);
        const std::lock_guard lock(mutex);
        bool found = false;
        // Every stored hash is compared, so the time says nothing about which one matched.
        for (const QString &known : std::as_const(hashes))
            found |= PersonalGatewaySecret::constantTimeEqual(known, hash);
        return found;
    }
};

// Gives one spelling for a folder: absolute, without "." or ".." parts, and with symbolic links
// resolved. For example "/srv/a/../b" becomes "/srv/b", and then "/data/b" if that is where a link
// at "/srv/b" leads.
QString canonicalWorkspacePath(const QString &path)
{
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString resolved = QFileInfo(cleaned).canonicalFilePath();
    // Qt returns an empty canonical path for something that does not exist, so a folder that is
    // not there yet keeps its cleaned absolute path instead of turning into an empty entry.
    return resolved.isEmpty() ? cleaned : resolved;
}

PersonalGatewayController::PersonalGatewayController(
    PersonalGatewayStore store, Options options, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_server(std::make_unique<PersonalGatewayHTTPServer>(options.server))
    , m_lastJobPersistence(QDateTime::fromSecsSinceEpoch(std::numeric_limits<int>::min(), Qt::UTC))
    , m_clock(options.clock ? options.clock : platform::Clock::shared())
    , m_suggestedAddress(std::move(options.suggestedAddress))
    , m_connectors(std::move(options.connectors))
    , m_jobWriter(std::make_unique<PersonalGatewayJobWriter>(m_store))
{
    // Shared ownership lets the request callback on the server's thread hold the hashes itself,
    // without reaching through the controller.
    m_knownSiteKeys = std::make_shared<KnownSiteKeys>();
    bool configurationSafe = true;
    m_configuration = decodeFile<PersonalGatewayConfiguration>(
        m_store, PersonalGatewayStore::kConfigurationFile,
        [](const QJsonValue &value, QString *why) {
            return PersonalGatewayConfiguration::fromJson(value, why);
        },
        &configurationSafe)
                          .value_or(PersonalGatewayConfiguration::standard());
    // When false, the gateway runs on the standard settings but writeConfiguration leaves the
    // unreadable file untouched.
    m_configurationWritable = configurationSafe;
    m_knownSiteKeys->publish(m_configuration.siteKeys);

    bool jobsSafe = true;
    m_jobs = decodeFile<QList<PersonalGatewayJob>>(
        m_store, PersonalGatewayStore::kJobsFile,
        [](const QJsonValue &value, QString *why) {
            return model::decodeRecordList<PersonalGatewayJob>(value, why);
        },
        &jobsSafe)
                 .value_or(QList<PersonalGatewayJob> {});
    // The same rule for the job list, enforced by the writer: a list that could neither be read
    // nor moved aside is not overwritten.
    m_jobWriter->setWritable(jobsSafe);

    // One timestamp is taken before the loop, so the jobs interrupted by the same shutdown share a
    // finish time.
    const QDateTime startedAt = now();
    for (PersonalGatewayJob &job : m_jobs) {
        // These states depend on an agent client that lived in the previous process, so such a job
        // cannot continue. Jobs in other states are kept as they were stored.
        if (job.status == PersonalGatewayJobStatus::starting
            || job.status == PersonalGatewayJobStatus::working
            || job.status == PersonalGatewayJobStatus::waitingForApproval) {
            job.status = PersonalGatewayJobStatus::failed;
            job.finishedAt = startedAt;
            job.error = kInterruptedJobError;
        }
    }

    m_server->onStateChange
        = [this](PersonalGatewayServerState state) { setServerState(std::move(state)); };
    // The posted closure can run after the controller has been destroyed; the guarded pointer is
    // null by then, and the caller still gets an answer, a 503.
    QPointer<PersonalGatewayController> self(this);
    m_server->onRequest = [self, known = m_knownSiteKeys](PersonalGatewayHTTPRequest request,
                              PersonalGatewayHTTPServer::Completion completion) {
        // Runs on the server thread; the controller is only touched on the main thread.
        // Callers that would be refused whatever the controller holds are answered here.
        if (request.hasHeader(QStringLiteral("origin"))) {
            completion(browserRefused());
            return;
        }
        const std::optional<QString> presented = presentedSiteKey(request);
        if (!presented || !known->admits(*presented)) {
            completion(keyRefused());
            return;
        }
        // The request and completion are moved into the closure because the server's callback
        // returns before the main thread gets to them.
        platform::postToMain(
            [self, request = std::move(request), completion = std::move(completion)] {
                if (!self) {
                    completion(PersonalGatewayHTTPResponse::error(503, QStringLiteral("not_ready"),
                        QStringLiteral("Personal Gateway is unavailable.")));
                    return;
                }
                self->handle(request, completion);
            });
    };

    // Jobs still waiting to be written reach the disk before the application goes.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] { flushJobs(); });

    // The list as the start leaves it (the interrupted jobs failed, the history pruned) is
    // written once the gateway is activated, flushed or dropped, whichever comes first: the
    // program activates it after the window's first frame, and the writer's thread and the
    // write wait for that too.
    pruneJobHistory();
    // A snapshot, so changes made to the live jobs before activation do not slip into the list the
    // start leaves. QList shares its data until one side changes, which keeps the copy cheap.
    m_startList = m_jobs;
    m_startListUnwritten = true;
    // Counts the start as a save, so an unforced save within the first second is skipped.
    m_lastJobPersistence = now();
}

PersonalGatewayController::~PersonalGatewayController()
{
    // Nothing was handed over since the start: the list goes as the start left it.
    writeStartList();
    // The server goes first so no request arrives while the rest is taken down; the
    // writer then finishes the last list it was given.
    m_server.reset();
    m_jobWriter.reset();
}

std::function<std::unique_ptr<engine::PersonalGatewayShare>(engine::AppModel &)>
PersonalGatewayController::factory()
{
    return [](engine::AppModel &model) -> std::unique_ptr<engine::PersonalGatewayShare> {
        Options options;
        engine::AppModel *owner = &model;
        // The address is asked for when a base URL is built, not when the controller is made, so
        // it follows later changes. The closure holds a plain pointer, so the model has to outlive
        // its use.
        options.suggestedAddress = [owner] { return owner->remoteHost().suggestedAddress(); };
        return std::make_unique<PersonalGatewayController>(
            PersonalGatewayStore::live(), std::move(options));
    };
}

// ---------------------------------------------------------------------------------------
// Life cycle

void PersonalGatewayController::activate(
    std::function<engine::PersonalGatewayRuntimeContext()> provider)
{
    writeStartList();
    // Stored before the server starts and the job queue moves, so work that begins in either has a
    // context to ask for.
    m_contextProvider = std::move(provider);
    applyServerConfiguration();
    processNextJob();
}

void PersonalGatewayController::applyServerConfiguration()
{
    if (m_configuration.enabled) {
        // A failure to start arrives as text and is shown twice, as the server state and as the
        // last error. A successful start clears the last error, while switching the gateway off
        // leaves it standing.
        const std::optional<QString> error
            = m_server->start(m_configuration.listenMode, m_configuration.port);
        if (error) {
            setServerState(PersonalGatewayServerState::failedWith(*error));
            setLastError(*error);
        } else {
            setLastError(std::nullopt);
        }
        return;
    }
    m_server->stop();
    setServerState({ PersonalGatewayServerState::stopped, {} });
}

void PersonalGatewayController::writeStartList()
{
    // The exchange makes this a one-time step: later calls from activation, flushing or the
    // destructor find the flag down and submit nothing, so an old list cannot replace a newer one.
    if (std::exchange(m_startListUnwritten, false))
        m_jobWriter->submit(std::exchange(m_startList, {}));
}

void PersonalGatewayController::persistJobs(bool force)
{
    // Pruning happens even when the save below is skipped. It replaces the whole job list, so
    // references and iterators into it do not survive this call.
    pruneJobHistory();
    const QDateTime time = now();
    // After a save at 10.0 s, an unforced call at 10.4 s returns here and one at 11.0 s goes
    // through. A skipped call schedules nothing for later, so a change that must reach the disk
    // needs `force`.
    if (!force && time < m_lastJobPersistence.addMSecs(kUnforcedSaveIntervalMs))
        return;
    // Up to 100 jobs of two million characters each: encoding and writing happen on the
    // writer's thread, never here. A newer list replaces the start's, which is never
    // written after it.
    m_startListUnwritten = false;
    m_startList.clear();
    m_jobWriter->submit(m_jobs);
    m_lastJobPersistence = time;
}

void PersonalGatewayController::flushJobs()
{
    writeStartList();
    m_jobWriter->flush();
}

// Trims finished jobs only. Unfinished ones all stay, even when they alone exceed the limit,
// because they still have work to do.
void PersonalGatewayController::pruneJobHistory()
{
    QList<PersonalGatewayJob> unfinished;
    QList<PersonalGatewayJob> finished;
    for (const PersonalGatewayJob &job : std::as_const(m_jobs))
        (isTerminal(job.status) ? finished : unfinished).append(job);
    // With a limit of 100 and 3 unfinished jobs there is room for 97 finished ones; with 120
    // unfinished the difference would be negative, so it is raised to 0 and no finished job is
    // kept.
    const qsizetype room = std::max<qsizetype>(0, kJobHistoryLimit - unfinished.size());
    // Newest first, so that cutting the tail drops the oldest history.
    std::stable_sort(finished.begin(), finished.end(),
        [](const PersonalGatewayJob &a, const PersonalGatewayJob &b) {
            return a.createdAt > b.createdAt;
        });
    if (finished.size() > room)
        finished.resize(room);
    QList<PersonalGatewayJob> kept = unfinished + finished;
    // Restores oldest-first order across both groups. The sort is stable, so on equal creation
    // times an unfinished job comes before a finished one.
    std::stable_sort(
        kept.begin(), kept.end(), [](const PersonalGatewayJob &a, const PersonalGatewayJob &b) {
            return a.createdAt < b.createdAt;
        });
    m_jobs = std::move(kept);
    Q_EMIT jobsChanged();
}

void PersonalGatewayController::appendEvent(
    const QUuid &jobID, const QString &type, const QString &message)
{
    for (PersonalGatewayJob &job : m_jobs) {
        if (job.id != jobID)
            continue;
        job.events.append({ QUuid::createUuid(), now(), type, message });
        // Drops from the front, so a long-running job keeps its most recent events.
        if (job.events.size() > kEventLimit)
            job.events.remove(0, job.events.size() - kEventLimit);
        Q_EMIT jobsChanged();
        return;
    }
    qCDebug(lcGateway) << "event for an unknown job dropped" << jobID;
}

// ---------------------------------------------------------------------------------------
// Requests

void PersonalGatewayController::handle(const PersonalGatewayHTTPRequest &request,
    const PersonalGatewayHTTPServer::Completion &completion)
{
    // Runs on the main thread and repeats the checks of the server's thread, because the
    // configuration may have changed while the request was waiting.
    if (request.hasHeader(QStringLiteral("origin"))) {
        completion(browserRefused());
        return;
    }
    const std::optional<PersonalGatewaySiteKey> siteKey = authenticate(request);
    if (!siteKey) {
        completion(keyRefused());
        return;
    }
    if (PersonalGatewayCompatibility::recognizes(request)) {
        // This route receives the completion and has to answer through it, whereas the agent route
        // returns its response and is answered before this method returns.
        handleCompatibility(request, *siteKey, completion);
        return;
    }
    completion(handleAgentRoute(request, *siteKey));
}

std::optional<PersonalGatewaySiteKey> PersonalGatewayController::authenticate(
    const PersonalGatewayHTTPRequest &request)
{
    const std::optional<QString> presented = presentedSiteKey(request);
    if (!presented)
        return std::nullopt;

    const QString hash = PersonalGatewaySecret::hash(*presented);
    // Iterates by mutable reference because a match records the time of use in the stored key
    // itself.
    for (PersonalGatewaySiteKey &key : m_configuration.siteKeys) {
        if (!PersonalGatewaySecret::constantTimeEqual(key.secretHash, hash))
            continue;
        // The pause is measured from the previous use, not from the last write. For calls at 0 s,
        // 40 s and 80 s the gaps are 40 s, so only the first, on a key never used before, writes
        // the file; a call at 140 s writes again.
        const QDateTime time = now();
        // Frequent callers must not cost a file write each: the file follows a key's use
        // only after a pause of a minute or more.
        const bool write
            = !key.lastUsedAt || key.lastUsedAt->msecsTo(time) >= kLastUseWriteIntervalMs;
        key.lastUsedAt = time;
        // Copied before the signal goes out, since a connected slot may alter the key list and
        // leave the reference dangling.
        const PersonalGatewaySiteKey matched = key;
        Q_EMIT configurationChanged();
        if (write)
            writeConfiguration();
        return matched;
    }
    return std::nullopt;
}

PersonalGatewayHTTPResponse PersonalGatewayController::handleAgentRoute(
    const PersonalGatewayHTTPRequest &request, const PersonalGatewaySiteKey &siteKey)
{
    return handleJobs(request, siteKey);
}

// ---------------------------------------------------------------------------------------
// Site keys and switches

std::variant<QString, PersonalGatewayError> PersonalGatewayController::createSiteKey(
    const QString &name, const QStringList &workspacePaths,
    const QList<model::AgentProvider> &providers, model::GrokPermissionMode maximumPermissionMode)
{
    const QString trimmed = trimmedName(name);
    if (trimmed.isEmpty())
        return PersonalGatewayError::invalidKeyName;
    if (workspacePaths.isEmpty() || providers.isEmpty())
        return PersonalGatewayError::emptyScope;

    // The plain secret exists only in memory, as the return value and the revealed key. The
    // configuration receives its hash, so the secret cannot be recovered from the file later.
    const QString secret = PersonalGatewaySecret::generate();
    PersonalGatewaySiteKey key;
    key.id = QUuid::createUuid();
    key.name = trimmed;
    key.secretHash = PersonalGatewaySecret::hash(secret);
    // The given paths are a set: the same text twice counts once; two texts naming one
    // folder both stay, in the same canonical form.
    QStringList paths = workspacePaths;
    paths.removeDuplicates();
    for (const QString &path : std::as_const(paths))
        key.allowedWorkspacePaths.append(canonicalWorkspacePath(path));
    // Sorting here and for the providers below makes the stored scope independent of the order in
    // which the caller listed it.
    std::sort(key.allowedWorkspacePaths.begin(), key.allowedWorkspacePaths.end());
    for (const model::AgentProvider provider : providers) {
        if (!key.allowedProviders.contains(provider))
            key.allowedProviders.append(provider);
    }
    std::sort(key.allowedProviders.begin(), key.allowedProviders.end(),
        [](model::AgentProvider a, model::AgentProvider b) {
            return model::rawValue(a) < model::rawValue(b);
        });
    key.maximumPermissionMode = maximumPermissionMode;
    key.createdAt = now();

    m_configuration.siteKeys.append(key);
    // Follows the append directly, so the server's thread admits the key by the time its secret is
    // revealed or returned.
    m_knownSiteKeys->publish(m_configuration.siteKeys);
    Q_EMIT configurationChanged();
    setRevealedSiteKey(secret);
    setLastError(std::nullopt);
    writeConfiguration();
    return secret;
}

void PersonalGatewayController::revokeSiteKey(const QUuid &id)
{
    // Settled before the jobs are removed below; afterwards the running job would no longer be in
    // the list and its owner could not be looked up.
    bool runningBelongs = false;
    if (m_activeJobID) {
        for (const PersonalGatewayJob &job : std::as_const(m_jobs)) {
            if (job.id == *m_activeJobID) {
                runningBelongs = job.siteKeyID == id;
                break;
            }
        }
    }
    m_configuration.siteKeys.removeIf(
        [&](const PersonalGatewaySiteKey &key) { return key.id == id; });
    m_knownSiteKeys->publish(m_configuration.siteKeys);
    Q_EMIT configurationChanged();
    // Finished jobs of the revoked key stay as history; those still queued or running are dropped,
    // not marked as failed.
    m_jobs.removeIf([&](const PersonalGatewayJob &job) {
        return job.siteKeyID == id && !isTerminal(job.status);
    });
    Q_EMIT jobsChanged();
    if (runningBelongs && m_activeClient) {
        // The client is moved out and the active job cleared before cancelling, so anything that
        // cancelling sets off finds no active job to act on.
        std::shared_ptr<agents::AgentClient> client = std::move(m_activeClient);
        m_activeJobID.reset();
        client->cancel();
        retireClient(std::move(client));
    }
    writeConfiguration();
    // Forced, because a skipped save would leave the removed jobs in the file, to be loaded again
    // at the next start.
    persistJobs(true);
    // Cancelling may have freed the place of the running job, so jobs of other keys get their turn
    // now.
    processNextJob();
}

QString PersonalGatewayController::baseURL() const
{
    QString host = QStringLiteral("127.0.0.1");
    if (m_configuration.listenMode == PersonalGatewayListenMode::privateNetwork
        && m_suggestedAddress) {
        const QString suggested = m_suggestedAddress();
        if (!suggested.isEmpty())
            host = suggested;
    }
    return QStringLiteral("http://%1:%2").arg(host).arg(m_configuration.port);
}

int PersonalGatewayController::activeJobCount() const
{
    return int(std::count_if(m_jobs.begin(), m_jobs.end(),
        [](const PersonalGatewayJob &job) { return !isTerminal(job.status); }));
}

void PersonalGatewayController::setEnabled(bool enabled)
{
    m_configuration.enabled = enabled;
    Q_EMIT configurationChanged();
    // Saved before it is applied, so the choice survives even when the server fails to start.
    writeConfiguration();
    applyServerConfiguration();
}

void PersonalGatewayController::setListenMode(PersonalGatewayListenMode mode)
{
    m_configuration.listenMode = mode;
    Q_EMIT configurationChanged();
    writeConfiguration();
    applyServerConfiguration();
}

void PersonalGatewayController::setRevealedSiteKey(const std::optional<QString> &secret)
{
    // An unchanged value emits nothing, so observers are not woken needlessly. Passing no value
    // clears the secret from view.
    if (m_revealedSiteKey == secret)
        return;
    m_revealedSiteKey = secret;
    Q_EMIT revealedSiteKeyChanged();
}

void PersonalGatewayController::writeConfiguration()
{
    // Changes still apply in memory for this run; they are only kept from the disk, as decided
    // when the file was loaded.
    if (!m_configurationWritable) {
        qCWarning(lcGateway, "kestrove Personal Gateway persistence failed: %s",
            "the unreadable configuration file could not be kept aside");
        return;
    }
    m_store.write(m_configuration.toJson(), PersonalGatewayStore::kConfigurationFile);
}

void PersonalGatewayController::setServerState(PersonalGatewayServerState state)
{
    if (m_serverState == state)
        return;
    m_serverState = std::move(state);
    Q_EMIT serverStateChanged();
}

void PersonalGatewayController::setLastError(const std::optional<QString> &text)
{
    if (m_lastError == text)
        return;
    m_lastError = text;
    Q_EMIT lastErrorChanged();
}

} // namespace kestrove::gateway
