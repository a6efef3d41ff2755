/*
 * Checks the pure functions that turn settings state into what the settings pages show: labels,
 * colour names, fractions and short sentences. No window or event loop is involved; each test
 * passes plain values to the rules namespace or to SettingsDestination and compares the returned
 * text or descriptor. Many of the cases sit on a boundary, such as a missing version, a percentage
 * just under the limit or a prefix in the wrong case. Colours are compared by theme name, so a
 * change of shade in the theme does not touch these tests.
 */
#include "ui/settings/SettingsRules.h"
#include "platform/DesktopWords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrove::ui::settings {
namespace {

using model::AgentProvider;
using State = ProviderStatusDescriptor::State;

// The ids are compared as one ordered list, so adding, removing or moving a destination fails
// here. Lookup by raw value is case-sensitive: "routing" resolves, while "General" with a capital
// gives no value.
TEST(SettingsRules, DestinationsAreEightInSidebarOrder)
{
    QStringList ids;
    for (const auto &destination : SettingsDestination::allCases())
        ids.append(destination.id);
    EXPECT_EQ(ids,
        (QStringList { "general", "providers", "routing", "remote", "gateway", "orchestration",
            "doctor", "updates" }));
    EXPECT_EQ(SettingsDestination::fromRawValue(QStringLiteral("routing"))->title,
        QStringLiteral("Routing & Access"));
    EXPECT_FALSE(SettingsDestination::fromRawValue(QStringLiteral("General")).has_value());
}

TEST(SettingsRules, VersionAddsTheBuildWhenThereIsOne)
{
    // An empty version falls back to the built-in number, and an empty build adds no brackets.
    EXPECT_EQ(rules::appVersion({}, {}), QStringLiteral("0.10.1"));
    EXPECT_EQ(rules::appVersion(QStringLiteral("1.2.0"), {}), QStringLiteral("1.2.0"));
    // A build equal to the version is still shown, so the rule tests only whether a build is
    // present, not whether it differs.
    EXPECT_EQ(rules::appVersion(QStringLiteral("1.2.0"), QStringLiteral("1.2.0")),
        QStringLiteral("1.2.0 (1.2.0)"));
}

TEST(SettingsRules, InstallAndSignInStatuses)
{
    using model::InstallStatus;
    using model::SignedInInstallStatus;
    // Pairs a descriptor already built by a rule with the three parts it must have, so install,
    // sign-in, webhook and local runtime rules share one loop.
    struct Case
    {
        ProviderStatusDescriptor status;
        QString label;
        QString color;
        State state;
    };
    // Two fallbacks matter here. A missing version text becomes "Installed", and a sign-in state
    // that is unknown (nullopt) counts as ready; only an explicit false asks for sign-in. The
    // webhook rule accepts the https address and treats the same address under http as not
    // configured.
    const QList<Case> cases {
        { rules::installStatus(InstallStatus::checking()), "Checking…", "muted", State::checking },
        { rules::installStatus(InstallStatus::installed("/g", "grok 1")), "grok 1", "acidSoft",
            State::ready },
        { rules::installStatus(InstallStatus::installed("/g", std::nullopt)), "Installed",
            "acidSoft", State::ready },
        { rules::installStatus(InstallStatus::missing()), "Not installed", "muted",
            State::neutral },
        { rules::signInStatus(SignedInInstallStatus::installed("/c", "1", false)), "Sign-in needed",
            "warning", State::attention },
        { rules::signInStatus(SignedInInstallStatus::installed("/c", "1", std::nullopt)), "1",
            "acidSoft", State::ready },
        { rules::signInStatus(SignedInInstallStatus::installed("/c", std::nullopt, true)),
            "Installed", "acidSoft", State::ready },
        { rules::taskletStatus(QStringLiteral("https://hooks.example.com/x")), "Webhook ready",
            "acidSoft", State::ready },
        { rules::taskletStatus(QStringLiteral("http://hooks.example.com/x")), "Not configured",
            "muted", State::neutral },
        { rules::taskletStatus({}), "Not configured", "muted", State::neutral },
        { rules::localRuntimeStatus(agents::LocalRuntimeStatus::unavailable("no")), "Not detected",
            "muted", State::neutral },
    };
    for (const Case &c : cases) {
        // Names the expected label in a failure message, since the loop would otherwise not tell
        // which case broke.
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(c.status.label, c.label);
        EXPECT_EQ(c.status.color, c.color);
        EXPECT_EQ(c.status.state, c.state);
    }
    // A runtime that needs sign-in is installed all the same, so it counts as detected, while one
    // still being checked does not.
    EXPECT_TRUE(
        rules::signInStatus(SignedInInstallStatus::installed("/c", "1", false)).isDetected());
    EXPECT_FALSE(ProviderStatusDescriptor::checking().isDetected());
    // The expected sentence goes through the same wording call as the rule's result, so the test
    // follows the words used on the desktop it runs on.
    EXPECT_EQ(rules::countLine(0, 7),
        kestrove::platform::DesktopWords::say(QStringLiteral("0 of 7 detected on this Mac")));
    EXPECT_EQ(rules::countLine(1, 1),
        kestrove::platform::DesktopWords::say(QStringLiteral("1 of 1 detected on this Mac")));
}

TEST(SettingsRules, UsageMetersClampAndTurnRedAtTheLimit)
{
    struct Case
    {
        double used;
        const char *label;
        double fraction;
        const char *color;
    };
    // The label is rounded but the colour is chosen from the raw value: 99.5 reads "100%" yet
    // keeps the fraction 0.995 and acidSoft, and red starts at 100. Values outside 0 to 100 are
    // clamped, so 150 fills the bar exactly and -3 empties it. NaN counts as 0 and infinity as
    // full, which keeps the bar's width finite.
    const Case cases[] = {
        { 42.5, "43%", 0.425, "acidSoft" },
        { 99.5, "100%", 0.995, "acidSoft" },
        { 100, "100%", 1.0, "red" },
        { 150, "100%", 1.0, "red" },
        { -3, "0%", 0.0, "acidSoft" },
        { std::numeric_limits<double>::quiet_NaN(), "0%", 0.0, "acidSoft" },
        { std::numeric_limits<double>::infinity(), "100%", 1.0, "red" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.used);
        const UsageMeterRow meter = rules::usageMeter(QStringLiteral("Current window"), c.used);
        EXPECT_EQ(meter.percentText, QString::fromUtf8(c.label));
        EXPECT_DOUBLE_EQ(meter.fraction, c.fraction);
        EXPECT_EQ(meter.color, QString::fromUtf8(c.color));
    }
    // Only 1 takes the singular; 0 is plural.
    EXPECT_EQ(rules::resetCredits(1), QStringLiteral("1 reset credit"));
    EXPECT_EQ(rules::resetCredits(0), QStringLiteral("0 reset credits"));
    EXPECT_EQ(rules::resetCredits(5), QStringLiteral("5 reset credits"));
}

TEST(SettingsRules, UsagePanelMessageWithoutPercentages)
{
    // The panel message is a substitute for meters, so it appears only while neither window has a
    // percentage.
    model::ProviderUsage usage;
    UsagePanel panel = rules::usagePanel(usage);
    EXPECT_EQ(panel.message, QStringLiteral("This runtime has not reported a percentage yet."));
    EXPECT_TRUE(panel.credits.isEmpty());
    // Although the allowance is used up, one reported percentage is enough to replace the message
    // with a meter. With only the secondary value set there is a single meter, and it keeps the
    // long window's title instead of taking the first one's.
    usage.exhausted = true;
    usage.secondaryUsedPercent = 20;
    panel = rules::usagePanel(usage);
    EXPECT_TRUE(panel.message.isEmpty());
    ASSERT_EQ(panel.meters.size(), 1);
    EXPECT_EQ(panel.meters[0].title, QStringLiteral("Long window"));
    // With the percentage gone and the exhausted flag still set, the red message takes the place
    // of the neutral one seen at the start.
    usage.secondaryUsedPercent.reset();
    panel = rules::usagePanel(usage);
    EXPECT_EQ(panel.message, QStringLiteral("Allowance reached"));
    EXPECT_EQ(panel.messageColor, QStringLiteral("red"));
}

TEST(SettingsRules, GLMHintAndLocalPlaceholders)
{
    EXPECT_EQ(rules::glmHintColor({}), QStringLiteral("red"));
    // The plan prefix is matched without regard to case but without trimming, so a single leading
    // space in the next check turns the hint red.
    EXPECT_EQ(
        rules::glmHintColor(QStringLiteral("ZAI-CODING-PLAN/GLM-5")), QStringLiteral("muted"));
    EXPECT_EQ(rules::glmHintColor(QStringLiteral(" zai-coding-plan/glm-5")), QStringLiteral("red"));
    EXPECT_EQ(rules::serverURLPlaceholder(QStringLiteral("ollama")),
        QStringLiteral("http://127.0.0.1:11434"));
    EXPECT_EQ(
        rules::serverURLPlaceholder(QStringLiteral("weird")), QStringLiteral("Auto-detected"));
    // Codex is the one provider checked here without a command; the loop below expects the other
    // four to fetch their script over https and pipe it to bash.
    EXPECT_EQ(rules::installCommand(AgentProvider::codex), std::nullopt);
    for (AgentProvider provider :
        { AgentProvider::grok, AgentProvider::kimi, AgentProvider::glm, AgentProvider::claude }) {
        const auto command = rules::installCommand(provider);
        ASSERT_TRUE(command.has_value());
        EXPECT_TRUE(command->startsWith(QStringLiteral("curl -fsSL https://")));
        EXPECT_TRUE(command->endsWith(QStringLiteral(" | bash")));
    }
}

TEST(SettingsRules, SessionInboxTexts)
{
    using S = model::ExternalSessionDiscoveryState;
    // Wraps a state in a Grok report, as the rules take an optional report and an empty one means
    // no scan result yet.
    const auto report = [](S state) {
        return std::optional<model::ExternalSessionDiscoveryReport>(
            model::ExternalSessionDiscoveryReport { AgentProvider::grok, state });
    };
    EXPECT_EQ(rules::externalSessionStatus(report(S::available(1)), false).label,
        QStringLiteral("1 recent session"));
    EXPECT_EQ(rules::externalSessionStatus(report(S::available(0)), false).label,
        QStringLiteral("0 recent sessions"));
    EXPECT_EQ(rules::externalSessionDetail(report(S::available(0))),
        QStringLiteral("Found 0 recent sessions in the provider's supported index."));
    // The flag matters only while there is no report: here it is true and the report's own state
    // still wins, whereas below it decides between checking and "Not checked".
    EXPECT_EQ(rules::externalSessionStatus(report(S::unavailable("x")), true).label,
        QStringLiteral("Not installed"));
    EXPECT_EQ(
        rules::externalSessionStatus(std::nullopt, true), ProviderStatusDescriptor::checking());
    EXPECT_EQ(
        rules::externalSessionStatus(std::nullopt, false).label, QStringLiteral("Not checked"));
    EXPECT_EQ(rules::externalSessionDetail(std::nullopt), QStringLiteral("Not checked yet."));
    // Zero gives an empty string, not "0 new", so there is nothing to show when a scan imports
    // nothing.
    EXPECT_EQ(rules::newSessionsText(0), QString());
    EXPECT_EQ(rules::newSessionsText(3), QStringLiteral("· 3 new"));
}

TEST(SettingsRules, DoctorSummaryCountsWarningsAndFailures)
{
    model::DiagnosticReport report;
    EXPECT_TRUE(rules::doctorSummary(report).startsWith(QStringLiteral("Run a fresh diagnostic")));
    // One check per status, in an order the index checks below rely on. Of the four, the warning
    // and the failure need attention, while the passed and the running one do not, hence "4 checks
    // · 2 need attention".
    for (auto status : { model::DiagnosticStatus::passed, model::DiagnosticStatus::warning,
             model::DiagnosticStatus::failed, model::DiagnosticStatus::running }) {
        model::DiagnosticCheck check;
        check.id = model::rawValue(status);
        check.status = status;
        check.remediation = QStringLiteral("Fix it.");
        report.checks.append(check);
    }
    EXPECT_EQ(rules::doctorSummary(report), QStringLiteral("4 checks · 2 need attention"));
    // Each check carries a remediation text, but the row for a passed one drops it, so advice is
    // not shown where nothing is wrong.
    EXPECT_EQ(rules::doctorRow(report.checks[0]).remediation, QString());
    EXPECT_EQ(rules::doctorRow(report.checks[1]).remediation, QStringLiteral("Fix it."));
    EXPECT_EQ(rules::doctorRow(report.checks[3]).symbol, QStringLiteral("xmark.circle.fill"));
}

} // namespace
} // namespace kestrove::ui::settings
