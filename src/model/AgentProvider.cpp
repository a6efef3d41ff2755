/*
 * Ties each agent back end to the text it is stored under, with one table serving conversion in
 * both directions.
 */
#include "model/AgentProvider.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<AgentProvider> kAgentProviderRows[] = {
    { AgentProvider::grok, "grok" },
    { AgentProvider::codex, "codex" },
    { AgentProvider::kimi, "kimi" },
    { AgentProvider::glm, "glm" },
    { AgentProvider::claude, "claude" },
    { AgentProvider::local, "local" },
    { AgentProvider::tasklet, "tasklet" },
};
} // namespace

// Uses the table above, so it must follow it.
KESTROVE_DEFINE_RAW_VALUES(AgentProvider, kAgentProviderRows)

} // namespace kestrove::model
