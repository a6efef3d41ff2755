/*
 * Turns the state of the gateway controller and the app model into texts, chips and row lists for
 * the page, and passes the page's edits back to the controller. Getters for the gateway's own
 * state read the controller afresh, and its forwarded signals tell the page when to read again.
 * The key form is different: its name, selections, ceiling and last error live here and share
 * formChanged until createKey hands them to the controller. The key and job rows are rebuilt whole
 * from the controller on its signals, the keys on a timer as well.
 */
#include "ui/settings/GatewayPresenter.h"

#include "ui/settings/SettingsListModel.h"
#include "ui/settings/SettingsRules.h"

#include "engine/AppModel.h"
#include "gateway/PersonalGatewayController.h"
#include "model/ProviderRegistry.h"
#include "platform/TerminalHandoff.h"

namespace kestrove::ui::settings {

using gateway::PersonalGatewayListenMode;
using model::AgentProvider;
using model::GrokPermissionMode;

namespace {

// The position in this list is the index the page reads and writes: 0 is ask, 1 auto_, 2
// fullAccess. Reordering it changes what an index from the page selects.
const QList<GrokPermissionMode> kCeilings
    = { GrokPermissionMode::ask, GrokPermissionMode::auto_, GrokPermissionMode::fullAccess };

// This text is both the row's identity and the id the page sends back; revokeKey can parse it
// because QUuid::fromString needs no braces and ignores case.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

GatewayPresenter::GatewayPresenter(
    engine::AppModel &model, gateway::PersonalGatewayController &controller, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_controller(controller)
    , m_keys(new SettingsListModel({ "keyID", "name", "scopeLine", "usageLine" }, this))
    , m_jobs(new SettingsListModel(
          { "jobID", "symbol", "symbolColor", "title", "prompt", "pill", "warning" }, this))
    , m_selectedProviders(gatewayProviders())
{
    using C = gateway::PersonalGatewayController;
    // The site keys are part of the configuration, so their rows are rebuilt along with the
    // forwarded signal.
    connect(&m_controller, &C::configurationChanged, this, [this] {
        Q_EMIT configurationChanged();
        refreshKeys();
    });
    connect(&m_controller, &C::serverStateChanged, this, &GatewayPresenter::serverStateChanged);
    connect(&m_controller, &C::revealedSiteKeyChanged, this, &GatewayPresenter::revealedKeyChanged);
    connect(&m_controller, &C::jobsChanged, this, &GatewayPresenter::jobsChanged);
    connect(&m_model, &engine::AppModel::installStatusChanged, this,
        &GatewayPresenter::localRuntimeChanged);
    connect(&m_model, &engine::AppModel::workspacesChanged, this,
        &GatewayPresenter::workspacesMayHaveChanged);
    // "Last used" stays current while the page is shown.
    m_usageClock.setInterval(30000);
    connect(&m_usageClock, &QTimer::timeout, this, &GatewayPresenter::refreshKeys);
    m_usageClock.start();

    for (const model::Workspace &workspace : m_model.workspaces())
        m_workspaces.append({ workspace.name, workspace.path });
    // Each showing starts with every project selected (none: an empty selection).
    for (const auto &workspace : std::as_const(m_workspaces))
        m_selectedPaths.insert(workspace.second);
    // Set without a signal, as the starting value that jobsChanged compares with.
    m_activeText = rules::gatewayActiveText(m_controller.activeJobCount());
    refreshKeys();
    refreshJobs();
}

GatewayPresenter::~GatewayPresenter() = default;

// Fixes the chip order, the providers toggleProvider accepts and the order in which createKey
// passes them on.
QList<AgentProvider> GatewayPresenter::gatewayProviders()
{
    return { AgentProvider::grok, AgentProvider::codex, AgentProvider::kimi, AgentProvider::glm,
        AgentProvider::claude, AgentProvider::local };
}

bool GatewayPresenter::enabled() const
{
    return m_controller.configuration().enabled;
}

QString GatewayPresenter::stateText() const
{
    return rules::gatewayStateText(m_controller.serverState());
}

QString GatewayPresenter::stateColor() const
{
    return rules::gatewayStateColor(m_controller.serverState());
}

// Every mode other than privateNetwork shows as index 0.
int GatewayPresenter::listenModeIndex() const
{
    return m_controller.configuration().listenMode == PersonalGatewayListenMode::privateNetwork ? 1
                                                                                                : 0;
}

QString GatewayPresenter::listenDetail() const
{
    return rules::gatewayListenDetail(m_controller.configuration().listenMode);
}

QString GatewayPresenter::baseURL() const
{
    return m_controller.baseURL();
}

QList<GatewayEndpoint> GatewayPresenter::endpoints() const
{
    return rules::gatewayEndpoints(m_controller.baseURL());
}

bool GatewayPresenter::localReady() const
{
    return m_model.localRuntimeStatus().isReady();
}

QString GatewayPresenter::localLabel() const
{
    return m_model.localRuntimeStatus().label();
}

bool GatewayPresenter::hasRevealedKey() const
{
    return m_controller.revealedSiteKey().has_value();
}

QString GatewayPresenter::revealedKey() const
{
    return m_controller.revealedSiteKey().value_or(QString());
}

void GatewayPresenter::setKeyName(const QString &name)
{
    if (name == m_keyName)
        return;
    m_keyName = name;
    Q_EMIT formChanged();
}

QList<GatewayChip> GatewayPresenter::workspaceChips() const
{
    QList<GatewayChip> chips;
    for (const auto &[name, path] : m_workspaces) {
        GatewayChip chip;
        chip.title = name;
        chip.path = path;
        chip.icon = QStringLiteral("folder.fill");
        chip.selected = m_selectedPaths.contains(path);
        chips.append(chip);
    }
    return chips;
}

// The raw value in each chip is what toggleProvider parses back into a provider.
QList<GatewayChip> GatewayPresenter::providerChips() const
{
    QList<GatewayChip> chips;
    for (AgentProvider provider : gatewayProviders()) {
        const auto descriptor = model::ProviderRegistry::descriptor(provider);
        GatewayChip chip;
        chip.title = descriptor.shortLabel;
        chip.provider = model::rawValue(provider);
        chip.icon = descriptor.systemImage;
        chip.selected = m_selectedProviders.contains(provider);
        chips.append(chip);
    }
    return chips;
}

// The ceiling starts as ask and is otherwise set only from kCeilings, so the lookup finds it and
// the first index is 0.
int GatewayPresenter::maximumPermissionIndex() const
{
    return int(kCeilings.indexOf(m_maximumPermission));
}

// An index outside the list, such as -1 for no choice, leaves the ceiling as it was.
void GatewayPresenter::setMaximumPermissionIndex(int index)
{
    if (index < 0 || index >= kCeilings.size() || kCeilings.at(index) == m_maximumPermission)
        return;
    m_maximumPermission = kCeilings.at(index);
    Q_EMIT formChanged();
}

bool GatewayPresenter::hasWorkspaces() const
{
    return !m_workspaces.isEmpty();
}

void GatewayPresenter::setEnabled(bool on)
{
    if (on != enabled())
        m_controller.setEnabled(on);
}

// The conversion maps any index but 1 to localhost, so the range check below must stay: without
// it, -1 or 2 would switch the gateway to localhost.
void GatewayPresenter::setListenModeIndex(int index)
{
    const auto mode = index == 1 ? PersonalGatewayListenMode::privateNetwork
                                 : PersonalGatewayListenMode::localhost;
    if (index >= 0 && index <= 1 && mode != m_controller.configuration().listenMode)
        m_controller.setListenMode(mode);
}

void GatewayPresenter::toggleWorkspace(const QString &path)
{
    // QSet::remove returns false when the path was not selected, which is the case for adding it.
    if (!m_selectedPaths.remove(path))
        m_selectedPaths.insert(path);
    Q_EMIT formChanged();
}

void GatewayPresenter::toggleProvider(const QString &providerText)
{
    const auto provider = model::fromRawValue<AgentProvider>(providerText);
    if (!provider || !gatewayProviders().contains(*provider))
        return;
    // Re-adding appends, so this list is in click order: codex switched off and on again moves
    // from second to last. The chips and createKey walk gatewayProviders() instead and are not
    // affected.
    if (!m_selectedProviders.removeOne(*provider))
        m_selectedProviders.append(*provider);
    Q_EMIT formChanged();
}

void GatewayPresenter::createKey()
{
    // Walking the projects rather than the set gives the paths in list order and leaves out
    // selected paths whose project has since gone.
    QStringList paths;
    for (const auto &workspace : std::as_const(m_workspaces)) {
        if (m_selectedPaths.contains(workspace.second))
            paths.append(workspace.second);
    }
    QList<AgentProvider> providers;
    for (AgentProvider provider : gatewayProviders()) {
        if (m_selectedProviders.contains(provider))
            providers.append(provider);
    }
    const auto result
        = m_controller.createSiteKey(m_keyName, paths, providers, m_maximumPermission);
    // The secret itself reaches the page only through the controller's revealed key.
    if (const auto *error = std::get_if<gateway::PersonalGatewayError>(&result))
        m_createError = gateway::description(*error);
    else
        m_createError.clear();
    // Emitted on success too, so that the message of an earlier failed attempt disappears.
    Q_EMIT formChanged();
}

void GatewayPresenter::revokeKey(const QString &id)
{
    // Text that is no UUID parses to a null id, which is not passed on.
    const QUuid key = QUuid::fromString(id);
    if (!key.isNull())
        m_controller.revokeSiteKey(key);
}

void GatewayPresenter::finishRevealedKey()
{
    m_controller.setRevealedSiteKey(std::nullopt);
}

void GatewayPresenter::copyText(const QString &text)
{
    platform::Clipboard::shared().setText(text);
}

void GatewayPresenter::copyRevealedKey()
{
    if (const auto &secret = m_controller.revealedSiteKey())
        platform::Clipboard::shared().setText(*secret);
}

void GatewayPresenter::refreshKeys()
{
    // One reading of the time serves every row, so the usage lines agree with each other.
    const QDateTime now = m_model.now();
    QList<SettingsListModel::Row> rows;
    for (const auto &key : m_controller.configuration().siteKeys)
        rows.append({ idText(key.id),
            { idText(key.id), key.name, rules::siteKeyScopeLine(key),
                rules::siteKeyUsageLine(key, now) } });
    // The values in each row stand in the order of the role names given to the list in the
    // constructor; change both together.
    m_keys->setRows(std::move(rows));
}

// The active text is announced only when it differs, but the rows are rebuilt each time, since a
// job can change without altering the count.
void GatewayPresenter::jobsChanged()
{
    const QString active = rules::gatewayActiveText(m_controller.activeJobCount());
    if (active != m_activeText) {
        m_activeText = active;
        Q_EMIT activeTextChanged();
    }
    refreshJobs();
}

void GatewayPresenter::refreshJobs()
{
    const auto &jobs = m_controller.jobs();
    // These are positions in jobs, not ids, so they hold only for this same list.
    const QList<int> shown = rules::recentJobs(jobs);
    QList<SettingsListModel::Row> rows;
    rows.reserve(shown.size());
    QHash<QUuid, QString> lines;
    for (int at : shown) {
        const gateway::PersonalGatewayJob &job = jobs.at(at);
        // A job without a stored line yields a null string. Testing for null rather than empty
        // lets a stored empty line count as found. A stored line is reused by job id without
        // looking at the prompt again.
        QString line = m_promptLines.value(job.id);
        if (line.isNull())
            line = rules::oneLine(job.prompt);
        lines.insert(job.id, line);
        const auto look = rules::gatewayJobStatus(job.status);
        const QString id = idText(job.id);
        rows.append({ id,
            { id, look.symbol, look.color, rules::gatewayJobTitle(job), line, look.pill,
                look.warning } });
    }
    // Replacing the whole map drops the lines of jobs no longer shown, so it never outgrows the
    // visible list.
    m_promptLines = std::move(lines);
    m_jobs->setRows(std::move(rows));
}

void GatewayPresenter::workspacesMayHaveChanged()
{
    // The workspace list announces every conversation change too: only a changed project
    // list redraws the chips.
    QList<std::pair<QString, QString>> workspaces;
    for (const model::Workspace &workspace : m_model.workspaces())
        workspaces.append({ workspace.name, workspace.path });
    // Names, paths and order all count, so a renamed or moved project also redraws the chips.
    if (workspaces == m_workspaces)
        return;
    // The selection is left alone: a project added while the page is open starts unselected, and
    // one that goes and returns under the same path keeps its earlier choice.
    m_workspaces = std::move(workspaces);
    Q_EMIT formChanged();
}

} // namespace kestrove::ui::settings
