// The relay's connections on Boost.Beast over Asio, on a thread per core. Each connection
// lives on one thread (every handler of it runs there); the tables of pairs, codes and
// addresses are shared under one lock. A host's message is encoded once and handed to the
// threads of its clients, so the copies to many clients are written in parallel. Every
// template of both libraries is instantiated in this one file, which is kept out of the
// unity batches so that it compiles alone.
#include "relay/RelayServer.h"

#include "relay/TcpListener.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <sched.h>
#include <sys/socket.h>
#include <sys/uio.h>

#if KESTROVE_RELAY_IO_URING
#include <liburing.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kestrove::relay {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

constexpr QStringView kAlphabet = u"23456789ABCDEFGHJKMNPQRSTUVWXYZ";
constexpr qint64 kLookupWindowMs = 60000;
constexpr std::size_t kLookupTableSweep = 4096;
// How long a connection being closed may take to answer the close before it is cut.
constexpr auto kCloseGrace = std::chrono::seconds(2);
// Past this the buffer a connection reads into is given back after each message, so an
// idle connection that once carried a large message does not keep its size.
constexpr std::size_t kKeptReadBuffer = 256 * 1024;
// A retirement notice is one small sealed message; a host names at most this many pairs.
constexpr qsizetype kMaxNoticeBytes = 4096;
constexpr std::size_t kMaxRetiredPerHost = 8;

// A pair id is the first 16 bytes of a digest in URL-safe Base64 without padding.
bool isPairID(const QString &text)
{
    if (text.size() != 22)
        return false;
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            return false;
    }
    return true;
}

// Only the first four characters of a pair id ever reach the output.
QString shortID(const QString &pairID)
{
    return pairID.left(4) + QStringLiteral("…");
}

void log(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// What one sender is counted as: an IPv4 address, or the /64 network of an IPv6 one (a
// single host is usually given a whole /64).
std::string addressKey(const net::ip::address &address)
{
    if (address.is_v4())
        return address.to_v4().to_string();
    const net::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, v6).to_string();
    const auto bytes = v6.to_bytes();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 8; ++i) {
        key += kHex[bytes[i] >> 4];
        key += kHex[bytes[i] & 15];
    }
    return key + "/64";
}

// One whole WebSocket frame as a server sends it (unmasked), encoded once and shared by
// every connection it is written to.
using Frame = std::shared_ptr<const std::string>;

constexpr std::uint8_t kTextOpcode = 0x1;
constexpr std::uint8_t kBinaryOpcode = 0x2;
constexpr std::uint8_t kFinalCloseFrame = 0x88;

// The header of a final, unmasked frame of `size` payload bytes.
void appendHeader(std::string &out, std::uint8_t opcode, std::size_t size)
{
    out.push_back(char(0x80 | opcode));
    if (size < 126) {
        out.push_back(char(size));
    } else if (size <= 0xffff) {
        out.push_back(char(126));
        out.push_back(char(size >> 8));
        out.push_back(char(size & 0xff));
    } else {
        out.push_back(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(char((std::uint64_t(size) >> shift) & 0xff));
    }
}

std::size_t headerSize(std::size_t size)
{
    return size < 126 ? 2 : size <= 0xffff ? 4 : 10;
}

Frame encodeFrame(std::uint8_t opcode, const char *data, std::size_t size)
{
    auto frame = std::make_shared<std::string>();
    frame->reserve(headerSize(size) + size);
    appendHeader(*frame, opcode, size);
    frame->append(data, size);
    return frame;
}

// Calls fn(frame, payload size) for each of the unmasked frames held back to back in
// `frames`, each copied into a frame of its own.
template <class Fn> void splitFrames(const std::string &frames, Fn &&fn)
{
    std::size_t at = 0;
    while (frames.size() - at >= 2) {
        const int shortLength = std::uint8_t(frames[at + 1]) & 0x7f;
        const std::size_t lengthBytes = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
        std::size_t length = std::size_t(shortLength);
        if (lengthBytes > 0) {
            length = 0;
            for (std::size_t i = 0; i < lengthBytes; ++i)
                length = (length << 8) | std::uint8_t(frames[at + 2 + i]);
        }
        const std::size_t whole = 2 + lengthBytes + length;
        fn(std::make_shared<const std::string>(frames, at, whole), length);
        at += whole;
    }
}

Frame textFrame(const QJsonObject &object)
{
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return encodeFrame(kTextOpcode, text.constData(), std::size_t(text.size()));
}

class Connection;

template <class Buffers, class Handler>
void readSome(Connection *connection, const Buffers &buffers, Handler &&handler);
template <class Buffers>
void queueCopy(Connection *connection, const Buffers &buffers, beast::error_code &ec);
net::any_io_executor executorOf(Connection *connection);
void closeAfterWriting(Connection *connection);

// The layer under the WebSocket stream: reads go to the TCP or TLS stream; writes join the
// connection's queue of whole frames, so the stream's own few writes (the upgrade answer,
// pongs, the close frame) and the frames the relay encodes once for many peers go out in
// order through one writer.
class Wire
{
public:
    using executor_type = net::any_io_executor;

    explicit Wire(Connection *connection)
        : m_connection(connection)
    {
    }
    executor_type get_executor() const noexcept { return executorOf(m_connection); }
    Connection *connection() const { return m_connection; }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers &buffers, Token &&token)
    {
        return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
            [connection = m_connection](auto handler, const MutableBuffers &b) {
                readSome(connection, b, std::move(handler));
            },
            token, buffers);
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers &buffers, Token &&token)
    {
        return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
            [connection = m_connection](auto handler, const ConstBuffers &b) {
                beast::error_code ec;
                queueCopy(connection, b, ec);
                const std::size_t size = ec ? 0 : net::buffer_size(b);
                auto executor = net::get_associated_executor(handler, executorOf(connection));
                net::post(executor, beast::bind_front_handler(std::move(handler), ec, size));
            },
            token, buffers);
    }

private:
    Connection *m_connection;
};

// The WebSocket stream ends its connection through here: once the queue is written.
template <class Handler> void async_teardown(beast::role_type, Wire &wire, Handler &&handler)
{
    closeAfterWriting(wire.connection());
    net::post(
        wire.get_executor(), beast::bind_front_handler(std::move(handler), beast::error_code {}));
}

inline void teardown(beast::role_type, Wire &wire, beast::error_code &ec)
{
    closeAfterWriting(wire.connection());
    ec = {};
}

void cutConnection(Connection *connection);

// The stream's own time-outs are off; were one to fire, the connection ends.
inline void beast_close_socket(Wire &wire)
{
    cutConnection(wire.connection());
}

enum class Role { none, host, client, resolve };

// What one thread hands another: a frame forwarded to a connection there, or an action on
// that connection. They are run in the order they were handed over.
struct Delivery
{
    std::shared_ptr<Connection> to;
    Frame frame;
    // The payload bytes of the messages whose frames `frame` holds, back to back.
    std::size_t payload = 0;
    std::function<void()> task;
    std::size_t messages = 1;
};

// The cores this process may run on (a CPU affinity mask or a container's cpuset can leave
// it fewer than the machine has): one thread each.
std::size_t usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return std::size_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// A read's handler with what it is called with, run later on the connection's thread.
class Completion
{
public:
    virtual ~Completion() = default;
    virtual void run() = 0;
};

template <class Handler> class BoundCompletion final : public Completion
{
public:
    BoundCompletion(Handler &&handler, beast::error_code ec, std::size_t size)
        : m_handler(std::move(handler))
        , m_ec(ec)
        , m_size(size)
    {
    }
    void run() override { std::move(m_handler)(m_ec, m_size); }

private:
    Handler m_handler;
    beast::error_code m_ec;
    std::size_t m_size;
};

// Writes a message's bytes without waiting, as far as the socket takes them: the bytes
// written, or -1 with errno.
ssize_t sendWithoutWaiting(int fd, const msghdr &message)
{
    ssize_t sent;
    do {
        sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

// Writes to several sockets in one system call (io_uring) where the system allows it: a
// burst fanned out to many peers otherwise costs a sendmsg per peer, and on a system that
// switches address spaces at each call (page table isolation) the calls cost more than the
// copying. Where io_uring is missing or refused (an old kernel, a seccomp filter), ready()
// is false and the connections write one by one.
class BatchWriter
{
public:
    BatchWriter()
    {
#if KESTROVE_RELAY_IO_URING
        m_open = io_uring_queue_init(kEntries, &m_ring, 0) == 0;
        m_ready = m_open;
#endif
    }
    ~BatchWriter()
    {
#if KESTROVE_RELAY_IO_URING
        // A ring given up after a failure is closed too.
        if (m_open)
            io_uring_queue_exit(&m_ring);
#endif
    }
    BatchWriter(const BatchWriter &) = delete;
    BatchWriter &operator=(const BatchWriter &) = delete;

    bool ready() const
    {
        return m_ready;
    }

    // Sends each message on its socket without waiting, as sendmsg with MSG_DONTWAIT does;
    // results[i] is the bytes the i-th took, or -errno.
    void send(const std::vector<int> &sockets, std::vector<msghdr> &messages,
        std::vector<ssize_t> &results)
    {
        results.assign(sockets.size(), kUnknown);
#if KESTROVE_RELAY_IO_URING
        for (std::size_t from = 0; m_ready && from < sockets.size(); from += kEntries) {
            const std::size_t count = std::min<std::size_t>(kEntries, sockets.size() - from);
            for (std::size_t i = from; i < from + count; ++i) {
                io_uring_sqe *entry = io_uring_get_sqe(&m_ring);
                io_uring_prep_sendmsg(entry, sockets[i], &messages[i], MSG_NOSIGNAL | MSG_DONTWAIT);
                io_uring_sqe_set_data64(entry, i);
            }
            // A socket that would block completes at once with -EAGAIN (MSG_DONTWAIT), so
            // every send taken is done when the call returns.
            int taken;
            do {
                taken = io_uring_submit_and_wait(&m_ring, unsigned(count));
            } while (taken == -EINTR);
            taken = std::max(taken, 0);
            for (int done = 0; done < taken;) {
                io_uring_cqe *completion = nullptr;
                const int waited = io_uring_wait_cqe(&m_ring, &completion);
                if (waited == -EINTR)
                    continue;
                if (waited != 0) {
                    // Whether the rest went is unknown: their connections end rather than
                    // risk a frame written twice.
                    for (std::size_t i = from; i < from + count; ++i)
                        if (results[i] == kUnknown)
                            results[i] = -EIO;
                    m_ready = false;
                    return;
                }
                results[io_uring_cqe_get_data64(completion)] = completion->res;
                io_uring_cqe_seen(&m_ring, completion);
                ++done;
            }
            if (taken < int(count)) {
                // The ring refused some (or all): it is given up, so what it did not take
                // never goes through it, and they and all later writes go by sendmsg.
                m_ready = false;
                for (std::size_t i = from + std::size_t(taken); i < sockets.size(); ++i)
                    results[i] = sendOne(sockets[i], messages[i]);
                return;
            }
        }
        if (m_ready)
            return;
#endif
        for (std::size_t i = 0; i < sockets.size(); ++i)
            results[i] = sendOne(sockets[i], messages[i]);
    }

private:
    static ssize_t sendOne(int fd, const msghdr &message)
    {
        const ssize_t sent = sendWithoutWaiting(fd, message);
        return sent < 0 ? -errno : sent;
    }

    static constexpr unsigned kEntries = 64;
    // A write whose completion has not been read: told apart from one that would block.
    static constexpr ssize_t kUnknown = std::numeric_limits<ssize_t>::min();
    // Whether the ring is open, and whether writes still go through it.
    bool m_open = false;
    bool m_ready = false;
#if KESTROVE_RELAY_IO_URING
    io_uring m_ring {};
#endif
};

// What one thread has for a connection of another: whether it is all frames, and those.
struct PeerFrames
{
    Connection *to;
    bool framesOnly;
    std::size_t bytes;
    std::vector<const Frame *> frames;
};

// One thread of the relay and the connections that live on it.
struct Worker
{
    class Context : public net::io_context
    {
    public:
        Context()
            : net::io_context(1)
        {
        }
        // Destroys the handlers still queued but keeps the context, so that a connection of
        // another context that such a handler held can still leave its own.
        void shutdownNow() { shutdown(); }
    };

    Context io;
    std::thread thread;
    std::size_t index = 0;
    // Connections whose forwarded frames wait until this thread has read what it has.
    std::vector<std::shared_ptr<Connection>> waitingToFlush;
    // Per thread: what this one has for the connections of that one, handed over together.
    std::vector<std::vector<Delivery>> outbox;
    bool hasOutbox = false;
    // Inside a read handler: the outbox goes with the writes at the end of the burst.
    bool inRead = false;
    bool handOverPosted = false;
    // Bytes read and forwarded since the last flush: past a few large messages what waits
    // goes out even while more is waiting to be read, so a peer that never stops sending
    // holds up nobody's writes for long.
    std::size_t held = 0;
    // The clients of a host's message, gathered under the lock.
    std::vector<std::shared_ptr<Connection>> targets;
    // What a small read takes in before the stream has its part.
    std::vector<char> readAhead;
    // The frames of one plain connection's write, gathered for one system call.
    std::vector<iovec> gather;
    // Writes of several plain connections at once: their frames, sockets, messages (each
    // naming its part of the frames) and results.
    BatchWriter batchWriter;
    std::vector<iovec> batchGather;
    struct PendingWrite
    {
        Connection *connection;
        std::size_t firstFrame;
        std::size_t frames;
        std::size_t bytes;
    };
    std::vector<PendingWrite> pendingWrites;
    std::vector<int> batchSockets;
    std::vector<msghdr> batchMessages;
    std::vector<ssize_t> batchResults;
    std::vector<PeerFrames> peers;
    // The frames of the last run of whole messages this thread forwarded, written over by
    // the next run once nobody else holds them.
    std::shared_ptr<std::string> lastFrames;
    // Completions of reads that found their bytes at once, run in order by one turn of the
    // thread's loop rather than one turn each: every turn also polls the sockets, a system
    // call per small message.
    std::deque<std::unique_ptr<Completion>> ready;
    bool drainPosted = false;
};

// The worker whose thread this is; none on other threads.
thread_local Worker *tl_worker = nullptr;

} // namespace

class RelayEngine;

namespace {

// One TCP connection from its acceptance to its end, before and after the upgrade.
class Connection final : public std::enable_shared_from_this<Connection>
{
public:
    Connection(RelayEngine *engine, Worker *worker, tcp::socket accepted, net::ssl::context *tls)
        : engine(engine)
        , worker(worker)
        , socket(std::move(accepted))
        , deadline(this->socket.get_executor())
        , grace(this->socket.get_executor())
        , ws(this)
    {
        if (tls)
            this->tls = std::make_unique<net::ssl::stream<tcp::socket &>>(this->socket, *tls);
    }

    // A frame written `afterRead` waits until its thread has read what is already there, so
    // that a burst of small messages leaves in one system call per peer.
    void write(Frame frame, bool afterRead = false);
    void flush();
    void writeNow(std::unique_lock<std::mutex> &lock);
    // Under the lock, of a plain connection: names the queued frames in `gather`, as many as
    // one call can take; their bytes together.
    std::size_t gatherQueued(std::vector<iovec> &gather) const;
    // Under the lock, after a write of `total` bytes named by gatherQueued: `sent` bytes
    // went, or -errno. Unlocks.
    void wrote(ssize_t sent, std::size_t total, std::unique_lock<std::mutex> &lock);
    void waitToWrite();
    void written(const beast::error_code &ec, std::size_t frames);
    void finishClosing();
    void drainUntilEnd();
    // Ends the TCP connection now, whatever is still queued.
    void cut();

    RelayEngine *engine;
    Worker *worker;
    tcp::socket socket;
    std::unique_ptr<net::ssl::stream<tcp::socket &>> tls;
    net::steady_timer deadline;
    net::steady_timer grace;
    websocket::stream<Wire> ws;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::empty_body>> request;
    // Bytes received but not yet taken by the stream, from `earlyAt` on: those behind the
    // upgrade request, and the rest of a read that brought several small messages.
    std::string early;
    std::size_t earlyAt = 0;
    bool hasEarly() const { return earlyAt < early.size(); }

    // Once upgraded, a plain connection hands the stream one WebSocket frame at a time: each
    // message then asks for its own bytes, and none is finished from the stream's buffer,
    // which would cost the thread's loop a turn (and a poll of every socket) per message.
    // Of `size` bytes about to be handed over, how many belong to the current frame.
    std::size_t frameCut(const char *data, std::size_t size);
    // `size` bytes went to the stream straight from the socket.
    void framesRead(std::size_t size);
    // Of the current frame: the bytes of its header handed over, the header's length and
    // that of its length field once its second byte is known, and the bytes of its payload
    // still to hand over. Lost, the stream is handed what it asks for.
    std::uint64_t frameLeft = 0;
    std::uint8_t headerSeen = 0;
    std::uint8_t headerLength = 2;
    std::uint8_t lengthBytes = 0;
    bool framesLost = false;
    // Whether a data frame without its final bit was handed over (the stream is inside a
    // fragmented message), and whether a close frame was: whole messages are taken past
    // the stream only while it stands between messages of an open connection.
    bool midMessage = false;
    bool closeSeen = false;

    // Written on the connection's thread under the relay's lock (role and pairID also by
    // another host's hello), so other threads read them under the lock.
    std::string address;
    quint64 order = 0;
    Role role = Role::none;
    QString pairID;
    bool upgraded = false;
    bool greeted = false;
    bool registered = false;

    // Another thread that forwards frames here may write them to the socket itself while
    // the connection has nothing queued, nothing on its way to it and no write under way,
    // rather than wake this thread for them. Its writing state below is therefore changed
    // under this lock, and read under it where another thread changes it (queue, queued,
    // frontWritten, writing). The lock is never held while another one is taken.
    std::mutex sendLock;
    // Frames and tasks handed to this connection's thread by others and not yet run there.
    std::size_t handedOver = 0;
    void markClosing()
    {
        const std::lock_guard lock(sendLock);
        closing = true;
    }
    // From another thread: writes `frames` (`bytes` together) at once when the connection
    // stands idle; false when they have to go through its thread.
    bool sendFromAfar(const std::vector<const Frame *> &frames, std::size_t bytes);

    // The relay has decided to close it: nothing more is forwarded to it.
    bool closing = false;
    bool closeStarted = false;
    // A close frame is queued: no frame may follow it.
    bool closeSent = false;
    bool shutdownAfterWriting = false;
    bool shuttingDown = false;
    bool ended = false;

    std::deque<Frame> queue;
    // TLS only: the frames of the write under way.
    std::vector<net::const_buffer> batch;
    // Plain TCP: the bytes of the first frame in the queue already written.
    std::size_t frontWritten = 0;
    std::size_t queued = 0;
    bool writing = false;
    bool waitingToFlush = false;
};

} // namespace

class RelayEngine
{
public:
    explicit RelayEngine(const RelayServerOptions &options)
        : m_options(options)
    {
    }

    ~RelayEngine()
    {
        if (!m_workers.empty() && m_workers.front()->thread.joinable()) {
            net::post(m_workers.front()->io, [this] {
                beast::error_code ignored;
                m_acceptor->close(ignored);
                for (const auto &worker : m_workers)
                    worker->io.stop();
            });
            for (const auto &worker : m_workers)
                worker->thread.join();
        }
        // Handlers still waiting hold the last references to their connections, also to
        // connections of other threads; every context drops its handlers before any is
        // destroyed, and the sockets go on this thread once the relay's threads have ended.
        for (auto &[connection, owned] : m_links)
            connection->ended = true;
        for (const auto &worker : m_workers) {
            worker->outbox.clear();
            worker->ready.clear();
            worker->waitingToFlush.clear();
            worker->targets.clear();
            worker->io.shutdownNow();
        }
        m_links.clear();
        m_pairs.clear();
        m_acceptor.reset();
        m_workers.clear();
    }

    bool listen(QString *error)
    {
        const bool secure = !m_options.tlsCertificatePath.isEmpty();
        if (secure) {
            QFile certFile(m_options.tlsCertificatePath);
            QFile keyFile(m_options.tlsKeyPath);
            if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("The TLS certificate or key cannot be read.");
                return false;
            }
            const QByteArray chain = certFile.readAll();
            const QByteArray key = keyFile.readAll();
            m_tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
            // The protocols and ciphers the system's TLS settings allow, from TLS 1.2 on.
            SSL_CTX_set_min_proto_version(m_tls->native_handle(), TLS1_2_VERSION);
            m_tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2
                | net::ssl::context::no_sslv3 | net::ssl::context::single_dh_use);
            m_tls->set_verify_mode(net::ssl::verify_none);
            beast::error_code ec;
            m_tls->use_certificate_chain(
                net::buffer(chain.constData(), std::size_t(chain.size())), ec);
            if (!ec)
                m_tls->use_private_key(net::buffer(key.constData(), std::size_t(key.size())),
                    net::ssl::context::pem, ec);
            if (ec) {
                *error = QStringLiteral("The TLS certificate or key is not valid PEM.");
                return false;
            }
        }
        beast::error_code ec;
        const net::ip::address address
            = net::ip::make_address(m_options.address.toString().toStdString(), ec);
        if (ec) {
            *error = QStringLiteral("The address %1 cannot be served.")
                         .arg(m_options.address.toString());
            return false;
        }
        const std::size_t threads = usableCores();
        for (std::size_t i = 0; i < threads; ++i) {
            auto worker = std::make_unique<Worker>();
            worker->index = i;
            worker->outbox.resize(threads);
            m_workers.push_back(std::move(worker));
        }
        m_acceptor = std::make_unique<tcp::acceptor>(m_workers.front()->io);
        // Connections are taken as soon as they arrive; the system's queue only has to
        // absorb a burst between two turns of the relay's loop.
        ec = openListener(*m_acceptor, tcp::endpoint(address, m_options.port), 1024);
        if (ec) {
            *error = QString::fromStdString(ec.message());
            return false;
        }
        m_port = m_acceptor->local_endpoint().port();
        acceptNext();
        for (const auto &worker : m_workers) {
            worker->thread = std::thread([worker = worker.get()] {
                tl_worker = worker;
                // Runs until the relay stops it, also while it has nothing to do.
                const auto busy = net::make_work_guard(worker->io);
                worker->io.run();
            });
        }
        return true;
    }

    quint16 port() const { return m_port; }
    int connectionCount() const { return m_connectionCount.load(std::memory_order_relaxed); }
    int handshakeCount() const
    {
        return m_linkCount.load(std::memory_order_relaxed)
            - m_connectionCount.load(std::memory_order_relaxed);
    }
    qint64 queuedBytes() const { return m_queuedBytes.load(std::memory_order_relaxed); }

    void flushLater(Connection *connection);
    // On a worker's thread: hands its outbox to the other threads, then starts the writes
    // that waited for it to read everything already received.
    void flushWaiting(Worker &worker);
    void addQueued(qint64 delta) { m_queuedBytes.fetch_add(delta, std::memory_order_relaxed); }
    qint64 maxQueuedBytesPerPeer() const { return m_options.maxQueuedBytesPerPeer; }
    // On the connection's thread: whole binary messages it sent, each far below the size
    // limit, as if the stream had read them one by one; `frames` holds them already
    // encoded as the relay sends them, back to back.
    void binaryMessages(
        Connection *connection, const Frame &frames, std::size_t payload, std::size_t messages)
    {
        if (connection->closing || !gatherTargets(connection))
            return;
        std::vector<std::shared_ptr<Connection>> &targets = connection->worker->targets;
        for (auto &target : targets)
            forward(std::move(target), frames, payload, messages);
        targets.clear();
    }
    // The connection has ended: it leaves every table, and its pair hears of it.
    void gone(Connection *connection);

private:
    struct Address
    {
        int connections = 0;
        // Those not yet greeted, oldest first.
        std::map<quint64, Connection *> unfinished;
    };
    struct Pair
    {
        Connection *host = nullptr;
        QString link;
        QString code;
        std::vector<Connection *> clients;
        std::unique_ptr<net::steady_timer> codeTimer;
        quint64 codeSerial = 0;
        // Pairs whose key this pair's host replaced, each with the notice (a message
        // sealed with the replaced key) their clients are handed while no host of their
        // own is there. Held only while this pair's host stays connected.
        std::map<QString, Frame> retired;
    };

    qint64 now() const
    {
        if (m_options.clock)
            return m_options.clock();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Runs fn on the connection's thread: at once when that is this one, else handed over in
    // order with the frames forwarded there. Holding the lock is allowed.
    template <class Fn> void on(Connection *connection, Fn &&fn)
    {
        Worker &here = *tl_worker;
        if (connection->worker == &here) {
            fn();
            return;
        }
        handOver(here,
            Delivery { connection->shared_from_this(), nullptr, 0,
                std::function<void()>(std::forward<Fn>(fn)) });
    }

    void handOver(Worker &here, Delivery &&delivery)
    {
        here.outbox[delivery.to->worker->index].push_back(std::move(delivery));
        here.hasOutbox = true;
        // A read burst hands over at its end; elsewhere it is done once this handler ends.
        if (!here.inRead && !here.handOverPosted) {
            here.handOverPosted = true;
            net::post(here.io, [this, &here] {
                here.handOverPosted = false;
                flushWaiting(here);
            });
        }
    }

    // Writes the frames of `batch` that can go at once from this thread, each peer's
    // together, and leaves the rest in order.
    void sendWhatCanGoNow(Worker &here, std::vector<Delivery> &batch)
    {
        std::vector<PeerFrames> &peers = here.peers;
        peers.clear();
        for (const Delivery &delivery : batch) {
            auto peer = std::find_if(peers.begin(), peers.end(),
                [&](const PeerFrames &p) { return p.to == delivery.to.get(); });
            if (peer == peers.end()) {
                peers.push_back({ delivery.to.get(), true, 0, {} });
                peer = peers.end() - 1;
            }
            if (delivery.task) {
                peer->framesOnly = false;
                continue;
            }
            peer->bytes += delivery.frame->size();
            peer->frames.push_back(&delivery.frame);
        }
        bool sentAny = false;
        for (PeerFrames &peer : peers) {
            peer.framesOnly = peer.framesOnly && peer.to->sendFromAfar(peer.frames, peer.bytes);
            sentAny = sentAny || peer.framesOnly;
        }
        if (!sentAny)
            return;
        std::erase_if(batch, [&](const Delivery &delivery) {
            return std::any_of(peers.begin(), peers.end(),
                [&](const PeerFrames &p) { return p.framesOnly && p.to == delivery.to.get(); });
        });
    }

    void dispatchOutbox(Worker &here)
    {
        if (!here.hasOutbox)
            return;
        here.hasOutbox = false;
        for (std::size_t i = 0; i < here.outbox.size(); ++i) {
            if (here.outbox[i].empty())
                continue;
            sendWhatCanGoNow(here, here.outbox[i]);
            if (here.outbox[i].empty())
                continue;
            for (const Delivery &delivery : here.outbox[i]) {
                const std::lock_guard lock(delivery.to->sendLock);
                ++delivery.to->handedOver;
            }
            Worker &there = *m_workers[i];
            net::post(there.io, [this, &there, batch = std::move(here.outbox[i])]() mutable {
                for (Delivery &delivery : batch) {
                    if (delivery.task)
                        delivery.task();
                    else
                        deliver(delivery.to.get(), std::move(delivery.frame), delivery.payload,
                            delivery.messages);
                    // Only once it is queued may a later frame from afar pass it.
                    const std::lock_guard lock(delivery.to->sendLock);
                    --delivery.to->handedOver;
                }
                batch.clear();
                flushWaiting(there);
            });
            here.outbox[i].clear();
        }
    }

    void acceptNext()
    {
        // Connections are spread over the threads in turn.
        Worker &target = *m_workers[m_nextWorker];
        m_nextWorker = (m_nextWorker + 1) % m_workers.size();
        m_acceptor->async_accept(target.io, [this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted)
                return;
            if (ec) {
                // Out of descriptors or similar: try again shortly instead of spinning.
                auto retry = std::make_shared<net::steady_timer>(
                    m_workers.front()->io, std::chrono::milliseconds(50));
                retry->async_wait([this, retry](beast::error_code waitError) {
                    if (!waitError)
                        acceptNext();
                });
                return;
            }
            const auto executor = socket.get_executor();
            net::post(executor,
                [this, accepted = std::move(socket)]() mutable { admit(std::move(accepted)); });
            acceptNext();
        });
    }

    // Takes the connection into the tables, or closes it when its address has its share.
    std::shared_ptr<Connection> enter(tcp::socket socket, const std::string &key)
    {
        const std::lock_guard lock(m_lock);
        Address &from = m_addresses[key];
        // The newcomer takes the place of its own address's oldest connection that has not
        // said hello yet: a flood from one address holds only a few handshakes at a time.
        if (int(from.unfinished.size()) >= m_options.maxHandshakesPerAddress
            && !from.unfinished.empty()) {
            drop(from.unfinished.begin()->second);
        }
        Address &still = m_addresses[key];
        if (still.connections >= m_options.maxConnectionsPerAddress) {
            if (still.connections == 0)
                m_addresses.erase(key);
            beast::error_code ignored;
            socket.close(ignored);
            return nullptr;
        }
        auto connection
            = std::make_shared<Connection>(this, tl_worker, std::move(socket), m_tls.get());
        connection->address = key;
        connection->order = ++m_linkOrder;
        connection->registered = true;
        ++still.connections;
        still.unfinished.emplace(connection->order, connection.get());
        m_links.emplace(connection.get(), connection);
        m_linkCount.fetch_add(1, std::memory_order_relaxed);
        return connection;
    }

    void admit(tcp::socket socket)
    {
        beast::error_code ec;
        // Messages are forwarded as they come; otherwise the last segment of each waits
        // for the receiver's delayed acknowledgement.
        socket.set_option(tcp::no_delay(true), ec);
        // Plain connections read what is there once the socket is readable.
        socket.non_blocking(true, ec);
        const tcp::endpoint peer = socket.remote_endpoint(ec);
        if (ec)
            return;
        const auto connection = enter(std::move(socket), addressKey(peer.address()));
        if (!connection)
            return;

        connection->deadline.expires_after(std::chrono::milliseconds(m_options.helloTimeoutMs));
        connection->deadline.async_wait(
            [this, weak = std::weak_ptr(connection)](beast::error_code waitError) {
                const auto c = weak.lock();
                if (waitError || !c || c->ended || c->greeted)
                    return;
                if (c->upgraded) {
                    if (!c->closing)
                        reject(c.get(), QStringLiteral("No hello was received in time."));
                } else {
                    drop(c.get());
                }
            });

        if (connection->tls) {
            connection->tls->async_handshake(net::ssl::stream_base::server,
                [this, connection](beast::error_code handshakeError) {
                    if (connection->ended)
                        return;
                    if (handshakeError) {
                        drop(connection.get());
                        return;
                    }
                    readRequest(connection);
                });
        } else {
            readRequest(connection);
        }
    }

    void readRequest(const std::shared_ptr<Connection> &connection)
    {
        connection->request.emplace();
        connection->request->header_limit(16 * 1024);
        http::async_read(connection->ws.next_layer(), connection->buffer, *connection->request,
            [this, connection](beast::error_code ec, std::size_t) {
                if (connection->ended)
                    return;
                if (ec) {
                    drop(connection.get());
                    return;
                }
                upgrade(connection);
            });
    }

    void upgrade(const std::shared_ptr<Connection> &connection)
    {
        websocket::stream<Wire> &ws = connection->ws;
        ws.set_option(websocket::stream_base::timeout {
            websocket::stream_base::none(), websocket::stream_base::none(), false });
        ws.set_option(websocket::stream_base::decorator([](websocket::response_type &response) {
            response.set(http::field::server, "kestrove-relay");
        }));
        ws.read_message_max(std::size_t(RelayServer::kMaxBinaryBytes + RelayServer::kMaxTextBytes));
        const auto request
            = std::make_shared<http::request<http::empty_body>>(connection->request->release());
        connection->request.reset();
        // What came behind the request: what the parser holds, then what it did not take.
        const auto parsed = connection->buffer.data();
        std::string early(static_cast<const char *>(parsed.data()), parsed.size());
        if (connection->hasEarly())
            early.append(connection->early, connection->earlyAt);
        connection->early = std::move(early);
        connection->earlyAt = 0;
        connection->buffer.clear();
        connection->buffer.shrink_to_fit();
        ws.async_accept(*request, [this, connection, request](beast::error_code ec) {
            if (connection->ended)
                return;
            if (ec) {
                // The answer to a request that was no upgrade goes out before the end.
                closeAfterWriting(connection.get());
                return;
            }
            const std::lock_guard lock(m_lock);
            connection->upgraded = true;
            ++m_connections;
            m_connectionCount.fetch_add(1, std::memory_order_relaxed);
            readNext(connection);
            if (m_connections > m_options.maxConnections) {
                reject(connection.get(), QStringLiteral("The relay has too many connections."));
                return;
            }
            const auto target = request->target();
            const std::string_view path(target.data(), target.size());
            if (path.substr(0, path.find('?')) != RelayServer::kPath.toString().toStdString())
                reject(connection.get(), QStringLiteral("Unknown path."));
        });
    }

    void readNext(const std::shared_ptr<Connection> &connection)
    {
        connection->ws.async_read(
            connection->buffer, [this, connection](beast::error_code ec, std::size_t) {
                // Forwarded frames go out once nothing more is waiting to be read here (the
                // next read finds the socket empty), or once this connection reads no more.
                struct FlushAfter
                {
                    RelayEngine *engine;
                    Connection *connection;
                    bool wasInRead;
                    bool readingOn = false;
                    ~FlushAfter()
                    {
                        if (!readingOn)
                            engine->flushWaiting(*connection->worker);
                        connection->worker->inRead = wasInRead;
                    }
                } flushAfter { this, connection.get(), connection->worker->inRead };
                connection->worker->inRead = true;
                if (connection->ended)
                    return;
                if (ec) {
                    // After a close, or a message past the limit, the stream has queued its
                    // close frame and asked for the end once it is written.
                    if (connection->shutdownAfterWriting)
                        gone(connection.get());
                    else
                        connection->cut();
                    return;
                }
                const auto data = connection->buffer.data();
                const char *bytes = static_cast<const char *>(data.data());
                if (connection->ws.got_text())
                    onText(connection.get(), bytes, data.size());
                else
                    onBinary(connection.get(), bytes, data.size());
                connection->buffer.consume(connection->buffer.size());
                if (connection->buffer.capacity() > kKeptReadBuffer)
                    connection->buffer.shrink_to_fit();
                if (!connection->ended) {
                    flushAfter.readingOn = true;
                    readNext(connection);
                }
            });
    }

    // Before the upgrade nobody else ends the connection. It gives up its place in the
    // tables at once, also when it lives on another thread and ends there a moment later.
    void drop(Connection *connection)
    {
        const auto keep = connection->shared_from_this();
        gone(connection);
        on(connection, [connection] { connection->cut(); });
    }

    // On the connection's thread. What a message read makes the relay say goes out at the
    // end of the read, together: a hello's "ready" and the "peer_count" behind it arrive at
    // once.
    void send(Connection *connection, const QJsonObject &object)
    {
        if (connection->ended || connection->closeSent)
            return;
        connection->write(textFrame(object), connection->worker->inRead);
    }

    // From any thread.
    void sendTo(Connection *connection, const QJsonObject &object)
    {
        on(connection, [this, connection, object] { send(connection, object); });
    }

    void startClose(Connection *connection, websocket::close_code code)
    {
        if (connection->closeStarted || connection->ended)
            return;
        connection->markClosing();
        connection->closeStarted = true;
        connection->ws.async_close(
            code, [keep = connection->shared_from_this()](beast::error_code) {});
        // A peer that does not answer the close is cut.
        connection->grace.expires_after(kCloseGrace);
        connection->grace.async_wait([weak = connection->weak_from_this()](beast::error_code ec) {
            if (const auto c = weak.lock(); c && !ec && !c->ended)
                c->cut();
        });
    }

    void reject(Connection *connection, const QString &message)
    {
        if (connection->ended || connection->closeStarted)
            return;
        connection->markClosing();
        send(connection,
            { { QStringLiteral("type"), QStringLiteral("error") },
                { QStringLiteral("message"), message } });
        startClose(connection, websocket::close_code::policy_error);
    }

    void markGreeted(Connection *connection)
    {
        connection->greeted = true;
        // A greeted connection has no use for its hello deadline; left armed, it would still
        // wake the relay once per connection, all of a reconnecting fleet's at once.
        connection->deadline.cancel();
        if (const auto it = m_addresses.find(connection->address); it != m_addresses.end())
            it->second.unfinished.erase(connection->order);
    }

    bool allowLookup(const std::string &address)
    {
        const qint64 t = now();
        if (m_lookups.size() > kLookupTableSweep) {
            for (auto it = m_lookups.begin(); it != m_lookups.end();) {
                if (it->second.empty() || t - it->second.back() >= kLookupWindowMs)
                    it = m_lookups.erase(it);
                else
                    ++it;
            }
        }
        std::deque<qint64> &times = m_lookups[address];
        while (!times.empty() && t - times.front() >= kLookupWindowMs)
            times.pop_front();
        if (qsizetype(times.size()) >= m_options.lookupsPerMinute)
            return false;
        times.push_back(t);
        return true;
    }

    // Takes `to`: the gathered targets are handed on, not copied, so a copy costs no
    // reference counting of its own beyond the frame's.
    void forward(std::shared_ptr<Connection> &&to, const Frame &frame, std::size_t payload,
        std::size_t messages = 1)
    {
        Worker &here = *tl_worker;
        here.held += frame->size();
        if (to->worker == &here)
            deliver(to.get(), frame, payload, messages);
        else
            handOver(here, Delivery { std::move(to), frame, payload, {}, messages });
    }

    // On the receiving connection's thread.
    void deliver(Connection *to, Frame frame, std::size_t payload, std::size_t messages = 1)
    {
        if (to->closing || to->closeSent || to->ended)
            return;
        // A peer that does not read would make the relay hold everything sent to it.
        const std::size_t queued = [&] {
            const std::lock_guard lock(to->sendLock);
            return to->queued;
        }();
        if (qint64(queued + payload) > m_options.maxQueuedBytesPerPeer) {
            if (messages > 1) {
                // Counted message by message, as they were sent: those that still fit go
                // out ahead of the peer's close.
                splitFrames(*frame,
                    [&](Frame one, std::size_t size) { deliver(to, std::move(one), size); });
                return;
            }
            log(QStringLiteral("closed a peer that was not reading"));
            reject(to, QStringLiteral("The connection is not reading its messages."));
            return;
        }
        to->write(std::move(frame), true);
    }

    void onText(Connection *connection, const char *bytes, std::size_t size)
    {
        if (connection->closing)
            return;
        if (size > std::size_t(RelayServer::kMaxTextBytes)) {
            reject(connection, QStringLiteral("The message is too large."));
            return;
        }
        const bool greeting = [&] {
            const std::lock_guard lock(m_lock);
            return connection->role == Role::none && !connection->greeted;
        }();
        if (greeting)
            hello(connection, QByteArray(bytes, qsizetype(size)));
        else
            control(connection, QByteArray(bytes, qsizetype(size)));
    }

    // Text after the hello. A host may name a pair whose key it replaced, with a notice
    // sealed with that key; everything else carries nothing the relay acts on. The relay
    // cannot open the notice: a client opens it with its own key, so a notice from anyone
    // who does not hold that key reaches no further than a message that does not open.
    void control(Connection *connection, const QByteArray &text)
    {
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        if (object.value(QStringLiteral("type")).toString() != u"retire_pair")
            return;
        const QString retiredID = object.value(QStringLiteral("pairID")).toString();
        const QByteArray notice
            = QByteArray::fromBase64(object.value(QStringLiteral("notice")).toString().toLatin1(),
                QByteArray::AbortOnBase64DecodingErrors);
        if (!isPairID(retiredID) || notice.isEmpty() || notice.size() > kMaxNoticeBytes)
            return;
        std::vector<std::shared_ptr<Connection>> &targets = connection->worker->targets;
        targets.clear();
        const Frame frame
            = encodeFrame(kBinaryOpcode, notice.constData(), std::size_t(notice.size()));
        {
            const std::lock_guard lock(m_lock);
            const auto it = m_pairs.find(connection->pairID);
            if (connection->role != Role::host || it == m_pairs.end()
                || it->second->host != connection || retiredID == connection->pairID)
                return;
            Pair &pair = *it->second;
            if (!pair.retired.contains(retiredID) && pair.retired.size() >= kMaxRetiredPerHost)
                return;
            pair.retired[retiredID] = frame;
            m_retiredBy[retiredID] = connection->pairID;
            // Clients waiting on the retired pair hear it at once.
            const auto old = m_pairs.find(retiredID);
            if (old != m_pairs.end() && !old->second->host)
                for (Connection *client : old->second->clients)
                    targets.push_back(client->shared_from_this());
        }
        for (auto &target : targets)
            forward(std::move(target), frame, std::size_t(notice.size()));
        targets.clear();
    }

    // The notice for a client of `pairID` that has no host of its own, if a host replaced
    // its key; under the lock.
    Frame retirementNotice(const QString &pairID) const
    {
        const auto by = m_retiredBy.find(pairID);
        if (by == m_retiredBy.end())
            return {};
        const auto holder = m_pairs.find(by->second);
        if (holder == m_pairs.end() || !holder->second->host)
            return {};
        const auto it = holder->second->retired.find(pairID);
        return it == holder->second->retired.end() ? Frame() : it->second;
    }

    // The pair's host has left or was replaced: its notices go with it; under the lock.
    void forgetRetired(Pair &pair, const QString &pairID)
    {
        for (const auto &[retiredID, frame] : pair.retired) {
            const auto by = m_retiredBy.find(retiredID);
            if (by != m_retiredBy.end() && by->second == pairID)
                m_retiredBy.erase(by);
        }
        pair.retired.clear();
    }

    // Where a binary message of `connection` goes, into its thread's targets: every client
    // of its pair from a host, the host from a client. False when it goes nowhere.
    bool gatherTargets(Connection *connection)
    {
        std::vector<std::shared_ptr<Connection>> &targets = connection->worker->targets;
        targets.clear();
        {
            const std::lock_guard lock(m_lock);
            if (connection->role == Role::none) {
                // A host another host replaced is being closed by the relay already.
                if (!connection->greeted)
                    reject(connection, QStringLiteral("The first message must be a hello."));
                return false;
            }
            const auto it = m_pairs.find(connection->pairID);
            if (it == m_pairs.end())
                return false;
            Pair &pair = *it->second;
            if (connection->role == Role::host && pair.host == connection) {
                for (Connection *client : pair.clients)
                    targets.push_back(client->shared_from_this());
            } else if (connection->role == Role::client && pair.host) {
                targets.push_back(pair.host->shared_from_this());
            }
        }
        return !targets.empty();
    }

    void onBinary(Connection *connection, const char *bytes, std::size_t size)
    {
        if (connection->closing)
            return;
        if (size > std::size_t(RelayServer::kMaxBinaryBytes)) {
            reject(connection, QStringLiteral("The message is too large."));
            return;
        }
        if (!gatherTargets(connection))
            return;
        std::vector<std::shared_ptr<Connection>> &targets = connection->worker->targets;
        // Encoded once, outside the lock; every peer's queue holds the same bytes.
        const Frame frame = encodeFrame(kBinaryOpcode, bytes, size);
        for (auto &target : targets)
            forward(std::move(target), frame, size);
        targets.clear();
    }

    void hello(Connection *connection, const QByteArray &text)
    {
        const QJsonDocument document = QJsonDocument::fromJson(text);
        const QJsonObject object = document.object();
        const QJsonValue version = object.value(QStringLiteral("version"));
        const QString role = object.value(QStringLiteral("role")).toString();
        const std::lock_guard lock(m_lock);
        if (!document.isObject() || !version.isDouble() || version.toDouble() != 1) {
            reject(connection, QStringLiteral("The hello is not valid."));
            return;
        }

        if (role == u"resolve") {
            const QJsonValue code = object.value(QStringLiteral("code"));
            if (!code.isString()) {
                reject(connection, QStringLiteral("The hello is not valid."));
                return;
            }
            connection->role = Role::resolve;
            markGreeted(connection);
            if (!allowLookup(connection->address)) {
                send(connection,
                    { { QStringLiteral("type"), QStringLiteral("error") },
                        { QStringLiteral("message"),
                            QStringLiteral(
                                "Too many pairing code lookups. Try again in a minute.") } });
                startClose(connection, websocket::close_code::policy_error);
                return;
            }
            const auto codeIt = m_codes.find(code.toString());
            const QString pairID = codeIt == m_codes.end() ? QString() : codeIt->second;
            const auto pairIt = pairID.isEmpty() ? m_pairs.end() : m_pairs.find(pairID);
            if (pairIt != m_pairs.end() && pairIt->second->host
                && !pairIt->second->link.isEmpty()) {
                send(connection,
                    { { QStringLiteral("type"), QStringLiteral("pairing_link") },
                        { QStringLiteral("link"), pairIt->second->link } });
                // A code works once: the lookup retires it and the host gets a fresh one.
                issueCode(pairID);
            } else {
                send(connection, { { QStringLiteral("type"), QStringLiteral("error") } });
            }
            startClose(connection, websocket::close_code::normal);
            return;
        }

        const QJsonValue pairIDValue = object.value(QStringLiteral("pairID"));
        const QJsonValue linkValue = object.value(QStringLiteral("pairingLink"));
        const bool isHost = role == u"host";
        if ((!isHost && role != u"client") || !pairIDValue.isString()
            || !isPairID(pairIDValue.toString())
            || (isHost && !linkValue.isUndefined() && !linkValue.isString())) {
            reject(connection, QStringLiteral("The hello is not valid."));
            return;
        }
        const QString pairID = pairIDValue.toString();
        auto pairIt = m_pairs.find(pairID);
        if (!isHost && pairIt != m_pairs.end()
            && int(pairIt->second->clients.size()) >= m_options.maxClientsPerPair) {
            reject(connection, QStringLiteral("This pairing has too many clients."));
            return;
        }
        if (pairIt == m_pairs.end())
            pairIt = m_pairs.emplace(pairID, std::make_unique<Pair>()).first;
        Pair &pair = *pairIt->second;
        connection->role = isHost ? Role::host : Role::client;
        connection->pairID = pairID;
        markGreeted(connection);

        if (isHost) {
            if (Connection *older = pair.host) {
                pair.host = nullptr;
                older->role = Role::none;
                older->pairID.clear();
                on(older, [this, older] {
                    reject(older, QStringLiteral("Another host connected for this pairing."));
                });
            }
            retireCode(pair);
            forgetRetired(pair, pairID);
            pair.host = connection;
            pair.link = linkValue.toString();
            log(QStringLiteral("host connected for pair %1").arg(shortID(pairID)));
            send(connection, { { QStringLiteral("type"), QStringLiteral("ready") } });
            sendPeerCount(pair);
            if (!pair.link.isEmpty())
                issueCode(pairID);
            for (Connection *client : pair.clients)
                sendTo(client, { { QStringLiteral("type"), QStringLiteral("host_online") } });
        } else {
            pair.clients.push_back(connection);
            send(connection,
                { { QStringLiteral("type"), QStringLiteral("ready") },
                    { QStringLiteral("hostOnline"), pair.host != nullptr } });
            if (const Frame notice = pair.host ? Frame() : retirementNotice(pairID);
                notice && !connection->ended && !connection->closeSent)
                connection->write(notice, connection->worker->inRead);
            sendPeerCount(pair);
        }
    }

    void issueCode(const QString &pairID)
    {
        const auto it = m_pairs.find(pairID);
        if (it == m_pairs.end())
            return;
        Pair &pair = *it->second;
        if (!pair.host || pair.link.isEmpty())
            return;
        retireCode(pair);
        QString code;
        do {
            code = RelayServer::makeCode();
        } while (m_codes.find(code) != m_codes.end());
        pair.code = code;
        m_codes.emplace(code, pairID);
        // The timer's own calls are made under the lock, from whichever thread holds it.
        if (!pair.codeTimer)
            pair.codeTimer = std::make_unique<net::steady_timer>(pair.host->worker->io);
        // An expired code is replaced.
        const quint64 serial = ++pair.codeSerial;
        pair.codeTimer->expires_after(std::chrono::seconds(m_options.codeLifetimeSeconds));
        pair.codeTimer->async_wait([this, pairID, serial](beast::error_code ec) {
            if (ec)
                return;
            const std::lock_guard lock(m_lock);
            const auto now = m_pairs.find(pairID);
            if (now != m_pairs.end() && now->second->codeSerial == serial)
                issueCode(pairID);
        });
        sendTo(pair.host,
            { { QStringLiteral("type"), QStringLiteral("pairing_code") },
                { QStringLiteral("code"), code },
                { QStringLiteral("expiresIn"), m_options.codeLifetimeSeconds } });
    }

    void retireCode(Pair &pair)
    {
        if (!pair.code.isEmpty())
            m_codes.erase(pair.code);
        pair.code.clear();
        ++pair.codeSerial;
        if (pair.codeTimer)
            pair.codeTimer->cancel();
    }

    void sendPeerCount(const Pair &pair)
    {
        if (pair.host)
            sendTo(pair.host,
                { { QStringLiteral("type"), QStringLiteral("peer_count") },
                    { QStringLiteral("count"), int(pair.clients.size()) } });
    }

    void dropPairIfEmpty(const QString &pairID)
    {
        const auto it = m_pairs.find(pairID);
        if (it != m_pairs.end() && !it->second->host && it->second->clients.empty())
            m_pairs.erase(it);
    }

    struct QStringHash
    {
        std::size_t operator()(const QString &s) const noexcept { return qHash(s); }
    };

    RelayServerOptions m_options;
    std::unique_ptr<net::ssl::context> m_tls;
    std::vector<std::unique_ptr<Worker>> m_workers;
    // On the first worker's thread.
    std::unique_ptr<tcp::acceptor> m_acceptor;
    std::size_t m_nextWorker = 0;
    quint16 m_port = 0;

    // Guards the tables below and the fields of a connection that they use. Recursive: a
    // connection ended while its tables are being changed leaves them on the same thread.
    std::recursive_mutex m_lock;

    std::unordered_map<Connection *, std::shared_ptr<Connection>> m_links;
    std::unordered_map<std::string, Address> m_addresses;
    quint64 m_linkOrder = 0;
    int m_connections = 0;
    // Lookup times per address, newest last, within the last minute.
    std::unordered_map<std::string, std::deque<qint64>> m_lookups;
    std::unordered_map<QString, std::unique_ptr<Pair>, QStringHash> m_pairs;
    std::unordered_map<QString, QString, QStringHash> m_codes; // code -> pair id
    // Retired pair id -> the pair whose host holds its notice.
    std::unordered_map<QString, QString, QStringHash> m_retiredBy;

    std::atomic<int> m_linkCount { 0 };
    std::atomic<int> m_connectionCount { 0 };
    std::atomic<qint64> m_queuedBytes { 0 };
};

void RelayEngine::flushLater(Connection *connection)
{
    if (connection->waitingToFlush)
        return;
    connection->waitingToFlush = true;
    connection->worker->waitingToFlush.push_back(connection->shared_from_this());
}

void RelayEngine::flushWaiting(Worker &worker)
{
    worker.held = 0;
    // The other threads start writing while this one writes its own.
    dispatchOutbox(worker);
    if (worker.waitingToFlush.empty())
        return;
    std::vector<std::shared_ptr<Connection>> waiting;
    waiting.swap(worker.waitingToFlush);
    // Several plain connections' writes go in one call.
    const bool together = worker.batchWriter.ready() && waiting.size() > 1;
    std::vector<Worker::PendingWrite> &pending = worker.pendingWrites;
    pending.clear();
    worker.batchGather.clear();
    for (const auto &connection : waiting) {
        connection->waitingToFlush = false;
        std::unique_lock lock(connection->sendLock);
        if (connection->ended || connection->writing)
            continue;
        if (!together || connection->tls || connection->queue.empty()) {
            lock.unlock();
            connection->flush();
            continue;
        }
        // Marked as writing, no other thread writes to it nor changes its queue's front
        // until the result is in, so the lock is not held across the call.
        connection->writing = true;
        const std::size_t first = worker.batchGather.size();
        const std::size_t bytes = connection->gatherQueued(worker.batchGather);
        pending.push_back({ connection.get(), first, worker.batchGather.size() - first, bytes });
    }
    if (pending.empty())
        return;
    worker.batchSockets.clear();
    worker.batchMessages.clear();
    for (const Worker::PendingWrite &write : pending) {
        worker.batchSockets.push_back(write.connection->socket.native_handle());
        msghdr message {};
        message.msg_iov = worker.batchGather.data() + write.firstFrame;
        message.msg_iovlen = write.frames;
        worker.batchMessages.push_back(message);
    }
    worker.batchWriter.send(worker.batchSockets, worker.batchMessages, worker.batchResults);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        std::unique_lock lock(pending[i].connection->sendLock);
        pending[i].connection->wrote(worker.batchResults[i], pending[i].bytes, lock);
    }
}

void RelayEngine::gone(Connection *connection)
{
    const std::lock_guard lock(m_lock);
    if (!connection->registered)
        return;
    connection->registered = false;
    const auto keep = connection->shared_from_this();
    if (const auto it = m_addresses.find(connection->address); it != m_addresses.end()) {
        it->second.unfinished.erase(connection->order);
        if (--it->second.connections <= 0)
            m_addresses.erase(it);
    }
    m_links.erase(connection);
    m_linkCount.fetch_sub(1, std::memory_order_relaxed);
    if (!connection->upgraded)
        return;
    --m_connections;
    m_connectionCount.fetch_sub(1, std::memory_order_relaxed);
    const auto it = m_pairs.find(connection->pairID);
    if (it == m_pairs.end())
        return;
    Pair &pair = *it->second;
    if (connection->role == Role::host && pair.host == connection) {
        pair.host = nullptr;
        pair.link.clear();
        retireCode(pair);
        forgetRetired(pair, connection->pairID);
        log(QStringLiteral("host left pair %1").arg(shortID(connection->pairID)));
        for (Connection *client : pair.clients)
            sendTo(client, { { QStringLiteral("type"), QStringLiteral("host_offline") } });
    } else if (connection->role == Role::client) {
        const auto at = std::find(pair.clients.begin(), pair.clients.end(), connection);
        if (at != pair.clients.end()) {
            pair.clients.erase(at);
            sendPeerCount(pair);
        }
    }
    dropPairIfEmpty(connection->pairID);
}

namespace {

net::any_io_executor executorOf(Connection *connection)
{
    return connection->socket.get_executor();
}

// Reads this large go straight into the stream's buffer, so a large message is not copied
// twice; a smaller one takes up to kReadAhead of what has arrived, so a burst of small
// messages (a sender's write of 64 KiB of them and a little more) costs one system call to
// read and, with the frames it makes, one per peer to write.
constexpr std::size_t kReadStraight = 64 * 1024;
constexpr std::size_t kReadAhead = 256 * 1024;
// What a thread reads and forwards before it writes, while its senders still have more for
// it: each hand-over wakes the threads of the receivers, so several large messages share one.
constexpr std::size_t kHoldAtMost = 256 * 1024;

// Completions run per turn of the thread's loop, at most: past them the rest wait for the
// loop's next turn, behind what the other connections have for it.
constexpr std::size_t kCompletionsPerTurn = 64;

void runReady(Worker &worker)
{
    for (std::size_t ran = 0; ran < kCompletionsPerTurn && !worker.ready.empty(); ++ran) {
        const std::unique_ptr<Completion> next = std::move(worker.ready.front());
        worker.ready.pop_front();
        next->run();
    }
    worker.drainPosted = !worker.ready.empty();
    if (worker.drainPosted)
        net::post(worker.io, [&worker] { runReady(worker); });
}

// Calls a read's handler once its initiating call has returned, as a post would, but
// with the thread's other ready reads in one turn of its loop.
template <class Handler>
void completeSoon(Connection *connection, Handler &&handler, beast::error_code ec, std::size_t size)
{
    Worker &worker = *connection->worker;
    worker.ready.push_back(std::make_unique<BoundCompletion<std::decay_t<Handler>>>(
        std::forward<Handler>(handler), ec, size));
    if (!worker.drainPosted) {
        worker.drainPosted = true;
        net::post(worker.io, [&worker] { runReady(worker); });
    }
}

std::size_t Connection::frameCut(const char *data, std::size_t size)
{
    if (!upgraded || tls || framesLost)
        return size;
    std::size_t taken = 0;
    while (taken < size) {
        if (headerSeen == 0 && frameLeft > 0) {
            const std::size_t part = std::size_t(std::min<std::uint64_t>(frameLeft, size - taken));
            frameLeft -= part;
            taken += part;
            if (frameLeft == 0)
                return taken;
            continue;
        }
        // The second byte gives the length, or says how many bytes after it do; a mask
        // follows.
        const auto byte = std::uint8_t(data[taken++]);
        if (headerSeen == 0) {
            const int opcode = byte & 0x0f;
            if (opcode == 0x8)
                closeSeen = true;
            else if (opcode < 0x8)
                midMessage = (byte & 0x80) == 0;
        } else if (headerSeen == 1) {
            const int shortLength = byte & 0x7f;
            lengthBytes = std::uint8_t(shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0);
            headerLength = std::uint8_t(2 + lengthBytes + ((byte & 0x80) ? 4 : 0));
            frameLeft = lengthBytes == 0 ? std::uint64_t(shortLength) : 0;
        } else if (headerSeen >= 2 && headerSeen < 2 + lengthBytes) {
            frameLeft = (frameLeft << 8) | byte;
        }
        if (++headerSeen == headerLength) {
            headerSeen = 0;
            headerLength = 2;
            if (frameLeft == 0)
                return taken;
        }
    }
    return taken;
}

// Copies `size` bytes from `from` to `to` XORed with the 4-byte masking key, sixteen at a
// time: one pass over the bytes rather than a copy and then a pass to unmask it. Each block
// is loaded whole, XORed with the key laid four times over it and stored whole, which the
// compiler makes one vector load, XOR and store; this pass is most of what the relay's own
// code does for a burst of small messages.
void unmaskInto(char *to, const char *from, std::size_t size, const std::array<char, 4> &key)
{
    constexpr std::size_t kBlock = 16;
    std::array<unsigned char, kBlock> wide {};
    for (std::size_t j = 0; j < kBlock; ++j)
        wide[j] = static_cast<unsigned char>(key[j & 3]);
    std::size_t i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        unsigned char block[kBlock];
        std::memcpy(block, from + i, kBlock);
        for (std::size_t j = 0; j < kBlock; ++j)
            block[j] ^= wide[j];
        std::memcpy(to + i, block, kBlock);
    }
    for (; i < size; ++i)
        to[i] = char(from[i] ^ key[i & 3]);
}

// The whole small binary messages at the front of `data`, read from a plain connection that
// stands between messages, are forwarded here rather than one by one through the stream:
// its buffers, handlers and turns of the loop cost several times the forwarding itself.
// Only frames the stream would take as they are qualify (final, binary, no reserved bits,
// masked, the shortest length form, far below the size limits); the first other frame, or
// one not yet all here, ends the run and goes to the stream as before. Returns the bytes
// taken.
std::size_t forwardWholeMessages(Connection *connection, char *data, std::size_t size)
{
    if (!connection->upgraded || connection->tls || connection->framesLost || !connection->greeted
        || connection->closing || connection->closeSent || connection->shutdownAfterWriting
        || connection->ended || connection->closeSeen || connection->midMessage
        || connection->headerSeen != 0 || connection->frameLeft != 0)
        return 0;
    // The run of such frames and the size of the frames the relay sends for them.
    std::size_t taken = 0;
    std::size_t encoded = 0;
    std::size_t payload = 0;
    std::size_t messages = 0;
    while (size - taken >= 6) {
        const char *frame = data + taken;
        const auto first = std::uint8_t(frame[0]);
        const auto second = std::uint8_t(frame[1]);
        if (first != (0x80 | kBinaryOpcode) || !(second & 0x80) || (second & 0x7f) == 127)
            break;
        std::size_t length = second & 0x7f;
        std::size_t header = 6;
        if (length == 126) {
            if (size - taken < 8)
                break;
            length = std::size_t(std::uint8_t(frame[2])) << 8 | std::uint8_t(frame[3]);
            if (length < 126)
                break;
            header = 8;
        }
        if (size - taken - header < length)
            break;
        taken += header + length;
        encoded += headerSize(length) + length;
        payload += length;
        ++messages;
    }
    if (messages == 0)
        return 0;
    // Encoded once for every peer, together: each peer's queue takes one frame of the relay
    // for the whole run rather than one per message, and its write names them in one piece.
    // The buffer of the previous run is written over once no queue holds it any more (every
    // peer took it at once, the usual case): it is still in this core's cache from those
    // writes, and a burst costs no allocation. Its size is that of the previous run, so
    // resizing it to a run of the same length writes nothing.
    Worker &worker = *connection->worker;
    std::shared_ptr<std::string> &frames = worker.lastFrames;
    if (frames && frames.use_count() == 1) {
        // Whatever another thread read from it happened before its reference went.
        std::atomic_thread_fence(std::memory_order_acquire);
    } else {
        frames = std::make_shared<std::string>();
    }
    frames->resize(encoded);
    char *out = frames->data();
    for (std::size_t at = 0; at < taken;) {
        const char *frame = data + at;
        std::size_t length = std::uint8_t(frame[1]) & 0x7f;
        std::size_t header = 6;
        if (length == 126) {
            length = std::size_t(std::uint8_t(frame[2])) << 8 | std::uint8_t(frame[3]);
            header = 8;
        }
        std::array<char, 4> key {};
        std::memcpy(key.data(), frame + header - 4, 4);
        out[0] = char(0x80 | kBinaryOpcode);
        if (length < 126) {
            out[1] = char(length);
            out += 2;
        } else {
            out[1] = char(126);
            out[2] = char(length >> 8);
            out[3] = char(length & 0xff);
            out += 4;
        }
        unmaskInto(out, frame + header, length, key);
        out += length;
        at += header + length;
    }
    const Frame run = frames;
    const bool wasInRead = worker.inRead;
    worker.inRead = true;
    connection->engine->binaryMessages(connection, run, payload, messages);
    worker.inRead = wasInRead;
    return taken;
}

void Connection::framesRead(std::size_t size)
{
    if (!upgraded || tls || framesLost)
        return;
    // The stream reads straight from the socket only the rest of a frame's payload.
    if (headerSeen == 0 && size <= frameLeft)
        frameLeft -= size;
    else
        framesLost = true;
}

// Reads what the system has in one call without waiting: the stream gets its part, the
// connection keeps the rest. The read goes through the thread's scratch, so that only what
// is left over takes memory of the connection's own. `emptied`: a read through the scratch
// took less than it could, so the socket held nothing more behind it.
template <class Buffers>
std::size_t readNow(
    Connection *connection, const Buffers &buffers, beast::error_code &ec, bool &emptied)
{
    emptied = false;
    if (net::buffer_size(buffers) >= kReadStraight) {
        const std::size_t got = connection->socket.read_some(buffers, ec);
        connection->framesRead(got);
        return got;
    }
    std::vector<char> &scratch = connection->worker->readAhead;
    scratch.resize(kReadAhead);
    const std::size_t got = connection->socket.read_some(net::buffer(scratch), ec);
    emptied = !ec && got < scratch.size();
    const std::size_t whole = forwardWholeMessages(connection, scratch.data(), got);
    connection->worker->held += whole;
    const char *rest = scratch.data() + whole;
    const std::size_t size = net::buffer_copy(buffers,
        net::buffer(
            rest, connection->frameCut(rest, std::min(got - whole, net::buffer_size(buffers)))));
    if (whole + size < got) {
        connection->early.assign(rest + size, got - whole - size);
        connection->earlyAt = 0;
    }
    return size;
}

template <class Buffers, class Handler>
void waitUntilReadable(Connection *connection, const Buffers &buffers, Handler handler);

// Reads at once when something has arrived, else once the socket is readable. Only then,
// with everything received so far read, does what it made the relay write go out (or
// sooner, once the thread holds enough).
template <class Buffers, class Handler>
void readWhenReadable(Connection *connection, const Buffers &buffers, Handler handler)
{
    beast::error_code ec;
    bool emptied = false;
    const std::size_t size = readNow(connection, buffers, ec, emptied);
    if (!ec && size == 0) {
        // All of it was whole messages, forwarded already: the stream still waits for its
        // bytes. With the socket emptied, they come once it is readable again, without a
        // read that finds it empty first (a system call and a turn of the thread's loop per
        // burst); else they are read again once the thread's other ready work had its turn.
        if (emptied) {
            waitUntilReadable(connection, buffers, std::move(handler));
            return;
        }
        if (connection->worker->held >= kHoldAtMost)
            connection->engine->flushWaiting(*connection->worker);
        completeSoon(
            connection,
            [connection, buffers, handler = std::move(handler)](beast::error_code,
                std::size_t) mutable { readWhenReadable(connection, buffers, std::move(handler)); },
            ec, 0);
        return;
    }
    if (ec != net::error::would_block && ec != net::error::try_again) {
        connection->worker->held += size;
        if (connection->worker->held >= kHoldAtMost)
            connection->engine->flushWaiting(*connection->worker);
        completeSoon(connection, std::move(handler), ec, size);
        return;
    }
    waitUntilReadable(connection, buffers, std::move(handler));
}

// Everything received so far has been read: what it made the relay write goes out, and the
// read resumes once more arrives. The wait asks the system afresh whether the socket is
// readable, so bytes that came after the last read are not missed.
template <class Buffers, class Handler>
void waitUntilReadable(Connection *connection, const Buffers &buffers, Handler handler)
{
    connection->engine->flushWaiting(*connection->worker);
    connection->socket.async_wait(tcp::socket::wait_read,
        [connection, buffers, handler = std::move(handler)](beast::error_code waitError) mutable {
            if (waitError)
                std::move(handler)(waitError, 0);
            else
                readWhenReadable(connection, buffers, std::move(handler));
        });
}

template <class Buffers, class Handler>
void readSome(Connection *connection, const Buffers &buffers, Handler &&handler)
{
    if (connection->hasEarly()) {
        const std::size_t whole
            = forwardWholeMessages(connection, connection->early.data() + connection->earlyAt,
                connection->early.size() - connection->earlyAt);
        connection->earlyAt += whole;
        connection->worker->held += whole;
        if (!connection->hasEarly()) {
            std::string().swap(connection->early);
            connection->earlyAt = 0;
        }
    }
    if (connection->hasEarly()) {
        const char *early = connection->early.data() + connection->earlyAt;
        const std::size_t size = net::buffer_copy(buffers,
            net::buffer(early,
                connection->frameCut(early,
                    std::min(connection->early.size() - connection->earlyAt,
                        net::buffer_size(buffers)))));
        connection->earlyAt += size;
        if (!connection->hasEarly()) {
            std::string().swap(connection->early);
            connection->earlyAt = 0;
        }
        // Bytes read ahead count as read now, so a long burst's writes go out as it goes.
        connection->worker->held += size;
        if (connection->worker->held >= kHoldAtMost)
            connection->engine->flushWaiting(*connection->worker);
        completeSoon(connection, std::forward<Handler>(handler), beast::error_code {}, size);
        return;
    }
    if (connection->tls) {
        // Everything received so far has been read: what it made the relay write goes out.
        connection->engine->flushWaiting(*connection->worker);
        connection->tls->async_read_some(buffers, std::forward<Handler>(handler));
    } else {
        readWhenReadable(connection, buffers, std::move(handler));
    }
}

template <class Buffers>
void queueCopy(Connection *connection, const Buffers &buffers, beast::error_code &ec)
{
    if (connection->ended) {
        ec = net::error::operation_aborted;
        return;
    }
    auto copy = std::make_shared<std::string>(net::buffer_size(buffers), '\0');
    net::buffer_copy(net::buffer(*copy), buffers);
    // The stream writes a close frame only once, and nothing may follow it.
    if (!copy->empty() && std::uint8_t((*copy)[0]) == kFinalCloseFrame && connection->upgraded) {
        const std::lock_guard lock(connection->sendLock);
        connection->closeSent = true;
    }
    connection->write(copy);
}

void cutConnection(Connection *connection)
{
    connection->cut();
}

void closeAfterWriting(Connection *connection)
{
    const bool idle = [&] {
        const std::lock_guard lock(connection->sendLock);
        connection->shutdownAfterWriting = true;
        return !connection->writing;
    }();
    if (idle)
        connection->flush();
}

void Connection::write(Frame frame, bool afterRead)
{
    {
        const std::lock_guard lock(sendLock);
        if (ended || shuttingDown)
            return;
        queued += frame->size();
        engine->addQueued(qint64(frame->size()));
        queue.push_back(std::move(frame));
        if (writing)
            return;
    }
    if (afterRead)
        engine->flushLater(this);
    else
        flush();
}

void Connection::flush()
{
    std::unique_lock lock(sendLock);
    if (queue.empty()) {
        writing = false;
        const bool finish = shutdownAfterWriting;
        lock.unlock();
        if (finish)
            finishClosing();
        return;
    }
    writing = true;
    if (!tls) {
        writeNow(lock);
        return;
    }
    // Many small frames go out in one system call.
    const std::size_t frames = std::min<std::size_t>(queue.size(), 64);
    batch.clear();
    for (std::size_t i = 0; i < frames; ++i)
        batch.push_back(net::buffer(*queue[i]));
    lock.unlock();
    net::async_write(
        *tls, batch, [self = shared_from_this(), frames](beast::error_code ec, std::size_t) {
            self->written(ec, frames);
        });
}

namespace {

// Writes the named bytes without waiting: the bytes written, or -1 with errno.
ssize_t sendNow(int fd, std::vector<iovec> &gather)
{
    msghdr message {};
    message.msg_iov = gather.data();
    message.msg_iovlen = gather.size();
    return sendWithoutWaiting(fd, message);
}

} // namespace

// Everything queued for a plain connection goes out in one system call, as much of it as
// the socket takes; the rest once the socket is writable again, or after the thread's
// other work when the call could not name every frame. An error ends the connection from
// the thread's loop, not from inside whatever queued the frame.
void Connection::writeNow(std::unique_lock<std::mutex> &lock)
{
    std::vector<iovec> &gather = worker->gather;
    gather.clear();
    const std::size_t total = gatherQueued(gather);
    const ssize_t sent = sendNow(socket.native_handle(), gather);
    wrote(sent < 0 ? -errno : sent, total, lock);
}

std::size_t Connection::gatherQueued(std::vector<iovec> &gather) const
{
    const std::size_t frames = std::min<std::size_t>(queue.size(), IOV_MAX);
    std::size_t total = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::string &frame = *queue[i];
        const std::size_t skip = i == 0 ? frontWritten : 0;
        gather.push_back({ const_cast<char *>(frame.data()) + skip, frame.size() - skip });
        total += frame.size() - skip;
    }
    return total;
}

void Connection::wrote(ssize_t sent, std::size_t total, std::unique_lock<std::mutex> &lock)
{
    if (sent < 0) {
        lock.unlock();
        if (sent == -EAGAIN || sent == -EWOULDBLOCK)
            waitToWrite();
        else
            net::post(socket.get_executor(), [self = shared_from_this()] { self->cut(); });
        return;
    }
    std::size_t left = std::size_t(sent);
    queued -= left;
    engine->addQueued(-qint64(left));
    while (left > 0) {
        const std::size_t rest = queue.front()->size() - frontWritten;
        if (left < rest) {
            frontWritten += left;
            break;
        }
        left -= rest;
        frontWritten = 0;
        queue.pop_front();
    }
    if (queue.empty()) {
        writing = false;
        const bool finish = shutdownAfterWriting;
        lock.unlock();
        if (finish)
            finishClosing();
        return;
    }
    lock.unlock();
    // The socket took only part: the rest once it can take more. All that one call could
    // name: the rest after the thread's other work.
    if (std::size_t(sent) < total)
        waitToWrite();
    else
        net::post(socket.get_executor(), [self = shared_from_this()] {
            if (!self->ended)
                self->flush();
        });
}

bool Connection::sendFromAfar(const std::vector<const Frame *> &frames, std::size_t bytes)
{
    if (tls)
        return false;
    const std::lock_guard lock(sendLock);
    // Anything before these frames still on its way, or a limit they could reach counted
    // one by one, leaves them to the connection's thread.
    if (closing || closeSent || ended || shutdownAfterWriting || shuttingDown || writing
        || !queue.empty() || handedOver > 0 || qint64(bytes) > engine->maxQueuedBytesPerPeer()
        || frames.size() > IOV_MAX)
        return false;
    std::vector<iovec> &gather = tl_worker->gather;
    gather.clear();
    std::size_t total = 0;
    for (const Frame *frame : frames) {
        gather.push_back({ const_cast<char *>((*frame)->data()), (*frame)->size() });
        total += (*frame)->size();
    }
    const ssize_t sent = sendNow(socket.native_handle(), gather);
    if (sent >= 0 && std::size_t(sent) == total)
        return true;
    // The rest waits in the queue for the connection's thread, which writes it as the
    // socket takes more (or ends the connection on an error).
    const bool failed = sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
    std::size_t skip = sent > 0 ? std::size_t(sent) : 0;
    for (const Frame *frame : frames) {
        if (skip >= (*frame)->size()) {
            skip -= (*frame)->size();
            continue;
        }
        if (queue.empty())
            frontWritten = skip;
        queued += (*frame)->size() - skip;
        engine->addQueued(qint64((*frame)->size() - skip));
        skip = 0;
        queue.push_back(*frame);
    }
    writing = true;
    // That thread tries again before it waits: the socket's readiness may have come and gone
    // there before it was told to wait for it.
    net::post(socket.get_executor(), [self = shared_from_this(), failed] {
        if (self->ended)
            return;
        if (failed)
            self->cut();
        else
            self->flush();
    });
    return true;
}

void Connection::waitToWrite()
{
    socket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
        if (self->ended)
            return;
        if (ec)
            self->cut();
        else
            self->flush();
    });
}

void Connection::written(const beast::error_code &ec, std::size_t frames)
{
    if (ended)
        return;
    if (ec) {
        {
            const std::lock_guard lock(sendLock);
            writing = false;
        }
        cut();
        return;
    }
    {
        const std::lock_guard lock(sendLock);
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            bytes += queue.front()->size();
            queue.pop_front();
        }
        queued -= bytes;
        engine->addQueued(-qint64(bytes));
    }
    flush();
}

// Everything is written: TLS says goodbye, plain TCP half-closes and waits for the peer's
// end, each at most for the grace period.
void Connection::finishClosing()
{
    {
        const std::lock_guard lock(sendLock);
        if (shuttingDown || ended)
            return;
        shuttingDown = true;
    }
    grace.expires_after(kCloseGrace);
    grace.async_wait([weak = weak_from_this()](beast::error_code ec) {
        if (const auto c = weak.lock(); c && !ec && !c->ended)
            c->cut();
    });
    if (tls) {
        tls->async_shutdown([self = shared_from_this()](beast::error_code) { self->cut(); });
        return;
    }
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    drainUntilEnd();
}

void Connection::drainUntilEnd()
{
    auto scratch = std::make_shared<std::array<char, 1024>>();
    socket.async_read_some(net::buffer(*scratch),
        [self = shared_from_this(), scratch](beast::error_code ec, std::size_t) {
            if (self->ended)
                return;
            if (ec) {
                self->cut();
                return;
            }
            self->drainUntilEnd();
        });
}

void Connection::cut()
{
    if (ended)
        return;
    const auto keep = shared_from_this();
    {
        // Once this is seen, no other thread writes to the socket.
        const std::lock_guard lock(sendLock);
        ended = true;
        engine->addQueued(-qint64(queued));
        queued = 0;
        queue.clear();
        frontWritten = 0;
    }
    beast::error_code ignored;
    socket.close(ignored);
    deadline.cancel();
    grace.cancel();
    engine->gone(this);
}

} // namespace

RelayServer::RelayServer(RelayServerOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

RelayServer::~RelayServer() = default;

bool RelayServer::listen(QString *error)
{
    const bool secure = !m_options.tlsCertificatePath.isEmpty();
    if (secure != !m_options.tlsKeyPath.isEmpty()) {
        *error = QStringLiteral("--tls-cert and --tls-key go together.");
        return false;
    }
    if (!secure && !m_options.address.isLoopback()) {
        *error = QStringLiteral(
            "Plain ws is served on a loopback address only; give --tls-cert and --tls-key.");
        return false;
    }
    auto engine = std::make_unique<RelayEngine>(m_options);
    if (!engine->listen(error))
        return false;
    m_engine = std::move(engine);
    return true;
}

QUrl RelayServer::url() const
{
    QUrl url;
    url.setScheme(
        m_options.tlsCertificatePath.isEmpty() ? QStringLiteral("ws") : QStringLiteral("wss"));
    url.setHost(m_options.address.toString());
    url.setPort(m_engine ? m_engine->port() : m_options.port);
    url.setPath(kPath.toString());
    return url;
}

int RelayServer::connectionCount() const
{
    return m_engine ? m_engine->connectionCount() : 0;
}

int RelayServer::handshakeCount() const
{
    return m_engine ? m_engine->handshakeCount() : 0;
}

qint64 RelayServer::queuedBytes() const
{
    return m_engine ? m_engine->queuedBytes() : 0;
}

QString RelayServer::makeCode()
{
    // Bytes at or above 248 (= 8 × 31) are thrown away so every character is equally likely.
    QString code;
    while (code.size() < 8) {
        unsigned char bytes[16];
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            qFatal("kestrove-relay: the system's random source failed");
        for (const unsigned char b : bytes) {
            if (b < 248 && code.size() < 8)
                code.append(kAlphabet[b % 31]);
        }
    }
    return code;
}

} // namespace kestrove::relay
