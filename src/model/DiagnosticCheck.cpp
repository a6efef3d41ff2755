/*
 * Writes a diagnostic finding to a JSON object and reads it back, with status and severity stored
 * as their raw values.
 */
#include "model/DiagnosticCheck.h"

#include "model/StrictJson.h"

namespace kestrove::model {

QJsonObject DiagnosticCheck::toJson() const
{
    using K = DiagnosticCheckKeys;
    QJsonObject out {
        { QLatin1String(K::id), id },
        { QLatin1String(K::title), title },
        { QLatin1String(K::detail), detail },
        { QLatin1String(K::status), rawValue(status) },
        { QLatin1String(K::severity), rawValue(severity) },
    };
    // Left out when absent, so that no remediation and an empty one stay distinct in the stored
    // object.
    if (remediation)
        out.insert(QLatin1String(K::remediation), *remediation);
    return out;
}

std::optional<DiagnosticCheck> DiagnosticCheck::fromJson(const QJsonValue &value, QString *error)
{
    using K = DiagnosticCheckKeys;
    StrictJsonObject in(value, QStringLiteral("check"));
    DiagnosticCheck check;
    check.id = in.text(QLatin1String(K::id));
    check.title = in.text(QLatin1String(K::title));
    check.detail = in.text(QLatin1String(K::detail));
    // The converter passed in must undo the rawValue call made in toJson, or stored findings would
    // not read back.
    check.status = in.enumeration<DiagnosticStatus>(
        QLatin1String(K::status), fromRawValue<DiagnosticStatus>);
    check.severity = in.enumeration<DiagnosticSeverity>(
        QLatin1String(K::severity), fromRawValue<DiagnosticSeverity>);
    check.remediation = in.optionalText(QLatin1String(K::remediation));
    // The reads above are not checked one by one; this single call decides, and a failure discards
    // the partly filled check.
    if (!in.finish(error))
        return std::nullopt;
    return check;
}

} // namespace kestrove::model
