#include "gateway/PersonalGatewayHTTPServer.h"

#include "gateway/PersonalGatewayHTTPParser.h"
#include "platform/MainThread.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <variant>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrove::gateway {

namespace {

Q_LOGGING_CATEGORY(lcServer, "kestrove.gateway.server")

constexpr qsizetype kReadChunk = 65536;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

PersonalGatewayHTTPResponse layerError(int status, const char *code, const char *message)
{
    return PersonalGatewayHTTPResponse::error(
        status, QString::fromLatin1(code), QString::fromLatin1(message));
}

} // namespace

class PersonalGatewayConnection;

// Lets completions called on any thread reach the worker while it exists.
struct PersonalGatewayWorkerGate
{
    QMutex mutex;
    PersonalGatewayServerWorker *worker = nullptr;
};

// Lives on the server thread: the listening socket and every connection.
class PersonalGatewayServerWorker : public QObject
{
public:
    explicit PersonalGatewayServerWorker(PersonalGatewayHTTPServer::Settings settings)
        : m_settings(settings)
        , m_gate(std::make_shared<PersonalGatewayWorkerGate>())
    {
        m_gate->worker = this;
        m_clock.start();
    }
    ~PersonalGatewayServerWorker() override;

    // Returns the bound port, or the error text.
    std::variant<quint16, QString> listen(PersonalGatewayListenMode mode, quint16 port,
        PersonalGatewayHTTPServer::RequestHandler handler);
    void closeListener();

    void connectionClosed(quint64 id);
    void answer(quint64 id, PersonalGatewayHTTPResponse response);
    void dispatch(quint64 id, PersonalGatewayHTTPRequest request);

    const PersonalGatewayHTTPServer::Settings &settings() const { return m_settings; }
    qint64 now() const { return m_clock.elapsed(); }

private:
    void acceptPending();
    void updateAccepting();
    bool connectionWaiting() const;
    // Closes the incomplete head (from `address` only, when given) that has gone longest
    // without a new byte; false when there is none.
    bool evictStalestHead(std::optional<quint32> address);

    PersonalGatewayHTTPServer::Settings m_settings;
    std::shared_ptr<PersonalGatewayWorkerGate> m_gate;
    PersonalGatewayHTTPServer::RequestHandler m_handler;
    int m_listenFd = -1;
    QSocketNotifier *m_acceptNotifier = nullptr;
    QHash<quint64, PersonalGatewayConnection *> m_connections;
    quint64 m_nextId = 1;
    QElapsedTimer m_clock;
};

// One accepted connection: reads and frames one request, hands it over, writes the one
// answer, shuts its write side and drains the peer briefly before closing.
class PersonalGatewayConnection : public QObject
{
public:
    enum class Phase { reading, waiting, writing, lingering, closed };

    PersonalGatewayConnection(
        PersonalGatewayServerWorker *worker, quint64 id, int fd, quint32 address)
        : QObject(worker)
        , m_worker(worker)
        , m_id(id)
        , m_fd(fd)
        , m_address(address)
        , m_lastProgress(worker->now())
        , m_readNotifier(fd, QSocketNotifier::Read, this)
        , m_writeNotifier(fd, QSocketNotifier::Write, this)
    {
        m_writeNotifier.setEnabled(false);
        m_deadline.setSingleShot(true);
        connect(&m_readNotifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
        connect(&m_writeNotifier, &QSocketNotifier::activated, this, [this] { flush(); });
        connect(&m_deadline, &QTimer::timeout, this, [this] { onDeadline(); });
        m_deadline.start(worker->settings().headTimeoutMs);
    }

    ~PersonalGatewayConnection() override { closeSocket(); }

    quint32 address() const { return m_address; }
    quint64 id() const { return m_id; }
    // Still waiting for the end of its head: the only kind of connection given up for a
    // newcomer, since every other one has a request in hand.
    bool headIncomplete() const { return m_phase == Phase::reading && !m_framer.headComplete(); }
    qint64 lastProgress() const { return m_lastProgress; }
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
        m_deadline.stop();
        m_buffer.clear();
        m_buffer.squeeze();
        m_out = response.serialize();
        m_written = 0;
        m_phase = Phase::writing;
        flush();
    }

private:
    void onReadable()
    {
        char chunk[kReadChunk];
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                if (m_phase == Phase::reading) {
                    m_lastProgress = m_worker->now();
                    m_buffer.append(chunk, n);
                    if (!frame(false))
                        return;
                }
                // Other phases: what follows the request is read and dropped.
                continue;
            }
            if (n == 0) {
                onEndOfInput(false);
                return;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            onEndOfInput(true);
            return;
        }
    }

    // Returns false when reading should stop for now.
    bool frame(bool finished)
    {
        if (m_buffer.size() > PersonalGatewayHTTPParser::kMaximumBufferedRequest) {
            respond(layerError(413, "request_too_large", "The request body is too large."));
            return false;
        }
        const bool hadHead = m_framer.headComplete();
        const std::optional<qint64> length = m_framer.update(m_buffer);
        if (length && *length == PersonalGatewayHTTPParser::kInvalid) {
            respond(layerError(400, "bad_request", "The HTTP request is invalid."));
            return false;
        }
        if (!hadHead && length)
            m_deadline.start(m_worker->settings().bodyTimeoutMs);
        if (!length || m_buffer.size() < *length) {
            if (finished) {
                respond(layerError(400, "incomplete_request", "The HTTP request ended early."));
                return false;
            }
            return true;
        }
        std::optional<PersonalGatewayHTTPRequest> request
            = PersonalGatewayHTTPParser::parse(m_buffer);
        if (!request) {
            respond(layerError(400, "bad_request", "The HTTP request is invalid."));
            return false;
        }
        m_deadline.stop();
        m_phase = Phase::waiting;
        m_buffer.clear();
        m_buffer.squeeze();
        m_worker->dispatch(m_id, std::move(*request));
        return true;
    }

    void onEndOfInput(bool error)
    {
        m_readNotifier.setEnabled(false);
        m_peerFinished = true;
        switch (m_phase) {
        case Phase::reading:
            frame(true);
            if (error && m_phase != Phase::writing)
                close();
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
            const ssize_t n = ::send(m_fd, m_out.constData() + m_written,
                size_t(m_out.size() - m_written), MSG_NOSIGNAL);
            if (n > 0) {
                m_written += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                m_writeNotifier.setEnabled(true);
                return;
            }
            close();
            return;
        }
        m_writeNotifier.setEnabled(false);
        m_out.clear();
        m_out.squeeze();
        // Closing with unread input would reset the connection and could destroy the
        // answer in flight: shut the write side, drain what the peer still sends, then close.
        ::shutdown(m_fd, SHUT_WR);
        if (m_peerFinished) {
            close();
            return;
        }
        m_phase = Phase::lingering;
        m_deadline.start(m_worker->settings().lingerMs);
    }

    void onDeadline()
    {
        if (m_phase == Phase::reading)
            respond(layerError(400, "incomplete_request", "The HTTP request ended early."));
        else if (m_phase == Phase::lingering)
            close();
    }

    void close()
    {
        if (m_phase == Phase::closed)
            return;
        m_phase = Phase::closed;
        m_deadline.stop();
        closeSocket();
        m_worker->connectionClosed(m_id);
        deleteLater();
    }

    void closeSocket()
    {
        if (m_fd < 0)
            return;
        m_readNotifier.setEnabled(false);
        m_writeNotifier.setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
    }

    PersonalGatewayServerWorker *m_worker;
    quint64 m_id;
    int m_fd;
    quint32 m_address;
    qint64 m_lastProgress;
    QSocketNotifier m_readNotifier;
    QSocketNotifier m_writeNotifier;
    QTimer m_deadline;
    Phase m_phase = Phase::reading;
    QByteArray m_buffer;
    PersonalGatewayHTTPFramer m_framer;
    QByteArray m_out;
    qsizetype m_written = 0;
    bool m_peerFinished = false;
};

// ---------------------------------------------------------------------------------------
// Worker

PersonalGatewayServerWorker::~PersonalGatewayServerWorker()
{
    {
        QMutexLocker lock(&m_gate->mutex);
        m_gate->worker = nullptr;
    }
    closeListener();
    const auto connections = m_connections;
    m_connections.clear();
    for (PersonalGatewayConnection *connection : connections)
        delete connection;
}

std::variant<quint16, QString> PersonalGatewayServerWorker::listen(
    PersonalGatewayListenMode mode, quint16 port, PersonalGatewayHTTPServer::RequestHandler handler)
{
    closeListener();
    m_handler = std::move(handler);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return systemError(errno);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr
        = htonl(mode == PersonalGatewayListenMode::localhost ? INADDR_LOOPBACK : INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, SOMAXCONN) != 0) {
        const int code = errno;
        ::close(fd);
        return systemError(code);
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    m_listenFd = fd;
    m_acceptNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    updateAccepting();
    return quint16(ntohs(address.sin_port));
}

void PersonalGatewayServerWorker::closeListener()
{
    if (m_acceptNotifier) {
        m_acceptNotifier->setEnabled(false);
        delete m_acceptNotifier;
        m_acceptNotifier = nullptr;
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

bool PersonalGatewayServerWorker::connectionWaiting() const
{
    pollfd listening { m_listenFd, POLLIN, 0 };
    return ::poll(&listening, 1, 0) > 0 && (listening.revents & POLLIN);
}

bool PersonalGatewayServerWorker::evictStalestHead(std::optional<quint32> address)
{
    // A head whose bytes have arrived but were not read yet is not stale: read them first.
    QList<QPointer<PersonalGatewayConnection>> candidates;
    for (PersonalGatewayConnection *connection : std::as_const(m_connections)) {
        if (connection->headIncomplete() && (!address || connection->address() == *address))
            candidates.append(connection);
    }
    for (const QPointer<PersonalGatewayConnection> &candidate : std::as_const(candidates)) {
        if (candidate && m_connections.contains(candidate->id()))
            candidate->readArrived();
    }
    PersonalGatewayConnection *stalest = nullptr;
    for (PersonalGatewayConnection *connection : std::as_const(m_connections)) {
        if (!connection->headIncomplete() || (address && connection->address() != *address))
            continue;
        if (!stalest || connection->lastProgress() < stalest->lastProgress())
            stalest = connection;
    }
    if (!stalest)
        return false;
    stalest->evict();
    return true;
}

void PersonalGatewayServerWorker::acceptPending()
{
    while (m_listenFd >= 0) {
        // Full: a waiting newcomer takes the place of the stalest head, if there is one.
        if (m_connections.size() >= m_settings.maxConnections
            && (!connectionWaiting() || !evictStalestHead(std::nullopt)))
            break;
        sockaddr_in peer {};
        socklen_t peerLength = sizeof peer;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &peerLength,
            SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                qCWarning(
                    lcServer, "Personal Gateway accept failed: %s", qPrintable(systemError(errno)));
            break;
        }
        const quint32 address = peer.sin_addr.s_addr;
        int incompleteHeads = 0;
        for (PersonalGatewayConnection *connection : std::as_const(m_connections))
            incompleteHeads += connection->headIncomplete() && connection->address() == address;
        if (incompleteHeads >= m_settings.maxIncompleteHeadsPerAddress)
            evictStalestHead(address);
        const quint64 id = m_nextId++;
        m_connections.insert(id, new PersonalGatewayConnection(this, id, fd, address));
    }
    updateAccepting();
}

void PersonalGatewayServerWorker::updateAccepting()
{
    // At the limit the listener keeps accepting only while some head is still arriving
    // (a newcomer can take its place); otherwise later peers wait in the backlog.
    if (!m_acceptNotifier)
        return;
    bool accepting = m_connections.size() < m_settings.maxConnections;
    for (auto it = m_connections.cbegin(); !accepting && it != m_connections.cend(); ++it)
        accepting = (*it)->headIncomplete();
    m_acceptNotifier->setEnabled(accepting);
}

void PersonalGatewayServerWorker::connectionClosed(quint64 id)
{
    m_connections.remove(id);
    if (m_acceptNotifier && !m_acceptNotifier->isEnabled()
        && m_connections.size() < m_settings.maxConnections) {
        updateAccepting();
        // Peers that queued while we were full are taken at once.
        QMetaObject::invokeMethod(
            this, [this] { acceptPending(); }, Qt::QueuedConnection);
    }
}

void PersonalGatewayServerWorker::answer(quint64 id, PersonalGatewayHTTPResponse response)
{
    if (PersonalGatewayConnection *connection = m_connections.value(id))
        connection->respond(response);
}

void PersonalGatewayServerWorker::dispatch(quint64 id, PersonalGatewayHTTPRequest request)
{
    if (!m_handler) {
        answer(id, layerError(503, "not_ready", "Personal Gateway is not ready."));
        return;
    }
    std::weak_ptr<PersonalGatewayWorkerGate> gate = m_gate;
    m_handler(std::move(request), [gate, id](PersonalGatewayHTTPResponse response) {
        const auto strong = gate.lock();
        if (!strong)
            return;
        QMutexLocker lock(&strong->mutex);
        if (PersonalGatewayServerWorker *worker = strong->worker) {
            QMetaObject::invokeMethod(
                worker,
                [worker, id, response = std::move(response)]() mutable {
                    worker->answer(id, std::move(response));
                },
                Qt::QueuedConnection);
        }
    });
}

// ---------------------------------------------------------------------------------------
// Server

PersonalGatewayHTTPServer::PersonalGatewayHTTPServer(Settings settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    m_thread.setObjectName(QStringLiteral("com.kestrove.personal-gateway"));
    m_worker = new PersonalGatewayServerWorker(m_settings);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

PersonalGatewayHTTPServer::~PersonalGatewayHTTPServer()
{
    // The worker's sockets and notifiers belong to its thread: it is deleted there, as the
    // thread finishes, before wait() returns.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.quit();
    m_thread.wait();
    m_worker = nullptr;
}

std::optional<QString> PersonalGatewayHTTPServer::start(
    PersonalGatewayListenMode mode, quint16 port)
{
    ++m_generation;
    m_listening = false;
    m_port = 0;
    std::variant<quint16, QString> result;
    PersonalGatewayServerWorker *worker = m_worker;
    RequestHandler handler = onRequest;
    QMetaObject::invokeMethod(
        worker, [&] { result = worker->listen(mode, port, handler); },
        Qt::BlockingQueuedConnection);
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
    PersonalGatewayServerWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->closeListener(); }, Qt::BlockingQueuedConnection);
}

void PersonalGatewayHTTPServer::report(quint64 generation, PersonalGatewayServerState state)
{
    if (generation != m_generation || !onStateChange)
        return;
    onStateChange(std::move(state));
}

} // namespace kestrove::gateway
