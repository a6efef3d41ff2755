/*
 * Converts dates, whole numbers and text maps to and from JSON, and implements the reader that the
 * record types use in their fromJson. Each typed read goes through present(), which handles absent
 * keys, then checks the JSON type and reports a mismatch through fail(). A failure is remembered
 * in the reader, so callers may read their fields in a row and must call finish() before using the
 * results.
 */
#include "model/JsonCoding.h"

#include "model/DateCoding.h"
#include "model/Uuid.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace kestrove::model {

QJsonValue encodeDate(const QDateTime &date, DateForm form)
{
    if (form == DateForm::iso8601)
        return toIso8601(date);
    return encodeReferenceDate(date);
}

std::optional<QDateTime> decodeDate(const QJsonValue &value, DateForm form)
{
    if (form == DateForm::referenceSeconds)
        return decodeReferenceDate(value);
    if (!value.isString())
        return std::nullopt;
    // Internet date-time to the second: a fraction, or a missing zone, fails the value.
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    // The pattern checks only the shape, so "2024-13-01T00:00:00Z" passes it and is left for
    // fromIso8601 to judge.
    const QString text = value.toString();
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return fromIso8601(text);
}

QJsonObject stringMapToJson(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

JsonReader::JsonReader(const QJsonValue &value, const char *record, DateForm form)
    : m_record(record)
    , m_form(form)
{
    // A value that is no object fails the reader at once; m_object stays empty and the later reads
    // keep this error instead of reporting missing keys.
    if (value.isObject())
        m_object = value.toObject();
    else {
        m_failed = true;
        m_error = QStringLiteral("%1: expected an object").arg(QLatin1String(m_record));
    }
}

bool JsonReader::finish(QString *error) const
{
    // `error` is written only on failure, so on success the caller's text stays as it was.
    if (m_failed && error)
        *error = m_error;
    return !m_failed;
}

void JsonReader::fail(const char *key, const QString &problem)
{
    // The first problem wins, because later ones may only follow from it.
    if (m_failed)
        return;
    m_failed = true;
    // Nested records chain their messages, as fail() receives the inner error as its problem: a
    // missing id in an ImagineItem stored under `item` of a record `R` reads "R.item:
    // ImagineItem.id: missing".
    m_error = QStringLiteral("%1.%2: %3").arg(QLatin1String(m_record), QLatin1String(key), problem);
}

void JsonReader::wrongType(const char *key, const char *expected)
{
    fail(key, QStringLiteral("expected %1").arg(QLatin1String(expected)));
}

QJsonValue JsonReader::present(const char *key, bool required)
{
    // Undefined covers both an absent key and an earlier failure, so callers need one test and
    // return their empty value without looking further.
    if (m_failed)
        return QJsonValue(QJsonValue::Undefined);
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        if (required)
            fail(key, QStringLiteral("missing"));
        return QJsonValue(QJsonValue::Undefined);
    }
    return v;
}

QString JsonReader::string(const char *key)
{
    const QJsonValue v = present(key, true);
    if (v.isUndefined())
        return {};
    if (!v.isString()) {
        wrongType(key, "text");
        return {};
    }
    return v.toString();
}

std::optional<QString> JsonReader::optionalString(const char *key)
{
    const QJsonValue v = present(key, false);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isString()) {
        wrongType(key, "text");
        return std::nullopt;
    }
    return v.toString();
}

bool JsonReader::boolean(const char *key)
{
    const QJsonValue v = present(key, true);
    if (v.isUndefined())
        return false;
    if (!v.isBool()) {
        wrongType(key, "a boolean");
        return false;
    }
    return v.toBool();
}

bool JsonReader::booleanOr(const char *key, bool fallback)
{
    const QJsonValue v = present(key, false);
    if (v.isUndefined())
        return fallback;
    // A wrong type returns the fallback as well, but the record has failed by then; the fallback
    // stands in only for an absent key.
    if (!v.isBool()) {
        wrongType(key, "a boolean");
        return fallback;
    }
    return v.toBool();
}

std::optional<qint64> wholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    // toInteger() returns its default when the number is not a whole 64-bit value, so one call
    // can't tell a failure from a stored number equal to that default. Two different defaults
    // settle it: 1.5 gives back both and is refused, while the smallest qint64 equals the first
    // default but comes back unchanged from the second call.
    constexpr qint64 sentinelA = std::numeric_limits<qint64>::min();
    constexpr qint64 sentinelB = std::numeric_limits<qint64>::max();
    const qint64 a = v.toInteger(sentinelA);
    if (a != sentinelA)
        return a;
    const qint64 b = v.toInteger(sentinelB);
    if (b != sentinelB)
        return b;
    return std::nullopt;
}

qint64 JsonReader::integer(const char *key)
{
    // This lookup is there to report a missing key; optionalInteger() then looks again and checks
    // the type. The 0 returned after a failure is no real value, which finish() reveals.
    if (present(key, true).isUndefined())
        return 0;
    return optionalInteger(key).value_or(0);
}

std::optional<qint64> JsonReader::optionalInteger(const char *key)
{
    const QJsonValue v = present(key, false);
    if (v.isUndefined())
        return std::nullopt;
    const auto n = wholeNumber(v);
    if (!n)
        wrongType(key, "a whole number");
    return n;
}

double JsonReader::number(const char *key)
{
    const QJsonValue v = present(key, true);
    if (v.isUndefined())
        return 0;
    if (!v.isDouble()) {
        wrongType(key, "a number");
        return 0;
    }
    return v.toDouble();
}

std::optional<double> JsonReader::optionalNumber(const char *key)
{
    const QJsonValue v = present(key, false);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isDouble()) {
        wrongType(key, "a number");
        return std::nullopt;
    }
    return v.toDouble();
}

QUuid JsonReader::uuid(const char *key)
{
    // The same two steps as in integer(): required first, then the optional read does the parsing.
    if (present(key, true).isUndefined())
        return {};
    return optionalUuid(key).value_or(QUuid());
}

std::optional<QUuid> JsonReader::optionalUuid(const char *key)
{
    const QJsonValue v = present(key, false);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isString()) {
        wrongType(key, "a UUID text");
        return std::nullopt;
    }
    // Text that doesn't parse gets its own message with the text quoted, unlike a value of the
    // wrong JSON type.
    const auto id = parseUuid(v.toString());
    if (!id)
        fail(key, QStringLiteral("not a UUID: \"%1\"").arg(v.toString()));
    return id;
}

QDateTime JsonReader::date(const char *key)
{
    if (present(key, true).isUndefined())
        return {};
    return optionalDate(key).value_or(QDateTime());
}

std::optional<QDateTime> JsonReader::optionalDate(const char *key)
{
    const QJsonValue v = present(key, false);
    if (v.isUndefined())
        return std::nullopt;
    const auto d = decodeDate(v, m_form);
    // A date of the right type but the wrong shape is reported as a type error too, so the message
    // names the form this reader was built with.
    if (!d)
        wrongType(key, m_form == DateForm::iso8601 ? "an ISO-8601 date" : "a date number");
    return d;
}

std::optional<QMap<QString, QString>> JsonReader::optionalStringMap(const char *key)
{
    const QJsonValue v = present(key, false);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isObject()) {
        wrongType(key, "an object of texts");
        return std::nullopt;
    }
    const QJsonObject object = v.toObject();
    QMap<QString, QString> map;
    // One value that is not text drops the whole map, so a caller never gets part of it.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString()) {
            wrongType(key, "an object of texts");
            return std::nullopt;
        }
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

QJsonObject JsonReader::object(const char *key)
{
    const QJsonValue v = present(key, true);
    if (v.isUndefined())
        return {};
    if (!v.isObject()) {
        wrongType(key, "an object");
        return {};
    }
    return v.toObject();
}

} // namespace kestrove::model
