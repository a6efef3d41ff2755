/*
 * Turns a library item into a JSON object and back. Writer and reader share the ImagineItemKeys
 * names, and the DateForm passed to fromJson has to match the one given to toJson.
 */
#include "model/ImagineItem.h"

#include "model/Uuid.h"

namespace kestrove::model {

QJsonObject ImagineItem::toJson(DateForm form) const
{
    using K = ImagineItemKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::id), uuidText(id));
    o.insert(QLatin1String(K::kind), rawValue(kind));
    o.insert(QLatin1String(K::prompt), prompt);
    o.insert(QLatin1String(K::localPath), localPath);
    o.insert(QLatin1String(K::fileName), fileName);
    o.insert(QLatin1String(K::createdAt), encodeDate(createdAt, form));
    return o;
}

std::optional<ImagineItem> ImagineItem::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    using K = ImagineItemKeys;
    JsonReader r(value, "ImagineItem", form);
    ImagineItem item;
    item.id = r.uuid(K::id);
    item.kind = r.enumeration<ImagineKind>(K::kind);
    item.prompt = r.string(K::prompt);
    item.localPath = r.string(K::localPath);
    item.fileName = r.string(K::fileName);
    item.createdAt = r.date(K::createdAt);
    // Failed reads leave empty values in their fields and the later reads still run, so this
    // single check keeps a partly filled item from getting out.
    if (!r.finish(error))
        return std::nullopt;
    return item;
}

} // namespace kestrove::model
