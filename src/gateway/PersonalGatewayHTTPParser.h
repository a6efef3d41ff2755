#pragma once

#include "gateway/PersonalGatewayHTTP.h"

#include <QByteArray>

#include <optional>

namespace kestrove::gateway {

// HTTP's optional white space (spaces and tabs) cut from both ends; other blanks stay.
QString trimSpacesAndTabs(const QString &text);

// Framing and parsing of one HTTP/1.1 request: a head ended by the first CR LF CR LF,
// then exactly Content-Length bytes of body.
class PersonalGatewayHTTPParser
{
public:
    static constexpr qint64 kMaximumContentLength = 1048576;
    static constexpr qint64 kMaximumBufferedRequest = 1048576 + 16384;
    static constexpr qint64 kInvalid = -1;

    // Nothing while the head is incomplete, kInvalid when it cannot be framed, else the
    // whole message's length (head, terminator and body).
    static std::optional<qint64> expectedMessageLength(const QByteArray &bytes);
    // The request, or nothing when the bytes are invalid or not yet complete.
    static std::optional<PersonalGatewayHTTPRequest> parse(const QByteArray &bytes);

    // Where the head ends (just past CR LF CR LF), searching from `from` on; -1 when absent.
    static qsizetype headEnd(const QByteArray &bytes, qsizetype from = 0);
    // The framing of a head whose end is known.
    static qint64 messageLength(const QByteArray &bytes, qsizetype headEnd);
};

// Frames a buffer that grows read by read without scanning the same bytes twice.
class PersonalGatewayHTTPFramer
{
public:
    // Same answers as expectedMessageLength of the whole buffer so far.
    std::optional<qint64> update(const QByteArray &buffer);
    bool headComplete() const { return m_length.has_value(); }

private:
    qsizetype m_scanned = 0;
    std::optional<qint64> m_length;
};

} // namespace kestrove::gateway
