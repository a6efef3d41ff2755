#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestrove::model {

// The orchestration files and the fleet credential are read strictly: a missing required
// key, a value of the wrong JSON type or an enumeration text we do not know fails the
// record, and with it the file that holds it. A key holding null reads as missing; keys
// we do not know are ignored.
//
// StrictJsonObject reads the fields of one object and remembers the first failure, so a
// record's fromJson reads every field in a row and checks ok() once at the end.
class StrictJsonObject
{
public:
    // `where` names the object in error texts ("profile", "hooks[2]", ...).
    StrictJsonObject(const QJsonValue &value, QString where);

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    // Hands the first failure to `error` (when given) and tells whether there was none.
    bool finish(QString *error) const;

    QString text(const QString &key);
    std::optional<QString> optionalText(const QString &key);
    bool boolean(const QString &key);
    QUuid uuid(const QString &key);
    std::optional<QUuid> optionalUuid(const QString &key);
    QDateTime date(const QString &key);
    std::optional<QDateTime> optionalDate(const QString &key);
    QStringList textList(const QString &key);
    double number(const QString &key);
    std::optional<double> optionalNumber(const QString &key);

    template <typename E, typename Parse> E enumeration(const QString &key, Parse parse)
    {
        return optionalEnumeration<E>(key, parse, /*required=*/true).value_or(E {});
    }

    template <typename E, typename Parse>
    std::optional<E> optionalEnumeration(const QString &key, Parse parse, bool required = false)
    {
        const std::optional<QString> raw = textValue(key, required);
        if (!raw)
            return std::nullopt;
        const std::optional<E> value = parse(*raw);
        if (!value)
            fail(key, QStringLiteral("unknown value \"%1\"").arg(*raw));
        return value;
    }

    // An array of records of type T, each read by T::fromJson.
    template <typename T> QList<T> records(const QString &key)
    {
        return optionalRecords<T>(key, /*required=*/true).value_or(QList<T> {});
    }

    template <typename T>
    std::optional<QList<T>> optionalRecords(const QString &key, bool required = false)
    {
        const std::optional<QJsonArray> array = arrayValue(key, required);
        if (!array)
            return std::nullopt;
        QList<T> out;
        out.reserve(array->size());
        for (qsizetype i = 0; i < array->size() && ok(); ++i) {
            QString why;
            std::optional<T> item = T::fromJson(array->at(i), &why);
            if (!item) {
                fail(QStringLiteral("%1[%2]").arg(key).arg(i), why);
                return std::nullopt;
            }
            out.append(std::move(*item));
        }
        return out;
    }

private:
    // The value under `key`, or nullopt when it is missing or null (a failure if required).
    std::optional<QJsonValue> present(const QString &key, bool required);
    std::optional<QString> textValue(const QString &key, bool required);
    std::optional<QJsonArray> arrayValue(const QString &key, bool required);
    void fail(const QString &key, const QString &why);

    QJsonObject m_object;
    QString m_where;
    QString m_error;
};

// Reads a whole array of records strictly: one bad element fails the whole list.
template <typename T>
std::optional<QList<T>> decodeRecordList(const QJsonValue &value, QString *error = nullptr)
{
    if (!value.isArray()) {
        if (error)
            *error = QStringLiteral("expected an array");
        return std::nullopt;
    }
    const QJsonArray array = value.toArray();
    QList<T> out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString why;
        std::optional<T> item = T::fromJson(array.at(i), &why);
        if (!item) {
            if (error)
                *error = QStringLiteral("[%1]: %2").arg(i).arg(why);
            return std::nullopt;
        }
        out.append(std::move(*item));
    }
    return out;
}

template <typename T> QJsonArray encodeRecordList(const QList<T> &records)
{
    QJsonArray array;
    for (const T &record : records)
        array.append(record.toJson());
    return array;
}

// Dates in the orchestration files: ISO-8601 in UTC to the whole second with "Z".
QJsonValue encodeIsoDate(const QDateTime &date);
// Whole-second internet date-times only ("Z" or a "+HH:MM" offset): fractions, a missing
// zone and numbers are refused.
std::optional<QDateTime> decodeStrictIsoDate(const QString &text);

// The file form: pretty-printed, keys sorted, forward slashes escaped as "\/" (readers
// accept both forms, so files edited by hand still load).
QByteArray encodeOrchestrationDocument(const QJsonValue &value);
// Writes every "/" of serialised JSON as "\/". A slash can only stand inside a string
// there, so this changes no value.
QByteArray escapeForwardSlashes(const QByteArray &json);
// One JSON string literal, quoted and escaped, slashes included.
QByteArray encodeJsonString(const QString &text);
// Parses a whole document; nullopt (with the reason in `error`) when it is not JSON.
std::optional<QJsonValue> parseDocument(const QByteArray &bytes, QString *error = nullptr);

} // namespace kestrove::model
