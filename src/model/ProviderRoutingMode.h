#pragma once

#include "model/AgentProvider.h"

namespace kestrove::model {

// How a turn chooses its provider: two automatic orders, or one fixed provider.
enum class ProviderRoutingMode {
    automatic,
    localFirst,
    grok,
    codex,
    kimi,
    glm,
    claude,
    local,
    tasklet
};
KESTROVE_DECLARE_RAW_VALUES(ProviderRoutingMode)

// True for the two automatic modes: only they hand a task to the next provider when
// the active one reports an exhausted allowance.
bool allowsAutomaticHandoff(ProviderRoutingMode mode);

// The provider a fixed mode pins the turn to; absent for the automatic modes.
std::optional<AgentProvider> fixedProvider(ProviderRoutingMode mode);

// The mode's short name in menus and labels: "Auto", "Local first" or the provider's
// short label ("Codex").
QString title(ProviderRoutingMode mode);

// One sentence saying how the mode chooses the provider.
QString detail(ProviderRoutingMode mode);

} // namespace kestrove::model
