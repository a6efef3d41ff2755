#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace kestrove::relay {

// Opens `acceptor` on `endpoint` with local address reuse, so a restart binds the port its
// previous run left in TIME_WAIT, and starts listening with `backlog` places. On failure
// the acceptor is closed again and the system's error returned.
inline boost::system::error_code openListener(boost::asio::ip::tcp::acceptor &acceptor,
    const boost::asio::ip::tcp::endpoint &endpoint, int backlog)
{
    boost::system::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(backlog, ec);
    if (ec) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
    }
    return ec;
}

} // namespace kestrove::relay
