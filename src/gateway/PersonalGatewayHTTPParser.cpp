/*
 * Finds where an HTTP/1.x request ends in a byte buffer and turns a complete one into a request
 * value. The framer is fed the growing buffer after each read, looks for the blank line that
 * closes the head, and then remembers the total length. Parsing repeats the search and length
 * check on the bytes it is given, so it does not depend on the framer having run. Lengths count
 * head, blank line and body together.
 */
#include "gateway/PersonalGatewayHTTPParser.h"

#include <QStringDecoder>
#include <QStringList>

namespace kestrove::gateway {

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

namespace {

const QByteArray kTerminator = QByteArrayLiteral("\r\n\r\n");

// Splits at the first `separator` that follows a non-empty piece, leaving out empty
// pieces: ":a:b" gives "a" and "b", "a:" gives "a" alone.
QStringList splitOnce(const QString &text, QChar separator)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != separator)
            continue;
        if (i > start) {
            out.append(text.mid(start, i - start));
            start = i + 1;
            break;
        }
        start = i + 1;
    }
    if (start < text.size())
        out.append(text.mid(start));
    return out;
}

// `headEnd` is the offset just past the blank line. The terminator is cut off so that splitting
// into lines leaves no empty last line, which `parse` would reject as a malformed header.
std::optional<QString> decodeHead(const QByteArray &bytes, qsizetype headEnd)
{
    // Stateless makes a UTF-8 sequence cut off at the end count as an error instead of being held
    // for a later call. The decoding happens on assignment to `head`, so `hasError()` is
    // meaningful only after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString head = decoder(QByteArrayView(bytes.constData(), headEnd - kTerminator.size()));
    if (decoder.hasError())
        return std::nullopt;
    return head;
}

// A decimal integer with an optional sign, nothing else; nothing on overflow.
std::optional<qint64> decimal(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // Tested before multiplying, so the sum cannot overflow. The bound is 922337203685477579,
        // and ten times that plus 9 still fits. It errs on the strict side: the few values from
        // 9223372036854775800 up to the maximum are refused as well.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return negative ? -value : value;
}

} // namespace

qsizetype PersonalGatewayHTTPParser::headEnd(const QByteArray &bytes, qsizetype from)
{
    // The framer passes a negative start while fewer than three bytes have been scanned, hence the
    // clamp to 0.
    const qsizetype at = bytes.indexOf(kTerminator, std::max<qsizetype>(0, from));
    return at < 0 ? -1 : at + kTerminator.size();
}

qint64 PersonalGatewayHTTPParser::messageLength(const QByteArray &bytes, qsizetype end)
{
    // A NUL in the head, or two Content-Length values that disagree, would be read one
    // way here and another way by a proxy in front: such a head is refused, not guessed at.
    if (QByteArrayView(bytes.constData(), end).contains('\0'))
        return kInvalid;
    const std::optional<QString> head = decodeHead(bytes, end);
    if (!head)
        return kInvalid;
    const QStringList lines = head->split(QStringLiteral("\r\n"));
    std::optional<qint64> contentLength;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList pieces = splitOnce(lines.at(i), QLatin1Char(':'));
        if (pieces.size() != 2 || pieces.at(0).toLower() != QLatin1String("content-length"))
            continue;
        const QString value = trimSpacesAndTabs(pieces.at(1));
        const std::optional<qint64> length = decimal(value);
        if (!length || *length < 0 || *length > kMaximumContentLength)
            return kInvalid;
        // Repeats are compared as numbers: "5" and "+5" agree, "5" and "6" refuse the message.
        if (contentLength && *contentLength != *length)
            return kInvalid;
        contentLength = *length;
    }
    // Without a Content-Length the message ends with its head: a 40-byte head gives 40, and with a
    // length of 10 it gives 50.
    return qint64(end) + contentLength.value_or(0);
}

std::optional<qint64> PersonalGatewayHTTPParser::expectedMessageLength(const QByteArray &bytes)
{
    const qsizetype end = headEnd(bytes);
    if (end < 0)
        return std::nullopt;
    return messageLength(bytes, end);
}

std::optional<PersonalGatewayHTTPRequest> PersonalGatewayHTTPParser::parse(const QByteArray &bytes)
{
    const qsizetype end = headEnd(bytes);
    if (end < 0)
        return std::nullopt;
    const qint64 total = messageLength(bytes, end);
    // Refuses an invalid head as well as a body that has not fully arrived.
    if (total < 0 || bytes.size() < total)
        return std::nullopt;
    const std::optional<QString> head = decodeHead(bytes, end);
    if (!head)
        return std::nullopt;
    const QStringList lines = head->split(QStringLiteral("\r\n"));
    // Repeated spaces are tolerated, but exactly three parts must remain: method, target and
    // version.
    const QStringList requestLine = lines.at(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith(QLatin1String("HTTP/1.")))
        return std::nullopt;
    PersonalGatewayHTTPRequest request;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList pieces = splitOnce(lines.at(i), QLatin1Char(':'));
        if (pieces.size() != 2)
            return std::nullopt;
        request.headers.insert(pieces.at(0).toLower(), trimSpacesAndTabs(pieces.at(1)));
    }
    const QString target = requestLine.at(1);
    const QStringList targetPieces = splitOnce(target, QLatin1Char('?'));
    // "/jobs?x=1" gives "/jobs". A target of only "?" yields no pieces and is kept as it stands.
    request.path = targetPieces.isEmpty() ? target : targetPieces.at(0);
    request.method = requestLine.at(0).toUpper();
    // Bytes past the announced length are left out of the body.
    request.body = bytes.mid(end, total - end);
    return request;
}

// Expects the same buffer each time, only longer, because `m_scanned` is an offset into it. Once
// set, the length is returned for every later call, a refusal included, so one framer serves one
// message.
std::optional<qint64> PersonalGatewayHTTPFramer::update(const QByteArray &buffer)
{
    if (m_length)
        return m_length;
    // The terminator may straddle the previous read's end: look back three bytes.
    const qsizetype end = PersonalGatewayHTTPParser::headEnd(buffer, m_scanned - 3);
    if (end < 0) {
        // If 100 bytes end in "\r\n\r" and the next read brings "\n", the search resumes at 97 and
        // finds the terminator there.
        m_scanned = buffer.size();
        return std::nullopt;
    }
    m_length = PersonalGatewayHTTPParser::messageLength(buffer, end);
    return m_length;
}

} // namespace kestrove::gateway
