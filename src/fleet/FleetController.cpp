/*
 * Runs due automations and keeps the registry of remote hosts current, both driven by the ticker.
 * The model owns the data: methods copy a list out, change the copy, set it back and queue a save.
 * Secret-store work runs on a one-thread pool and file writes on another, and results come back to
 * the main thread behind a QPointer check. A host is reached either through a paired client in
 * m_clients, which pushes snapshots, or through HTTP requests queued by send(); dispatchTask()
 * picks between the two.
 */
#include "fleet/FleetController.h"

#include "fleet/ProjectFingerprint.h"

#include "engine/AppModel.h"
#include "engine/ThreadExecutionRuntime.h"
#include "model/AutomationTrigger.h"
#include "model/ChatThread.h"
#include "model/ConnectionState.h"
#include "model/FleetCredentialStore.h"
#include "model/GrokPermissionMode.h"
#include "model/OrchestrationStore.h"
#include "model/ProviderRoutingMode.h"
#include "model/RunRecord.h"
#include "platform/MainThread.h"
#include "remote/RemoteSnapshotProjection.h"
#include "safety/GitWorkspaceService.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>

namespace kestrove::fleet {

Q_LOGGING_CATEGORY(lcFleet, "kestrove.fleet")

namespace {

// Marks a registry endpoint whose real address is a pairing link kept in the secret store.
// refreshHost() recognises paired hosts by it.
const QString kPairedPrefix = QStringLiteral("keychain://");
const QString kThisComputer = QStringLiteral("local://this-mac");
// Five minutes, counted from the end of one project check; the next one starts at the first tick
// after that.
constexpr qint64 kProjectCheckSeconds = 300;

bool isHttpText(const QString &text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

bool isPairingLinkText(const QString &text)
{
    return text.startsWith(QLatin1String("kestrove://"))
        || text.startsWith(QLatin1String("lumtrace://"));
}

// Redirects count as good, since they are not followed and arrive here as replies: 200 and 302
// pass, 199 and 400 do not.
bool isGoodStatus(int code)
{
    return code >= 200 && code <= 399;
}

// An empty body, broken JSON or a JSON array all give an empty object, so callers can look up keys
// without checking first.
QJsonObject bodyObject(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? document.object() : QJsonObject();
}

// All or nothing: one item that is not a string discards the whole list, while an empty array
// gives an empty list. This lets statusReplied() keep the former capabilities when the reply's are
// malformed.
std::optional<QStringList> stringArray(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}

// Invalid bytes make the result empty instead of turning into replacement characters in a message
// for the user.
std::optional<QString> validUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A jobs-server project entry "id|path": split at the first "|", empty pieces dropped;
// the id is the first piece and the path the last.
struct ProjectEntry
{
    QString id;
    QString path;
};

// "a|/x" gives id "a" and path "/x", and "a|/x|y" gives path "/x|y". A lone "a" or "a|" serves as
// both id and path, and "|" gives nothing.
std::optional<ProjectEntry> projectEntry(const QString &entry)
{
    const qsizetype bar = entry.indexOf(QLatin1Char('|'));
    QStringList pieces;
    if (bar < 0) {
        pieces.append(entry);
    } else {
        pieces.append(entry.left(bar));
        pieces.append(entry.mid(bar + 1));
    }
    pieces.removeAll(QString());
    if (pieces.isEmpty())
        return std::nullopt;
    return ProjectEntry { pieces.first(), pieces.last() };
}

// Any other status counts as online, because a host that has just sent a snapshot can be reached.
model::FleetHostStatus statusOfSnapshot(const QString &connectionStatus)
{
    if (connectionStatus == QLatin1String("working"))
        return model::FleetHostStatus::busy;
    if (connectionStatus == QLatin1String("failed"))
        return model::FleetHostStatus::needsAttention;
    return model::FleetHostStatus::online;
}

} // namespace

// The returned function keeps its own copy of the options, so it can be called more than once.
std::function<std::unique_ptr<engine::FleetShare>(engine::AppModel &)> FleetController::factory(
    FleetOptions options)
{
    return [options](engine::AppModel &model) -> std::unique_ptr<engine::FleetShare> {
        return std::make_unique<FleetController>(model, options);
    };
}

FleetController::FleetController(engine::AppModel &model, FleetOptions options, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_options(std::move(options))
{
    // One thread per pool keeps jobs in the order they were queued: a read of a host's secret must
    // not overtake the save queued before it.
    m_secretPool.setMaxThreadCount(1);
    m_filePool.setMaxThreadCount(1);
    m_fleetWriter = std::make_unique<CoalescedWriter>(m_filePool, m_options.saveDelayMs);
    m_automationsWriter = std::make_unique<CoalescedWriter>(m_filePool, m_options.saveDelayMs);
    // Options left empty are filled with the real implementations here, so the rest of the class
    // can call them without a check.
    if (!m_options.gitSnapshot) {
        m_options.gitSnapshot = [](const QString &folder) {
            return safety::GitWorkspaceService::snapshotNow(folder);
        };
    }
    if (!m_options.makeTicker)
        m_options.makeTicker = [] { return std::make_unique<TimerTicker>(); };
    m_computerName
        = m_options.computerName.isEmpty() ? remote::localComputerName() : m_options.computerName;
    m_sendTimer.setSingleShot(true);
    // A zero interval fires as soon as the event loop comes round again, which is what spreads the
    // queued requests over several passes.
    m_sendTimer.setInterval(0);
    connect(&m_sendTimer, &QTimer::timeout, this, &FleetController::startQueuedRequests);
    // The cached provider availability depends on these settings; once it is cleared, the next
    // fleetOverview() asks again.
    for (auto signal : { &engine::AppModel::installStatusChanged,
             &engine::AppModel::noMeteredAPIsChanged, &engine::AppModel::taskletConfiguredChanged,
             &engine::AppModel::selectedWorkspaceIDChanged })
        connect(&m_model, signal, this, [this] { m_availability.reset(); });
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &FleetController::flushWrites);
}

FleetController::~FleetController()
{
    // The QPointer inside the callbacks is still set while this destructor runs, so they are
    // cleared first; otherwise a client reporting its own stop would call into a half-destroyed
    // controller.
    for (const auto &client : std::as_const(m_clients)) {
        client->onStateChange = nullptr;
        client->onReady = nullptr;
        client->onMessage = nullptr;
        client->stop();
    }
    flushWrites();
    // Running jobs still use the secret store. What they post to the main thread afterwards is
    // dropped by the QPointer check.
    m_secretPool.waitForDone();
}

void FleetController::flushWrites()
{
    // Both calls are needed: each waits for the shared pool, but hands over only the pending write
    // of its own writer.
    m_fleetWriter->flush();
    m_automationsWriter->flush();
}

// ---------------------------------------------------------------------------------------
// Automations

void FleetController::configureAutomationScheduler()
{
    // A new ticker replaces the former one, whose ticks end with it. The direct call below handles
    // recipes that are already due, without waiting for the first tick.
    m_ticker = m_options.makeTicker();
    QPointer<FleetController> self(this);
    m_ticker->start([self] {
        if (self)
            self->tick();
    });
    runDueAutomations(m_model.now());
}

void FleetController::tick()
{
    runDueAutomations(m_model.now());
    refreshFleet();
}

void FleetController::runDueAutomations(const QDateTime &now)
{
    // The loop works on a copy, since runAutomation() replaces the model's list while it is going.
    const QList<model::AutomationRecipe> recipes = m_model.automations();
    for (const auto &recipe : recipes) {
        if (!recipe.enabled || recipe.trigger == model::AutomationTrigger::manual)
            continue;
        // A recipe without a next time counts as due. At 10:00 a recipe set for 10:00 runs and one
        // set for 10:01 waits.
        if (recipe.nextRunAt && *recipe.nextRunAt > now)
            continue;
        if (recipe.trigger != model::AutomationTrigger::projectChange) {
            runAutomation(recipe.id);
            continue;
        }
        // One check at a time per recipe, and none while the task its last run started is
        // still working: that task's own edits are no change of the user's.
        if (m_checking.contains(recipe.id) || recipeTaskActive(recipe.id))
            continue;
        // The recipe stores only the id of its workspace; if that is gone, no check starts.
        for (const auto &workspace : m_model.workspaces()) {
            if (workspace.id == recipe.workspaceID) {
                startProjectCheck(workspace, recipe.id);
                break;
            }
        }
    }
}

// Either the live connection or the stored status of the thread's last run is enough to count as
// working. Once neither says so, the entry is forgotten and later calls return early.
bool FleetController::recipeTaskActive(const QUuid &recipeID)
{
    const auto found = m_recipeRuns.constFind(recipeID);
    if (found == m_recipeRuns.constEnd())
        return false;
    const engine::ThreadExecutionKey key = *found;
    bool active = false;
    if (const auto *runtime = m_model.existingExecution(key)) {
        const auto kind = runtime->connectionState.kind();
        active = kind == model::ConnectionState::Kind::connecting
            || kind == model::ConnectionState::Kind::working;
    }
    if (const auto thread = m_model.thread(key); thread && !thread->runs.isEmpty()) {
        const auto status = thread->runs.last().status;
        active = active || status == model::RunRecordStatus::starting
            || status == model::RunRecordStatus::running
            || status == model::RunRecordStatus::waitingApproval;
    }
    if (!active)
        m_recipeRuns.remove(recipeID);
    return active;
}

// Takes the snapshot on the global thread pool, so the main thread does not wait for it, and hands
// the fingerprint to finishProjectCheck() there.
void FleetController::startProjectCheck(const model::Workspace &workspace, const QUuid &recipeID)
{
    // Stays in the set until finishProjectCheck() removes it, so ticks during a slow snapshot do
    // not start a second one.
    m_checking.insert(recipeID);
    QPointer<FleetController> self(this);
    // The worker gets copies only, because the workspace or this controller may be gone when it
    // runs. self is looked at only after the return to the main thread.
    const auto snapshot = m_options.gitSnapshot;
    const QString path = workspace.path;
    QThreadPool::globalInstance()->start([self, snapshot, path, recipeID] {
        const QString fingerprint = projectFingerprint(snapshot(path));
        platform::postToMain([self, recipeID, fingerprint] {
            if (self)
                self->finishProjectCheck(recipeID, fingerprint);
        });
    });
}

void FleetController::finishProjectCheck(const QUuid &recipeID, const QString &fingerprint)
{
    m_checking.remove(recipeID);
    // Read anew, since recipes may have been edited or removed while the check ran. For a removed
    // one nothing is stored and only the signal is sent.
    QList<model::AutomationRecipe> recipes = m_model.automations();
    std::optional<QString> previous;
    bool found = false;
    for (auto &recipe : recipes) {
        if (recipe.id != recipeID)
            continue;
        previous = recipe.lastProjectFingerprint;
        recipe.lastProjectFingerprint = fingerprint;
        recipe.nextRunAt = m_model.now().addSecs(kProjectCheckSeconds);
        found = true;
        break;
    }
    if (found) {
        // Must come before the run: runAutomation() reads the list again and clears the
        // fingerprint, which a later store of this copy would undo.
        m_model.setAutomations(std::move(recipes));
        saveAutomations();
        // The first check has nothing to compare with and only sets the baseline. With no
        // fingerprint before, A is stored; A again starts nothing; B then runs the recipe.
        if (previous && *previous != fingerprint)
            runAutomation(recipeID);
    }
    Q_EMIT projectCheckFinished(recipeID);
}

// Starts one run now, without looking at the enabled flag or the due time: on the preferred host
// if that is still registered, otherwise as a new thread in the recipe's workspace. An unknown id
// does nothing.
void FleetController::runAutomation(const QUuid &recipeID)
{
    QList<model::AutomationRecipe> recipes = m_model.automations();
    qsizetype index = -1;
    for (qsizetype i = 0; i < recipes.size(); ++i) {
        if (recipes.at(i).id == recipeID) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    const model::AutomationRecipe recipe = recipes.at(index);
    const QDateTime now = m_model.now();
    // Books the run in the model and queues the save. A trigger with an interval of 3600 s, for
    // example, run at 10:00, is next due at 11:00; one without an interval gets no next time.
    auto advance = [&] {
        model::AutomationRecipe &stored = recipes[index];
        stored.lastRunAt = now;
        const auto interval = model::intervalSeconds(stored.trigger);
        stored.nextRunAt
            = interval ? std::optional<QDateTime>(now.addSecs(*interval)) : std::nullopt;
        // The run changes the project itself: the next check takes a new baseline rather
        // than running the recipe again for its own edits.
        if (stored.trigger == model::AutomationTrigger::projectChange)
            stored.lastProjectFingerprint.reset();
        m_model.setAutomations(recipes);
        saveAutomations();
    };

    // A preferred host that has since been removed falls through to a local run.
    if (recipe.preferredHostID && host(*recipe.preferredHostID)) {
        dispatchTask(*recipe.preferredHostID, recipe.prompt);
        advance();
        return;
    }

    QList<model::Workspace> workspaces = m_model.workspaces();
    qsizetype workspaceIndex = -1;
    for (qsizetype i = 0; i < workspaces.size(); ++i) {
        if (workspaces.at(i).id == recipe.workspaceID) {
            workspaceIndex = i;
            break;
        }
    }
    if (workspaceIndex < 0)
        return;
    model::ChatThread thread
        = model::ChatThread::create(QStringLiteral("Automation \u00B7 ") + recipe.name);
    thread.preferredProvider = recipe.provider;
    workspaces[workspaceIndex].threads.insert(0, thread);
    // Built before the list is moved into the model, after which workspaces can no longer be read.
    const engine::ThreadExecutionKey key { workspaces.at(workspaceIndex).id, thread.id };
    m_model.setWorkspaces(std::move(workspaces));

    advance();
    m_model.saveWorkspaces();

    const QString text = recipe.requiresApproval
        ? model::AutomationRecipe::safetyParagraph() + recipe.prompt
        : recipe.prompt;
    // Entered before the send, so that recipeTaskActive() knows of the run at the next tick. Only
    // project-change recipes are held back that way.
    if (recipe.trigger == model::AutomationTrigger::projectChange)
        m_recipeRuns.insert(recipeID, key);
    // The pipeline gets just the key, so the new thread has to be in the model by now.
    m_model.turnPipeline().sendNow(text, {}, key);
}

void FleetController::removeAutomation(const QUuid &recipeID)
{
    // A check still under way for this recipe finds no entry in finishProjectCheck() and so cannot
    // bring it back.
    QList<model::AutomationRecipe> recipes = m_model.automations();
    recipes.removeIf([&](const model::AutomationRecipe &recipe) { return recipe.id == recipeID; });
    m_recipeRuns.remove(recipeID);
    m_model.setAutomations(std::move(recipes));
    saveAutomations();
}

void FleetController::addAutomation(const model::AutomationRecipe &recipe)
{
    QList<model::AutomationRecipe> recipes = m_model.automations();
    recipes.append(recipe);
    m_model.setAutomations(std::move(recipes));
    saveAutomations();
}

void FleetController::saveAutomations()
{
    // The list is copied at the time of the request; of several requests in one burst, only the
    // last list is written.
    const QList<model::AutomationRecipe> recipes = m_model.automations();
    m_automationsWriter->request(
        [recipes] { model::OrchestrationStore::saveAutomations(recipes); });
}

// ---------------------------------------------------------------------------------------
// Registry

QList<model::FleetHost> FleetController::fleetOverview() const
{
    // Asking every connector whether it is available looks for executables on disk: the
    // answer is kept until something it depends on changes, or the next tick.
    if (!m_availability)
        m_availability = remote::providerAvailability(m_model);
    return remote::fleetOverview(m_model, m_computerName, *m_availability);
}

// Pool jobs keep a plain pointer to this store, so one given in the options must outlive the
// controller, whose destructor waits for those jobs.
platform::SecretStore &FleetController::secrets() const
{
    return m_options.secrets ? *m_options.secrets : platform::SecretStore::shared();
}

// Runs on the secret thread and therefore works on its parameters alone, without touching the
// controller. If nothing is stored, both fields stay empty.
FleetController::SecretRead FleetController::readSecretNow(
    const QUuid &hostID, platform::SecretStore &store)
{
    SecretRead read;
    read.value = model::FleetCredentialStore::load(hostID, store);
    if (read.value) {
        const QJsonDocument document = QJsonDocument::fromJson(read.value->toUtf8());
        read.credential = document.isObject()
            ? model::FleetEndpointCredential::fromJson(document.object())
            : std::nullopt;
        // Anything but the JSON form (a pairing link) is the address itself, without key.
        if (!read.credential)
            read.credential = model::FleetEndpointCredential { *read.value, std::nullopt };
    }
    return read;
}

// The callback runs later, on the main thread, and not at all if the controller is gone by then.
void FleetController::readSecret(const QUuid &hostID, std::function<void(const SecretRead &)> then)
{
    platform::SecretStore *store = &secrets();
    QPointer<FleetController> self(this);
    m_secretPool.start([self, store, hostID, then = std::move(then)] {
        const SecretRead read = readSecretNow(hostID, *store);
        platform::postToMain([self, then, read] {
            if (self)
                then(read);
        });
    });
}

// Returns a copy, so changing it does not reach the registry; updateHost() does that.
std::optional<model::FleetHost> FleetController::host(const QUuid &hostID) const
{
    for (const auto &candidate : m_model.fleetHosts()) {
        if (candidate.id == hostID)
            return candidate;
    }
    return std::nullopt;
}

// Applies the change to a copy of the registry, and stores and saves it only if the id was found.
// statusReplied() takes a false result as a sign that the host was removed while the request was
// under way.
bool FleetController::updateHost(
    const QUuid &hostID, const std::function<void(model::FleetHost &)> &change)
{
    QList<model::FleetHost> hosts = m_model.fleetHosts();
    bool found = false;
    for (auto &candidate : hosts) {
        if (candidate.id == hostID) {
            change(candidate);
            found = true;
        }
    }
    if (!found)
        return false;
    m_model.setFleetHosts(std::move(hosts));
    saveFleet();
    return true;
}

void FleetController::saveFleet()
{
    const QList<model::FleetHost> hosts = m_model.fleetHosts();
    m_fleetWriter->request([hosts] { model::OrchestrationStore::saveFleet(hosts); });
}

// Adds a host, or renames the one registered under exactly this endpoint. Secrets are queued
// before refreshFleet() is called, and its read goes through the same one-thread pool, so it comes
// after them.
void FleetController::addFleetHost(const QString &name, model::FleetPlatform platform,
    const QString &endpoint, const QString &bearerToken)
{
    const QString trimmed = endpoint.trimmed();
    if (trimmed.isEmpty())
        return;
    // A key of nothing but blanks counts as no key, so an empty bearer token is not stored.
    const std::optional<QString> key = bearerToken.trimmed().isEmpty()
        ? std::nullopt
        : std::optional<QString>(bearerToken.trimmed());
    platform::SecretStore *store = &secrets();
    QList<model::FleetHost> hosts = m_model.fleetHosts();
    bool updated = false;
    for (auto &existing : hosts) {
        if (existing.endpoint != trimmed)
            continue;
        existing.name = name;
        existing.platform = platform;
        if (isHttpText(trimmed)) {
            const QUuid id = existing.id;
            m_secretPool.start([store, trimmed, key, id] {
                model::FleetCredentialStore::save(trimmed, key, id, *store);
            });
        }
        updated = true;
        break;
    }
    if (!updated) {
        model::FleetHost added = model::FleetHost::create(name, platform, trimmed);
        const QUuid id = added.id;
        if (isPairingLinkText(trimmed)) {
            // The link itself stays out of the registry file, which gets only the prefix and the
            // account name. The id has to exist first, as the account name is made from it.
            added.endpoint = kPairedPrefix + model::FleetCredentialStore::account(id);
            m_secretPool.start(
                [store, trimmed, id] { model::FleetCredentialStore::save(trimmed, id, *store); });
        } else if (isHttpText(trimmed)) {
            m_secretPool.start([store, trimmed, key, id] {
                model::FleetCredentialStore::save(trimmed, key, id, *store);
            });
        }
        hosts.append(added);
    }
    m_model.setFleetHosts(std::move(hosts));
    saveFleet();
    refreshFleet();
}

void FleetController::removeFleetHost(const QUuid &hostID)
{
    // Out of the map, but held here until stop() has returned. With the callbacks cleared,
    // stopping it cannot update the host that is being removed.
    if (const auto client = m_clients.take(hostID)) {
        client->onStateChange = nullptr;
        client->onReady = nullptr;
        client->onMessage = nullptr;
        client->stop();
    }
    platform::SecretStore *store = &secrets();
    // Runs after a save for the same host that is still queued, so that save cannot bring the
    // secret back.
    m_secretPool.start([store, hostID] { model::FleetCredentialStore::remove(hostID, *store); });
    QList<model::FleetHost> hosts = m_model.fleetHosts();
    hosts.removeIf([&](const model::FleetHost &candidate) { return candidate.id == hostID; });
    m_model.setFleetHosts(std::move(hosts));
    saveFleet();
}

void FleetController::refreshFleet()
{
    m_availability.reset();
    dropExpiredPrompts();
    // One secret-store job for the whole registry, in order with every other use of the
    // store; the answers come back together.
    QList<QPair<QUuid, QString>> targets;
    // Ids and endpoints are copied out, so the secret thread does not have to read the model. A
    // host without an endpoint has nothing to ask.
    for (const auto &candidate : m_model.fleetHosts()) {
        if (candidate.endpoint)
            targets.append({ candidate.id, *candidate.endpoint });
    }
    if (targets.isEmpty())
        return;
    platform::SecretStore *store = &secrets();
    QPointer<FleetController> self(this);
    m_secretPool.start([self, store, targets] {
        QList<SecretRead> reads;
        reads.reserve(targets.size());
        for (const auto &target : targets)
            reads.append(readSecretNow(target.first, *store));
        platform::postToMain([self, targets, reads] {
            if (!self)
                return;
            // reads was filled in the order of targets, so one index serves both.
            for (qsizetype i = 0; i < targets.size(); ++i)
                self->refreshHost(targets.at(i).first, targets.at(i).second, reads.at(i));
        });
    });
}

// Chooses how to reach one host. A paired one gets a client, which is connected once; any other is
// polled over HTTP at the address from its secret, or at the stored endpoint if it has none.
void FleetController::refreshHost(
    const QUuid &hostID, const QString &storedEndpoint, const SecretRead &read)
{
    // A host removed while its secret was read is left alone.
    if (!host(hostID))
        return;
    if (storedEndpoint.startsWith(kPairedPrefix) && read.value) {
        // A client in the map sends its updates by itself, so later ticks must not make a second
        // one.
        if (m_clients.contains(hostID))
            return;
        if (m_options.clientFactory) {
            if (auto client = m_options.clientFactory(*read.value)) {
                connectClient(hostID, std::move(client));
                return;
            }
        }
        // A link that does not parse falls through: it has no http(s) scheme either.
    }
    QString baseText = storedEndpoint;
    std::optional<QString> key;
    // Address and key are taken from the same credential, so the key goes with the address it was
    // saved for, even if the registry says otherwise.
    if (read.credential) {
        baseText = read.credential->endpoint;
        key = read.credential->bearerToken;
    }
    const QUrl base(baseText);
    const QString scheme = base.scheme().toLower();
    // A paired endpoint without a stored secret ends here as well, since its scheme is neither
    // http nor https.
    if (!base.isValid() || base.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    pollStatus(hostID, base, key);
}

void FleetController::warnIfPlain(const QUuid &hostID, const QUrl &url)
{
    if (const auto warning = m_plainWarnings.note(hostID, url))
        qCWarning(lcFleet).noquote() << *warning;
}

void FleetController::pollStatus(
    const QUuid &hostID, const QUrl &base, const std::optional<QString> &key)
{
    warnIfPlain(hostID, base);
    QUrl address = base;
    // Replaces any path of the base: one ending in /api is asked at /v1/fleet/status, not at
    // /api/v1/fleet/status.
    address.setPath(QStringLiteral("/v1/fleet/status"));
    QPointer<FleetController> self(this);
    // Asked without the key, which statusReplied() sends only after a good answer.
    send("GET", QNetworkRequest(address), {}, m_options.statusTimeoutMs,
        [self, hostID, base, key](const HttpResult &result) {
            if (self)
                self->statusReplied(hostID, base, key, result);
        });
}

// Records the answer to the status request and, given a good one and a key, goes on to ask for the
// projects. No HTTP answer means offline; one outside 200 to 399 means the host needs attention.
void FleetController::statusReplied(const QUuid &hostID, const QUrl &base,
    const std::optional<QString> &key, const HttpResult &result)
{
    if (result.transportError) {
        updateHost(hostID, [](model::FleetHost &h) { h.status = model::FleetHostStatus::offline; });
        Q_EMIT hostReplyHandled(hostID);
        return;
    }
    const bool good = isGoodStatus(result.status);
    const QJsonObject body = bodyObject(result.body);
    const QDateTime now = m_model.now();
    const bool registered = updateHost(hostID, [&](model::FleetHost &h) {
        if (!good) {
            h.status = model::FleetHostStatus::needsAttention;
            return;
        }
        h.status = model::FleetHostStatus::online;
        h.lastSeenAt = now;
        // A field that is left out or has the wrong type keeps its former value, and does not stop
        // the other from being read.
        if (const QJsonValue name = body.value(QLatin1String("name")); name.isString())
            h.name = name.toString();
        if (const auto capabilities = stringArray(body.value(QLatin1String("capabilities"))))
            h.capabilities = *capabilities;
    });
    // Sent even if the host has been removed. The projects request below sends it once more when
    // its own reply is in.
    Q_EMIT hostReplyHandled(hostID);
    if (!registered || !good || !key || key->isEmpty())
        return;
    QUrl address = base;
    address.setPath(QStringLiteral("/v1/projects"));
    QNetworkRequest request(address);
    request.setRawHeader("Authorization", "Bearer " + key->toUtf8());
    QPointer<FleetController> self(this);
    send("GET", request, {}, m_options.projectsTimeoutMs, [self, hostID](const HttpResult &reply) {
        if (self)
            self->projectsReplied(hostID, reply);
    });
}

void FleetController::projectsReplied(const QUuid &hostID, const HttpResult &result)
{
    if (result.transportError) {
        updateHost(hostID, [](model::FleetHost &h) { h.status = model::FleetHostStatus::offline; });
        Q_EMIT hostReplyHandled(hostID);
        return;
    }
    const QJsonValue data = bodyObject(result.body).value(QLatin1String("data"));
    // Stricter than isGoodStatus(): only a 2xx reply with an array replaces the paths. Otherwise
    // the former list and the status stay as they were.
    if (result.status >= 200 && result.status <= 299 && data.isArray()) {
        QStringList entries;
        for (const QJsonValue &item : data.toArray()) {
            const QJsonObject project = item.toObject();
            const QJsonValue id = project.value(QLatin1String("id"));
            const QJsonValue path = project.value(QLatin1String("path"));
            // An item without both texts is skipped. Id "a" with path "/x" is stored as "a|/x",
            // the form projectEntry() splits again.
            if (id.isString() && path.isString())
                entries.append(id.toString() + QLatin1Char('|') + path.toString());
        }
        updateHost(hostID, [&](model::FleetHost &h) { h.workspacePaths = entries; });
    }
    Q_EMIT hostReplyHandled(hostID);
}

// ---------------------------------------------------------------------------------------
// Paired hosts

void FleetController::connectClient(const QUuid &hostID, std::unique_ptr<FleetRemoteClient> owned)
{
    std::shared_ptr<FleetRemoteClient> client(std::move(owned));
    QPointer<FleetController> self(this);
    client->onStateChange = [self, hostID](FleetRemoteClient::State state) {
        if (self)
            self->clientStateChanged(hostID, state);
    };
    // The client itself holds this callback, so a shared pointer in it would keep the client alive
    // for good; a weak one does not.
    std::weak_ptr<FleetRemoteClient> weak = client;
    client->onReady = [weak] {
        if (const auto strong = weak.lock())
            strong->send(remote::RemoteEnvelope::make(QStringLiteral("hello")));
    };
    client->onMessage = [self, hostID](const remote::RemoteEnvelope &envelope) {
        if (self)
            self->clientMessage(hostID, envelope);
    };
    // In the map before start(), so a message that arrives during the start already finds its
    // client in deliverPending().
    m_clients.insert(hostID, client);
    client->start();
}

// Every state but connected shows the host as offline; lastSeenAt then keeps the time of the last
// contact.
void FleetController::clientStateChanged(const QUuid &hostID, FleetRemoteClient::State state)
{
    const QDateTime now = m_model.now();
    updateHost(hostID, [&](model::FleetHost &h) {
        if (state == FleetRemoteClient::State::connected) {
            h.status = model::FleetHostStatus::online;
            h.lastSeenAt = now;
        } else {
            h.status = model::FleetHostStatus::offline;
        }
    });
}

// Takes a snapshot as the full picture of a paired host: capabilities and paths are replaced, not
// merged. Envelopes without a snapshot are ignored. The copy in m_snapshots is what dispatchTask()
// later picks a project from.
void FleetController::clientMessage(const QUuid &hostID, const remote::RemoteEnvelope &envelope)
{
    if (!envelope.snapshot)
        return;
    const remote::RemoteSnapshot &snapshot = *envelope.snapshot;
    m_snapshots.insert(hostID, snapshot);
    const QDateTime now = m_model.now();
    updateHost(hostID, [&](model::FleetHost &h) {
        h.name = snapshot.hostName;
        h.status = statusOfSnapshot(snapshot.connectionStatus);
        h.capabilities.clear();
        for (const auto &provider :
            snapshot.providers.value_or(QList<remote::RemoteProviderDescriptor>())) {
            if (provider.available)
                h.capabilities.append(provider.shortLabel);
        }
        // For a paired host these are plain paths, unlike the "id|path" entries that
        // projectsReplied() stores.
        h.workspacePaths.clear();
        for (const auto &workspace : snapshot.workspaces)
            h.workspacePaths.append(workspace.path);
        h.lastSeenAt = now;
    });
    deliverPending(hostID, snapshot);
}

// The second half of a dispatch to a paired host. dispatchTask() asked for a new thread and left
// the prompt in m_pending; each snapshot is searched for that thread, and the first match gets the
// prompt.
void FleetController::deliverPending(const QUuid &hostID, const remote::RemoteSnapshot &snapshot)
{
    const auto pending = m_pending.constFind(hostID);
    if (pending == m_pending.constEnd())
        return;
    // With a limit of 60 s, for example, a prompt aged exactly 60 s may still go out, while one
    // aged 61 s is dropped.
    if (pending->since.secsTo(m_model.now()) > m_options.pendingPromptSeconds) {
        m_pending.remove(hostID);
        return;
    }
    // Only a conversation that did not exist at dispatch, in the project chosen then, is
    // the one the "new_thread" made; any other snapshot (older, after a reconnect, or with
    // the host's user elsewhere) keeps the prompt waiting.
    const remote::RemoteWorkspace *project = nullptr;
    for (const auto &workspace : snapshot.workspaces) {
        if (workspace.id == pending->projectID) {
            project = &workspace;
            break;
        }
    }
    if (!project)
        return;
    std::optional<QString> target;
    // The thread selected on the host is preferred, provided that it is new and really listed in
    // the chosen project.
    if (snapshot.selectedWorkspaceID == pending->projectID && snapshot.selectedThreadID
        && !pending->knownThreads.contains(*snapshot.selectedThreadID)) {
        for (const auto &thread : project->threads) {
            if (thread.id == *snapshot.selectedThreadID)
                target = thread.id;
        }
    }
    // Otherwise the first unknown thread in the project's order is taken: with a and b known, a
    // list of c, a, b gives c.
    if (!target) {
        for (const auto &thread : project->threads) {
            if (!pending->knownThreads.contains(thread.id)) {
                target = thread.id;
                break;
            }
        }
    }
    if (!target)
        return;
    remote::RemoteEnvelope prompt = remote::RemoteEnvelope::make(QStringLiteral("prompt"));
    prompt.workspaceID = pending->projectID;
    prompt.threadID = *target;
    prompt.text = pending->text;
    // Removed before the send, so a later snapshot cannot deliver the prompt twice. pending points
    // into the map and must not be used after this line, which is why the envelope is filled
    // first.
    m_pending.remove(hostID);
    if (const auto client = m_clients.value(hostID))
        client->send(prompt);
}

void FleetController::dropExpiredPrompts()
{
    // The same limit as in deliverPending(), applied at every refresh, so prompts also expire for
    // hosts that send no more snapshots.
    const QDateTime now = m_model.now();
    m_pending.removeIf([&](const auto &entry) {
        return entry.value().since.secsTo(now) > m_options.pendingPromptSeconds;
    });
}

// ---------------------------------------------------------------------------------------
// Dispatch

QString FleetController::chosenProvider() const
{
    // The provider active now comes first, then the selected thread's own choice, and only then
    // the routing mode.
    if (const auto active = m_model.activeProvider())
        return model::rawValue(*active);
    if (const auto thread = m_model.selectedThread(); thread && thread->preferredProvider)
        return model::rawValue(*thread->preferredProvider);
    switch (m_model.routingMode()) {
    case model::ProviderRoutingMode::automatic:
        return model::rawValue(model::AgentProvider::grok);
    case model::ProviderRoutingMode::localFirst:
        return model::rawValue(model::AgentProvider::local);
    // The two modes above do not name a provider and so map to fixed ones; the raw value of any
    // other mode is passed on as the provider name.
    default:
        return model::rawValue(m_model.routingMode());
    }
}

// Sends a prompt to a host in one of two ways. With a client and a snapshot at hand, it asks for a
// new thread and parks the prompt for deliverPending(); otherwise it reads the secret and lets
// dispatchJob() post a job over HTTP. Errors go to the model's error message.
void FleetController::dispatchTask(const QUuid &hostID, const QString &prompt)
{
    const QString trimmed = prompt.trimmed();
    const auto target = host(hostID);
    if (trimmed.isEmpty() || !target) {
        m_model.setErrorMessage(kChooseHost);
        return;
    }
    const auto selected = m_model.selectedWorkspace();
    const std::optional<QString> selectedPath
        = selected ? std::optional<QString>(selected->path) : std::nullopt;

    const auto client = m_clients.value(hostID);
    const auto snapshot = m_snapshots.constFind(hostID);
    if (client && snapshot != m_snapshots.constEnd()) {
        if (snapshot->workspaces.isEmpty()) {
            m_model.setErrorMessage(kNoRemoteProject);
            return;
        }
        // The host's first project is the fallback when no path equals that of the workspace
        // selected here.
        const remote::RemoteWorkspace *chosen = &snapshot->workspaces.first();
        if (selectedPath) {
            for (const auto &workspace : snapshot->workspaces) {
                if (workspace.path == *selectedPath) {
                    chosen = &workspace;
                    break;
                }
            }
        }
        PendingPrompt pending { trimmed, chosen->id, {}, m_model.now() };
        // Notes every thread the project has now, so that one missing from the set later must be
        // new.
        for (const auto &thread : chosen->threads)
            pending.knownThreads.insert(thread.id);
        // Entered before the request goes out. There is one place per host, so a second dispatch
        // replaces a prompt that is still waiting.
        m_pending.insert(hostID, pending);
        remote::RemoteEnvelope newThread
            = remote::RemoteEnvelope::make(QStringLiteral("new_thread"));
        newThread.workspaceID = chosen->id;
        client->send(newThread);
        return;
    }

    if (!target->endpoint) {
        m_model.setErrorMessage(kNeedsKey);
        return;
    }
    // Provider, permission mode and selected path are fixed now, because the user may change them
    // while the secret is being read.
    const QString provider = chosenProvider();
    const QString permissionMode = model::rawValue(m_model.permissionMode());
    QPointer<FleetController> self(this);
    readSecret(hostID,
        [self, hostID, trimmed, selectedPath, provider, permissionMode](const SecretRead &read) {
            if (self)
                self->dispatchJob(hostID, trimmed, selectedPath, provider, permissionMode, read);
        });
}

// Posts the job once the secret is known. The host is looked up again, as it may have been removed
// in the meantime. The job needs a key that is not empty, a valid address and a project the host
// has listed.
void FleetController::dispatchJob(const QUuid &hostID, const QString &prompt,
    const std::optional<QString> &selectedPath, const QString &provider,
    const QString &permissionMode, const SecretRead &read)
{
    const auto target = host(hostID);
    if (!target) {
        m_model.setErrorMessage(kChooseHost);
        return;
    }
    const bool hasKey = read.credential && read.credential->bearerToken
        && !read.credential->bearerToken->isEmpty();
    const QUrl base = read.credential ? QUrl(read.credential->endpoint) : QUrl();
    if (!hasKey || !base.isValid()) {
        m_model.setErrorMessage(kNeedsKey);
        return;
    }
    std::optional<ProjectEntry> chosen;
    if (!target->workspacePaths.isEmpty()) {
        if (selectedPath) {
            for (const auto &entry : target->workspacePaths) {
                const auto parsed = projectEntry(entry);
                if (parsed && parsed->path == *selectedPath) {
                    chosen = parsed;
                    break;
                }
            }
        }
        // With entries "a|/x" and "b|/y", a selected path /y gives project b, while /z or no
        // selection gives a.
        if (!chosen)
            chosen = projectEntry(target->workspacePaths.first());
    }
    // An empty project list, or a first entry that holds nothing but the bar, ends here.
    if (!chosen || chosen->id.isEmpty()) {
        m_model.setErrorMessage(kNoAllowedProject);
        return;
    }

    warnIfPlain(hostID, base);
    QUrl address = base;
    address.setPath(QStringLiteral("/v1/jobs"));
    QNetworkRequest request(address);
    request.setRawHeader("Authorization", "Bearer " + read.credential->bearerToken->toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    // A new value for each dispatch lets a server recognise a repeat of the same request, while
    // sending the same prompt twice still makes two jobs.
    request.setRawHeader(
        "Idempotency-Key", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
    QJsonObject body;
    body.insert(QStringLiteral("project_id"), chosen->id);
    body.insert(QStringLiteral("provider"), provider);
    body.insert(QStringLiteral("prompt"), prompt);
    body.insert(QStringLiteral("permission_mode"), permissionMode);
    QPointer<FleetController> self(this);
    send("POST", request, QJsonDocument(body).toJson(QJsonDocument::Compact),
        m_options.jobTimeoutMs, [self, hostID](const HttpResult &result) {
            if (!self)
                return;
            // Three outcomes: a transport error, 202 for an accepted job, and any other status,
            // another 2xx included, which is shown as a rejection.
            if (result.transportError) {
                self->m_model.setErrorMessage(kCouldNotDispatch + *result.transportError);
            } else if (result.status == 202) {
                const QDateTime now = self->m_model.now();
                self->updateHost(hostID, [&](model::FleetHost &h) {
                    h.status = model::FleetHostStatus::busy;
                    h.lastSeenAt = now;
                });
            } else {
                // The server's own words are shown if they can be read; otherwise the status
                // stands in, such as "HTTP 500".
                const auto text = validUtf8(result.body);
                self->m_model.setErrorMessage(kRejected
                    + (text ? *text : QStringLiteral("HTTP ") + QString::number(result.status)));
            }
            Q_EMIT self->hostReplyHandled(hostID);
        });
}

// ---------------------------------------------------------------------------------------
// HTTP

void FleetController::send(const QByteArray &verb, QNetworkRequest request, const QByteArray &body,
    int timeoutMs, std::function<void(const HttpResult &)> done)
{
    // A refresh of many hosts would start every request in one pass of the event loop;
    // they are started a few per pass instead, so the loop stays responsive.
    m_sendQueue.append([this, verb, request, body, timeoutMs, done] {
        startRequest(verb, request, body, timeoutMs, done);
    });
    // A timer that is already waiting will reach the new request too, in its turn.
    if (!m_sendTimer.isActive())
        m_sendTimer.start();
}

// Starts the oldest requests first and comes back in the next pass for the rest. With a limit of
// 4, for example, 10 queued requests start as 4, 4 and 2.
void FleetController::startQueuedRequests()
{
    for (int i = 0; i < kRequestsPerPass && !m_sendQueue.isEmpty(); ++i)
        m_sendQueue.takeFirst()();
    if (!m_sendQueue.isEmpty())
        m_sendTimer.start();
}

// Made at the first request, so a controller that sends none has no access manager.
QNetworkAccessManager &FleetController::network()
{
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        // Replies must not follow redirects: Qt would carry every header, the key included,
        // to wherever a 3xx points.
        m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *m_network;
}

// Sends one request and calls done when the reply finishes. A body over the limit can leave status
// and body set beside transportError, so callers must look at transportError first.
void FleetController::startRequest(const QByteArray &verb, QNetworkRequest request,
    const QByteArray &body, int timeoutMs, std::function<void(const HttpResult &)> done)
{
    // A request's own attribute takes precedence over the manager's policy, so it is set here as
    // well.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A time-out aborts the reply with a network-layer error, so done gets it as a transport
    // error.
    request.setTransferTimeout(timeoutMs);
    if (m_options.tls)
        request.setSslConfiguration(*m_options.tls);
    // Any verb but POST is sent as a GET, without the body.
    QNetworkReply *reply = verb == "POST" ? network().post(request, body) : network().get(request);
    const qint64 limit = m_options.maxReplyBytes;
    // Shared by the two handlers below: abort() also leads to finished, where this flag tells an
    // oversized reply from other failures.
    auto oversize = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, reply,
        [reply, oversize, limit](qint64 received, qint64 total) {
            // total is the announced length, or -1 if unknown. A reply that announces too much is
            // stopped early, and one of unknown length as soon as too much has come in. The flag
            // is set before abort(), because finished may be emitted from within that call.
            if (!*oversize && (received > limit || total > limit)) {
                *oversize = true;
                reply->abort();
            }
        });
    connect(reply, &QNetworkReply::finished, this, [reply, oversize, limit, done] {
        reply->deleteLater();
        HttpResult result;
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A refused connection has error 1 and no status, so it is a transport failure; a 404 has
        // error 203 with its status and is passed on as a reply.
        const auto error = reply->error();
        // Network-layer and proxy failures (time-outs and refusals among them) have codes
        // below 200; content and server errors carry an HTTP status and are replies.
        const bool transport
            = !code.isValid() || (error != QNetworkReply::NoError && int(error) < 200);
        if (*oversize) {
            result.transportError
                = QStringLiteral("The reply was larger than %1 bytes.").arg(limit);
        } else if (transport) {
            result.transportError = reply->errorString();
        } else {
            result.status = code.toInt();
            // Measured once more on the bytes in hand, in case the limit was passed without a
            // progress signal.
            result.body = reply->readAll();
            if (result.body.size() > limit)
                result.transportError
                    = QStringLiteral("The reply was larger than %1 bytes.").arg(limit);
        }
        done(result);
    });
}

} // namespace kestrove::fleet
