/*
 * Creates project decisions and converts them to and from JSON, with all four fields written every
 * time.
 */
#include "model/ProjectDecision.h"

#include "model/StrictJson.h"
#include "model/Uuid.h"

namespace kestrove::model {

ProjectDecision ProjectDecision::create(
    const QString &title, const QString &detail, const QDateTime &now)
{
    // The values follow the order of the struct's fields. Text is taken as given;
    // ProjectContextProfile::appendDecision() trims it and refuses blanks before calling.
    return ProjectDecision { newUuid(), title, detail, now };
}

QJsonObject ProjectDecision::toJson() const
{
    using K = ProjectDecisionKeys;
    return QJsonObject {
        { QLatin1String(K::id), uuidText(id) },
        { QLatin1String(K::title), title },
        { QLatin1String(K::detail), detail },
        { QLatin1String(K::createdAt), encodeIsoDate(createdAt) },
    };
}

std::optional<ProjectDecision> ProjectDecision::fromJson(const QJsonValue &value, QString *error)
{
    using K = ProjectDecisionKeys;
    StrictJsonObject in(value, QStringLiteral("decision"));
    ProjectDecision decision;
    decision.id = in.uuid(QLatin1String(K::id));
    decision.title = in.text(QLatin1String(K::title));
    decision.detail = in.text(QLatin1String(K::detail));
    decision.createdAt = in.date(QLatin1String(K::createdAt));
    // The reads above are judged here together, so a new field must be read before this call.
    if (!in.finish(error))
        return std::nullopt;
    return decision;
}

} // namespace kestrove::model
