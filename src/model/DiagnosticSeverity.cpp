/*
 * Pairs each severity with its raw text in one table, from which the macro defines the conversions
 * both ways.
 */
#include "model/DiagnosticSeverity.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<DiagnosticSeverity> kDiagnosticSeverityRows[] = {
    { DiagnosticSeverity::info, "info" },
    { DiagnosticSeverity::warning, "warning" },
    { DiagnosticSeverity::error, "error" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(DiagnosticSeverity, kDiagnosticSeverityRows)

} // namespace kestrove::model
