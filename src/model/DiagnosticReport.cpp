#include "model/DiagnosticReport.h"

#include "model/StrictJson.h"

namespace kestrove::model {

DiagnosticReport DiagnosticReport::create(const QDateTime &now)
{
    DiagnosticReport report;
    report.generatedAt = now;
    return report;
}

qsizetype DiagnosticReport::issueCount() const
{
    qsizetype count = 0;
    for (const DiagnosticCheck &check : checks) {
        if (check.status == DiagnosticStatus::warning || check.status == DiagnosticStatus::failed)
            ++count;
    }
    return count;
}

QJsonObject DiagnosticReport::toJson() const
{
    return QJsonObject {
        { QStringLiteral("generatedAt"), encodeIsoDate(generatedAt) },
        { QStringLiteral("checks"), encodeRecordList(checks) },
        { QStringLiteral("isRunning"), isRunning },
    };
}

std::optional<DiagnosticReport> DiagnosticReport::fromJson(const QJsonValue &value, QString *error)
{
    StrictJsonObject in(value, QStringLiteral("report"));
    DiagnosticReport report;
    report.generatedAt = in.date(QStringLiteral("generatedAt"));
    report.checks = in.records<DiagnosticCheck>(QStringLiteral("checks"));
    report.isRunning = in.boolean(QStringLiteral("isRunning"));
    if (!in.finish(error))
        return std::nullopt;
    return report;
}

} // namespace kestrove::model
