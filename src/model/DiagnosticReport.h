#pragma once

#include "model/RecordKeys.h"

#include "model/DiagnosticCheck.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <optional>

namespace kestrove::model {

// The keys DiagnosticReport is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_DIAGNOSTIC_REPORT_KEYS(X) \
    X(generatedAt) X(checks) X(isRunning)
// clang-format on
KESTROVE_RECORD_KEYS(DiagnosticReport, KESTROVE_DIAGNOSTIC_REPORT_KEYS)

// The result of one Doctor run. No file holds it; the JSON form exists for completeness
// of the record and for tests.
struct DiagnosticReport
{
    QDateTime generatedAt;
    QList<DiagnosticCheck> checks; // in the Doctor's order
    bool isRunning = false;

    // A new report: made `now`, no checks, not running.
    static DiagnosticReport create(const QDateTime &now);

    // How many checks warn or failed; running and passed checks, and severity, do not count.
    qsizetype issueCount() const;

    QJsonObject toJson() const;
    static std::optional<DiagnosticReport> fromJson(
        const QJsonValue &value, QString *error = nullptr);
    bool operator==(const DiagnosticReport &) const = default;
};

} // namespace kestrove::model
