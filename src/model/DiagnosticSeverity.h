#pragma once

#include "model/RawValue.h"

namespace kestrove::model {

// How serious a finding of the Doctor is.
enum class DiagnosticSeverity { info, warning, error };

KESTROVE_DECLARE_RAW_VALUES(DiagnosticSeverity)

} // namespace kestrove::model
