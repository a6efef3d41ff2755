#pragma once

#include "model/JsonCoding.h"
#include "model/JsonTextWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrove::remote {

// The wire's JSON: compact, keys in field order, optional fields left out (never null),
// times as seconds since 1970 (the wire is not a stored record: no 2001 reference),
// integers whole. A number that is not finite cannot be written, and the whole message
// then fails to encode.
class RemoteJsonWriter
{
public:
    explicit RemoteJsonWriter(qsizetype reserve = 0)
        : m_out(reserve)
    {
    }

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    QByteArray take() { return m_out.take(); }

    void beginObject() { m_out.beginObject(); }
    void endObject() { m_out.endObject(); }
    // The key of the value written next (for records written by free functions).
    void key(const char *key) { m_out.key(key); }

    void text(const char *key, const QString &value);
    void optionalText(const char *key, const std::optional<QString> &value);
    void integer(const char *key, qint64 value);
    void optionalInteger(const char *key, const std::optional<qint64> &value);
    void boolean(const char *key, bool value);
    void optionalBoolean(const char *key, const std::optional<bool> &value);
    void number(const char *key, double value);
    void optionalNumber(const char *key, const std::optional<double> &value);
    void time(const char *key, const QDateTime &value);
    void optionalTime(const char *key, const std::optional<QDateTime> &value);
    void textList(const char *key, const QStringList &values);

    template <typename T> void record(const char *key, const T &value)
    {
        m_out.key(key);
        value.write(*this);
    }
    template <typename T> void optionalRecord(const char *key, const std::optional<T> &value)
    {
        if (value)
            record(key, *value);
    }
    template <typename T> void records(const char *key, const QList<T> &values)
    {
        m_out.key(key);
        m_out.beginArray();
        for (const T &value : values)
            value.write(*this);
        m_out.endArray();
    }
    template <typename T>
    void optionalRecords(const char *key, const std::optional<QList<T>> &values)
    {
        if (values)
            records(key, *values);
    }

    // A value that is already JSON text (a record written before), copied as it is.
    void raw(QByteArrayView json) { m_out.raw(json); }

    void fail(const char *key, const QString &why);

private:
    void writeNumber(const char *key, double value);

    model::JsonTextWriter m_out;
    QString m_error;
};

// Writes `record` through its kept form: the text kept from an earlier write when there is
// one, else the record's fields, then kept. A record whose text cannot be written (it then
// fails the whole message) is written into `writer` itself and nothing is kept.
template <typename T, typename Form>
void writeKept(RemoteJsonWriter &writer, const Form &form, const T &record, qsizetype reserve)
{
    if (!form.isKept()) {
        record.writeFields(writer);
        return;
    }
    QByteArray json = form.text();
    if (json.isNull()) {
        RemoteJsonWriter own(reserve);
        record.writeFields(own);
        if (!own.ok()) {
            record.writeFields(writer);
            return;
        }
        json = own.take();
        form.keep(json);
    }
    writer.raw(json);
}

// Times on the wire: seconds since 1970-01-01T00:00:00Z, with a fraction when there is one.
double toUnixSeconds(const QDateTime &time);
std::optional<QDateTime> fromUnixSeconds(double seconds);

// Reads a time with the model's strict reader: a number, or the record fails.
QDateTime readTime(model::JsonReader &reader, const char *key);
std::optional<QDateTime> readOptionalTime(model::JsonReader &reader, const char *key);
QStringList readTextList(model::JsonReader &reader, const char *key);

// An optional flag: none when the key is missing or null; anything but a boolean fails.
std::optional<bool> readOptionalBool(
    model::JsonReader &reader, const QJsonValue &json, const char *key);

// An optional array of records: none when the key is missing or null, else read strictly.
template <typename T>
std::optional<QList<T>> readOptionalList(
    model::JsonReader &reader, const QJsonValue &json, const char *key)
{
    const QJsonValue value = json.toObject().value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return reader.list<T>(key);
}

// Parses the JSON text of one wire object.
std::optional<QJsonValue> parseWireObject(const QByteArray &json, QString *error);

} // namespace kestrove::remote
