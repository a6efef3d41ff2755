/*
 * Builds a Doctor report, counts its problem checks and turns it into JSON and back. Writer and
 * reader share the names in DiagnosticReportKeys, and encodeRecordList pairs with
 * records<DiagnosticCheck>, so a new field has to be added on both sides.
 */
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
    using K = DiagnosticReportKeys;
    return QJsonObject {
        { QLatin1String(K::generatedAt), encodeIsoDate(generatedAt) },
        { QLatin1String(K::checks), encodeRecordList(checks) },
        { QLatin1String(K::isRunning), isRunning },
    };
}

std::optional<DiagnosticReport> DiagnosticReport::fromJson(const QJsonValue &value, QString *error)
{
    using K = DiagnosticReportKeys;
    StrictJsonObject in(value, QStringLiteral("report"));
    DiagnosticReport report;
    report.generatedAt = in.date(QLatin1String(K::generatedAt));
    report.checks = in.records<DiagnosticCheck>(QLatin1String(K::checks));
    report.isRunning = in.boolean(QLatin1String(K::isRunning));
    // The reads above carry on whatever they meet; finish() gives the verdict, so the half-filled
    // report must not be returned before it.
    if (!in.finish(error))
        return std::nullopt;
    return report;
}

} // namespace kestrove::model
