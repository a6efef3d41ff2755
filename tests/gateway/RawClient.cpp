/*
 * Sends raw bytes to a server on the loopback interface and records what comes back, so a test
 * controls how a request is split and ended. An exchange connects, writes its pieces in order,
 * optionally shuts down the sending side, then reads until the stream ends or a receive fails. The
 * collected bytes are parsed only afterwards, and the way the connection ended is kept beside
 * them.
 */
#include "RawClient.h"

#include "support/TestSupport.h"

#include <QJsonDocument>

#include <arpa/inet.h>
#include <cerrno>
#include <future>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace kestrove::testing {

QJsonObject RawReply::json() const
{
    // A body that is not a JSON object gives an empty object, so errorCode() then gives an empty
    // string.
    return QJsonDocument::fromJson(body).object();
}

QString RawReply::errorCode() const
{
    return json()
        .value(QStringLiteral("error"))
        .toObject()
        .value(QStringLiteral("code"))
        .toString();
}

RawReply parseReply(const QByteArray &bytes)
{
    RawReply reply;
    reply.bytes = bytes;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    // Without a complete header block only the raw bytes are filled in.
    if (end < 0)
        return reply;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    reply.statusLine = QString::fromUtf8(lines.value(0)).trimmed();
    // "HTTP/1.1 404 Not Found" gives 404; a missing or non-numeric second field gives 0.
    reply.status = reply.statusLine.section(QLatin1Char(' '), 1, 1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i)).chopped(1);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        reply.headers.append({ line.left(colon), line.mid(colon + 2) });
    }
    reply.body = bytes.mid(end + 4);
    return reply;
}

int openConnection(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Nagle's algorithm could hold back a small piece and merge it with the next one.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

RawReply readToEnd(int fd, int timeoutMs)
{
    // 2500 ms becomes 2 s and 500000 us. The limit applies to each recv, not to the whole reply.
    timeval tv { timeoutMs / 1000, (timeoutMs % 1000) * 1000 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    QByteArray bytes;
    bool closed = false;
    bool reset = false;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            bytes.append(chunk, n);
            continue;
        }
        if (n == 0)
            closed = true;
        else if (errno == EINTR)
            continue;
        else if (errno == ECONNRESET)
            reset = true;
        // A timeout also ends here, leaving both flags false and keeping the bytes received so
        // far.
        break;
    }
    RawReply reply = parseReply(bytes);
    reply.closedByServer = closed;
    reply.reset = reset;
    return reply;
}

RawReply exchange(quint16 port, const RawExchange &request)
{
    const int fd = openConnection(port);
    if (fd < 0)
        return {};
    for (const QByteArray &piece : request.pieces) {
        qsizetype sent = 0;
        while (sent < piece.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the process.
            const ssize_t n
                = ::send(fd, piece.constData() + sent, size_t(piece.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        if (request.pieces.size() > 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // separate reads
    }
    if (request.halfClose)
        ::shutdown(fd, SHUT_WR);
    RawReply reply;
    if (request.readAnswer)
        reply = readToEnd(fd, request.timeoutMs);
    ::close(fd);
    return reply;
}

RawReply exchange(quint16 port, const QByteArray &request)
{
    RawExchange one;
    one.pieces = { request };
    return exchange(port, one);
}

void runBeside(const std::function<void()> &work, int timeoutMs)
{
    auto done = std::async(std::launch::async, work);
    waitUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        timeoutMs);
    // Blocks until work has finished, even past the timeout, and rethrows its exception in the
    // caller.
    done.get();
}

} // namespace kestrove::testing
