/*
 * Checks how Codex rate limit reports become usage values, and how a running client fetches,
 * forwards and refreshes them. The first tests call the parser on JSON texts and need no process.
 * The others start a client on a scripted peer, collect each reported usage in arrival order, and
 * compare the list with what the script sent. The peer's record shows afterwards which requests
 * the client made.
 */
#include "agents/CodexAppServerClient.h"
#include "agents/CodexTestSupport.h"
#include "model/GrokPermissionMode.h"
#include "model/ProviderUsage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrove::agents;
using namespace kestrove::testing;
using namespace kestrove::testing::codex;
using kestrove::model::AgentProvider;
using kestrove::model::GrokPermissionMode;
using kestrove::model::ProviderUsage;

namespace {

// Takes seconds since the epoch, the unit in which reports give `resetsAt`.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// Calls the static parser directly, so neither a client nor a peer is involved.
ProviderUsage parse(const char *report)
{
    return CodexAppServerClient::parseRateLimits(json(report));
}

} // namespace

TEST(CodexRateLimits, OnlyTheExhaustedWindowDecidesTheResetTime)
{
    const ProviderUsage usage = parse(R"({"rateLimits": {
        "primary": {"usedPercent": 100, "resetsAt": 1000},
        "secondary": {"usedPercent": 40, "resetsAt": 2000}}})");
    EXPECT_EQ(usage.provider, AgentProvider::codex);
    EXPECT_TRUE(usage.exhausted);
    EXPECT_EQ(usage.primaryUsedPercent, 100.0);
    EXPECT_EQ(usage.secondaryUsedPercent, 40.0);
    // The secondary window resets later, at 2000, but is only 40 % used and so does not hold
    // anything up.
    EXPECT_EQ(usage.resetsAt, at(1000));
}

TEST(CodexRateLimits, ExhaustedRuleAcrossBothWindows)
{
    // These reports are bare limits objects without the `rateLimits` wrapper of the test above;
    // the parser accepts both forms.
    const struct
    {
        const char *report;
        bool exhausted;
        // Empty where the report offers no reset time at all.
        std::optional<qint64> resetsAt;
    } cases[] = {
        // Both windows full: the later reset.
        { R"({"primary": {"usedPercent": 100, "resetsAt": 3000}, "secondary": {"usedPercent": 120.5, "resetsAt": 2000}})",
            true, 3000 },
        { R"({"primary": {"usedPercent": 101, "resetsAt": 1000}, "secondary": {"usedPercent": 100, "resetsAt": 2000}})",
            true, 2000 },
        // Only the secondary full.
        { R"({"primary": {"usedPercent": 10, "resetsAt": 5000}, "secondary": {"usedPercent": 100, "resetsAt": 2000}})",
            true, 2000 },
        // Below 100 everywhere: the primary reset, else the secondary one.
        { R"({"primary": {"usedPercent": 30, "resetsAt": 1000}, "secondary": {"usedPercent": 40, "resetsAt": 2000}})",
            false, 1000 },
        { R"({"primary": {"usedPercent": 30}, "secondary": {"usedPercent": 40, "resetsAt": 2000}})",
            false, 2000 },
        // A reached marker of any text, even empty, exhausts; the later reset counts.
        { R"({"primary": {"usedPercent": 30, "resetsAt": 1000}, "secondary": {"usedPercent": 40, "resetsAt": 2000},
             "rateLimitReachedType": ""})",
            true, 2000 },
        { R"({"primary": {"usedPercent": 30, "resetsAt": 1000}, "spendControlReached": true})",
            true, 1000 },
        { R"({"primary": {"usedPercent": 30, "resetsAt": 1000}, "spendControlReached": false})",
            false, 1000 },
        { R"({"primary": {"usedPercent": 30, "resetsAt": 1000}, "rateLimitReachedType": 5})", false,
            1000 },
        // A full window without a reset time leaves the rule to the next one.
        { R"({"primary": {"usedPercent": 100}, "secondary": {"usedPercent": 20, "resetsAt": 2000}})",
            true, 2000 },
        { R"({})", false, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.report);
        const ProviderUsage usage = parse(c.report);
        EXPECT_EQ(usage.exhausted, c.exhausted);
        // The expected seconds are turned into an optional date first, so that a missing reset
        // time is compared as well.
        EXPECT_EQ(
            usage.resetsAt, c.resetsAt ? std::optional<QDateTime>(at(*c.resetsAt)) : std::nullopt);
    }
}

TEST(CodexRateLimits, NumbersAndTextsAreReadByType)
{
    const ProviderUsage usage = parse(R"({"rateLimits": {
        "primary": {"usedPercent": "55", "resetsAt": 1700000000.5},
        "secondary": {"usedPercent": 55},
        "planType": "plus"}})");
    // A number written as text is not converted; the value counts as absent.
    EXPECT_FALSE(usage.primaryUsedPercent.has_value());
    EXPECT_EQ(usage.secondaryUsedPercent, 55.0);
    EXPECT_EQ(usage.planType, QStringLiteral("plus"));
    // The fraction survives as milliseconds: 1700000000.5 s becomes 1700000000500 ms. Neither
    // window is full, so the primary reset time is the one used.
    EXPECT_EQ(usage.resetsAt, QDateTime::fromMSecsSinceEpoch(1700000000500, Qt::UTC));
    EXPECT_FALSE(usage.exhausted);
}

TEST(CodexRateLimits, ResetCreditsAreRoundedDownAndTheFirstAvailableCreditDecides)
{
    ProviderUsage usage = parse(R"({"rateLimits": {"primary": {"usedPercent": 100}},
        "rateLimitResetCredits": {"availableCount": 2.9, "credits": [
            {"status": "used", "id": "c0"}, {"status": "available", "id": "c1"}]}})");
    // 2.9 is cut to 2 whole credits. The used credit `c0` is passed over, and `c1` is the first
    // available one.
    EXPECT_EQ(usage.manualResetCredits, 2);
    EXPECT_EQ(usage.manualResetCreditID, QStringLiteral("c1"));

    usage = parse(R"({"rateLimitResetCredits": {"availableCount": 1, "credits": [
        {"status": "used", "id": "c0"}, {"status": "available"}, {"status": "available", "id": "c2"}]}})");
    EXPECT_EQ(usage.manualResetCredits, 1);
    // The first available credit has no id, and the search stops there instead of going on to
    // `c2`.
    EXPECT_FALSE(usage.manualResetCreditID.has_value());

    usage = parse(R"({"rateLimits": {"primary": {"usedPercent": 1}}})");
    // A report that says nothing about credits leaves the count empty, which is not the same as a
    // count of 0.
    EXPECT_FALSE(usage.manualResetCredits.has_value());
    EXPECT_FALSE(usage.manualResetCreditID.has_value());

    // Credits inside the limits object are not where a read result keeps them.
    usage = parse(R"({"rateLimits": {"rateLimitResetCredits": {"availableCount": 4}}})");
    EXPECT_FALSE(usage.manualResetCredits.has_value());

    // A count far beyond the 64-bit range is held at its edge instead of overflowing.
    usage = parse(R"({"rateLimitResetCredits": {"availableCount": 1e300}})");
    EXPECT_EQ(usage.manualResetCredits, std::numeric_limits<qint64>::max());
    usage = parse(R"({"rateLimitResetCredits": {"availableCount": -0.5}})");
    // Rounding -0.5 down would give -1, but the count does not go below 0.
    EXPECT_EQ(usage.manualResetCredits, 0);
}

namespace {

// Runs a real client against a scripted peer. The client's callback writes into `usages`, so the
// client has to be released in `TearDown`, while the members are still alive.
class CodexUsageClientTest : public ::testing::Test
{
protected:
    // The order matters: stopping comes first, then events already posted are delivered while the
    // client still exists, and only then is it released. The check covers a test that ended before
    // a client was made.
    void TearDown() override
    {
        if (client) {
            client->stop();
            QCoreApplication::sendPostedEvents();
            client.reset();
        }
    }

    // Returns once the client reports a successful start, so each script must begin with the
    // answers to `initialize` and `thread/start`. Usage reports may still be on their way at that
    // point.
    void run(const QJsonArray &script)
    {
        recordPath = dir.filePath(QStringLiteral("record.jsonl"));
        const QString exe = makeScriptedPeer(
            dir.filePath(QStringLiteral("bin")), QStringLiteral("codex"), script, recordPath);
        client = std::make_shared<CodexAppServerClient>(
            exe, dir.path(), std::nullopt, std::nullopt, GrokPermissionMode::ask);
        // Set before `start`, because the client reads the rate limits on its own during startup
        // and the first report could otherwise be missed.
        client->onUsageUpdate = [this](const ProviderUsage &usage) { usages << usage; };
        std::optional<StartResult> started;
        client->start(std::nullopt, [&](const StartResult &r) { started = r; });
        ASSERT_TRUE(waitUntil([&] { return started.has_value(); }, 15000));
        ASSERT_TRUE(started->succeeded());
    }

    QTemporaryDir dir;
    QString recordPath;
    std::shared_ptr<CodexAppServerClient> client;
    // Reports in the order of arrival; tests wait on its size to follow the client's progress.
    QList<ProviderUsage> usages;
};

} // namespace

TEST_F(CodexUsageClientTest, ReadResultKeepsCreditsBesideTheLimitsAndNotificationsReportAtOnce)
{
    // The read result keeps the credits beside `rateLimits`, not inside it. Two notifications
    // follow after a short pause: the first has no `rateLimits` and must not be reported, the
    // second must be.
    run(concat(
        { steps({
              R"({"expect": {"id": 1, "method": "initialize"}})",
              R"({"reply": {}})",
              R"({"expect": {"method": "initialized"}})",
              R"({"expect": {"id": 2, "method": "thread/start"}})",
              R"({"reply": {"thread": {"id": "T1"}}})",
              R"({"expect": {"id": 3, "method": "account/rateLimits/read", "params": {}}})",
              R"({"reply": {"rateLimits": {"primary": {"usedPercent": 100, "resetsAt": 1000}, "planType": "pro"},
                        "rateLimitResetCredits": {"availableCount": 3, "credits": [{"status": "available", "id": "r1"}]}}})",
              R"({"sleep": 0.1})",
          }),
            QJsonArray { notify(QStringLiteral("account/rateLimits/updated"), R"({"other": 1})"),
                notify(QStringLiteral("account/rateLimits/updated"),
                    R"({"rateLimits": {"primary": {"usedPercent": 20}}})") } }));
    // One report comes from the read and one from the second notification.
    ASSERT_TRUE(waitUntil([&] { return usages.size() == 2; }));
    EXPECT_TRUE(usages[0].exhausted);
    EXPECT_EQ(usages[0].planType, QStringLiteral("pro"));
    EXPECT_EQ(usages[0].manualResetCredits, 3);
    EXPECT_EQ(usages[0].manualResetCreditID, QStringLiteral("r1"));
    EXPECT_EQ(usages[1].primaryUsedPercent, 20.0);
    // The notification is judged by its own 20 %, so the exhausted state of the earlier report
    // does not carry over.
    EXPECT_FALSE(usages[1].exhausted);
    // The condition never holds, so this waits out the 100 ms to catch a third report that should
    // not come.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(usages.size(), 2);
    // Nothing but the one read was asked for.
    EXPECT_EQ(readPeerRecord(recordPath).received.size(), 4);
}

TEST_F(CodexUsageClientTest, FailedReadReportsNothing)
{
    // Only the rate limit read is refused. `run` still requires a successful start, so this
    // failure must not affect the opened thread.
    run(concat({ steps({
        R"({"expect": {"id": 1, "method": "initialize"}})",
        R"({"reply": {}})",
        R"({"expect": {"method": "initialized"}})",
        R"({"expect": {"id": 2, "method": "thread/start"}})",
        R"({"reply": {"thread": {"id": "T1"}}})",
        R"({"expect": {"id": 3, "method": "account/rateLimits/read"}})",
        R"({"replyError": {"code": -32000, "message": "not signed in"}})",
    }) }));
    // There is no event to wait for when nothing should happen, so a fixed time is given for a
    // wrong report to show up.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(usages.isEmpty());
}

TEST_F(CodexUsageClientTest, SpendingAResetCreditCompletesWithTheOutcomeThenRefreshes)
{
    // Anchored at both ends and lower case only, so a key with braces or capital letters does not
    // match.
    const QRegularExpression lowerUuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    // The handshake uses ids 1 to 3, so the first spend is request 4. A spend that is answered is
    // followed by a fresh read, giving the pairs 4 and 5, then 6 and 7; no read is scripted after
    // the refused spend 8.
    run(concat({ handshake(),
        steps({
            R"({"expect": {"id": 4, "method": "account/rateLimitResetCredit/consume", "params": {"idempotencyKey": "*"}}})",
            R"({"reply": {"outcome": "reset"}})",
            R"({"expect": {"id": 5, "method": "account/rateLimits/read"}})",
            R"({"reply": {"rateLimits": {"primary": {"usedPercent": 0}}}})",
            R"({"expect": {"id": 6, "method": "account/rateLimitResetCredit/consume"}})",
            R"({"reply": {"outcome": 7}})",
            R"({"expect": {"id": 7, "method": "account/rateLimits/read"}})",
            R"({"reply": {}})",
            R"({"expect": {"id": 8, "method": "account/rateLimitResetCredit/consume"}})",
            R"({"replyError": {"code": -32000, "message": "You hit the usage limit for resets"}})",
        }) }));
    // Wait for the report from the handshake first, so that the counts below start at a known 1.
    ASSERT_TRUE(waitUntil([&] { return usages.size() == 1; }));

    std::vector<CodexAppServerClient::ResetResult> results;
    // -1 cannot be a list size, so it shows that the callback has not run.
    qsizetype usagesAtCompletion = -1;
    client->consumeUsageReset([&](const CodexAppServerClient::ResetResult &r) {
        usagesAtCompletion = usages.size();
        results.push_back(r);
    });
    // The refreshed usage is the last step of a spend, so by now the callback must have run
    // exactly once.
    ASSERT_TRUE(waitUntil([&] { return usages.size() == 2; }));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].succeeded());
    EXPECT_EQ(results[0].value(), QStringLiteral("reset"));
    EXPECT_EQ(usagesAtCompletion, 1); // the outcome comes before the refreshed usage
    // The 0 % comes from the read after the spend; the handshake had reported 12 %.
    EXPECT_EQ(usages[1].primaryUsedPercent, 0.0);

    client->consumeUsageReset(
        [&](const CodexAppServerClient::ResetResult &r) { results.push_back(r); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    ASSERT_TRUE(results[1].succeeded());
    // The peer answered with the number 7 as outcome. Anything but text cannot be passed on, and
    // the spend then still succeeds with this fallback.
    EXPECT_EQ(results[1].value(), QStringLiteral("nothingToReset"));

    client->consumeUsageReset(
        [&](const CodexAppServerClient::ResetResult &r) { results.push_back(r); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
    // An error reply completes the call as a failure, so the caller gets an answer in this case
    // too.
    ASSERT_FALSE(results[2].succeeded());
    ASSERT_TRUE(results[2].error().runtimeError());
    // The refusal, whose message speaks of the usage limit, must arrive as this specific kind. The
    // line before makes sure there is a runtime error to look into.
    EXPECT_EQ(results[2].error().runtimeError()->kind, AgentRuntimeError::Kind::usageLimit);

    // The keys are taken from what the peer received, so this checks the messages as sent. The key
    // must also be the only parameter of each spend.
    QStringList keys;
    for (const QJsonObject &line : readPeerRecord(recordPath).received) {
        if (line.value(QStringLiteral("method")).toString()
            == QStringLiteral("account/rateLimitResetCredit/consume")) {
            const QJsonObject params = line.value(QStringLiteral("params")).toObject();
            EXPECT_EQ(params.keys(), QStringList { QStringLiteral("idempotencyKey") });
            keys << params.value(QStringLiteral("idempotencyKey")).toString();
        }
    }
    ASSERT_EQ(keys.size(), 3);
    for (const QString &key : keys)
        EXPECT_TRUE(lowerUuid.match(key).hasMatch()) << key.toStdString();
    // Each spend needs a key of its own, because a repeated idempotency key marks a request as a
    // retry of the earlier one.
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(keys[1], keys[2]);
}
