#pragma once

#include "model/AgentProvider.h"
#include "model/ProviderDescriptor.h"
#include "model/ProviderRoutingMode.h"

namespace kestrove::model::ProviderRegistry {

// The fixed table of agent back ends. Computed from constants on every call; safe from
// any thread.
ProviderDescriptor descriptor(AgentProvider provider);
// The provider's short name ("Grok", "Codex", …), as status lines and messages show it.
QString shortLabel(AgentProvider provider);
// One row per provider, in provider order.
QList<ProviderDescriptor> all();
// The providers to try for `mode`, first choice first. In the automatic modes the
// provider in use goes first; a fixed mode gives its provider alone.
QList<AgentProvider> routingOrder(ProviderRoutingMode mode, std::optional<AgentProvider> active);

} // namespace kestrove::model::ProviderRegistry
