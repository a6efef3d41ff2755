#pragma once

#include "model/ChatAttachment.h"

namespace kestrove::model {

// A prompt waiting behind the running turn of its thread.
struct QueuedPrompt
{
    QUuid id;
    QString text;
    QList<ChatAttachment> attachments;
    QDateTime createdAt;

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<QueuedPrompt> fromJson(const QJsonValue &value, QString *error = nullptr,
        DateForm form = DateForm::referenceSeconds);
    bool operator==(const QueuedPrompt &) const = default;
};

} // namespace kestrove::model
