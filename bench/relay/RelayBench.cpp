// kestrove-relay against a direct WebSocket link, run in turns within one process run so
// both see the same machine load: throughput of one host to the 8 clients of its pair (per
// host message and per delivered copy), forward latency at 1 KiB, and the relay's memory
// with 10,000 idle connections. The host is a QWebSocket in both; every receiving end (the
// relay's clients and the direct link's server) is the same plain-socket frame reader, on
// one reading thread per link, and the sending thread sleeps while it waits, so the
// figures are the links' rather than the cost of decoding in Qt or of threads spinning.
// Given two cores or more, the reading threads keep the last of them and the relay of the
// fan-out the others, so the receiving ends of both links read on a core of their own, as
// clients on other machines would. Given three or more, the sending thread (the host, and
// the direct link's sender) also keeps the first core to itself, as a host on its own
// machine would, rather than taking turns with the relay it writes to. On one core the
// direct link's reader runs beside its sender on the core that sender leaves idle, while
// the relay's clients wait behind the relay on the core that wrote to them (the system
// places a woken reader on its waker's core), and the figures are the scheduler's.
// The relay's eight clients share one reading thread, although eight devices would each
// read their own copy at once: spread over a thread per core on two cores of their own,
// or over a thread each, the rounds are no shorter. The last client's first bytes come
// about as long after the first client's either way, since the relay writes the copies one
// after another and, on loopback, each write also does its receiving end's TCP work; what
// the one thread saves is spent again waking the cores of the others. The round's counters
// show where its time goes: until the first bytes reach a client (the host's encoding, as
// on the direct link, and the relay's hop), until they reach every client (the relay's
// writes), and the reading and wake-up after; and how long of the hop the relay waited for
// a core (on two cores, for the sending thread to finish writing its round and sleep).
#include "remote/wire/RemotePairID.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kClients = 8;
constexpr int kMessagesPerRound = 64;
constexpr int kLatencySamples = 2000;
constexpr int kIdleConnections = 10000;

// The cores this process may run on, split: the last for the receiving ends, the first for
// the sending thread when there are three or more, the others for the relay; all of them
// for each when there is only one. Taken before any thread of the bench narrows its own.
struct CoreSplit
{
    cpu_set_t readers;
    cpu_set_t relay;
    cpu_set_t sender;
};

const CoreSplit &coreSplit()
{
    static const CoreSplit split = [] {
        CoreSplit s {};
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return s;
        s.readers = allowed;
        s.relay = allowed;
        s.sender = allowed;
        const int count = CPU_COUNT(&allowed);
        if (count < 2)
            return s;
        int first = -1;
        int last = -1;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                if (first < 0)
                    first = cpu;
                last = cpu;
            }
        }
        CPU_ZERO(&s.readers);
        CPU_SET(last, &s.readers);
        CPU_CLR(last, &s.relay);
        if (count >= 3) {
            CPU_ZERO(&s.sender);
            CPU_SET(first, &s.sender);
            CPU_CLR(first, &s.relay);
        }
        return s;
    }();
    return split;
}

bool spinUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QString text(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The time of sending rides in the first 8 bytes of each message.
void stamp(QByteArray &payload)
{
    const qint64 now = steadyNs();
    std::memcpy(payload.data(), &now, sizeof now);
}

qint64 latencyOf(const QByteArray &message)
{
    qint64 sentAt = 0;
    if (message.size() >= qsizetype(sizeof sentAt))
        std::memcpy(&sentAt, message.constData(), sizeof sentAt);
    return steadyNs() - sentAt;
}

double percentileUs(std::vector<qint64> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    return double(values[at]) / 1000.0;
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The CPU seconds a thread of this process has used so far, read from any thread; -1 when
// the system does not say.
double threadCpuSeconds(pthread_t thread)
{
    clockid_t clock {};
    timespec used {};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1;
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

// Reads WebSocket frames and counts the binary messages that end; a text message saying
// "ready" sets `ready`. When timing, the send time in a message's first 8 bytes gives its
// latency. Frames from a client are masked: only those 8 bytes are unmasked, nothing else
// of a payload is looked at.
class FrameReader
{
public:
    FrameReader() { latencies.reserve(kLatencySamples); }

    std::atomic<qint64> received { 0 };
    std::atomic<bool> ready { false };
    std::atomic<bool> timing { false };
    std::vector<qint64> latencies;
    // When bytes for this end were first read since the main thread last cleared it (a
    // steady clock's nanoseconds, 0 for none yet): how long a round took to reach it.
    std::atomic<qint64> firstReadAt { 0 };

    // From the reading thread, before it hands over bytes it read.
    void bytesArrived()
    {
        if (firstReadAt.load(std::memory_order_relaxed) == 0)
            firstReadAt.store(steadyNs(), std::memory_order_relaxed);
    }

    // The main thread's event loop is woken once `received` reaches this in every reader of
    // the round: each counts itself off `pending` once, the last one wakes it, so a round
    // of eight readers wakes it once, as a round of one does.
    std::atomic<qint64> wakeAt { std::numeric_limits<qint64>::max() };
    std::atomic<std::atomic<int> *> pending { nullptr };
    QAbstractEventDispatcher *mainLoop = QCoreApplication::eventDispatcher();

    // From the reader's thread and from the main thread (for a reader already there when
    // the round began); counts once per round.
    void countOff()
    {
        const qint64 target = wakeAt.load(std::memory_order_acquire);
        if (received.load() < target)
            return;
        qint64 counted = m_countedFor.load();
        if (counted == target || !m_countedFor.compare_exchange_strong(counted, target))
            return;
        if (std::atomic<int> *left = pending.load(std::memory_order_acquire);
            left && left->fetch_sub(1) == 1)
            mainLoop->wakeUp();
    }

    // Waits without spinning, so the waiting thread leaves the cores to the link, until
    // `count` messages have ended here; false after a minute without them.
    bool waitFor(qint64 count)
    {
        std::unique_lock lock(m_waitMutex);
        m_waiters.fetch_add(1);
        const bool arrived = m_arrived.wait_for(
            lock, std::chrono::minutes(1), [&] { return received.load() >= count; });
        m_waiters.fetch_sub(1);
        return arrived;
    }

    void consume(const char *data, std::size_t size)
    {
        while (size > 0) {
            if (m_left == 0) {
                m_header[m_headerSize++] = *data;
                ++data;
                --size;
                headerArrived();
                continue;
            }
            const std::size_t take = std::min<std::size_t>(size, std::size_t(m_left));
            payload(data, take);
            data += take;
            size -= take;
            m_left -= qint64(take);
            if (m_left == 0)
                frameEnded();
        }
    }

private:
    void headerArrived()
    {
        if (m_headerSize < 2)
            return;
        const auto second = std::uint8_t(m_header[1]);
        const bool masked = second & 0x80;
        const int shortLength = second & 0x7f;
        const qsizetype lengthBytes = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
        if (m_headerSize < 2 + lengthBytes + (masked ? 4 : 0))
            return;
        quint64 length = quint64(shortLength);
        if (lengthBytes > 0) {
            length = 0;
            for (qsizetype i = 0; i < lengthBytes; ++i)
                length = (length << 8) | std::uint8_t(m_header[2 + i]);
        }
        m_mask = { 0, 0, 0, 0 };
        if (masked)
            std::memcpy(m_mask.data(), m_header.data() + 2 + lengthBytes, 4);
        const auto first = std::uint8_t(m_header[0]);
        m_fin = first & 0x80;
        m_control = (first & 0x0f) >= 8;
        if (!m_control && (first & 0x0f) != 0)
            m_binary = (first & 0x0f) == 2;
        m_frameAt = 0;
        m_left = qint64(length);
        m_headerSize = 0;
        if (m_left == 0)
            frameEnded();
    }

    void payload(const char *data, std::size_t size)
    {
        if (m_control) {
            m_frameAt += size;
            return;
        }
        if (m_binary) {
            for (std::size_t i = 0; i < size && m_messageAt + i < sizeof m_stamp; ++i)
                m_stamp[m_messageAt + i] = char(data[i] ^ m_mask[(m_frameAt + i) % 4]);
        } else if (m_text.size() < 4096) {
            for (std::size_t i = 0; i < size && m_text.size() < 4096; ++i)
                m_text.append(char(data[i] ^ m_mask[(m_frameAt + i) % 4]));
        }
        m_frameAt += size;
        m_messageAt += size;
    }

    void frameEnded()
    {
        if (m_control || !m_fin)
            return;
        if (m_binary) {
            if (timing.load(std::memory_order_relaxed))
                latencies.push_back(latencyOf(QByteArray::fromRawData(m_stamp, sizeof m_stamp)));
            received.fetch_add(1);
            countOff();
            // Only a waiter is woken, so a copy costs the reader no lock while nobody waits.
            // Taken and left, so a waiter between its check and its wait is not missed.
            if (m_waiters.load() > 0) {
                {
                    std::lock_guard lock(m_waitMutex);
                }
                m_arrived.notify_all();
            }
        } else if (m_text.contains("\"ready\"")) {
            ready = true;
        }
        m_text.clear();
        m_messageAt = 0;
    }

    std::mutex m_waitMutex;
    std::condition_variable m_arrived;
    std::atomic<int> m_waiters { 0 };
    std::atomic<qint64> m_countedFor { -1 };
    // A frame header is at most 14 bytes.
    std::array<char, 14> m_header {};
    qsizetype m_headerSize = 0;
    QByteArray m_text;
    std::array<char, 4> m_mask {};
    char m_stamp[8] {};
    qint64 m_left = 0;
    std::size_t m_frameAt = 0;
    std::size_t m_messageAt = 0;
    bool m_fin = false;
    bool m_control = false;
    bool m_binary = false;
};

// Runs this thread's event loop (the host's and the direct link's writes need it) until
// every reader has `count` messages, sleeping between events rather than spinning.
bool runUntilReceived(const std::vector<FrameReader *> &readers, qint64 count)
{
    // Rounds never overlap: one count of readers still short serves them all.
    static std::atomic<int> left;
    left = int(readers.size());
    for (FrameReader *reader : readers) {
        reader->pending.store(&left, std::memory_order_release);
        reader->wakeAt.store(count, std::memory_order_release);
    }
    for (FrameReader *reader : readers)
        reader->countOff();
    const auto all = [&] {
        for (FrameReader *reader : readers) {
            if (reader->received.load(std::memory_order_acquire) < count)
                return false;
        }
        return true;
    };
    QElapsedTimer timer;
    timer.start();
    // A reader's wake-up or the next socket event ends each wait; the ticker bounds it.
    QTimer ticker;
    ticker.start(100);
    while (!all()) {
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// One thread that reads every socket it watches as data arrives (epoll) and hands the
// bytes to that socket's frame reader: the receiving side of a run wakes one thread, not
// one per client, so the figures are the link's rather than the scheduler's.
class ReadingThread
{
public:
    ReadingThread()
        : m_poll(::epoll_create1(EPOLL_CLOEXEC))
    {
        m_thread = std::thread([this] {
            if (CPU_COUNT(&coreSplit().readers) > 0)
                sched_setaffinity(0, sizeof(cpu_set_t), &coreSplit().readers);
            run();
        });
    }
    ~ReadingThread()
    {
        m_stopping = true;
        m_thread.join();
        for (const auto &[fd, reader] : m_watched)
            ::close(fd);
        ::close(m_poll);
    }
    // The CPU seconds the reading thread has used so far.
    double cpuSeconds() { return threadCpuSeconds(m_thread.native_handle()); }
    // `early`: bytes already read from the socket behind its handshake.
    void watch(int fd, FrameReader *reader, const QByteArray &early)
    {
        reader->consume(early.constData(), std::size_t(early.size()));
        {
            std::lock_guard lock(m_mutex);
            m_watched.emplace(fd, reader);
        }
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ::epoll_ctl(m_poll, EPOLL_CTL_ADD, fd, &event);
    }

private:
    void run()
    {
        std::vector<char> buffer(256 * 1024);
        epoll_event events[64];
        while (!m_stopping.load(std::memory_order_relaxed)) {
            const int ready = ::epoll_wait(m_poll, events, 64, 100);
            for (int i = 0; i < ready; ++i) {
                const int fd = events[i].data.fd;
                FrameReader *reader = nullptr;
                {
                    std::lock_guard lock(m_mutex);
                    reader = m_watched.at(fd);
                }
                for (;;) {
                    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                    if (n > 0) {
                        reader->bytesArrived();
                        reader->consume(buffer.data(), std::size_t(n));
                        // A read that left room took all there was: the poll is level
                        // triggered and reports the socket again if more came since, so no
                        // read that finds it empty is spent on it.
                        if (std::size_t(n) < buffer.size())
                            break;
                        continue;
                    }
                    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                        ::epoll_ctl(m_poll, EPOLL_CTL_DEL, fd, nullptr);
                    break;
                }
            }
        }
    }

    int m_poll;
    std::thread m_thread;
    std::atomic<bool> m_stopping { false };
    std::mutex m_mutex;
    std::map<int, FrameReader *> m_watched;
};

// Reads from `fd` until the end of an HTTP head; what came behind it goes to `rest`.
bool readHead(int fd, QByteArray *head, QByteArray *rest)
{
    QByteArray got;
    char chunk[4096];
    while (!got.contains("\r\n\r\n")) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        got.append(chunk, n);
    }
    const qsizetype end = got.indexOf("\r\n\r\n") + 4;
    *head = got.left(end);
    *rest = got.mid(end);
    return true;
}

// The WebSocket upgrade a plain-socket client sends, and its hello as one masked text
// frame (short hellos only: the callers refuse one of 126 bytes or more).
QByteArray upgradeRequest()
{
    return "GET /remote/connect HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Upgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n\r\n";
}

QByteArray maskedTextFrame(const QByteArray &hello)
{
    QByteArray frame;
    const char mask[4] = { 0x11, 0x22, 0x33, 0x44 };
    frame.append(char(0x81));
    frame.append(char(0x80 | hello.size()));
    frame.append(mask, 4);
    for (qsizetype i = 0; i < hello.size(); ++i)
        frame.append(char(hello[i] ^ mask[i % 4]));
    return frame;
}

// A client of a pair on a plain socket: the upgrade and the hello (one masked text frame);
// -1 when the relay refused.
int upgradedClient(quint16 port, const QByteArray &hello, QByteArray &early)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray request = upgradeRequest();
    const QByteArray frame = maskedTextFrame(hello);
    QByteArray head;
    const bool ok = hello.size() < 126
        && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()
        && readHead(fd, &head, &early) && head.contains(" 101 ")
        && ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) == frame.size();
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A relay program as a child process on 127.0.0.1.
struct Relay
{
    QProcess process;
    QUrl url;
    // `ownCores`: on the relay's share of the cores (it starts a thread per core it may use).
    bool start(
        const QString &program = QStringLiteral(KESTROVE_RELAY_PROGRAM), bool ownCores = false)
    {
        if (ownCores) {
            const cpu_set_t cores = coreSplit().relay;
            process.setChildProcessModifier([cores] {
                if (CPU_COUNT(&cores) > 0)
                    sched_setaffinity(0, sizeof cores, &cores);
            });
        }
        process.start(program, { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0") });
        QByteArray out;
        if (!spinUntil(
                [&] {
                    out += process.readAllStandardOutput();
                    return out.contains('\n');
                },
                10000))
            return false;
        url = QUrl(QString::fromUtf8(out.mid(out.indexOf("ws://")).trimmed()));
        return url.isValid();
    }
    // User + system CPU seconds the relay has used so far.
    double cpuSeconds()
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return (fields.value(11).toDouble() + fields.value(12).toDouble())
            / double(sysconf(_SC_CLK_TCK));
    }
    // How long the relay's threads have waited so far to run once there was work for them
    // (woken, or preempted, and not yet on a core), in seconds; -1 when the system does
    // not say. A relay that shares a core with the sender waits here for the sender's turn
    // to end, and one woken on an idle core for that core to come out of its sleep.
    double waitForCoreSeconds()
    {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(process.processId());
        qint64 total = 0;
        bool any = false;
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Time on a core, time waiting for one, and turns on one, in nanoseconds.
            QFile schedstat(tasks + u'/' + task + QStringLiteral("/schedstat"));
            if (!schedstat.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> fields = schedstat.readAll().trimmed().split(' ');
            if (fields.size() < 2)
                continue;
            total += fields[1].toLongLong();
            any = true;
        }
        return any ? double(total) / 1e9 : -1;
    }
    // How often the relay's threads have gone to sleep waiting for work so far: each such
    // wait ends with a wake-up.
    qint64 wakeUps()
    {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(process.processId());
        qint64 total = 0;
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile status(tasks + u'/' + task + QStringLiteral("/status"));
            if (!status.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("voluntary_ctxt_switches:"))
                    total += line.mid(24).trimmed().toLongLong();
        }
        return total;
    }
    ~Relay()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

// A socket that says hello and counts what it receives (and, when asked, how long each
// message took), on its own thread when asked, so the receiving side is not one thread
// doing the work of eight clients.
struct Peer
{
    QThread thread;
    QWebSocket *socket = new QWebSocket;
    std::atomic<qint64> received { 0 };
    std::atomic<bool> ready { false };
    std::vector<qint64> latencies;
    bool timing = false;
    Peer(const QUrl &url, const QJsonObject &hello, bool ownThread = false)
    {
        latencies.reserve(kLatencySamples);
        QObject::connect(socket, &QWebSocket::connected, socket,
            [this, hello] { socket->sendTextMessage(text(hello)); });
        QObject::connect(
            socket, &QWebSocket::textMessageReceived, socket, [this](const QString &t) {
                if (t.contains(QStringLiteral("\"ready\"")))
                    ready = true;
            });
        QObject::connect(
            socket, &QWebSocket::binaryMessageReceived, socket, [this](const QByteArray &message) {
                if (timing)
                    latencies.push_back(latencyOf(message));
                received.fetch_add(1, std::memory_order_release);
            });
        if (ownThread) {
            socket->moveToThread(&thread);
            thread.start();
        }
        QMetaObject::invokeMethod(
            socket, [this, url] { socket->open(url); }, Qt::QueuedConnection);
    }
    ~Peer()
    {
        QMetaObject::invokeMethod(
            socket, [this] { delete socket; },
            thread.isRunning() ? Qt::BlockingQueuedConnection : Qt::DirectConnection);
        thread.quit();
        thread.wait();
    }
};

// A host with `count` clients of its pair on the real relay program.
struct RelayFanOut
{
    Relay relay;
    std::unique_ptr<Peer> host;
    std::vector<std::unique_ptr<FrameReader>> clients;
    ReadingThread readers;
    bool start(int count = kClients)
    {
        if (!relay.start(QStringLiteral(KESTROVE_RELAY_PROGRAM), true))
            return false;
        const QString pairID = kestrove::remote::remotePairID(QByteArray(32, '\x05'));
        host = std::make_unique<Peer>(
            relay.url, QJsonObject { { "version", 1 }, { "role", "host" }, { "pairID", pairID } });
        const quint16 port = quint16(relay.url.port());
        const QByteArray hello
            = text({ { "version", 1 }, { "role", "client" }, { "pairID", pairID } }).toUtf8();
        for (int i = 0; i < count; ++i) {
            QByteArray early;
            const int fd = upgradedClient(port, hello, early);
            if (fd < 0)
                return false;
            clients.push_back(std::make_unique<FrameReader>());
            readers.watch(fd, clients.back().get(), early);
        }
        return spinUntil([&] {
            bool all = host->ready;
            for (auto &c : clients)
                all = all && c->ready;
            return all;
        });
    }
    std::vector<FrameReader *> readerList() const
    {
        std::vector<FrameReader *> list;
        for (auto &c : clients)
            list.push_back(c.get());
        return list;
    }
    bool allReceived(qint64 count) const
    {
        for (auto &c : clients)
            if (c->received.load(std::memory_order_acquire) < count)
                return false;
        return true;
    }
};

// The direct link in the host's direction: a QWebSocket on this thread sends masked frames
// to a plain socket read like the relay's clients, on a reading thread of its own.
struct DirectLink
{
    FrameReader reader;
    ReadingThread readers;
    QWebSocket client;
    std::atomic<qint64> &received = reader.received;
    std::vector<qint64> &latencies = reader.latencies;
    bool start()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(listener, 1) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            if (listener >= 0)
                ::close(listener);
            return false;
        }
        // The server's side of the upgrade, while this thread's event loop opens the client.
        int server = -1;
        QByteArray early;
        std::atomic<bool> answered { false };
        std::thread acceptor([&] {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            QByteArray head;
            if (fd < 0 || !readHead(fd, &head, &early)) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            QByteArray key;
            for (const QByteArray &line : head.split('\n')) {
                if (line.toLower().startsWith("sec-websocket-key:"))
                    key = line.mid(18).trimmed();
            }
            const QByteArray accept = QCryptographicHash::hash(
                key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                                          .toBase64();
            const QByteArray answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                      "Connection: Upgrade\r\nSec-WebSocket-Accept: "
                + accept + "\r\n\r\n";
            if (::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL)
                != answer.size()) {
                ::close(fd);
                return;
            }
            server = fd;
            answered = true;
        });
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(ntohs(address.sin_port))));
        const bool open = spinUntil(
            [&] { return answered && client.state() == QAbstractSocket::ConnectedState; });
        // An acceptor still waiting wakes up.
        ::shutdown(listener, SHUT_RDWR);
        acceptor.join();
        ::close(listener);
        if (!open || server < 0)
            return false;
        readers.watch(server, &reader, early);
        return true;
    }
    void setTiming(bool on) { reader.timing = on; }
    ~DirectLink() { client.abort(); }
};

// Relay and direct rounds alternate; each figure is over its own rounds only. Arguments:
// bytes per message, clients of the pair.
void BM_RelayAgainstDirect(benchmark::State &state)
{
    const qsizetype size = state.range(0);
    const int clients = int(state.range(1));
    // The sending thread on its own core for these rounds only; the threads it starts
    // narrow their own.
    cpu_set_t before;
    CPU_ZERO(&before);
    sched_getaffinity(0, sizeof before, &before);
    const cpu_set_t sender = coreSplit().sender;
    sched_setaffinity(0, sizeof sender, &sender);
    const auto restore = qScopeGuard([&] { sched_setaffinity(0, sizeof before, &before); });
    RelayFanOut fan;
    DirectLink direct;
    if (!fan.start(clients) || !direct.start()) {
        state.SkipWithError("the relay or the direct link did not start");
        return;
    }
    const QByteArray payload(size, 'r');
    qint64 relaySent = 0;
    qint64 directSent = 0;
    double relaySeconds = 0;
    double directSeconds = 0;
    double relayCpu = 0;
    // The relay's waits to run in its rounds: on two cores it takes turns with the sending
    // thread, which keeps the core until it has written its round and sleeps.
    double relayWaitForCore = 0;
    // Where each round's time goes: the CPU seconds of the sending thread (this one) and of
    // the receiving ends' reading thread, in each link's rounds.
    const pthread_t sending = pthread_self();
    double relaySenderCpu = 0;
    double relayReadersCpu = 0;
    double directSenderCpu = 0;
    double directReaderCpu = 0;
    // How long each link's rounds took to reach their receiving ends: until the first bytes
    // of a round were read at any of the relay's clients and at the last of them, and at the
    // direct link's server. The host's messages are encoded before anything is written, in
    // both links alike; what the relay's first copy takes beyond the direct link's is its
    // own hop, and the rest of a round is the reading and the wake-up that ends it.
    double relayFirstReadSeconds = 0;
    double relayEveryClientReadSeconds = 0;
    double directFirstReadSeconds = 0;
    const qint64 wakeUpsAtStart = fan.relay.wakeUps();
    qint64 rounds = 0;
    for (auto _ : state) {
        // The relay's CPU time is read outside its rounds' time: reading it costs this
        // thread a file's opening and reading, which the direct rounds do not pay. So are
        // the threads' clocks.
        const double cpuAtStart = fan.relay.cpuSeconds();
        const double waitAtStart = fan.relay.waitForCoreSeconds();
        const double readersAtStart = fan.readers.cpuSeconds();
        double senderAtStart = threadCpuSeconds(sending);
        for (auto &c : fan.clients)
            c->firstReadAt.store(0, std::memory_order_relaxed);
        QElapsedTimer timer;
        timer.start();
        qint64 startedAt = steadyNs();
        for (int i = 0; i < kMessagesPerRound; ++i)
            fan.host->socket->sendBinaryMessage(payload);
        relaySent += kMessagesPerRound;
        runUntilReceived(fan.readerList(), relaySent);
        relaySeconds += timer.nsecsElapsed() / 1e9;
        relaySenderCpu += threadCpuSeconds(sending) - senderAtStart;
        relayReadersCpu += fan.readers.cpuSeconds() - readersAtStart;
        relayCpu += fan.relay.cpuSeconds() - cpuAtStart;
        relayWaitForCore += fan.relay.waitForCoreSeconds() - waitAtStart;
        qint64 firstRead = std::numeric_limits<qint64>::max();
        qint64 lastFirstRead = 0;
        for (auto &c : fan.clients) {
            const qint64 at = c->firstReadAt.load(std::memory_order_relaxed);
            firstRead = std::min(firstRead, at);
            lastFirstRead = std::max(lastFirstRead, at);
        }
        relayFirstReadSeconds += double(firstRead - startedAt) / 1e9;
        relayEveryClientReadSeconds += double(lastFirstRead - startedAt) / 1e9;

        const double readerAtStart = direct.readers.cpuSeconds();
        senderAtStart = threadCpuSeconds(sending);
        direct.reader.firstReadAt.store(0, std::memory_order_relaxed);
        timer.restart();
        startedAt = steadyNs();
        for (int i = 0; i < kMessagesPerRound; ++i)
            direct.client.sendBinaryMessage(payload);
        directSent += kMessagesPerRound;
        runUntilReceived({ &direct.reader }, directSent);
        directSeconds += timer.nsecsElapsed() / 1e9;
        directSenderCpu += threadCpuSeconds(sending) - senderAtStart;
        directReaderCpu += direct.readers.cpuSeconds() - readerAtStart;
        directFirstReadSeconds
            += double(direct.reader.firstReadAt.load(std::memory_order_relaxed) - startedAt) / 1e9;
        ++rounds;
    }
    const double relayMB = double(relaySent * size) / relaySeconds / 1e6;
    const double directMB = double(directSent * size) / directSeconds / 1e6;
    // Per host message: each reaches all clients of the pair.
    state.counters["relay_host_MB_per_s"] = relayMB;
    state.counters["relay_host_msgs_per_s"] = double(relaySent) / relaySeconds;
    // Per delivered copy.
    state.counters["relay_delivered_MB_per_s"] = relayMB * clients;
    state.counters["relay_copies_per_s"] = double(relaySent * clients) / relaySeconds;
    state.counters["direct_MB_per_s"] = directMB;
    state.counters["direct_msgs_per_s"] = double(directSent) / directSeconds;
    state.counters["relay_host_vs_direct"] = relayMB / directMB;
    state.counters["relay_delivered_vs_direct"] = relayMB * clients / directMB;
    // How busy the relay itself was: its CPU seconds per second of its rounds.
    state.counters["relay_cpu_share"] = relayCpu / relaySeconds;
    state.counters["relay_wait_for_core_us"]
        = relayWaitForCore / double(std::max<qint64>(1, rounds)) * 1e6;
    // The length of a round of each link, and how busy its sending thread and its reading
    // thread were in it: a link whose round is as long as one of them is busy is held up by
    // that end rather than by what lies between.
    state.counters["relay_round_us"] = relaySeconds / double(std::max<qint64>(1, rounds)) * 1e6;
    state.counters["direct_round_us"] = directSeconds / double(std::max<qint64>(1, rounds)) * 1e6;
    const double perRound = 1e6 / double(std::max<qint64>(1, rounds));
    state.counters["relay_first_read_us"] = relayFirstReadSeconds * perRound;
    state.counters["relay_every_client_read_us"] = relayEveryClientReadSeconds * perRound;
    state.counters["direct_first_read_us"] = directFirstReadSeconds * perRound;
    state.counters["relay_sender_cpu_share"] = relaySenderCpu / relaySeconds;
    state.counters["relay_readers_cpu_share"] = relayReadersCpu / relaySeconds;
    state.counters["direct_sender_cpu_share"] = directSenderCpu / directSeconds;
    state.counters["direct_reader_cpu_share"] = directReaderCpu / directSeconds;
    // The relay's threads sleep between the host's messages only when they have nothing
    // left: how many times they were woken per round (the direct rounds wake none of them).
    state.counters["relay_wakeups_per_round"]
        = double(fan.relay.wakeUps() - wakeUpsAtStart) / double(std::max<qint64>(1, rounds));
}

// One 1 KiB message at a time, relay and direct in turns: the time from the host's send to
// each copy's arrival.
void BM_ForwardLatency(benchmark::State &state)
{
    RelayFanOut fan;
    DirectLink direct;
    if (!fan.start() || !direct.start()) {
        state.SkipWithError("the relay or the direct link did not start");
        return;
    }
    for (auto &c : fan.clients)
        c->timing = true;
    direct.setTiming(true);
    QByteArray payload(1024, 'l');
    for (auto _ : state) {
        for (int i = 1; i <= kLatencySamples; ++i) {
            stamp(payload);
            fan.host->socket->sendBinaryMessage(payload);
            fan.host->socket->flush();
            for (auto &c : fan.clients)
                c->waitFor(i);
            stamp(payload);
            direct.client.sendBinaryMessage(payload);
            direct.client.flush();
            direct.reader.waitFor(i);
        }
    }
    std::vector<qint64> copies;
    std::vector<qint64> lastCopies(kLatencySamples, 0);
    for (auto &c : fan.clients) {
        copies.insert(copies.end(), c->latencies.begin(), c->latencies.end());
        for (std::size_t i = 0; i < c->latencies.size() && i < lastCopies.size(); ++i)
            lastCopies[i] = std::max(lastCopies[i], c->latencies[i]);
    }
    state.counters["relay_copy_p50_us"] = percentileUs(copies, 0.50);
    state.counters["relay_copy_p99_us"] = percentileUs(copies, 0.99);
    state.counters["relay_last_copy_p99_us"] = percentileUs(lastCopies, 0.99);
    state.counters["direct_p50_us"] = percentileUs(direct.latencies, 0.50);
    state.counters["direct_p99_us"] = percentileUs(direct.latencies, 0.99);
}

// A WebSocket client on a plain socket that says hello, waits for "ready" and then stays
// silent; -1 when the relay did not accept it.
int idleClient(quint16 port, const QByteArray &hello)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval wait { 10, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto readUntil = [fd](const QByteArray &marker) {
        QByteArray got;
        char chunk[512];
        while (!got.contains(marker)) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            got.append(chunk, n);
        }
        return true;
    };
    const QByteArray request = upgradeRequest();
    const QByteArray frame = maskedTextFrame(hello);
    const bool ok = hello.size() < 126
        && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()
        && readUntil("\r\n\r\n")
        && ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) == frame.size()
        && readUntil("ready");
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The relay's resident size with 10,000 idle clients, 10 to a pair. All come from
// 127.0.0.1, so the relay runs with its per-address caps raised.
void BM_RelayIdleConnections(benchmark::State &state)
{
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    const int count = int(state.range(0));
    if (rlim_t(count) + 256 > limit.rlim_cur) {
        state.SkipWithError("too few file descriptors allowed");
        return;
    }
    Relay relay;
    if (!relay.start(QStringLiteral(KESTROVE_RELAY_BENCH_SERVER))) {
        state.SkipWithError("the relay did not start");
        return;
    }
    const qint64 before = residentKiB(relay.process.processId());
    std::vector<int> sockets;
    sockets.reserve(std::size_t(count));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            const QString pairID
                = kestrove::remote::remotePairID(QByteArray::number(i / 10).leftJustified(32, '.'));
            const int fd = idleClient(quint16(relay.url.port()),
                text({ { "version", 1 }, { "role", "client" }, { "pairID", pairID } }).toUtf8());
            if (fd < 0)
                break;
            sockets.push_back(fd);
        }
    }
    const qint64 after = residentKiB(relay.process.processId());
    if (int(sockets.size()) != count)
        state.SkipWithError("not every client was accepted");
    for (const int fd : sockets)
        ::close(fd);
    state.counters["connections"] = double(sockets.size());
    state.counters["relay_rss_MB_before"] = double(before) / 1024.0;
    state.counters["relay_rss_MB_after"] = double(after) / 1024.0;
    state.counters["relay_bytes_per_connection"]
        = double(after - before) * 1024.0 / double(std::max<std::size_t>(1, sockets.size()));
}

} // namespace

BENCHMARK(BM_RelayAgainstDirect)
    ->Args({ 1024, kClients })
    ->Args({ 64 * 1024, kClients })
    ->Args({ 64 * 1024, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_ForwardLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RelayIdleConnections)
    ->Arg(kIdleConnections)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
