#pragma once

#include "model/ImagineKind.h"
#include "model/JsonCoding.h"

namespace kestrove::model {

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
