#pragma once

#include "model/RawValue.h"

namespace kestrove::model {

// What the user wants from a turn: do the work, propose a plan, or review.
enum class TaskWorkflowMode { build, plan, review };
KESTROVE_DECLARE_RAW_VALUES(TaskWorkflowMode)

// The text actually sent to the agent for the user's request: the mode's instructions,
// the response style and the request itself, never trimmed or escaped.
QString preparedPrompt(TaskWorkflowMode mode, const QString &request);

// The mode's name in menus and labels: "Build", "Plan" or "Review".
QString title(TaskWorkflowMode mode);

} // namespace kestrove::model
