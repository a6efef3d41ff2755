#include "model/ImagineItem.h"

#include "model/Uuid.h"

namespace kestrove::model {

QJsonObject ImagineItem::toJson(DateForm form) const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("kind"), rawValue(kind));
    o.insert(QStringLiteral("prompt"), prompt);
    o.insert(QStringLiteral("localPath"), localPath);
    o.insert(QStringLiteral("fileName"), fileName);
    o.insert(QStringLiteral("createdAt"), encodeDate(createdAt, form));
    return o;
}

std::optional<ImagineItem> ImagineItem::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    JsonReader r(value, "ImagineItem", form);
    ImagineItem item;
    item.id = r.uuid("id");
    item.kind = r.enumeration<ImagineKind>("kind");
    item.prompt = r.string("prompt");
    item.localPath = r.string("localPath");
    item.fileName = r.string("fileName");
    item.createdAt = r.date("createdAt");
    if (!r.finish(error))
        return std::nullopt;
    return item;
}

} // namespace kestrove::model
