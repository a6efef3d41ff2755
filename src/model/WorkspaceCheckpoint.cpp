#include "model/WorkspaceCheckpoint.h"

#include "model/Uuid.h"

namespace kestrove::model {

QJsonObject WorkspaceCheckpoint::toJson(DateForm form) const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("label"), label);
    o.insert(QStringLiteral("kind"), rawValue(kind));
    o.insert(QStringLiteral("createdAt"), encodeDate(createdAt, form));
    if (baseRevision)
        o.insert(QStringLiteral("baseRevision"), *baseRevision);
    o.insert(QStringLiteral("archivePath"), archivePath);
    o.insert(QStringLiteral("conversationEntryCount"), conversationEntryCount);
    if (sourceMessageID)
        o.insert(QStringLiteral("sourceMessageID"), *sourceMessageID);
    o.insert(QStringLiteral("changedFileCount"), changedFileCount);
    return o;
}

std::optional<WorkspaceCheckpoint> WorkspaceCheckpoint::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    JsonReader r(value, "WorkspaceCheckpoint", form);
    WorkspaceCheckpoint c;
    c.id = r.uuid("id");
    c.label = r.string("label");
    c.kind = r.enumeration<WorkspaceCheckpointKind>("kind");
    c.createdAt = r.date("createdAt");
    c.baseRevision = r.optionalString("baseRevision");
    c.archivePath = r.string("archivePath");
    c.conversationEntryCount = r.integer("conversationEntryCount");
    c.sourceMessageID = r.optionalString("sourceMessageID");
    c.changedFileCount = r.integer("changedFileCount");
    if (!r.finish(error))
        return std::nullopt;
    return c;
}

} // namespace kestrove::model
