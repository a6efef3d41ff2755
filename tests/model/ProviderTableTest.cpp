#include "model/ProviderModelOption.h"
#include "model/ProviderRegistry.h"
#include "model/ProviderUsage.h"
#include "platform/DesktopWords.h"

#include <gtest/gtest.h>

using namespace kestrove::model;

namespace {
QString names(const QList<AgentProvider> &providers)
{
    QStringList texts;
    for (auto p : providers)
        texts << rawValue(p);
    return texts.join(QLatin1Char(','));
}
} // namespace

TEST(ProviderRegistry, RoutingOrders)
{
    using M = ProviderRoutingMode;
    using P = AgentProvider;
    struct Case
    {
        M mode;
        std::optional<P> active;
        const char *expected;
    };
    const QList<Case> cases = {
        { M::automatic, std::nullopt, "grok,codex,kimi,glm,claude,local" },
        { M::automatic, P::claude, "claude,grok,codex,kimi,glm,local" },
        { M::automatic, P::grok, "grok,codex,kimi,glm,claude,local" },
        { M::automatic, P::local, "local,grok,codex,kimi,glm,claude" },
        { M::automatic, P::tasklet, "grok,codex,kimi,glm,claude,local" },
        { M::localFirst, P::codex, "codex,local,grok,kimi,glm,claude" },
        { M::localFirst, P::local, "local,grok,codex,kimi,glm,claude" },
        { M::localFirst, std::nullopt, "local,grok,codex,kimi,glm,claude" },
        { M::localFirst, P::tasklet, "local,grok,codex,kimi,glm,claude" },
        { M::codex, P::grok, "codex" },
        { M::tasklet, std::nullopt, "tasklet" },
        { M::grok, P::claude, "grok" },
        { M::kimi, std::nullopt, "kimi" },
        { M::glm, std::nullopt, "glm" },
        { M::claude, std::nullopt, "claude" },
        { M::local, P::codex, "local" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(names(ProviderRegistry::routingOrder(c.mode, c.active)),
            QString::fromLatin1(c.expected))
            << rawValue(c.mode).toStdString() << " / "
            << (c.active ? rawValue(*c.active).toStdString() : std::string("none"));
    }
}

TEST(ProviderRegistry, TableRows)
{
    const auto rows = ProviderRegistry::all();
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows, ProviderRegistry::all());
    QStringList ids;
    QStringList labels;
    QStringList shortLabels;
    QStringList images;
    for (const auto &row : rows) {
        ids << row.id;
        labels << row.label;
        shortLabels << row.shortLabel;
        images << row.systemImage;
        EXPECT_TRUE(row.capabilities.chat);
        EXPECT_FALSE(row.capabilities.images);
        EXPECT_NE(row.billingMode, ProviderBillingMode::meteredAPI);
        EXPECT_EQ(row.capabilities.manualUsageReset, row.id == QLatin1String("codex"));
        EXPECT_EQ(row.capabilities.backgroundExecution, row.id == QLatin1String("tasklet"));
        EXPECT_EQ(row.capabilities.tools, row.id != QLatin1String("tasklet"));
        EXPECT_EQ(row.capabilities.resumableSessions, row.id != QLatin1String("tasklet"));
        const bool subscription = row.category == ProviderCategory::subscription;
        EXPECT_EQ(row.capabilities.reasoningEffort, subscription);
        EXPECT_EQ(row.capabilities.usageReporting, subscription);
    }
    EXPECT_EQ(
        ids.join(QLatin1Char(',')), QStringLiteral("grok,codex,kimi,glm,claude,local,tasklet"));
    EXPECT_EQ(labels.join(QLatin1Char(',')),
        QStringLiteral(
            "Grok,ChatGPT / Codex,Kimi Code,GLM Coding Plan,Claude,Local Models,Tasklet"));
    EXPECT_EQ(shortLabels.join(QLatin1Char(',')),
        QStringLiteral("Grok,Codex,Kimi,GLM,Claude,Local,Tasklet"));
    EXPECT_EQ(images.join(QLatin1Char(',')),
        QStringLiteral("xmark,sparkles,moon.stars.fill,cube.transparent.fill,"
                       "circle.hexagongrid.fill,desktopcomputer,cloud.fill"));

    const auto local = ProviderRegistry::descriptor(AgentProvider::local);
    EXPECT_EQ(local.category, ProviderCategory::local);
    EXPECT_EQ(local.executionLocation, ProviderExecutionLocation::localNetwork);
    EXPECT_EQ(local.billingMode, ProviderBillingMode::localCompute);
    EXPECT_EQ(local.summary,
        QStringLiteral("Ollama, LM Studio, or another OpenAI-compatible runtime "
                       "without metered API billing."));
    const auto tasklet = ProviderRegistry::descriptor(AgentProvider::tasklet);
    EXPECT_EQ(tasklet.category, ProviderCategory::cloud);
    EXPECT_EQ(tasklet.executionLocation, ProviderExecutionLocation::cloud);
    EXPECT_EQ(tasklet.billingMode, ProviderBillingMode::externalPlan);
    EXPECT_EQ(tasklet.summary,
        QStringLiteral("Dispatch work to a Tasklet workflow through its inbound webhook."));
    EXPECT_EQ(ProviderRegistry::descriptor(AgentProvider::codex).summary,
        kestrove::platform::DesktopWords::say(
            QStringLiteral("Codex using the ChatGPT account signed in on this Mac.")));
    EXPECT_EQ(ProviderRegistry::descriptor(AgentProvider::kimi).summary,
        kestrove::platform::DesktopWords::say(
            QStringLiteral("Kimi Code ACP using the membership signed in on this Mac.")));
    EXPECT_EQ(ProviderRegistry::descriptor(AgentProvider::glm).summary,
        QStringLiteral("A guarded Z.AI Coding Plan model through OpenCode ACP."));
    EXPECT_EQ(ProviderRegistry::descriptor(AgentProvider::claude).summary,
        kestrove::platform::DesktopWords::say(
            QStringLiteral("Claude Code using the Claude account signed in on this Mac.")));
    EXPECT_EQ(ProviderRegistry::descriptor(AgentProvider::grok).summary,
        kestrove::platform::DesktopWords::say(
            QStringLiteral("Grok Build using the SuperGrok account signed in on this Mac.")));
    // The table's JSON form reads back as itself.
    for (const auto &row : rows)
        EXPECT_EQ(ProviderDescriptor::fromJson(row.toJson()), row);
    EXPECT_EQ(rawValue(ProviderExecutionLocation::thisMac), QStringLiteral("this_mac"));
    EXPECT_FALSE(fromRawValue<ProviderBillingMode>(QStringLiteral("meteredAPI")));
}

TEST(ProviderOptions, EffortNamedFromId)
{
    struct Case
    {
        const char *id;
        const char *detail;
        const char *label;
        const char *expectedDetail;
    };
    const QList<Case> cases = {
        { "xhigh", "", "Extra high", "Use xhigh reasoning effort for this session." },
        { "XHIGH", "", "Xhigh", "Use XHIGH reasoning effort for this session." },
        { "xHigh", "", "Xhigh", "Use xHigh reasoning effort for this session." },
        { "low", "", "Low", "Use low reasoning effort for this session." },
        { "medium", "", "Medium", "Use medium reasoning effort for this session." },
        { "very high\tEFFORT", "Own words.", "Very High\tEffort", "Own words." },
        { "high", "Deep.", "High", "Deep." },
    };
    for (const auto &c : cases) {
        const auto option
            = ProviderEffortOption::named(QString::fromUtf8(c.id), QString::fromUtf8(c.detail));
        EXPECT_EQ(option.id, QString::fromUtf8(c.id));
        EXPECT_EQ(option.label, QString::fromUtf8(c.label)) << c.id;
        EXPECT_EQ(option.detail, QString::fromUtf8(c.expectedDetail)) << c.id;
    }
}

TEST(ProviderOptions, CompactLabel)
{
    struct Case
    {
        std::optional<double> primary;
        std::optional<double> secondary;
        bool exhausted;
        const char *label;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QList<Case> cases = {
        { 42.5, std::nullopt, false, "43% used" },
        { 0.4, std::nullopt, true, "0% used" },
        { std::nullopt, 90, true, "Limit reached" },
        { std::nullopt, 90, false, "Usage unavailable" },
        { 100, std::nullopt, true, "100% used" },
        { 99.5, std::nullopt, false, "100% used" },
        { -0.4, std::nullopt, false, "0% used" },
        { nan, std::nullopt, true, "Limit reached" },
    };
    for (const auto &c : cases) {
        ProviderUsage usage;
        usage.provider = AgentProvider::codex;
        usage.primaryUsedPercent = c.primary;
        usage.secondaryUsedPercent = c.secondary;
        usage.exhausted = c.exhausted;
        EXPECT_EQ(usage.compactLabel(), QString::fromLatin1(c.label));
    }
}

TEST(ProviderOptions, MergingMissingResetValues)
{
    ProviderUsage fresh;
    fresh.provider = AgentProvider::codex;
    fresh.primaryUsedPercent = 10;
    fresh.manualResetCredits = 0;
    ProviderUsage known;
    known.provider = AgentProvider::codex;
    known.primaryUsedPercent = 90;
    known.exhausted = true;
    known.manualResetCredits = 3;
    known.manualResetCreditID = QStringLiteral("credit_9");

    const auto merged = fresh.mergingMissingValues(known);
    EXPECT_EQ(merged.manualResetCredits, 0); // a present zero is not missing
    EXPECT_EQ(merged.manualResetCreditID, QStringLiteral("credit_9"));
    EXPECT_EQ(merged.primaryUsedPercent, 10);
    EXPECT_FALSE(merged.exhausted);
    EXPECT_EQ(fresh.mergingMissingValues(std::nullopt), fresh);
    ProviderUsage bare;
    bare.provider = AgentProvider::codex;
    EXPECT_EQ(bare.mergingMissingValues(known).manualResetCredits, 3);
}
