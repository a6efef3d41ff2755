#pragma once

#include "model/RawValue.h"

namespace kestrove::model {

// The operating system of a fleet host.
// `linux_`: a bare `linux` is a predefined macro for the meta-object compiler (and GNU modes).
enum class FleetPlatform { macOS, windows, linux_, android };

KESTROVE_DECLARE_RAW_VALUES(FleetPlatform)

} // namespace kestrove::model
