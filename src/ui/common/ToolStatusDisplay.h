#pragma once

#include "model/ChatEntry.h"

namespace kestrove::ui::ToolStatusDisplay {

// The badge of a tool call or group: "checkmark" for "completed", "xmark" for "failed",
// "ellipsis" for anything else or no status.
QString icon(const std::optional<QString> &status);
// The badge colour: the theme members "acid" and "warning", or "red" (the platform's
// standard red, which the theme does not carry) for "failed".
QString color(const std::optional<QString> &status);
// The status shown in words: "pending" when absent, "_" as spaces, each word capitalised
// ("in_progress" reads "In Progress").
QString word(const std::optional<QString> &status);
// The title of a single tool card: the call's title, or "Tool".
QString cardTitle(const model::ChatEntry &entry);

} // namespace kestrove::ui::ToolStatusDisplay
