/*
 * Converts a guidance source to and from its JSON record, using the same keys both ways.
 */
#include "model/ProjectContextSource.h"

#include "model/StrictJson.h"

namespace kestrove::model {

QJsonObject ProjectContextSource::toJson() const
{
    using K = ProjectContextSourceKeys;
    QJsonObject out {
        { QLatin1String(K::path), path },
        { QLatin1String(K::title), title },
        { QLatin1String(K::summary), summary },
    };
    // The key is left out when no time is known, which is why fromJson() reads it with
    // optionalDate().
    if (modifiedAt)
        out.insert(QLatin1String(K::modifiedAt), encodeIsoDate(*modifiedAt));
    return out;
}

std::optional<ProjectContextSource> ProjectContextSource::fromJson(
    const QJsonValue &value, QString *error)
{
    using K = ProjectContextSourceKeys;
    StrictJsonObject in(value, QStringLiteral("source"));
    ProjectContextSource source;
    source.path = in.text(QLatin1String(K::path));
    source.title = in.text(QLatin1String(K::title));
    source.summary = in.text(QLatin1String(K::summary));
    source.modifiedAt = in.optionalDate(QLatin1String(K::modifiedAt));
    // Comes after all reads, since it gives the verdict on them together.
    if (!in.finish(error))
        return std::nullopt;
    return source;
}

} // namespace kestrove::model
