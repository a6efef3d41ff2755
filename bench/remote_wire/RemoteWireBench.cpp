// Sealing and opening against OpenSSL's own AES-256-GCM figure for the same sizes (taken
// with `openssl speed` in the same run, three times), reading a stream of many small
// frames, and encoding and decoding one large snapshot envelope.
#include "remote/wire/FrameReader.h"
#include "remote/wire/RemoteCrypto.h"
#include "remote/wire/RemoteEnvelope.h"

#include <QHash>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>

using namespace kestrove::remote;

namespace {

// Times the wire code under one fixed 32-byte key, the length AES-256 takes. The seal and open
// benchmarks keep their own clock and hand the sum to a shared report, which sets their speed
// beside a cached OpenSSL figure for the same size. That figure has to be in the cache before the
// timed loop starts, since taking it runs a separate process three times. The other benchmarks
// build their stream or envelope ahead of the loop and rely on the library's timing.
const QByteArray kKey(32, '\x5a');

// Bytes per second that one run of `openssl speed -evp aes-256-gcm` reaches for one buffer
// size; 0 when the command is not there.
double opensslRun(qsizetype size)
{
    QProcess speed;
    speed.start(QStringLiteral("openssl"),
        { QStringLiteral("speed"), QStringLiteral("-evp"), QStringLiteral("aes-256-gcm"),
            QStringLiteral("-mr"), QStringLiteral("-seconds"), QStringLiteral("1"),
            QStringLiteral("-bytes"), QString::number(size) });
    // If the process fails to start, or is still going after 60 seconds, waitForFinished returns
    // false and the rate stays 0, which the report treats as no reference.
    double rate = 0;
    if (speed.waitForFinished(60000)) {
        // Machine-readable result line: "+F:<n>:AES-256-GCM:<bytes per second>".
        const QList<QByteArray> lines = speed.readAllStandardOutput().split('\n');
        // The figure is whatever follows the last colon, so "+F:22:AES-256-GCM:5000000.00" gives
        // 5000000. Text that is not a number gives 0, and a later matching line replaces an
        // earlier one.
        for (const QByteArray &line : lines) {
            if (line.startsWith("+F:"))
                rate = line.split(':').last().trimmed().toDouble();
        }
    }
    return rate;
}

// The reference for one size, measured three times: one run on a shared machine can meet
// a busy second. The median and the spread (largest over smallest) of the three.
struct Reference
{
    double bytesPerSecond = 0;
    double spread = 0;
};

Reference opensslReference(qsizetype size)
{
    // The library may call a benchmark function several times while it settles on an iteration
    // count, and sealing and opening ask for the same sizes. The cache limits this to one set of
    // three runs per size in a process; a result of 0 is kept as well.
    static QHash<qsizetype, Reference> cache;
    const auto it = cache.constFind(size);
    if (it != cache.cend())
        return *it;
    std::array<double, 3> runs {};
    for (double &run : runs)
        run = opensslRun(size);
    std::sort(runs.begin(), runs.end());
    // After the sort runs[1] is the median: 4, 5 and 6 GB/s give 5, with a spread of 6 / 4 = 1.5.
    // A slowest run of 0 gives a spread of 0 instead of a division by zero.
    const Reference reference { runs[1], runs[0] > 0 ? runs[2] / runs[0] : 0 };
    cache.insert(size, reference);
    return reference;
}

// 1 KiB, 16 KiB, 1 MiB, and the largest plaintext (a box of exactly 16 MiB).
void boxSizes(benchmark::internal::Benchmark *b)
{
    for (const qsizetype size : { qsizetype(1024), qsizetype(16 * 1024), qsizetype(1024 * 1024),
             RemoteCrypto::kMaximumPlaintextSize })
        b->Arg(size);
}

// Expects the summed time of all iterations in seconds. For example, 1 MiB handled 1,000 times in
// 0.5 s is about 2,097 MB/s, a MB here being a million bytes; against a reference of 4,194 MB/s
// the ratio is 0.5. Without a reference the ratio is 0.
void reportAgainstOpenssl(benchmark::State &state, qsizetype size, double seconds)
{
    const double ours = double(size) * double(state.iterations()) / seconds;
    const Reference reference = opensslReference(size);
    state.counters["openssl_MBps"] = reference.bytesPerSecond / 1e6;
    state.counters["openssl_spread"] = reference.spread;
    state.counters["ours_MBps"] = ours / 1e6;
    state.counters["ratio_to_openssl"]
        = reference.bytesPerSecond > 0 ? ours / reference.bytesPerSecond : 0;
}

void BM_Seal(benchmark::State &state)
{
    const qsizetype size = state.range(0);
    const QByteArray plaintext(size, 'p');
    opensslReference(size); // measured before the timed loop, not inside it
    double seconds = 0;
    for (auto _ : state) {
        // The frame is freed at the end of the loop body, after the second clock reading, so its
        // release counts in the library's own time but not in this sum.
        const auto start = std::chrono::steady_clock::now();
        auto frame = RemoteCrypto::seal(plaintext, kKey);
        benchmark::DoNotOptimize(frame);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    reportAgainstOpenssl(state, size, seconds);
}
BENCHMARK(BM_Seal)->Apply(boxSizes);

void BM_Open(benchmark::State &state)
{
    const qsizetype size = state.range(0);
    // Sealing returns a whole frame, while opening is given the box that follows the frame's first
    // four bytes. The box is made once, so the loop times opening alone.
    const QByteArray box = RemoteCrypto::seal(QByteArray(size, 'p'), kKey).value().mid(4);
    opensslReference(size);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto plaintext = RemoteCrypto::open(box, kKey);
        benchmark::DoNotOptimize(plaintext);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    reportAgainstOpenssl(state, size, seconds);
}
BENCHMARK(BM_Open)->Apply(boxSizes);

// A stream of small frames read in 64 KiB chunks: the time per frame stays the same from
// 1,000 to 10,000 frames when frames are consumed by offset.
void BM_ReadSmallFrames(benchmark::State &state)
{
    const int count = int(state.range(0));
    QByteArray stream;
    for (int i = 0; i < count; ++i) {
        RemoteEnvelope e = RemoteEnvelope::make(QStringLiteral("ack"));
        e.acknowledgesID = QString::number(i);
        stream += RemoteCrypto::seal(*e.encode(), kKey).value();
    }
    constexpr qsizetype kRead = 64 * 1024;
    for (auto _ : state) {
        // A new reader for each pass, so no buffered bytes or offset carry over from the one
        // before.
        FrameReader reader;
        int received = 0;
        // Chunk edges ignore frame edges, so a frame can arrive in two parts and the reader has to
        // hold the first until the next append. The last chunk is simply shorter: 100,000 bytes
        // arrive as 65,536 and 34,464.
        for (qsizetype at = 0; at < stream.size(); at += kRead) {
            reader.append(stream.mid(at, kRead));
            reader.read(kKey, [&received](RemoteEnvelope &&) { ++received; });
        }
        if (received != count)
            state.SkipWithError("frames lost");
    }
    // kIsRate divides the total by the measured time: 1,000 frames over 50 passes in 0.5 s show as
    // 100,000 per second. Equal rates for both stream lengths mean a constant cost per frame.
    state.counters["frames_per_s"] = benchmark::Counter(
        double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}
BENCHMARK(BM_ReadSmallFrames)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// About 10 MiB of JSON: 10 projects of 50 tasks of 40 entries.
RemoteEnvelope largeSnapshotEnvelope()
{
    RemoteSnapshot s;
    s.hostName = QStringLiteral("Studio");
    s.generatedAt = QDateTime::currentDateTimeUtc();
    s.connectionStatus = QStringLiteral("ready");
    s.connectionLabel = QStringLiteral("Ready");
    s.permissionMode = QStringLiteral("ask");
    s.permissionModeLabel = QStringLiteral("Ask");
    s.providerMode = QStringLiteral("automatic");
    s.providerModeLabel = QStringLiteral("Automatic");
    s.activeProviderLabel = QStringLiteral("Codex");
    s.imagineStatus = QStringLiteral("idle");
    s.imagineLabel = QStringLiteral("Idle");
    // The quotes and the tab need escaping in JSON and the tick takes three bytes in UTF-8, so the
    // encoder can't just copy plain ASCII. Nine repeats make 450 bytes before escaping, and 20,000
    // entries carry about 9 MB of it.
    const QString text
        = QStringLiteral("A line of an answer with \"quotes\", a tab\tand ✓. ").repeated(9);
    for (int w = 0; w < 10; ++w) {
        RemoteWorkspace workspace;
        workspace.id
            = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964%1").arg(w, 2, 10, QChar('0'));
        workspace.name = QStringLiteral("project %1").arg(w);
        workspace.path = QStringLiteral("/home/u/src/project-%1").arg(w);
        for (int t = 0; t < 50; ++t) {
            RemoteThread thread;
            // The four padded digits complete the last group of the UUID. Project 3, task 7 gives
            // 0307; ids stay distinct across projects as long as a project has at most 100 tasks.
            thread.id = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F9%1")
                            .arg(w * 100 + t, 4, 10, QChar('0'));
            thread.title = QStringLiteral("Task %1").arg(t);
            thread.createdAt = s.generatedAt.addSecs(-t * 60);
            thread.updatedAt = s.generatedAt;
            for (int e = 0; e < 40; ++e) {
                RemoteChatEntry entry;
                entry.id = QStringLiteral("entry-%1").arg(e);
                entry.kind = e % 2 ? QStringLiteral("assistant") : QStringLiteral("user");
                entry.text = text;
                // The offset ends in .250 or .750 of a second (entry 3 is 4,750 ms after the
                // thread's creation), and entries stay in time order.
                entry.createdAt = thread.createdAt.addMSecs(e * 1500 + 250);
                thread.entries.append(entry);
            }
            workspace.threads.append(thread);
        }
        s.workspaces.append(workspace);
    }
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("snapshot"));
    envelope.snapshot = s;
    return envelope;
}

void BM_EncodeSnapshotEnvelope(benchmark::State &state)
{
    const RemoteEnvelope envelope = largeSnapshotEnvelope();
    qsizetype size = 0;
    for (auto _ : state) {
        const auto json = envelope.encode();
        size = json->size();
        benchmark::DoNotOptimize(json);
    }
    state.counters["json_MiB"] = double(size) / (1024.0 * 1024.0);
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_EncodeSnapshotEnvelope)->Unit(benchmark::kMillisecond);

void BM_DecodeSnapshotEnvelope(benchmark::State &state)
{
    const QByteArray json = *largeSnapshotEnvelope().encode();
    for (auto _ : state) {
        auto envelope = RemoteEnvelope::decode(json);
        // A decode that gives up early would look fast, so a failure is reported as an error
        // instead of a time.
        if (!envelope)
            state.SkipWithError("did not decode");
        benchmark::DoNotOptimize(envelope);
    }
    state.counters["json_MiB"] = double(json.size()) / (1024.0 * 1024.0);
    state.SetBytesProcessed(int64_t(state.iterations()) * json.size());
}
BENCHMARK(BM_DecodeSnapshotEnvelope)->Unit(benchmark::kMillisecond);

} // namespace
