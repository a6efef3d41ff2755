/*
 * Carries a checkpoint to and from JSON. Both directions go through WorkspaceCheckpointKeys, so a
 * field added to one must be added to the other, and the date form must match between writing and
 * reading.
 */
#include "model/WorkspaceCheckpoint.h"

#include "model/StoredKeys.h"
#include "model/Uuid.h"

namespace kestrove::model {

QJsonObject WorkspaceCheckpoint::toJson(DateForm form) const
{
    using K = WorkspaceCheckpointKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::id), uuidText(id));
    o.insert(QLatin1String(K::label), label);
    // The kind is stored as its text, so reordering the enumerators does not change what is
    // written.
    o.insert(QLatin1String(K::kind), rawValue(kind));
    o.insert(QLatin1String(K::createdAt), encodeDate(createdAt, form));
    // An absent revision or source message leaves its key out, which keeps it distinct from an
    // empty string.
    if (baseRevision)
        o.insert(QLatin1String(K::baseRevision), *baseRevision);
    o.insert(QLatin1String(K::archivePath), archivePath);
    o.insert(QLatin1String(K::conversationEntryCount), conversationEntryCount);
    if (sourceMessageID)
        o.insert(QLatin1String(K::sourceMessageID), *sourceMessageID);
    o.insert(QLatin1String(K::changedFileCount), changedFileCount);
    return o;
}

std::optional<WorkspaceCheckpoint> WorkspaceCheckpoint::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    using K = WorkspaceCheckpointKeys;
    JsonReader r(value, "WorkspaceCheckpoint", form);
    WorkspaceCheckpoint c;
    c.id = r.uuid(K::id);
    c.label = r.string(K::label);
    c.kind = r.enumeration<WorkspaceCheckpointKind>(K::kind);
    c.createdAt = r.date(K::createdAt);
    c.baseRevision = r.optionalString(K::baseRevision);
    c.archivePath = r.string(K::archivePath);
    c.conversationEntryCount = r.integer(K::conversationEntryCount);
    c.sourceMessageID = r.optionalString(K::sourceMessageID);
    c.changedFileCount = r.integer(K::changedFileCount);
    // The result of all the reads above is judged here, so the caller gets a whole checkpoint or
    // none.
    if (!r.finish(error))
        return std::nullopt;
    return c;
}

} // namespace kestrove::model
