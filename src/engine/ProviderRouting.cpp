/*
 * Picks the provider for a turn and words the reason for the choice. The mode's order, optionally
 * with a pin in front, is walked both by the choosers, which return one provider or none, and by
 * the preview builders, which keep every provider with a reason beside it. Both kinds rest on the
 * same two facts: whether a provider can run and whether its allowance is exhausted. No state is
 * kept between calls; predicates, usage and the current time come in as arguments. The remaining
 * functions convert the handoff scope to and from text and phrase errors and handoffs.
 */
#include "engine/ProviderRouting.h"

#include "model/ProviderRegistry.h"
#include "model/RelativeTimeText.h"

#include <QLocale>

namespace kestrove::engine {

using model::AgentProvider;

QString rawValue(ProviderHandoffScope scope)
{
    // Any scope other than nextMessage is written as "continue_task", so a new enum value needs
    // its own branch here and in handoffScopeFromRawValue.
    return scope == ProviderHandoffScope::nextMessage ? QStringLiteral("next_message")
                                                      : QStringLiteral("continue_task");
}

std::optional<ProviderHandoffScope> handoffScopeFromRawValue(const QString &text)
{
    // The comparison is exact and case-sensitive, and the texts must stay equal to those rawValue
    // writes, or a round trip loses the scope. Other text, the empty string included, gives
    // nullopt.
    if (text == QLatin1String("next_message"))
        return ProviderHandoffScope::nextMessage;
    if (text == QLatin1String("continue_task"))
        return ProviderHandoffScope::continueTask;
    return std::nullopt;
}

namespace ProviderRouting {

namespace {

using model::ProviderRegistry::shortLabel;

// Fills in everything but the reason, which each preview words in its own way. The exhausted flag
// is copied as stored, without comparing its reset time to a clock.
model::RoutingCandidate candidateFor(
    AgentProvider provider, bool available, const QMap<AgentProvider, model::ProviderUsage> &usage)
{
    model::RoutingCandidate candidate;
    candidate.provider = provider;
    candidate.available = available;
    const auto it = usage.constFind(provider);
    // A provider without a usage entry keeps the candidate's default exhausted flag and label.
    if (it != usage.cend()) {
        candidate.exhausted = it->exhausted;
        candidate.usageLabel = it->compactLabel();
    }
    return candidate;
}

} // namespace

QList<AgentProvider> orderWithPin(model::ProviderRoutingMode mode,
    std::optional<AgentProvider> active, std::optional<AgentProvider> pin)
{
    QList<AgentProvider> order = model::ProviderRegistry::routingOrder(mode, active);
    if (pin) {
        // Removing the pin before prepending it keeps it from being listed twice: grok, codex,
        // kimi with kimi pinned becomes kimi, grok, codex.
        order.removeAll(*pin);
        order.prepend(*pin);
    }
    return order;
}

std::optional<AgentProvider> chooseProvider(const QList<AgentProvider> &order,
    const QSet<AgentProvider> &excluded, bool allowsAutomaticHandoff,
    const std::function<bool(AgentProvider)> &canRun,
    const std::function<bool(AgentProvider)> &isExhausted)
{
    for (AgentProvider provider : order) {
        if (excluded.contains(provider) || !canRun(provider) || isExhausted(provider))
            continue;
        return provider;
    }
    // With automatic handoff an exhausted provider is not returned, so the caller gets nullopt
    // even if some provider could still run.
    if (allowsAutomaticHandoff)
        return std::nullopt;
    // The second pass ignores exhaustion: if codex is the only entry and is exhausted, it is
    // returned here. canRun is asked again, so it must tolerate two calls for one provider.
    for (AgentProvider provider : order) {
        if (excluded.contains(provider) || !canRun(provider))
            continue;
        return provider;
    }
    return std::nullopt;
}

std::optional<AgentProvider> nextAutomaticProvider(model::ProviderRoutingMode mode,
    AgentProvider failed, const QSet<AgentProvider> &attempted,
    const std::function<bool(AgentProvider)> &canRun,
    const std::function<bool(AgentProvider)> &isExhausted)
{
    for (AgentProvider provider : model::ProviderRegistry::routingOrder(mode, failed)) {
        // The order is built with the failed provider as the active one, so it has to be skipped
        // here even when the caller did not add it to the attempted set.
        if (provider == failed || attempted.contains(provider))
            continue;
        if (!canRun(provider) || isExhausted(provider))
            continue;
        return provider;
    }
    return std::nullopt;
}

Exhaustion exhaustion(const std::optional<model::ProviderUsage> &usage, const QDateTime &now)
{
    if (!usage || !usage->exhausted)
        return Exhaustion::notExhausted;
    // Without a reset time the entry cannot expire and stays exhausted whatever the time is.
    if (!usage->resetsAt)
        return Exhaustion::exhausted;
    // The reset moment itself already counts as expired: a reset at 12:00 checked at 12:00 gives
    // expired. The entry is not changed; acting on the result is up to the caller.
    if (*usage->resetsAt <= now)
        return Exhaustion::expired;
    return Exhaustion::exhausted;
}

RoutingPreview threadPreview(const QList<AgentProvider> &order,
    const std::function<bool(AgentProvider)> &canRun,
    const QMap<AgentProvider, model::ProviderUsage> &usage)
{
    RoutingPreview preview;
    // The loop runs by index because the first position is worded differently from a ready
    // provider further down.
    for (qsizetype i = 0; i < order.size(); ++i) {
        model::RoutingCandidate candidate = candidateFor(order.at(i), canRun(order.at(i)), usage);
        if (!candidate.available)
            candidate.reason = QStringLiteral("Runtime unavailable");
        else if (candidate.exhausted)
            candidate.reason = QStringLiteral("Allowance reached");
        else if (i == 0)
            candidate.reason = QStringLiteral("Selected for this turn");
        else
            candidate.reason = QStringLiteral("Ready fallback");
        // The first ready candidate wins and lends its reason to the summary. With grok exhausted
        // and codex ready behind it, codex is selected and the summary reads "Ready fallback".
        // This must happen before the candidate is moved into the list.
        if (!preview.selectedProvider && candidate.available && !candidate.exhausted) {
            preview.selectedProvider = candidate.provider;
            preview.summary = candidate.reason;
        }
        preview.candidates.append(std::move(candidate));
    }
    if (!preview.selectedProvider)
        preview.summary = QStringLiteral("No provider is ready");
    return preview;
}

// Names the provider that selectionPreview marks as preferred. An empty result compares unequal to
// every provider, so no candidate gets that reason.
static std::optional<AgentProvider> leadProvider(model::ProviderRoutingMode mode)
{
    switch (mode) {
    case model::ProviderRoutingMode::automatic:
        return AgentProvider::grok;
    case model::ProviderRoutingMode::localFirst:
        return AgentProvider::local;
    default:
        return model::fixedProvider(mode);
    }
}

static QString resetText(const QDateTime &resetsAt)
{
    const QLocale locale = QLocale::system();
    // The conversion to local time comes first so that date and time of day belong to the same
    // zone, even when the reset falls on another day there.
    const QDateTime local = resetsAt.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
        + model::shortTimeText(locale, local.time());
}

RoutingPreview selectionPreview(const QList<AgentProvider> &order, model::ProviderRoutingMode mode,
    std::optional<AgentProvider> activeProvider, std::optional<AgentProvider> pin,
    const std::function<bool(AgentProvider)> &canRun,
    const QMap<AgentProvider, model::ProviderUsage> &usage)
{
    RoutingPreview preview;
    const auto lead = leadProvider(mode);
    std::optional<AgentProvider> firstReady;
    std::optional<AgentProvider> firstAvailable;
    for (AgentProvider provider : order) {
        model::RoutingCandidate candidate = candidateFor(provider, canRun(provider), usage);
        // The order of the tests decides the wording: a missing runtime hides exhaustion, and
        // exhaustion hides that the provider is active or preferred.
        if (!candidate.available) {
            candidate.reason = QStringLiteral("Runtime unavailable");
        } else if (candidate.exhausted) {
            const auto resetsAt = usage.value(provider).resetsAt;
            candidate.reason = resetsAt
                ? QStringLiteral("Allowance reached · resets ") + resetText(*resetsAt)
                : QStringLiteral("Allowance reached");
        } else if (activeProvider == provider) {
            candidate.reason = QStringLiteral("Continue the active session");
        } else if (lead == provider) {
            candidate.reason = QStringLiteral("Preferred by this route");
        } else {
            candidate.reason = QStringLiteral("Ready fallback");
        }
        if (candidate.available && !candidate.exhausted && !firstReady)
            firstReady = provider;
        if (candidate.available && !firstAvailable)
            firstAvailable = provider;
        preview.candidates.append(std::move(candidate));
    }
    // A pin wins even when it cannot run or is exhausted. Without one, the first ready provider is
    // taken, then the first that can run at all: with grok exhausted and codex unavailable, grok
    // is selected and the summary says its allowance is reached. threadPreview would select none
    // in that case.
    preview.selectedProvider = pin ? pin : (firstReady ? firstReady : firstAvailable);
    preview.summary = QStringLiteral("No provider is currently ready");
    if (preview.selectedProvider) {
        // The summary is looked up among the candidates, so a pin gets its own reason only if the
        // order contains it, as one from orderWithPin does.
        for (const auto &candidate : std::as_const(preview.candidates)) {
            if (candidate.provider == *preview.selectedProvider) {
                preview.summary = candidate.reason;
                break;
            }
        }
    }
    return preview;
}

QString friendlyError(const QString &description, AgentProvider provider)
{
    // Lowercasing makes the test ignore case. The words match anywhere in the text, so "OAuth
    // token expired" counts as a sign-in problem.
    const QString lower = description.toLower();
    const bool signIn = lower.contains(QLatin1String("auth"))
        || lower.contains(QLatin1String("login")) || lower.contains(QLatin1String("unauthorized"));
    // The local and Tasklet advice replaces the description whatever it says. The cases that break
    // fall through to returning the description unchanged.
    switch (provider) {
    case AgentProvider::local:
        return QStringLiteral("The local runtime could not start. Confirm Ollama or LM Studio is "
                              "running, the selected model is loaded, and refresh Local Models in "
                              "Settings.");
    case AgentProvider::tasklet:
        return QStringLiteral("Tasklet could not accept the handoff. Verify the HTTPS inbound "
                              "webhook in Settings and confirm the workflow is enabled.");
    case AgentProvider::codex:
        if (signIn)
            return QStringLiteral("Codex needs you to sign in again. Use Log in with ChatGPT in "
                                  "Settings; kestrove does not use an API key.");
        break;
    case AgentProvider::kimi:
        if (signIn)
            return QStringLiteral(
                "Kimi needs you to sign in again. Use Log in with Kimi in "
                "Settings; kestrove removes pay-per-use API keys from the runtime.");
        break;
    case AgentProvider::grok:
        if (signIn)
            return QStringLiteral("Grok needs you to sign in again. Use the Log in button; your "
                                  "SuperGrok subscription stays in the CLI.");
        break;
    case AgentProvider::glm:
    case AgentProvider::claude:
        break;
    }
    return description;
}

QString handoffEntryText(AgentProvider from, AgentProvider to)
{
    return shortLabel(from)
        + QStringLiteral(" allowance reached. Automatically handed this task to ") + shortLabel(to)
        + QLatin1Char('.');
}

QString handoffRoutingReason(AgentProvider from, AgentProvider to)
{
    return shortLabel(from) + QStringLiteral(" allowance reached; continued with ") + shortLabel(to)
        + QLatin1Char('.');
}

} // namespace ProviderRouting

} // namespace kestrove::engine
