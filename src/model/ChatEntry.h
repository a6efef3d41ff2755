#pragma once

#include "model/AgentProvider.h"
#include "model/ChatAttachment.h"

namespace kestrove::model {

enum class ChatEntryKind { user, assistant, thought, tool, system };
KESTROVE_DECLARE_RAW_VALUES(ChatEntryKind)

// One transcript entry. The id is text: a fresh upper-case UUID or one formed from the
// agent's own message or tool-call id.
struct ChatEntry
{
    QString id;
    ChatEntryKind kind = ChatEntryKind::user;
    QString text;
    std::optional<QString> title;
    std::optional<QString> status;
    std::optional<AgentProvider> provider;
    QList<ChatAttachment> attachments;
    QDateTime createdAt;

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<ChatEntry> fromJson(const QJsonValue &value, QString *error = nullptr,
        DateForm form = DateForm::referenceSeconds);
    bool operator==(const ChatEntry &) const = default;
};

} // namespace kestrove::model
