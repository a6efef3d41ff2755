#pragma once

#include "agents/LocalRuntimeService.h"
#include "gateway/PersonalGatewayConfiguration.h"
#include "gateway/PersonalGatewayHTTP.h"
#include "gateway/PersonalGatewayJob.h"
#include "model/AgentProvider.h"
#include "model/AutomationRecipe.h"
#include "model/DiagnosticReport.h"
#include "model/ExternalProviderSession.h"
#include "model/FleetHost.h"
#include "model/GrokPermissionMode.h"
#include "model/InstallStatus.h"
#include "model/ProviderRoutingMode.h"
#include "model/ProviderUsage.h"
#include "model/RemoteHostState.h"
#include "model/RemoteRelayState.h"
#include "ui/settings/DoctorRow.h"
#include "ui/settings/SettingsChoice.h"
#include "ui/settings/UsagePanel.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The settings window's rules and texts as plain functions, so that every label, colour and
// count the pages draw can be checked without a window. Colours are named by their
// `KestroveTheme` member ("acidSoft", "muted", "warning", "red", …); the views look them up.
namespace kestrove::ui::settings {

// One entry of the settings sidebar.
struct SettingsDestination
{
    Q_GADGET
    QML_VALUE_TYPE(settingsDestination)
    Q_PROPERTY(QString id MEMBER id FINAL)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(QString symbol MEMBER symbol FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle FINAL)
public:
    QString id;
    QString title;
    QString symbol;
    QString subtitle;

    static QList<SettingsDestination> allCases();
    // None for a raw value outside the table.
    static std::optional<SettingsDestination> fromRawValue(const QString &id);
    bool operator==(const SettingsDestination &) const = default;
};

// A provider's state as a pill: label, symbol, colour name and state.
struct ProviderStatusDescriptor
{
    Q_GADGET
    QML_VALUE_TYPE(providerStatus)
    Q_PROPERTY(QString label MEMBER label FINAL)
    Q_PROPERTY(QString icon MEMBER icon FINAL)
    Q_PROPERTY(QString color MEMBER color FINAL)
    Q_PROPERTY(QString state READ stateText FINAL)
public:
    enum class State { checking, ready, missing, attention, neutral };

    QString label;
    QString icon;
    QString color;
    State state = State::neutral;

    static const ProviderStatusDescriptor &checking();
    // Ready or needing attention: the runtime was found.
    bool isDetected() const { return state == State::ready || state == State::attention; }
    // "checking", "ready", "missing", "attention" or "neutral".
    QString stateText() const;
    bool operator==(const ProviderStatusDescriptor &) const = default;
};

// One compatibility endpoint of the Personal Gateway: the API's name, the variable or
// note it is set through, and its address.
struct GatewayEndpoint
{
    Q_GADGET
    QML_VALUE_TYPE(gatewayEndpoint)
    Q_PROPERTY(QString name MEMBER name FINAL)
    Q_PROPERTY(QString detail MEMBER detail FINAL)
    Q_PROPERTY(QString url MEMBER url FINAL)
public:
    QString name;
    QString detail;
    QString url;

    bool operator==(const GatewayEndpoint &) const = default;
};

namespace rules {

// "0.10.1", or the build's version, with " (build)" when a build number is set.
QString appVersion(const QString &shortVersion, const QString &build);
// The build number this program was built with; empty when none was set.
QString buildNumber();

// Status rules of the Providers page.
ProviderStatusDescriptor installStatus(const model::InstallStatus &status);
ProviderStatusDescriptor signInStatus(const model::SignedInInstallStatus &status);
ProviderStatusDescriptor localRuntimeStatus(const agents::LocalRuntimeStatus &status);
ProviderStatusDescriptor taskletStatus(const QString &webhookText);

QString providerTitle(model::AgentProvider provider);
bool isExperimental(model::AgentProvider provider);
QString countLine(int detected, int total);
QString credentialsNote(model::AgentProvider provider);

// The GLM model prefix hint: "muted" when the value as typed starts with the plan's
// prefix in any letter case, "red" otherwise.
QString glmHintColor(const QString &value);
// "Auto-detected" for a kind outside the four.
QString serverURLPlaceholder(const QString &kind);
// The first four model labels of a ready connection, joined by " · ".
QString localModelsLine(const agents::LocalRuntimeStatus &status);

// The usage panel of one record (header, meters or message, footer).
UsagePanel usagePanel(const model::ProviderUsage &usage, const QLocale &locale = QLocale());
// One meter's label, fill fraction (0…1) and colour name; a value that is not a number
// counts as 0.
UsageMeterRow usageMeter(const QString &title, double used);
QString resetCredits(qint64 count);

// General page.
QString routingLabel(model::ProviderRoutingMode mode);
QString routingDetail(model::ProviderRoutingMode mode);
model::AgentProvider approvalHelpProvider(model::ProviderRoutingMode mode);
QString approvalSymbol(model::GrokPermissionMode mode);
QString approvalLabel(model::GrokPermissionMode mode);
// The interface size hint with this desktop's own shortcut texts.
QString interfaceSizeHint();

// Routing & Access page.
SettingsChoice routingChoice(model::ProviderRoutingMode mode, bool selected);
SettingsChoice approvalChoice(model::GrokPermissionMode mode, bool selected);
ProviderStatusDescriptor externalSessionStatus(
    const std::optional<model::ExternalSessionDiscoveryReport> &report, bool scanning);
QString externalSessionDetail(const std::optional<model::ExternalSessionDiscoveryReport> &report);
QString newSessionsText(int count);

// Doctor page.
QString doctorSummary(const model::DiagnosticReport &report);
DoctorRow doctorRow(const model::DiagnosticCheck &check);

// The time since `at` as the settings pages show it ("12 sec. ago", "5 min. ago",
// "3 hr. ago", "1 day ago"); a time in the future counts as now.
QString relativeAge(const QDateTime &at, const QDateTime &now);

// Remote Access page.
ProviderStatusDescriptor remoteStatus(const model::RemoteHostState &state);
// The page's own texts: the relay's message (what the Doctor shows) never appears here.
ProviderStatusDescriptor remoteRelayStatus(const model::RemoteRelayState &state);
// "· 2 connected" while clients are connected, else empty.
QString remoteConnectedText(int clients);
// The LAN route's value: the advertised address and the listener's port.
QString remoteLANRoute(const QString &advertisedHost, quint16 port);

// Personal Gateway page.
QString gatewayStateText(const gateway::PersonalGatewayServerState &state);
QString gatewayStateColor(const gateway::PersonalGatewayServerState &state);
// "· 3 active" while jobs are unfinished, else empty.
QString gatewayActiveText(int count);
QString gatewayListenDetail(gateway::PersonalGatewayListenMode mode);
// The three compatibility endpoint rows.
QList<GatewayEndpoint> gatewayEndpoints(const QString &baseURL);
QString permissionCeilingLabel(model::GrokPermissionMode mode);
QString siteKeyScopeLine(const gateway::PersonalGatewaySiteKey &key);
QString siteKeyUsageLine(const gateway::PersonalGatewaySiteKey &key, const QDateTime &now);
// A job's status as its symbol, symbol colour, pill text and whether the pill warns.
struct GatewayJobStatusLook
{
    QString symbol;
    QString color;
    QString pill;
    bool warning = false;
};
GatewayJobStatusLook gatewayJobStatus(gateway::PersonalGatewayJobStatus status);
// The provider's short label and the project: a job row's title.
QString gatewayJobTitle(const gateway::PersonalGatewayJob &job);
// A prompt on one line: every line break becomes a space.
QString oneLine(const QString &text);
// Positions in `jobs` of the rows shown: the newest `limit` by creation time, equal times
// in list order.
QList<int> recentJobs(const QList<gateway::PersonalGatewayJob> &jobs, int limit = 8);

// Fleet & Automations page.
QString fleetStatusColor(model::FleetHostStatus status);
// The status's raw value title-cased: "Online", "Needs Attention".
QString fleetStatusPill(model::FleetHostStatus status);
QString platformSymbol(model::FleetPlatform platform);
// The platform picker's entry: the raw value title-cased ("Macos", "Linux").
QString platformPickerLabel(model::FleetPlatform platform);
// "linux · Grok, Codex", or the platform and the note that capabilities come later.
QString fleetHostDetail(const model::FleetHost &host);
QString triggerLabel(model::AutomationTrigger trigger);
// A new recipe's first due time; none for a manual one.
std::optional<QDateTime> firstRunAt(model::AutomationTrigger trigger, const QDateTime &now);
// "Daily · Codex · This Mac · next Mar 4, 2026, 9:30 AM".
QString recipeDetail(const model::AutomationRecipe &recipe, const QList<model::FleetHost> &hosts,
    const QLocale &locale = QLocale());
// A UUID from its text; none for "local", the empty text or anything else.
std::optional<QUuid> hostID(const QString &text);
bool canDispatch(const QString &prompt, const QString &hostText);

// The vendors' one-line installers; none for Codex.
std::optional<QString> installCommand(model::AgentProvider provider);

} // namespace rules

} // namespace kestrove::ui::settings
