#pragma once

#include "model/RecordKeys.h"

#include "model/DiagnosticSeverity.h"
#include "model/DiagnosticStatus.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kestrove::model {

// The keys DiagnosticCheck is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_DIAGNOSTIC_CHECK_KEYS(X) \
    X(id) X(title) X(detail) X(status) X(severity) X(remediation)
// clang-format on
KESTROVE_RECORD_KEYS(DiagnosticCheck, KESTROVE_DIAGNOSTIC_CHECK_KEYS)

// One finding of the Doctor; `id` is the stable name of what was checked.
struct DiagnosticCheck
{
    QString id;
    QString title;
    QString detail;
    DiagnosticStatus status = DiagnosticStatus::running;
    DiagnosticSeverity severity = DiagnosticSeverity::info;
    std::optional<QString> remediation;

    QJsonObject toJson() const;
    static std::optional<DiagnosticCheck> fromJson(
        const QJsonValue &value, QString *error = nullptr);
    bool operator==(const DiagnosticCheck &) const = default;
};

} // namespace kestrove::model
