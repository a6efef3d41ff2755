#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kestrove::model {

// Records stored the way the original stores dates: seconds since 2001-01-01T00:00:00Z
// as a JSON number (fractions kept).
constexpr qint64 kReferenceDateUnixSeconds = 978307200;

double toReferenceSeconds(const QDateTime &date);
QDateTime fromReferenceSeconds(double seconds);
QJsonValue encodeReferenceDate(const QDateTime &date);
// A value that is not a number reads as absent.
std::optional<QDateTime> decodeReferenceDate(const QJsonValue &value);

// Orchestration and gateway files: whole-second ISO-8601 in UTC with "Z".
QString toIso8601(const QDateTime &date);
// Accepts "Z" or a numeric offset, with or without fractional seconds.
std::optional<QDateTime> fromIso8601(const QString &text);

} // namespace kestrove::model
