/*
 * Stores one attachment of a chat entry as a JSON object and reads it back. The content type and
 * byte count are written only when known, and a record that does not read properly gives no
 * attachment at all. ChatEntry passes its attachments through here as part of its own record.
 */
#include "model/ChatAttachment.h"

#include "model/StoredKeys.h"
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
    using K = ChatAttachmentKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::id), uuidText(id));
    o.insert(QLatin1String(K::displayName), displayName);
    o.insert(QLatin1String(K::path), path);
    o.insert(QLatin1String(K::kind), rawValue(kind));
    if (contentType)
        o.insert(QLatin1String(K::contentType), *contentType);
    // Tests for presence, not size: an empty file with a count of 0 still gets the key.
    if (byteCount)
        o.insert(QLatin1String(K::byteCount), *byteCount);
    return o;
}

std::optional<ChatAttachment> ChatAttachment::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    using K = ChatAttachmentKeys;
    JsonReader r(value, "ChatAttachment", form);
    ChatAttachment a;
    a.id = r.uuid(K::id);
    a.displayName = r.string(K::displayName);
    a.path = r.string(K::path);
    a.kind = r.enumeration<ChatAttachmentKind>(K::kind);
    a.contentType = r.optionalString(K::contentType);
    a.byteCount = r.optionalInteger(K::byteCount);
    // The one place where the reads above are judged, so the attachment is returned only after it.
    if (!r.finish(error))
        return std::nullopt;
    return a;
}

} // namespace kestrove::model
