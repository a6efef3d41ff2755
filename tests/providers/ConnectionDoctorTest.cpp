/*
 * Runs the connection doctor against loopback servers and compares the checks it reports, their
 * order, wording, status and remediation. The first tests call ConnectionDoctor directly with
 * hand-made inputs. The later ones go through ProviderSetup and read the report from the
 * application model, where a run first publishes an empty running report and later its result.
 * Servers and callbacks share the test's event loop, so a test has to keep that loop turning until
 * the report arrives.
 */
#include "ProvidersFixture.h"

#include "providers/ConnectionDoctor.h"

#include "agents/TaskletTestServer.h"
#include "platform/DesktopWords.h"
#include "updates/UpdateController.h"

#include <gtest/gtest.h>

namespace kestrove::providers::testing {
namespace {

using kestrove::testing::FakeHttpRequest;
using kestrove::testing::FakeHttpResponse;
using kestrove::testing::FakeHttpServer;
using kestrove::testing::waitUntil;
using model::AgentProvider;
using model::DiagnosticCheck;
using model::DiagnosticSeverity;
using model::DiagnosticStatus;

// Builds a whole expected check, so one equality covers each field passed here. Leaving out the
// remediation means the reported check must carry none.
DiagnosticCheck check(QString id, QString title, QString detail, DiagnosticStatus status,
    DiagnosticSeverity severity, std::optional<QString> remediation = {})
{
    return { std::move(id), std::move(title), std::move(detail), status, severity,
        std::move(remediation) };
}

const QString kFleetFix = QStringLiteral(
    "Verify that kestrove is running on the host and refresh its pairing or HTTPS endpoint.");
const QString kRelayFix = QStringLiteral(
    "Use Reconnect in Remote Access. LAN fallback remains available while the relay recovers.");

// Runs the Doctor while this thread's event loop serves the loopback feeds too.
model::DiagnosticReport runDoctor(
    const ConnectionDoctor::Inputs &inputs, const ConnectionDoctor::Environment &environment)
{
    // The callback writes into this local. It is declared before the context and so outlives it,
    // because locals are destroyed in reverse order.
    std::optional<model::DiagnosticReport> report;
    QObject context;
    ConnectionDoctor::run(inputs, environment, &context,
        [&report](model::DiagnosticReport result) { report = std::move(result); });
    EXPECT_TRUE(waitUntil([&] { return report.has_value(); }, 20000));
    // After a timeout the expectation above has already failed. An empty report then lets the
    // caller stop at its own size assertion, where reading an empty optional would throw.
    return report.value_or(model::DiagnosticReport {});
}

TEST(ConnectionDoctorTest, ChecksAGitProjectTheFleetAndTheFeedsInOrder)
{
    QTemporaryDir project;
    // The two feeds get different answers on purpose: 304 has no body but still counts as
    // reachable, while 500 is a failure.
    FakeHttpServer feeds([](const FakeHttpRequest &request) {
        return FakeHttpResponse { request.path.startsWith("/stable/") ? 304 : 500, {} };
    });
    ConnectionDoctor::Inputs inputs;
    inputs.workspacePath = project.path();
    // Each provider is listed, but only two are marked ready, so the expected detail names just
    // those: "Codex, Local ready."
    for (const AgentProvider provider : model::allCases<AgentProvider>())
        inputs.providers.append(
            { provider, provider == AgentProvider::codex || provider == AgentProvider::local });
    inputs.remoteEnabled = false;
    inputs.relay = model::RemoteRelayState::disabled();
    // Two hosts share a name, which makes their ids collide. The first keeps fleet-studio and the
    // second becomes fleet-studio-2, while both titles stay the same.
    inputs.fleet = { { QStringLiteral("studio"), model::FleetHostStatus::online },
        { QStringLiteral("studio"), model::FleetHostStatus::needsAttention },
        { QStringLiteral("rack"), model::FleetHostStatus::offline } };
    // Both addresses end in appcast.xml, and the id and title come from that last part alone. The
    // second check therefore gets the id feed-appcast.xml-2.
    inputs.feedURLs = { QUrl(feeds.baseUrl() + QStringLiteral("/stable/appcast.xml")),
        QUrl(feeds.baseUrl() + QStringLiteral("/beta/appcast.xml")) };
    ConnectionDoctor::Environment environment;
    // The temporary folder holds no repository, so the snapshot is supplied here. Starting from
    // the unavailable one, only the two values set below differ.
    environment.gitSnapshot = [](const QString &) {
        model::GitWorkspaceSnapshot snapshot = model::GitWorkspaceSnapshot::unavailable();
        snapshot.isRepository = true;
        snapshot.branch = QStringLiteral("main");
        return snapshot;
    };
    // A fake clock lets the time of the report be compared for equality.
    auto clock = std::make_shared<platform::FakeClock>();
    environment.clock = clock;

    const model::DiagnosticReport report = runDoctor(inputs, environment);
    EXPECT_FALSE(report.isRunning);
    EXPECT_EQ(report.generatedAt, clock->now());
    // The order matters, since the comparison goes by index. Note that a relay that is off passes,
    // yet keeps its warning severity and its remediation, unlike the other passed checks, which
    // have info severity and no remediation.
    const QList<DiagnosticCheck> expected {
        check("workspace", "Project workspace", project.path(), DiagnosticStatus::passed,
            DiagnosticSeverity::info),
        check("git", "Git safety", "Repository ready on main.", DiagnosticStatus::passed,
            DiagnosticSeverity::info),
        check("providers", "Provider runtimes", "Codex, Local ready.", DiagnosticStatus::passed,
            DiagnosticSeverity::info),
        check("remote-host", "Remote host", "Remote access is disabled.", DiagnosticStatus::warning,
            DiagnosticSeverity::warning,
            kestrove::platform::DesktopWords::say(QStringLiteral(
                "Enable Remote Access if you want Android or another Mac to control this host."))),
        check("relay", "Internet relay", "Off", DiagnosticStatus::passed,
            DiagnosticSeverity::warning, kRelayFix),
        check("fleet-studio", "Fleet host: studio", "online", DiagnosticStatus::passed,
            DiagnosticSeverity::info),
        check("fleet-studio-2", "Fleet host: studio", "needsAttention", DiagnosticStatus::failed,
            DiagnosticSeverity::error, kFleetFix),
        check("fleet-rack", "Fleet host: rack", "offline", DiagnosticStatus::warning,
            DiagnosticSeverity::warning, kFleetFix),
        check("feed-appcast.xml", "Update feed: appcast.xml", "Reachable (HTTP 304).",
            DiagnosticStatus::passed, DiagnosticSeverity::info),
        check("feed-appcast.xml-2", "Update feed: appcast.xml", "Returned HTTP 500.",
            DiagnosticStatus::failed, DiagnosticSeverity::error,
            QStringLiteral("Check the update URL and TLS certificate.")),
    };
    // This has to be an assertion that stops the test, because the loop below indexes the report
    // by the expected size.
    ASSERT_EQ(report.checks.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(report.checks[i], expected[i]) << i << " " << report.checks[i].id.toStdString();
    // One request at a time, in order.
    ASSERT_EQ(feeds.requests.size(), 2);
    EXPECT_EQ(feeds.requests[0].path, QByteArray("/stable/appcast.xml"));
}

TEST(ConnectionDoctorTest, AMissingFolderNoProviderAndAFailedFeedRequest)
{
    QTemporaryDir root;
    // Listening on port 0 makes the system choose a free port. Once the server is closed nothing
    // listens there, so the feed request fails without any HTTP status.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    ConnectionDoctor::Inputs inputs;
    inputs.workspacePath = root.filePath(QStringLiteral("gone"));
    inputs.providers = { { AgentProvider::grok, false }, { AgentProvider::claude, false } };
    inputs.feedURLs = { QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(port)) };
    ConnectionDoctor::Environment environment; // the real Git snapshot
    const model::DiagnosticReport report = runDoctor(inputs, environment);
    // Six checks are workspace, git, providers, remote host, relay and the one feed. With no fleet
    // hosts in the inputs, the feed lands at index 5.
    ASSERT_EQ(report.checks.size(), 6);
    EXPECT_EQ(report.checks[0],
        check("workspace", "Project workspace", "The selected project folder is missing.",
            DiagnosticStatus::failed, DiagnosticSeverity::error,
            QStringLiteral("Re-open the project from its current location.")));
    EXPECT_EQ(report.checks[1],
        check("git", "Git safety", "No Git repository was detected.", DiagnosticStatus::warning,
            DiagnosticSeverity::warning,
            QStringLiteral("Initialize Git to enable checkpoints, worktrees, and rewind.")));
    EXPECT_EQ(report.checks[2],
        check("providers", "Provider runtimes", "No subscription or local runtime is ready.",
            DiagnosticStatus::failed, DiagnosticSeverity::error,
            QStringLiteral("Open Providers and connect at least one runtime.")));
    const DiagnosticCheck &feed = report.checks[5];
    EXPECT_EQ(feed.id, QStringLiteral("feed-feed.json"));
    EXPECT_EQ(feed.status, DiagnosticStatus::failed);
    // Only the presence of a detail is checked, not its words. The remediation below also differs
    // from the one for an HTTP error status, which speaks of the URL and the certificate.
    EXPECT_FALSE(feed.detail.isEmpty());
    EXPECT_EQ(
        feed.remediation, QStringLiteral("Check Internet access and the configured update feed."));
}

TEST(ConnectionDoctorTest, RemoteAccessAndTheRelayAreJudgedByTheirState)
{
    using Host = model::RemoteHostState;
    using Relay = model::RemoteRelayState;
    EXPECT_EQ(ConnectionDoctor::remoteHostCheck(true, Host::listening(4820)),
        check("remote-host", "Remote host", "Available on port 4820", DiagnosticStatus::passed,
            DiagnosticSeverity::info));
    // A listener that stopped says why, and how to start it again: it does not retry.
    const QString restart = QStringLiteral(
        "Use Repair & rerun to start it again, or turn Remote control off and on in Remote "
        "Access.");
    // The reason is joined to the state and closed with a full stop: "The address is already in
    // use" becomes "Needs attention: The address is already in use."
    EXPECT_EQ(
        ConnectionDoctor::remoteHostCheck(true, Host::failed("The address is already in use")),
        check("remote-host", "Remote host", "Needs attention: The address is already in use.",
            DiagnosticStatus::failed, DiagnosticSeverity::error, restart));
    // Without a reason, both the colon and the full stop are left out, but the check still fails
    // with the same remediation.
    EXPECT_EQ(ConnectionDoctor::remoteHostCheck(true, Host::failed("")),
        check("remote-host", "Remote host", "Needs attention", DiagnosticStatus::failed,
            DiagnosticSeverity::error, restart));
    EXPECT_EQ(ConnectionDoctor::remoteHostCheck(true, Host::starting()).detail,
        QStringLiteral("Starting\u2026"));

    struct Case
    {
        Relay relay;
        QString detail;
        DiagnosticStatus status;
    };
    // Only the status and the detail change from state to state. Severity stays at warning and the
    // remediation is the same, even for a relay that is connected.
    const QList<Case> cases {
        { Relay::connected(), "Internet relay ready", DiagnosticStatus::passed },
        { Relay::disabled(), "Off", DiagnosticStatus::passed },
        { Relay::connecting(), "Connecting\u2026", DiagnosticStatus::warning },
        { Relay::waiting("Waiting for the network"), "Waiting for the network",
            DiagnosticStatus::warning },
        // A failure whose words say nothing of connecting still fails.
        { Relay::failed("TLS handshake refused"), "TLS handshake refused",
            DiagnosticStatus::failed },
        { Relay::failed("Could not connect"), "Could not connect", DiagnosticStatus::failed },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.detail.toStdString());
        EXPECT_EQ(ConnectionDoctor::relayCheck(c.relay),
            check("relay", "Internet relay", c.detail, c.status, DiagnosticSeverity::warning,
                kRelayFix));
    }
}

TEST(ConnectionDoctorTest, RepeatedIdsGetNumberedInOrder)
{
    QList<DiagnosticCheck> checks;
    for (const char *id : { "fleet-a", "fleet-a", "fleet-a-2", "fleet-a", "feed-x" })
        checks.append(check(id, "t", "d", DiagnosticStatus::passed, DiagnosticSeverity::info));
    // Traced through: the first fleet-a keeps its id and the second becomes fleet-a-2. The third
    // entry was already called fleet-a-2, which is now taken, so it becomes fleet-a-2-2. The
    // fourth finds fleet-a and fleet-a-2 in use and becomes fleet-a-3. An id that occurs once is
    // left alone.
    ConnectionDoctor::makeIdsUnique(checks);
    QStringList ids;
    for (const auto &c : checks)
        ids.append(c.id);
    EXPECT_EQ(ids, (QStringList { "fleet-a", "fleet-a-2", "fleet-a-2-2", "fleet-a-3", "feed-x" }));
}

class DoctorModelTest : public ProvidersFixture
{
};

TEST_F(DoctorModelTest, WithoutAProjectTheReportStartsWithProviders)
{
    engine::AppModel &model = startModel();
    // With nothing selected there is no project folder to examine, so the workspace and git checks
    // are left out and the providers move to the front.
    model.selectExecution(std::nullopt, std::nullopt);
    m_setup->runConnectionDoctor();
    // The running state must be visible as soon as the call returns, before the event loop has
    // turned.
    EXPECT_TRUE(model.diagnosticReport().isRunning);
    EXPECT_TRUE(model.diagnosticReport().checks.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !model.diagnosticReport().isRunning; }));
    ASSERT_FALSE(model.diagnosticReport().checks.isEmpty());
    EXPECT_EQ(model.diagnosticReport().checks.first().id, QStringLiteral("providers"));
    EXPECT_EQ(
        model.diagnosticReport().checks.at(1).detail, QStringLiteral("Remote access is disabled."));
    EXPECT_EQ(model.diagnosticReport().checks.at(2).detail, QStringLiteral("Off"));
}

// The Doctor checks the feed the updater reads: the one typed in Settings, else the updater's
// built-in one, and the companion manifest after it.
TEST_F(DoctorModelTest, TheFeedCheckedIsTheOneTheUpdaterReads)
{
    engine::AppModel &model = startModel();
    ProviderSetup::Options options = this->options();
    // With no function supplying the feeds, the setup works out the list itself.
    options.feedURLs = nullptr;
    ProviderSetup setup(model, options);
    ASSERT_EQ(setup.doctorFeedURLs().size(), 2);
    EXPECT_EQ(setup.doctorFeedURLs().first(), QUrl(updates::UpdateController::builtInFeedURL()));
    EXPECT_EQ(setup.doctorFeedURLs().last(), QUrl(ProviderSetup::companionManifestURL));
    // The spaces around the address must be trimmed. The same setup object returns the new address
    // afterwards, so the setting is read on each call and not kept from construction.
    model.defaults().setValue(
        ProviderSetup::updateFeedKey, QStringLiteral(" https://feed.example/appcast.xml "));
    EXPECT_EQ(
        setup.doctorFeedURLs().first(), QUrl(QStringLiteral("https://feed.example/appcast.xml")));
}

TEST_F(DoctorModelTest, OnlyTheLatestRunPublishes)
{
    engine::AppModel &model = startModel();
    model.selectExecution(std::nullopt, std::nullopt);
    // This server accepts the request but holds back its answer, which keeps the first run
    // unfinished for as long as the test needs.
    FakeHttpServer slow([](const FakeHttpRequest &) {
        FakeHttpResponse held;
        held.hold = true;
        return held;
    });
    m_feeds = { slow.baseUrl() + QStringLiteral("/old/appcast.xml") };
    m_setup->runConnectionDoctor();
    // The first run must have reached its feed request before the second begins, or the two would
    // not overlap.
    ASSERT_TRUE(waitUntil([&] { return slow.requests.size() == 1; }));
    // The second run gets no feeds, so a feed check in the published report could only have come
    // from the first.
    m_feeds = {};
    m_setup->runConnectionDoctor();
    ASSERT_TRUE(waitUntil([&] { return !model.diagnosticReport().isRunning; }));
    const model::DiagnosticReport latest = model.diagnosticReport();

    // The first run ends last, with a feed check; it is dropped.
    const auto held = slow.findChildren<QTcpSocket *>();
    ASSERT_EQ(held.size(), 1);
    // Answering by hand on the held socket lets the first run finish successfully after the second
    // has published.
    held.first()->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    held.first()->disconnectFromHost();
    // The closed socket shows that the answer has been sent. Settling afterwards gives the old run
    // the chance to publish before the report is compared.
    ASSERT_TRUE(waitUntil([&] { return slow.findChildren<QTcpSocket *>().isEmpty(); }));
    settle();
    EXPECT_EQ(model.diagnosticReport(), latest);
    for (const auto &c : model.diagnosticReport().checks)
        EXPECT_FALSE(c.id.startsWith(QStringLiteral("feed-")));
}

TEST_F(DoctorModelTest, RepairRefreshesInOrderRestartsTheHostAndRerunsLater)
{
    // The recording host writes to the same log as the refreshes, so their order can be read from
    // a single list.
    engine::AppModel &model = startModel([this](engine::AppModelEnvironment &env) {
        env.remoteHost
            = [this](engine::AppModel &) { return std::make_unique<RecordingRemoteHost>(&m_log); };
    });
    // Remote access off: the pairing key is not even read, and the host is left alone.
    settle();
    EXPECT_FALSE(model.remoteSecret().has_value());
    m_log.clear();

    m_setup->repairCommonIssues();
    // The six provider refreshes come first. Sessions must then be at index 6 or later, and fleet
    // after sessions.
    EXPECT_EQ(
        m_log.mid(0, 6), (QStringList { "grok", "codex", "kimi", "opencode", "claude", "local" }));
    EXPECT_LT(m_log.indexOf("sessions"), m_log.indexOf("fleet"));
    EXPECT_GT(m_log.indexOf("sessions"), 5);
    EXPECT_FALSE(m_log.contains("stop"));
    // The rerun is captured instead of waiting for a timer. The report stays idle until the test
    // calls the function itself.
    ASSERT_EQ(m_scheduled.size(), 1);
    EXPECT_EQ(m_scheduled[0].first, 2000);
    EXPECT_FALSE(model.diagnosticReport().isRunning);
    m_scheduled[0].second();
    EXPECT_TRUE(model.diagnosticReport().isRunning);
    settle();

    // Switching on reads the key in the background and then starts the host.
    model.setRemoteEnabled(true);
    // The repair needs the pairing key to start the host with, so the test waits for it before
    // clearing the log.
    ASSERT_TRUE(waitUntil([&] { return model.remoteSecret().has_value(); }));
    m_log.clear();
    m_setup->repairCommonIssues();
    // The position of the stop is looked up, since refreshes are logged too. What counts is that
    // the start follows it directly, with the key.
    const qsizetype stop = m_log.indexOf("stop");
    ASSERT_GE(stop, 0);
    EXPECT_EQ(m_log.value(stop + 1), QStringLiteral("start pairing-key"));
    EXPECT_EQ(model.remoteHostState(), model::RemoteHostState::starting());
    EXPECT_EQ(model.remoteRelayState(), model::RemoteRelayState::connecting());
    ASSERT_EQ(m_scheduled.size(), 2);
    // The rerun does nothing once the model is gone.
    auto rerun = m_scheduled[1].second;
    m_model.reset();
    // No expectation follows: the test passes if the call returns without a crash.
    rerun();
}

} // namespace
} // namespace kestrove::providers::testing
