#pragma once

#include "model/JsonCoding.h"

namespace kestrove::model {

enum class ChatAttachmentKind { image, file, directory };
KESTROVE_DECLARE_RAW_VALUES(ChatAttachmentKind)

// One attached file, image or folder. A `path` that does not begin with "/" is relative
// to the thread's working folder at the time it was attached.
struct ChatAttachment
{
    QUuid id;
    QString displayName;
    QString path;
    ChatAttachmentKind kind = ChatAttachmentKind::file;
    std::optional<QString> contentType;
    std::optional<qint64> byteCount;

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<ChatAttachment> fromJson(const QJsonValue &value, QString *error = nullptr,
        DateForm form = DateForm::referenceSeconds);
    bool operator==(const ChatAttachment &) const = default;
};

} // namespace kestrove::model
