/*
 * Turns the state of providers, sessions, remote hosts, the gateway and the fleet into the labels,
 * symbol names and colour names that the settings pages show. Most status functions switch over a
 * model state and build a descriptor, often through the two helpers ready() and neutral(), while
 * the longer text lines are joined from smaller label functions. Data flows one way, from the
 * arguments to the returned value: nothing is stored between calls, so no order of calls is
 * needed. The only shared objects are constant strings and one constant "checking" descriptor.
 * Current time is passed in as an argument, but times of day are converted to the machine's own
 * time zone.
 */
#include "ui/settings/SettingsRules.h"

#include "model/RelativeTimeText.h"

#include "agents/TaskletConfiguration.h"
#include "model/AutomationTrigger.h"
#include "model/FleetHostStatus.h"
#include "model/FleetPlatform.h"
#include "model/ProviderRegistry.h"
#include "platform/DesktopWords.h"
#include "providers/ProviderSetup.h"

#include <QKeySequence>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kestrove::ui::settings {

using model::AgentProvider;
using model::GrokPermissionMode;
using model::ProviderRoutingMode;
using State = ProviderStatusDescriptor::State;

namespace {

// Shared by ready() and the completed case of gatewayJobStatus, so a change here alters both
// looks.
const QString kReadyIcon = QStringLiteral("checkmark.circle.fill");

// The look of every good state on these pages. State::ready also makes isDetected() true, so use
// it only where the thing was really found.
ProviderStatusDescriptor ready(const QString &label)
{
    return { label, kReadyIcon, QStringLiteral("acidSoft"), State::ready };
}

// The quiet look for something absent or switched off. It is not counted by isDetected(), and
// unlike State::missing, which goes with red failures in this code, it raises no alarm.
ProviderStatusDescriptor neutral(const QString &label)
{
    return { label, QStringLiteral("circle"), QStringLiteral("muted"), State::neutral };
}

// These strings are what QML reads through the `state` property, so renaming one also changes what
// the views have to compare against.
QString stateName(State state)
{
    // There is no default case, which lets the compiler warn when a new state is added here.
    // Neutral leaves the switch and shares the final return with a value outside the enum.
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
    // The list order is the order callers receive. The first string of each entry is the id that
    // fromRawValue matches, so it has to stay unique and stable, while the other three are display
    // text.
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
            platform::DesktopWords::say(
                QStringLiteral("Pair and manage Macs and Android devices")) },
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

// The comparison is exact and case-sensitive: "doctor" finds its entry, "Doctor" gives none.
std::optional<SettingsDestination> SettingsDestination::fromRawValue(const QString &id)
{
    // The table is built anew for each call and lives only as long as this loop, so the match is
    // returned as a copy and not as a reference.
    for (const SettingsDestination &destination : allCases()) {
        if (destination.id == id)
            return destination;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Status descriptors

const ProviderStatusDescriptor &ProviderStatusDescriptor::checking()
{
    // Built on the first call and kept until the program ends, which is why a reference can be
    // returned. The status functions below hand out copies of it.
    static const ProviderStatusDescriptor descriptor { QStringLiteral("Checking…"),
        QStringLiteral("clock"), QStringLiteral("muted"), State::checking };
    return descriptor;
}

QString ProviderStatusDescriptor::stateText() const
{
    return stateName(state);
}

namespace rules {

// An empty version falls back to the fixed one, and the build is appended independently of that:
// an empty version with build "42" gives "0.10.1 (42)".
QString appVersion(const QString &shortVersion, const QString &build)
{
    const QString version = shortVersion.isEmpty() ? QStringLiteral("0.10.1") : shortVersion;
    if (build.isEmpty())
        return version;
    return version + QStringLiteral(" (") + build + QLatin1Char(')');
}

QString buildNumber()
{
    // QStringLiteral works at compile time, so the macro has to expand to a quoted string literal;
    // a bare number would not compile.
    return QStringLiteral(KESTROVE_BUILD_NUMBER);
}

// A missing install gets the neutral look and not State::missing, because a provider the user
// never installed is no failure.
ProviderStatusDescriptor installStatus(const model::InstallStatus &status)
{
    switch (status.state) {
    case model::InstallState::checking:
        return ProviderStatusDescriptor::checking();
    case model::InstallState::installed:
        // The version itself becomes the label; "Installed" stands in when none was reported.
        return ready(status.version.value_or(QStringLiteral("Installed")));
    case model::InstallState::missing:
        break;
    }
    return neutral(QStringLiteral("Not installed"));
}

// Follows installStatus but adds the sign-in case. A runtime that needs sign-in gets
// State::attention, so isDetected() still counts it as found.
ProviderStatusDescriptor signInStatus(const model::SignedInInstallStatus &status)
{
    switch (status.state) {
    case model::InstallState::checking:
        return ProviderStatusDescriptor::checking();
    case model::InstallState::installed:
        // An absent answer counts as signed in.
        if (status.signedIn == false)
            return { QStringLiteral("Sign-in needed"),
                QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("warning"),
                State::attention };
        return ready(status.version.value_or(QStringLiteral("Installed")));
    case model::InstallState::missing:
        break;
    }
    return neutral(QStringLiteral("Not installed"));
}

ProviderStatusDescriptor localRuntimeStatus(const agents::LocalRuntimeStatus &status)
{
    // Checking is tested first, so a connection is not consulted while a probe is still running.
    if (status.isChecking())
        return ProviderStatusDescriptor::checking();
    // The pointer is null when there is no connection, and that case falls through to "Not
    // detected".
    if (const agents::LocalRuntimeConnection *connection = status.connection())
        return ready(connection->name);
    return neutral(QStringLiteral("Not detected"));
}

ProviderStatusDescriptor taskletStatus(const QString &webhookText)
{
    // Ready means only that the typed text passed the validation; the validated result is tested
    // and then dropped.
    if (agents::TaskletConfiguration::validatedWebhookURL(webhookText))
        return ready(QStringLiteral("Webhook ready"));
    return neutral(QStringLiteral("Not configured"));
}

QString providerTitle(AgentProvider provider)
{
    // This title overrides the registry's label for one provider. routingChoice reads the registry
    // directly, so the override does not reach it.
    if (provider == AgentProvider::grok)
        return QStringLiteral("Grok Build");
    return model::ProviderRegistry::descriptor(provider).label;
}

bool isExperimental(AgentProvider provider)
{
    // A provider added later counts as not experimental until it is listed here.
    return provider == AgentProvider::glm || provider == AgentProvider::claude
        || provider == AgentProvider::local || provider == AgentProvider::tasklet;
}

QString countLine(int detected, int total)
{
    // Only the suffix passes through DesktopWords, so the numbers are left alone. Its leading
    // space belongs to the suffix and separates it from the total: 3 and 8 begin the line with "3
    // of 8".
    return QString::number(detected) + QStringLiteral(" of ") + QString::number(total)
        + platform::DesktopWords::say(QStringLiteral(" detected on this Mac"));
}

QString credentialsNote(AgentProvider provider)
{
    // Two providers differ from the general promise below: one runs on a local runtime, the other
    // sends task content out through a webhook. A new provider gets the general text through
    // default, so check that it holds for it.
    switch (provider) {
    case AgentProvider::local:
        return QStringLiteral("Prompts and tool results go only to the local runtime you "
                              "selected. kestrove isolates the agent profile and removes "
                              "metered API credentials.");
    case AgentProvider::tasklet:
        return platform::DesktopWords::say(
            QStringLiteral("The webhook URL stays in this Mac’s Keychain. Task content is "
                           "sent to Tasklet only when you explicitly choose Tasklet; "
                           "workflow usage follows your Tasklet plan."));
    default:
        break;
    }
    return QStringLiteral("Sign-in and credentials remain with this provider’s runtime. "
                          "kestrove never converts this connection to metered API billing.");
}

QString glmHintColor(const QString &value)
{
    // The text is lowercased but not trimmed, so "ZAI-Coding-Plan/GLM-x" gives "muted", while the
    // same text with a leading space, or an empty field, gives "red".
    return value.toLower().startsWith(QStringLiteral("zai-coding-plan/glm-"))
        ? QStringLiteral("muted")
        : QStringLiteral("red");
}

// The kinds are compared exactly, in lower case. The result is a placeholder for the field and not
// a value that is applied.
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
    // Without a connection there are no models to list, and the empty string lets the caller show
    // nothing.
    if (!connection)
        return {};
    QStringList labels;
    for (const auto &option : connection->models) {
        // The limit is checked before appending, so six models yield the first four, and a shorter
        // list is taken whole. No sign of the omitted ones is added.
        if (labels.size() == 4)
            break;
        labels.append(option.label);
    }
    return labels.join(QStringLiteral(" · "));
}

// ---------------------------------------------------------------------------------------
// Usage panel

UsageMeterRow usageMeter(const QString &title, double used)
{
    // A value that is not a number cannot come from a runtime; it shows as nothing used.
    double clamped = std::isnan(used) ? 0 : used;
    // Limits the value to 0 to 100, so the fill fraction stays within 0 and 1. Infinity passes the
    // number check above and ends here as 100.
    if (clamped <= 0)
        clamped = 0;
    else if (clamped > 100)
        clamped = 100;
    // Rounding serves the text only; the fill and the colour use the unrounded value. 42.5 shows
    // "43%" with a fill of 0.425, and 99.6 shows "100%" but keeps "acidSoft", since red needs
    // exactly 100 after limiting.
    const double rounded = std::round(clamped);
    return { title, QString::number(rounded, 'f', 0) + QLatin1Char('%'), clamped / 100.0,
        clamped == 100 ? QStringLiteral("red") : QStringLiteral("acidSoft") };
}

QString resetCredits(qint64 count)
{
    // Only 1 takes the singular, so zero reads "0 reset credits".
    if (count == 1)
        return QStringLiteral("1 reset credit");
    return QString::number(count) + QStringLiteral(" reset credits");
}

// Builds the panel in parts: up to two meters, a message that replaces them when there are none,
// and a footer. The exhausted flag is also passed on by itself, so it is not lost when meters take
// the place of the message.
UsagePanel usagePanel(const model::ProviderUsage &usage, const QLocale &locale)
{
    QList<UsageMeterRow> meters;
    // Presence is tested and not the amount: a reported 0 percent still gets its meter, and only
    // an absent value drops the row.
    if (usage.primaryUsedPercent)
        meters.append(usageMeter(QStringLiteral("Current window"), *usage.primaryUsedPercent));
    if (usage.secondaryUsedPercent)
        meters.append(usageMeter(QStringLiteral("Long window"), *usage.secondaryUsedPercent));
    QString message;
    QString messageColor;
    // Message and colour stay empty once a meter exists. Without one, the exhausted flag decides
    // between a red notice that the allowance is used up and a muted note that no figure came.
    if (meters.isEmpty()) {
        message = usage.exhausted
            ? QStringLiteral("Allowance reached")
            : QStringLiteral("This runtime has not reported a percentage yet.");
        messageColor = usage.exhausted ? QStringLiteral("red") : QStringLiteral("muted");
    }
    QString resets;
    if (usage.resetsAt) {
        // An absolute date and time: the abbreviated date, then hours and minutes.
        const QDateTime at = usage.resetsAt->toLocalTime();
        // Date and time are both taken from the converted local value; splitting before converting
        // could pair a time with the wrong day near midnight.
        resets = QStringLiteral("Resets ") + locale.toString(at.date(), QLocale::ShortFormat)
            + QStringLiteral(", ") + model::shortTimeText(locale, at.time());
    }
    // Absent optional values become empty strings. Credits are tested for presence, so a reported
    // zero is still shown. The initialiser is positional and has to follow the field order of
    // UsagePanel.
    return { usage.planType.value_or(QString()), usage.exhausted, meters, message, messageColor,
        resets, usage.manualResetCredits ? resetCredits(*usage.manualResetCredits) : QString() };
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

// Picks the one provider whose approval wording is shown for a routing mode. Local-first is
// handled before the lookup, so it gets the local provider whatever fixedProvider says about it.
AgentProvider approvalHelpProvider(ProviderRoutingMode mode)
{
    if (mode == ProviderRoutingMode::localFirst)
        return AgentProvider::local;
    // A mode tied to one provider uses that provider; a mode that leaves the choice open falls
    // back to grok.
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
        // NativeText gives the platform's own spelling, so the result may hold symbols in place of
        // "Ctrl". The text here is parsed in the portable form, where the last character of
        // "Ctrl++" is the plus key itself.
        return QKeySequence(QString::fromLatin1(keys)).toString(QKeySequence::NativeText);
    };
    QString decrease = native("Ctrl+-");
    // Only a trailing hyphen is the key; any other hyphen belongs to the platform's spelling and
    // stays. "Ctrl+-" loses its last character and gains U+2212, and a text that ends differently
    // is left as it is.
    if (decrease.endsWith(QLatin1Char('-')))
        decrease = decrease.left(decrease.size() - 1) + QChar(0x2212);
    return QStringLiteral("Also available with ") + native("Ctrl++") + QStringLiteral(", ")
        + decrease + QStringLiteral(", and ") + native("Ctrl+0") + QLatin1Char('.');
}

// ---------------------------------------------------------------------------------------
// Routing & Access page

SettingsChoice routingChoice(ProviderRoutingMode mode, bool selected)
{
    // Start values for modes without a fixed provider: a branch symbol and the mode's own
    // description.
    QString icon = QStringLiteral("arrow.triangle.branch");
    QString detail = routingDetail(mode);
    // A mode bound to one provider shows that provider's symbol and label instead. The choice's
    // title still comes from the mode.
    if (const auto provider = model::fixedProvider(mode)) {
        const auto descriptor = model::ProviderRegistry::descriptor(*provider);
        icon = descriptor.systemImage;
        detail = descriptor.label;
    }
    // The id is the mode's raw value. The last two fields stay empty here, whereas approvalChoice
    // fills them with colour names.
    return { model::rawValue(mode), routingLabel(mode), icon, detail, selected, {}, {} };
}

SettingsChoice approvalChoice(GrokPermissionMode mode, bool selected)
{
    // Full access is the one mode drawn in warning colours; all other modes share the ordinary
    // accent pair.
    const bool full = mode == GrokPermissionMode::fullAccess;
    // The description is always asked for with grok as the provider, whatever routing mode is in
    // use.
    return { model::rawValue(mode), approvalLabel(mode), approvalSymbol(mode),
        model::detail(mode, AgentProvider::grok), selected,
        full ? QStringLiteral("warning") : QStringLiteral("acid"),
        full ? QStringLiteral("warning") : QStringLiteral("acidSoft") };
}

ProviderStatusDescriptor externalSessionStatus(
    const std::optional<model::ExternalSessionDiscoveryReport> &report, bool scanning)
{
    using Kind = model::ExternalSessionDiscoveryState::Kind;
    // Scanning matters only while no report exists. During a later scan the earlier result stays
    // visible instead of flickering back to "Checking…".
    if (!report) {
        if (scanning)
            return ProviderStatusDescriptor::checking();
        return neutral(QStringLiteral("Not checked"));
    }
    const auto &state = report->state;
    switch (state.kind) {
    case Kind::available:
        // The count is part of the label, so zero sessions still reads as ready, with "0 recent
        // sessions".
        return ready(state.count == 1
                ? QStringLiteral("1 recent session")
                : QString::number(state.count) + QStringLiteral(" recent sessions"));
    // Sessions of this kind get State::attention and so count as detected, unlike the unavailable
    // and failed kinds below.
    case Kind::resumeOnly:
        return { QStringLiteral("No auto catalog"), QStringLiteral("exclamationmark.circle.fill"),
            QStringLiteral("warning"), State::attention };
    case Kind::unavailable:
        return neutral(QStringLiteral("Not installed"));
    // A failed scan uses State::missing with red, which keeps it apart from the neutral "Not
    // installed".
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
    // An absent report and an unscanned one read the same, matching the "Not checked" label of
    // externalSessionStatus. The null test has to come first, since the second test dereferences
    // the report.
    if (!report || report->state.kind == Kind::notScanned)
        return QStringLiteral("Not checked yet.");
    if (report->state.kind == Kind::available) {
        const qint64 n = report->state.count;
        // Only 1 drops the plural "s": 0 gives "Found 0 recent sessions".
        return QStringLiteral("Found ") + QString::number(n) + QStringLiteral(" recent session")
            + (n == 1 ? QString() : QStringLiteral("s"))
            + QStringLiteral(" in the provider's supported index.");
    }
    // The remaining kinds, resume-only, unavailable and failed, show the message carried by the
    // report itself.
    return report->state.message;
}

QString newSessionsText(int count)
{
    // Zero hides the note altogether; the leading dot separates it from the text it follows.
    if (count <= 0)
        return {};
    return QStringLiteral("· ") + QString::number(count) + QStringLiteral(" new");
}

// ---------------------------------------------------------------------------------------
// Doctor page

QString doctorSummary(const model::DiagnosticReport &report)
{
    // No checks means that nothing has been run yet, so an invitation is shown instead of a count
    // of zero.
    if (report.checks.isEmpty())
        return QStringLiteral("Run a fresh diagnostic whenever a connector, update, or remote "
                              "connection behaves unexpectedly.");
    int issues = 0;
    // Warnings and failures weigh the same here. Five checks with one warning and one failure give
    // "5 checks · 2 need attention".
    for (const auto &check : report.checks) {
        if (check.status == model::DiagnosticStatus::warning
            || check.status == model::DiagnosticStatus::failed)
            ++issues;
    }
    return QString::number(report.checks.size()) + QStringLiteral(" checks · ")
        + QString::number(issues) + QStringLiteral(" need attention");
}

DoctorRow doctorRow(const model::DiagnosticCheck &check)
{
    // Starts from the failed look, which only passed and warning replace, so any other status
    // appears red and is not mistaken for a pass.
    QString symbol = QStringLiteral("xmark.circle.fill");
    QString color = QStringLiteral("red");
    if (check.status == model::DiagnosticStatus::passed) {
        symbol = QStringLiteral("checkmark.circle.fill");
        color = QStringLiteral("acidSoft");
    } else if (check.status == model::DiagnosticStatus::warning) {
        symbol = QStringLiteral("exclamationmark.triangle.fill");
        color = QStringLiteral("warning");
    }
    // Advice attached to a passed check is withheld, since there is nothing to remedy. The
    // presence test also guards the dereference below.
    const bool showsRemediation
        = check.remediation && check.status != model::DiagnosticStatus::passed;
    return { check.id, check.title, check.detail, symbol, color,
        showsRemediation ? *check.remediation : QString() };
}

// Only returns the command as text; nothing is run here. Providers without a command of their own
// get none, which callers have to tell apart from an empty command.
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

QString relativeAge(const QDateTime &at, const QDateTime &now)
{
    return model::relativeTimeText(at, now, model::RelativeTimeStyle::elapsed);
}

namespace {

// "needs attention" → "Needs Attention": every word's first letter up, the rest down.
QString titleCased(const QString &text)
{
    // Splitting on single spaces turns repeated spaces into empty words. They are skipped below
    // and restored by the join, so the spacing survives.
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

// Declared at this point, so only the functions below can use these two; those above write the
// same symbol names out as literals.
const QString kAttentionIcon = QStringLiteral("exclamationmark.circle.fill");
const QString kFailedIcon = QStringLiteral("xmark.circle.fill");

} // namespace

ProviderStatusDescriptor remoteStatus(const model::RemoteHostState &state)
{
    // The label comes from the state for every kind, and the switch decides only symbol, colour
    // and state.
    const QString label = state.label();
    switch (state.kind) {
    case model::RemoteHostState::Kind::listening:
        return ready(label);
    case model::RemoteHostState::Kind::failed:
        return { label, kFailedIcon, QStringLiteral("red"), State::missing };
    case model::RemoteHostState::Kind::disabled:
        return neutral(label);
    case model::RemoteHostState::Kind::starting:
        // Starting shares the last return, so a host that is still coming up counts as detected
        // through State::attention, while a failed one does not.
        break;
    }
    return { label, kAttentionIcon, QStringLiteral("warning"), State::attention };
}

ProviderStatusDescriptor remoteRelayStatus(const model::RemoteRelayState &state)
{
    using Kind = model::RemoteRelayState::Kind;
    // Connecting and waiting differ only in their label. Both are passing conditions and draw a
    // warning, and red is kept for a failed relay.
    switch (state.kind) {
    case Kind::connected:
        return ready(QStringLiteral("Internet relay ready"));
    case Kind::connecting:
        return { QStringLiteral("Connecting…"), kAttentionIcon, QStringLiteral("warning"),
            State::attention };
    case Kind::waiting:
        return { QStringLiteral("Reconnecting…"), kAttentionIcon, QStringLiteral("warning"),
            State::attention };
    case Kind::failed:
        return { QStringLiteral("Needs attention"), kFailedIcon, QStringLiteral("red"),
            State::missing };
    case Kind::disabled:
        break;
    }
    return neutral(QStringLiteral("Off"));
}

QString remoteConnectedText(int clients)
{
    if (clients < 1)
        return {};
    return QStringLiteral("· ") + QString::number(clients) + QStringLiteral(" connected");
}

QString remoteLANRoute(const QString &advertisedHost, quint16 port)
{
    return advertisedHost + QLatin1Char(':') + QString::number(port);
}

// Has the same four cases as gatewayStateColor, so a new state needs an entry in both, or it would
// read "Unavailable" in red.
QString gatewayStateText(const gateway::PersonalGatewayServerState &state)
{
    switch (state.kind) {
    case gateway::PersonalGatewayServerState::stopped:
        return QStringLiteral("Off");
    case gateway::PersonalGatewayServerState::starting:
        return QStringLiteral("Starting…");
    case gateway::PersonalGatewayServerState::listening:
        return QStringLiteral("Ready");
    case gateway::PersonalGatewayServerState::failed:
        break;
    }
    return QStringLiteral("Unavailable");
}

QString gatewayStateColor(const gateway::PersonalGatewayServerState &state)
{
    // Stopped is dim and not red, because a gateway that is switched off is no error.
    switch (state.kind) {
    case gateway::PersonalGatewayServerState::stopped:
        return QStringLiteral("dim");
    case gateway::PersonalGatewayServerState::starting:
        return QStringLiteral("warning");
    case gateway::PersonalGatewayServerState::listening:
        return QStringLiteral("acidSoft");
    case gateway::PersonalGatewayServerState::failed:
        break;
    }
    return QStringLiteral("red");
}

QString gatewayActiveText(int count)
{
    // Zero or less leaves the space empty rather than showing "0 active".
    if (count <= 0)
        return {};
    return QStringLiteral("· ") + QString::number(count) + QStringLiteral(" active");
}

// Only the private-network mode gets the text about other devices; any other value is described as
// reachable from this machine alone.
QString gatewayListenDetail(gateway::PersonalGatewayListenMode mode)
{
    return mode == gateway::PersonalGatewayListenMode::privateNetwork
        ? QStringLiteral("Other devices on your LAN or private VPN can connect with a site key.")
        : platform::DesktopWords::say(
            QStringLiteral("Only backends and tools running on this Mac can connect."));
}

QList<GatewayEndpoint> gatewayEndpoints(const QString &baseURL)
{
    // The paths start with a slash and are appended as they are, so baseURL has to come without a
    // trailing one. The lambda refers to baseURL and is used only within this call.
    const auto row = [&](const char *name, const char *detail, const char *path) {
        return GatewayEndpoint { QString::fromUtf8(name), QString::fromUtf8(detail),
            baseURL + QString::fromUtf8(path) };
    };
    return { row("Anthropic", "ANTHROPIC_BASE_URL", "/anthropic"),
        row("OpenAI", "OPENAI_BASE_URL", "/openai/v1"),
        row("xAI", "OpenAI-compatible base URL", "/xai/v1") };
}

// These names complete the "up to …" part of siteKeyScopeLine. Any value outside the first two
// cases reads as the widest access, so a limit is not understated.
QString permissionCeilingLabel(GrokPermissionMode mode)
{
    switch (mode) {
    case GrokPermissionMode::ask:
        return QStringLiteral("Ask");
    case GrokPermissionMode::auto_:
        return QStringLiteral("Auto");
    case GrokPermissionMode::fullAccess:
        break;
    }
    return QStringLiteral("Full access");
}

QString siteKeyScopeLine(const gateway::PersonalGatewaySiteKey &key)
{
    const qsizetype projects = key.allowedWorkspacePaths.size();
    QStringList providers;
    // The providers keep the order in which the key stores them.
    for (AgentProvider provider : key.allowedProviders)
        providers.append(model::ProviderRegistry::shortLabel(provider));
    // One path, two providers and the ask mode give "1 project · A, B · up to Ask", with A and B
    // for the short labels. Zero paths take the plural.
    return QString::number(projects) + QStringLiteral(" project")
        + (projects == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" · ")
        + providers.join(QStringLiteral(", ")) + QStringLiteral(" · up to ")
        + permissionCeilingLabel(key.maximumPermissionMode);
}

QString siteKeyUsageLine(const gateway::PersonalGatewaySiteKey &key, const QDateTime &now)
{
    // A key without a recorded use has no time to measure, so it is handled before the dereference
    // below.
    if (!key.lastUsedAt)
        return QStringLiteral("Not used yet");
    return QStringLiteral("Last used ") + relativeAge(*key.lastUsedAt, now);
}

GatewayJobStatusLook gatewayJobStatus(gateway::PersonalGatewayJobStatus status)
{
    using S = gateway::PersonalGatewayJobStatus;
    GatewayJobStatusLook look;
    // Underscores have to become spaces before title-casing, which capitalises only after a space:
    // "a_b" turns into "A B", but would otherwise end as "A_b".
    look.pill = titleCased(model::rawValue(status).replace(QLatin1Char('_'), QLatin1Char(' ')));
    // Fills the symbol and colour for each status. The warning flag stays false except for a job
    // that waits for the user and one that failed. A status without a case would keep its pill
    // text but have an empty symbol and colour.
    switch (status) {
    case S::queued:
        look.symbol = QStringLiteral("clock.fill");
        look.color = QStringLiteral("dim");
        break;
    // Both stages share one look, so only the pill text tells them apart.
    case S::starting:
    case S::working:
        look.symbol = QStringLiteral("bolt.fill");
        look.color = QStringLiteral("acid");
        break;
    case S::waitingForApproval:
        look.symbol = QStringLiteral("hand.raised.fill");
        look.color = QStringLiteral("warning");
        look.warning = true;
        break;
    case S::completed:
        look.symbol = kReadyIcon;
        look.color = QStringLiteral("acidSoft");
        break;
    case S::failed:
        look.symbol = kFailedIcon;
        look.color = QStringLiteral("red");
        look.warning = true;
        break;
    case S::cancelled:
        look.symbol = QStringLiteral("slash.circle.fill");
        look.color = QStringLiteral("dim");
        break;
    }
    return look;
}

QString gatewayJobTitle(const gateway::PersonalGatewayJob &job)
{
    return model::ProviderRegistry::shortLabel(job.provider) + QStringLiteral(" · ")
        + job.workspaceName;
}

QString oneLine(const QString &text)
{
    QString line = text;
    // Pairs go first, so that "a\r\nb" gives one space; the loop below would make two.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    // Works on the copy, one character for one: the remaining line feeds and carriage returns, the
    // Unicode line and paragraph separators, vertical tab, form feed and next line. Two line feeds
    // in a row become two spaces.
    for (QChar &c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028)
            || c == QChar(0x2029) || c == QChar(0x0B) || c == QChar(0x0C) || c == QChar(0x85))
            c = QLatin1Char(' ');
    }
    return line;
}

// Returns positions and copies no jobs, so the result is valid only as long as `jobs` keeps its
// order and length.
QList<int> recentJobs(const QList<gateway::PersonalGatewayJob> &jobs, int limit)
{
    QList<int> order(jobs.size());
    for (int i = 0; i < jobs.size(); ++i)
        order[i] = i;
    // Stability keeps equal times in list order. Jobs created at 10:00, 10:05 and 10:00 give 1, 0,
    // 2.
    std::stable_sort(order.begin(), order.end(),
        [&](int a, int b) { return jobs[a].createdAt > jobs[b].createdAt; });
    // Only ever shortens. Resizing a shorter list up to the limit would append zeros, and each
    // would point at the first job again.
    if (order.size() > limit)
        order.resize(limit);
    return order;
}

QString fleetStatusColor(model::FleetHostStatus status)
{
    // Offline and needs-attention hosts share the dim colour, so the pill from fleetStatusPill is
    // what tells them apart.
    switch (status) {
    case model::FleetHostStatus::online:
        return QStringLiteral("acidSoft");
    case model::FleetHostStatus::busy:
        return QStringLiteral("warning");
    case model::FleetHostStatus::offline:
    case model::FleetHostStatus::needsAttention:
        break;
    }
    return QStringLiteral("dim");
}

QString fleetStatusPill(model::FleetHostStatus status)
{
    // This raw value has no space, so without the replacement title-casing would give
    // "Needsattention".
    return titleCased(model::rawValue(status).replace(
        QStringLiteral("needsAttention"), QStringLiteral("needs attention")));
}

QString platformSymbol(model::FleetPlatform platform)
{
    // macOS and Android share the desktop symbol of the final return.
    switch (platform) {
    case model::FleetPlatform::windows:
        return QStringLiteral("pc");
    case model::FleetPlatform::linux_:
        return QStringLiteral("server.rack");
    case model::FleetPlatform::macOS:
    case model::FleetPlatform::android:
        break;
    }
    return QStringLiteral("desktopcomputer");
}

QString platformPickerLabel(model::FleetPlatform platform)
{
    return titleCased(model::rawValue(platform));
}

QString fleetHostDetail(const model::FleetHost &host)
{
    // The platform is shown as its raw value, without the title-casing that the picker applies.
    return model::rawValue(host.platform) + QStringLiteral(" · ")
        + (host.capabilities.isEmpty() ? QStringLiteral("Capabilities discovered when connected")
                                       : host.capabilities.join(QStringLiteral(", ")));
}

QString triggerLabel(model::AutomationTrigger trigger)
{
    switch (trigger) {
    case model::AutomationTrigger::manual:
        return QStringLiteral("Manual");
    case model::AutomationTrigger::hourly:
        return QStringLiteral("Hourly");
    case model::AutomationTrigger::daily:
        return QStringLiteral("Daily");
    case model::AutomationTrigger::weekly:
        return QStringLiteral("Weekly");
    case model::AutomationTrigger::projectChange:
        break;
    }
    return QStringLiteral("When project changes");
}

std::optional<QDateTime> firstRunAt(model::AutomationTrigger trigger, const QDateTime &now)
{
    // The project-change recipe first records its project five minutes after creation.
    const auto interval = model::intervalSeconds(trigger);
    // A trigger without an interval never falls due by the clock, so there is no time to give.
    if (!interval)
        return std::nullopt;
    return now.addSecs(*interval);
}

QString recipeDetail(const model::AutomationRecipe &recipe, const QList<model::FleetHost> &hosts,
    const QLocale &locale)
{
    QString host = platform::DesktopWords::say(QStringLiteral("This Mac"));
    if (recipe.preferredHostID) {
        // Looks the preferred host up by its ID. When it is not in the list, the name set above
        // stays, so the line reads as if no host had been chosen.
        for (const model::FleetHost &candidate : hosts) {
            if (candidate.id == *recipe.preferredHostID) {
                host = candidate.name;
                break;
            }
        }
    }
    // A recipe without a provider of its own shows "Auto" in that place.
    QString text = triggerLabel(recipe.trigger) + QStringLiteral(" · ")
        + (recipe.provider ? model::ProviderRegistry::shortLabel(*recipe.provider)
                           : QStringLiteral("Auto"))
        + QStringLiteral(" · ") + host;
    if (recipe.nextRunAt) {
        const QDateTime local = recipe.nextRunAt->toLocalTime();
        // The abbreviated date ("Mar 4, 2026") and the short time of the user's locale.
        QString date = locale.toString(local.date(), QStringLiteral("MMM d, yyyy"));
        // The fixed pattern has English order and punctuation, so other languages replace it with
        // their own short date.
        if (locale.language() != QLocale::English)
            date = locale.toString(local.date(), QLocale::ShortFormat);
        text += QStringLiteral(" · next ") + date + QStringLiteral(", ")
            + model::shortTimeText(locale, local.time());
    }
    return text;
}

std::optional<QUuid> hostID(const QString &text)
{
    const QUuid id = QUuid::fromString(text);
    // Text that does not parse comes back as the null UUID, which is turned into an absent value
    // so that callers cannot use it as an ID.
    if (id.isNull())
        return std::nullopt;
    return id;
}

bool canDispatch(const QString &prompt, const QString &hostText)
{
    // Both parts are required: a prompt of spaces alone is refused, and so is a host text that is
    // no UUID, such as "local".
    return !prompt.trimmed().isEmpty() && hostID(hostText).has_value();
}

} // namespace rules

} // namespace kestrove::ui::settings
