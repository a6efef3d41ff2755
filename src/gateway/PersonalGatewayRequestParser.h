#pragma once

#include "gateway/PersonalGatewayHTTP.h"

#include <boost/beast/http/basic_parser.hpp>

#include <optional>

namespace kestrove::gateway {

// Beast's HTTP/1.1 request parser, filling the gateway's request record as the head and
// the body arrive. Beast owns the framing (Content-Length, chunked bodies, the limits);
// this class adds only what the gateway refuses on top of it: a request line or a header
// line over its length limit, a version other than HTTP/1.x, a head that is not UTF-8, a
// header with nothing at all after its colon, a folded header line and Transfer-Encoding
// beside Content-Length, so that no proxy in front can read one request as another.
class PersonalGatewayRequestParser final : public boost::beast::http::basic_parser<true>
{
public:
    using string_view = boost::beast::string_view;
    using error_code = boost::beast::error_code;
    using field = boost::beast::http::field;
    using verb = boost::beast::http::verb;

    static constexpr std::uint64_t kMaximumContentLength = 1048576;
    static constexpr std::size_t kMaximumLineLength = 8192;

    // `headLimit`: the most bytes a head may take before it ends.
    explicit PersonalGatewayRequestParser(std::uint32_t headLimit);

    // Parses what `bytes` holds; returns how much of it was used, as basic_parser::put.
    std::size_t feed(boost::asio::const_buffer bytes, error_code &ec);
    // The body was refused for its size: true when the head announced it with
    // Content-Length (an invalid framing), false when chunks grew past the limit.
    bool contentLengthGiven() const { return m_contentLength; }
    PersonalGatewayHTTPRequest takeRequest() { return std::move(m_request); }

private:
    void on_request_impl(verb method, string_view methodText, string_view target, int version,
        error_code &ec) override;
    void on_response_impl(int, string_view, int, error_code &) override { }
    void on_field_impl(
        field name, string_view nameText, string_view value, error_code &ec) override;
    void on_header_impl(error_code &ec) override;
    void on_body_init_impl(const boost::optional<std::uint64_t> &length, error_code &ec) override;
    std::size_t on_body_impl(string_view body, error_code &ec) override;
    void on_chunk_header_impl(std::uint64_t, string_view, error_code &) override { }
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code &ec) override;
    void on_finish_impl(error_code &) override { }
    // The text of a request line's target or of a header's value, when its line is within
    // the limit and the text is UTF-8; else nothing, with `ec` set.
    static std::optional<QString> lineText(
        string_view text, std::size_t lineLength, error_code &ec);

    PersonalGatewayHTTPRequest m_request;
    bool m_contentLength = false;
    bool m_transferEncoding = false;
    // The bytes of the current feed, so a field's value can be placed in what arrived.
    const char *m_inputBegin = nullptr;
    const char *m_inputEnd = nullptr;
};

} // namespace kestrove::gateway
