/*
 * Turns JSON into checked C++ values and writes values back as JSON bytes. The typed getters fetch
 * their value through present(), directly or by way of textValue() and arrayValue(), then test its
 * JSON type and, for UUIDs and dates, parse the text. They share one error string: once fail() has
 * set it, later reads give empty results, so a caller may read all its fields first but must check
 * ok() or finish() before using them. The free functions parse whole documents, decode dates and
 * produce the escaped output.
 */
#include "model/StrictJson.h"

#include "model/DateCoding.h"
#include "model/Uuid.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace kestrove::model {

namespace {

// Worded to complete "found %1" in the error texts; an undefined value leaves the switch and
// becomes "nothing".
QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a Boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("text");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Accepts ASCII digits only. The range must lie inside `text`, since at() does no bounds handling,
// so callers check the size first.
bool isDigits(const QString &text, qsizetype from, qsizetype count)
{
    for (qsizetype i = from; i < from + count; ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

// A value that is not an object leaves m_object empty and the error set, so later getters return
// their defaults. The message uses m_where because `where` has already been moved from.
StrictJsonObject::StrictJsonObject(const QJsonValue &value, QString where)
    : m_where(std::move(where))
{
    if (value.isObject())
        m_object = value.toObject();
    else
        m_error = QStringLiteral("%1: expected an object, found %2").arg(m_where, typeName(value));
}

bool StrictJsonObject::finish(QString *error) const
{
    // On success `error` keeps whatever the caller had in it.
    if (error && !ok())
        *error = m_error;
    return ok();
}

// Keeps the first failure, as later ones are often just its consequences. With where "profile",
// key "hooks[2]" and why "missing" the text is "profile.hooks[2]: missing".
void StrictJsonObject::fail(const QString &key, const QString &why)
{
    if (ok())
        m_error = QStringLiteral("%1.%2: %3").arg(m_where, key, why);
}

std::optional<QJsonValue> StrictJsonObject::present(const QString &key, bool required)
{
    // Stops all reading after a failure, which is why a getter's empty result alone does not show
    // that its own key was at fault.
    if (!ok())
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull()) {
        if (required)
            fail(key, QStringLiteral("missing"));
        return std::nullopt;
    }
    return value;
}

// A wrong type is a failure even when the key is optional; `required` only decides about missing
// or null.
std::optional<QString> StrictJsonObject::textValue(const QString &key, bool required)
{
    const std::optional<QJsonValue> value = present(key, required);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        fail(key, QStringLiteral("expected text, found %1").arg(typeName(*value)));
        return std::nullopt;
    }
    return value->toString();
}

std::optional<QJsonArray> StrictJsonObject::arrayValue(const QString &key, bool required)
{
    const std::optional<QJsonValue> value = present(key, required);
    if (!value)
        return std::nullopt;
    if (!value->isArray()) {
        fail(key, QStringLiteral("expected an array, found %1").arg(typeName(*value)));
        return std::nullopt;
    }
    return value->toArray();
}

QString StrictJsonObject::text(const QString &key)
{
    // An empty result may be a real empty text or a failure; only ok() tells them apart.
    return textValue(key, true).value_or(QString());
}

std::optional<QString> StrictJsonObject::optionalText(const QString &key)
{
    return textValue(key, false);
}

bool StrictJsonObject::boolean(const QString &key)
{
    const std::optional<QJsonValue> value = present(key, true);
    if (!value)
        return false;
    if (!value->isBool()) {
        fail(key, QStringLiteral("expected a Boolean, found %1").arg(typeName(*value)));
        return false;
    }
    return value->toBool();
}

double StrictJsonObject::number(const QString &key)
{
    const std::optional<QJsonValue> value = present(key, true);
    // `value` is also empty after an earlier failure, so it is tested before the type; 0.0 then
    // stands in for the number.
    if (value && !value->isDouble())
        fail(key, QStringLiteral("expected a number, found %1").arg(typeName(*value)));
    return value && value->isDouble() ? value->toDouble() : 0.0;
}

std::optional<double> StrictJsonObject::optionalNumber(const QString &key)
{
    const std::optional<QJsonValue> value = present(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isDouble()) {
        fail(key, QStringLiteral("expected a number, found %1").arg(typeName(*value)));
        return std::nullopt;
    }
    return value->toDouble();
}

QUuid StrictJsonObject::uuid(const QString &key)
{
    const std::optional<QString> raw = textValue(key, true);
    if (!raw)
        return {};
    const std::optional<QUuid> id = parseUuid(*raw);
    if (!id)
        fail(key, QStringLiteral("not a UUID: \"%1\"").arg(*raw));
    return id.value_or(QUuid());
}

std::optional<QUuid> StrictJsonObject::optionalUuid(const QString &key)
{
    const std::optional<QString> raw = textValue(key, false);
    if (!raw)
        return std::nullopt;
    const std::optional<QUuid> id = parseUuid(*raw);
    if (!id)
        fail(key, QStringLiteral("not a UUID: \"%1\"").arg(*raw));
    // Text that does not parse gives nullopt as an absent key does, but with the failure recorded.
    return id;
}

QDateTime StrictJsonObject::date(const QString &key)
{
    const std::optional<QDateTime> value = optionalDate(key);
    // No value while ok() still holds means the key was missing or null; a malformed date has
    // already recorded its own reason in optionalDate().
    if (!value && ok())
        fail(key, QStringLiteral("missing"));
    return value.value_or(QDateTime());
}

std::optional<QDateTime> StrictJsonObject::optionalDate(const QString &key)
{
    const std::optional<QString> raw = textValue(key, false);
    if (!raw)
        return std::nullopt;
    const std::optional<QDateTime> value = decodeStrictIsoDate(*raw);
    if (!value)
        fail(key, QStringLiteral("not a whole-second UTC date: \"%1\"").arg(*raw));
    return value;
}

QStringList StrictJsonObject::textList(const QString &key)
{
    const std::optional<QJsonArray> array = arrayValue(key, true);
    if (!array)
        return {};
    QStringList out;
    out.reserve(array->size());
    for (qsizetype i = 0; i < array->size(); ++i) {
        const QJsonValue item = array->at(i);
        // A null item fails here, unlike a null key, which counts as missing. One bad item drops
        // the whole list, and its zero-based index goes in the error: the second item of "args" is
        // "args[1]".
        if (!item.isString()) {
            fail(QStringLiteral("%1[%2]").arg(key).arg(i),
                QStringLiteral("expected text, found %1").arg(typeName(item)));
            return {};
        }
        out.append(item.toString());
    }
    return out;
}

QJsonValue encodeIsoDate(const QDateTime &date)
{
    return QJsonValue(toIso8601(date));
}

std::optional<QDateTime> decodeStrictIsoDate(const QString &text)
{
    // yyyy-MM-ddTHH:mm:ss followed by "Z" or "+HH:MM"/"-HH:MM": an internet date-time to
    // the whole second. Fractions, a missing zone or any other shape fail.
    const bool zulu = text.size() == 20 && text.at(19) == QLatin1Char('Z');
    // 19 characters of date and time plus six of offset make 25. The size is tested first so that
    // the at() calls stay in range.
    const bool offset = text.size() == 25
        && (text.at(19) == QLatin1Char('+') || text.at(19) == QLatin1Char('-'))
        && isDigits(text, 20, 2) && text.at(22) == QLatin1Char(':') && isDigits(text, 23, 2);
    // Either form guarantees at least 20 characters, so this test must come before the indexed
    // ones.
    if ((!zulu && !offset) || !isDigits(text, 0, 4) || text.at(4) != QLatin1Char('-')
        || !isDigits(text, 5, 2) || text.at(7) != QLatin1Char('-') || !isDigits(text, 8, 2)
        || text.at(10) != QLatin1Char('T') || !isDigits(text, 11, 2)
        || text.at(13) != QLatin1Char(':') || !isDigits(text, 14, 2)
        || text.at(16) != QLatin1Char(':') || !isDigits(text, 17, 2))
        return std::nullopt;
    // The checks above cover only the shape; a month of 13 passes them and is refused here as
    // invalid.
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    // An offset is folded into UTC: "2024-05-01T12:00:00+02:00" becomes 10:00:00 UTC.
    return parsed.toUTC();
}

// Apply this once only: a second pass turns "\/" into "\\/", which reads back as a backslash and a
// slash.
QByteArray escapeForwardSlashes(const QByteArray &json)
{
    if (!json.contains('/'))
        return json;
    QByteArray out;
    // Each slash grows by one byte, so the size is exact: a/b takes 4 bytes instead of 3.
    out.reserve(json.size() + json.count('/'));
    for (const char c : json) {
        if (c == '/')
            out.append('\\');
        out.append(c);
    }
    return out;
}

QByteArray encodeJsonString(const QString &text)
{
    // Let the JSON writer escape the text, then take the literal out of its one-element array.
    const QByteArray wrapped = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    // Dropping the first and last byte removes the brackets, which works because the compact form
    // adds no whitespace: ["a/b"] is 7 bytes, the middle 5 are "a/b", and escaping gives "a\/b".
    return escapeForwardSlashes(wrapped.mid(1, wrapped.size() - 2));
}

QByteArray encodeOrchestrationDocument(const QJsonValue &value)
{
    QJsonDocument document;
    // A value that is neither array nor object is written as an empty object, because toObject()
    // gives one for it.
    if (value.isArray())
        document.setArray(value.toArray());
    else
        document.setObject(value.toObject());
    // QJsonObject keeps its keys in sorted order, so the writer emits them sorted.
    return escapeForwardSlashes(document.toJson(QJsonDocument::Indented));
}

// Only the syntax is checked here. The result may be an array or an object, so the caller still
// has to test which, as StrictJsonObject and decodeRecordList() do.
std::optional<QJsonValue> parseDocument(const QByteArray &bytes, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

} // namespace kestrove::model
