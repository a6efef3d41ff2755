/*
 * Stores one transcript entry as a JSON object, with its attachments nested inside, and reads it
 * back. The caller's date form is handed down to the attachments as well as to the entry's own
 * date, so a record has to be read in the form it was written in.
 */
#include "model/ChatEntry.h"

#include "model/StoredKeys.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<ChatEntryKind> kChatEntryKindRows[] = {
    { ChatEntryKind::user, "user" },
    { ChatEntryKind::assistant, "assistant" },
    { ChatEntryKind::thought, "thought" },
    { ChatEntryKind::tool, "tool" },
    { ChatEntryKind::system, "system" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(ChatEntryKind, kChatEntryKindRows)

QJsonObject ChatEntry::toJson(DateForm form) const
{
    using K = ChatEntryKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::id), id);
    o.insert(QLatin1String(K::kind), rawValue(kind));
    o.insert(QLatin1String(K::text), text);
    // An empty title still counts as present and is written as an empty string; only an absent one
    // loses its key, so the two stay distinct after reading.
    if (title)
        o.insert(QLatin1String(K::title), *title);
    if (status)
        o.insert(QLatin1String(K::status), *status);
    if (provider)
        o.insert(QLatin1String(K::provider), rawValue(*provider));
    // Written even when there are none, as an empty array.
    o.insert(QLatin1String(K::attachments), toJsonArray(attachments, form));
    o.insert(QLatin1String(K::createdAt), encodeDate(createdAt, form));
    return o;
}

std::optional<ChatEntry> ChatEntry::fromJson(const QJsonValue &value, QString *error, DateForm form)
{
    using K = ChatEntryKeys;
    JsonReader r(value, "ChatEntry", form);
    ChatEntry e;
    e.id = r.string(K::id);
    e.kind = r.enumeration<ChatEntryKind>(K::kind);
    e.text = r.string(K::text);
    e.title = r.optionalString(K::title);
    e.status = r.optionalString(K::status);
    e.provider = r.optionalEnumeration<AgentProvider>(K::provider);
    // Unlike the required fields around it, a record without this key gives an entry with no
    // attachments.
    e.attachments = r.listOrEmpty<ChatAttachment>(K::attachments);
    e.createdAt = r.date(K::createdAt);
    if (!r.finish(error))
        return std::nullopt;
    return e;
}

} // namespace kestrove::model
