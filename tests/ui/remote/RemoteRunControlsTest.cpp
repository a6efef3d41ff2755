// The run-with and usage rules over snapshots a scripted link delivers.

#include "ui/remote/RemoteRunControls.h"
#include "remote/MacRemoteModel.h"

#include "platform/SecretStore.h"
#include "support/RemoteStorage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace kestrove;
using namespace kestrove::remote;
using kestrove::testing::waitUntil;
using kestrove::ui::remote::RemoteRunControls;

namespace {

// A transport without a network: it keeps what the model sends and lets a test post states and
// messages as if the host had sent them. A post carries the generation current at the time of the
// call, so it belongs after the model has connected.
class ScriptedLink final : public MacRemoteTransport
{
public:
    void start(const MacRemotePairing &) override { openGeneration(); }
    void stop() override
    {
        // The disconnected state is reported under the newly opened generation, not under the one
        // being ended.
        deliverState(openGeneration(), MacRemoteConnectionState::disconnected());
    }
    void send(const RemoteEnvelope &envelope) override { sent << envelope; }
    void post(const MacRemoteConnectionState &state) { deliverState(currentGeneration(), state); }
    void post(const RemoteEnvelope &envelope) { deliverMessage(currentGeneration(), envelope); }
    QStringList types() const
    {
        QStringList list;
        for (const auto &e : sent)
            list << e.type;
        return list;
    }
    // Nothing clears this list, so an index such as sent[2] counts from the start of the test.
    QList<RemoteEnvelope> sent;
};

// Builds a record with only the primary percentage; nullopt means that the host reported none. The
// label is simply the provider's raw name.
RemoteProviderUsage usageOf(const QString &provider, std::optional<double> primary)
{
    RemoteProviderUsage usage;
    usage.provider = provider;
    usage.label = provider;
    usage.primaryUsedPercent = primary;
    return usage;
}

// Starts each test with a connected model that has no snapshot yet and with the controls attached
// to it. Tests then call deliver and read the controls.
class RemoteRunControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the model exists, so its secrets go to memory and not to the platform's
        // store.
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        auto link = std::make_unique<ScriptedLink>();
        // Borrowed; the model owns the link after the move on the next line.
        m_link = link.get();
        m_remote = std::make_unique<MacRemoteModel>(std::move(link), false);
        kestrove::testing::waitForStorage(*m_remote);
        m_controls.setRemote(m_remote.get());
        // The key is 32 bytes in the URL-safe alphabet without padding, 43 characters, because
        // '+', '/' and '=' could be misread inside a query.
        m_remote->setPairingInput(QStringLiteral("kestrove://pair?host=a.local&port=7420&key=")
            + QString::fromLatin1(QByteArray(32, 'a').toBase64(
                QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            + QStringLiteral("&name=A"));
        m_remote->connect();
        m_link->post(MacRemoteConnectionState::connected(MacRemoteRoute::lan));
        // The posted state does not reach the model at once, so the test body must not start
        // before it has.
        ASSERT_TRUE(waitUntil([&] { return m_remote->isConnected(); }));
    }
    void TearDown() override
    {
        kestrove::testing::waitForStorage(*m_remote);
        // The controls hold a plain pointer to the model and outlive the reset below, so they are
        // detached first. The secret store goes last, after the model that uses it.
        m_controls.setRemote(nullptr);
        m_remote.reset();
        platform::SecretStore::setShared(nullptr);
    }

    // Takes a copy and stamps it, so the caller's snapshot stays as it was and can be changed and
    // delivered again. A failed wait returns only from this helper, not from the calling test.
    void deliver(RemoteSnapshot snapshot)
    {
        snapshot.hostName = QStringLiteral("A");
        // Each delivery gets a later time, 5001 for the first and 5002 for the second, so the wait
        // below can tell a repeated snapshot from the one before it.
        snapshot.generatedAt = QDateTime::fromSecsSinceEpoch(5000 + ++m_count, Qt::UTC);
        // Only an empty status is filled in, so a test can pass "working" and keep it.
        if (snapshot.connectionStatus.isEmpty())
            snapshot.connectionStatus = QStringLiteral("ready");
        RemoteEnvelope e = RemoteEnvelope::make(QStringLiteral("snapshot"));
        e.snapshot = snapshot;
        m_link->post(e);
        ASSERT_TRUE(waitUntil([&] { return m_remote->snapshot() == snapshot; }));
    }

    ScriptedLink *m_link = nullptr;
    std::unique_ptr<MacRemoteModel> m_remote;
    RemoteRunControls m_controls;
    int m_count = 0;
};

TEST_F(RemoteRunControlsTest, WithoutASnapshotTheFallbacksShow)
{
    EXPECT_EQ(m_controls.subtitle(),
        QStringLiteral("Choose how this host conversation uses connected models."));
    EXPECT_EQ(m_controls.routingTitle(), QStringLiteral("Auto"));
    EXPECT_EQ(m_controls.routeSymbol(), QStringLiteral("arrow.triangle.branch"));
    EXPECT_EQ(m_controls.modelLabel(), QStringLiteral("Default"));
    EXPECT_EQ(m_controls.effortLabel(), QStringLiteral("Default"));
    EXPECT_FALSE(m_controls.effortEnabled());
    EXPECT_FALSE(m_controls.showsPreview());
    EXPECT_EQ(m_controls.usageLabel(), QStringLiteral("View allowance and reset information"));
    EXPECT_EQ(m_controls.usageTitle(), QStringLiteral("Model usage"));
    EXPECT_EQ(m_controls.usageDetail(), QStringLiteral("Default \u00B7 Default effort"));
    EXPECT_FALSE(m_controls.hasUsage());
    const auto rows = m_controls.routingRows();
    // Other tests rely on the order of these rows: Auto is first and Claude has index 6.
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(rows[0].title, QStringLiteral("Auto"));
    EXPECT_EQ(rows[6].symbol, QStringLiteral("circle.hexagongrid.fill"));
    // The lookup takes the lower-case raw value: "Claude" falls back to the branch symbol,
    // although the Claude row above has a symbol of its own.
    EXPECT_EQ(RemoteRunControls::routeIcon(QStringLiteral("Claude")),
        QStringLiteral("arrow.triangle.branch"));
    EXPECT_EQ(RemoteRunControls::routeIcon(QStringLiteral("local_first")),
        QStringLiteral("arrow.triangle.branch"));
    EXPECT_EQ(m_controls.providerLabel(QStringLiteral("codex")), QStringLiteral("Codex"));
    // An unknown provider is not rejected; its raw name is shown with each word capitalised.
    EXPECT_EQ(m_controls.providerLabel(QStringLiteral("my runtime")), QStringLiteral("My Runtime"));
}

TEST_F(RemoteRunControlsTest, UsageLabelsMetersAndCredits)
{
    struct Case
    {
        double primary;
        QString label;
        QString meter;
        bool full;
    };
    // The nearest double to 1e30 is 1000000000000000019884624838656. It is far beyond any 64-bit
    // integer, so the label must be formatted without a conversion to one.
    const double huge = 1e30;
    // Halves round away from zero: 42.5 gives 43 and -2.5 gives -3. Fullness follows the reported
    // value and not the rounded label, so 99.6 reads "100% used" without being full, while 120 is
    // full.
    for (const Case &c : { Case { 42.5, "43% used in current window", "43% used", false },
             Case { 0.4, "0% used in current window", "0% used", false },
             Case { 99.6, "100% used in current window", "100% used", false },
             Case { -2.5, "-3% used in current window", "-3% used", false },
             Case { 120, "120% used in current window", "120% used", true },
             Case { huge, "1000000000000000019884624838656% used in current window",
                 "1000000000000000019884624838656% used", true } }) {
        RemoteSnapshot s;
        s.sessionProvider = QStringLiteral("codex");
        s.sessionProviderLabel = QStringLiteral("Codex");
        // The other provider's record comes first, so the controls must select by the session's
        // provider and not by position.
        s.providerUsages
            = { usageOf(QStringLiteral("grok"), 5), usageOf(QStringLiteral("codex"), c.primary) };
        // One credit checks the singular wording and allows a reset; zero credits, further down,
        // take the plural and disable it.
        s.providerUsages[1].manualResetCredits = 1;
        deliver(s);
        EXPECT_EQ(m_controls.usageLabel(), c.label) << c.primary;
        const auto meters = m_controls.meters();
        ASSERT_EQ(meters.size(), 1);
        EXPECT_EQ(meters[0].title, QStringLiteral("Current window"));
        EXPECT_EQ(meters[0].label, c.meter);
        EXPECT_EQ(meters[0].full, c.full);
        EXPECT_EQ(m_controls.creditLine(), QStringLiteral("1 reset credit"));
        EXPECT_TRUE(m_controls.resetEnabled());
        EXPECT_EQ(m_controls.usageTitle(), QStringLiteral("Codex usage"));
    }

    // A percentage that is no number counts as not reported.
    RemoteSnapshot s;
    s.sessionProvider = QStringLiteral("codex");
    // The optional does hold a value here, so testing only for its presence would let NaN through
    // to the label and the meter.
    s.providerUsages
        = { usageOf(QStringLiteral("codex"), std::numeric_limits<double>::quiet_NaN()) };
    s.providerUsages[0].manualResetCredits = 0;
    deliver(s);
    EXPECT_EQ(m_controls.usageLabel(), QStringLiteral("Allowance available"));
    EXPECT_TRUE(m_controls.meters().isEmpty());
    EXPECT_EQ(m_controls.stateLine(), QStringLiteral("Usage percentage is not available yet."));
    EXPECT_EQ(m_controls.creditLine(), QStringLiteral("0 reset credits"));
    EXPECT_FALSE(m_controls.resetEnabled());

    // Only another provider's record: nothing to show.
    s.providerUsages = { usageOf(QStringLiteral("grok"), 5) };
    deliver(s);
    EXPECT_FALSE(m_controls.hasUsage());
    EXPECT_EQ(m_controls.noUsageText(),
        QStringLiteral("The host has not reported subscription usage for this provider yet."));
}

TEST_F(RemoteRunControlsTest, ChoicesRefreshesAndTheResetAreOneEnvelopeEach)
{
    RemoteSnapshot s;
    s.providerMode = QStringLiteral("claude");
    s.providerModeLabel = QStringLiteral("Claude");
    s.routingReason = QStringLiteral("Claude is ready.");
    s.sessionEffortOptions
        = QList<RemoteEffortOption> { { QStringLiteral("default"), QStringLiteral("Default"), {} },
              { QStringLiteral("high"), QStringLiteral("High"), {} } };
    s.sessionEffort = QStringLiteral("high");
    deliver(s);
    // The tick is part of the title, set off by two spaces, and marks the row whose value equals
    // the snapshot's.
    EXPECT_EQ(m_controls.routingRows()[6].title, QStringLiteral("Claude  \u2713"));
    EXPECT_EQ(m_controls.effortRows()[1].title, QStringLiteral("High  \u2713"));
    EXPECT_TRUE(m_controls.effortEnabled());
    EXPECT_TRUE(m_controls.showsPreview());
    // The snapshot names a provider mode but no session provider, so the preview is shown while it
    // still waits for one.
    EXPECT_EQ(m_controls.previewTitle(), QStringLiteral("Waiting for a ready provider"));

    // Opening twice sends two requests; repeated openings are not merged.
    m_controls.usageOpened();
    m_controls.usageOpened();
    EXPECT_EQ(m_link->types(), (QStringList { "usage_refresh", "usage_refresh" }));
    // Confirming sends the reset and also lowers the flag, so the question does not stay open.
    m_controls.setConfirmReset(true);
    m_controls.confirmResetUsage();
    EXPECT_FALSE(m_controls.confirmReset());
    m_controls.chooseModel(QStringLiteral("m1"));
    // "high" is already the current effort, yet choosing it again still sends an envelope.
    m_controls.chooseEffort(QStringLiteral("high"));
    m_controls.chooseRouting(QStringLiteral("codex"));
    EXPECT_EQ(m_link->types(),
        (QStringList { "usage_refresh", "usage_refresh", "usage_reset", "set_session_model",
            "set_session_effort", "set_provider_mode" }));
    // Index 2 is the reset, after the two refreshes. No workspace is selected in this snapshot, so
    // the field stays unset.
    EXPECT_EQ(m_link->sent[2].workspaceID, std::nullopt);
    EXPECT_EQ(m_link->sent[3].modelID, QStringLiteral("m1"));
    EXPECT_EQ(m_link->sent[5].providerMode, QStringLiteral("codex"));

    // Working or disconnected: the menus are disabled.
    s.connectionStatus = QStringLiteral("working");
    deliver(s);
    EXPECT_FALSE(m_controls.menusEnabled());
    // The effort options are still in the snapshot, so it is the working status alone that
    // disables this menu.
    EXPECT_FALSE(m_controls.effortEnabled());
}

} // namespace

namespace {

// A snapshot changing only what the controls do not show (here the host's clock) tells
// the views nothing; one that changes what they show tells them once, and so does the
// next snapshot after the controls announced a change of their own.
TEST_F(RemoteRunControlsTest, OnlyASnapshotThatChangesWhatTheyShowIsAnnounced)
{
    RemoteSnapshot s;
    s.sessionProvider = QStringLiteral("codex");
    s.sessionProviderLabel = QStringLiteral("Codex");
    s.providerUsages = { usageOf(QStringLiteral("codex"), 10) };
    deliver(s);
    // The spy is attached after the first delivery, whose announcement must not be counted.
    QSignalSpy changed(&m_controls, &RemoteRunControls::changed);
    deliver(s);
    deliver(s);
    EXPECT_EQ(changed.size(), 0);
    s.providerUsages = { usageOf(QStringLiteral("codex"), 55) };
    deliver(s);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(m_controls.usageLabel(), QStringLiteral("55% used in current window"));
    // The flag ends where it began, so the controls show the same as before, but they have
    // announced changes themselves.
    m_controls.setConfirmReset(true);
    m_controls.setConfirmReset(false);
    // Counted here and not assumed, so the check below depends only on the one announcement the
    // next snapshot adds, although that snapshot changes nothing shown.
    const qsizetype own = changed.size();
    deliver(s);
    EXPECT_EQ(changed.size(), own + 1);
}

} // namespace
