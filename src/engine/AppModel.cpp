/*
 * Holds the state the application shares (projects and conversations, the selection, modes,
 * provider and remote status) and announces changes through Qt signals, while helper objects and
 * replaceable services do the longer work. Construction builds those services first, then restores
 * projects, selection and settings; the remaining start-up work runs at once or waits for
 * startBackgroundWork(). Run state is kept per conversation in m_executions, and m_shownKey
 * chooses which one is on screen, with m_unattached standing in when that conversation has none.
 * Setters for the shown run write to that runtime, and announceShownState() compares it with what
 * was last announced to decide which signals to emit. Slow work goes to a thread pool and returns
 * to the main thread through a guarded pointer, where it checks that its result still applies.
 */
#include "engine/AppModel.h"

#include "engine/CheckpointOperations.h"
#include "engine/DraftsAndNavigation.h"
#include "engine/ForkAndCompare.h"
#include "engine/InterfaceScale.h"
#include "engine/ProjectContextOperations.h"
#include "engine/PromptPipeline.h"
#include "engine/RunActivities.h"
#include "engine/SessionControls.h"
#include "engine/SettingsKeys.h"
#include "engine/ThreadManagement.h"
#include "engine/WorkspaceListModel.h"
#include "engine/WorkspaceLookup.h"
#include "engine/WorkspacePaths.h"

#include "agents/TaskletConfiguration.h"
#include "platform/SecretStore.h"

#include "model/OrchestrationStore.h"
#include "model/ProviderRegistry.h"
#include "model/StoredListReader.h"
#include "model/Uuid.h"
#include "model/WorkspaceStore.h"

#include "platform/KeptAside.h"
#include "platform/MainThread.h"
#include "platform/TaskNotifications.h"
#include "platform/TerminalHandoff.h"

#include "safety/GitWorkspaceService.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <utility>

#include <algorithm>
#include <cmath>

namespace kestrove::engine {

namespace {

// A missing setting and one that is not a string both read as no id, so the callers fall back to
// their default selection.
std::optional<QUuid> storedUuid(const platform::UserDefaults &defaults, const QString &key)
{
    const auto value = defaults.value(key);
    if (!value || !value->isString())
        return std::nullopt;
    return model::parseUuid(value->toString());
}

// With no id the store is handed an empty optional instead of an empty text, which keeps "nothing
// selected" distinct from a stored value.
void storeUuidInBackground(
    model::WorkspaceStore &store, const QString &key, const std::optional<QUuid> &id)
{
    store.setValueInBackground(
        key, id ? std::optional<QJsonValue>(model::uuidText(*id)) : std::nullopt);
}

using Kind = model::ConnectionState::Kind;

// Ready, failed and idle all count as not busy, so the gates built on this open again after a
// failure.
bool isBusy(const model::ConnectionState &state)
{
    return state.kind() == Kind::connecting || state.kind() == Kind::working;
}

// There is no default case, so a compiler that checks enum switches can point here when a state is
// added. The return after the switch covers a value outside the enum.
QString stateName(const model::ConnectionState &state)
{
    switch (state.kind()) {
    case Kind::idle:
        return QStringLiteral("idle");
    case Kind::connecting:
        return QStringLiteral("connecting");
    case Kind::ready:
        return QStringLiteral("ready");
    case Kind::working:
        return QStringLiteral("working");
    case Kind::failed:
        return QStringLiteral("failed");
    }
    return {};
}

} // namespace

// The decomposed General path is made from the plain one in the initialiser list. Members are
// initialised in the order the header declares them, so the plain path must be declared first. The
// numbered steps in the body also depend on their order: services exist before data is loaded, and
// projects before the selection that refers to them.
AppModel::AppModel(AppModelEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_generalWorkspacePath(model::WorkspaceStore::generalWorkspacePath())
    , m_generalWorkspacePathDecomposed(
          m_generalWorkspacePath.normalized(QString::NormalizationForm_D))
    , m_selectedSection(model::AppSection::chat)
    , m_permissionMode(model::GrokPermissionMode::ask)
    , m_routingMode(model::ProviderRoutingMode::automatic)
    , m_workflowMode(model::TaskWorkflowMode::build)
    , m_gitSnapshot(model::GitWorkspaceSnapshot::unavailable())
{
    // The model keeps the address of the settings object and does not own it, so one supplied by
    // the environment has to outlive the model.
    m_defaults
        = m_environment.defaults ? m_environment.defaults : &platform::UserDefaults::shared();
    // The clock has to be set before the next three lines, since now() reads it.
    m_clock = m_environment.clock ? m_environment.clock : platform::Clock::shared();
    m_unattached = std::make_shared<ThreadExecutionRuntime>(now());
    m_projectContext = model::ProjectContextProfile::createEmpty(now());
    m_diagnosticReport = model::DiagnosticReport::create(now());

    // 1. The owned services, before anything is loaded.
    createServices();
    // 2. The workspace list, with the runs that were cut off by the last quit.
    restoreWorkspaces();
    // 3. The selection (its transcript is decoded in the background).
    restoreSelection();
    // An unreadable transcript is reported through setErrorMessage(), which writes to the shown
    // runtime; m_unattached therefore has to exist by now.
    openTranscript(m_shownKey);
    // 4. The settings.
    restoreSettings();
    // 5. The pairing key arrives later, in the background.
    m_remoteSecret.reset();
    // 6. Whether a Tasklet webhook is stored (a secret-store read, off the main thread). The
    //    keyring answers when it does, never in time for the window's first frame: when the
    //    background waits for that frame, so does the question (a call on the session bus).
    if (!m_environment.backgroundAfterFirstFrame)
        loadTaskletConfiguration();
    // 7. The address advertised to paired devices.
    if (!m_environment.backgroundAfterFirstFrame)
        remoteAdvertisedHost();
    // 8. The Imagine library.
    m_imagine->loadLibrary();
    // 9. The orchestration records.
    loadOrchestrationRecords();
    // 10. The context of the restored workspace.
    if (const auto restored = selectedWorkspace())
        reloadProjectContext(*restored);
    // 11. The remote host's wiring (the server is not started here).
    m_remoteHost->configure();
    // 12-15. The background start, unless it waits for the window's first frame; the
    //     model lists the composer shows are there for that frame all the same.
    if (m_environment.backgroundAfterFirstFrame) {
        // Where the runtimes are installed is known from the start, as the views expect
        // (an installed runtime's version is asked with it).
        refreshInstallStatuses();
        m_sessionControls->addConnectorOptions();
        // The Git snapshot shows as on its way, as it would be had its child started.
        m_gitRefreshing = effectiveWorkspacePath().has_value();
    } else {
        // This runs the same steps that a deferred start runs later, and sets m_backgroundStarted,
        // so a later call from outside returns at once.
        startBackgroundWork();
    }
    // 16. The Personal Gateway gets the model's context, last of all; with the background
    //     start, so its listener and its queued jobs do not compete with the first frame.
    if (!m_environment.backgroundAfterFirstFrame)
        connectPersonalGateway();
}

// Runs the part of start-up that may wait for the window's first frame, once per model. When it
// did wait, it also does what the constructor left out: the advertised address, the switch
// defaults, the Tasklet lookup and the gateway connection. When it did not, the constructor does
// those itself before or after this call.
void AppModel::startBackgroundWork()
{
    if (m_backgroundStarted)
        return;
    m_backgroundStarted = true;
    // The writer is let go before the saves and settings below, as createServices() may have held
    // it back.
    m_store->releaseWriter();
    // The flag is cleared as it is read, so the destructor does not save the same marks a second
    // time.
    if (std::exchange(m_marksUnsaved, false))
        saveWorkspaces();
    const bool waited = m_environment.backgroundAfterFirstFrame;
    if (waited) {
        // Called for its side effect: the first call asks the remote host for its address and
        // caches it; the result is not needed here.
        remoteAdvertisedHost();
        writeSwitchDefaults();
        loadTaskletConfiguration();
    }
    // 12. The pairing key, only when remote access is on: otherwise nothing touches the
    //     keyring for it until the user switches it on.
    if (m_remoteEnabled)
        loadRemoteSecret();
    // 13. Background refreshes.
    startRefreshes();
    // 14. Timers.
    startTimers();
    // 15. The fleet.
    m_fleet->refreshFleet();
    // 16. The Personal Gateway, when it waited for the window.
    if (waited)
        connectPersonalGateway();
    Q_EMIT backgroundStartedChanged();
}

AppModel::~AppModel()
{
    // The prompt pipeline hands over its pending save first; the store then writes what is
    // still waiting before it goes; nothing else is stopped.
    m_turnPipeline.reset();
    // Reached with the flag still set when the model goes before its background start, for
    // instance when the program quits early. The store must still exist here, since it takes the
    // save.
    if (std::exchange(m_marksUnsaved, false))
        saveWorkspaces();
    m_store.reset();
}

// The timestamps made in this class come from here, so a clock supplied by the environment governs
// run times and new runtimes alike.
QDateTime AppModel::now() const
{
    return m_clock->now();
}

// ---------------------------------------------------------------------------------------
// Publishing

template <typename T> void AppModel::publish(T &field, T value, void (AppModel::*signal)())
{
    // An equal value is neither stored nor announced, so a caller with a side effect that must
    // happen regardless has to do it outside publish().
    if (field == value)
        return;
    // The field changes before the signal goes out, so a slot that reads the property back gets
    // the new value.
    field = std::move(value);
    Q_EMIT(this->*signal)();
}

// ---------------------------------------------------------------------------------------
// Start-up

void AppModel::createServices()
{
    // A slot is never left null: without a factory, or when the factory returns nothing, it gets a
    // default-constructed object of the slot's own type. The rest of the class can therefore call
    // the services without checking them.
    auto build = [this](auto &factory, auto &slot) {
        using Share = typename std::remove_reference_t<decltype(slot)>::element_type;
        if (factory)
            slot = factory(*this);
        if (!slot)
            slot = std::make_unique<Share>();
    };
    // The remote host is built through a unique pointer, because that is what the factories
    // return, and then moved into a shared one. Key loading and rotation run on pool threads and
    // hold a reference of their own, so the host can outlive the model until they finish.
    std::unique_ptr<RemoteHostShare> remote;
    build(m_environment.remoteHost, remote);
    m_remoteHost = std::move(remote);
    build(m_environment.personalGateway, m_personalGateway);
    build(m_environment.providerSetup, m_providerSetup);
    build(m_environment.fleet, m_fleet);
    build(m_environment.imagine, m_imagine);
    build(m_environment.turnPipeline, m_turnPipeline);
    // The test is on the factory and not on the slot, which build() has already filled. A factory
    // that returns nothing thus leaves the plain default in place, and promptPipeline() then finds
    // no PromptPipeline.
    if (!m_environment.turnPipeline)
        m_turnPipeline = std::make_unique<PromptPipeline>(*this);
    // Each executable lookup starts from its default and is replaced only where the environment
    // supplies one, so one of the two can be overridden alone.
    SessionControls::Locators locators = SessionControls::defaultLocators();
    if (m_environment.grokModelsExecutable)
        locators.grok = m_environment.grokModelsExecutable;
    if (m_environment.codexDiscoveryExecutable)
        locators.codex = m_environment.codexDiscoveryExecutable;
    // These helpers receive a model whose projects, selection and settings are not restored yet,
    // so their constructors must not rely on that state.
    m_sessionControls = std::make_unique<SessionControls>(*this, std::move(locators));
    m_runActivities = std::make_unique<RunActivities>(*this);
    m_drafts = std::make_unique<DraftsAndNavigation>(*this);
    m_threadManagement = std::make_unique<ThreadManagement>(*this);
    m_forkAndCompare = std::make_unique<ForkAndCompare>(*this);
    m_checkpoints = std::make_unique<CheckpointOperations>(*this);
    m_projectContextOperations = std::make_unique<ProjectContextOperations>(*this);
    // The helpers follow the announcements they need.
    for (auto signal : { &AppModel::routingModeChanged, &AppModel::activeProviderChanged,
             &AppModel::providerModelOptionsChanged, &AppModel::selectedWorkspaceIDChanged,
             &AppModel::selectedThreadIDChanged, &AppModel::connectionStateChanged,
             &AppModel::gatesChanged })
        connect(this, signal, m_sessionControls.get(), &SessionControls::announce);
    connect(this, &AppModel::workspacesChanged, m_sessionControls.get(),
        &SessionControls::workspacesChanged);
    connect(
        this, &AppModel::threadChanged, m_sessionControls.get(), &SessionControls::threadChanged);
    // The runs live in the conversations; the recent tasks follow the section and selection.
    connect(
        this, &AppModel::threadChanged, m_runActivities.get(), &RunActivities::activitiesChanged);
    // One change can fire several of these signals: selecting another project's conversation
    // announces both ids. The slot therefore has to stand being called repeatedly for a single
    // user action.
    for (auto signal : { &AppModel::workspacesChanged, &AppModel::selectedWorkspaceIDChanged,
             &AppModel::selectedThreadIDChanged, &AppModel::selectedSectionChanged })
        connect(this, signal, m_runActivities.get(), &RunActivities::activitiesChanged);
    // Every collaborator that wants the prompt field focused speaks through one signal.
    connect(m_threadManagement.get(), &ThreadManagement::focusComposerRequested, this,
        &AppModel::focusComposerRequested);
    connect(m_forkAndCompare.get(), &ForkAndCompare::focusComposerRequested, this,
        &AppModel::focusComposerRequested);
    // With another pipeline supplied by the environment this is null and there is nothing to
    // connect.
    if (PromptPipeline *pipeline = promptPipeline())
        connect(pipeline, &PromptPipeline::focusComposerRequested, this,
            &AppModel::focusComposerRequested);

    // The store has to exist before restoreWorkspaces(), which loads through it, and before any
    // selection change, which writes through it.
    m_store = std::make_unique<model::WorkspaceStore>(*m_defaults);
    // Its disk writes (a first start's list, a missing index) wait with the background start.
    if (m_environment.backgroundAfterFirstFrame)
        m_store->holdWriter();
    // Owned through its QObject parent, so it is deleted by the base class after this class's own
    // members are gone. Its destructor must not read the model.
    m_workspaceList = new WorkspaceListModel(*this, this);
    connect(this, &AppModel::workspacesChanged, m_workspaceList, &WorkspaceListModel::refresh);
    connect(this, &AppModel::selectedWorkspaceIDChanged, m_workspaceList,
        &WorkspaceListModel::selectionChanged);
}

namespace {
// There are two cases. When the damaged list was set aside, the message names the place it was
// kept; otherwise it says that saving is suspended, with the error in brackets if there is one.
QString unreadableListMessage(const model::WorkspaceStore::UnreadableList &list)
{
    const QString what = QStringLiteral("Your saved projects and conversations");
    if (!list.keptAs.isEmpty())
        return platform::KeptAside::message(what, list.keptAs, list.error);
    // Not set aside: nothing is saved over it until it can be.
    const QString why
        = list.error.isEmpty() ? QString() : QStringLiteral(" (") + list.error + QLatin1Char(')');
    return what
        + QStringLiteral(" could not be read. kestrove leaves them untouched and saves nothing "
                         "until it can set them aside")
        + why + QLatin1Char('.');
}
} // namespace

// Loads the projects and corrects runs left active by a process that ended. Such a run can have no
// agent behind it any more, and leaving it active would make it count as work in progress.
void AppModel::restoreWorkspaces()
{
    // Captured by reference and set inside the load, so it means something only after load() has
    // returned.
    bool changed = false;
    // The list the program started reading early is the store's to take, once.
    const std::shared_ptr<model::StoredListReadAhead> ahead = std::move(m_environment.storedList);
    // The runs are marked as the store loads the list, before the list shares its records
    // with the store's copy of what is stored: nothing is copied for them.
    QList<model::Workspace> list = m_store->load(
        [this, &changed](const model::ChatThread &thread) -> std::optional<model::ChatThread> {
            // An empty result tells the store to keep the conversation as it is. Only
            // conversations with at least one active run are copied.
            if (std::none_of(thread.runs.cbegin(), thread.runs.cend(),
                    [](const model::RunRecord &run) { return model::isActive(run.status); }))
                return std::nullopt;
            model::ChatThread marked = thread;
            for (auto &run : marked.runs) {
                // Runs that had already ended keep their status and times. With one completed and
                // one running, only the second becomes interrupted.
                if (!model::isActive(run.status))
                    continue;
                run.status = model::RunRecordStatus::interrupted;
                run.statusMessage
                    = QStringLiteral("kestrove restarted before this run reported completion.");
                run.updatedAt = now();
                run.completedAt = now();
            }
            changed = true;
            return marked;
        },
        ahead);
    m_workspaces = std::move(list);
    // When the background work waits for the window's first frame, so does saving the marks:
    // the store's writer would share the start-up's cores with that frame. Nothing is lost
    // meanwhile: the runs are stored as running still, and a start after a kill marks them
    // again.
    if (changed && m_environment.backgroundAfterFirstFrame)
        m_marksUnsaved = true;
    else if (changed)
        saveWorkspaces();
    // Starting with the General project alone must not look like the user's work is gone.
    if (const auto unreadable = m_store->unreadableList())
        setErrorMessage(unreadableListMessage(*unreadable));
}

// Falls back step by step: the stored project if it is still listed, otherwise the first one; then
// the stored conversation if it is in that project, otherwise its first one. With an empty list,
// or a project without conversations, the matching id stays empty.
void AppModel::restoreSelection()
{
    const auto storedWorkspace = storedUuid(*m_defaults, keys::selectedWorkspace);
    const qsizetype stored
        = storedWorkspace ? lookup::workspaceIndex(m_workspaces, *storedWorkspace) : -1;
    // Points into m_workspaces, so the list must not change until the ids have been copied out
    // below.
    const model::Workspace *restored = stored >= 0 ? &m_workspaces.at(stored) : nullptr;
    if (!restored && !m_workspaces.isEmpty())
        restored = &m_workspaces.constFirst();

    std::optional<QUuid> threadID;
    if (restored) {
        // The conversation is looked up inside the restored project only. After a fallback to
        // another project, the stored id finds nothing there and the first conversation is taken.
        const auto storedThread = storedUuid(*m_defaults, keys::selectedThread);
        if (storedThread && lookup::threadIndex(*restored, *storedThread) >= 0)
            threadID = *storedThread;
        if (!threadID && !restored->threads.isEmpty())
            threadID = restored->threads.constFirst().id;
    }

    // Assigned directly, without the signals and the writes to the settings that selectExecution()
    // makes: this is what was stored, not a new choice by the user.
    m_selectedWorkspaceID = restored ? std::optional<QUuid>(restored->id) : std::nullopt;
    m_selectedThreadID = threadID;
    m_shownKey = ThreadExecutionKey::make(m_selectedWorkspaceID, m_selectedThreadID);
}

void AppModel::restoreSettings()
{
    // A missing or non-string setting becomes an empty text. Text that names no mode gives way to
    // the default after value_or: ask, automatic and build.
    const auto raw = [this](const QString &key) {
        const auto value = m_defaults->value(key);
        return value && value->isString() ? value->toString() : QString();
    };
    m_permissionMode = model::fromRawValue<model::GrokPermissionMode>(raw(keys::permissionMode))
                           .value_or(model::GrokPermissionMode::ask);
    m_routingMode = model::fromRawValue<model::ProviderRoutingMode>(raw(keys::routingMode))
                        .value_or(model::ProviderRoutingMode::automatic);
    m_workflowMode = model::fromRawValue<model::TaskWorkflowMode>(raw(keys::workflowMode))
                         .value_or(model::TaskWorkflowMode::build);

    // Two switches default to on, and the default is written, so that a stored false is the
    // only way to turn them off: at once, or with the background start when that waits for
    // the window's first frame (each write waits for the disk).
    const auto switchOnByDefault = [this](const QString &key) {
        // The key is remembered for writeSwitchDefaults() and the switch is reported as on right
        // away, so the model's state does not depend on when the write happens.
        if (!m_defaults->hasBool(key)) {
            m_unwrittenSwitches.append(key);
            return true;
        }
        return m_defaults->boolean(key, true);
    };
    m_noMeteredAPIs = switchOnByDefault(keys::noMeteredAPIs);
    m_externalSessionImportEnabled = switchOnByDefault(keys::externalSessionImport);
    if (!m_environment.backgroundAfterFirstFrame)
        writeSwitchDefaults();

    // Zero doubles as "never set": an absent key reads as 0 and becomes 1.0, the normal size.
    double scale = m_defaults->number(keys::interfaceScale, 0);
    if (scale == 0)
        scale = 1.0;
    // The stored number is snapped as well, so a value edited by hand or written with other steps
    // still ends on a scale the model uses.
    m_interfaceScale = snapInterfaceScale(scale);

    // Remote access is off unless stored as on, and unlike the two switches above this default is
    // not written.
    m_remoteEnabled = m_defaults->boolean(keys::remoteHostEnabled, false);
}

// The list of keys is emptied as it is taken, so a repeated call writes nothing.
void AppModel::writeSwitchDefaults()
{
    // A switch the user set meanwhile is stored as set; only a key still absent takes the
    // default.
    for (const QString &key : std::exchange(m_unwrittenSwitches, {})) {
        if (!m_defaults->hasBool(key))
            m_defaults->setValue(key, true);
    }
}

void AppModel::loadTaskletConfiguration()
{
    // The webhook lives in the secret store, which answers when the keyring does; the flag
    // and the address are applied when the answer comes back. When no webhook was ever
    // stored, the keyring is not asked.
    using agents::TaskletConfiguration;
    using Status = platform::SecretStore::Status;
    // Compared with false on purpose: only a known absence skips the read, while an unknown one
    // still asks the store.
    if (platform::SecretPresence::known(
            TaskletConfiguration::service, TaskletConfiguration::account)
        == false)
        return;
    platform::SecretStore::shared().readAsync(TaskletConfiguration::service,
        TaskletConfiguration::account, this, [this](Status status, const QByteArray &data) {
            // A failed read says nothing about whether a webhook exists, so it is not recorded.
            // Noting it as absent would keep later calls from asking.
            if (status != Status::Failed)
                platform::SecretPresence::note(TaskletConfiguration::service,
                    TaskletConfiguration::account, status == Status::Ok);
            QString text;
            if (status == Status::Ok)
                text = TaskletConfiguration::decodedWebhook(data);
            setTaskletWebhook(TaskletConfiguration::validatedWebhookURL(text));
        });
}

// Read on the calling thread and assigned without signals, before the constructor reaches the
// steps that may use these records.
void AppModel::loadOrchestrationRecords()
{
    m_fleetHosts = model::OrchestrationStore::loadFleet();
    m_automations = model::OrchestrationStore::loadAutomations();
    m_usageLedger = model::OrchestrationStore::loadUsageLedger();
    m_reviewAnnotations = model::OrchestrationStore::loadReviewAnnotations();
}

// Fetches the pairing key on a pool thread and starts the remote host once the key is back, if
// remote access is still on. If no key comes back, the request flag stays set and this run does
// not ask again; rotateRemoteAccessKey() is then the way to get one.
void AppModel::loadRemoteSecret()
{
    // Read once per run: after a failed rotation the old key must not come back by
    // switching off and on.
    if (m_remoteSecretRequested)
        return;
    m_remoteSecretRequested = true;
    QPointer<AppModel> self(this);
    // The worker uses this reference and not the model, which may be destroyed while the secret
    // store is still answering. The guarded pointer is looked through only on the main thread.
    std::shared_ptr<RemoteHostShare> remote = m_remoteHost;
    QThreadPool::globalInstance()->start([self, remote] {
        const auto secret = remote->loadOrCreateSecret();
        platform::postToMain([self, secret] {
            // A key that is already present came from elsewhere while this one was loading, for
            // instance from a rotation, and must not be replaced by the older one.
            if (!self || !secret || self->m_remoteSecret)
                return;
            self->m_remoteSecret = secret;
            Q_EMIT self->remotePairingURLChanged();
            // The user may have switched remote access off during the load. The key is kept all
            // the same, so switching it on again starts the host without another read.
            if (self->m_remoteEnabled) {
                self->m_remoteHost->start(*secret);
                // Read again because start() runs other code that could have changed the switch.
                if (self->m_remoteEnabled)
                    self->m_remoteHost->broadcastSnapshot();
            }
        });
    });
}

void AppModel::refreshInstallStatuses()
{
    m_providerSetup->refreshInstallStatus();
    m_providerSetup->refreshCodexInstallStatus();
    m_providerSetup->refreshKimiInstallStatus();
    m_providerSetup->refreshOpenCodeInstallStatus();
    m_providerSetup->refreshClaudeInstallStatus();
}

void AppModel::startRefreshes()
{
    // A deferred start has already done this in the constructor, so that the first frame knows
    // what is installed.
    if (!m_environment.backgroundAfterFirstFrame)
        refreshInstallStatuses();
    m_providerSetup->refreshLocalRuntime();
    // The option lists; this refresh probes the local runtime once more itself.
    m_sessionControls->refreshSessionControls();
    // On a deferred start the constructor has shown the snapshot as on its way without starting
    // it; this is the refresh that completes it.
    refreshGitSnapshot();
}

void AppModel::startTimers()
{
    m_providerSetup->configureExternalSessionImport();
    m_fleet->configureAutomationScheduler();
    m_turnPipeline->configureExecutionMonitor();
}

void AppModel::connectPersonalGateway()
{
    // The gateway keeps this callback and may call it after the model has gone.
    QPointer<AppModel> self(this);
    m_personalGateway->setContextProvider([self]() -> PersonalGatewayRuntimeContext {
        if (self)
            return self->gatewayContext();
        // The answer for a closing program is the restrictive one: no local runtime, no Tasklet,
        // no projects and metered services barred, so that nothing new begins on its strength.
        PersonalGatewayRuntimeContext closing;
        closing.localRuntimeStatus
            = agents::LocalRuntimeStatus::unavailable(QStringLiteral("kestrove is closing"));
        closing.taskletConfigured = false;
        closing.noMeteredAPIs = true;
        return closing;
    });
}

// Gives the gateway a snapshot by value. Qt's containers share their data until one side changes,
// so the project list is cheap to copy and later edits in the model do not reach a context already
// handed out.
PersonalGatewayRuntimeContext AppModel::gatewayContext() const
{
    PersonalGatewayRuntimeContext context;
    context.workspaces = m_workspaces;
    context.localRuntimeStatus = m_localRuntimeStatus;
    context.taskletConfigured = m_taskletConfigured;
    context.taskletWebhookURL = m_taskletWebhookURL;
    context.noMeteredAPIs = m_noMeteredAPIs;
    return context;
}

// ---------------------------------------------------------------------------------------
// Workspaces and selection

std::optional<model::Workspace> AppModel::selectedWorkspace() const
{
    // The index is -1 both without a selection and when the selected id is no longer listed, so
    // callers see one case: no project.
    const qsizetype w
        = m_selectedWorkspaceID ? lookup::workspaceIndex(m_workspaces, *m_selectedWorkspaceID) : -1;
    if (w < 0)
        return std::nullopt;
    return m_workspaces.at(w);
}

// The decomposed forms make an accented letter stored as one character equal to the same letter
// stored as base plus accent. They are compared only when the plain texts differ, which spares
// most calls the normalisation.
bool AppModel::isGeneralWorkspace(const model::Workspace &workspace) const
{
    // As samePath() does, with the General folder's side made once.
    const QString path = standardizedPath(workspace.path);
    return path == m_generalWorkspacePath
        || path.normalized(QString::NormalizationForm_D) == m_generalWorkspacePathDecomposed;
}

std::optional<model::Workspace> AppModel::generalWorkspace() const
{
    for (const auto &workspace : m_workspaces) {
        if (isGeneralWorkspace(workspace))
            return workspace;
    }
    return std::nullopt;
}

std::optional<model::ChatThread> AppModel::selectedThread() const
{
    if (!m_selectedWorkspaceID || !m_selectedThreadID)
        return std::nullopt;
    // The lookup points into m_workspaces; callers get a copy, which a later change to the list
    // cannot invalidate.
    const auto *thread
        = lookup::findThread(m_workspaces, *m_selectedWorkspaceID, *m_selectedThreadID);
    if (!thread)
        return std::nullopt;
    return *thread;
}

// A conversation that works in its own folder uses that folder only while it exists on disk; if it
// has been removed, the project's folder is used again. The disk is asked on each call, so two
// calls can differ without any change in the model.
std::optional<QString> AppModel::effectiveWorkspacePath() const
{
    const auto workspace = selectedWorkspace();
    if (!workspace)
        return std::nullopt;
    if (const auto thread = selectedThread()) {
        if (thread->workspaceMode == model::TaskWorkspaceMode::isolated
            && thread->isolatedWorkspacePath && QFileInfo::exists(*thread->isolatedWorkspacePath))
            return *thread->isolatedWorkspacePath;
    }
    return workspace->path;
}

void AppModel::addWorkspace(const QString &path)
{
    if (path.trimmed().isEmpty())
        return;
    const QString standardized = standardizedPath(path);
    for (const auto &workspace : std::as_const(m_workspaces)) {
        // A folder that is already listed is only selected, so one folder does not appear as two
        // projects with separate conversations.
        if (samePath(workspace.path, standardized)) {
            selectWorkspace(workspace.id);
            return;
        }
    }

    // A workspace held back at start-up because its folder was missing comes back, with
    // its id and conversations, when its folder is added again.
    auto heldBack = m_store->takeHeldBack(standardized);
    const model::Workspace workspace
        = heldBack ? std::move(*heldBack) : model::Workspace::create(standardized);
    const QUuid workspaceID = workspace.id;
    // A project can have no conversation, and it is then selected with no thread id.
    const std::optional<QUuid> threadID = workspace.threads.isEmpty()
        ? std::nullopt
        : std::optional<QUuid>(workspace.threads.constFirst().id);

    // The project has to be in the list before it is selected, because the selection is resolved
    // by looking its id up there.
    m_workspaces.append(workspace);
    Q_EMIT workspacesChanged();
    // Loading the context first means selectExecution() finds it already belonging to this project
    // and does not read it a second time.
    reloadProjectContext(workspace);
    selectExecution(workspaceID, threadID);
    saveWorkspaces();
    refreshGitSnapshot();
}

void AppModel::selectWorkspace(const QUuid &workspaceID)
{
    // The project counts as already selected only when a conversation is selected too. With none,
    // the call goes on and picks the project's first one.
    if (m_selectedWorkspaceID == workspaceID && m_selectedThreadID)
        return;
    std::optional<model::Workspace> target;
    if (const qsizetype w = lookup::workspaceIndex(m_workspaces, workspaceID); w >= 0)
        target = m_workspaces.at(w);
    std::optional<QUuid> threadID;
    if (target && !target->threads.isEmpty())
        threadID = target->threads.constFirst().id;

    const bool reloaded = selectExecution(workspaceID, threadID);
    // selectExecution() has already reloaded the context when the project changed. This covers the
    // case where only the conversation did, so the sources are still discovered afresh.
    if (target && !reloaded)
        reloadProjectContext(*target);
    refreshGitSnapshot();
}

void AppModel::selectThread(const QUuid &threadID, const QUuid &workspaceID)
{
    // Both ids are compared, since a match of one alone still means a different selection.
    if (m_selectedThreadID == threadID && m_selectedWorkspaceID == workspaceID)
        return;
    // Every selection change reloads the context, also a change of thread within the
    // workspace; a change of workspace has reloaded it on the way already.
    if (!selectExecution(workspaceID, threadID)) {
        if (const auto target = workspace(ThreadExecutionKey { workspaceID, threadID }))
            reloadProjectContext(*target);
    }
    refreshGitSnapshot();
}

void AppModel::selectWorkspace(const QString &workspaceID)
{
    // Text that is not an id is ignored and the selection stays as it was. The two-id form below
    // asks the same of both its texts.
    if (const auto id = model::parseUuid(workspaceID))
        selectWorkspace(*id);
}

void AppModel::selectThread(const QString &threadID, const QString &workspaceID)
{
    const auto thread = model::parseUuid(threadID);
    const auto workspace = model::parseUuid(workspaceID);
    if (thread && workspace)
        selectThread(*thread, *workspace);
}

// The one path by which a change of selection is applied, announced and stored. Returns true when
// it reloaded the project context on the way, so that the caller does not repeat it.
bool AppModel::selectExecution(
    const std::optional<QUuid> &workspaceID, const std::optional<QUuid> &threadID)
{
    // Must come before the ids change. State shown without a runtime of its own is filed under the
    // conversation being left; publishExecution() below replaces m_unattached and would otherwise
    // drop it.
    attachShownState();
    // Both fields change before either is announced, so nobody sees a selection made of
    // the new project and the old conversation.
    const bool workspaceChanged = m_selectedWorkspaceID != workspaceID;
    // Both comparisons are made against the old selection, so they have to precede the
    // assignments.
    const bool threadChanged = m_selectedThreadID != threadID;
    m_selectedWorkspaceID = workspaceID;
    m_selectedThreadID = threadID;
    if (workspaceChanged)
        Q_EMIT selectedWorkspaceIDChanged();
    if (threadChanged)
        Q_EMIT selectedThreadIDChanged();
    // The selection is stored by the writer thread: a settings file's sync to disk must not
    // hold up the conversation's first frame.
    storeUuidInBackground(*m_store, keys::selectedWorkspace, workspaceID);
    storeUuidInBackground(*m_store, keys::selectedThread, threadID);
    // The new runtime is put on screen before the transcript is opened, so an error found there is
    // written to the new conversation and not to the one just left.
    publishExecution(ThreadExecutionKey::make(workspaceID, threadID));
    openTranscript(ThreadExecutionKey::make(workspaceID, threadID));
    // Sent without a condition, because the gates also depend on whether a project is selected,
    // and announceShownState() does not look at that.
    Q_EMIT gatesChanged();
    // The published project context always belongs to the selected workspace, whichever
    // operation moved the selection: prompts carry its instructions and its hooks run.
    return reloadProjectContextIfWorkspaceChanged();
}

namespace {
QString unreadableTranscriptMessage(const QString &error)
{
    return QStringLiteral("This conversation's transcript could not be read (") + error
        + QStringLiteral("). Its stored text is kept unchanged.");
}
} // namespace

void AppModel::openTranscript(const std::optional<ThreadExecutionKey> &key)
{
    // A stored transcript is decoded the first time it is read; reading it here, off the
    // main thread, means the views seldom wait on it. An unreadable one is reported.
    const auto selected = key ? thread(*key) : std::nullopt;
    // With no conversation selected, or one that is no longer listed, there is no transcript to
    // read.
    if (!selected)
        return;
    const model::ChatEntryList entries = selected->entries;
    if (entries.isDecoded()) {
        if (const QString error = entries.decodeError(); !error.isEmpty())
            setErrorMessage(unreadableTranscriptMessage(error));
        return;
    }
    // On the pool that reads stored lists, where the transcript view asks for the same
    // decoding: it happens once, and the pool's size bounds the reading.
    model::storedlist::decodeInBackground(entries, this, [this, entries, key] {
        // By the time decoding ends the user may have moved on. The message goes to the shown
        // conversation, so it is dropped unless this transcript's conversation is still selected.
        const QString error = entries.decodeError();
        if (!error.isEmpty()
            && ThreadExecutionKey::make(m_selectedWorkspaceID, m_selectedThreadID) == key)
            setErrorMessage(unreadableTranscriptMessage(error));
    });
}

// True means a context was loaded here. False covers three cases: no project is selected, the
// context was cleared for that reason, or it already belongs to the selected project.
bool AppModel::reloadProjectContextIfWorkspaceChanged()
{
    const auto workspace = selectedWorkspace();
    if (!workspace) {
        if (m_projectContextWorkspaceID)
            resetProjectContext();
        return false;
    }
    // A change of conversation inside one project stops here; the select methods then reload the
    // context themselves.
    if (m_projectContextWorkspaceID == workspace->id)
        return false;
    reloadProjectContext(*workspace);
    return true;
}

void AppModel::resetProjectContext()
{
    // Without an owner, the next project selected is seen as different and its context is loaded.
    m_projectContextWorkspaceID.reset();
    m_projectContext = model::ProjectContextProfile::createEmpty(now());
    m_diagnosticReport = model::DiagnosticReport::create(now());
    Q_EMIT projectContextChanged();
}

// Combines what is stored for the project with the sources found in its folder now. The discovered
// list replaces the stored one, so files added or removed since the last save are taken into
// account.
void AppModel::reloadProjectContext(const model::Workspace &workspace)
{
    model::ProjectContextProfile profile
        = model::OrchestrationStore::loadStoredProjectContext(workspace.id);
    profile.discoveredSources = model::OrchestrationStore::discoverContextSources(workspace.path);
    m_projectContext = std::move(profile);
    // The owner is set before the signal, so a slot that leads back to
    // reloadProjectContextIfWorkspaceChanged() does not start another load.
    m_projectContextWorkspaceID = workspace.id;
    Q_EMIT projectContextChanged();
}

void AppModel::updateProjectContext(
    const std::function<void(model::ProjectContextProfile &)> &mutation)
{
    // Edits the profile in memory and announces it; nothing is written to disk here, so a caller
    // whose change must last has to store it.
    mutation(m_projectContext);
    Q_EMIT projectContextChanged();
}

// ---------------------------------------------------------------------------------------
// Execution runtimes and the shown run state

std::optional<model::Workspace> AppModel::workspace(const ThreadExecutionKey &key) const
{
    // Only the project half of the key is used, so this succeeds even when the conversation is not
    // in that project.
    const qsizetype w = lookup::workspaceIndex(m_workspaces, key.workspaceID);
    if (w < 0)
        return std::nullopt;
    return m_workspaces.at(w);
}

std::optional<model::ChatThread> AppModel::thread(const ThreadExecutionKey &key) const
{
    const auto *thread = lookup::findThread(m_workspaces, key.workspaceID, key.threadID);
    if (!thread)
        return std::nullopt;
    return *thread;
}

// Returns the conversation's runtime and creates it on first use. The map holds a shared pointer,
// so the reference survives other entries coming and going, but not the removal of this one,
// unless the caller's side holds the pointer too.
ThreadExecutionRuntime &AppModel::execution(const ThreadExecutionKey &key)
{
    auto &slot = m_executions[key];
    if (!slot) {
        slot = std::make_shared<ThreadExecutionRuntime>(now());
        // The shown thread's own runtime replaces what was on screen without one.
        if (m_shownKey == key)
            m_unattached = std::make_shared<ThreadExecutionRuntime>(now());
    }
    return *slot;
}

// Looks without creating. A null result means the conversation has had no run state filed yet, or
// that it was removed.
ThreadExecutionRuntime *AppModel::existingExecution(const ThreadExecutionKey &key) const
{
    const auto it = m_executions.constFind(key);
    return it == m_executions.cend() ? nullptr : it.value().get();
}

void AppModel::removeExecution(const ThreadExecutionKey &key)
{
    // Announces only when an entry was removed and it was the one on screen. shownRuntime() then
    // falls back to m_unattached, and the difference between the two is what gets announced.
    if (!m_executions.remove(key) || m_shownKey != key)
        return;
    // The shown thread is idle again.
    announceShownState();
}

std::optional<ThreadExecutionKey> AppModel::selectedKey() const
{
    return ThreadExecutionKey::make(m_selectedWorkspaceID, m_selectedThreadID);
}

// The common way to change one stored conversation. The caller says what happened to its entries,
// which decides the signals: announcedByRow sends only the streaming one, none sends only
// threadChanged, and possibly sends threadChanged and threadEntriesChanged. Saving is left to the
// caller.
void AppModel::updateThread(const ThreadExecutionKey &key,
    const std::function<void(model::ChatThread &)> &mutation, EntriesChange entries)
{
    const qsizetype w = lookup::workspaceIndex(m_workspaces, key.workspaceID);
    const qsizetype t = w < 0 ? -1 : lookup::threadIndex(m_workspaces.at(w), key.threadID);
    // For a conversation that has been deleted the mutation is not run, so callers must not count
    // on its side effects.
    if (t < 0)
        return;
    // Indexing a non-const list separates it from copies that share its data, so copies taken
    // earlier, such as the gateway's context, keep the old contents.
    mutation(m_workspaces[w].threads[t]);
    if (entries == EntriesChange::announcedByRow) {
        Q_EMIT threadRowsStreamed(key.workspaceID, key.threadID);
        return;
    }
    Q_EMIT threadChanged(key.workspaceID, key.threadID);
    if (entries == EntriesChange::possibly)
        Q_EMIT threadEntriesChanged(key.workspaceID, key.threadID);
}

void AppModel::updateThreadListing(
    const ThreadExecutionKey &key, const std::function<void(model::ChatThread &)> &mutation)
{
    // Checked here as well because updateThread() does not report a missing conversation, and the
    // list should not be announced as changed for one.
    if (!lookup::findThread(m_workspaces, key.workspaceID, key.threadID))
        return;
    // For changes that show in the project list, such as a title: the entries are untouched, so
    // the transcript does not have to be rebuilt.
    updateThread(key, mutation, EntriesChange::none);
    Q_EMIT workspacesChanged();
}

void AppModel::updateActiveThread(const std::function<void(model::ChatThread &)> &mutation)
{
    if (const auto key = selectedKey())
        updateThread(*key, mutation);
}

void AppModel::setWorkspaces(QList<model::Workspace> workspaces)
{
    // Replaces the list without saving it and without checking that the selection is still in it;
    // both are the caller's to settle.
    m_workspaces = std::move(workspaces);
    Q_EMIT workspacesChanged();
}

// Where the getters and setters for the screen meet: the shown conversation's own runtime if it
// has one, otherwise m_unattached, which is never null once the constructor has set it. Fetch the
// reference anew after anything that may replace either.
ThreadExecutionRuntime &AppModel::shownRuntime() const
{
    if (m_shownKey) {
        if (ThreadExecutionRuntime *runtime = existingExecution(*m_shownKey))
            return *runtime;
    }
    return *m_unattached;
}

// Puts a conversation's state on screen. One that has no runtime starts with a fresh, idle one, so
// that the previous conversation's log, plan or error does not stay visible under the new one.
void AppModel::publishExecution(const std::optional<ThreadExecutionKey> &key)
{
    m_shownKey = key;
    if (const ThreadExecutionRuntime *runtime = key ? existingExecution(*key) : nullptr)
        m_permissionOwner = runtime->permissionOwner;
    else
        m_unattached = std::make_shared<ThreadExecutionRuntime>(now());
    // A question from Imagine does not carry over to another conversation.
    m_imaginePermissionRequest.reset();
    announceShownState();
}

void AppModel::publishExecutionIfSelected(const ThreadExecutionKey &key)
{
    // Lets a run in the background report its state without taking over the screen from the
    // selected conversation.
    if (selectedKey() == key)
        publishExecution(key);
}

void AppModel::attachShownState()
{
    // Nothing to do when no conversation is shown, or when its state already has a place in the
    // map.
    if (!m_shownKey || existingExecution(*m_shownKey))
        return;
    m_executions.insert(*m_shownKey, m_unattached);
    // A new object is needed because the map now holds the old one; sharing it would let later
    // writes to the empty screen change that conversation.
    m_unattached = std::make_shared<ThreadExecutionRuntime>(now());
}

// Compares the shown runtime with a copy of what was last announced and emits signals for the
// fields that differ. It can therefore be called after any write or change of selection, and a
// conversation with the same plan as the last one causes no plan signal.
void AppModel::announceShownState()
{
    const ThreadExecutionRuntime &shown = shownRuntime();
    Announced &was = m_announced;
    if (was.connectionState != shown.connectionState) {
        // The copy is updated before the signal, so a slot that leads back here does not announce
        // the same change again.
        was.connectionState = shown.connectionState;
        Q_EMIT connectionStateChanged();
        Q_EMIT gatesChanged();
    }
    if (was.activeProvider != shown.activeProvider) {
        was.activeProvider = shown.activeProvider;
        Q_EMIT activeProviderChanged();
        Q_EMIT connectionStateChanged(); // the label names the provider
    }
    if (was.plan != shown.plan) {
        was.plan = shown.plan;
        Q_EMIT planChanged();
    }
    // Asked through permissionRequest() and not read from the runtime, because the question on
    // screen may be Imagine's.
    if (const auto request = permissionRequest(); was.permissionRequest != request) {
        was.permissionRequest = request;
        Q_EMIT permissionRequestChanged();
        Q_EMIT gatesChanged();
    }
    if (was.errorMessage != shown.errorMessage) {
        was.errorMessage = shown.errorMessage;
        Q_EMIT errorMessageChanged();
    }
    if (was.cliLog != shown.cliLog) {
        was.cliLog = shown.cliLog;
        Q_EMIT cliLogChanged();
    }
}

std::optional<model::PermissionRequest> AppModel::permissionRequest() const
{
    // One question is shown at a time. The owner decides whether it comes from Imagine's own field
    // or from the shown conversation.
    if (m_permissionOwner == PermissionOwner::imagine)
        return m_imaginePermissionRequest;
    return shownRuntime().permissionRequest;
}

void AppModel::setPermissionOwner(PermissionOwner owner)
{
    if (m_permissionOwner == owner)
        return;
    // The question on screen stays as it is until its new owner sets one.
    const auto onScreen = permissionRequest();
    // The question was read above because permissionRequest() depends on the owner; reading it
    // after this line would give the new owner's field.
    m_permissionOwner = owner;
    if (owner == PermissionOwner::imagine)
        m_imaginePermissionRequest = onScreen;
    else
        m_imaginePermissionRequest.reset();
    announceShownState();
}

// A hook from the environment replaces the store for saving, and nothing is then handed to the
// store's writer.
void AppModel::saveWorkspaces()
{
    if (m_environment.saveWorkspaces)
        m_environment.saveWorkspaces(m_workspaces);
    else
        m_store->saveInBackground(m_workspaces);
}

void AppModel::flushWorkspaceSaves()
{
    m_store->flush();
}

void AppModel::setConnectionState(const model::ConnectionState &state)
{
    // Writes to whichever runtime is on screen, which is m_unattached when the conversation has
    // none. The setters that follow work the same way; code that serves a background conversation
    // has to go through execution() instead.
    shownRuntime().connectionState = state;
    announceShownState();
}

void AppModel::setActiveProvider(std::optional<model::AgentProvider> provider)
{
    shownRuntime().activeProvider = provider;
    announceShownState();
}

void AppModel::setPlan(QList<model::PlanEntry> plan)
{
    shownRuntime().plan = std::move(plan);
    announceShownState();
}

void AppModel::setPermissionRequest(std::optional<model::PermissionRequest> request)
{
    // The request is stored where permissionRequest() will look for it under the current owner.
    if (m_permissionOwner == PermissionOwner::imagine)
        m_imaginePermissionRequest = std::move(request);
    else
        shownRuntime().permissionRequest = std::move(request);
    announceShownState();
}

void AppModel::setErrorMessage(std::optional<QString> message)
{
    shownRuntime().errorMessage = std::move(message);
    announceShownState();
}

void AppModel::setCliLog(QString log)
{
    shownRuntime().cliLog = std::move(log);
    announceShownState();
}

// Stops the selected conversation's client and returns it to idle. Used when a setting changes
// that a running client would not pick up, such as the permission mode or the routing.
void AppModel::resetConnection()
{
    const auto key = selectedKey();
    // The pipeline hears of it while the runtime is still in the map and its client still runs.
    if (key)
        m_turnPipeline->connectionWillReset(*key);
    // The log and the fallback id stay on screen; the rest is idle until a new client runs.
    auto shown = std::make_shared<ThreadExecutionRuntime>(shownRuntime());
    // `shown` is a copy, so the fields cleared below do not change for anyone still holding the
    // old runtime. The client itself is shared between the two, so this stops the real one.
    if (shown->client)
        shown->client->stop();
    // With the entry gone, shownRuntime() falls back to m_unattached, which receives the cleaned
    // copy below.
    if (key)
        m_executions.remove(*key);
    shown->client.reset();
    shown->activeProvider.reset();
    shown->connectionState = model::ConnectionState::idle();
    shown->plan.clear();
    shown->errorMessage.reset();
    shown->isReplaying = false;
    shown->replayBackup.reset();
    shown->permissionRequest.reset();
    m_imaginePermissionRequest.reset();
    m_shownKey = key;
    // Installed last, so that one call to announceShownState() reports the whole reset and no
    // half-cleared state is seen.
    m_unattached = std::move(shown);
    announceShownState();
}

PromptPipeline *AppModel::promptPipeline() const
{
    // Null when the environment supplied another kind of pipeline and while the destructor runs
    // after letting the pipeline go. Sending, stopping and answering a permission question then do
    // nothing.
    return dynamic_cast<PromptPipeline *>(m_turnPipeline.get());
}

void AppModel::send(const QString &text, const QList<model::ChatAttachment> &attachments)
{
    if (PromptPipeline *pipeline = promptPipeline())
        pipeline->send(text, attachments);
}

void AppModel::stopWorking()
{
    if (PromptPipeline *pipeline = promptPipeline())
        pipeline->stopWorking();
}

void AppModel::respondToPermission(const QString &optionID)
{
    if (PromptPipeline *pipeline = promptPipeline())
        pipeline->respondToPermission(optionID);
}

void AppModel::rejectPermission()
{
    if (PromptPipeline *pipeline = promptPipeline())
        pipeline->rejectPermission();
}

// Links the model and the updater both ways: the updater can ask how much work is going on and
// have it stopped, and its status is published by the model. Giving the same controller again
// changes nothing.
void AppModel::configureUpdates(updates::UpdateController &controller)
{
    if (m_updateController == &controller)
        return;
    m_updateController = &controller;
    // The controller may outlive the model, so its callbacks check this pointer: without the
    // model, activity reads as none and the other two return.
    QPointer<AppModel> self(this);
    controller.setActivityProvider(
        [self] { return self ? self->updateActivitySummary() : model::UpdateActivitySummary {}; });
    controller.setPrepareForImmediateUpdate([self] {
        if (self)
            self->prepareForImmediateUpdate();
    });
    controller.setStatusChanged([self](const model::RemoteHostUpdateStatus &status) {
        if (self)
            self->publish(self->m_hostUpdateStatus, status, &AppModel::hostUpdateStatusChanged);
    });
    // The callback brings later changes only, so the current status is taken over once here.
    publish(m_hostUpdateStatus, controller.remoteStatus(), &AppModel::hostUpdateStatusChanged);
}

// Tells the updater what an immediate install would interrupt. Two running tasks, one waiting for
// approval and a busy Imagine make 4 active; conversations with 2 and 1 queued prompts make 3
// queued.
model::UpdateActivitySummary AppModel::updateActivitySummary() const
{
    model::UpdateActivitySummary summary;
    for (const auto &activity : m_runActivities->activities()) {
        switch (activity.run.status) {
        case model::RunRecordStatus::starting:
        case model::RunRecordStatus::running:
        case model::RunRecordStatus::waitingApproval:
            ++summary.activeWorkCount;
            break;
        default:
            break;
        }
    }
    // Imagine has no run record among the activities, so it is added from its own state.
    if (isBusy(m_imagineState))
        ++summary.activeWorkCount;
    for (const auto &workspace : m_workspaces) {
        for (const auto &thread : workspace.threads)
            summary.queuedTaskCount += int(thread.queuedPrompts.size());
    }
    return summary;
}

// Stops agent work so that the program can be replaced. Busy conversations are cancelled and their
// runs marked first, then the remaining clients are stopped, the screen is reset, and the result
// is saved.
void AppModel::prepareForImmediateUpdate()
{
    // A client that belongs to the screen alone is not in the map yet; filing it first lets the
    // loops below reach it.
    attachShownState();
    const QString message = QStringLiteral("Stopped to install a kestrove update.");
    QSet<const agents::AgentClient *> stopped;
    // The loop goes over a copy of the keys, because cancelling and updating run other code that
    // may add or remove runtimes.
    const auto keysNow = m_executions.keys();
    for (const auto &key : keysNow) {
        const auto runtime = m_executions.value(key);
        // `runtime` is a shared pointer held by this loop, so it stays valid even if its entry is
        // removed while the client is being cancelled.
        if (!runtime || !isBusy(runtime->connectionState))
            continue;
        if (runtime->client) {
            // The extra reference keeps the client alive through cancel(), which may clear
            // runtime->client as it ends; hence the second check before stop().
            const auto client = runtime->client;
            client->cancel();
            if (runtime->client) {
                runtime->client->stop();
                stopped.insert(runtime->client.get());
            }
        }
        // The stored run is closed with one time for both fields. Left as running, it would be
        // marked at the next start as interrupted by a restart, which is not what happened.
        if (runtime->activeRunID) {
            const QUuid runID = *runtime->activeRunID;
            const QDateTime at = now();
            updateThread(key, [&](model::ChatThread &thread) {
                for (auto &run : thread.runs) {
                    if (run.id != runID)
                        continue;
                    run.status = model::RunRecordStatus::cancelled;
                    run.statusMessage = message;
                    run.updatedAt = at;
                    run.completedAt = at;
                    break;
                }
            });
            saveWorkspaces();
        }
    }
    // Agents run in their own process groups and would outlive the relaunch: a ready or
    // idle client is stopped too before its runtime is dropped.
    const auto remaining = m_executions;
    // The map is emptied before the remaining clients stop, so a lookup made while they stop finds
    // no old runtime. `remaining` keeps the objects alive until the loop is done.
    m_executions.clear();
    for (const auto &runtime : remaining) {
        // The set is by client address, so a client already stopped above, or one held by two
        // runtimes, is stopped once.
        if (runtime && runtime->client && !stopped.contains(runtime->client.get())) {
            stopped.insert(runtime->client.get());
            runtime->client->stop();
        }
    }
    // The map is empty now, so this shows the selected conversation as idle.
    publishExecution(selectedKey());
    // An idle or finished Imagine has nothing to stop; cancelling it would only show it
    // as stopped.
    if (isBusy(m_imagineState))
        cancelImagine();
    // Saved even when no run was active, so that other changes still in memory are handed over
    // before the update goes on.
    saveWorkspaces();
}

// ---------------------------------------------------------------------------------------
// Modes and gates

int AppModel::interfaceScalePercent() const
{
    // Rounded, not cut off: 1.15 times 100 is 114.99999999999999 in floating point, which would
    // otherwise show as 114.
    return int(std::round(m_interfaceScale * 100));
}

bool AppModel::canSend() const
{
    return selectedWorkspace().has_value() && !isBusy(connectionState());
}

bool AppModel::canSubmitPrompt() const
{
    // Unlike canSend(), this ignores a busy connection: with a project selected, a prompt can be
    // submitted while an agent works.
    return selectedWorkspace().has_value();
}

bool AppModel::canChangePermissionMode() const
{
    // A change of mode resets the connection, and setPermissionMode() may stop Imagine's client
    // too, so both must be at rest and no question may be open.
    return !isBusy(connectionState()) && !isBusy(m_imagineState) && !permissionRequest();
}

// The label depends on the provider as well as the state, which is why announceShownState() also
// sends connectionStateChanged() for a new provider.
QString AppModel::connectionLabel() const
{
    const std::optional<model::AgentProvider> provider = activeProvider();
    switch (connectionState().kind()) {
    case Kind::working:
        if (provider)
            return model::ProviderRegistry::descriptor(*provider).shortLabel
                + QStringLiteral(" is working");
        return QStringLiteral("Agent is working");
    case Kind::connecting:
        return QStringLiteral("Connecting");
    case Kind::ready:
        return QStringLiteral("Ready");
    case Kind::failed:
        return QStringLiteral("Needs attention");
    case Kind::idle:
        break;
    }
    return QStringLiteral("Not connected");
}

void AppModel::setInterfaceScale(double value)
{
    // The snapped value is what gets stored and published, so a request that falls on the current
    // step is written but not announced.
    const double step = snapInterfaceScale(value);
    m_defaults->setValue(keys::interfaceScale, step);
    publish(m_interfaceScale, step, &AppModel::interfaceScaleChanged);
}

// Changes and stores the mode without asking the gate or resetting the connection; both are left
// to the caller. setWorkflowMode() relies on this after passing the gate itself.
void AppModel::recordPermissionMode(model::GrokPermissionMode mode)
{
    publish(m_permissionMode, mode, &AppModel::permissionModeChanged);
    m_defaults->setValue(keys::permissionMode, model::rawValue(mode));
}

void AppModel::setPermissionMode(model::GrokPermissionMode mode)
{
    if (!canChangePermissionMode() || mode == m_permissionMode)
        return;
    recordPermissionMode(mode);
    // The current client was started under the old mode, so it is dropped, and the next run starts
    // one under the new mode.
    resetConnection();
    // Imagine has a client of its own that resetConnection() does not touch, so it is stopped and
    // its status cleared separately.
    if (m_imagine->hasClient()) {
        m_imagine->stopClient();
        setImagineState(model::ConnectionState::idle());
        setImagineProgress(QString());
    }
}

void AppModel::setRoutingMode(model::ProviderRoutingMode mode)
{
    if (!canChangePermissionMode() || mode == m_routingMode)
        return;
    publish(m_routingMode, mode, &AppModel::routingModeChanged);
    m_defaults->setValue(keys::routingMode, model::rawValue(mode));
    // The provider chosen under the old routing goes with the connection, so the next run chooses
    // afresh.
    resetConnection();
}

void AppModel::setNoMeteredAPIs(bool on)
{
    if (on == m_noMeteredAPIs)
        return;
    publish(m_noMeteredAPIs, on, &AppModel::noMeteredAPIsChanged);
    m_defaults->setValue(keys::noMeteredAPIs, on);
    // There is no busy gate on this switch: turning it on while a metered provider is active stops
    // that provider at once. The new value has to be in place first, because providerAllowed()
    // reads it. Turning it off never resets anything.
    if (const auto provider = activeProvider(); provider && !providerAllowed(*provider))
        resetConnection();
}

void AppModel::setWorkflowMode(model::TaskWorkflowMode mode)
{
    if (!canChangePermissionMode() || mode == m_workflowMode)
        return;
    publish(m_workflowMode, mode, &AppModel::workflowModeChanged);
    m_defaults->setValue(keys::workflowMode, model::rawValue(mode));
    // Planning with full access is not allowed to stand: the permission mode drops to ask and the
    // connection is reset. From other permission modes the switch to plan keeps both mode and
    // connection, and leaving plan does not bring full access back.
    if (mode == model::TaskWorkflowMode::plan
        && m_permissionMode == model::GrokPermissionMode::fullAccess) {
        recordPermissionMode(model::GrokPermissionMode::ask);
        resetConnection();
    }
}

void AppModel::setPermissionMode(const QString &rawValue)
{
    // Text that names no mode is ignored and does not fall back to a default. The other two text
    // forms behave the same.
    if (const auto mode = model::fromRawValue<model::GrokPermissionMode>(rawValue))
        setPermissionMode(*mode);
}

void AppModel::setRoutingMode(const QString &rawValue)
{
    if (const auto mode = model::fromRawValue<model::ProviderRoutingMode>(rawValue))
        setRoutingMode(*mode);
}

void AppModel::setWorkflowMode(const QString &rawValue)
{
    if (const auto mode = model::fromRawValue<model::TaskWorkflowMode>(rawValue))
        setWorkflowMode(*mode);
}

bool AppModel::providerAllowed(model::AgentProvider provider) const
{
    // With the switch off, any provider may be used; with it on, only those billed per use are
    // refused.
    if (!m_noMeteredAPIs)
        return true;
    return model::ProviderRegistry::descriptor(provider).billingMode
        != model::ProviderBillingMode::meteredAPI;
}

// ---------------------------------------------------------------------------------------
// Window, providers, records

void AppModel::setSelectedSection(model::AppSection section)
{
    publish(m_selectedSection, section, &AppModel::selectedSectionChanged);
}

void AppModel::setTaskletWebhook(const std::optional<QUrl> &url)
{
    // The address is set before the flag, so a slot on taskletConfiguredChanged() can read it.
    // Replacing one address with another leaves the flag as it was and sends no signal.
    m_taskletWebhookURL = url;
    setTaskletConfigured(url.has_value());
}

void AppModel::setTaskletConfigured(bool configured)
{
    publish(m_taskletConfigured, configured, &AppModel::taskletConfiguredChanged);
}

void AppModel::setProviderUsage(QMap<model::AgentProvider, model::ProviderUsage> usage)
{
    // Announced on each call, without the comparison publish() makes. The other setters here that
    // take over a whole list or map do the same, so callers should not call them needlessly.
    m_providerUsage = std::move(usage);
    Q_EMIT providerUsageChanged();
}

void AppModel::setProviderModelOptions(
    QMap<model::AgentProvider, QList<model::ProviderModelOption>> options)
{
    m_providerModelOptions = std::move(options);
    Q_EMIT providerModelOptionsChanged();
}

void AppModel::setUsageResetInProgress(bool running)
{
    publish(m_usageResetInProgress, running, &AppModel::usageResetInProgressChanged);
}

void AppModel::setUsageLedger(QList<model::UsageLedgerEvent> ledger)
{
    m_usageLedger = std::move(ledger);
    Q_EMIT usageLedgerChanged();
}

void AppModel::setFleetHosts(QList<model::FleetHost> hosts)
{
    m_fleetHosts = std::move(hosts);
    Q_EMIT fleetHostsChanged();
}

void AppModel::setAutomations(QList<model::AutomationRecipe> automations)
{
    m_automations = std::move(automations);
    Q_EMIT automationsChanged();
}

void AppModel::setReviewAnnotations(QList<model::ReviewAnnotation> annotations)
{
    m_reviewAnnotations = std::move(annotations);
    Q_EMIT reviewAnnotationsChanged();
}

void AppModel::setTaskSafetyWorking(bool working)
{
    publish(m_taskSafetyWorking, working, &AppModel::taskSafetyWorkingChanged);
}

void AppModel::clearTaskProviderPreference()
{
    // Clears both the lasting choice and the one for the next message; leaving either would still
    // steer the conversation away from automatic routing.
    updateActiveThread([](model::ChatThread &thread) {
        thread.preferredProvider.reset();
        thread.nextMessageProvider.reset();
    });
    saveWorkspaces();
}

void AppModel::setRemoteClientCount(int count)
{
    // The count lives in the remote host's status object, and the model only announces the change.
    publish(m_remoteHost->status().clientCount, count, &AppModel::remoteClientCountChanged);
}

void AppModel::setInstallStatus(const model::GrokInstallStatus &status)
{
    // Each runtime has a field of its own, but they share one signal, so a slot has to read all
    // the statuses it shows.
    publish(m_installStatus, status, &AppModel::installStatusChanged);
}

void AppModel::setCodexInstallStatus(const model::CodexInstallStatus &status)
{
    publish(m_codexInstallStatus, status, &AppModel::installStatusChanged);
}

void AppModel::setKimiInstallStatus(const model::KimiInstallStatus &status)
{
    publish(m_kimiInstallStatus, status, &AppModel::installStatusChanged);
}

void AppModel::setOpenCodeInstallStatus(const model::OpenCodeInstallStatus &status)
{
    publish(m_openCodeInstallStatus, status, &AppModel::installStatusChanged);
}

void AppModel::setClaudeInstallStatus(const model::ClaudeInstallStatus &status)
{
    publish(m_claudeInstallStatus, status, &AppModel::installStatusChanged);
}

void AppModel::setLocalRuntimeStatus(const agents::LocalRuntimeStatus &status)
{
    publish(m_localRuntimeStatus, status, &AppModel::installStatusChanged);
}

void AppModel::setGrokSignInState(const model::ConnectionState &state)
{
    publish(m_grokSignInState, state, &AppModel::grokSignInStateChanged);
}

void AppModel::setRemoteHostState(const model::RemoteHostState &state)
{
    // The link names the port the listener bound, which a new state may change.
    const auto link = remotePairingURL();
    // The link was read above, before this line, because the state it is compared across changes
    // here.
    publish(m_remoteHost->status().hostState, state, &AppModel::remoteHostStateChanged);
    if (remotePairingURL() != link)
        Q_EMIT remotePairingURLChanged();
}

void AppModel::setRemoteRelayState(const model::RemoteRelayState &state)
{
    publish(m_remoteHost->status().relayState, state, &AppModel::remoteHostStateChanged);
}

void AppModel::setExternalSessionScanning(bool scanning)
{
    publish(m_externalSessionScanning, scanning, &AppModel::externalSessionStateChanged);
}

void AppModel::setExternalSessionReports(
    QMap<model::AgentProvider, model::ExternalSessionDiscoveryReport> reports)
{
    m_externalSessionReports = std::move(reports);
    Q_EMIT externalSessionStateChanged();
}

void AppModel::setExternalSessionLastRefresh(std::optional<QDateTime> at)
{
    publish(m_externalSessionLastRefresh, std::move(at), &AppModel::externalSessionStateChanged);
}

void AppModel::setExternalSessionLastImportedCount(int count)
{
    publish(m_externalSessionLastImportedCount, count, &AppModel::externalSessionStateChanged);
}

void AppModel::setDiagnosticReport(model::DiagnosticReport report)
{
    m_diagnosticReport = std::move(report);
    Q_EMIT diagnosticReportChanged();
}

void AppModel::setTranscriptNavigation(std::optional<model::TranscriptNavigationRequest> request)
{
    publish(m_transcriptNavigation, std::move(request), &AppModel::transcriptNavigationChanged);
}

void AppModel::setImagineItems(QList<model::ImagineItem> items)
{
    m_imagineItems = std::move(items);
    Q_EMIT imagineItemsChanged();
}

// ---------------------------------------------------------------------------------------
// Git snapshot

void AppModel::refreshGitSnapshot()
{
    // Without a project there is nothing to run: the snapshot is set to unavailable on the spot
    // and no refresh is shown as pending.
    const auto path = effectiveWorkspacePath();
    if (!path) {
        m_gitSnapshot = model::GitWorkspaceSnapshot::unavailable();
        Q_EMIT gitSnapshotChanged();
        publish(m_gitRefreshing, false, &AppModel::gitRefreshingChanged);
        return;
    }
    publish(m_gitRefreshing, true, &AppModel::gitRefreshingChanged);

    // The function is copied out of the environment so that the pool thread does not reach into
    // the model.
    auto snapshot = m_environment.gitSnapshot;
    if (!snapshot)
        snapshot = [](const QString &folder) {
            return safety::GitWorkspaceService::snapshotNow(folder);
        };
    QPointer<AppModel> self(this);
    const QString folder = *path;
    QThreadPool::globalInstance()->start([self, snapshot, folder] {
        model::GitWorkspaceSnapshot result = snapshot(folder);
        platform::postToMain([self, folder, result = std::move(result)]() mutable {
            // A late result for a folder the selection has left is dropped; the refresh
            // the selection change started publishes its own.
            if (!self || self->effectiveWorkspacePath() != folder)
                return;
            // A result that was dropped leaves m_gitRefreshing on, and the newer refresh turns it
            // off. Two refreshes for the same folder both publish, and the one that finishes last
            // stays.
            self->m_gitSnapshot = std::move(result);
            self->Q_EMIT gitSnapshotChanged();
            self->publish(self->m_gitRefreshing, false, &AppModel::gitRefreshingChanged);
        });
    });
}

// ---------------------------------------------------------------------------------------
// Imagine, remote, session import

void AppModel::setImagineState(const model::ConnectionState &state)
{
    // Written out instead of using publish() because Imagine's state also feeds the gates, and the
    // second signal should go out only on a real change.
    if (m_imagineState == state)
        return;
    m_imagineState = state;
    Q_EMIT imagineStateChanged();
    Q_EMIT gatesChanged();
}

void AppModel::setImagineProgress(QString progress)
{
    publish(m_imagineProgress, std::move(progress), &AppModel::imagineProgressChanged);
}

void AppModel::cancelImagine()
{
    m_imagine->cancel();
}

void AppModel::generateImagine(const QString &prompt, model::ImagineKind kind)
{
    m_imagine->generate(prompt, kind);
}

void AppModel::generateImagine(const QString &prompt, const QString &kind)
{
    if (const auto parsed = model::fromRawValue<model::ImagineKind>(kind))
        generateImagine(prompt, *parsed);
}

void AppModel::deleteImagineItem(const model::ImagineItem &item)
{
    m_imagine->deleteItem(item);
}

void AppModel::deleteImagineItem(const QString &itemID)
{
    const auto id = model::parseUuid(itemID);
    if (!id)
        return;
    for (const auto &item : m_imagineItems) {
        if (item.id == *id) {
            // The item is copied before the call, since deleting it may change m_imagineItems,
            // into which `item` refers. The loop must not go on afterwards for the same reason.
            deleteImagineItem(model::ImagineItem(item));
            return;
        }
    }
}

void AppModel::sendRemoteImagineEvent(const QString &kind, const QString &message)
{
    const QString title = QStringLiteral("Imagine creation");
    // An Imagine creation belongs to no conversation, so the two ids are null.
    platform::TaskNotifications::shared().post(kind, title, message, QUuid(), QUuid());
    if (m_remoteEnabled)
        m_remoteHost->sendImagineEvent(kind, message);
}

void AppModel::setRemoteEnabled(bool on)
{
    // The rest runs even if the switch already had this value, so setting it on again starts the
    // host again.
    publish(m_remoteEnabled, on, &AppModel::remoteEnabledChanged);
    m_defaults->setValue(keys::remoteHostEnabled, on);
    if (!on) {
        m_remoteHost->stop();
        return;
    }
    // Without the pairing key the host starts when the key has been loaded.
    if (m_remoteSecret) {
        m_remoteHost->start(*m_remoteSecret);
        broadcastRemoteSnapshot();
    } else {
        // Loading is asynchronous: the host starts from its completion, which checks the switch
        // again. If the key was already requested in this run, this does nothing.
        loadRemoteSecret();
    }
}

void AppModel::broadcastRemoteSnapshot()
{
    if (m_remoteEnabled)
        m_remoteHost->broadcastSnapshot();
}

QString AppModel::remoteAdvertisedHost() const
{
    // The address is looked up on the first call and remembered, although the method is const.
    // Later calls return that value until refreshRemoteRoutes() asks again.
    if (!std::exchange(m_remoteAdvertisedHostKnown, true))
        m_remoteAdvertisedHost = m_remoteHost->suggestedAddress();
    return m_remoteAdvertisedHost;
}

void AppModel::refreshRemoteRoutes()
{
    // Marked as known because the lookup follows right here, and a getter called by a slot below
    // must not repeat it.
    m_remoteAdvertisedHostKnown = true;
    const QString address = m_remoteHost->suggestedAddress();
    // With an unchanged address the running host is left alone; only a real change starts it
    // again.
    if (address == m_remoteAdvertisedHost)
        return;
    publish(m_remoteAdvertisedHost, address, &AppModel::remoteAdvertisedHostChanged);
    // The pairing link contains the address, but without a key there is no link to announce.
    if (m_remoteSecret)
        Q_EMIT remotePairingURLChanged();
    if (m_remoteEnabled && m_remoteSecret)
        m_remoteHost->start(*m_remoteSecret);
}

void AppModel::copyPairingCode()
{
    if (const auto &code = remotePairingCode())
        platform::Clipboard::shared().setText(*code);
}

void AppModel::setRemotePairingCode(const std::optional<QString> &code)
{
    // Not part of the snapshot: no model change for the remote clients.
    publish(m_remoteHost->status().pairingCode, code, &AppModel::remotePairingCodeChanged);
}

std::optional<QUrl> AppModel::remotePairingURL() const
{
    // Without a key there is no link. That is also how views see a rotation in progress and one
    // that failed.
    if (!m_remoteSecret)
        return std::nullopt;
    return m_remoteHost->pairingURL(*m_remoteSecret);
}

// Replaces the pairing key: the old one is dropped first, the new one is made on a pool thread,
// and the host starts again when it is back. The link is announced twice, once as it disappears
// and once when the outcome is known.
void AppModel::rotateRemoteAccessKey()
{
    // One rotation at a time: two would race to store their keys.
    if (m_remoteKeyRotating)
        return;
    // The old key stops working at once; until the new one is stored nothing starts.
    m_remoteKeyRotating = true;
    m_remoteHost->beginRotation();
    m_remoteSecret.reset();
    // Keeps loadRemoteSecret() from fetching the stored key while the rotation runs, or after it
    // has failed.
    m_remoteSecretRequested = true;
    Q_EMIT remotePairingURLChanged();
    QPointer<AppModel> self(this);
    std::shared_ptr<RemoteHostShare> remote = m_remoteHost;
    QThreadPool::globalInstance()->start([self, remote] {
        const auto secret = remote->rotateSecret();
        platform::postToMain([self, secret] {
            if (!self)
                return;
            // Cleared for both outcomes, so a failed rotation can be tried again.
            self->m_remoteKeyRotating = false;
            // The old key is not restored. The host is told, and it stays without a key until a
            // later rotation succeeds.
            if (!secret) {
                self->m_remoteHost->rotationFailed();
                Q_EMIT self->remotePairingURLChanged();
                return;
            }
            self->m_remoteSecret = secret;
            Q_EMIT self->remotePairingURLChanged();
            // Switching remote access off during the rotation leaves the new key in place for
            // later but does not start the host.
            if (self->m_remoteEnabled) {
                self->m_remoteHost->start(*secret);
                self->m_remoteHost->broadcastSnapshot();
            }
        });
    });
}

void AppModel::sendRemoteTaskEvent(
    const QString &kind, const QString &message, const ThreadExecutionKey &key)
{
    const auto found = thread(key);
    // The conversation may have been deleted before its event is sent; the notification then
    // carries a general title.
    const QString title = found ? found->title : QStringLiteral("Task");
    platform::TaskNotifications::shared().post(kind, title, message, key.workspaceID, key.threadID);
    if (m_remoteEnabled)
        m_remoteHost->sendTaskEvent(kind, message, key);
}

void AppModel::setExternalSessionImportEnabled(bool on)
{
    if (on == m_externalSessionImportEnabled)
        return;
    publish(m_externalSessionImportEnabled, on, &AppModel::externalSessionImportEnabledChanged);
    m_defaults->setValue(keys::externalSessionImport, on);
    // Called after both the field and the stored setting have changed, so the importer sets itself
    // up from the new value whichever of them it reads.
    m_providerSetup->configureExternalSessionImport();
}

// ---------------------------------------------------------------------------------------
// Text forms

QString AppModel::selectedWorkspaceIDText() const
{
    // No selection gives an empty text, since a view has no use for an empty optional. The
    // conversation's id and the active provider below follow the same rule.
    return m_selectedWorkspaceID ? model::uuidText(*m_selectedWorkspaceID) : QString();
}

QString AppModel::selectedThreadIDText() const
{
    return m_selectedThreadID ? model::uuidText(*m_selectedThreadID) : QString();
}

QString AppModel::connectionStateText() const
{
    return stateName(connectionState());
}

QString AppModel::activeProviderText() const
{
    const auto provider = activeProvider();
    return provider ? model::rawValue(*provider) : QString();
}

QString AppModel::selectedSectionText() const
{
    return model::rawValue(m_selectedSection);
}

QString AppModel::permissionModeText() const
{
    return model::rawValue(m_permissionMode);
}

QString AppModel::routingModeText() const
{
    return model::rawValue(m_routingMode);
}

QString AppModel::workflowModeText() const
{
    return model::rawValue(m_workflowMode);
}

QString AppModel::imagineStateText() const
{
    return stateName(m_imagineState);
}

} // namespace kestrove::engine
