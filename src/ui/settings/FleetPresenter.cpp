/*
 * Feeds the fleet page with two list models, one of hosts and one of automation recipes, and with
 * the choices for its pickers. Signals of the application model lead to refreshHosts or
 * refreshRecipes, which rebuild all rows of their list and hand them to setRows. Removing and
 * running go the other way, from a row's id text to the fleet object; the rows follow once the
 * model reports a change.
 */
#include "ui/settings/FleetPresenter.h"

#include "ui/settings/SettingsListModel.h"
#include "ui/settings/SettingsRules.h"

#include "engine/AppModel.h"
#include "engine/FleetShare.h"
#include "model/ProviderRegistry.h"

#include <QSequentialIterable>

namespace kestrove::ui::settings {

namespace {

// The one text form of ids in this presenter, for hosts and recipes alike. The actions below turn
// it back into an id through rules::hostID.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// Both references must outlive this presenter. The role names here fix the order of the values in
// each row, so a role added or moved must be matched in refreshHosts or refreshRecipes.
FleetPresenter::FleetPresenter(engine::AppModel &model, engine::FleetShare &fleet, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_fleet(fleet)
    , m_hosts(new SettingsListModel(
          { "hostID", "name", "symbol", "detail", "statusColor", "pill", "warning", "removable" },
          this))
    , m_recipes(
          new SettingsListModel({ "recipeID", "name", "detail", "symbol", "symbolColor" }, this))
{
    // A zero-interval single shot gathers bursts: five model signals in one pass of the event loop
    // restart the same timer and cause one refresh when control returns to the loop.
    m_hostRefresh.setSingleShot(true);
    m_hostRefresh.setInterval(0);
    connect(&m_hostRefresh, &QTimer::timeout, this, &FleetPresenter::refreshHosts);
    // This computer's entry follows the runs, the projects and the runtimes found.
    for (auto signal : { &engine::AppModel::workspacesChanged,
             &engine::AppModel::connectionStateChanged, &engine::AppModel::installStatusChanged,
             &engine::AppModel::projectContextChanged, &engine::AppModel::diagnosticReportChanged })
        connect(&m_model, signal, &m_hostRefresh, qOverload<>(&QTimer::start));
    // qOverload<> picks the start() without arguments, so nothing the signal carries can be taken
    // for an interval.
    connect(
        &m_model, &engine::AppModel::threadChanged, &m_hostRefresh, qOverload<>(&QTimer::start));
    // Registered hosts are refreshed at once, not through the timer, so the rows are current
    // before registeredHostsChanged goes out. The recipes follow because their detail text is made
    // from the host list as well.
    connect(&m_model, &engine::AppModel::fleetHostsChanged, this, [this] {
        refreshHosts();
        refreshRecipes();
        Q_EMIT registeredHostsChanged();
    });
    connect(&m_model, &engine::AppModel::automationsChanged, this, &FleetPresenter::refreshRecipes);
    refreshHosts();
    refreshRecipes();
}

bool FleetPresenter::hasRegisteredHosts() const
{
    return !m_model.fleetHosts().isEmpty();
}

// Lists registered hosts alone; a picker that also needs an entry ahead of them uses
// hostChoicesAfter.
QList<FleetHostChoice> FleetPresenter::hostChoices() const
{
    QList<FleetHostChoice> choices;
    for (const model::FleetHost &host : m_model.fleetHosts())
        choices.append({ host.name, idText(host.id) });
    return choices;
}

QList<FleetHostChoice> FleetPresenter::hostChoicesAfter(
    const QString &firstName, const QString &firstID, const QVariant &hosts)
{
    QList<FleetHostChoice> choices { { firstName, firstID } };
    // A value that is not a list leaves just the first choice. With a list of two hosts the result
    // has three choices, the given one in front.
    if (!hosts.canConvert<QSequentialIterable>())
        return choices;
    const auto list = hosts.value<QSequentialIterable>();
    // An element of another type that cannot be converted becomes a default FleetHostChoice, not a
    // skipped one.
    for (const QVariant &host : list)
        choices.append(host.value<FleetHostChoice>());
    return choices;
}

QList<SettingsOption> FleetPresenter::platformChoices()
{
    QList<SettingsOption> choices;
    // Each option pairs the raw value, which is stable for storing and comparing, with the label
    // shown; the two pickers below do the same.
    for (auto platform : model::allCases<model::FleetPlatform>())
        choices.append({ model::rawValue(platform), rules::platformPickerLabel(platform) });
    return choices;
}

QList<SettingsOption> FleetPresenter::triggerChoices()
{
    QList<SettingsOption> choices;
    for (auto trigger : model::allCases<model::AutomationTrigger>())
        choices.append({ model::rawValue(trigger), rules::triggerLabel(trigger) });
    return choices;
}

QList<SettingsOption> FleetPresenter::providerChoices()
{
    QList<SettingsOption> choices;
    for (auto provider : model::allCases<model::AgentProvider>())
        choices.append(
            { model::rawValue(provider), model::ProviderRegistry::shortLabel(provider) });
    return choices;
}

void FleetPresenter::removeHost(const QString &id)
{
    // Text that does not parse as an id is ignored.
    if (const auto host = rules::hostID(id))
        m_fleet.removeFleetHost(*host);
}

void FleetPresenter::runAutomation(const QString &id)
{
    // Recipe ids use the same parser as host ids, since idText wrote both.
    if (const auto recipe = rules::hostID(id))
        m_fleet.runAutomation(*recipe);
}

void FleetPresenter::removeAutomation(const QString &id)
{
    if (const auto recipe = rules::hostID(id))
        m_fleet.removeAutomation(*recipe);
}

void FleetPresenter::refreshHosts()
{
    // This rebuild covers whatever a pending timer was started for, so a direct call does not lead
    // to a second one.
    m_hostRefresh.stop();
    const QList<model::FleetHost> overview = m_fleet.fleetOverview();
    QList<SettingsListModel::Row> rows;
    for (int i = 0; i < overview.size(); ++i) {
        const model::FleetHost &host = overview.at(i);
        // This computer's entry gets a new id on every read: it is the first row by place.
        const QString key = i == 0 ? QStringLiteral("this-computer") : idText(host.id);
        // The first row has an empty hostID and is not removable, so no action can address this
        // computer. For the others, key and hostID are the same text. The values follow the eight
        // roles named in the constructor.
        rows.append({ key,
            { i == 0 ? QString() : idText(host.id), host.name, rules::platformSymbol(host.platform),
                rules::fleetHostDetail(host), rules::fleetStatusColor(host.status),
                rules::fleetStatusPill(host.status),
                host.status == model::FleetHostStatus::needsAttention, i > 0 } });
    }
    m_hosts->setRows(std::move(rows));
}

void FleetPresenter::refreshRecipes()
{
    QList<SettingsListModel::Row> rows;
    for (const model::AutomationRecipe &recipe : m_model.automations()) {
        const QString id = idText(recipe.id);
        // The id serves as row key and as recipeID. An enabled recipe differs from a disabled one
        // in symbol and colour, not in its place in the list.
        rows.append({ id,
            { id, recipe.name, rules::recipeDetail(recipe, m_model.fleetHosts()),
                recipe.enabled ? QStringLiteral("clock.badge.checkmark.fill")
                               : QStringLiteral("clock"),
                recipe.enabled ? QStringLiteral("acidSoft") : QStringLiteral("dim") } });
    }
    m_recipes->setRows(std::move(rows));
}

} // namespace kestrove::ui::settings
