#pragma once

#include "model/RawValue.h"

#include <QtGlobal>

#include <optional>

namespace kestrove::model {

// When an automation recipe runs.
enum class AutomationTrigger { manual, hourly, daily, weekly, projectChange };

KESTROVE_DECLARE_RAW_VALUES(AutomationTrigger)

// Seconds added to the moment of a run to give the next due time: none for a manual
// recipe; for a project-change recipe, when to look at the project again.
std::optional<qint64> intervalSeconds(AutomationTrigger trigger);

} // namespace kestrove::model
