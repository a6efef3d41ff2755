#pragma once

#include "model/RawValue.h"

namespace kestrove::model {

// The agent back ends. The raw value keys every per-provider map and stored record.
enum class AgentProvider { grok, codex, kimi, glm, claude, local, tasklet };
KESTROVE_DECLARE_RAW_VALUES(AgentProvider)

} // namespace kestrove::model
