// The remote host over a large model: 200 workspaces of 50 tasks of 3 entries of 200
// characters. Reports the main-thread cost of a snapshot (cold, and after one task
// changed), its encoded size, the encode and seal times; then a stream of 20,000 answer
// chunks with 8 LAN clients on loopback: main-thread time per chunk, snapshots per second,
// the longest gap between snapshots at a client and the change-to-last-client latency.
#include "LoopbackHost.h"

#include "engine/AppModel.h"
#include "remote/RemoteHost.h"
#include "remote/RemoteSnapshotProjection.h"
#include "remote/wire/RemoteCrypto.h"

#include "model/Uuid.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include <time.h>

namespace {

using namespace kestrove;
using Clock = std::chrono::steady_clock;

// Measures the remote host inside one process, with the model and host on the benchmark's own
// thread and the streaming clients on a second one. The snapshot, encoding and streaming
// benchmarks share one lazily built fixture, so text appended by one is still there for those
// after it. Nothing runs a Qt event loop for them: waiting and streaming code has to call
// processEvents itself, or the host makes no progress. The stored-history benchmark builds its own
// models instead, and most results leave as counters rather than as the library's own timing.
constexpr int kWorkspaces = 200;
constexpr int kThreads = 50;
constexpr int kEntries = 3;
// REMOTE_BENCH_CLIENTS=1 gives the one-client regime.
const int kClients = qEnvironmentVariableIntValue("REMOTE_BENCH_CLIENTS") > 0
    ? qEnvironmentVariableIntValue("REMOTE_BENCH_CLIENTS")
    : 8;
// An unset, non-numeric, zero or negative value falls back to the default, so at least one chunk
// is streamed and the percentile lookups have an element to read.
const int kChunks = qEnvironmentVariableIntValue("REMOTE_BENCH_CHUNKS") > 0
    ? qEnvironmentVariableIntValue("REMOTE_BENCH_CHUNKS")
    : 20000;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// This thread's CPU time in milliseconds: what a step costs on a machine shared with others.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Keeps the host working while the benchmark waits; a plain sleep would hold up the timers and
// sockets of this thread. It can overrun by as long as the last handler takes.
void pump(int forMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < forMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Member order matters: destruction runs in reverse, so the model goes before the defaults it
// points to, and both go before the temporary folder that holds their files.
struct Fixture
{
    QTemporaryDir root;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<engine::AppModel> model;
    // Filled in by the model's remote-host factory, which captures this member by reference while
    // the model is built. It points at a child of the model and is not owned here.
    remote::RemoteHost *host = nullptr;
    QByteArray key = QByteArray(32, '\x2a');
    engine::ThreadExecutionKey changing;

    Fixture()
    {
        // Comes before the model is built, so that secrets looked up through the shared store stay
        // in memory.
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        defaults
            = std::make_unique<platform::UserDefaults>(root.filePath(QStringLiteral("defaults")));
        model
            = bench::loopbackHostModel(root.filePath(QStringLiteral("key")), *defaults, key, host);

        // 200 x 50 x 3 gives 30,000 entries, or 6 million characters of text.
        QList<model::Workspace> list
            = bench::generatedWorkspaces(QDir(root.path()), kWorkspaces, kThreads, kEntries, 200);
        // The ids are copied here because the list is moved into the model on the next line. The
        // indexes need at least 8 workspaces and 4 tasks in each.
        changing = { list[7].id, list[7].threads[3].id };
        model->setWorkspaces(std::move(list));
        model->selectThread(changing.threadID, changing.workspaceID);
        // The port is chosen when the host starts to listen, so later code can read it from the
        // host's state only after this wait, which gives up after 10 s.
        QElapsedTimer wait;
        wait.start();
        while (host->hostState().kind != remote::RemoteHostState::Kind::listening
            && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Extends the last entry of the one changing task, so that task must have an entry. The growth
    // stays in the shared model: 20,000 chunks of "word " leave it 100,000 characters longer.
    void appendChunk(const QString &piece)
    {
        model->updateThread(
            changing, [&](model::ChatThread &thread) { thread.entries.last().text += piece; });
    }
};

// Built on the first call, which the benchmarks make before their timing loops, so the set-up is
// not part of a measured iteration.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_SnapshotCold(benchmark::State &state)
{
    Fixture &f = fixture();
    qsizetype size = 0;
    for (auto _ : state) {
        // A new projector in each iteration has nothing kept from an earlier projection, which is
        // what makes this the cold case.
        remote::RemoteSnapshotProjector projector;
        auto snapshot = projector.project(*f.model, QStringLiteral("Bench"));
        benchmark::DoNotOptimize(snapshot);
        // The encoding below serves just to learn the size of the JSON before sealing, so it is
        // kept out of the projection's time.
        state.PauseTiming();
        remote::RemoteEnvelope envelope = remote::RemoteEnvelope::make(QStringLiteral("snapshot"));
        envelope.snapshot = std::move(snapshot);
        size = envelope.encode()->size();
        state.ResumeTiming();
    }
    state.counters["snapshot_MB"] = double(size) / 1e6;
}
BENCHMARK(BM_SnapshotCold)->Unit(benchmark::kMillisecond)->Iterations(5);

// Unlike the cold case, one projector lives through the whole run. The projection before the loop
// fills it, so the timed ones meet a model in which a single task differs from the last call.
void BM_SnapshotOneThreadChanged(benchmark::State &state)
{
    Fixture &f = fixture();
    remote::RemoteSnapshotProjector projector;
    projector.project(*f.model, QStringLiteral("Bench"));
    for (auto _ : state) {
        // The edit itself goes through the model and whatever reacts to it, so it stays outside
        // the timed part.
        state.PauseTiming();
        f.appendChunk(QStringLiteral("x"));
        state.ResumeTiming();
        auto snapshot = projector.project(*f.model, QStringLiteral("Bench"));
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_SnapshotOneThreadChanged)->Unit(benchmark::kMillisecond)->Iterations(20);

// Encoding a whole snapshot written field by field, as the host does for a state it has
// not sent before, and from the texts the host keeps for unchanged tasks (the projector's
// snapshot after one task changed, every other task sent before); sealing; and the
// client's side, opening and decoding the frame.
void BM_EncodeAndSeal(benchmark::State &state)
{
    Fixture &f = fixture();
    remote::RemoteEnvelope envelope = remote::RemoteEnvelope::make(QStringLiteral("snapshot"));
    envelope.snapshot = remote::projectSnapshot(*f.model, QStringLiteral("Bench"));
    remote::RemoteSnapshotProjector projector;
    remote::RemoteEnvelope kept = remote::RemoteEnvelope::make(QStringLiteral("snapshot"));
    // Projected and then encoded once before the loop, so that the first measured encoding already
    // finds texts for the unchanged tasks.
    kept.snapshot = projector.project(*f.model, QStringLiteral("Bench"));
    (void)kept.encode();
    double encodeMs = 0;
    double keptEncodeMs = 0;
    // CPU time stands beside wall time because other processes can stretch the latter; a wide gap
    // between the two points to waiting rather than work.
    double encodeCpuMs = 0;
    double keptEncodeCpuMs = 0;
    double sealMs = 0;
    double openMs = 0;
    double decodeMs = 0;
    for (auto _ : state) {
        // The library's own time covers this encode and seal; what follows the pause is timed by
        // hand and reported through counters.
        const auto t0 = Clock::now();
        const auto json = envelope.encode();
        const auto t1 = Clock::now();
        const auto frame = remote::RemoteCrypto::seal(*json, f.key);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(frame);
        encodeMs += ms(t1 - t0);
        sealMs += ms(t2 - t1);
        state.PauseTiming();
        // Without a change here the kept envelope would have no task to encode anew, and the
        // figure would miss the usual case of one edited task.
        f.appendChunk(QStringLiteral("x"));
        kept.snapshot = projector.project(*f.model, QStringLiteral("Bench"));
        const auto k0 = Clock::now();
        const double c0 = threadCpuMs();
        benchmark::DoNotOptimize(kept.encode());
        keptEncodeCpuMs += threadCpuMs() - c0;
        keptEncodeMs += ms(Clock::now() - k0);
        // A second encoding of the full envelope, for its CPU time alone; its wall time was taken
        // above.
        const double c1 = threadCpuMs();
        benchmark::DoNotOptimize(envelope.encode());
        encodeCpuMs += threadCpuMs() - c1;
        const auto o0 = Clock::now();
        // The frame begins with its length, which is cut off because open takes just the sealed
        // part. The view borrows the frame's bytes, so the frame has to outlive this call.
        const auto opened = remote::RemoteCrypto::open(
            QByteArrayView(frame.value()).sliced(remote::RemoteCrypto::kLengthSize), f.key);
        const auto o1 = Clock::now();
        const auto decoded = remote::RemoteEnvelope::decode(opened.value());
        const auto o2 = Clock::now();
        benchmark::DoNotOptimize(decoded);
        openMs += ms(o1 - o0);
        decodeMs += ms(o2 - o1);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["encode_ms"] = encodeMs / n;
    state.counters["encode_from_kept_ms"] = keptEncodeMs / n;
    state.counters["encode_cpu_ms"] = encodeCpuMs / n;
    state.counters["encode_from_kept_cpu_ms"] = keptEncodeCpuMs / n;
    state.counters["seal_ms"] = sealMs / n;
    state.counters["client_open_ms"] = openMs / n;
    state.counters["client_decode_ms"] = decodeMs / n;
}
BENCHMARK(BM_EncodeAndSeal)->Unit(benchmark::kMillisecond)->Iterations(5);

// Clients on their own thread that only split frames (they do not open them) and note
// when each snapshot-sized frame arrived.
class Clients : public QObject
{
public:
    // Guards the arrival lists while the client thread appends to them and the benchmark clears
    // them. Once that thread has been joined, they are read without it.
    std::mutex mutex;
    // One list per client, sized up front, so a client's index stays valid and the outer vector
    // never reallocates.
    std::vector<std::vector<Clock::time_point>> arrivals
        = std::vector<std::vector<Clock::time_point>>(kClients);
    std::atomic<int> connected { 0 };
    // Summed over the clients and not reset with the arrival lists, so the reported megabytes
    // include what came while connecting.
    std::atomic<qint64> bytes { 0 };

    // One client; the bench opens the next only once the host counts this one, since
    // the host admits only a few unproven connections per address and a newcomer takes
    // the place of the oldest one that has not yet said hello.
    void open(quint16 port, QByteArray key, int i)
    {
        {
            // Runs on the clients' thread through a queued call, because a socket must be created
            // in the thread that uses it and share that thread with its parent.
            auto *socket = new QTcpSocket(this);
            // The buffer and offset are shared pointers because the read handler goes on using
            // them long after this method has returned.
            auto buffer = std::make_shared<QByteArray>();
            auto offset = std::make_shared<qsizetype>(0);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, offset, i] {
                const QByteArray got = socket->readAll();
                bytes += got.size();
                buffer->append(got);
                // One read can hold several frames or part of one. The loop takes whole frames and
                // leaves a partial one, even a partial 4-byte length, for the next readyRead.
                while (buffer->size() - *offset >= 4) {
                    const auto length = remote::RemoteCrypto::frameLength(
                        QByteArrayView(*buffer).sliced(*offset, 4));
                    if (!length.ok() || buffer->size() - *offset < 4 + length.value())
                        break;
                    // Smaller messages are stepped over without a timestamp, so the lists hold
                    // snapshot arrivals and not other traffic.
                    if (length.value() > 100000) {
                        std::lock_guard lock(mutex);
                        arrivals[i].push_back(Clock::now());
                    }
                    *offset += 4 + length.value();
                }
                // Dropping consumed bytes moves the rest of the buffer, so it waits until more
                // than half is consumed. With 6 MB of 10 MB read, 4 MB move; with 4 MB read,
                // nothing moves yet.
                if (*offset > buffer->size() / 2) {
                    buffer->remove(0, *offset);
                    *offset = 0;
                }
            });
            socket->connectToHost(QHostAddress::LocalHost, port);
            // Blocks this thread for up to 5 s, during which the clients already open do not read.
            // The benchmark's thread, where the host runs, stays free to accept.
            socket->waitForConnected(5000);
            // The hello is sealed with the pairing key, which is how the host can tell a paired
            // client from an unproven connection.
            remote::RemoteEnvelope hello = remote::RemoteEnvelope::make(QStringLiteral("hello"));
            socket->write(remote::RemoteCrypto::seal(*hello.encode(), key).value());
            // Counts finished attempts, connected or not, which is why the benchmark also checks
            // the host's own client count.
            ++connected;
        }
    }
};

void BM_StreamingWithEightClients(benchmark::State &state)
{
    Fixture &f = fixture();
    QThread thread;
    Clients clients;
    // The move comes before the thread starts and before any socket exists, so the queued open
    // calls run over there.
    clients.moveToThread(&thread);
    thread.start();
    const quint16 port = f.host->hostState().port;
    for (int i = 0; i < kClients; ++i) {
        // The index is captured by value since the loop moves on; the other captures are locals
        // that live until the thread has been joined.
        QMetaObject::invokeMethod(&clients, [&, i] { clients.open(port, f.key, i); });
        QElapsedTimer wait;
        wait.start();
        // For client 0 this waits until both counts reach 1. Events are processed meanwhile
        // because the host accepts on this very thread.
        while ((clients.connected <= i || f.host->clientCount() <= i) && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The thread is stopped before the early return, since destroying a running QThread ends
        // the process.
        if (f.host->clientCount() <= i) {
            thread.quit();
            thread.wait();
            state.SkipWithError("the host did not count every client within 10 s");
            return;
        }
    }
    // Lets the snapshots sent to newcomers arrive before the lists are cleared, so they do not
    // count as part of the stream.
    pump(1500);

    // The two lists run in parallel: broadcasts[n] is when snapshot n went out, and firstChange[n]
    // is the first chunk applied since the one before. The pending flag says that this chunk has
    // already been noted.
    std::vector<Clock::time_point> broadcasts;
    std::vector<Clock::time_point> firstChange;
    bool pending = false;
    QObject::connect(f.host, &remote::RemoteHost::snapshotBroadcast, f.host, [&] {
        broadcasts.push_back(Clock::now());
        pending = false;
    });
    {
        std::lock_guard lock(clients.mutex);
        for (auto &a : clients.arrivals)
            a.clear();
    }
    std::vector<double> perChunk;
    perChunk.reserve(kChunks);
    Clock::time_point start;
    Clock::time_point end;
    for (auto _ : state) {
        start = Clock::now();
        for (int i = 0; i < kChunks; ++i) {
            const auto t0 = Clock::now();
            if (!pending) {
                // With no broadcast yet, the first chunk fills slot 0; after one broadcast, the
                // next chunk fills slot 1. Resizing also covers slots passed over when no chunk
                // came between two broadcasts, so the indexes stay matched.
                firstChange.resize(broadcasts.size() + 1, t0);
                firstChange[broadcasts.size()] = t0;
                pending = true;
            }
            f.appendChunk(QStringLiteral("word "));
            // Taken before events are processed, so it holds the edit and what the model runs
            // directly in response, not the host's later work from the event loop.
            perChunk.push_back(ms(Clock::now() - t0));
            // About 4,000 chunks a second, as a fast model streams.
            const auto next = t0 + std::chrono::microseconds(250);
            // Keeps the host running until the next chunk is due. The pace counts from this
            // chunk's start, so lost time is not made up and 20,000 chunks take at least 5 s.
            while (Clock::now() < next)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
        }
        // Noted before the final pump, which gives the last snapshots time to reach the clients
        // without lengthening the stream.
        end = Clock::now();
        pump(1500);
    }
    // Joining the thread makes its last writes visible here, so the arrival lists can be read
    // below without the lock.
    thread.quit();
    thread.wait();

    std::vector<double> sorted = perChunk;
    std::sort(sorted.begin(), sorted.end());
    state.counters["chunk_p50_ms"] = sorted[sorted.size() / 2];
    // For 20,000 chunks this is index 19,800 of the sorted times.
    state.counters["chunk_p99_ms"] = sorted[sorted.size() * 99 / 100];
    const double seconds = ms(end - start) / 1000.0;
    state.counters["snapshots_per_s"] = double(broadcasts.size()) / seconds;
    double longestGap = 0;
    std::vector<double> latencies;
    // Each latency in two: from the change to the snapshot's broadcast (the debounce and
    // the projection on the main thread), and from there to the last client (encoding,
    // sealing, sending and the client's reading).
    std::vector<double> waits;
    std::vector<double> deliveries;
    for (const auto &a : clients.arrivals) {
        // Gaps are measured within one client's list, so a client with fewer than two arrivals
        // adds none. Those ending after the stream are left out, as nothing was changing by then.
        for (size_t k = 1; k < a.size(); ++k) {
            if (a[k] <= end)
                longestGap = std::max(longestGap, ms(a[k] - a[k - 1]));
        }
    }
    // A change reaches a client with the first snapshot that client receives after the
    // snapshot holding the change was built (a busy client skips to the newest one).
    for (size_t n = 0; n < broadcasts.size() && n < firstChange.size(); ++n) {
        Clock::time_point last = broadcasts[n];
        bool all = true;
        for (const auto &a : clients.arrivals) {
            // Arrivals are appended in time order, as the binary search requires. Say the change
            // is at 60 ms, the broadcast at 100, and two clients next receive at 130 and 145: the
            // latency is 85 ms, of which 40 is waiting and 45 delivery.
            const auto next = std::lower_bound(a.begin(), a.end(), broadcasts[n]);
            // A client with no later arrival leaves the delivery time unknown, so this broadcast
            // adds to none of the three lists.
            if (next == a.end()) {
                all = false;
                break;
            }
            last = std::max(last, *next);
        }
        if (all) {
            latencies.push_back(ms(last - firstChange[n]));
            waits.push_back(ms(broadcasts[n] - firstChange[n]));
            deliveries.push_back(ms(last - broadcasts[n]));
        }
    }
    // Each list is sorted on its own, so the medians of the two parts need not add up to the
    // median of the whole.
    std::sort(latencies.begin(), latencies.end());
    std::sort(waits.begin(), waits.end());
    std::sort(deliveries.begin(), deliveries.end());
    state.counters["longest_client_gap_ms"] = longestGap;
    size_t fewest = SIZE_MAX;
    for (const auto &a : clients.arrivals)
        fewest = std::min(fewest, a.size());
    state.counters["snapshots_at_slowest_client"] = double(fewest);
    state.counters["client_MB"] = double(clients.bytes) / 1e6;
    if (!latencies.empty()) {
        state.counters["change_to_last_client_p50_ms"] = latencies[latencies.size() / 2];
        state.counters["change_to_last_client_max_ms"] = latencies.back();
        state.counters["change_to_broadcast_p50_ms"] = waits[waits.size() / 2];
        state.counters["change_to_broadcast_max_ms"] = waits.back();
        state.counters["broadcast_to_last_client_p50_ms"] = deliveries[deliveries.size() / 2];
        state.counters["broadcast_to_last_client_max_ms"] = deliveries.back();
    }
}
// One iteration is already the full stream, and the lists of chunks, broadcasts and arrivals are
// gathered for a single pass.
BENCHMARK(BM_StreamingWithEightClients)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

#include "StoredHistory.h"

#include <QFile>

namespace {

// Reads the resident size from Linux's process status, given in kB: "VmRSS: 123456 kB" becomes
// about 120.6. Where the file or the line is absent the answer is -1, and a difference of two such
// readings is 0.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

// User and system time of the whole process, over its threads together, so work on background
// threads counts too.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Results of one streaming run. The stall figures are the longest single pass of the loop, and the
// cores are CPU seconds per wall second: 2.5 s of CPU over 10 s is 0.25.
struct StreamFigures
{
    double longestStallMs = 0;
    double rssGrowthMB = 0;
    double cores = 0;
    double firstSecondLongestStallMs = 0;
};

// 50 chunks a second into the stored history's long thread for `seconds`, the main
// thread's event loop turning in between: its longest stall, the memory it added and the
// cores it kept busy.
StreamFigures streamIntoLongThread(
    engine::AppModel &model, const bench::StoredList &list, int seconds)
{
    // Thread ids are looked up across the workspaces because an edit needs the workspace's id as
    // well, and the stored list gives just the thread's.
    engine::ThreadExecutionKey key;
    for (const auto &workspace : model.workspaces()) {
        for (const auto &thread : workspace.threads) {
            if (thread.id == list.largeThread)
                key = { workspace.id, thread.id };
        }
    }
    model.selectThread(key.threadID, key.workspaceID);
    // A fresh, empty answer at the end takes the chunks, so the stream extends this entry and
    // leaves the text of the stored ones alone.
    model.updateThread(key, [](model::ChatThread &thread) {
        model::ChatEntry answer;
        answer.id = model::uuidText(model::newUuid());
        answer.kind = model::ChatEntryKind::assistant;
        answer.createdAt = QDateTime::currentDateTimeUtc();
        thread.entries.append(answer);
    });
    StreamFigures f;
    // Read after the thread was selected and the answer added, so the growth reflects the
    // streaming and not the opening of the thread.
    const double rssBefore = residentMegabytes();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QElapsedTimer step;
    int chunk = 0;
    while (wall.elapsed() < seconds * 1000) {
        step.restart();
        // Chunk n is due n x 20 ms after the start, which makes 50 a second. After a 100 ms stall
        // several are overdue, and they go out one per pass until the schedule is met again.
        if (wall.elapsed() >= chunk * 20) {
            ++chunk;
            model.updateThread(key, [&](model::ChatThread &thread) {
                thread.entries.last().text
                    += QStringLiteral("another streamed chunk, %1 ").arg(chunk);
            });
        }
        // The 5 ms limit does not interrupt a handler that is already running, so one long handler
        // shows in full as a stall.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = double(step.nsecsElapsed()) / 1e6;
        f.longestStallMs = std::max(f.longestStallMs, ms);
        // Keeps the start of the run apart from the rest. A pass that ends after the first second
        // counts toward the overall figure alone.
        if (wall.elapsed() < 1000)
            f.firstSecondLongestStallMs = std::max(f.firstSecondLongestStallMs, ms);
        // Sleeps outside the measured step, so that an idle loop does not spin and pass for a busy
        // core.
        QThread::usleep(500);
    }
    f.cores = (cpuSeconds() - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9);
    f.rssGrowthMB = residentMegabytes() - rssBefore;
    return f;
}

// The stored history (about 390 MB, one 100,000-entry thread) with remote access off and
// on, side by side in one run, no client connected: 50 chunks a second into the long
// thread for 10 seconds each. Then, on the same model, what a snapshot costs once a
// client is there: the projector's answer for this history (over the frame limit) and
// how many stored transcripts it decoded to give it.
void BM_RemoteAccessOnTheStoredHistory(benchmark::State &state)
{
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    bench::StoredList &list = bench::stored();
    for (auto _ : state) {
        state.PauseTiming();
        // Restored before each of the two models is built, since the first run streams into the
        // same long thread the second one uses.
        list.restore();
        StreamFigures off;
        {
            // The switch is written before the model is built, and this environment is given no
            // remote-host factory. The block's end destroys the model before the list is restored
            // again.
            list.defaults->setValue(QStringLiteral("remoteHostEnabled.v1"), false);
            engine::AppModelEnvironment env;
            env.defaults = list.defaults.get();
            env.gitSnapshot
                = [](const QString &) { return model::GitWorkspaceSnapshot::unavailable(); };
            env.saveWorkspaces = [](const QList<model::Workspace> &) {};
            auto model = std::make_unique<engine::AppModel>(std::move(env));
            off = streamIntoLongThread(*model, list, 10);
        }
        list.restore();
        StreamFigures on;
        double refuseMs = -1;
        double refuseDecodes = -1;
        double secondRefuseMs = -1;
        {
            // Declared before the model so that the key file's folder outlives the host that uses
            // it.
            QTemporaryDir keyDir;
            remote::RemoteHost *host = nullptr;
            auto model = bench::loopbackHostModel(keyDir.filePath(QStringLiteral("key")),
                *list.defaults, QByteArray(32, '\x2a'), host);
            QElapsedTimer wait;
            wait.start();
            while (host->hostState().kind != remote::RemoteHostState::Kind::listening
                && wait.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            on = streamIntoLongThread(*model, list, 10);

            remote::RemoteSnapshotProjector projector;
            // The decode counter is read before and after, and the difference is what this first
            // projection had to decode.
            const qint64 decodes = model::StoredEntries::decodeCount();
            QElapsedTimer timer;
            timer.start();
            const bool fits = projector
                                  .projectWithin(*model, QStringLiteral("Bench"),
                                      remote::RemoteCrypto::kMaximumPlaintextSize)
                                  .has_value();
            // An empty result means that the snapshot exceeds the limit. Should it fit, -1 is
            // reported, because the time would then not be that of a refusal.
            refuseMs = fits ? -1 : double(timer.nsecsElapsed()) / 1e6;
            refuseDecodes = double(model::StoredEntries::decodeCount() - decodes);
            // Changes the title of one task, so the second call shows what the same projector can
            // reuse when little differs.
            model->updateThread({ model->workspaces().constLast().id,
                                    model->workspaces().constLast().threads.constLast().id },
                [](model::ChatThread &thread) { thread.title += QStringLiteral(" changed"); });
            timer.restart();
            projector.projectWithin(
                *model, QStringLiteral("Bench"), remote::RemoteCrypto::kMaximumPlaintextSize);
            secondRefuseMs = double(timer.nsecsElapsed()) / 1e6;
        }
        state.counters["off_longest_stall_ms"] = off.longestStallMs;
        state.counters["off_rss_growth_MB"] = off.rssGrowthMB;
        state.counters["off_cores"] = off.cores;
        state.counters["on_longest_stall_ms"] = on.longestStallMs;
        state.counters["on_first_second_longest_stall_ms"] = on.firstSecondLongestStallMs;
        state.counters["on_rss_growth_MB"] = on.rssGrowthMB;
        state.counters["on_cores"] = on.cores;
        state.counters["over_limit_refusal_ms"] = refuseMs;
        state.counters["over_limit_refusal_decodes"] = refuseDecodes;
        state.counters["over_limit_refusal_after_a_change_ms"] = secondRefuseMs;
        state.counters["stored_MB"] = double(list.storedList.size()) / (1024.0 * 1024.0);
        state.ResumeTiming();
    }
}
// The body runs with timing paused, so the counters carry the results and the library's own time
// says little. One iteration already streams for 20 s.
BENCHMARK(BM_RemoteAccessOnTheStoredHistory)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
