/*
 * Pairs each check status with its raw text; the macro builds the conversions from the table, so a
 * new status needs a row.
 */
#include "model/DiagnosticStatus.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<DiagnosticStatus> kDiagnosticStatusRows[] = {
    { DiagnosticStatus::running, "running" },
    { DiagnosticStatus::passed, "passed" },
    { DiagnosticStatus::warning, "warning" },
    { DiagnosticStatus::failed, "failed" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(DiagnosticStatus, kDiagnosticStatusRows)

} // namespace kestrove::model
