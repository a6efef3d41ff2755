#include "model/ProjectDecision.h"

#include "model/StrictJson.h"
#include "model/Uuid.h"

namespace kestrove::model {

ProjectDecision ProjectDecision::create(
    const QString &title, const QString &detail, const QDateTime &now)
{
    return ProjectDecision { newUuid(), title, detail, now };
}

QJsonObject ProjectDecision::toJson() const
{
    return QJsonObject {
        { QStringLiteral("id"), uuidText(id) },
        { QStringLiteral("title"), title },
        { QStringLiteral("detail"), detail },
        { QStringLiteral("createdAt"), encodeIsoDate(createdAt) },
    };
}

std::optional<ProjectDecision> ProjectDecision::fromJson(const QJsonValue &value, QString *error)
{
    StrictJsonObject in(value, QStringLiteral("decision"));
    ProjectDecision decision;
    decision.id = in.uuid(QStringLiteral("id"));
    decision.title = in.text(QStringLiteral("title"));
    decision.detail = in.text(QStringLiteral("detail"));
    decision.createdAt = in.date(QStringLiteral("createdAt"));
    if (!in.finish(error))
        return std::nullopt;
    return decision;
}

} // namespace kestrove::model
