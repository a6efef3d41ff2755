#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPair>
#include <QString>

namespace kestrove::gateway {

// One parsed request: header names lower-cased, values trimmed, a later duplicate
// replacing an earlier one; the path without its query.
struct PersonalGatewayHTTPRequest
{
    QString method;
    QString path;
    QMap<QString, QString> headers;
    QByteArray body;

    bool hasHeader(const QString &name) const { return headers.contains(name); }
};

// One response, written whole.
struct PersonalGatewayHTTPResponse
{
    int status = 200;
    QByteArray body;
    QString contentType;
    // Extra headers, written after the fixed ones in case-insensitive name order.
    QList<QPair<QString, QString>> headers;

    // A compact JSON answer: keys turned into snake case, sorted, slashes escaped.
    // A value that cannot be encoded (undefined, or a number JSON has no form for)
    // answers the fixed encoding-error body with the same status.
    static PersonalGatewayHTTPResponse json(const QJsonValue &value, int status);
    // The error envelope {"error":{"code":…,"message":…}}.
    static PersonalGatewayHTTPResponse error(
        int status, const QString &code, const QString &message);

    // "HTTP/1.1 …" through the blank line, then the body: what goes on the wire.
    QByteArray serialize() const;
};

// The body of every error answer: {"error":{"code":…,"message":…}}.
struct PersonalGatewayErrorEnvelope
{
    struct Detail
    {
        QString code; // snake case
        QString message; // a sentence for people
    };
    Detail error;

    QJsonValue toJson() const;
};

// What the owner shows about the listener.
struct PersonalGatewayServerState
{
    enum Kind { stopped, starting, listening, failed };
    Kind kind = stopped;
    QString message; // only for `failed`

    bool operator==(const PersonalGatewayServerState &) const = default;
    static PersonalGatewayServerState failedWith(const QString &message)
    {
        return { failed, message };
    }
};

// HTTP's optional white space (spaces and tabs) cut from both ends; other blanks stay.
QString trimSpacesAndTabs(const QString &text);
// "sessionID" -> "session_id", "myURLValue" -> "my_url_value".
QString snakeCase(const QString &key);
// Converts every object key of `value`, at every depth.
QJsonValue snakeCaseKeys(const QJsonValue &value);
QString reasonPhrase(int status);

} // namespace kestrove::gateway

Q_DECLARE_METATYPE(kestrove::gateway::PersonalGatewayServerState)
