#pragma once

#include "model/RecordKeys.h"

#include "model/ImagineKind.h"
#include "model/JsonCoding.h"

namespace kestrove::model {

// The keys ImagineItem is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_IMAGINE_ITEM_KEYS(X) \
    X(id) X(kind) X(prompt) X(localPath) X(fileName) X(createdAt)
// clang-format on
KESTROVE_RECORD_KEYS(ImagineItem, KESTROVE_IMAGINE_ITEM_KEYS)

// One generated image or video in the Imagine library; fixed after creation.
struct ImagineItem
{
    QUuid id;
    ImagineKind kind = ImagineKind::image;
    QString prompt;
    QString localPath;
    QString fileName;
    QDateTime createdAt;

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<ImagineItem> fromJson(const QJsonValue &value, QString *error = nullptr,
        DateForm form = DateForm::referenceSeconds);
    bool operator==(const ImagineItem &) const = default;
};

} // namespace kestrove::model
