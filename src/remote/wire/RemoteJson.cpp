/*
 * Builds wire messages field by field and holds the helpers that read them back. The writer
 * remembers its first failure and goes on producing well-formed text, so a caller writes
 * everything and asks ok() once before using the result. Times travel as plain numbers of seconds,
 * which ties the time writers to the conversion functions and these to the time readers. The read
 * helpers report through the caller's strict reader, while parseWireObject comes before them and
 * turns bytes into the value such a reader starts from.
 */
#include "remote/wire/RemoteJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace kestrove::remote {

namespace {

// A list element of a text array, read through the strict reader's list support.
struct WireText
{
    QString value;

    // The date form is unnamed because text has no use for it; the parameter keeps the same shape
    // as the records' fromJson.
    static std::optional<WireText> fromJson(const QJsonValue &json, QString *error, model::DateForm)
    {
        if (!json.isString()) {
            if (error)
                *error = QStringLiteral("expected text");
            return std::nullopt;
        }
        return WireText { json.toString() };
    }
};

// Whole numbers within the range a double holds exactly are written without a fraction
// or an exponent, as the other end's JSON encoder writes them (978307200, not 9.783072e+08).
constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53

} // namespace

void RemoteJsonWriter::fail(const char *key, const QString &why)
{
    // The first failure wins, since later ones may only follow from it. The text holds at least
    // the colon, as in "createdAt: not a valid time", so ok() turns false whatever the reason
    // says.
    if (m_error.isEmpty())
        m_error = QStringLiteral("%1: %2").arg(QLatin1String(key), why);
}

void RemoteJsonWriter::text(const char *key, const QString &value)
{
    m_out.key(key);
    m_out.string(value);
}

void RemoteJsonWriter::optionalText(const char *key, const std::optional<QString> &value)
{
    if (value)
        text(key, *value);
}

void RemoteJsonWriter::integer(const char *key, qint64 value)
{
    m_out.key(key);
    m_out.integer(value);
}

void RemoteJsonWriter::optionalInteger(const char *key, const std::optional<qint64> &value)
{
    if (value)
        integer(key, *value);
}

void RemoteJsonWriter::boolean(const char *key, bool value)
{
    m_out.key(key);
    m_out.boolean(value);
}

void RemoteJsonWriter::optionalBoolean(const char *key, const std::optional<bool> &value)
{
    if (value)
        boolean(key, *value);
}

void RemoteJsonWriter::writeNumber(const char *key, double value)
{
    m_out.key(key);
    if (!std::isfinite(value)) {
        fail(key, QStringLiteral("a number that is not finite cannot be written"));
        m_out.integer(0); // keeps the text well formed; the result is refused anyway
        return;
    }
    // 42.0 goes out as 42 and 42.5 as a fraction. From 2^53 upwards neighbouring whole numbers
    // share one double, so such values stay with the number form.
    if (std::trunc(value) == value && std::fabs(value) < kExactIntegerLimit)
        m_out.integer(qint64(value));
    else
        m_out.number(value);
}

void RemoteJsonWriter::number(const char *key, double value)
{
    writeNumber(key, value);
}

void RemoteJsonWriter::optionalNumber(const char *key, const std::optional<double> &value)
{
    if (value)
        writeNumber(key, *value);
}

void RemoteJsonWriter::time(const char *key, const QDateTime &value)
{
    // An invalid time is caught before the conversion, which would otherwise hand on a number that
    // looks like a real time. The 0 gives the key its value.
    if (!value.isValid()) {
        fail(key, QStringLiteral("not a valid time"));
        m_out.key(key);
        m_out.integer(0);
        return;
    }
    writeNumber(key, toUnixSeconds(value));
}

void RemoteJsonWriter::optionalTime(const char *key, const std::optional<QDateTime> &value)
{
    if (value)
        time(key, *value);
}

void RemoteJsonWriter::textList(const char *key, const QStringList &values)
{
    // An empty list still writes its key, with an empty array.
    m_out.key(key);
    m_out.beginArray();
    for (const QString &value : values)
        m_out.string(value);
    m_out.endArray();
}

double toUnixSeconds(const QDateTime &time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    // Whole seconds are divided as integers and stay exact: 5000 ms gives 5, while 1500 ms takes
    // the other way and gives 1.5.
    if (ms % 1000 == 0)
        return double(ms / 1000);
    return double(ms) / 1000.0;
}

std::optional<QDateTime> fromUnixSeconds(double seconds)
{
    // QDateTime keeps milliseconds; beyond a few hundred million years it has no form.
    constexpr double kLimit = 1e16;
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLimit)
        return std::nullopt;
    // Rounds to the nearest millisecond, so 0.0016 s becomes 2 ms. Cutting off instead could lose
    // a millisecond when the product lands just below a whole one.
    const QDateTime time
        = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QDateTime readTime(model::JsonReader &reader, const char *key)
{
    const double seconds = reader.number(key);
    // Without this check a failed read would go on as if its number were a real time.
    if (!reader.ok())
        return {};
    const auto time = fromUnixSeconds(seconds);
    if (!time) {
        reader.fail(key, QStringLiteral("time out of range"));
        return {};
    }
    return *time;
}

std::optional<QDateTime> readOptionalTime(model::JsonReader &reader, const char *key)
{
    const auto seconds = reader.optionalNumber(key);
    if (!seconds)
        return std::nullopt;
    const auto time = fromUnixSeconds(*seconds);
    if (!time)
        reader.fail(key, QStringLiteral("time out of range"));
    return time;
}

QStringList readTextList(model::JsonReader &reader, const char *key)
{
    QStringList out;
    const QList<WireText> items = reader.list<WireText>(key);
    out.reserve(items.size());
    for (const WireText &item : items)
        out.append(item.value);
    return out;
}

std::optional<bool> readOptionalBool(
    model::JsonReader &reader, const QJsonValue &json, const char *key)
{
    // The strict reader has no optional flag, so the key is looked up here first. This needs
    // `json` to be the value the reader was built on, or the two would judge different objects.
    const QJsonValue value = json.toObject().value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const bool flag = reader.boolean(key);
    if (!reader.ok())
        return std::nullopt;
    return flag;
}

std::optional<QJsonValue> parseWireObject(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    // Valid JSON is not enough: an array such as [1] parses but is refused here.
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("expected an object");
        return std::nullopt;
    }
    return QJsonValue(document.object());
}

} // namespace kestrove::remote
