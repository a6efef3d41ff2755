/*
 * Makes review annotations and carries them to and from JSON. A new one gets its id, time and
 * trimmed body in create, while one read back takes these from the stored object as they stand.
 * Writer and reader go by the same ReviewAnnotationKeys, so a field added to one must be added to
 * the other.
 */
#include "model/ReviewAnnotation.h"

#include "model/Uuid.h"
#include "platform/Clock.h"

namespace kestrove::model {

ReviewAnnotation ReviewAnnotation::create(const QUuid &workspaceID, const QUuid &threadID,
    const QString &filePath, std::optional<qint64> line, const QString &body,
    ReviewDecision decision)
{
    ReviewAnnotation a;
    a.id = newUuid();
    a.workspaceID = workspaceID;
    a.threadID = threadID;
    a.filePath = filePath;
    a.line = line;
    // Only the ends are trimmed: " fix this " becomes "fix this", and a body of nothing but spaces
    // becomes empty and is still accepted.
    a.body = body.trimmed();
    a.decision = decision;
    a.createdAt = platform::Clock::shared()->now();
    return a;
}

QJsonObject ReviewAnnotation::toJson(DateForm form) const
{
    using K = ReviewAnnotationKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::id), uuidText(id));
    o.insert(QLatin1String(K::workspaceID), uuidText(workspaceID));
    o.insert(QLatin1String(K::threadID), uuidText(threadID));
    o.insert(QLatin1String(K::filePath), filePath);
    if (line)
        o.insert(QLatin1String(K::line), *line);
    o.insert(QLatin1String(K::body), body);
    o.insert(QLatin1String(K::decision), rawValue(decision));
    o.insert(QLatin1String(K::createdAt), encodeDate(createdAt, form));
    return o;
}

std::optional<ReviewAnnotation> ReviewAnnotation::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    using K = ReviewAnnotationKeys;
    JsonReader r(value, "ReviewAnnotation", form);
    ReviewAnnotation a;
    a.id = r.uuid(K::id);
    a.workspaceID = r.uuid(K::workspaceID);
    a.threadID = r.uuid(K::threadID);
    a.filePath = r.string(K::filePath);
    a.line = r.optionalInteger(K::line);
    a.body = r.string(K::body);
    a.decision = r.enumeration<ReviewDecision>(K::decision);
    a.createdAt = r.date(K::createdAt);
    // The reader is asked once, after the last field, so a partly filled annotation is never
    // returned.
    if (!r.finish(error))
        return std::nullopt;
    return a;
}

} // namespace kestrove::model
