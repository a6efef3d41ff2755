#include "model/ProviderRoutingMode.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<ProviderRoutingMode> kRows[] = {
    {ProviderRoutingMode::automatic, "automatic"},
    {ProviderRoutingMode::localFirst, "local_first"},
    {ProviderRoutingMode::grok, "grok"},
    {ProviderRoutingMode::codex, "codex"},
    {ProviderRoutingMode::kimi, "kimi"},
    {ProviderRoutingMode::glm, "glm"},
    {ProviderRoutingMode::claude, "claude"},
    {ProviderRoutingMode::local, "local"},
    {ProviderRoutingMode::tasklet, "tasklet"},
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(ProviderRoutingMode, kRows)

bool allowsAutomaticHandoff(ProviderRoutingMode mode)
{
    return mode == ProviderRoutingMode::automatic || mode == ProviderRoutingMode::localFirst;
}

std::optional<AgentProvider> fixedProvider(ProviderRoutingMode mode)
{
    switch (mode) {
    case ProviderRoutingMode::automatic:
    case ProviderRoutingMode::localFirst:
        return std::nullopt;
    case ProviderRoutingMode::grok:
        return AgentProvider::grok;
    case ProviderRoutingMode::codex:
        return AgentProvider::codex;
    case ProviderRoutingMode::kimi:
        return AgentProvider::kimi;
    case ProviderRoutingMode::glm:
        return AgentProvider::glm;
    case ProviderRoutingMode::claude:
        return AgentProvider::claude;
    case ProviderRoutingMode::local:
        return AgentProvider::local;
    case ProviderRoutingMode::tasklet:
        return AgentProvider::tasklet;
    }
    return std::nullopt;
}

} // namespace kestrove::model
