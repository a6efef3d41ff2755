#pragma once

#include "agents/LocalRuntimeService.h"
#include "model/AgentProvider.h"
#include "model/DiagnosticReport.h"
#include "model/ExternalProviderSession.h"
#include "model/GrokPermissionMode.h"
#include "model/InstallStatus.h"
#include "model/ProviderRoutingMode.h"
#include "model/ProviderUsage.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The settings window's rules and texts as plain functions, so that every label, colour and
// count the pages draw can be checked without a window. Colours are named by their
// `KestroveTheme` member ("acidSoft", "muted", "warning", "red", …); the views look them up.
namespace kestrove::ui::settings {

// One entry of the settings sidebar.
struct SettingsDestination
{
    QString id;
    QString title;
    QString symbol;
    QString subtitle;

    static QList<SettingsDestination> allCases();
    // None for a raw value outside the table.
    static std::optional<SettingsDestination> fromRawValue(const QString &id);
    QVariantMap toVariant() const;
};

// A provider's state as a pill: label, symbol, colour name and state.
struct ProviderStatusDescriptor
{
    enum class State { checking, ready, missing, attention, neutral };

    QString label;
    QString icon;
    QString color;
    State state = State::neutral;

    static const ProviderStatusDescriptor &checking();
    // Ready or needing attention: the runtime was found.
    bool isDetected() const { return state == State::ready || state == State::attention; }
    QVariantMap toVariant() const;
    bool operator==(const ProviderStatusDescriptor &) const = default;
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
QVariantMap usagePanel(const model::ProviderUsage &usage, const QLocale &locale = QLocale());
// One meter's label, fill fraction (0…1) and colour name; a value that is not a number
// counts as 0.
QVariantMap usageMeter(const QString &title, double used);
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
QVariantMap routingChoice(model::ProviderRoutingMode mode, bool selected);
QVariantMap approvalChoice(model::GrokPermissionMode mode, bool selected);
ProviderStatusDescriptor externalSessionStatus(
    const std::optional<model::ExternalSessionDiscoveryReport> &report, bool scanning);
QString externalSessionDetail(const std::optional<model::ExternalSessionDiscoveryReport> &report);
QString newSessionsText(int count);

// Doctor page.
QString doctorSummary(const model::DiagnosticReport &report);
QVariantMap doctorRow(const model::DiagnosticCheck &check);

// The vendors' one-line installers; none for Codex.
std::optional<QString> installCommand(model::AgentProvider provider);

} // namespace rules

} // namespace kestrove::ui::settings
