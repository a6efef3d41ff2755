// kestrove-relay against a direct WebSocket link, run in turns within one process run so
// both see the same machine load: throughput of one host to the 8 clients of its pair (per
// host message and per delivered copy), forward latency at 1 KiB, and the relay's memory
// with 10,000 idle connections.
#include "remote/wire/RemotePairID.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kClients = 8;
constexpr int kMessagesPerRound = 64;
constexpr int kLatencySamples = 2000;
constexpr int kIdleConnections = 10000;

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

// A relay program as a child process on 127.0.0.1.
struct Relay
{
    QProcess process;
    QUrl url;
    bool start(const QString &program = QStringLiteral(KESTROVE_RELAY_PROGRAM))
    {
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
    std::vector<std::unique_ptr<Peer>> clients;
    bool start(int count = kClients)
    {
        if (!relay.start())
            return false;
        const QString pairID = kestrove::remote::remotePairID(QByteArray(32, '\x05'));
        host = std::make_unique<Peer>(
            relay.url, QJsonObject { { "version", 1 }, { "role", "host" }, { "pairID", pairID } });
        for (int i = 0; i < count; ++i)
            clients.push_back(std::make_unique<Peer>(relay.url,
                QJsonObject { { "version", 1 }, { "role", "client" }, { "pairID", pairID } },
                true));
        return spinUntil([&] {
            bool all = host->ready;
            for (auto &c : clients)
                all = all && c->ready;
            return all;
        });
    }
    bool allReceived(qint64 count) const
    {
        for (auto &c : clients)
            if (c->received.load(std::memory_order_acquire) < count)
                return false;
        return true;
    }
};

// The direct link in the host's direction: a client socket on this thread sends masked
// frames to a server socket that receives on its own thread.
struct DirectLink
{
    QThread thread;
    QObject *context = new QObject;
    QWebSocketServer *server = nullptr;
    QWebSocket client;
    std::atomic<qint64> received { 0 };
    std::atomic<bool> accepted { false };
    std::vector<qint64> latencies;
    bool timing = false;
    bool start()
    {
        latencies.reserve(kLatencySamples);
        context->moveToThread(&thread);
        thread.start();
        quint16 port = 0;
        QMetaObject::invokeMethod(
            context,
            [&] {
                server = new QWebSocketServer(
                    QStringLiteral("direct"), QWebSocketServer::NonSecureMode, context);
                server->listen(QHostAddress::LocalHost, 0);
                port = server->serverPort();
                QObject::connect(server, &QWebSocketServer::newConnection, context, [this] {
                    QWebSocket *socket = server->nextPendingConnection();
                    socket->setParent(context);
                    QObject::connect(socket, &QWebSocket::binaryMessageReceived, context,
                        [this](const QByteArray &message) {
                            if (timing)
                                latencies.push_back(latencyOf(message));
                            received.fetch_add(1, std::memory_order_release);
                        });
                    accepted = true;
                });
            },
            Qt::BlockingQueuedConnection);
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
        return spinUntil(
            [&] { return accepted && client.state() == QAbstractSocket::ConnectedState; });
    }
    ~DirectLink()
    {
        client.abort();
        QMetaObject::invokeMethod(
            context, [this] { delete context; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

// Relay and direct rounds alternate; each figure is over its own rounds only. Arguments:
// bytes per message, clients of the pair.
void BM_RelayAgainstDirect(benchmark::State &state)
{
    const qsizetype size = state.range(0);
    const int clients = int(state.range(1));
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
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpuAtStart = fan.relay.cpuSeconds();
        for (int i = 0; i < kMessagesPerRound; ++i)
            fan.host->socket->sendBinaryMessage(payload);
        relaySent += kMessagesPerRound;
        spinUntil([&] { return fan.allReceived(relaySent); });
        relaySeconds += timer.nsecsElapsed() / 1e9;
        relayCpu += fan.relay.cpuSeconds() - cpuAtStart;

        timer.restart();
        for (int i = 0; i < kMessagesPerRound; ++i)
            direct.client.sendBinaryMessage(payload);
        directSent += kMessagesPerRound;
        spinUntil([&] { return direct.received.load(std::memory_order_acquire) >= directSent; });
        directSeconds += timer.nsecsElapsed() / 1e9;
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
    direct.timing = true;
    QByteArray payload(1024, 'l');
    for (auto _ : state) {
        for (int i = 1; i <= kLatencySamples; ++i) {
            stamp(payload);
            fan.host->socket->sendBinaryMessage(payload);
            fan.host->socket->flush();
            spinUntil([&] { return fan.allReceived(i); });
            stamp(payload);
            direct.client.sendBinaryMessage(payload);
            direct.client.flush();
            spinUntil([&] { return direct.received.load(std::memory_order_acquire) >= i; });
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
    const QByteArray request = "GET /remote/connect HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Sec-WebSocket-Version: 13\r\n\r\n";
    QByteArray frame;
    const char mask[4] = { 0x11, 0x22, 0x33, 0x44 };
    frame.append(char(0x81));
    frame.append(char(0x80 | hello.size()));
    frame.append(mask, 4);
    for (qsizetype i = 0; i < hello.size(); ++i)
        frame.append(char(hello[i] ^ mask[i % 4]));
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
