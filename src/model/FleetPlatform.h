#pragma once

#include "model/RawValue.h"

namespace kestrove::model {

// The operating system of a fleet host.
enum class FleetPlatform { macOS, windows, linux, android };

KESTROVE_DECLARE_RAW_VALUES(FleetPlatform)

} // namespace kestrove::model
