#include "model/ProjectContextSource.h"

#include "model/StrictJson.h"

namespace kestrove::model {

QJsonObject ProjectContextSource::toJson() const
{
    QJsonObject out {
        { QStringLiteral("path"), path },
        { QStringLiteral("title"), title },
        { QStringLiteral("summary"), summary },
    };
    if (modifiedAt)
        out.insert(QStringLiteral("modifiedAt"), encodeIsoDate(*modifiedAt));
    return out;
}

std::optional<ProjectContextSource> ProjectContextSource::fromJson(
    const QJsonValue &value, QString *error)
{
    StrictJsonObject in(value, QStringLiteral("source"));
    ProjectContextSource source;
    source.path = in.text(QStringLiteral("path"));
    source.title = in.text(QStringLiteral("title"));
    source.summary = in.text(QStringLiteral("summary"));
    source.modifiedAt = in.optionalDate(QStringLiteral("modifiedAt"));
    if (!in.finish(error))
        return std::nullopt;
    return source;
}

} // namespace kestrove::model
