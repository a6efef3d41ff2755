#pragma once

#include "model/AgentProvider.h"
#include "model/ProviderRoutingMode.h"
#include "model/ProviderUsage.h"
#include "model/RoutingCandidate.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace kestrove::engine {

// The explained choice of a provider: the chosen one, why, and every provider considered.
struct RoutingPreview
{
    std::optional<model::AgentProvider> selectedProvider;
    QString summary;
    QList<model::RoutingCandidate> candidates;

    bool operator==(const RoutingPreview &) const = default;
};

// How far a manual provider change reaches.
enum class ProviderHandoffScope { nextMessage, continueTask };
QString rawValue(ProviderHandoffScope scope);
std::optional<ProviderHandoffScope> handoffScopeFromRawValue(const QString &text);

// The rules that pick a turn's provider, written over plain predicates so they can be
// checked without a model. The model supplies what it knows: whether a provider is
// allowed and can run for the thread, and whether its allowance is exhausted.
namespace ProviderRouting {

// The routing mode's order with the active provider first, and the pinned provider (when
// any) moved to the very front, also when the mode does not list it.
QList<model::AgentProvider> orderWithPin(model::ProviderRoutingMode mode,
    std::optional<model::AgentProvider> active, std::optional<model::AgentProvider> pin);

// The first provider of `order` that is not excluded, can run, and is not exhausted. A
// fixed mode (no automatic handoff) falls back to the first that can run at all, so a
// user who fixed the route keeps it when its allowance is reported exhausted. The
// exhaustion test runs only for providers that passed the others, up to the chosen one.
std::optional<model::AgentProvider> chooseProvider(const QList<model::AgentProvider> &order,
    const QSet<model::AgentProvider> &excluded, bool allowsAutomaticHandoff,
    const std::function<bool(model::AgentProvider)> &canRun,
    const std::function<bool(model::AgentProvider)> &isExhausted);

// The provider that takes over after `failed` ran out of allowance: the mode's order with
// the failed provider first, skipping it, the attempted ones, those that cannot run and
// the exhausted ones. Pins play no part.
std::optional<model::AgentProvider> nextAutomaticProvider(model::ProviderRoutingMode mode,
    model::AgentProvider failed, const QSet<model::AgentProvider> &attempted,
    const std::function<bool(model::AgentProvider)> &canRun,
    const std::function<bool(model::AgentProvider)> &isExhausted);

// The state of a usage entry for the exhaustion test at `now`.
enum class Exhaustion { notExhausted, exhausted, expired };
Exhaustion exhaustion(const std::optional<model::ProviderUsage> &usage, const QDateTime &now);

// One candidate per provider of `order` with the per-thread reasons; the first that can run
// and is not exhausted is selected.
RoutingPreview threadPreview(const QList<model::AgentProvider> &order,
    const std::function<bool(model::AgentProvider)> &canRun,
    const QMap<model::AgentProvider, model::ProviderUsage> &usage);

// The preview of the selected thread as the session controls show it.
RoutingPreview selectionPreview(const QList<model::AgentProvider> &order,
    model::ProviderRoutingMode mode, std::optional<model::AgentProvider> activeProvider,
    std::optional<model::AgentProvider> pin,
    const std::function<bool(model::AgentProvider)> &canRun,
    const QMap<model::AgentProvider, model::ProviderUsage> &usage);

// The text shown for a failed turn or start: sign-in advice and the advice of the local and
// Tasklet connectors; otherwise the description itself.
QString friendlyError(const QString &description, model::AgentProvider provider);

// "<label> allowance reached. Automatically handed this task to <label>."
QString handoffEntryText(model::AgentProvider from, model::AgentProvider to);
// "<label> allowance reached; continued with <label>."
QString handoffRoutingReason(model::AgentProvider from, model::AgentProvider to);

} // namespace ProviderRouting

} // namespace kestrove::engine
