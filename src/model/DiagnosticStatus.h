#pragma once

#include "model/RawValue.h"

namespace kestrove::model {

// The outcome of one check of the Doctor.
enum class DiagnosticStatus { running, passed, warning, failed };

KESTROVE_DECLARE_RAW_VALUES(DiagnosticStatus)

} // namespace kestrove::model
