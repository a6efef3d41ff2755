#include "model/DiagnosticCheck.h"

#include "model/StrictJson.h"

namespace kestrove::model {

QJsonObject DiagnosticCheck::toJson() const
{
    QJsonObject out {
        { QStringLiteral("id"), id },
        { QStringLiteral("title"), title },
        { QStringLiteral("detail"), detail },
        { QStringLiteral("status"), rawValue(status) },
        { QStringLiteral("severity"), rawValue(severity) },
    };
    if (remediation)
        out.insert(QStringLiteral("remediation"), *remediation);
    return out;
}

std::optional<DiagnosticCheck> DiagnosticCheck::fromJson(const QJsonValue &value, QString *error)
{
    StrictJsonObject in(value, QStringLiteral("check"));
    DiagnosticCheck check;
    check.id = in.text(QStringLiteral("id"));
    check.title = in.text(QStringLiteral("title"));
    check.detail = in.text(QStringLiteral("detail"));
    check.status = in.enumeration<DiagnosticStatus>(
        QStringLiteral("status"), fromRawValue<DiagnosticStatus>);
    check.severity = in.enumeration<DiagnosticSeverity>(
        QStringLiteral("severity"), fromRawValue<DiagnosticSeverity>);
    check.remediation = in.optionalText(QStringLiteral("remediation"));
    if (!in.finish(error))
        return std::nullopt;
    return check;
}

} // namespace kestrove::model
