#include "gateway/PersonalGatewayHTTPServer.h"

#include "gateway/PersonalGatewayRequestParser.h"
#include "platform/MainThread.h"
#include "relay/TcpListener.h"

#include <QLoggingCategory>
#include <QThread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>
#include <vector>

#include <poll.h>

namespace kestrove::gateway {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

Q_LOGGING_CATEGORY(lcServer, "kestrove.gateway.server")

constexpr std::size_t kReadChunk = 65536;

PersonalGatewayHTTPResponse layerError(int status, const char *code, const char *message)
{
    return PersonalGatewayHTTPResponse::error(
        status, QString::fromLatin1(code), QString::fromLatin1(message));
}

const PersonalGatewayHTTPResponse &badRequest()
{
    static const PersonalGatewayHTTPResponse response
        = layerError(400, "bad_request", "The HTTP request is invalid.");
    return response;
}

const PersonalGatewayHTTPResponse &incompleteRequest()
{
    static const PersonalGatewayHTTPResponse response
        = layerError(400, "incomplete_request", "The HTTP request ended early.");
    return response;
}

const PersonalGatewayHTTPResponse &tooLarge()
{
    static const PersonalGatewayHTTPResponse response
        = layerError(413, "request_too_large", "The request body is too large.");
    return response;
}

bool wouldBlock(const error_code &ec)
{
    return ec == net::error::would_block || ec == net::error::try_again;
}

std::chrono::milliseconds ms(int value)
{
    return std::chrono::milliseconds(value);
}

} // namespace

class PersonalGatewayConnection;

// Lets completions called on any thread reach the server's loop while it exists.
struct PersonalGatewayWorkerGate
{
    std::mutex mutex;
    net::io_context *io = nullptr;
};

// The listening socket and every connection, all on the server's one thread.
class PersonalGatewayServerWorker
{
public:
    explicit PersonalGatewayServerWorker(PersonalGatewayHTTPServer::Settings settings);
    ~PersonalGatewayServerWorker();

    // Runs `work` on the server's thread and waits for it.
    template <class Work> auto call(Work work) -> decltype(work())
    {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        net::post(m_io, [&task] { task(); });
        return result.get();
    }

    // Returns the bound port, or the error text.
    std::variant<quint16, QString> listen(PersonalGatewayListenMode mode, quint16 port,
        PersonalGatewayHTTPServer::RequestHandler handler);
    void closeListener();

    void connectionClosed(quint64 id);
    void dispatch(
        const std::shared_ptr<PersonalGatewayConnection> &connection, PersonalGatewayHTTPRequest);

    const PersonalGatewayHTTPServer::Settings &settings() const { return m_settings; }
    net::io_context &io() { return m_io; }
    // The one chunk every connection reads into: they all run on this worker's thread. Made
    // when the first connection reads, and kept. (Not a thread_local: a buffer in the
    // program's static thread storage is zeroed on the creation of every thread of the
    // process, the window's included, 64 KiB each.)
    char *readChunk()
    {
        if (!m_readChunk)
            m_readChunk = std::make_unique_for_overwrite<char[]>(kReadChunk);
        return m_readChunk.get();
    }

private:
    void acceptPending();
    void waitForConnections();
    // Whether a newcomer could be taken now: below the limit, or some head that may be
    // given up.
    bool accepting() const;
    // Full with only new heads: tries again when the first of them may be given up.
    void retryWhenAHeadMayGo();
    bool connectionWaiting() const;
    // Closes the incomplete head (from `address` only, when given) that has gone longest
    // without a new byte; false when there is none.
    bool evictStalestHead(std::optional<quint32> address);

    net::io_context m_io { 1 };
    net::executor_work_guard<net::io_context::executor_type> m_work { m_io.get_executor() };
    PersonalGatewayHTTPServer::Settings m_settings;
    std::shared_ptr<PersonalGatewayWorkerGate> m_gate;
    PersonalGatewayHTTPServer::RequestHandler m_handler;
    std::unique_ptr<tcp::acceptor> m_acceptor;
    // Which listener a pending wait belongs to, so a replaced one's wait changes nothing.
    quint64 m_listenerGeneration = 0;
    bool m_waitingForConnections = false;
    net::steady_timer m_acceptRetry { m_io };
    std::unordered_map<quint64, std::shared_ptr<PersonalGatewayConnection>> m_connections;
    quint64 m_nextId = 1;
    std::unique_ptr<char[]> m_readChunk;
    std::unique_ptr<QThread> m_thread;
};

// One accepted connection: reads and parses one request, hands it over, writes the one
// answer, shuts its write side and drains the peer briefly before closing.
class PersonalGatewayConnection : public std::enable_shared_from_this<PersonalGatewayConnection>
{
public:
    enum class Phase { reading, waiting, writing, lingering, closed };

    PersonalGatewayConnection(
        PersonalGatewayServerWorker &worker, quint64 id, tcp::socket socket, quint32 address)
        : m_worker(worker)
        , m_id(id)
        , m_socket(std::move(socket))
        , m_address(address)
        , m_acceptedAt(Clock::now())
        , m_lastProgress(m_acceptedAt)
        , m_deadline(worker.io())
        // The head may grow to the whole request's limit; that check comes first.
        , m_parser(std::uint32_t(PersonalGatewayHTTPServer::kMaximumBufferedRequest + 1))
    {
    }

    void start()
    {
        error_code ignored;
        m_socket.non_blocking(true, ignored);
        armDeadline(m_worker.settings().headTimeoutMs);
        // A request already here is taken at once, so a burst of newcomers from one address
        // does not count as heads still arriving.
        onReadable();
    }

    quint32 address() const { return m_address; }
    quint64 id() const { return m_id; }
    // Still waiting for the end of its head: the only kind of connection given up for a
    // newcomer, since every other one has a request in hand.
    bool headIncomplete() const { return m_phase == Phase::reading && !m_parser.is_header_done(); }
    Clock::time_point lastProgress() const { return m_lastProgress; }
    // A head that has sent nothing yet is given up only once its grace is over.
    bool mayBeGivenUp(Clock::time_point now) const
    {
        return headIncomplete()
            && (m_received > 0
                || now - m_acceptedAt
                    >= std::chrono::milliseconds(m_worker.settings().newHeadGraceMs));
    }
    // When a head that has sent nothing yet may first be given up.
    Clock::time_point graceEnds() const
    {
        return m_acceptedAt + std::chrono::milliseconds(m_worker.settings().newHeadGraceMs);
    }
    void evict() { close(); }
    // Takes in what has already arrived, so bytes waiting in the system count as progress.
    void readArrived()
    {
        if (m_phase == Phase::reading)
            onReadable();
    }

    void respond(const PersonalGatewayHTTPResponse &response)
    {
        if (m_phase == Phase::closed || m_phase == Phase::writing || m_phase == Phase::lingering)
            return;
        m_deadline.cancel();
        m_buffer = {};
        m_out = response.serialize();
        m_written = 0;
        m_phase = Phase::writing;
        flush();
    }

    // Closes without a word, as the server goes.
    void abandon()
    {
        m_phase = Phase::closed;
        m_deadline.cancel();
        error_code ignored;
        m_socket.close(ignored);
    }

private:
    void onReadable()
    {
        const auto self = shared_from_this();
        // Every connection of the worker reads into its one chunk; only bytes the parser
        // could not take yet are kept by the connection.
        char *const chunk = m_worker.readChunk();
        for (;;) {
            if (m_phase == Phase::closed)
                return;
            error_code ec;
            const std::size_t n = m_socket.read_some(net::buffer(chunk, kReadChunk), ec);
            if (!ec) {
                // Once the request is taken, what follows it is read and dropped.
                if (m_phase == Phase::reading) {
                    m_received += qint64(n);
                    m_lastProgress = Clock::now();
                    if (!take(chunk, n))
                        return;
                }
                continue;
            }
            if (ec == net::error::interrupted)
                continue;
            if (wouldBlock(ec)) {
                waitReadable();
                return;
            }
            onEndOfInput(ec != net::error::eof);
            return;
        }
    }

    void waitReadable()
    {
        if (m_readWaiting)
            return;
        m_readWaiting = true;
        m_socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
            self->m_readWaiting = false;
            if (!ec)
                self->onReadable();
        });
    }

    // Gives the parser what arrived; false when reading should stop for now.
    bool take(const char *data, std::size_t size)
    {
        if (m_received > PersonalGatewayHTTPServer::kMaximumBufferedRequest) {
            respond(tooLarge());
            return false;
        }
        // Bytes kept from earlier reads come first; else the parser reads the chunk itself.
        const bool kept = m_buffer.size() > 0;
        if (kept)
            m_buffer.commit(net::buffer_copy(m_buffer.prepare(size), net::buffer(data, size)));
        net::const_buffer input = kept ? m_buffer.data() : net::const_buffer(data, size);
        std::size_t taken = 0;
        while (input.size() > 0) {
            const bool hadHead = m_parser.is_header_done();
            error_code ec;
            const std::size_t used = m_parser.feed(input, ec);
            input += used;
            taken += used;
            if (ec && ec != http::error::need_more) {
                // A body refused for its size is a broken framing when the head announced
                // it, and too large when chunks grew past the limit.
                respond(ec == http::error::body_limit && !m_parser.contentLengthGiven()
                        ? tooLarge()
                        : badRequest());
                return false;
            }
            if (!hadHead && m_parser.is_header_done() && !m_parser.is_done())
                armDeadline(m_worker.settings().bodyTimeoutMs);
            if (m_parser.is_done()) {
                m_deadline.cancel();
                m_phase = Phase::waiting;
                m_buffer = {};
                m_worker.dispatch(shared_from_this(), m_parser.takeRequest());
                return true;
            }
            if (ec || used == 0)
                break;
        }
        if (kept)
            m_buffer.consume(taken);
        else if (input.size() > 0)
            m_buffer.commit(net::buffer_copy(m_buffer.prepare(input.size()), input));
        return true;
    }

    void onEndOfInput(bool error)
    {
        m_peerFinished = true;
        switch (m_phase) {
        case Phase::reading:
            respond(incompleteRequest());
            break;
        case Phase::waiting:
        case Phase::writing:
            // The answer still goes out; a reset peer will fail the write instead.
            if (error)
                close();
            break;
        case Phase::lingering:
            close();
            break;
        case Phase::closed:
            break;
        }
    }

    void flush()
    {
        while (m_written < m_out.size()) {
            error_code ec;
            const std::size_t n = m_socket.write_some(
                net::buffer(m_out.constData() + m_written, std::size_t(m_out.size() - m_written)),
                ec);
            if (!ec) {
                m_written += qsizetype(n);
                continue;
            }
            if (ec == net::error::interrupted)
                continue;
            if (wouldBlock(ec)) {
                m_socket.async_wait(
                    tcp::socket::wait_write, [self = shared_from_this()](error_code waitError) {
                        if (waitError)
                            self->close();
                        else
                            self->flush();
                    });
                return;
            }
            close();
            return;
        }
        m_out = {};
        // Closing with unread input would reset the connection and could destroy the
        // answer in flight: shut the write side, drain what the peer still sends, then close.
        error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        if (m_peerFinished) {
            close();
            return;
        }
        m_phase = Phase::lingering;
        armDeadline(m_worker.settings().lingerMs);
    }

    void armDeadline(int timeoutMs)
    {
        m_deadline.expires_after(ms(timeoutMs));
        m_deadline.async_wait([weak = weak_from_this()](error_code ec) {
            if (ec)
                return;
            if (const auto self = weak.lock())
                self->onDeadline();
        });
    }

    void onDeadline()
    {
        if (m_phase == Phase::reading)
            respond(incompleteRequest());
        else if (m_phase == Phase::lingering)
            close();
    }

    void close()
    {
        if (m_phase == Phase::closed)
            return;
        const auto self = shared_from_this();
        abandon();
        m_worker.connectionClosed(m_id);
    }

    PersonalGatewayServerWorker &m_worker;
    quint64 m_id;
    tcp::socket m_socket;
    quint32 m_address;
    Clock::time_point m_acceptedAt;
    Clock::time_point m_lastProgress;
    net::steady_timer m_deadline;
    Phase m_phase = Phase::reading;
    boost::beast::flat_buffer m_buffer;
    qint64 m_received = 0;
    PersonalGatewayRequestParser m_parser;
    QByteArray m_out;
    qsizetype m_written = 0;
    bool m_peerFinished = false;
    bool m_readWaiting = false;
};

// ---------------------------------------------------------------------------------------
// Worker

PersonalGatewayServerWorker::PersonalGatewayServerWorker(
    PersonalGatewayHTTPServer::Settings settings)
    : m_settings(settings)
    , m_gate(std::make_shared<PersonalGatewayWorkerGate>())
{
    m_gate->io = &m_io;
    m_thread.reset(QThread::create([this] { m_io.run(); }));
    m_thread->setObjectName(QStringLiteral("com.kestrove.personal-gateway"));
    m_thread->start();
}

PersonalGatewayServerWorker::~PersonalGatewayServerWorker()
{
    {
        const std::lock_guard lock(m_gate->mutex);
        m_gate->io = nullptr;
    }
    call([this] {
        closeListener();
        m_acceptRetry.cancel();
        for (const auto &[id, connection] : m_connections)
            connection->abandon();
        m_connections.clear();
    });
    m_io.stop();
    m_thread->wait();
}

std::variant<quint16, QString> PersonalGatewayServerWorker::listen(
    PersonalGatewayListenMode mode, quint16 port, PersonalGatewayHTTPServer::RequestHandler handler)
{
    closeListener();
    m_handler = std::move(handler);
    const tcp::endpoint endpoint(mode == PersonalGatewayListenMode::localhost
            ? net::ip::address(net::ip::address_v4::loopback())
            : net::ip::address(net::ip::address_v4::any()),
        port);
    auto acceptor = std::make_unique<tcp::acceptor>(m_io);
    error_code ec
        = relay::openListener(*acceptor, endpoint, net::socket_base::max_listen_connections);
    if (!ec)
        acceptor->non_blocking(true, ec);
    if (ec)
        return QString::fromStdString(ec.message());
    const quint16 bound = acceptor->local_endpoint(ec).port();
    m_acceptor = std::move(acceptor);
    ++m_listenerGeneration;
    acceptPending();
    return bound;
}

void PersonalGatewayServerWorker::closeListener()
{
    ++m_listenerGeneration;
    m_waitingForConnections = false;
    if (m_acceptor) {
        error_code ignored;
        m_acceptor->close(ignored);
        m_acceptor.reset();
    }
}

bool PersonalGatewayServerWorker::connectionWaiting() const
{
    pollfd listening { m_acceptor->native_handle(), POLLIN, 0 };
    return ::poll(&listening, 1, 0) > 0 && (listening.revents & POLLIN);
}

bool PersonalGatewayServerWorker::accepting() const
{
    if (int(m_connections.size()) < m_settings.maxConnections)
        return true;
    const auto now = Clock::now();
    for (const auto &[id, connection] : m_connections) {
        if (connection->mayBeGivenUp(now))
            return true;
    }
    return false;
}

void PersonalGatewayServerWorker::retryWhenAHeadMayGo()
{
    std::optional<Clock::time_point> first;
    for (const auto &[id, connection] : m_connections) {
        if (connection->headIncomplete() && (!first || connection->graceEnds() < *first))
            first = connection->graceEnds();
    }
    if (!first)
        return;
    m_acceptRetry.expires_at(*first);
    m_acceptRetry.async_wait([this, generation = m_listenerGeneration](error_code waitError) {
        if (!waitError && generation == m_listenerGeneration)
            acceptPending();
    });
}

bool PersonalGatewayServerWorker::evictStalestHead(std::optional<quint32> address)
{
    // A head whose bytes have arrived but were not read yet is not stale: read them first.
    std::vector<std::shared_ptr<PersonalGatewayConnection>> candidates;
    for (const auto &[id, connection] : m_connections) {
        if (connection->headIncomplete() && (!address || connection->address() == *address))
            candidates.push_back(connection);
    }
    for (const auto &candidate : candidates)
        candidate->readArrived();
    PersonalGatewayConnection *stalest = nullptr;
    const auto now = Clock::now();
    for (const auto &[id, connection] : m_connections) {
        if (!connection->mayBeGivenUp(now) || (address && connection->address() != *address))
            continue;
        if (!stalest || connection->lastProgress() < stalest->lastProgress())
            stalest = connection.get();
    }
    if (!stalest)
        return false;
    stalest->evict();
    return true;
}

void PersonalGatewayServerWorker::acceptPending()
{
    while (m_acceptor) {
        // Full: a waiting newcomer takes the place of the stalest head, if there is one.
        if (int(m_connections.size()) >= m_settings.maxConnections) {
            if (!connectionWaiting())
                break;
            if (!evictStalestHead(std::nullopt)) {
                retryWhenAHeadMayGo();
                break;
            }
        }
        error_code ec;
        tcp::endpoint peer;
        tcp::socket socket(m_io);
        m_acceptor->accept(socket, peer, ec);
        if (ec == net::error::interrupted || ec == net::error::connection_aborted)
            continue;
        if (wouldBlock(ec))
            break;
        if (ec) {
            // Out of descriptors or similar: try again shortly instead of spinning.
            qCWarning(lcServer, "Personal Gateway accept failed: %s", ec.message().c_str());
            m_acceptRetry.expires_after(std::chrono::milliseconds(50));
            m_acceptRetry.async_wait([this](error_code waitError) {
                if (!waitError)
                    acceptPending();
            });
            return;
        }
        const quint32 address = peer.address().is_v4() ? peer.address().to_v4().to_uint() : 0;
        int incompleteHeads = 0;
        const auto now = Clock::now();
        for (const auto &[id, connection] : m_connections)
            incompleteHeads += connection->mayBeGivenUp(now) && connection->address() == address;
        if (incompleteHeads >= m_settings.maxIncompleteHeadsPerAddress)
            evictStalestHead(address);
        const quint64 id = m_nextId++;
        auto connection
            = std::make_shared<PersonalGatewayConnection>(*this, id, std::move(socket), address);
        m_connections.emplace(id, connection);
        connection->start();
    }
    waitForConnections();
}

void PersonalGatewayServerWorker::waitForConnections()
{
    // At the limit the listener waits only while some head is still arriving (a newcomer
    // can take its place); otherwise later peers wait in the backlog until one closes.
    if (!m_acceptor || m_waitingForConnections || !accepting())
        return;
    m_waitingForConnections = true;
    m_acceptor->async_wait(
        tcp::acceptor::wait_read, [this, generation = m_listenerGeneration](error_code ec) {
            if (generation != m_listenerGeneration)
                return;
            m_waitingForConnections = false;
            if (!ec)
                acceptPending();
        });
}

void PersonalGatewayServerWorker::connectionClosed(quint64 id)
{
    m_connections.erase(id);
    if (m_acceptor && !m_waitingForConnections
        && int(m_connections.size()) < m_settings.maxConnections) {
        // Peers that queued while we were full are taken at once.
        net::post(m_io, [this, generation = m_listenerGeneration] {
            if (generation == m_listenerGeneration && !m_waitingForConnections)
                acceptPending();
        });
    }
}

void PersonalGatewayServerWorker::dispatch(
    const std::shared_ptr<PersonalGatewayConnection> &connection,
    PersonalGatewayHTTPRequest request)
{
    if (!m_handler) {
        connection->respond(layerError(503, "not_ready", "Personal Gateway is not ready."));
        return;
    }
    std::weak_ptr<PersonalGatewayWorkerGate> gate = m_gate;
    std::weak_ptr<PersonalGatewayConnection> target = connection;
    m_handler(std::move(request), [gate, target](PersonalGatewayHTTPResponse response) {
        const auto strong = gate.lock();
        if (!strong)
            return;
        {
            const std::lock_guard lock(strong->mutex);
            if (!strong->io)
                return;
            if (!strong->io->get_executor().running_in_this_thread()) {
                net::post(*strong->io, [target, response = std::move(response)] {
                    if (const auto connection = target.lock())
                        connection->respond(response);
                });
                return;
            }
        }
        // Decided on the server's own thread (a refusal): the answer goes out at once, not
        // behind every handler already queued, which is where a flood's tail latency grew.
        if (const auto connection = target.lock())
            connection->respond(response);
    });
}

// ---------------------------------------------------------------------------------------
// Server

PersonalGatewayHTTPServer::PersonalGatewayHTTPServer(Settings settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
}

PersonalGatewayHTTPServer::~PersonalGatewayHTTPServer() = default;

std::optional<QString> PersonalGatewayHTTPServer::start(
    PersonalGatewayListenMode mode, quint16 port)
{
    ++m_generation;
    m_listening = false;
    m_port = 0;
    // The server's thread starts with its first listener: most starts of the app never
    // open one.
    if (!m_worker)
        m_worker = std::make_unique<PersonalGatewayServerWorker>(m_settings);
    PersonalGatewayServerWorker *worker = m_worker.get();
    RequestHandler handler = onRequest;
    const std::variant<quint16, QString> result
        = worker->call([&] { return worker->listen(mode, port, handler); });
    if (const QString *error = std::get_if<QString>(&result))
        return *error;
    m_listening = true;
    m_port = std::get<quint16>(result);
    const quint64 generation = m_generation;
    // The owner always hears `starting` before `listening`, and nothing from a listener
    // that a later start or stop has replaced.
    platform::postTo(this, [this, generation] {
        report(generation, { PersonalGatewayServerState::starting, {} });
    });
    platform::postTo(this, [this, generation] {
        report(generation, { PersonalGatewayServerState::listening, {} });
    });
    return std::nullopt;
}

void PersonalGatewayHTTPServer::stop()
{
    ++m_generation;
    m_listening = false;
    m_port = 0;
    // Never started: there is no listener to close.
    if (!m_worker)
        return;
    PersonalGatewayServerWorker *worker = m_worker.get();
    worker->call([worker] { worker->closeListener(); });
}

void PersonalGatewayHTTPServer::report(quint64 generation, PersonalGatewayServerState state)
{
    if (generation != m_generation || !onStateChange)
        return;
    onStateChange(std::move(state));
}

} // namespace kestrove::gateway
