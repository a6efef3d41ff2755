/*
 * Stores a waiting prompt, with its attachments and creation time, as JSON and reads it back,
 * using one date form for the prompt and its attachments.
 */
#include "model/QueuedPrompt.h"

#include "model/StoredKeys.h"
#include "model/Uuid.h"

namespace kestrove::model {

QJsonObject QueuedPrompt::toJson(DateForm form) const
{
    using K = QueuedPromptKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::id), uuidText(id));
    o.insert(QLatin1String(K::text), text);
    o.insert(QLatin1String(K::attachments), toJsonArray(attachments, form));
    o.insert(QLatin1String(K::createdAt), encodeDate(createdAt, form));
    return o;
}

std::optional<QueuedPrompt> QueuedPrompt::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    using K = QueuedPromptKeys;
    JsonReader r(value, "QueuedPrompt", form);
    QueuedPrompt p;
    p.id = r.uuid(K::id);
    p.text = r.string(K::text);
    p.attachments = r.listOrEmpty<ChatAttachment>(K::attachments);
    p.createdAt = r.date(K::createdAt);
    // Checked after the last read, so a failure gives no prompt rather than a partly filled one.
    if (!r.finish(error))
        return std::nullopt;
    return p;
}

} // namespace kestrove::model
