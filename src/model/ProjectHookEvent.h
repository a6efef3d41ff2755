#pragma once

#include "model/RawValue.h"

namespace kestrove::model {

// The task event on which a project hook runs. The raw value reaches the hook's process
// in KESTROVE_HOOK_EVENT.
enum class ProjectHookEvent { beforeTask, afterTask, taskFailed };

KESTROVE_DECLARE_RAW_VALUES(ProjectHookEvent)

} // namespace kestrove::model
