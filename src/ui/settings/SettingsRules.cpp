#include "ui/settings/SettingsRules.h"

#include "agents/TaskletConfiguration.h"
#include "model/ProviderRegistry.h"
#include "providers/ProviderSetup.h"

#include <QKeySequence>
#include <QLocale>

#include <cmath>

namespace kestrove::ui::settings {

using model::AgentProvider;
using model::GrokPermissionMode;
using model::ProviderRoutingMode;
using State = ProviderStatusDescriptor::State;

namespace {

const QString kReadyIcon = QStringLiteral("checkmark.circle.fill");

ProviderStatusDescriptor ready(const QString &label)
{
    return { label, kReadyIcon, QStringLiteral("acidSoft"), State::ready };
}

ProviderStatusDescriptor neutral(const QString &label)
{
    return { label, QStringLiteral("circle"), QStringLiteral("muted"), State::neutral };
}

QString stateName(State state)
{
    switch (state) {
    case State::checking:
        return QStringLiteral("checking");
    case State::ready:
        return QStringLiteral("ready");
    case State::missing:
        return QStringLiteral("missing");
    case State::attention:
        return QStringLiteral("attention");
    case State::neutral:
        break;
    }
    return QStringLiteral("neutral");
}

} // namespace

// ---------------------------------------------------------------------------------------
// Destinations

QList<SettingsDestination> SettingsDestination::allCases()
{
    return {
        { QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("gearshape.fill"),
            QStringLiteral("Workspace defaults, appearance, and app information") },
        { QStringLiteral("providers"), QStringLiteral("Providers"),
            QStringLiteral("square.stack.3d.up.fill"),
            QStringLiteral("Connect and manage your subscription runtimes") },
        { QStringLiteral("routing"), QStringLiteral("Routing & Access"),
            QStringLiteral("arrow.triangle.branch"),
            QStringLiteral("Choose models, handoff behavior, and approval modes") },
        { QStringLiteral("remote"), QStringLiteral("Remote Access"),
            QStringLiteral("desktopcomputer.and.macbook"),
            QStringLiteral("Pair and manage Macs and Android devices") },
        { QStringLiteral("gateway"), QStringLiteral("Personal Gateway"),
            QStringLiteral("server.rack"),
            QStringLiteral("Use your local agents from your own website backends") },
        { QStringLiteral("orchestration"), QStringLiteral("Fleet & Automations"),
            QStringLiteral("point.3.connected.trianglepath.dotted"),
            QStringLiteral("Hosts, recipes, schedules, and review jobs") },
        { QStringLiteral("doctor"), QStringLiteral("Doctor"), QStringLiteral("stethoscope"),
            QStringLiteral("Diagnose providers, relay, updates, and project safety") },
        { QStringLiteral("updates"), QStringLiteral("Updates"),
            QStringLiteral("arrow.down.circle.fill"),
            QStringLiteral("Check for signed kestrove releases") },
    };
}

std::optional<SettingsDestination> SettingsDestination::fromRawValue(const QString &id)
{
    for (const SettingsDestination &destination : allCases()) {
        if (destination.id == id)
            return destination;
    }
    return std::nullopt;
}

QVariantMap SettingsDestination::toVariant() const
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("title"), title },
        { QStringLiteral("symbol"), symbol }, { QStringLiteral("subtitle"), subtitle } };
}

// ---------------------------------------------------------------------------------------
// Status descriptors

const ProviderStatusDescriptor &ProviderStatusDescriptor::checking()
{
    static const ProviderStatusDescriptor descriptor { QStringLiteral("Checking…"),
        QStringLiteral("clock"), QStringLiteral("muted"), State::checking };
    return descriptor;
}

QVariantMap ProviderStatusDescriptor::toVariant() const
{
    return { { QStringLiteral("label"), label }, { QStringLiteral("icon"), icon },
        { QStringLiteral("color"), color }, { QStringLiteral("state"), stateName(state) } };
}

namespace rules {

QString appVersion(const QString &shortVersion, const QString &build)
{
    const QString version = shortVersion.isEmpty() ? QStringLiteral("0.10.1") : shortVersion;
    if (build.isEmpty())
        return version;
    return version + QStringLiteral(" (") + build + QLatin1Char(')');
}

QString buildNumber()
{
    return QStringLiteral(KESTROVE_BUILD_NUMBER);
}

ProviderStatusDescriptor installStatus(const model::InstallStatus &status)
{
    switch (status.state) {
    case model::InstallState::checking:
        return ProviderStatusDescriptor::checking();
    case model::InstallState::installed:
        return ready(status.version.value_or(QStringLiteral("Installed")));
    case model::InstallState::missing:
        break;
    }
    return neutral(QStringLiteral("Not installed"));
}

ProviderStatusDescriptor signInStatus(const model::SignedInInstallStatus &status)
{
    switch (status.state) {
    case model::InstallState::checking:
        return ProviderStatusDescriptor::checking();
    case model::InstallState::installed:
        // An absent answer counts as signed in.
        if (status.signedIn == false)
            return { QStringLiteral("Sign-in needed"), QStringLiteral("exclamationmark.circle.fill"),
                QStringLiteral("warning"), State::attention };
        return ready(status.version.value_or(QStringLiteral("Installed")));
    case model::InstallState::missing:
        break;
    }
    return neutral(QStringLiteral("Not installed"));
}

ProviderStatusDescriptor localRuntimeStatus(const agents::LocalRuntimeStatus &status)
{
    if (status.isChecking())
        return ProviderStatusDescriptor::checking();
    if (const agents::LocalRuntimeConnection *connection = status.connection())
        return ready(connection->name);
    return neutral(QStringLiteral("Not detected"));
}

ProviderStatusDescriptor taskletStatus(const QString &webhookText)
{
    if (agents::TaskletConfiguration::validatedWebhookURL(webhookText))
        return ready(QStringLiteral("Webhook ready"));
    return neutral(QStringLiteral("Not configured"));
}

QString providerTitle(AgentProvider provider)
{
    if (provider == AgentProvider::grok)
        return QStringLiteral("Grok Build");
    return model::ProviderRegistry::descriptor(provider).label;
}

bool isExperimental(AgentProvider provider)
{
    return provider == AgentProvider::glm || provider == AgentProvider::claude
        || provider == AgentProvider::local || provider == AgentProvider::tasklet;
}

QString countLine(int detected, int total)
{
    return QString::number(detected) + QStringLiteral(" of ") + QString::number(total)
        + QStringLiteral(" detected on this Mac");
}

QString credentialsNote(AgentProvider provider)
{
    switch (provider) {
    case AgentProvider::local:
        return QStringLiteral("Prompts and tool results go only to the local runtime you "
                              "selected. kestrove isolates the agent profile and removes "
                              "metered API credentials.");
    case AgentProvider::tasklet:
        return QStringLiteral("The webhook URL stays in this Mac’s Keychain. Task content is "
                              "sent to Tasklet only when you explicitly choose Tasklet; "
                              "workflow usage follows your Tasklet plan.");
    default:
        break;
    }
    return QStringLiteral("Sign-in and credentials remain with this provider’s runtime. "
                          "kestrove never converts this connection to metered API billing.");
}

QString glmHintColor(const QString &value)
{
    return value.toLower().startsWith(QStringLiteral("zai-coding-plan/glm-"))
        ? QStringLiteral("muted")
        : QStringLiteral("red");
}

QString serverURLPlaceholder(const QString &kind)
{
    if (kind == QLatin1String("ollama"))
        return QStringLiteral("http://127.0.0.1:11434");
    if (kind == QLatin1String("lm_studio"))
        return QStringLiteral("http://127.0.0.1:1234/v1");
    if (kind == QLatin1String("custom"))
        return QStringLiteral("http://127.0.0.1:8080/v1");
    return QStringLiteral("Auto-detected");
}

QString localModelsLine(const agents::LocalRuntimeStatus &status)
{
    const agents::LocalRuntimeConnection *connection = status.connection();
    if (!connection)
        return {};
    QStringList labels;
    for (const auto &option : connection->models) {
        if (labels.size() == 4)
            break;
        labels.append(option.label);
    }
    return labels.join(QStringLiteral(" · "));
}

// ---------------------------------------------------------------------------------------
// Usage panel

QVariantMap usageMeter(const QString &title, double used)
{
    // A value that is not a number cannot come from a runtime; it shows as nothing used.
    double clamped = std::isnan(used) ? 0 : used;
    if (clamped <= 0)
        clamped = 0;
    else if (clamped > 100)
        clamped = 100;
    const double rounded = std::round(clamped);
    return { { QStringLiteral("title"), title },
        { QStringLiteral("percentText"), QString::number(rounded, 'f', 0) + QLatin1Char('%') },
        { QStringLiteral("fraction"), clamped / 100.0 },
        { QStringLiteral("color"),
            clamped == 100 ? QStringLiteral("red") : QStringLiteral("acidSoft") } };
}

QString resetCredits(qint64 count)
{
    if (count == 1)
        return QStringLiteral("1 reset credit");
    return QString::number(count) + QStringLiteral(" reset credits");
}

QVariantMap usagePanel(const model::ProviderUsage &usage, const QLocale &locale)
{
    QVariantList meters;
    if (usage.primaryUsedPercent)
        meters.append(usageMeter(QStringLiteral("Current window"), *usage.primaryUsedPercent));
    if (usage.secondaryUsedPercent)
        meters.append(usageMeter(QStringLiteral("Long window"), *usage.secondaryUsedPercent));
    QString message;
    QString messageColor;
    if (meters.isEmpty()) {
        message = usage.exhausted ? QStringLiteral("Allowance reached")
                                  : QStringLiteral("This runtime has not reported a percentage yet.");
        messageColor = usage.exhausted ? QStringLiteral("red") : QStringLiteral("muted");
    }
    QString resets;
    if (usage.resetsAt) {
        // An absolute date and time: the abbreviated date, then hours and minutes.
        const QDateTime at = usage.resetsAt->toLocalTime();
        QString time = locale.timeFormat(QLocale::ShortFormat);
        time.remove(QStringLiteral(":ss"));
        resets = QStringLiteral("Resets ") + locale.toString(at.date(), QLocale::ShortFormat)
            + QStringLiteral(", ") + locale.toString(at.time(), time);
    }
    return { { QStringLiteral("plan"), usage.planType.value_or(QString()) },
        { QStringLiteral("limitReached"), usage.exhausted },
        { QStringLiteral("meters"), meters }, { QStringLiteral("message"), message },
        { QStringLiteral("messageColor"), messageColor }, { QStringLiteral("resets"), resets },
        { QStringLiteral("credits"),
            usage.manualResetCredits ? resetCredits(*usage.manualResetCredits) : QString() } };
}

// ---------------------------------------------------------------------------------------
// General page

QString routingLabel(ProviderRoutingMode mode)
{
    return model::title(mode);
}

QString routingDetail(ProviderRoutingMode mode)
{
    return model::detail(mode);
}

AgentProvider approvalHelpProvider(ProviderRoutingMode mode)
{
    if (mode == ProviderRoutingMode::localFirst)
        return AgentProvider::local;
    return model::fixedProvider(mode).value_or(AgentProvider::grok);
}

QString approvalSymbol(GrokPermissionMode mode)
{
    return model::symbol(mode);
}

QString approvalLabel(GrokPermissionMode mode)
{
    return model::title(mode);
}

QString interfaceSizeHint()
{
    // The same shortcuts the View menu binds, written the way this desktop writes them;
    // the minus key is shown as a typographic minus sign.
    const auto native = [](const char *keys) {
        return QKeySequence(QString::fromLatin1(keys)).toString(QKeySequence::NativeText);
    };
    QString decrease = native("Ctrl+-");
    if (decrease.endsWith(QLatin1Char('-')))
        decrease = decrease.left(decrease.size() - 1) + QChar(0x2212);
    return QStringLiteral("Also available with ") + native("Ctrl++") + QStringLiteral(", ")
        + decrease + QStringLiteral(", and ") + native("Ctrl+0") + QLatin1Char('.');
}

// ---------------------------------------------------------------------------------------
// Routing & Access page

QVariantMap routingChoice(ProviderRoutingMode mode, bool selected)
{
    QString icon = QStringLiteral("arrow.triangle.branch");
    QString detail = routingDetail(mode);
    if (const auto provider = model::fixedProvider(mode)) {
        const auto descriptor = model::ProviderRegistry::descriptor(*provider);
        icon = descriptor.systemImage;
        detail = descriptor.label;
    }
    return { { QStringLiteral("mode"), model::rawValue(mode) },
        { QStringLiteral("title"), routingLabel(mode) }, { QStringLiteral("icon"), icon },
        { QStringLiteral("detail"), detail }, { QStringLiteral("selected"), selected } };
}

QVariantMap approvalChoice(GrokPermissionMode mode, bool selected)
{
    const bool full = mode == GrokPermissionMode::fullAccess;
    return { { QStringLiteral("mode"), model::rawValue(mode) },
        { QStringLiteral("title"), approvalLabel(mode) },
        { QStringLiteral("icon"), approvalSymbol(mode) },
        { QStringLiteral("detail"), model::detail(mode, AgentProvider::grok) },
        { QStringLiteral("selected"), selected },
        { QStringLiteral("accent"), full ? QStringLiteral("warning") : QStringLiteral("acid") },
        { QStringLiteral("border"), full ? QStringLiteral("warning") : QStringLiteral("acidSoft") } };
}

ProviderStatusDescriptor externalSessionStatus(
    const std::optional<model::ExternalSessionDiscoveryReport> &report, bool scanning)
{
    using Kind = model::ExternalSessionDiscoveryState::Kind;
    if (!report) {
        if (scanning)
            return ProviderStatusDescriptor::checking();
        return neutral(QStringLiteral("Not checked"));
    }
    const auto &state = report->state;
    switch (state.kind) {
    case Kind::available:
        return ready(state.count == 1 ? QStringLiteral("1 recent session")
                                      : QString::number(state.count) + QStringLiteral(" recent sessions"));
    case Kind::resumeOnly:
        return { QStringLiteral("No auto catalog"), QStringLiteral("exclamationmark.circle.fill"),
            QStringLiteral("warning"), State::attention };
    case Kind::unavailable:
        return neutral(QStringLiteral("Not installed"));
    case Kind::failed:
        return { QStringLiteral("Scan failed"), QStringLiteral("xmark.circle.fill"),
            QStringLiteral("red"), State::missing };
    case Kind::notScanned:
        break;
    }
    return neutral(QStringLiteral("Not checked"));
}

QString externalSessionDetail(const std::optional<model::ExternalSessionDiscoveryReport> &report)
{
    using Kind = model::ExternalSessionDiscoveryState::Kind;
    if (!report || report->state.kind == Kind::notScanned)
        return QStringLiteral("Not checked yet.");
    if (report->state.kind == Kind::available) {
        const qint64 n = report->state.count;
        return QStringLiteral("Found ") + QString::number(n) + QStringLiteral(" recent session")
            + (n == 1 ? QString() : QStringLiteral("s"))
            + QStringLiteral(" in the provider's supported index.");
    }
    return report->state.message;
}

QString newSessionsText(int count)
{
    if (count <= 0)
        return {};
    return QStringLiteral("· ") + QString::number(count) + QStringLiteral(" new");
}

// ---------------------------------------------------------------------------------------
// Doctor page

QString doctorSummary(const model::DiagnosticReport &report)
{
    if (report.checks.isEmpty())
        return QStringLiteral("Run a fresh diagnostic whenever a connector, update, or remote "
                              "connection behaves unexpectedly.");
    int issues = 0;
    for (const auto &check : report.checks) {
        if (check.status == model::DiagnosticStatus::warning
            || check.status == model::DiagnosticStatus::failed)
            ++issues;
    }
    return QString::number(report.checks.size()) + QStringLiteral(" checks · ")
        + QString::number(issues) + QStringLiteral(" need attention");
}

QVariantMap doctorRow(const model::DiagnosticCheck &check)
{
    QString symbol = QStringLiteral("xmark.circle.fill");
    QString color = QStringLiteral("red");
    if (check.status == model::DiagnosticStatus::passed) {
        symbol = QStringLiteral("checkmark.circle.fill");
        color = QStringLiteral("acidSoft");
    } else if (check.status == model::DiagnosticStatus::warning) {
        symbol = QStringLiteral("exclamationmark.triangle.fill");
        color = QStringLiteral("warning");
    }
    const bool showsRemediation
        = check.remediation && check.status != model::DiagnosticStatus::passed;
    return { { QStringLiteral("id"), check.id }, { QStringLiteral("title"), check.title },
        { QStringLiteral("detail"), check.detail }, { QStringLiteral("symbol"), symbol },
        { QStringLiteral("color"), color },
        { QStringLiteral("remediation"), showsRemediation ? *check.remediation : QString() } };
}

std::optional<QString> installCommand(AgentProvider provider)
{
    switch (provider) {
    case AgentProvider::grok:
        return providers::ProviderSetup::grokInstallCommand;
    case AgentProvider::kimi:
        return QStringLiteral("curl -fsSL https://code.kimi.com/install.sh | bash");
    case AgentProvider::glm:
        return QStringLiteral("curl -fsSL https://opencode.ai/install | bash");
    case AgentProvider::claude:
        return QStringLiteral("curl -fsSL https://claude.ai/install.sh | bash");
    default:
        break;
    }
    return std::nullopt;
}

} // namespace rules

} // namespace kestrove::ui::settings
