/*
 * Builds the gateway's HTTP answers and turns them into bytes. An error is wrapped in its envelope
 * and passed through the same JSON path as any other value: checked for encodability, its keys
 * rewritten, then stored as the body with status and content type. Serializing comes last and
 * derives the length from the finished body. The functions share no changing state, so each result
 * depends on its input alone.
 */
#include "gateway/PersonalGatewayHTTP.h"

#include "model/StrictJson.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace kestrove::gateway {

namespace {

const QByteArray kEncodingError = QByteArrayLiteral(
    R"({"error":{"code":"encoding_error","message":"Could not encode the response."}})");

// Has to run before the value reaches `QJsonDocument`, which writes an infinite or NaN number as
// null instead of reporting it. One bad item at any depth makes the whole value unencodable; an
// empty array or object passes.
bool encodable(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
        return false;
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        return std::all_of(
            array.begin(), array.end(), [](const QJsonValue &item) { return encodable(item); });
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        return std::all_of(
            object.begin(), object.end(), [](const QJsonValue &item) { return encodable(item); });
    }
    default:
        return true;
    }
}

// Keeps a header value on its own line: "a\r\nb: c" becomes "ab: c" and cannot begin another
// header.
QString stripLineBreaks(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

} // namespace

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString snakeCase(const QString &key)
{
    // A run of capitals is one word, except that its last capital starts the next word
    // when a lower-case letter follows it.
    if (key.isEmpty())
        return key;
    QStringList words;
    qsizetype start = 0;
    const qsizetype n = key.size();
    qsizetype i = 0;
    while (i < n) {
        if (!key.at(i).isUpper()) {
            ++i;
            continue;
        }
        // Closes the lower-case stretch before this capital. In "myURLValue" the scan stops at
        // index 2 and stores "my"; a capital at the very start has nothing before it to store.
        if (i > start)
            words.append(key.mid(start, i - start));
        qsizetype j = i;
        while (j < n && key.at(j).isUpper())
            ++j;
        // In "myURLValue" the run "URLV" covers 2 to 5 and a lower-case "a" follows, so "URL" is
        // stored and the next word starts at the "V".
        if (j - i > 1 && j < n && key.at(j).isLower()) {
            words.append(key.mid(i, j - 1 - i));
            start = j - 1;
        } else {
            // A single capital just opens a word that runs on to the next capital. A longer run
            // with no lower-case letter after it is a word by itself: "sessionID" ends in "ID",
            // and "ID2" gives "id_2".
            start = i;
            if (j - i > 1) {
                words.append(key.mid(i, j - i));
                start = j;
            }
        }
        i = j;
    }
    // Stores what is left after the last capital. A key without capitals arrives here whole, so
    // one already in snake case comes out unchanged.
    if (start < n)
        words.append(key.mid(start));
    return words.join(QLatin1Char('_')).toLower();
}

QJsonValue snakeCaseKeys(const QJsonValue &value)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : value.toArray())
            out.append(snakeCaseKeys(item));
        return out;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject out;
        // Two keys that convert to the same name end up as one entry, and the one visited later
        // replaces the earlier.
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(snakeCase(it.key()), snakeCaseKeys(it.value()));
        return out;
    }
    return value;
}

QString reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return QStringLiteral("OK");
    case 201:
        return QStringLiteral("Created");
    case 202:
        return QStringLiteral("Accepted");
    case 204:
        return QStringLiteral("No Content");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 409:
        return QStringLiteral("Conflict");
    case 413:
        return QStringLiteral("Content Too Large");
    case 422:
        return QStringLiteral("Unprocessable Content");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    // Any status not listed, 500 included, gets this phrase, so a new status needs its own case to
    // read correctly.
    default:
        return QStringLiteral("Server Error");
    }
}

PersonalGatewayHTTPResponse PersonalGatewayHTTPResponse::json(const QJsonValue &value, int status)
{
    PersonalGatewayHTTPResponse response;
    response.status = status;
    response.contentType = QStringLiteral("application/json; charset=utf-8");
    if (!encodable(value)) {
        response.body = kEncodingError;
        return response;
    }
    const QJsonValue converted = snakeCaseKeys(value);
    QByteArray body;
    if (converted.isObject()) {
        body = QJsonDocument(converted.toObject()).toJson(QJsonDocument::Compact);
    } else if (converted.isArray()) {
        body = QJsonDocument(converted.toArray()).toJson(QJsonDocument::Compact);
    } else {
        // A bare value: wrap it in an array and take the element's text back out.
        body = QJsonDocument(QJsonArray { converted }).toJson(QJsonDocument::Compact);
        // Drops the brackets: `["a"]` becomes `"a"`.
        body = body.mid(1, body.size() - 2);
    }
    // Safe to do on the finished text because a slash in JSON can only stand inside a string,
    // where `\/` means the same character.
    response.body = model::escapeForwardSlashes(body);
    return response;
}

QJsonValue PersonalGatewayErrorEnvelope::toJson() const
{
    const QJsonObject detail { { QStringLiteral("code"), error.code },
        { QStringLiteral("message"), error.message } };
    return QJsonObject { { QStringLiteral("error"), detail } };
}

PersonalGatewayHTTPResponse PersonalGatewayHTTPResponse::error(
    int status, const QString &code, const QString &message)
{
    return json(PersonalGatewayErrorEnvelope { { code, message } }.toJson(), status);
}

QByteArray PersonalGatewayHTTPResponse::serialize() const
{
    QList<QPair<QString, QString>> extra = headers;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort keeps headers of the same name in the order they were added.
    std::stable_sort(extra.begin(), extra.end(),
        [&](const auto &a, const auto &b) { return collator.compare(a.first, b.first) < 0; });
    QByteArray out;
    out.reserve(256 + body.size());
    out += "HTTP/1.1 ";
    out += QByteArray::number(status);
    out += ' ';
    out += reasonPhrase(status).toUtf8();
    out += "\r\nContent-Type: ";
    out += stripLineBreaks(contentType).toUtf8();
    out += "\r\nContent-Length: ";
    // Counts the bytes of the encoded body, not characters, which is what the receiver needs to
    // find its end.
    out += QByteArray::number(body.size());
    out += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    for (const auto &[name, value] : extra) {
        out += name.toUtf8();
        out += ": ";
        out += stripLineBreaks(value).toUtf8();
        out += "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

} // namespace kestrove::gateway
