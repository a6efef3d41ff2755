#include "model/ChatAttachment.h"

#include "model/Uuid.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<ChatAttachmentKind> kChatAttachmentKindRows[] = {
    { ChatAttachmentKind::image, "image" },
    { ChatAttachmentKind::file, "file" },
    { ChatAttachmentKind::directory, "directory" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(ChatAttachmentKind, kChatAttachmentKindRows)

QJsonObject ChatAttachment::toJson(DateForm) const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("displayName"), displayName);
    o.insert(QStringLiteral("path"), path);
    o.insert(QStringLiteral("kind"), rawValue(kind));
    if (contentType)
        o.insert(QStringLiteral("contentType"), *contentType);
    if (byteCount)
        o.insert(QStringLiteral("byteCount"), *byteCount);
    return o;
}

std::optional<ChatAttachment> ChatAttachment::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    JsonReader r(value, "ChatAttachment", form);
    ChatAttachment a;
    a.id = r.uuid("id");
    a.displayName = r.string("displayName");
    a.path = r.string("path");
    a.kind = r.enumeration<ChatAttachmentKind>("kind");
    a.contentType = r.optionalString("contentType");
    a.byteCount = r.optionalInteger("byteCount");
    if (!r.finish(error))
        return std::nullopt;
    return a;
}

} // namespace kestrove::model
