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
    a.body = body.trimmed();
    a.decision = decision;
    a.createdAt = platform::Clock::shared()->now();
    return a;
}

QJsonObject ReviewAnnotation::toJson(DateForm form) const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("workspaceID"), uuidText(workspaceID));
    o.insert(QStringLiteral("threadID"), uuidText(threadID));
    o.insert(QStringLiteral("filePath"), filePath);
    if (line)
        o.insert(QStringLiteral("line"), *line);
    o.insert(QStringLiteral("body"), body);
    o.insert(QStringLiteral("decision"), rawValue(decision));
    o.insert(QStringLiteral("createdAt"), encodeDate(createdAt, form));
    return o;
}

std::optional<ReviewAnnotation> ReviewAnnotation::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    JsonReader r(value, "ReviewAnnotation", form);
    ReviewAnnotation a;
    a.id = r.uuid("id");
    a.workspaceID = r.uuid("workspaceID");
    a.threadID = r.uuid("threadID");
    a.filePath = r.string("filePath");
    a.line = r.optionalInteger("line");
    a.body = r.string("body");
    a.decision = r.enumeration<ReviewDecision>("decision");
    a.createdAt = r.date("createdAt");
    if (!r.finish(error))
        return std::nullopt;
    return a;
}

} // namespace kestrove::model
