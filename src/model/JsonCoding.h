#pragma once

#include "model/RawValue.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::model {

// How a file writes its dates: the workspace list keeps seconds since 2001 as a number,
// the orchestration files whole-second ISO-8601 text in UTC ("2024-01-02T03:04:05Z").
enum class DateForm { referenceSeconds, iso8601 };

QJsonValue encodeDate(const QDateTime &date, DateForm form);
// A value of the wrong JSON type, or ISO text with fractions or no zone, reads as absent.
std::optional<QDateTime> decodeDate(const QJsonValue &value, DateForm form);

// A JSON number that is a whole number within 64 bits; a fraction, a value out of range
// or any other JSON type gives nothing (never an unchecked conversion).
std::optional<qint64> wholeNumber(const QJsonValue &value);

// Reads one stored record. A key that is missing or holds null counts as absent; an
// absent required key, a value of the wrong JSON type (also for a key that may be
// absent) or an enumeration text that is no raw value fails the record. The first
// failure is kept; later reads return empty values and change nothing.
class JsonReader
{
public:
    JsonReader(const QJsonValue &value, const char *record, DateForm form);

    bool ok() const { return m_failed == false; }
    DateForm dateForm() const { return m_form; }
    // Copies the failure (if any) to `error` and returns ok().
    bool finish(QString *error) const;

    QString string(const char *key);
    std::optional<QString> optionalString(const char *key);
    bool boolean(const char *key);
    bool booleanOr(const char *key, bool fallback);
    qint64 integer(const char *key);
    std::optional<qint64> optionalInteger(const char *key);
    double number(const char *key);
    std::optional<double> optionalNumber(const char *key);
    QUuid uuid(const char *key);
    std::optional<QUuid> optionalUuid(const char *key);
    QDateTime date(const char *key);
    std::optional<QDateTime> optionalDate(const char *key);
    std::optional<QMap<QString, QString>> optionalStringMap(const char *key);
    QJsonObject object(const char *key);

    template <typename E> E enumeration(const char *key)
    {
        return optionalEnumerationImpl<E>(key, true).value_or(E {});
    }
    template <typename E> std::optional<E> optionalEnumeration(const char *key)
    {
        return optionalEnumerationImpl<E>(key, false);
    }
    template <typename E> E enumerationOr(const char *key, E fallback)
    {
        return optionalEnumerationImpl<E>(key, false).value_or(fallback);
    }

    template <typename T> T record(const char *key)
    {
        return optionalRecordImpl<T>(key, true).value_or(T {});
    }
    template <typename T> std::optional<T> optionalRecord(const char *key)
    {
        return optionalRecordImpl<T>(key, false);
    }

    // A required array of records.
    template <typename T> QList<T> list(const char *key) { return listImpl<T>(key, true); }
    // An array of records that reads as empty when missing or null.
    template <typename T> QList<T> listOrEmpty(const char *key) { return listImpl<T>(key, false); }

    void fail(const char *key, const QString &problem);

private:
    // The value under `key`, or undefined when absent (failing when `required`), or when
    // the reader has already failed.
    QJsonValue present(const char *key, bool required);
    void wrongType(const char *key, const char *expected);

    template <typename E> std::optional<E> optionalEnumerationImpl(const char *key, bool required)
    {
        const QJsonValue v = present(key, required);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isString()) {
            wrongType(key, "text");
            return std::nullopt;
        }
        const auto value = fromRawValue<E>(v.toString());
        if (!value)
            fail(key, QStringLiteral("unknown value \"%1\"").arg(v.toString()));
        return value;
    }

    template <typename T> std::optional<T> optionalRecordImpl(const char *key, bool required)
    {
        const QJsonValue v = present(key, required);
        if (v.isUndefined())
            return std::nullopt;
        QString error;
        auto value = T::fromJson(v, &error, m_form);
        if (!value)
            fail(key, error);
        return value;
    }

    template <typename T> QList<T> listImpl(const char *key, bool required)
    {
        const QJsonValue v = present(key, required);
        if (v.isUndefined())
            return {};
        if (!v.isArray()) {
            wrongType(key, "array");
            return {};
        }
        const QJsonArray array = v.toArray();
        QList<T> items;
        items.reserve(array.size());
        QString error;
        for (qsizetype i = 0; i < array.size(); ++i) {
            auto item = T::fromJson(array.at(i), &error, m_form);
            if (!item) {
                fail(key, QStringLiteral("[%1] %2").arg(i).arg(error));
                return {};
            }
            items.append(std::move(*item));
        }
        return items;
    }

    QJsonObject m_object;
    const char *m_record;
    DateForm m_form;
    bool m_failed = false;
    QString m_error;
};

// Encodes a list of records (each with toJson(DateForm)) as a JSON array.
template <typename T> QJsonArray toJsonArray(const QList<T> &items, DateForm form)
{
    QJsonArray array;
    for (const T &item : items)
        array.append(item.toJson(form));
    return array;
}

// Decodes a JSON array of records; one failing element fails the whole list.
template <typename T>
std::optional<QList<T>> listFromJson(const QJsonValue &value, QString *error, DateForm form)
{
    if (!value.isArray()) {
        if (error)
            *error = QStringLiteral("expected an array");
        return std::nullopt;
    }
    const QJsonArray array = value.toArray();
    QList<T> items;
    items.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString itemError;
        auto item = T::fromJson(array.at(i), &itemError, form);
        if (!item) {
            if (error)
                *error = QStringLiteral("[%1] %2").arg(i).arg(itemError);
            return std::nullopt;
        }
        items.append(std::move(*item));
    }
    return items;
}

QJsonObject stringMapToJson(const QMap<QString, QString> &map);

} // namespace kestrove::model
