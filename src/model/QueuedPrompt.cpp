#include "model/QueuedPrompt.h"

#include "model/Uuid.h"

namespace kestrove::model {

QJsonObject QueuedPrompt::toJson(DateForm form) const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("text"), text);
    o.insert(QStringLiteral("attachments"), toJsonArray(attachments, form));
    o.insert(QStringLiteral("createdAt"), encodeDate(createdAt, form));
    return o;
}

std::optional<QueuedPrompt> QueuedPrompt::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    JsonReader r(value, "QueuedPrompt", form);
    QueuedPrompt p;
    p.id = r.uuid("id");
    p.text = r.string("text");
    p.attachments = r.listOrEmpty<ChatAttachment>("attachments");
    p.createdAt = r.date("createdAt");
    if (!r.finish(error))
        return std::nullopt;
    return p;
}

} // namespace kestrove::model
