#pragma once

#include "model/RawValue.h"

namespace kestrove::model {

// The state of a fleet host as last seen; a newly registered host is offline.
enum class FleetHostStatus { online, busy, offline, needsAttention };

KESTROVE_DECLARE_RAW_VALUES(FleetHostStatus)

} // namespace kestrove::model
