// Throughput of kestrove-relay (one host to 8 clients of its pair) against one direct
// WebSocket pair in the same run, and the relay's memory with 1,000 idle clients.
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

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr int kClients = 8;
constexpr int kMessagesPerRound = 64;

bool spinUntil(const std::function<bool()> &done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

QString text(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

struct Relay
{
    QProcess process;
    QUrl url;
    bool start()
    {
        process.start(QStringLiteral(KESTROVE_RELAY_PROGRAM),
            { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0") });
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
    qint64 rssKiB()
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return -1;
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

// A socket that says hello and counts what it receives, on its own thread when asked, so
// the benchmark's receiving side is not one thread doing the work of eight clients.
struct Peer
{
    QThread thread;
    QWebSocket *socket = new QWebSocket;
    std::atomic<qint64> received { 0 };
    std::atomic<bool> ready { false };
    Peer(const QUrl &url, const QJsonObject &hello, bool ownThread = false)
    {
        QObject::connect(socket, &QWebSocket::connected, socket,
            [this, hello] { socket->sendTextMessage(text(hello)); });
        QObject::connect(
            socket, &QWebSocket::textMessageReceived, socket, [this](const QString &t) {
                if (t.contains(QStringLiteral("\"ready\"")))
                    ready = true;
            });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
            [this](const QByteArray &) { ++received; });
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

void report(benchmark::State &state, qint64 messages, qint64 bytes, double seconds)
{
    state.counters["messages_per_s"] = double(messages) / seconds;
    state.counters["MB_per_s"] = double(bytes) / seconds / 1e6;
}

void BM_RelayFanOut(benchmark::State &state)
{
    const qsizetype size = state.range(0);
    Relay relay;
    if (!relay.start()) {
        state.SkipWithError("kestrove-relay did not start");
        return;
    }
    const QString pairID = kestrove::remote::remotePairID(QByteArray(32, '\x05'));
    Peer host(relay.url, { { "version", 1 }, { "role", "host" }, { "pairID", pairID } });
    std::vector<std::unique_ptr<Peer>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(std::make_unique<Peer>(relay.url,
            QJsonObject { { "version", 1 }, { "role", "client" }, { "pairID", pairID } }, true));
    spinUntil([&] {
        bool all = host.ready;
        for (auto &c : clients)
            all = all && c->ready;
        return all;
    });
    const QByteArray payload(size, 'r');
    qint64 sent = 0;
    double seconds = 0;
    const double cpuBefore = relay.cpuSeconds();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kMessagesPerRound; ++i)
            host.socket->sendBinaryMessage(payload);
        sent += kMessagesPerRound;
        spinUntil([&] {
            for (auto &c : clients)
                if (c->received < sent)
                    return false;
            return true;
        });
        seconds += timer.nsecsElapsed() / 1e9;
    }
    // Figures per message sent by the host (each reaches all 8 clients).
    report(state, sent, sent * size, seconds);
    // How busy the relay itself was: its CPU seconds per second of the run.
    state.counters["relay_cpu_share"] = (relay.cpuSeconds() - cpuBefore) / seconds;
    state.counters["delivered_MB_per_s"] = double(sent * size * kClients) / seconds / 1e6;
}

void BM_DirectPair(benchmark::State &state)
{
    const qsizetype size = state.range(0);
    QWebSocketServer server(QStringLiteral("direct"), QWebSocketServer::NonSecureMode);
    server.listen(QHostAddress::LocalHost, 0);
    QWebSocket *accepted = nullptr;
    QObject::connect(&server, &QWebSocketServer::newConnection, &server,
        [&] { accepted = server.nextPendingConnection(); });
    QWebSocket client;
    qint64 received = 0;
    QObject::connect(&client, &QWebSocket::binaryMessageReceived, &client,
        [&](const QByteArray &) { ++received; });
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.serverPort())));
    spinUntil([&] { return accepted && client.state() == QAbstractSocket::ConnectedState; });
    const QByteArray payload(size, 'd');
    qint64 sent = 0;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kMessagesPerRound; ++i)
            accepted->sendBinaryMessage(payload);
        sent += kMessagesPerRound;
        spinUntil([&] { return received >= sent; });
        seconds += timer.nsecsElapsed() / 1e9;
    }
    report(state, sent, sent * size, seconds);
    delete accepted;
}

// The direction a host uses towards the relay: masked client frames.
void BM_DirectPairFromClient(benchmark::State &state)
{
    const qsizetype size = state.range(0);
    QWebSocketServer server(QStringLiteral("direct"), QWebSocketServer::NonSecureMode);
    server.listen(QHostAddress::LocalHost, 0);
    QWebSocket *accepted = nullptr;
    QObject::connect(&server, &QWebSocketServer::newConnection, &server,
        [&] { accepted = server.nextPendingConnection(); });
    QWebSocket client;
    qint64 received = 0;

    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.serverPort())));
    spinUntil([&] { return accepted && client.state() == QAbstractSocket::ConnectedState; });
    QObject::connect(accepted, &QWebSocket::binaryMessageReceived, accepted,
        [&](const QByteArray &) { ++received; });
    const QByteArray payload(size, 'd');
    qint64 sent = 0;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kMessagesPerRound; ++i)
            client.sendBinaryMessage(payload);
        sent += kMessagesPerRound;
        spinUntil([&] { return received >= sent; });
        seconds += timer.nsecsElapsed() / 1e9;
    }
    report(state, sent, sent * size, seconds);
    delete accepted;
}

void BM_RelayIdleClients(benchmark::State &state)
{
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    Relay relay;
    if (!relay.start()) {
        state.SkipWithError("kestrove-relay did not start");
        return;
    }
    const qint64 before = relay.rssKiB();
    std::vector<std::unique_ptr<Peer>> clients;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // 100 pairs of 10 clients: within the relay's per-pair cap.
            const QString pairID = kestrove::remote::remotePairID(QByteArray(32, char(i / 10)));
            clients.push_back(std::make_unique<Peer>(relay.url,
                QJsonObject { { "version", 1 }, { "role", "client" }, { "pairID", pairID } }));
        }
        const bool ok = spinUntil(
            [&] {
                for (auto &c : clients)
                    if (!c->ready)
                        return false;
                return true;
            },
            60000);
        if (!ok)
            state.SkipWithError("not every client was accepted");
    }
    const qint64 after = relay.rssKiB();
    state.counters["relay_rss_KiB_idle"] = double(before);
    state.counters["relay_rss_KiB_1000_clients"] = double(after);
    state.counters["bytes_per_client"] = double(after - before) * 1024.0 / 1000.0;
}

} // namespace

BENCHMARK(BM_RelayFanOut)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectPair)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectPairFromClient)
    ->Arg(1024)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RelayIdleClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
