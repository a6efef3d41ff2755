#include "gateway/PersonalGatewayRequestParser.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <string_view>

namespace kestrove::gateway {

namespace http = boost::beast::http;

namespace {

// Strict UTF-8: a head that is not UTF-8 is refused, never read with replacement characters.
std::optional<QString> fromUtf8(boost::beast::string_view text)
{
    const bool ascii = std::all_of(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(QByteArrayView(text.data(), qsizetype(text.size())));
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// The target up to its first "?"; leading question marks are passed over, and a target of
// question marks alone is kept whole.
QString pathOf(const QString &target)
{
    qsizetype begin = 0;
    while (begin < target.size() && target.at(begin) == QLatin1Char('?'))
        ++begin;
    if (begin == target.size())
        return target;
    const qsizetype end = target.indexOf(QLatin1Char('?'), begin);
    return target.mid(begin, end < 0 ? -1 : end - begin);
}

} // namespace

PersonalGatewayRequestParser::PersonalGatewayRequestParser(std::uint32_t headLimit)
{
    header_limit(headLimit);
    body_limit(kMaximumContentLength);
    eager(true);
}

std::size_t PersonalGatewayRequestParser::feed(boost::asio::const_buffer bytes, error_code &ec)
{
    const bool hadHead = is_header_done();
    m_inputBegin = static_cast<const char *>(bytes.data());
    m_inputEnd = m_inputBegin + bytes.size();
    const std::size_t used = put(bytes, ec);
    if ((!ec || ec == http::error::need_more) && !hadHead && is_header_done()) {
        // Beast takes a head only once all of it has arrived, so it starts these bytes. A
        // line that begins with a blank continues the previous one (obsolete folding),
        // which Beast would join; such a head is refused.
        const std::string_view received(m_inputBegin, bytes.size());
        const std::string_view head = received.substr(0, received.find("\r\n\r\n"));
        if (head.find("\r\n ") != std::string_view::npos
            || head.find("\r\n\t") != std::string_view::npos)
            ec = http::error::bad_value;
    }
    m_inputBegin = m_inputEnd = nullptr;
    return used;
}

void PersonalGatewayRequestParser::on_request_impl(
    verb, string_view methodText, string_view target, int version, error_code &ec)
{
    if (version / 10 != 1) {
        ec = http::error::bad_version;
        return;
    }
    // Method, target, two spaces and "HTTP/1.1".
    const std::optional<QString> text
        = lineText(target, methodText.size() + target.size() + 10, ec);
    if (!text)
        return;
    m_request.method
        = QString::fromLatin1(methodText.data(), qsizetype(methodText.size())).toUpper();
    m_request.path = pathOf(*text);
}

void PersonalGatewayRequestParser::on_field_impl(
    field name, string_view nameText, string_view value, error_code &ec)
{
    // A value that is empty because nothing at all follows the colon is a broken line;
    // blanks after the colon make a value that is only empty.
    if (value.empty() && value.data() > m_inputBegin && value.data() < m_inputEnd
        && value.data()[-1] == ':') {
        ec = http::error::bad_value;
        return;
    }
    const std::optional<QString> text = lineText(value, nameText.size() + 2 + value.size(), ec);
    if (!text)
        return;
    m_contentLength = m_contentLength || name == field::content_length;
    m_transferEncoding = m_transferEncoding || name == field::transfer_encoding;
    m_request.headers.insert(
        QString::fromLatin1(nameText.data(), qsizetype(nameText.size())).toLower(), *text);
}

std::optional<QString> PersonalGatewayRequestParser::lineText(
    string_view text, std::size_t lineLength, error_code &ec)
{
    std::optional<QString> decoded;
    if (lineLength <= kMaximumLineLength)
        decoded = fromUtf8(text);
    if (!decoded)
        ec = http::error::bad_value;
    return decoded;
}

void PersonalGatewayRequestParser::on_header_impl(error_code &ec)
{
    // Beast refuses some orders of the two headers; every order is refused here, and a
    // transfer coding that does not end in chunked leaves the body's length unknown.
    if (m_transferEncoding && (m_contentLength || !chunked()))
        ec = http::error::bad_transfer_encoding;
}

void PersonalGatewayRequestParser::on_body_init_impl(
    const boost::optional<std::uint64_t> &length, error_code &)
{
    if (length)
        m_request.body.reserve(qsizetype(*length));
}

std::size_t PersonalGatewayRequestParser::on_body_impl(string_view body, error_code &)
{
    m_request.body.append(body.data(), qsizetype(body.size()));
    return body.size();
}

std::size_t PersonalGatewayRequestParser::on_chunk_body_impl(
    std::uint64_t, string_view body, error_code &)
{
    m_request.body.append(body.data(), qsizetype(body.size()));
    return body.size();
}

} // namespace kestrove::gateway
