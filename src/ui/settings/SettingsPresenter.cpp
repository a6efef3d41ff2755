/*
 * Stands between the settings window and the engine: it reads the application model, the user
 * defaults and the keyring into value types for QML and sends the window's commands back. Changes
 * in the model are gathered into one broad changed() signal. A stored setting makes a round trip:
 * store() writes the defaults, their signal runs storedKeyChanged(), and that updates the cached
 * copy in m_stored and may start a detection. The webhook text is read asynchronously under a
 * generation number, so late answers can be told from current ones. setDestination() drops the old
 * page's presenter before it makes the next.
 */
#include "ui/settings/SettingsPresenter.h"

#include "model/RelativeTimeText.h"
#include "ui/settings/FleetPresenter.h"
#include "ui/settings/GatewayPresenter.h"
#include "ui/settings/RemoteAccessPresenter.h"

#include "ui/settings/SettingsRules.h"

#include "agents/GrokLocator.h"
#include "agents/TaskletConfiguration.h"
#include "engine/AppModel.h"
#include "engine/FleetShare.h"
#include "gateway/PersonalGatewayController.h"
#include "model/KestroveInterfaceScale.h"
#include "model/ProviderRegistry.h"
#include "platform/MainThread.h"
#include "platform/SecretStore.h"
#include "platform/TerminalHandoff.h"
#include "platform/UserDefaults.h"
#include "updates/UpdateController.h"

#include <QDateTime>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace kestrove::ui::settings {

using model::AgentProvider;

namespace {

// The nine settings the window keeps in the user defaults, in the order of the
// presenter's indexes, and the detection a change of each one starts.
struct StoredSetting
{
    const char *key;
    const char *fallback;
    // Null when a change starts no detection; storedKeyChanged() tests it before the call.
    void (engine::AppModel::*refresh)();
};

// The order is a contract: pathIndex() refers to positions by number and paneFor() takes entry 0
// for the Grok path, so an entry inserted in the middle would shift them.
const StoredSetting kStored[] = {
    { "grokExecutablePath", "", &engine::AppModel::refreshInstallStatus },
    { "codexExecutablePath", "", &engine::AppModel::refreshCodexInstallStatus },
    { "kimiExecutablePath", "", &engine::AppModel::refreshKimiInstallStatus },
    { "openCodeExecutablePath", "", &engine::AppModel::refreshOpenCodeInstallStatus },
    { "openCodeGLMModel", "zai-coding-plan/glm-4.7", nullptr },
    { "claudeExecutablePath", "", &engine::AppModel::refreshClaudeInstallStatus },
    { "claudeModel", "sonnet", nullptr },
    { "localRuntimeKind.v1", "automatic", &engine::AppModel::refreshLocalRuntime },
    { "localRuntimeBaseURL.v1", "", nullptr },
};
constexpr int kStoredCount = int(std::size(kStored));

// The executable path setting of each command-line runtime.
int pathIndex(AgentProvider provider)
{
    // The numbers are positions in kStored. Claude is 5 and not 4 because 4 holds the GLM model. A
    // provider without an executable setting gets -1, which store() ignores and chooseExecutable()
    // turns away.
    switch (provider) {
    case AgentProvider::grok:
        return 0;
    case AgentProvider::codex:
        return 1;
    case AgentProvider::kimi:
        return 2;
    case AgentProvider::glm:
        return 3;
    case AgentProvider::claude:
        return 5;
    default:
        break;
    }
    return -1;
}

QString chooserName(AgentProvider provider)
{
    switch (provider) {
    case AgentProvider::grok:
        return QStringLiteral("Grok Build");
    case AgentProvider::codex:
        return QStringLiteral("Codex");
    case AgentProvider::kimi:
        return QStringLiteral("Kimi Code");
    case AgentProvider::glm:
        return QStringLiteral("OpenCode");
    case AgentProvider::claude:
        return QStringLiteral("Claude Code");
    default:
        break;
    }
    return {};
}

// Titles for the actions in runPrimaryAction(); the two switches have to cover the same providers,
// or a title would appear with no action behind it.
QString primaryTitle(AgentProvider provider)
{
    switch (provider) {
    case AgentProvider::grok:
        return QStringLiteral("Log in with SuperGrok");
    case AgentProvider::codex:
        return QStringLiteral("Log in with ChatGPT");
    case AgentProvider::kimi:
        return QStringLiteral("Log in with Kimi");
    case AgentProvider::glm:
        return QStringLiteral("Set up Z.AI Plan");
    case AgentProvider::claude:
        return QStringLiteral("Log in with Claude");
    default:
        break;
    }
    return {};
}

QString paneHint(AgentProvider provider)
{
    switch (provider) {
    case AgentProvider::grok:
        return QStringLiteral("Leave blank to search ~/.grok/bin, Homebrew, and your PATH.");
    case AgentProvider::codex:
        return QStringLiteral("Detects Codex inside the ChatGPT Mac app, Homebrew, and your PATH.");
    case AgentProvider::kimi:
        return QStringLiteral(
            "Official Kimi Code ACP runtime. Pay-per-use API-key variables are removed.");
    case AgentProvider::claude:
        return QStringLiteral("Non-interactive Agent SDK usage may be accounted for separately "
                              "by your Claude plan.");
    default:
        break;
    }
    return {};
}

} // namespace

SettingsPresenter::SettingsPresenter(engine::AppModel &model, updates::UpdateController &updates,
    platform::UserDefaults &defaults, Options options, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_updates(updates)
    , m_defaults(defaults)
    , m_options(std::move(options))
{
    // Fills the cache in table order, so that one index means the same setting in m_stored and in
    // kStored.
    for (const StoredSetting &setting : kStored)
        m_stored.append(m_defaults.string(
            QString::fromLatin1(setting.key), QString::fromLatin1(setting.fallback)));
    connect(
        &m_defaults, &platform::UserDefaults::changed, this, &SettingsPresenter::storedKeyChanged);

    using M = engine::AppModel;
    for (auto signal : { &M::interfaceScaleChanged, &M::permissionModeChanged,
             &M::routingModeChanged, &M::noMeteredAPIsChanged, &M::gatesChanged,
             &M::installStatusChanged, &M::providerUsageChanged, &M::externalSessionStateChanged,
             &M::externalSessionImportEnabledChanged, &M::diagnosticReportChanged,
             &M::taskletConfiguredChanged })
        connect(&m_model, signal, this, &SettingsPresenter::changed);
    // The flag is set by saveWebhook(). A stored signal that finds it clear is ignored, so a
    // removal, which has already emptied the field, starts no reload.
    connect(&m_model, &M::taskletWebhookStored, this, [this] {
        if (!m_reloadAfterSave)
            return;
        m_reloadAfterSave = false;
        loadWebhook();
    });
    // The webhook field shows what the keyring holds each time the window opens.
    loadWebhook();
}

SettingsPresenter::~SettingsPresenter()
{
    // Runs while the child page presenters still exist, since QObject deletes its children after
    // this body. The model has to be alive here too, because gateway() may ask it for the
    // controller.
    windowClosed();
}

void SettingsPresenter::windowClosed()
{
    // A new key's secret stays up across page switches, never past the window.
    if (auto *controller = gateway(); controller && controller->revealedSiteKey())
        controller->setRevealedSiteKey(std::nullopt);
    if (m_remoteAccessPage)
        m_remoteAccessPage->coverQRCode();
}

// A controller from the options takes precedence over the model's. The cast gives null when the
// model's gateway is of another type, so callers test the result before use.
gateway::PersonalGatewayController *SettingsPresenter::gateway() const
{
    if (m_options.gateway)
        return m_options.gateway;
    return dynamic_cast<gateway::PersonalGatewayController *>(&m_model.personalGateway());
}

engine::FleetShare &SettingsPresenter::fleet() const
{
    return m_options.fleet ? *m_options.fleet : m_model.fleet();
}

// Expects m_page to be null, as setDestination() leaves it; otherwise the last test would announce
// an old page again. The typed pointer and m_page name the same object, a QObject child of this
// presenter. A destination without a presenter, or the gateway page without a controller, leaves
// m_page null and emits nothing.
void SettingsPresenter::makePage()
{
    if (m_destination == QLatin1String("remote")) {
        m_page = m_remoteAccessPage = new RemoteAccessPresenter(m_model, this);
    } else if (m_destination == QLatin1String("gateway")) {
        if (auto *controller = gateway())
            m_page = m_gatewayPage = new GatewayPresenter(m_model, *controller, this);
    } else if (m_destination == QLatin1String("orchestration")) {
        m_page = m_fleetPage = new FleetPresenter(m_model, fleet(), this);
    }
    if (m_page)
        Q_EMIT pageChanged();
}

QString SettingsPresenter::appVersion() const
{
    return rules::appVersion(m_options.shortVersion, m_options.build);
}

// ---------------------------------------------------------------------------------------
// Window

QList<SettingsDestination> SettingsPresenter::destinations() const
{
    return SettingsDestination::allCases();
}

void SettingsPresenter::setDestination(const QString &id)
{
    // Choosing the current page again keeps its presenter and the state it holds; an unknown id is
    // refused.
    if (id == m_destination || !SettingsDestination::fromRawValue(id))
        return;
    // The old page goes first, so no page is ever shown over another page's presenter.
    if (QObject *old = std::exchange(m_page, nullptr)) {
        m_remoteAccessPage = nullptr;
        m_gatewayPage = nullptr;
        m_fleetPage = nullptr;
        Q_EMIT pageChanged();
        // Deletion waits for the event loop, so a call still running in the old presenter does not
        // lose it midway; pageChanged has already told QML that it is gone.
        old->deleteLater();
    }
    m_destination = id;
    Q_EMIT destinationChanged();
    // The page is made before the routes are refreshed, so the new presenter is already connected
    // when the model reports them.
    makePage();
    // The Remote Access page looks for the current routes each time it is shown.
    if (id == QLatin1String("remote"))
        m_model.refreshRemoteRoutes();
}

SettingsDestination SettingsPresenter::currentDestination() const
{
    return SettingsDestination::fromRawValue(m_destination).value_or(SettingsDestination {});
}

// Leaves m_stored alone: the defaults' changed signal comes back to storedKeyChanged(), which
// updates the cache and emits. An index of -1 from pathIndex() and an unchanged value stop here
// without a write.
void SettingsPresenter::store(int index, const QString &value)
{
    if (index < 0 || index >= kStoredCount || value == m_stored.value(index))
        return;
    // Written exactly as typed; the change handler below refreshes what depends on it.
    m_defaults.setValue(QString::fromLatin1(kStored[index].key), value);
}

// For example, a new kimiExecutablePath matches index 2, replaces m_stored[2], emits both signals
// and runs refreshKimiInstallStatus(). A value equal to the cached one ends early and starts no
// detection, and a key outside the table runs through the loop without effect.
void SettingsPresenter::storedKeyChanged(const QString &key)
{
    for (int index = 0; index < kStoredCount; ++index) {
        const StoredSetting &setting = kStored[index];
        if (key != QLatin1String(setting.key))
            continue;
        const QString value = m_defaults.string(key, QString::fromLatin1(setting.fallback));
        if (value == m_stored[index])
            return;
        // The cache changes before the signals and the refresh, so code that reads the stored
        // values in response gets the new one.
        m_stored[index] = value;
        Q_EMIT storedSettingsChanged();
        Q_EMIT changed();
        if (setting.refresh)
            (m_model.*setting.refresh)();
        return;
    }
}

// ---------------------------------------------------------------------------------------
// View state

std::optional<AgentProvider> SettingsPresenter::providerNamed(const QString &text) const
{
    return model::fromRawValue<AgentProvider>(text);
}

QString SettingsPresenter::selectedProvider() const
{
    return model::rawValue(m_selectedProvider);
}

void SettingsPresenter::setSelectedProvider(const QString &provider)
{
    const auto value = providerNamed(provider);
    if (!value || *value == m_selectedProvider)
        return;
    m_selectedProvider = *value;
    Q_EMIT selectedProviderChanged();
    // The selection also decides pane(), selectedSummary() and the selected flag of the summaries,
    // hence the broad signal after the narrow one.
    Q_EMIT changed();
}

void SettingsPresenter::setTaskletWebhookURL(const QString &text)
{
    if (text == m_taskletWebhookURL)
        return;
    m_taskletWebhookURL = text;
    Q_EMIT taskletWebhookURLChanged();
    // The tasklet's status, and with it the detected count, is taken from this text and not from
    // the keyring, so typing alone can change both.
    Q_EMIT changed();
}

void SettingsPresenter::loadWebhook()
{
    // The keyring answers when it can: the field is filled then, unless a later load (or
    // the window's end) came first.
    const int generation = ++m_loadGeneration;
    platform::SecretStore::shared().readAsync(agents::TaskletConfiguration::service,
        agents::TaskletConfiguration::account, this,
        [this, generation](platform::SecretStore::Status status, const QByteArray &data) {
            if (m_loadGeneration != generation)
                return;
            // A status other than Ok empties the field, whether the entry is missing or the read
            // failed.
            setTaskletWebhookURL(status == platform::SecretStore::Status::Ok
                    ? agents::TaskletConfiguration::decodedWebhook(data)
                    : QString());
        });
}

// ---------------------------------------------------------------------------------------
// General

GeneralState SettingsPresenter::general() const
{
    const auto routingMode = m_model.routingMode();
    const auto approval = m_model.permissionMode();
    const double scale = m_model.interfaceScale();
    GeneralState state;
    state.routingLabel = rules::routingLabel(routingMode);
    state.routingDetail = rules::routingDetail(routingMode);
    state.approvalSymbol = rules::approvalSymbol(approval);
    state.approvalLabel = rules::approvalLabel(approval);
    state.approvalWarning = approval == model::GrokPermissionMode::fullAccess;
    // The approval text depends on the routing as well: the routing mode picks the provider whose
    // wording is used.
    state.approvalDetail = model::detail(approval, rules::approvalHelpProvider(routingMode));
    state.percentText = QString::number(m_model.interfaceScalePercent()) + QLatin1Char('%');
    // The limits are 0.8 and 1.5. The 1e-9 margin absorbs rounding: a scale of 0.8000000000000002
    // counts as the minimum, so canDecrease is false. decreaseInterfaceScale() and
    // increaseInterfaceScale() repeat these tests, and the limits have to be changed in both
    // places.
    state.canDecrease = scale > 0.8 + 1e-9;
    state.canIncrease = scale < 1.5 - 1e-9;
    state.canReset = scale != 1.0;
    return state;
}

QString SettingsPresenter::interfaceSizeHint() const
{
    return rules::interfaceSizeHint();
}

void SettingsPresenter::decreaseInterfaceScale()
{
    if (m_model.interfaceScale() > 0.8 + 1e-9)
        m_model.setInterfaceScale(
            model::KestroveInterfaceScale::decreased(m_model.interfaceScale()));
}

void SettingsPresenter::increaseInterfaceScale()
{
    if (m_model.interfaceScale() < 1.5 - 1e-9)
        m_model.setInterfaceScale(
            model::KestroveInterfaceScale::increased(m_model.interfaceScale()));
}

void SettingsPresenter::resetInterfaceScale()
{
    if (m_model.interfaceScale() != 1.0)
        m_model.setInterfaceScale(1.0);
}

// ---------------------------------------------------------------------------------------
// Providers

ProviderStatusDescriptor SettingsPresenter::statusOf(
    const engine::AppModel &model, AgentProvider provider, const QString &webhookText)
{
    // Tasklet has no install check: its status comes from the text handed in, so the caller
    // decides whether typed or stored text counts. Without a default label a compiler can warn
    // about an added provider that has no case; at run time it would get the tasklet status.
    switch (provider) {
    case AgentProvider::grok:
        return rules::installStatus(model.installStatus());
    case AgentProvider::codex:
        return rules::signInStatus(model.codexInstallStatus());
    case AgentProvider::kimi:
        return rules::installStatus(model.kimiInstallStatus());
    case AgentProvider::glm:
        return rules::installStatus(model.openCodeInstallStatus());
    case AgentProvider::claude:
        return rules::signInStatus(model.claudeInstallStatus());
    case AgentProvider::local:
        return rules::localRuntimeStatus(model.localRuntimeStatus());
    case AgentProvider::tasklet:
        break;
    }
    return rules::taskletStatus(webhookText);
}

namespace {

model::InstallState installStateOf(const engine::AppModel &model, AgentProvider provider)
{
    switch (provider) {
    case AgentProvider::grok:
        return model.installStatus().state;
    case AgentProvider::codex:
        return model.codexInstallStatus().state;
    case AgentProvider::kimi:
        return model.kimiInstallStatus().state;
    case AgentProvider::glm:
        return model.openCodeInstallStatus().state;
    case AgentProvider::claude:
        return model.claudeInstallStatus().state;
    default:
        break;
    }
    // Local and tasklet would end here, but paneFor() returns before it asks for either.
    return model::InstallState::missing;
}

} // namespace

ProviderSummary SettingsPresenter::summaryFor(const QString &providerText) const
{
    const auto provider = providerNamed(providerText);
    // An unknown name gives a default-constructed summary instead of an error.
    if (!provider)
        return {};
    const auto descriptor = model::ProviderRegistry::descriptor(*provider);
    ProviderSummary summary;
    summary.provider = providerText;
    summary.title = rules::providerTitle(*provider);
    summary.subtitle = descriptor.summary;
    summary.icon = descriptor.systemImage;
    summary.status = statusOf(m_model, *provider, m_taskletWebhookURL);
    summary.detected = summary.status.isDetected();
    summary.experimental = rules::isExperimental(*provider);
    summary.credentialsNote = rules::credentialsNote(*provider);
    summary.selected = *provider == m_selectedProvider;
    const auto &usage = m_model.providerUsage();
    // Without an entry the usage members keep their defaults, and hasUsage tells this apart from a
    // recorded usage that happens to be low.
    if (const auto it = usage.constFind(*provider); it != usage.constEnd()) {
        summary.hasUsage = true;
        summary.usageCompact = it->compactLabel();
        summary.usageExhausted = it->exhausted;
        summary.usage = rules::usagePanel(*it);
    }
    return summary;
}

QList<ProviderGroup> SettingsPresenter::providerGroups() const
{
    struct Group
    {
        model::ProviderCategory category;
        const char *title;
    };
    // The array sets the order of the returned groups. A provider whose category is not listed
    // here would appear in no group, although totalCount() would still count it.
    const Group groups[] = { { model::ProviderCategory::subscription, "Subscriptions" },
        { model::ProviderCategory::local, "Local models" },
        { model::ProviderCategory::cloud, "Cloud background" } };
    QList<ProviderGroup> list;
    for (const Group &group : groups) {
        QList<ProviderSummary> members;
        for (AgentProvider provider : model::allCases<AgentProvider>()) {
            if (model::ProviderRegistry::descriptor(provider).category == group.category)
                members.append(summaryFor(model::rawValue(provider)));
        }
        // A category without providers is left out together with its heading. Headings are
        // upper-cased on output, so Local models becomes LOCAL MODELS.
        if (members.isEmpty())
            continue;
        list.append({ QString::fromLatin1(group.title).toUpper(), members });
    }
    return list;
}

int SettingsPresenter::detectedCount() const
{
    int count = 0;
    for (AgentProvider provider : model::allCases<AgentProvider>()) {
        if (statusOf(m_model, provider, m_taskletWebhookURL).isDetected())
            ++count;
    }
    return count;
}

int SettingsPresenter::totalCount() const
{
    return int(model::allCases<AgentProvider>().size());
}

QString SettingsPresenter::countLine() const
{
    return rules::countLine(detectedCount(), totalCount());
}

ProviderSummary SettingsPresenter::selectedSummary() const
{
    return summaryFor(model::rawValue(m_selectedProvider));
}

ProviderPane SettingsPresenter::pane() const
{
    return paneFor(model::rawValue(m_selectedProvider));
}

// The entries follow allCases(), the same order in which paneFor() works out kindIndex, so that
// index selects the matching entry of this list.
QList<SettingsOption> SettingsPresenter::localRuntimeKinds()
{
    QList<SettingsOption> list;
    for (auto kind : model::allCases<agents::LocalRuntimeKind>())
        list.append({ model::rawValue(kind), agents::displayLabel(kind) });
    return list;
}

// Fills one of three shapes, told apart by pane.kind: tasklet, local or cli. Members outside the
// chosen shape keep their defaults, so a reader has to look at kind first. An unknown provider
// gives a default-constructed pane.
ProviderPane SettingsPresenter::paneFor(const QString &providerText) const
{
    const auto provider = providerNamed(providerText);
    if (!provider)
        return {};
    ProviderPane pane;
    pane.provider = providerText;
    if (*provider == AgentProvider::tasklet) {
        pane.kind = QStringLiteral("tasklet");
        pane.status = rules::taskletStatus(m_taskletWebhookURL);
        return pane;
    }
    if (*provider == AgentProvider::local) {
        const QString kind = localRuntimeKind();
        const auto &status = m_model.localRuntimeStatus();
        // Stays -1 when the stored kind matches none of the known ones, so a stale value selects
        // no entry.
        int kindIndex = -1;
        const auto kinds = model::allCases<agents::LocalRuntimeKind>();
        for (int i = 0; i < kinds.size(); ++i) {
            if (model::rawValue(kinds[i]) == kind)
                kindIndex = i;
        }
        pane.kind = QStringLiteral("local");
        pane.kindIndex = kindIndex;
        pane.showsServerURL = kind != QLatin1String("automatic");
        pane.serverURLPlaceholder = rules::serverURLPlaceholder(kind);
        pane.statusLabel = status.label();
        pane.statusColor = status.isReady() ? QStringLiteral("acidSoft") : QStringLiteral("muted");
        pane.showsDetail = !status.isChecking();
        // A ready runtime lists its models here; otherwise its message is used, or an empty text
        // when it has none.
        pane.detailText = status.isReady() ? rules::localModelsLine(status)
                                           : status.message().value_or(QString());
        pane.detailColor
            = status.isReady() ? QStringLiteral("acidSoft") : QStringLiteral("warning");
        // Local models run through Grok Build: look for it on every draw.
        const QString grokPath = grokExecutablePath();
        // The path is handed over only if its key is present in the defaults; nullopt keeps
        // "nothing stored" apart from a stored path, even an empty one.
        const bool grokFound = agents::GrokLocator::findExecutable(
            m_defaults.contains(QString::fromLatin1(kStored[0].key))
                ? std::optional<QString>(grokPath)
                : std::nullopt)
                                   .has_value();
        pane.installCommand = grokFound ? QString() : *rules::installCommand(AgentProvider::grok);
        return pane;
    }
    const model::InstallState state = installStateOf(m_model, *provider);
    pane.kind = QStringLiteral("cli");
    pane.placeholder = QStringLiteral("Auto-detect ") + chooserName(*provider);
    // Tasklet and local have returned above, so pathIndex() gives a valid position here.
    pane.path = stored(pathIndex(*provider));
    pane.hint = paneHint(*provider);
    pane.hintColor
        = *provider == AgentProvider::claude ? QStringLiteral("warning") : QStringLiteral("muted");
    pane.glmHintColor = rules::glmHintColor(glmModel());
    // The login action and the install command exclude each other: installed gives the title and
    // hasPrimary, missing gives the command if the provider has one, and a state other than these
    // two gives neither.
    pane.primaryTitle
        = state == model::InstallState::installed ? primaryTitle(*provider) : QString();
    pane.hasPrimary = state == model::InstallState::installed;
    const auto command = rules::installCommand(*provider);
    pane.installCommand = state == model::InstallState::missing && command ? *command : QString();
    return pane;
}

// Tasklet is not among the detections, since its status is read from the webhook text.
void SettingsPresenter::refreshAll()
{
    m_model.refreshInstallStatus();
    m_model.refreshCodexInstallStatus();
    m_model.refreshKimiInstallStatus();
    m_model.refreshOpenCodeInstallStatus();
    m_model.refreshClaudeInstallStatus();
    m_model.refreshLocalRuntime();
}

void SettingsPresenter::setExecutablePath(const QString &providerText, const QString &path)
{
    if (const auto provider = providerNamed(providerText))
        store(pathIndex(*provider), path);
}

void SettingsPresenter::chooseExecutable(const QString &providerText)
{
    const auto provider = providerNamed(providerText);
    // Checked before a chooser opens, since a path picked for local or tasklet could not be
    // stored.
    if (!provider || pathIndex(*provider) < 0)
        return;
    const QString title
        = QStringLiteral("Choose the ") + chooserName(*provider) + QStringLiteral(" executable");
    // Without a chooser in the options the request goes out as a signal. The receiver can hand its
    // answer to finishChoosingExecutable() with the provider text sent along.
    if (!m_options.chooser) {
        Q_EMIT executableChooserRequested(title, providerText);
        return;
    }
    // The answer may come after this presenter is gone; the QPointer is then null and the path is
    // dropped. A nullopt path changes nothing either.
    QPointer<SettingsPresenter> self(this);
    m_options.chooser->choose(title, [self, providerText](std::optional<QString> path) {
        if (self && path)
            self->finishChoosingExecutable(providerText, *path);
    });
}

// An empty path is refused here but accepted by setExecutablePath(), which is the way to clear a
// stored path.
void SettingsPresenter::finishChoosingExecutable(const QString &provider, const QString &path)
{
    // A cancelled chooser keeps the stored path.
    if (!path.isEmpty())
        setExecutablePath(provider, path);
}

void SettingsPresenter::refreshProvider(const QString &providerText)
{
    const auto provider = providerNamed(providerText);
    if (!provider)
        return;
    switch (*provider) {
    case AgentProvider::grok:
        m_model.refreshInstallStatus();
        break;
    case AgentProvider::codex:
        m_model.refreshCodexInstallStatus();
        break;
    case AgentProvider::kimi:
        m_model.refreshKimiInstallStatus();
        break;
    case AgentProvider::glm:
        m_model.refreshOpenCodeInstallStatus();
        break;
    case AgentProvider::claude:
        m_model.refreshClaudeInstallStatus();
        break;
    case AgentProvider::local:
        m_model.refreshLocalRuntime();
        break;
    case AgentProvider::tasklet:
        break;
    }
}

void SettingsPresenter::runPrimaryAction(const QString &providerText)
{
    const auto provider = providerNamed(providerText);
    if (!provider)
        return;
    // The install state is not checked here; paneFor() gives a title only for an installed
    // runtime. Local and tasklet have no primary action.
    switch (*provider) {
    case AgentProvider::grok:
        m_model.logIn();
        break;
    case AgentProvider::codex:
        m_model.logInCodex();
        break;
    case AgentProvider::kimi:
        m_model.logInKimi();
        break;
    case AgentProvider::glm:
        m_model.setUpOpenCodeGLM();
        break;
    case AgentProvider::claude:
        m_model.logInClaude();
        break;
    default:
        break;
    }
}

void SettingsPresenter::copyCommand(const QString &command)
{
    platform::Clipboard::shared().setText(command);
}

void SettingsPresenter::saveWebhook()
{
    // The field shows what the keyring holds once the save has been written.
    m_reloadAfterSave = true;
    // Drops a load still under way, which could otherwise put the old webhook back over the text
    // being saved. The flag set above lets the stored signal start a fresh load.
    ++m_loadGeneration;
    m_model.configureTaskletWebhookURL(m_taskletWebhookURL);
}

void SettingsPresenter::removeWebhook()
{
    ++m_loadGeneration;
    // Forgets the reload an earlier save asked for, so a late stored signal does not fill the
    // field again. The field itself is emptied at once, without waiting for the keyring.
    m_reloadAfterSave = false;
    setTaskletWebhookURL(QString());
    m_model.configureTaskletWebhookURL(QString());
}

// ---------------------------------------------------------------------------------------
// Routing & Access

RoutingState SettingsPresenter::routing() const
{
    RoutingState routing;
    for (auto mode : model::allCases<model::ProviderRoutingMode>())
        routing.routingChoices.append(rules::routingChoice(mode, mode == m_model.routingMode()));
    for (auto mode : model::allCases<model::GrokPermissionMode>())
        routing.approvalChoices.append(
            rules::approvalChoice(mode, mode == m_model.permissionMode()));

    // Read once for the rows and the scanning flag, so the two agree within one state.
    const bool scanning = m_model.externalSessionScanning();
    const auto &reports = m_model.externalSessionReports();
    for (AgentProvider provider : { AgentProvider::grok, AgentProvider::codex, AgentProvider::kimi,
             AgentProvider::glm, AgentProvider::claude }) {
        // Stays empty for a provider without a report, so the rules can tell that from a report
        // that found nothing.
        std::optional<model::ExternalSessionDiscoveryReport> report;
        if (const auto it = reports.constFind(provider); it != reports.constEnd())
            report = *it;
        const auto descriptor = model::ProviderRegistry::descriptor(provider);
        // Filled by position in the member order of SessionInboxRow: provider, icon, label,
        // status, help. Swapping two of the strings would still compile.
        routing.inboxRows.append({ model::rawValue(provider), descriptor.systemImage,
            descriptor.shortLabel, rules::externalSessionStatus(report, scanning),
            rules::externalSessionDetail(report) });
    }
    routing.canChange = m_model.canChangePermissionMode();
    routing.noMeteredAPIs = m_model.noMeteredAPIs();
    routing.importEnabled = m_model.externalSessionImportEnabled();
    routing.scanning = scanning;
    // Existing reports keep the rows visible after the import is switched off; with the import on,
    // the rows appear even before the first report.
    routing.showsInboxRows = routing.importEnabled || !reports.isEmpty();
    routing.showsFooter = m_model.externalSessionLastRefresh().has_value();
    routing.newText = rules::newSessionsText(m_model.externalSessionLastImportedCount());
    routing.fullAccess = m_model.permissionMode() == model::GrokPermissionMode::fullAccess;
    return routing;
}

QString SettingsPresenter::lastCheckedText() const
{
    // The age is measured at the moment of the call, so the text goes stale until it is asked for
    // again. Before the first refresh it is empty, and showsFooter is false as well.
    const auto at = m_model.externalSessionLastRefresh();
    if (!at)
        return {};
    const QString elapsed = model::relativeTimeText(
        *at, QDateTime::currentDateTimeUtc(), model::RelativeTimeStyle::elapsed);
    return QStringLiteral("Last checked ") + elapsed;
}

void SettingsPresenter::chooseRoutingMode(const QString &mode)
{
    // The model refuses a change while a turn runs.
    m_model.setRoutingMode(mode);
}

void SettingsPresenter::chooseApprovalMode(const QString &mode)
{
    m_model.setPermissionMode(mode);
}

// ---------------------------------------------------------------------------------------
// Doctor

DoctorState SettingsPresenter::doctor() const
{
    const model::DiagnosticReport &report = m_model.diagnosticReport();
    // Filled by position: running, summary, whether there are checks, and the rows, which are
    // appended below in the report's order. A member added in the middle of DoctorState would
    // shift them.
    DoctorState doctor { report.isRunning, rules::doctorSummary(report), !report.checks.isEmpty(),
        {} };
    for (const auto &check : report.checks)
        doctor.rows.append(rules::doctorRow(check));
    return doctor;
}

// ---------------------------------------------------------------------------------------
// Fleet & Automations

bool SettingsPresenter::canDispatch() const
{
    return rules::canDispatch(m_fleetDispatchPrompt, m_fleetDispatchHost);
}

void SettingsPresenter::addFleetHost()
{
    // An unknown platform text becomes Linux instead of stopping the call.
    const auto platform = model::fromRawValue<model::FleetPlatform>(m_fleetPlatform)
                              .value_or(model::FleetPlatform::linux_);
    // Trimming, checking and storing the key belong to the fleet; the fields empty after
    // every press.
    fleet().addFleetHost(m_fleetName, platform, m_fleetEndpoint, m_fleetToken);
    m_fleetEndpoint.clear();
    m_fleetToken.clear();
    Q_EMIT formChanged();
}

void SettingsPresenter::dispatchFleetTask()
{
    // Host text that gives no id ends the call with the prompt kept; after a dispatch the prompt
    // is cleared.
    const auto host = rules::hostID(m_fleetDispatchHost);
    if (!host)
        return;
    fleet().dispatchTask(*host, m_fleetDispatchPrompt);
    m_fleetDispatchPrompt.clear();
    Q_EMIT formChanged();
}

void SettingsPresenter::createRecipe()
{
    const auto workspaceID = m_model.selectedWorkspaceID();
    // Without a selected workspace the form stays as typed. Past this point the name and the
    // prompt are emptied even when no recipe is made, for instance when the name holds only
    // spaces.
    if (!workspaceID)
        return;
    const QString name = m_automationName.trimmed();
    const QString prompt = m_automationPrompt.trimmed();
    // A selected id does not prove that the workspace is in the model's list, so it is looked up
    // before a recipe refers to it.
    const bool known = std::any_of(m_model.workspaces().begin(), m_model.workspaces().end(),
        [&](const model::Workspace &workspace) { return workspace.id == *workspaceID; });
    if (!name.isEmpty() && !prompt.isEmpty() && known) {
        // Unknown texts fall back instead of failing: the trigger to manual and, further down, the
        // provider to Codex.
        const auto trigger = model::fromRawValue<model::AutomationTrigger>(m_automationTrigger)
                                 .value_or(model::AutomationTrigger::manual);
        model::AutomationRecipe recipe;
        recipe.id = QUuid::createUuid();
        recipe.name = name;
        recipe.prompt = prompt;
        recipe.workspaceID = *workspaceID;
        recipe.provider = model::fromRawValue<AgentProvider>(m_automationProvider)
                              .value_or(AgentProvider::codex);
        recipe.trigger = trigger;
        recipe.enabled = true;
        // The first run is worked out from the trigger and the model's clock, not from the system
        // time directly.
        recipe.nextRunAt = rules::firstRunAt(trigger, m_model.now());
        recipe.requiresApproval = true;
        // Host text that gives no id leaves the preference empty and the recipe is still made,
        // unlike a dispatch, which needs a host.
        recipe.preferredHostID = rules::hostID(m_automationHost);
        // The fleet appends it to the model and writes the file off the main thread.
        fleet().addAutomation(recipe);
    }
    m_automationName.clear();
    m_automationPrompt.clear();
    Q_EMIT formChanged();
}

} // namespace kestrove::ui::settings
