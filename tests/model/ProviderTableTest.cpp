/*
 * Pins the table of providers, the orders routing draws from it, and the labels and merge rules of
 * effort options and usage records. Lists of providers are flattened into one comma-joined string
 * of stored names, so a single comparison covers membership and order and a failure shows both
 * lists in full. The expected values are literals kept apart from the table, so a moved provider,
 * a renamed stored name or a flipped capability shows up here. The tests share no state and can
 * run in any order.
 */
#include "model/ProviderModelOption.h"
#include "model/ProviderRegistry.h"
#include "model/ProviderUsage.h"
#include "platform/DesktopWords.h"

#include <gtest/gtest.h>

using namespace kestrove::model;

namespace {
// Keeps the order of the list and drops no repeats, so comparing the string also catches a
// provider that is out of place or listed twice.
QString names(const QList<AgentProvider> &providers)
{
    QStringList texts;
    for (auto p : providers)
        texts << rawValue(p);
    return texts.join(QLatin1Char(','));
}
} // namespace

// A mode that names a provider gives just that one and ignores the active provider: codex with
// grok active is "codex". The other two modes list six providers and leave tasklet out, even when
// it is the active one. In automatic the active provider moves to the front and the rest keep
// their order, so claude gives "claude,grok,codex,kimi,glm,local". In localFirst local comes right
// after the active provider, so codex gives "codex,local,grok,kimi,glm,claude".
TEST(ProviderRegistry, RoutingOrders)
{
    using M = ProviderRoutingMode;
    using P = AgentProvider;
    struct Case
    {
        M mode;
        // Empty when no provider is active, which the failure text shows as "none".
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
        // Several rows expect the same order, so the mode and the active provider are printed to
        // tell which row failed.
        EXPECT_EQ(names(ProviderRegistry::routingOrder(c.mode, c.active)),
            QString::fromLatin1(c.expected))
            << rawValue(c.mode).toStdString() << " / "
            << (c.active ? rawValue(*c.active).toStdString() : std::string("none"));
    }
}

namespace {
// The providers whose row has the capability, in provider order.
QString offering(bool ProviderCapabilities::*capability)
{
    // The flag to test arrives as a pointer to member, so one helper serves each capability.
    // Walking the providers in their declared order is what makes the result comparable with a
    // literal.
    QList<AgentProvider> providers;
    for (auto provider : allCases<AgentProvider>()) {
        if (ProviderRegistry::descriptor(provider).capabilities.*capability)
            providers << provider;
    }
    return names(providers);
}
} // namespace

TEST(ProviderRegistry, EveryProviderHasOneRowInProviderOrder)
{
    const auto rows = ProviderRegistry::all();
    const auto providers = allCases<AgentProvider>();
    // The literal makes a new provider fail here until the tests are extended; comparing the two
    // lists alone would still pass if both grew. Both size checks are ASSERTs because the loop
    // indexes one list by the size of the other, and a mismatch would read past the end.
    ASSERT_EQ(rows.size(), 7);
    ASSERT_EQ(rows.size(), providers.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const AgentProvider provider = providers.at(i);
        // The row is found under the provider's stored name, and every way of asking for it
        // gives the same answer.
        EXPECT_EQ(rows.at(i).id, rawValue(provider));
        // Compares the whole row, so a lookup that lands on another provider's row fails even
        // where the two share some fields.
        EXPECT_EQ(rows.at(i), ProviderRegistry::descriptor(provider));
        EXPECT_EQ(ProviderRegistry::shortLabel(provider), rows.at(i).shortLabel);
        // The table's JSON form reads back as itself.
        EXPECT_EQ(ProviderDescriptor::fromJson(rows.at(i).toJson()), rows.at(i));
    }
}

TEST(ProviderRegistry, TableRows)
{
    // What the user reads of each provider.
    struct Case
    {
        AgentProvider provider;
        const char *label;
        const char *shortLabel;
        const char *symbol;
        const char *summary;
    };
    using P = AgentProvider;
    const QList<Case> cases = {
        { P::grok, "Grok", "Grok", "xmark",
            "Grok Build using the SuperGrok account signed in on this Mac." },
        { P::codex, "ChatGPT / Codex", "Codex", "sparkles",
            "Codex using the ChatGPT account signed in on this Mac." },
        { P::kimi, "Kimi Code", "Kimi", "moon.stars.fill",
            "Kimi Code ACP using the membership signed in on this Mac." },
        { P::glm, "GLM Coding Plan", "GLM", "cube.transparent.fill",
            "A guarded Z.AI Coding Plan model through OpenCode ACP." },
        { P::claude, "Claude", "Claude", "circle.hexagongrid.fill",
            "Claude Code using the Claude account signed in on this Mac." },
        { P::local, "Local Models", "Local", "desktopcomputer",
            "Ollama, LM Studio, or another OpenAI-compatible runtime without metered API "
            "billing." },
        { P::tasklet, "Tasklet", "Tasklet", "cloud.fill",
            "Dispatch work to a Tasklet workflow through its inbound webhook." },
    };
    // A provider added without a row of expected texts fails here rather than going unchecked.
    ASSERT_EQ(cases.size(), allCases<AgentProvider>().size());
    for (const auto &c : cases) {
        const auto row = ProviderRegistry::descriptor(c.provider);
        const std::string name = rawValue(c.provider).toStdString();
        EXPECT_EQ(row.label, QString::fromUtf8(c.label)) << name;
        EXPECT_EQ(row.shortLabel, QString::fromUtf8(c.shortLabel)) << name;
        EXPECT_EQ(row.systemImage, QString::fromUtf8(c.symbol)) << name;
        // The expected summary passes through the same wording function as the table's, so the
        // case states the source sentence and the test does not fix what that function makes of
        // "this Mac" on the desktop it runs on.
        EXPECT_EQ(row.summary, kestrove::platform::DesktopWords::say(QString::fromUtf8(c.summary)))
            << name;
    }

    // Where each runs and how it is paid for. None bills a metered API, so the switch that
    // keeps pay-per-use connectors out of routing never takes a listed provider away.
    for (const auto &row : ProviderRegistry::all())
        EXPECT_NE(row.billingMode, ProviderBillingMode::meteredAPI) << row.id.toStdString();
    // The two providers outside the subscriptions differ in category, place and billing, so their
    // values are spelled out one by one.
    const auto local = ProviderRegistry::descriptor(AgentProvider::local);
    EXPECT_EQ(local.category, ProviderCategory::local);
    EXPECT_EQ(local.executionLocation, ProviderExecutionLocation::localNetwork);
    EXPECT_EQ(local.billingMode, ProviderBillingMode::localCompute);
    const auto tasklet = ProviderRegistry::descriptor(AgentProvider::tasklet);
    EXPECT_EQ(tasklet.category, ProviderCategory::cloud);
    EXPECT_EQ(tasklet.executionLocation, ProviderExecutionLocation::cloud);
    EXPECT_EQ(tasklet.billingMode, ProviderBillingMode::externalPlan);
    // The stored spelling is its own and not the enumerator's: thisMac is kept as "this_mac".
    // Saved data depends on that text.
    EXPECT_EQ(rawValue(ProviderExecutionLocation::thisMac), QStringLiteral("this_mac"));
    // Reading goes by the stored spelling too, so the C++ name "meteredAPI" is not recognized and
    // gives an empty optional.
    EXPECT_FALSE(fromRawValue<ProviderBillingMode>(QStringLiteral("meteredAPI")));
}

// Each check names the full set of providers with a capability, so gaining a flag by mistake fails
// just as losing one does.
TEST(ProviderRegistry, WhatEachProviderOffers)
{
    using C = ProviderCapabilities;
    // Every provider chats and none makes images (Imagine has its own client).
    EXPECT_EQ(offering(&C::chat), QStringLiteral("grok,codex,kimi,glm,claude,local,tasklet"));
    EXPECT_EQ(offering(&C::images), QString());
    // Only Codex can spend a usage reset; only Tasklet runs on after the turn is handed
    // over, and it has neither tools nor sessions to resume.
    EXPECT_EQ(offering(&C::manualUsageReset), QStringLiteral("codex"));
    EXPECT_EQ(offering(&C::backgroundExecution), QStringLiteral("tasklet"));
    EXPECT_EQ(offering(&C::tools), QStringLiteral("grok,codex,kimi,glm,claude,local"));
    EXPECT_EQ(offering(&C::resumableSessions), QStringLiteral("grok,codex,kimi,glm,claude,local"));
    // The subscriptions, and only they, take a reasoning effort and report their usage.
    QList<AgentProvider> subscriptions;
    for (auto provider : allCases<AgentProvider>()) {
        if (ProviderRegistry::descriptor(provider).category == ProviderCategory::subscription)
            subscriptions << provider;
    }
    // The literal pins the set first. The two checks after it compare against the same list, so
    // they tie the capabilities to the category and not merely to each other.
    EXPECT_EQ(names(subscriptions), QStringLiteral("grok,codex,kimi,glm,claude"));
    EXPECT_EQ(offering(&C::reasoningEffort), names(subscriptions));
    EXPECT_EQ(offering(&C::usageReporting), names(subscriptions));
}

// The id "xhigh" has a label of its own, matched with case: "XHIGH" becomes "Xhigh". Other ids get
// a capital on each word and small letters after it, with the white space kept, so "very
// high\tEFFORT" becomes "Very High\tEffort". An empty detail is replaced by a sentence that quotes
// the id as written.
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

// A usable primary percentage wins over the exhausted flag, even at 100. Without one the flag
// chooses between "Limit reached" and "Usage unavailable", and a secondary percentage of 90 is not
// shown in its place.
TEST(ProviderOptions, CompactLabel)
{
    struct Case
    {
        std::optional<double> primary;
        std::optional<double> secondary;
        bool exhausted;
        const char *label;
    };
    // A NaN is a present value that cannot be shown as a percentage. Its case expects the label of
    // a missing one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Percentages are rounded to whole numbers with halves going up: 42.5 shows 43 and 99.5 shows
    // 100. The -0.4 case makes sure that rounding leaves no minus sign before the zero.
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
    // The fresh record differs from the known one in each field both set, so the result shows
    // which side a value came from.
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
    // Fields are filled in one by one: the fresh record has a credit count but no credit id, so
    // the id comes from the known record while the count stays 0.
    EXPECT_EQ(merged.manualResetCreditID, QStringLiteral("credit_9"));
    EXPECT_EQ(merged.primaryUsedPercent, 10);
    // The flag is a plain bool with no missing state, so the fresh false stands against the known
    // true.
    EXPECT_FALSE(merged.exhausted);
    EXPECT_EQ(fresh.mergingMissingValues(std::nullopt), fresh);
    ProviderUsage bare;
    bare.provider = AgentProvider::codex;
    // With no count of its own the record takes the known 3, the counterpart of the zero kept
    // above.
    EXPECT_EQ(bare.mergingMissingValues(known).manualResetCredits, 3);
}
