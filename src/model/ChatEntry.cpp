#include "model/ChatEntry.h"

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
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("kind"), rawValue(kind));
    o.insert(QStringLiteral("text"), text);
    if (title)
        o.insert(QStringLiteral("title"), *title);
    if (status)
        o.insert(QStringLiteral("status"), *status);
    if (provider)
        o.insert(QStringLiteral("provider"), rawValue(*provider));
    o.insert(QStringLiteral("attachments"), toJsonArray(attachments, form));
    o.insert(QStringLiteral("createdAt"), encodeDate(createdAt, form));
    return o;
}

std::optional<ChatEntry> ChatEntry::fromJson(const QJsonValue &value, QString *error, DateForm form)
{
    JsonReader r(value, "ChatEntry", form);
    ChatEntry e;
    e.id = r.string("id");
    e.kind = r.enumeration<ChatEntryKind>("kind");
    e.text = r.string("text");
    e.title = r.optionalString("title");
    e.status = r.optionalString("status");
    e.provider = r.optionalEnumeration<AgentProvider>("provider");
    e.attachments = r.listOrEmpty<ChatAttachment>("attachments");
    e.createdAt = r.date("createdAt");
    if (!r.finish(error))
        return std::nullopt;
    return e;
}

} // namespace kestrove::model
