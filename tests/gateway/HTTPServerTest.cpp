// The HTTP layer over real loopback sockets: framing, limits, the answers it gives
// itself, the connection deadlines and limit, and the lingering close.
#include "RawClient.h"

#include "gateway/PersonalGatewayHTTPServer.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestrove::gateway;
using namespace kestrove::testing;

namespace {

// Answers every request with what it received.
void installEcho(PersonalGatewayHTTPServer &server)
{
    server.onRequest = [](PersonalGatewayHTTPRequest request,
                           PersonalGatewayHTTPServer::Completion completion) {
        QJsonObject headers;
        for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
            headers.insert(it.key(), it.value());
        completion(PersonalGatewayHTTPResponse::json(
            QJsonObject { { QStringLiteral("method"), request.method },
                { QStringLiteral("path"), request.path }, { QStringLiteral("headers"), headers },
                { QStringLiteral("bodySize"), int(request.body.size()) },
                { QStringLiteral("bodyStart"), QString::fromLatin1(request.body.left(16)) } },
            200));
    };
}

struct FramingCase
{
    const char *name;
    QList<QByteArray> pieces;
    bool halfClose;
    int status;
    QString code; // error code, for errors
    QString path; // echoed path, for 200
    int bodySize; // echoed body size, for 200
};

QByteArray withBody(const QByteArray &head, qsizetype size)
{
    return head + QByteArray(size, 'b');
}

} // namespace

class HTTPServerTest : public ::testing::Test
{
protected:
    void start(PersonalGatewayHTTPServer::Settings settings = {})
    {
        server = std::make_unique<PersonalGatewayHTTPServer>(settings);
        installEcho(*server);
        ASSERT_FALSE(server->start(PersonalGatewayListenMode::localhost, 0));
        port = server->listeningPort();
        ASSERT_NE(port, 0);
    }

    std::unique_ptr<PersonalGatewayHTTPServer> server;
    quint16 port = 0;
};

TEST_F(HTTPServerTest, FramingEdgeCasesOverRealSockets)
{
    start();
    const QByteArray huge(PersonalGatewayHTTPServer::kMaximumBufferedRequest + 40000, 'h');
    const QList<FramingCase> cases = {
        { "query dropped, method upper-cased",
            { "get /v1/jobs?limit=3 HTTP/1.1\r\nHost: x\r\n\r\n" }, false, 200, {}, "/v1/jobs", 0 },
        { "head and body over several reads",
            { "POST /a HTTP/1.1\r\nContent-Le", "ngth: 5\r\n\r\nhe", "llo" }, false, 200, {}, "/a",
            5 },
        { "body above 64 KiB",
            { withBody("POST /b HTTP/1.1\r\nContent-Length: 200000\r\n\r\n", 200000) }, false, 200,
            {}, "/b", 200000 },
        { "1,048,576 accepted",
            { withBody("POST /c HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", 1048576) }, false,
            200, {}, "/c", 1048576 },
        { "1,048,577 refused",
            { withBody("POST /c HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", 1048577) }, false,
            400, "bad_request", {}, 0 },
        { "letter in Content-Length", { "POST / HTTP/1.1\r\nContent-Length: 1a\r\n\r\n" }, false,
            400, "bad_request", {}, 0 },
        { "negative Content-Length", { "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n" }, false,
            400, "bad_request", {}, 0 },
        { "Content-Length of spaces", { "POST / HTTP/1.1\r\nContent-Length:    \r\n\r\n" }, false,
            400, "bad_request", {}, 0 },
        { "signed Content-Length", { "POST /s HTTP/1.1\r\nContent-Length: +3\r\n\r\nabc" }, false,
            400, "bad_request", {}, 0 },
        { "any letter case frames the body", { "POST /d HTTP/1.1\r\ncOnTeNt-LeNgTh: 3\r\n\r\nabc" },
            false, 200, {}, "/d", 3 },
        { "two Content-Length values that differ",
            { "POST /l HTTP/1.1\r\nContent-Length: 9\r\nContent-Length: 2\r\n\r\nab" }, false, 400,
            "bad_request", {}, 0 },
        { "the same Content-Length twice",
            { "POST /l HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nab" }, false, 200,
            {}, "/l", 2 },
        { "NUL in a header value", { QByteArray("GET /n HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 29) },
            false, 400, "bad_request", {}, 0 },
        { "space before the colon", { "POST /e HTTP/1.1\r\nContent-Length : 3\r\n\r\nabc" }, false,
            400, "bad_request", {}, 0 },
        { "header without colon", { "GET / HTTP/1.1\r\nNoColon\r\n\r\n" }, false, 400,
            "bad_request", {}, 0 },
        { "header with nothing after the colon", { "GET / HTTP/1.1\r\nX-A:\r\n\r\n" }, false, 400,
            "bad_request", {}, 0 },
        { "HTTP/2 request line", { "GET / HTTP/2\r\n\r\n" }, false, 400, "bad_request", {}, 0 },
        { "two-piece request line", { "GET /\r\n\r\n" }, false, 400, "bad_request", {}, 0 },
        { "head not UTF-8", { "GET /\xff\xfe HTTP/1.1\r\n\r\n" }, false, 400, "bad_request", {},
            0 },
        { "target that is only ?", { "GET ? HTTP/1.1\r\n\r\n" }, false, 200, {}, "?", 0 },
        { "target beginning with ?", { "GET ?x=1 HTTP/1.1\r\n\r\n" }, false, 200, {}, "x=1", 0 },
        { "bytes after the message ignored", { "GET /g HTTP/1.1\r\n\r\nGARBAGE" }, false, 200, {},
            "/g", 0 },
        { "peer finished before the blank line", { "GET / HTTP/1.1\r\nHost: x\r\n" }, true, 400,
            "incomplete_request", {}, 0 },
        { "peer finished inside the body", { "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc" },
            true, 400, "incomplete_request", {}, 0 },
        { "endless head", { huge }, false, 413, "request_too_large", {}, 0 },
        { "head terminator split over three reads",
            { "GET /t HTTP/1.1\r\nContent-Length: 2\r", "\n\r", "\nab" }, false, 200, {}, "/t", 2 },
        { "peer finished one byte short", { "GET /t HTTP/1.1\r\nContent-Length: 2\r\n\r\na" }, true,
            400, "incomplete_request", {}, 0 },
    };
    for (const FramingCase &c : cases) {
        SCOPED_TRACE(c.name);
        RawExchange request;
        request.pieces = c.pieces;
        request.halfClose = c.halfClose;
        const RawReply reply = exchange(port, request);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.closedByServer);
        EXPECT_FALSE(reply.reset);
        EXPECT_EQ(reply.body.size(), reply.bytes.size() - reply.bytes.indexOf("\r\n\r\n") - 4);
        if (c.status == 200) {
            EXPECT_EQ(reply.json().value(QStringLiteral("path")).toString(), c.path);
            EXPECT_EQ(reply.json().value(QStringLiteral("body_size")).toInt(), c.bodySize);
        } else {
            EXPECT_EQ(reply.errorCode(), c.code);
        }
    }
}

TEST_F(HTTPServerTest, AmbiguousFramingIsRefusedOverRealSockets)
{
    // Forms that a proxy in front could read as another request than ours: each is refused
    // with 400 and the connection closes. The rows at the limits and the plain chunked body
    // show what stays accepted.
    start();
    const qsizetype limit = PersonalGatewayHTTPServer::kMaximumLineLength;
    const QByteArray longTarget = "/" + QByteArray(limit, 't');
    // Method, target, two spaces and "HTTP/1.1" fill the line exactly.
    const QByteArray fullTarget = "/" + QByteArray(limit - 3 - 10 - 1, 't');
    // Name, colon, space and value fill the line exactly.
    const QByteArray fullValue(limit - 5, 'v');
    struct Case
    {
        const char *name;
        QByteArray request;
        int status;
        QString code;
        int bodySize; // echoed body size, for 200
    };
    const QList<Case> cases = {
        { "Transfer-Encoding, then Content-Length",
            "POST /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n"
            "3\r\nabc\r\n0\r\n\r\n",
            400, "bad_request", 0 },
        { "Content-Length, then Transfer-Encoding",
            "POST /f HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc", 400,
            "bad_request", 0 },
        { "another coding, then Content-Length",
            "POST /f HTTP/1.1\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc", 400,
            "bad_request", 0 },
        { "a coding that does not end in chunked",
            "POST /f HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\nabc", 400, "bad_request",
            0 },
        { "Transfer-Encoding twice",
            "POST /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"
            "\r\n0\r\n\r\n",
            400, "bad_request", 0 },
        { "two Content-Length values in one line",
            "POST /f HTTP/1.1\r\nContent-Length: 3, 4\r\n\r\nabcd", 400, "bad_request", 0 },
        { "two Content-Length lines that differ",
            "POST /f HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 3\r\n\r\nabcd", 400,
            "bad_request", 0 },
        { "folded header line", "GET /f HTTP/1.1\r\nX-A: one\r\n two\r\n\r\n", 400, "bad_request",
            0 },
        { "folded with a tab", "GET /f HTTP/1.1\r\nX-A: one\r\n\ttwo\r\n\r\n", 400, "bad_request",
            0 },
        { "folded after an empty first line", "GET /f HTTP/1.1\r\nX-A:\r\n two\r\n\r\n", 400,
            "bad_request", 0 },
        { "folded Content-Length", "POST /f HTTP/1.1\r\nContent-Length:\r\n 3\r\n\r\nabc", 400,
            "bad_request", 0 },
        { "space before the colon", "GET /f HTTP/1.1\r\nHost : x\r\n\r\n", 400, "bad_request", 0 },
        { "tab before the colon", "GET /f HTTP/1.1\r\nHost\t: x\r\n\r\n", 400, "bad_request", 0 },
        { "request line over the limit", "GET " + longTarget + " HTTP/1.1\r\n\r\n", 400,
            "bad_request", 0 },
        { "header line over the limit",
            "GET /f HTTP/1.1\r\nX-L: " + QByteArray(limit, 'v') + "\r\n\r\n", 400, "bad_request",
            0 },
        { "request line at the limit", "GET " + fullTarget + " HTTP/1.1\r\n\r\n", 200, {}, 0 },
        { "header line at the limit", "GET /f HTTP/1.1\r\nX-L: " + fullValue + "\r\n\r\n", 200, {},
            0 },
        { "chunked body",
            "POST /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n"
            "0\r\n\r\n",
            200, {}, 5 },
        { "chunked body past the limit",
            "POST /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n"
                + QByteArray(0x100001, 'c') + "\r\n0\r\n\r\n",
            413, "request_too_large", 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RawReply reply = exchange(port, c.request);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.closedByServer);
        EXPECT_FALSE(reply.reset);
        if (c.status == 200)
            EXPECT_EQ(reply.json().value(QStringLiteral("body_size")).toInt(), c.bodySize);
        else
            EXPECT_EQ(reply.errorCode(), c.code);
    }
}

TEST_F(HTTPServerTest, HeadersAreLowerCasedTrimmedAndLaterOnesWin)
{
    start();
    const RawReply reply = exchange(
        port, "get /h HTTP/1.1\r\nX-Token: \t one \r\nx-token: two  \r\nAccept: a:b\r\n\r\n");
    ASSERT_EQ(reply.status, 200);
    const QJsonObject echoed = reply.json();
    EXPECT_EQ(echoed.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    const QJsonObject headers = echoed.value(QStringLiteral("headers")).toObject();
    EXPECT_EQ(headers.value(QStringLiteral("x-token")).toString(), QStringLiteral("two"));
    EXPECT_EQ(headers.value(QStringLiteral("accept")).toString(), QStringLiteral("a:b"));
}

TEST_F(HTTPServerTest, WithoutHandlerEveryRequestIsNotReady)
{
    server = std::make_unique<PersonalGatewayHTTPServer>();
    ASSERT_FALSE(server->start(PersonalGatewayListenMode::localhost, 0));
    const RawReply reply = exchange(server->listeningPort(), "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.errorCode(), QStringLiteral("not_ready"));
    EXPECT_EQ(reply.json()["error"].toObject()["message"].toString(),
        QStringLiteral("Personal Gateway is not ready."));

    // The server takes its listener with it.
    const quint16 port = server->listeningPort();
    server.reset();
    EXPECT_EQ(openConnection(port), -1);
}

TEST_F(HTTPServerTest, SilentAndTricklingClientsAreAnsweredAtTheirDeadline)
{
    PersonalGatewayHTTPServer::Settings settings;
    settings.headTimeoutMs = 200;
    settings.bodyTimeoutMs = 300;
    start(settings);

    struct Case
    {
        const char *name;
        QByteArray sent;
    };
    for (const Case &c :
        { Case { "silent", {} }, Case { "head never ends", "GET / HTTP/1.1\r\nHo" },
            Case { "body never ends", "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nab" } }) {
        SCOPED_TRACE(c.name);
        const int fd = openConnection(port);
        ASSERT_GE(fd, 0);
        if (!c.sent.isEmpty()) {
            ASSERT_EQ(::send(fd, c.sent.constData(), size_t(c.sent.size()), 0), c.sent.size());
        }
        const RawReply reply = readToEnd(fd, 5000);
        ::close(fd);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.errorCode(), QStringLiteral("incomplete_request"));
        EXPECT_TRUE(reply.closedByServer);
    }
}

TEST_F(HTTPServerTest, WhenEveryPlaceHoldsARequestTheNextWaitsUntilOneIsAnswered)
{
    // Connections whose requests are in the owner's hands are never given up for a newcomer.
    QMutex mutex;
    QList<PersonalGatewayHTTPServer::Completion> held;
    server = std::make_unique<PersonalGatewayHTTPServer>();
    server->onRequest = [&](PersonalGatewayHTTPRequest request,
                            PersonalGatewayHTTPServer::Completion completion) {
        if (request.path == QLatin1String("/late")) {
            completion(
                PersonalGatewayHTTPResponse::json(QJsonObject { { "path", request.path } }, 200));
            return;
        }
        QMutexLocker lock(&mutex);
        held.append(std::move(completion));
    };
    ASSERT_FALSE(server->start(PersonalGatewayListenMode::localhost, 0));
    port = server->listeningPort();
    auto heldCount = [&] {
        QMutexLocker lock(&mutex);
        return held.size();
    };
    QList<int> busy;
    const QByteArray held_request = "GET /held HTTP/1.1\r\n\r\n";
    for (int i = 0; i < 64; ++i) {
        const int fd = openConnection(port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, held_request.constData(), size_t(held_request.size()), 0),
            held_request.size());
        busy.append(fd);
    }
    ASSERT_TRUE(waitUntil([&] { return heldCount() == 64; }, 20000));

    const int waiting = openConnection(port);
    ASSERT_GE(waiting, 0);
    const QByteArray request = "GET /late HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(waiting, request.constData(), size_t(request.size()), 0), request.size());
    const RawReply early = readToEnd(waiting, 300);
    EXPECT_TRUE(early.bytes.isEmpty());
    EXPECT_FALSE(early.closedByServer);

    {
        QMutexLocker lock(&mutex);
        held.takeFirst()(PersonalGatewayHTTPResponse::json(QJsonObject {}, 200));
    }
    const RawReply served = readToEnd(waiting, 5000);
    ::close(waiting);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.json().value(QStringLiteral("path")).toString(), QStringLiteral("/late"));
    {
        QMutexLocker lock(&mutex);
        for (const auto &completion : std::as_const(held))
            completion(PersonalGatewayHTTPResponse::json(QJsonObject {}, 200));
    }
    for (int fd : busy)
        ::close(fd);
}

TEST_F(HTTPServerTest, ConnectionsOpenedTogetherFromOneAddressAreAllAnswered)
{
    // A client that opens many connections before writing on any of them (a load tool, a
    // proxy) must not see them closed as if they were trickling heads.
    PersonalGatewayHTTPServer::Settings settings;
    settings.newHeadGraceMs = 600000;
    start(settings);
    constexpr int kClients = 32;
    QList<int> clients;
    for (int i = 0; i < kClients; ++i) {
        const int fd = openConnection(port);
        ASSERT_GE(fd, 0);
        clients.append(fd);
    }
    // Connections are accepted in order: once a later one is answered, all of them are taken.
    ASSERT_EQ(exchange(port, "GET /later HTTP/1.1\r\n\r\n").status, 200);
    int answered = 0;
    for (int fd : std::as_const(clients)) {
        const QByteArray request = "GET /together HTTP/1.1\r\n\r\n";
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        answered += readToEnd(fd, 5000).status == 200;
        ::close(fd);
    }
    EXPECT_EQ(answered, kClients);
}

TEST_F(HTTPServerTest, TricklingHeadsGiveWayToAValidRequest)
{
    // The tricklers' own deadline is far beyond the test: only giving way can serve the
    // valid request in time.
    PersonalGatewayHTTPServer::Settings settings;
    settings.headTimeoutMs = 600000;
    start(settings);
    constexpr int kTricklers = 150;
    QList<int> tricklers;
    for (int i = 0; i < kTricklers; ++i) {
        const int fd = openConnection(port);
        ASSERT_GE(fd, 0);
        const QByteArray start = "GET /slow HTTP/1.1\r\nX-Slow: ";
        ::send(fd, start.constData(), size_t(start.size()), MSG_NOSIGNAL);
        tricklers.append(fd);
    }
    // One more byte from each, as a trickler would send.
    for (int fd : std::as_const(tricklers))
        ::send(fd, "s", 1, MSG_NOSIGNAL);

    QElapsedTimer waited;
    waited.start();
    RawExchange valid;
    valid.pieces = { "GET /valid HTTP/1.1\r\n\r\n" };
    valid.timeoutMs = 20000;
    const RawReply reply = exchange(port, valid);
    const qint64 waitMs = waited.elapsed();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json().value(QStringLiteral("path")).toString(), QStringLiteral("/valid"));
    std::printf("[figure] valid request answered after %lld ms beside %d trickling heads\n",
        static_cast<long long>(waitMs), kTricklers);

    // One address keeps only a few heads in the making; the others were closed.
    auto closedCount = [&] {
        int closed = 0;
        for (int fd : std::as_const(tricklers)) {
            char byte;
            const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            closed += n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        }
        return closed;
    };
    EXPECT_TRUE(waitUntil(
        [&] { return closedCount() >= kTricklers - settings.maxIncompleteHeadsPerAddress; }, 20000))
        << closedCount();
    for (int fd : tricklers)
        ::close(fd);
}

TEST_F(HTTPServerTest, AnswerFollowedByUnreadBytesArrivesWhole)
{
    start();
    struct Case
    {
        const char *name;
        QByteArray sent;
        int status;
    };
    const QByteArray trailing(900000, 'z');
    for (const Case &c :
        { Case { "answered request, then more bytes", "GET /x HTTP/1.1\r\n\r\n" + trailing, 200 },
            Case { "refused body", "POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n" + trailing,
                400 } }) {
        SCOPED_TRACE(c.name);
        const RawReply reply = exchange(port, c.sent);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_FALSE(reply.reset);
        EXPECT_TRUE(reply.closedByServer);
        EXPECT_FALSE(reply.json().isEmpty());
    }
}

TEST_F(HTTPServerTest, StoppingKeepsAcceptedConnectionsAndRestartingReportsOnce)
{
    start();
    const int fd = openConnection(port);
    ASSERT_GE(fd, 0);
    // Connections are accepted in order: once a later one is answered, this one is taken.
    ASSERT_EQ(exchange(port, "GET / HTTP/1.1\r\n\r\n").status, 200);
    server->stop();
    const QByteArray request = "GET /after-stop HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), 0), request.size());
    const RawReply reply = readToEnd(fd, 5000);
    ::close(fd);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(openConnection(port), -1);

    QList<PersonalGatewayServerState::Kind> reported;
    server->onStateChange = [&](PersonalGatewayServerState state) { reported.append(state.kind); };
    ASSERT_FALSE(server->start(PersonalGatewayListenMode::localhost, 0));
    ASSERT_FALSE(server->start(PersonalGatewayListenMode::localhost, 0));
    ASSERT_TRUE(waitUntil([&] { return reported.size() >= 2; }));
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(reported,
        (QList<PersonalGatewayServerState::Kind> {
            PersonalGatewayServerState::starting, PersonalGatewayServerState::listening }));
    EXPECT_EQ(exchange(server->listeningPort(), "GET / HTTP/1.1\r\n\r\n").status, 200);
}

TEST(HTTPResponseTest, HeadIsWrittenInItsFixedOrder)
{
    PersonalGatewayHTTPResponse response;
    response.status = 500;
    response.contentType = QStringLiteral("text/plain\r\n");
    response.body = "hi";
    response.headers = { { QStringLiteral("x-b"), QStringLiteral("2") },
        { QStringLiteral("X-A"), QStringLiteral("1\r\nInjected: yes") } };
    EXPECT_EQ(response.serialize(),
        QByteArray("HTTP/1.1 500 Server Error\r\nContent-Type: text/plain\r\n"
                   "Content-Length: 2\r\nCache-Control: no-store\r\n"
                   "X-Content-Type-Options: nosniff\r\nX-A: 1Injected: yes\r\nx-b: 2\r\n"
                   "Connection: close\r\n\r\nhi"));
    const struct
    {
        int status;
        const char *phrase;
    } phrases[] = { { 200, "OK" }, { 201, "Created" }, { 202, "Accepted" }, { 204, "No Content" },
        { 400, "Bad Request" }, { 401, "Unauthorized" }, { 403, "Forbidden" }, { 404, "Not Found" },
        { 409, "Conflict" }, { 413, "Content Too Large" }, { 422, "Unprocessable Content" },
        { 429, "Too Many Requests" }, { 502, "Bad Gateway" }, { 503, "Service Unavailable" },
        { 504, "Gateway Timeout" }, { 418, "Server Error" }, { 500, "Server Error" } };
    for (const auto &row : phrases)
        EXPECT_EQ(reasonPhrase(row.status), QString::fromLatin1(row.phrase)) << row.status;
}

TEST(HTTPResponseTest, JsonIsCompactSortedSnakeCasedAndFallsBackWhenUnencodable)
{
    const PersonalGatewayHTTPResponse response = PersonalGatewayHTTPResponse::json(
        QJsonObject { { QStringLiteral("sessionID"), QStringLiteral("a/b") },
            { QStringLiteral("requestID"), 7 },
            { QStringLiteral("pendingApproval"),
                QJsonObject { { QStringLiteral("siteKeyID"), 1 } } },
            { QStringLiteral("myURLValue"), true } },
        201);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.contentType, QStringLiteral("application/json; charset=utf-8"));
    EXPECT_EQ(response.body,
        QByteArray(R"({"my_url_value":true,"pending_approval":{"site_key_id":1},)"
                   R"("request_id":7,"session_id":"a\/b"})"));

    const PersonalGatewayHTTPResponse failed
        = PersonalGatewayHTTPResponse::json(QJsonArray { qInf() }, 202);
    EXPECT_EQ(failed.status, 202);
    EXPECT_EQ(failed.body,
        QByteArray(
            R"({"error":{"code":"encoding_error","message":"Could not encode the response."}})"));
}
