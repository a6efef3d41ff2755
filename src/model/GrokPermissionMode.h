#pragma once

#include "model/AgentProvider.h"

#include <QStringList>

namespace kestrove::model {

// The approval mode handed to every agent runtime, whatever the provider.
// `auto_` stands for the mode stored as "auto" (a C++ keyword).
enum class GrokPermissionMode { ask, auto_, fullAccess };
KESTROVE_DECLARE_RAW_VALUES(GrokPermissionMode)

// The arguments that follow the Grok Build executable when it runs as an ACP agent.
QStringList agentArguments(GrokPermissionMode mode, const std::optional<QString> &model,
    const std::optional<QString> &effort);

// One sentence explaining what the mode means for `provider` (or for none in particular).
QString detail(GrokPermissionMode mode, std::optional<AgentProvider> provider);

// The mode's name in menus and labels: "Ask", "Auto" or "Full access".
QString title(GrokPermissionMode mode);
// The mode's symbol name in menus and cards.
QString symbol(GrokPermissionMode mode);

} // namespace kestrove::model
