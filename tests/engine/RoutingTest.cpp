/*
 * Checks provider routing as plain function calls: an order is built from a routing mode and pins,
 * a provider is chosen from it, and the outcome is put into words for previews, errors and
 * handoffs. Which providers can run and which are exhausted is passed in as predicates or a usage
 * map, so no model or running provider is needed. The automatic order from orderWithPin feeds the
 * choosing and preview tests, so a change to that order shifts expectations in several of them.
 */
#include "engine/ProviderRouting.h"

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::engine;
using model::AgentProvider;
using model::ProviderRoutingMode;

namespace {

// A fixed instant, so the tests of reset times can hit the boundary exactly.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

// Leaving out resetsAt describes a provider that is exhausted with no known time of recovery.
model::ProviderUsage exhaustedUsage(AgentProvider provider, std::optional<QDateTime> resetsAt = {})
{
    model::ProviderUsage usage;
    usage.provider = provider;
    usage.exhausted = true;
    usage.resetsAt = resetsAt;
    return usage;
}

auto runnable(QSet<AgentProvider> set)
{
    // The set is captured by value because callers pass temporaries, which are gone before the
    // predicate is used in the cases that store it, and copying costs little here.
    return [set](AgentProvider p) { return set.contains(p); };
}

} // namespace

TEST(RoutingTest, PinGoesFirstEvenOutsideTheOrder)
{
    // A pin that is already part of the automatic order moves to the front and is not listed
    // twice.
    EXPECT_EQ(ProviderRouting::orderWithPin(
                  ProviderRoutingMode::automatic, AgentProvider::codex, std::nullopt),
        (QList<AgentProvider> { AgentProvider::codex, AgentProvider::grok, AgentProvider::kimi,
            AgentProvider::glm, AgentProvider::claude, AgentProvider::local }));
    // Tasklet is absent from the automatic order spelled out above, yet a pin in the third
    // argument still puts it first.
    EXPECT_EQ(ProviderRouting::orderWithPin(
                  ProviderRoutingMode::automatic, std::nullopt, AgentProvider::tasklet)
                  .first(),
        AgentProvider::tasklet);
    // The fixed codex mode keeps its own provider behind the pin, giving claude and then codex.
    EXPECT_EQ(ProviderRouting::orderWithPin(
                  ProviderRoutingMode::codex, std::nullopt, AgentProvider::claude),
        (QList<AgentProvider> { AgentProvider::claude, AgentProvider::codex }));
}

TEST(RoutingTest, ExhaustedProvidersAreSkippedOnlyInAutomaticModes)
{
    const auto order
        = ProviderRouting::orderWithPin(ProviderRoutingMode::automatic, std::nullopt, std::nullopt);
    QList<AgentProvider> exhaustionAsked;
    // Records who is asked. Grok can run but is exhausted, so codex is taken, and kimi, though
    // runnable, is not asked about.
    const auto exhausted = [&](AgentProvider p) {
        exhaustionAsked << p;
        return p == AgentProvider::grok;
    };
    EXPECT_EQ(ProviderRouting::chooseProvider(order, {}, true,
                  runnable({ AgentProvider::grok, AgentProvider::codex, AgentProvider::kimi }),
                  exhausted),
        AgentProvider::codex);
    // The test stops at the chosen provider.
    EXPECT_EQ(
        exhaustionAsked, (QList<AgentProvider> { AgentProvider::grok, AgentProvider::codex }));

    const auto fixed
        = ProviderRouting::orderWithPin(ProviderRoutingMode::codex, std::nullopt, std::nullopt);
    // With false as the third argument exhaustion is no reason to skip: codex is chosen although
    // the predicate reports it as exhausted.
    EXPECT_EQ(ProviderRouting::chooseProvider(fixed, {}, false, runnable({ AgentProvider::codex }),
                  [](AgentProvider) { return true; }),
        AgentProvider::codex);
    // The same predicate with true leaves nothing, since grok is the one runnable provider and
    // counts as exhausted.
    EXPECT_EQ(ProviderRouting::chooseProvider(order, {}, true, runnable({ AgentProvider::grok }),
                  [](AgentProvider) { return true; }),
        std::nullopt);
    // The second argument holds providers to pass over. It covers the whole order here, so grok is
    // not chosen even though it is runnable and has allowance.
    EXPECT_EQ(
        ProviderRouting::chooseProvider(order, QSet<AgentProvider>(order.begin(), order.end()),
            true, runnable({ AgentProvider::grok }), [](AgentProvider) { return false; }),
        std::nullopt);
}

TEST(RoutingTest, NextAutomaticProviderSkipsFailedAttemptedAndUnavailable)
{
    const auto never = [](AgentProvider) { return false; };
    // Grok is still runnable, but as the provider that just failed it must not be offered again.
    EXPECT_EQ(
        ProviderRouting::nextAutomaticProvider(ProviderRoutingMode::automatic, AgentProvider::grok,
            {}, runnable({ AgentProvider::grok, AgentProvider::codex }), never),
        AgentProvider::codex);
    // Codex has already been attempted and grok is the one that failed, so there is no provider
    // left to try.
    EXPECT_EQ(
        ProviderRouting::nextAutomaticProvider(ProviderRoutingMode::automatic, AgentProvider::grok,
            { AgentProvider::codex }, runnable({ AgentProvider::codex }), never),
        std::nullopt);
    // Local and claude can both run; the localFirst mode decides between them.
    EXPECT_EQ(ProviderRouting::nextAutomaticProvider(ProviderRoutingMode::localFirst,
                  AgentProvider::codex, {},
                  runnable({ AgentProvider::local, AgentProvider::claude }), never),
        AgentProvider::local);
}

TEST(RoutingTest, ExhaustionExpiresAtItsResetTime)
{
    using E = ProviderRouting::Exhaustion;
    EXPECT_EQ(ProviderRouting::exhaustion(std::nullopt, kNow), E::notExhausted);
    // Without a reset time there is nothing to wait for, so the provider stays exhausted.
    EXPECT_EQ(ProviderRouting::exhaustion(exhaustedUsage(AgentProvider::grok), kNow), E::exhausted);
    EXPECT_EQ(
        ProviderRouting::exhaustion(exhaustedUsage(AgentProvider::grok, kNow.addSecs(5)), kNow),
        E::exhausted);
    // The boundary belongs to the expired side: a reset 5 s ahead still blocks, a reset equal to
    // now no longer does.
    EXPECT_EQ(
        ProviderRouting::exhaustion(exhaustedUsage(AgentProvider::grok, kNow), kNow), E::expired);
}

TEST(RoutingTest, ThreadPreviewReasons)
{
    // Codex has no entry in this map, and a missing entry does not count as exhausted, so codex
    // becomes the fallback.
    const QMap<AgentProvider, model::ProviderUsage> usage { { AgentProvider::grok,
        exhaustedUsage(AgentProvider::grok, kNow.addSecs(600)) } };
    const auto preview = ProviderRouting::threadPreview(
        ProviderRouting::orderWithPin(ProviderRoutingMode::automatic, std::nullopt, std::nullopt),
        runnable({ AgentProvider::grok, AgentProvider::codex }), usage);
    EXPECT_EQ(preview.selectedProvider, AgentProvider::codex);
    EXPECT_EQ(preview.summary, QStringLiteral("Ready fallback"));
    EXPECT_EQ(preview.candidates[0].reason, QStringLiteral("Allowance reached"));
    EXPECT_EQ(preview.candidates[0].usageLabel, QStringLiteral("Limit reached"));
    // Candidates keep the order passed in, including those that cannot be used, so each reason can
    // be read by position.
    EXPECT_EQ(preview.candidates[2].reason, QStringLiteral("Runtime unavailable"));

    const auto none = ProviderRouting::threadPreview({ AgentProvider::kimi }, runnable({}), {});
    EXPECT_EQ(none.selectedProvider, std::nullopt);
    EXPECT_EQ(none.summary, QStringLiteral("No provider is ready"));
}

TEST(RoutingTest, SelectionPreviewFollowsPinsAndTheRoute)
{
    const auto order
        = ProviderRouting::orderWithPin(ProviderRoutingMode::automatic, std::nullopt, std::nullopt);
    auto preview = ProviderRouting::selectionPreview(order, ProviderRoutingMode::automatic,
        std::nullopt, std::nullopt, runnable({ AgentProvider::grok, AgentProvider::codex }), {});
    EXPECT_EQ(preview.selectedProvider, AgentProvider::grok);
    EXPECT_EQ(preview.summary, QStringLiteral("Preferred by this route"));
    // A pinned provider stays selected when it cannot run: the summary gives the reason, and the
    // preview does not fall back to grok.
    preview = ProviderRouting::selectionPreview(order, ProviderRoutingMode::automatic, std::nullopt,
        AgentProvider::kimi, runnable({ AgentProvider::grok }), {});
    EXPECT_EQ(preview.selectedProvider, AgentProvider::kimi);
    EXPECT_EQ(preview.summary, QStringLiteral("Runtime unavailable"));
    // Tasklet is not in the order passed in, so pinning it leaves no ready candidate even though
    // grok could run.
    preview = ProviderRouting::selectionPreview(order, ProviderRoutingMode::automatic, std::nullopt,
        AgentProvider::tasklet, runnable({ AgentProvider::grok }), {});
    EXPECT_EQ(preview.summary, QStringLiteral("No provider is currently ready"));
}

TEST(RoutingTest, FriendlyErrors)
{
    EXPECT_EQ(
        ProviderRouting::friendlyError(QStringLiteral("401 UNAUTHORIZED"), AgentProvider::codex),
        QStringLiteral("Codex needs you to sign in again. Use Log in with ChatGPT in Settings; "
                       "kestrove does not use an API key."));
    EXPECT_EQ(ProviderRouting::friendlyError(QStringLiteral("boom"), AgentProvider::codex),
        QStringLiteral("boom"));
    // The wording depends on the provider: the same "boom" passes through unchanged for codex but
    // gets an explanation in front for local.
    EXPECT_TRUE(ProviderRouting::friendlyError(QStringLiteral("boom"), AgentProvider::local)
                    .startsWith(QStringLiteral("The local runtime could not start.")));
    EXPECT_EQ(
        ProviderRouting::friendlyError(QStringLiteral("login required"), AgentProvider::claude),
        QStringLiteral("login required"));
    // The first argument is the provider that ran out and the second the one that takes over; the
    // two functions word the same handoff differently.
    EXPECT_EQ(ProviderRouting::handoffEntryText(AgentProvider::grok, AgentProvider::codex),
        QStringLiteral("Grok allowance reached. Automatically handed this task to Codex."));
    EXPECT_EQ(ProviderRouting::handoffRoutingReason(AgentProvider::grok, AgentProvider::codex),
        QStringLiteral("Grok allowance reached; continued with Codex."));
}
