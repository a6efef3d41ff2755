/*
 * Pins down what the settings pages display: the rules functions turn states, times, keys, hosts,
 * jobs and recipes into exact strings, symbol names and colour names. Most cases are tables of
 * input and expected output checked in a loop, and no window is opened. Times are passed in as
 * arguments, so the results do not depend on when the test runs. The last tests cover the list
 * model's change signals and the pairing code image.
 */
#include "platform/DesktopWords.h"
#include "ui/settings/FleetPresenter.h"
#include "ui/settings/PairingQRCode.h"
#include "ui/settings/SettingsListModel.h"
#include "ui/settings/SettingsRules.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kestrove::ui::settings {
namespace {

using model::AgentProvider;
using State = ProviderStatusDescriptor::State;

// Both status functions return the same descriptor type, so one table serves the listener and the
// relay. Of the details carried by the states, the port is the one that reaches the label; the
// failure text "Address in use" does not.
TEST(SettingsPagesRules, RemoteListenerAndRelayDescriptors)
{
    using model::RemoteHostState;
    using model::RemoteRelayState;
    struct Case
    {
        ProviderStatusDescriptor status;
        ProviderStatusDescriptor expected;
    };
    const Case cases[] = {
        { rules::remoteStatus(RemoteHostState::listening(43765)),
            { "Available on port 43765", "checkmark.circle.fill", "acidSoft", State::ready } },
        { rules::remoteStatus(RemoteHostState::failed("Address in use")),
            { "Needs attention", "xmark.circle.fill", "red", State::missing } },
        { rules::remoteStatus(RemoteHostState::disabled()),
            { "Off", "circle", "muted", State::neutral } },
        { rules::remoteStatus(RemoteHostState::starting()),
            { "Starting…", "exclamationmark.circle.fill", "warning", State::attention } },
        { rules::remoteRelayStatus(RemoteRelayState::connected()),
            { "Internet relay ready", "checkmark.circle.fill", "acidSoft", State::ready } },
        { rules::remoteRelayStatus(RemoteRelayState::connecting()),
            { "Connecting…", "exclamationmark.circle.fill", "warning", State::attention } },
        // The page's own texts: the relay's message is the Doctor's, never shown here.
        { rules::remoteRelayStatus(RemoteRelayState::waiting("Retrying in 8 s")),
            { "Reconnecting…", "exclamationmark.circle.fill", "warning", State::attention } },
        { rules::remoteRelayStatus(RemoteRelayState::failed("TLS handshake failed")),
            { "Needs attention", "xmark.circle.fill", "red", State::missing } },
        { rules::remoteRelayStatus(RemoteRelayState::disabled()),
            { "Off", "circle", "muted", State::neutral } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.status, c.expected) << c.status.label.toStdString();
    // Zero gives an empty string instead of "0 connected", and the leading dot belongs to the
    // text, so nothing is left dangling when nobody is connected.
    EXPECT_EQ(rules::remoteConnectedText(0), QString());
    EXPECT_EQ(rules::remoteConnectedText(1), QStringLiteral("· 1 connected"));
    EXPECT_EQ(rules::remoteConnectedText(12), QStringLiteral("· 12 connected"));
    EXPECT_EQ(rules::remoteLANRoute(QStringLiteral("192.168.1.20"), 43765),
        QStringLiteral("192.168.1.20:43765"));
    EXPECT_EQ(
        rules::remoteLANRoute(QStringLiteral("10.0.0.2"), 50123), QStringLiteral("10.0.0.2:50123"));
}

TEST(SettingsPagesRules, RelativeAge)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // The pairs sit on both sides of each unit change and show that ages round down: 3599 s is 59
    // min., 3600 s is 1 hr. The -30 case is a time 30 s after now, which counts as 0 rather than a
    // negative age.
    const std::pair<qint64, const char *> cases[] = { { -30, "0 sec. ago" }, { 0, "0 sec. ago" },
        { 59, "59 sec. ago" }, { 60, "1 min. ago" }, { 3599, "59 min. ago" }, { 3600, "1 hr. ago" },
        { 86399, "23 hr. ago" }, { 86400, "1 day ago" }, { 3 * 86400, "3 days ago" } };
    // Subtracting the seconds turns each table entry into a moment that long before now.
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(rules::relativeAge(now.addSecs(-seconds), now), QString::fromUtf8(text))
            << seconds;
}

TEST(SettingsPagesRules, GatewayStatesEndpointsAndKeyLines)
{
    using gateway::PersonalGatewayServerState;
    const std::tuple<PersonalGatewayServerState, const char *, const char *> states[] = {
        { { PersonalGatewayServerState::stopped, {} }, "Off", "dim" },
        { { PersonalGatewayServerState::starting, {} }, "Starting…", "warning" },
        { { PersonalGatewayServerState::listening, {} }, "Ready", "acidSoft" },
        { PersonalGatewayServerState::failedWith("port taken"), "Unavailable", "red" },
    };
    // Text and colour are checked from the same state. The failure reason "port taken" does not
    // appear in the text.
    for (const auto &[state, text, color] : states) {
        EXPECT_EQ(rules::gatewayStateText(state), QString::fromUtf8(text));
        EXPECT_EQ(rules::gatewayStateColor(state), QString::fromUtf8(color));
    }
    EXPECT_EQ(rules::gatewayActiveText(0), QString());
    EXPECT_EQ(rules::gatewayActiveText(3), QStringLiteral("· 3 active"));
    EXPECT_EQ(rules::gatewayListenDetail(gateway::PersonalGatewayListenMode::privateNetwork),
        QStringLiteral("Other devices on your LAN or private VPN can connect with a site key."));

    // Each row appends its own path to the base address. The order matters, as the urls and
    // details below are compared as whole lists and pair up by position.
    const QList<GatewayEndpoint> endpoints
        = rules::gatewayEndpoints(QStringLiteral("http://10.0.0.5:43767"));
    ASSERT_EQ(endpoints.size(), 3);
    QStringList urls, details;
    for (const GatewayEndpoint &row : endpoints) {
        urls << row.url;
        details << row.detail;
    }
    EXPECT_EQ(urls,
        (QStringList { "http://10.0.0.5:43767/anthropic", "http://10.0.0.5:43767/openai/v1",
            "http://10.0.0.5:43767/xai/v1" }));
    // The first two details are environment variable names; the third is a plain description.
    EXPECT_EQ(details,
        (QStringList { "ANTHROPIC_BASE_URL", "OPENAI_BASE_URL", "OpenAI-compatible base URL" }));

    // The permission mode is left at its default here, which the line shows as "Ask". Providers
    // are listed as stored, so sorting them would break the expected "Local, Grok".
    gateway::PersonalGatewaySiteKey key;
    key.allowedWorkspacePaths = { "/p/one" };
    // Stored order, not chip order.
    key.allowedProviders = { AgentProvider::local, AgentProvider::grok };
    EXPECT_EQ(rules::siteKeyScopeLine(key), QStringLiteral("1 project · Local, Grok · up to Ask"));
    // A second path switches the wording from "1 project" to "2 projects".
    key.allowedWorkspacePaths << "/p/two";
    key.maximumPermissionMode = model::GrokPermissionMode::fullAccess;
    EXPECT_EQ(rules::siteKeyScopeLine(key),
        QStringLiteral("2 projects · Local, Grok · up to Full access"));
    key.maximumPermissionMode = model::GrokPermissionMode::auto_;
    EXPECT_TRUE(rules::siteKeyScopeLine(key).endsWith(QStringLiteral("up to Auto")));
    // The current time is harmless here because the last use is derived from the same value: 300 s
    // back gives exactly 5 min. With no last use set, the line says so instead of showing an age.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(rules::siteKeyUsageLine(key, now), QStringLiteral("Not used yet"));
    key.lastUsedAt = now.addSecs(-300);
    EXPECT_EQ(rules::siteKeyUsageLine(key, now), QStringLiteral("Last used 5 min. ago"));
}

TEST(SettingsPagesRules, GatewayJobRows)
{
    using S = gateway::PersonalGatewayJobStatus;
    // The last column marks the states that raise a warning: waiting for approval and failed.
    // Cancelled is not one of them and shares its dim colour with queued.
    const std::tuple<S, const char *, const char *, const char *, bool> table[] = {
        { S::queued, "clock.fill", "dim", "Queued", false },
        { S::starting, "bolt.fill", "acid", "Starting", false },
        { S::working, "bolt.fill", "acid", "Working", false },
        { S::waitingForApproval, "hand.raised.fill", "warning", "Waiting For Approval", true },
        { S::completed, "checkmark.circle.fill", "acidSoft", "Completed", false },
        { S::failed, "xmark.circle.fill", "red", "Failed", true },
        { S::cancelled, "slash.circle.fill", "dim", "Cancelled", false },
    };
    for (const auto &[status, symbol, color, pill, warning] : table) {
        const auto look = rules::gatewayJobStatus(status);
        EXPECT_EQ(look.symbol, QString::fromUtf8(symbol));
        EXPECT_EQ(look.color, QString::fromUtf8(color));
        EXPECT_EQ(look.pill, QString::fromUtf8(pill));
        EXPECT_EQ(look.warning, warning);
    }
    // A lone line feed and a CR LF pair each become a single space, so the pair does not leave
    // two.
    EXPECT_EQ(rules::oneLine(QStringLiteral("Fix the build\nthen\r\nrun tests")),
        QStringLiteral("Fix the build then run tests"));

    // Twelve jobs: the newest eight, equal times in list order.
    QList<gateway::PersonalGatewayJob> jobs;
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    for (int i = 0; i < 12; ++i) {
        gateway::PersonalGatewayJob job;
        // Job 11 gets the same time as job 10, which sets up the tie; the others are one second
        // apart.
        job.createdAt = base.addSecs(i == 11 ? 10 : i);
        jobs.append(job);
    }
    // The result holds positions in `jobs`, not the jobs themselves. Jobs 10 and 11 tie at 10 s
    // and keep their list order, then 9 down to 4 follow, and the four oldest, 0 to 3, drop out.
    EXPECT_EQ(rules::recentJobs(jobs), (QList<int> { 10, 11, 9, 8, 7, 6, 5, 4 }));
    jobs[0].provider = AgentProvider::claude;
    jobs[0].workspaceName = QStringLiteral("lumen-api");
    EXPECT_EQ(rules::gatewayJobTitle(jobs[0]), QStringLiteral("Claude · lumen-api"));
}

// A host picker lists its own first entry, then the registered hosts as the page has them.
TEST(SettingsPagesRules, HostPickerEntries)
{
    const QList<FleetHostChoice> hosts { { QStringLiteral("studio"), QStringLiteral("a1") },
        { QStringLiteral("build box"), QStringLiteral("b2") } };
    EXPECT_EQ(FleetPresenter::hostChoicesAfter(
                  QStringLiteral("This Mac"), QStringLiteral("local"), QVariant::fromValue(hosts)),
        (QList<FleetHostChoice> { { QStringLiteral("This Mac"), QStringLiteral("local") },
            { QStringLiteral("studio"), QStringLiteral("a1") },
            { QStringLiteral("build box"), QStringLiteral("b2") } }));
    // An invalid variant counts as no hosts, so the list still has its first entry, here with an
    // empty id.
    EXPECT_EQ(
        FleetPresenter::hostChoicesAfter(QStringLiteral("Choose host"), QString(), QVariant()),
        (QList<FleetHostChoice> { { QStringLiteral("Choose host"), QString() } }));
}

TEST(SettingsPagesRules, FleetHostRows)
{
    using model::FleetHostStatus;
    using model::FleetPlatform;
    // Offline and needs attention share the dim colour, so the pill text is what tells them apart.
    const std::tuple<FleetHostStatus, const char *, const char *> statuses[] = {
        { FleetHostStatus::online, "acidSoft", "Online" },
        { FleetHostStatus::busy, "warning", "Busy" },
        { FleetHostStatus::offline, "dim", "Offline" },
        { FleetHostStatus::needsAttention, "dim", "Needs Attention" },
    };
    for (const auto &[status, color, pill] : statuses) {
        EXPECT_EQ(rules::fleetStatusColor(status), QString::fromUtf8(color));
        EXPECT_EQ(rules::fleetStatusPill(status), QString::fromUtf8(pill));
    }
    QStringList symbols, labels;
    // Walks every platform in the order allCases gives, so adding or reordering one changes both
    // lists and fails here. Android reuses the macOS symbol.
    for (FleetPlatform platform : model::allCases<FleetPlatform>()) {
        symbols << rules::platformSymbol(platform);
        labels << rules::platformPickerLabel(platform);
    }
    EXPECT_EQ(symbols, (QStringList { "desktopcomputer", "pc", "server.rack", "desktopcomputer" }));
    EXPECT_EQ(labels, (QStringList { "Macos", "Windows", "Linux", "Android" }));

    // A newly created host has no capabilities yet, which yields the placeholder sentence. The
    // detail writes the platform in lower case, unlike the picker label "Android".
    model::FleetHost host
        = model::FleetHost::create(QStringLiteral("Phone"), FleetPlatform::android);
    EXPECT_EQ(rules::fleetHostDetail(host),
        QStringLiteral("android · Capabilities discovered when connected"));
    host.capabilities = { "Grok", "Codex" };
    EXPECT_EQ(rules::fleetHostDetail(host), QStringLiteral("android · Grok, Codex"));
}

TEST(SettingsPagesRules, RecipeRowsAndDispatch)
{
    // Labels follow the order of allCases, so a new trigger needs an entry here.
    QStringList labels;
    for (auto trigger : model::allCases<model::AutomationTrigger>())
        labels << rules::triggerLabel(trigger);
    EXPECT_EQ(
        labels, (QStringList { "Manual", "Hourly", "Daily", "Weekly", "When project changes" }));

    // A manual recipe has no first run at all, hence the empty optional. The others are offsets
    // from now: 3600 s for hourly, 604800 s (7 × 86400) for weekly and 300 s for a project change.
    const QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC);
    EXPECT_FALSE(rules::firstRunAt(model::AutomationTrigger::manual, now).has_value());
    EXPECT_EQ(*rules::firstRunAt(model::AutomationTrigger::hourly, now), now.addSecs(3600));
    EXPECT_EQ(*rules::firstRunAt(model::AutomationTrigger::weekly, now), now.addSecs(604800));
    EXPECT_EQ(*rules::firstRunAt(model::AutomationTrigger::projectChange, now), now.addSecs(300));

    model::FleetHost box
        = model::FleetHost::create(QStringLiteral("Build box"), model::FleetPlatform::linux_);
    model::AutomationRecipe recipe;
    recipe.trigger = model::AutomationTrigger::manual;
    // With neither provider nor preferred host set, the row reads "Auto" and this computer.
    // Expected texts that name this computer go through DesktopWords::say, so they follow its
    // wording; the "Build box" text below needs no such step.
    EXPECT_EQ(rules::recipeDetail(recipe, { box }),
        kestrove::platform::DesktopWords::say(QStringLiteral("Manual · Auto · This Mac")));
    recipe.provider = AgentProvider::codex;
    recipe.preferredHostID = box.id;
    EXPECT_EQ(rules::recipeDetail(recipe, { box }), QStringLiteral("Manual · Codex · Build box"));
    // A host removed since reads as this computer.
    EXPECT_EQ(rules::recipeDetail(recipe, {}),
        kestrove::platform::DesktopWords::say(QStringLiteral("Manual · Codex · This Mac")));
    recipe.trigger = model::AutomationTrigger::hourly;
    recipe.nextRunAt = now.addSecs(3600);
    // An explicit locale keeps the date format independent of the machine's settings.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // The row shows local time while nextRunAt is in UTC. Converting here the same way lets the
    // test hold in any time zone.
    const QDateTime local = recipe.nextRunAt->toLocalTime();
    EXPECT_EQ(rules::recipeDetail(recipe, {}, us),
        kestrove::platform::DesktopWords::say(QStringLiteral("Hourly · Codex · This Mac · next "))
            + us.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
            + us.toString(local.time(), QLocale::ShortFormat));

    // Dispatch needs both a prompt that is more than white space and the id of a host. An empty id
    // is refused, and so is "local", the id that the host picker test gives to this computer.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    EXPECT_TRUE(rules::canDispatch(QStringLiteral("run it"), id));
    EXPECT_FALSE(rules::canDispatch(QStringLiteral(" \n\t "), id));
    EXPECT_FALSE(rules::canDispatch(QStringLiteral("run it"), QString()));
    EXPECT_FALSE(rules::canDispatch(QStringLiteral("run it"), QStringLiteral("local")));
}

// Feeds one model a series of row lists and counts the signals each step causes. Rows are matched
// by key, so views keep their delegates for rows that stay. The spies are never cleared, so every
// count below is a running total and the steps depend on their order.
TEST(SettingsListModel, ChangesOnlyTheRowsAndRolesThatDiffer)
{
    SettingsListModel model({ "id", "text", "flag" });
    // Checks the model's consistency on every signal and aborts at the first breach.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // The key is passed twice: once as the row's identity and once as the value of the "id" role.
    const auto row = [](const char *key, const char *text, bool flag = false) {
        return SettingsListModel::Row { QString::fromUtf8(key),
            { QString::fromUtf8(key), QString::fromUtf8(text), flag } };
    };

    model.setRows({ row("a", "A"), row("b", "B") });
    ASSERT_EQ(inserted.size(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last row, so both rows arrive as one
    // range, 0 to 1.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1);

    // The same rows again: nothing.
    model.setRows({ row("a", "A"), row("b", "B") });
    // The 1 is the insertion from the first call; the second call adds no signal of any kind.
    EXPECT_EQ(inserted.size() + removed.size() + changed.size() + reset.size(), 1);

    // One value of one row: that row and that role.
    model.setRows({ row("a", "A"), row("b", "B", true) });
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    // Roles are numbered from Qt::UserRole + 1 in the order given to the constructor, so "flag",
    // the third name, is + 3.
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), (QList<int> { Qt::UserRole + 3 }));

    // Inserted in the middle, appended, removed at the front.
    model.setRows({ row("b", "B", true), row("c", "C"), row("d", "D") });
    EXPECT_EQ(removed.size(), 1);
    // One insertion from the start plus one for "c" and "d", which are added together as a single
    // range. Row "b" moves up merely because "a" is removed, so no reset is needed.
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_EQ(model.value(1, "text").toString(), QStringLiteral("C"));
    EXPECT_EQ(reset.size(), 0);

    // A new order starts over.
    model.setRows({ row("d", "D"), row("b", "B", true) });
    // "b" came before "d" and now comes after it. Keys that stay but change their relative order
    // lead to a full reset instead of row moves.
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(model.count(), 2);
}

TEST(PairingQRCode, EncodesTheBytesOrShowsTheSymbol)
{
    const QImage code
        = PairingQRCode::encode(QStringLiteral("kestrove://pair?host=10.0.0.2&port=43765"));
    // Asserted rather than expected, because two null images would also have equal sizes and pass
    // the square check.
    ASSERT_FALSE(code.isNull());
    EXPECT_EQ(code.width(), code.height());
    // More than the largest code holds at level M.
    EXPECT_TRUE(PairingQRCode::encode(QString(3000, QLatin1Char('x'))).isNull());
    // Empty text gives a null image, the same result as text that is too long, so callers have one
    // case to handle.
    EXPECT_TRUE(PairingQRCode::encode(QString()).isNull());
    // The code is inset by 8 on each side: 150 - 2 × 8 = 134.
    EXPECT_EQ(PairingQRCode::codeRect(QSizeF(150, 150)), QRectF(8, 8, 134, 134));
}

} // namespace
} // namespace kestrove::ui::settings
