#pragma once

#include "model/RawValue.h"

namespace kestrove::model {

// The kind of one Imagine media item.
enum class ImagineKind { image, video };
KESTROVE_DECLARE_RAW_VALUES(ImagineKind)

} // namespace kestrove::model
