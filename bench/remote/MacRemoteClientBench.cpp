// The client side of remote control against the real host on loopback, over a model of
// 50 projects x 40 tasks x 50 entries: the client thread's decode of one snapshot (open
// and decode, as the client's worker does), the main thread's time per delivered snapshot
// in the client model (median and p99 over the host's broadcasts), the rate of a 20 MiB
// upload from `uploadAttachments` until the host reports the stored file (end to end on
// loopback, and the client's share alone), and the host's main-thread time per chunk of
// such an upload (the command's dispatch; decoding and writing run on the host's worker).
// Entries hold 24 characters, so the whole snapshot stays one frame.
#include "LoopbackHost.h"

#include "engine/AppModel.h"
#include "remote/MacRemoteModel.h"
#include "remote/RemoteHost.h"
#include "remote/RemoteSnapshotProjection.h"
#include "remote/wire/RemoteCrypto.h"

#include "model/Uuid.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace kestrove;
using Clock = std::chrono::steady_clock;

constexpr int kProjects = 50;
constexpr int kTasks = 40;
constexpr int kEntries = 50;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

bool pumpUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The real client, with the main-thread time of every delivered snapshot noted.
class TimedClient final : public remote::MacRemoteTransport
{
public:
    TimedClient()
    {
        inner.onStateChange = [this](const remote::MacRemoteConnectionState &s) {
            if (onStateChange)
                onStateChange(s);
        };
        inner.onReady = [this] {
            if (onReady)
                onReady();
        };
        inner.onMessage = [this](const remote::RemoteEnvelope &e) {
            const auto t0 = Clock::now();
            if (onMessage)
                onMessage(e);
            if (e.type == u"snapshot")
                snapshotMs.push_back(ms(Clock::now() - t0));
            else if (e.type == u"attachment_ready")
                readyAt = Clock::now();
        };
    }
    void start(const remote::MacRemotePairing &p) override { inner.start(p); }
    void stop() override { inner.stop(); }
    void send(const remote::RemoteEnvelope &e) override
    {
        if (e.type == u"attachment_chunk")
            ++chunksSent;
        inner.send(e);
    }
    int chunksSent = 0;

    remote::MacRemoteClient inner;
    std::vector<double> snapshotMs;
    Clock::time_point readyAt {};
};

struct ClientFixture
{
    QTemporaryDir root;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<engine::AppModel> model;
    remote::RemoteHost *host = nullptr;
    QByteArray key = QByteArray(32, '\x2b');
    TimedClient *client = nullptr;
    std::unique_ptr<remote::MacRemoteModel> remote;

    ClientFixture()
    {
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        defaults
            = std::make_unique<platform::UserDefaults>(root.filePath(QStringLiteral("defaults")));
        model
            = bench::loopbackHostModel(root.filePath(QStringLiteral("key")), *defaults, key, host);

        // Short entries: 100,000 of them must still fit one frame (16 MiB sealed).
        QList<model::Workspace> list
            = bench::generatedWorkspaces(QDir(root.path()), kProjects, kTasks, kEntries, 24);
        const auto first = list[0].id;
        const auto firstThread = list[0].threads[0].id;
        model->setWorkspaces(std::move(list));
        model->selectThread(firstThread, first);
        pumpUntil(
            [&] { return host->hostState().kind == remote::RemoteHostState::Kind::listening; },
            10000);

        auto transport = std::make_unique<TimedClient>();
        client = transport.get();
        remote = std::make_unique<remote::MacRemoteModel>(std::move(transport), false);
        remote->setPairingInput(remote::RemoteHost::pairingURL(key, QStringLiteral("127.0.0.1"),
            host->hostState().port, QString(), QStringLiteral("Bench"))
                                    .toString(QUrl::FullyEncoded));
        remote->connect();
        pumpUntil([&] { return remote->hasSnapshot(); }, 30000);
    }
};

ClientFixture &clientFixture()
{
    static ClientFixture f;
    return f;
}

void BM_ClientSnapshotDecode(benchmark::State &state)
{
    ClientFixture &f = clientFixture();
    remote::RemoteEnvelope envelope = remote::RemoteEnvelope::make(QStringLiteral("snapshot"));
    envelope.snapshot = remote::projectSnapshot(*f.model, QStringLiteral("Bench"));
    const QByteArray frame = remote::RemoteCrypto::seal(*envelope.encode(), f.key).value();
    for (auto _ : state) {
        auto plain = remote::RemoteCrypto::open(
            QByteArrayView(frame).sliced(remote::RemoteCrypto::kLengthSize), f.key);
        auto decoded = remote::RemoteEnvelope::decode(plain.value());
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["snapshot_MB"] = double(frame.size()) / 1e6;
}
BENCHMARK(BM_ClientSnapshotDecode)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ClientSnapshotMainThread(benchmark::State &state)
{
    ClientFixture &f = clientFixture();
    f.client->snapshotMs.clear();
    for (auto _ : state) {
        const size_t before = f.client->snapshotMs.size();
        f.host->broadcastSnapshot();
        pumpUntil([&] { return f.client->snapshotMs.size() > before; }, 30000);
    }
    std::vector<double> times = f.client->snapshotMs;
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["main_median_ms"] = times[times.size() / 2];
        state.counters["main_p99_ms"]
            = times[std::min(times.size() - 1, size_t(double(times.size()) * 0.99))];
    }
}
BENCHMARK(BM_ClientSnapshotMainThread)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_ClientUpload20MiB(benchmark::State &state)
{
    ClientFixture &f = clientFixture();
    const QString path = f.root.filePath(QStringLiteral("upload.bin"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(20 * 1024 * 1024, 'u'));
    file.close();
    double seconds = 0;
    double clientSeconds = 0;
    int n = 0;
    for (auto _ : state) {
        f.remote->setDraftAttachments({});
        f.client->readyAt = {};
        f.client->chunksSent = 0;
        const auto t0 = Clock::now();
        f.remote->uploadAttachments({ QUrl::fromLocalFile(path) });
        // This side's share: read, cut, encode, seal and write every chunk.
        pumpUntil([&] { return f.client->chunksSent == 107; }, 60000);
        f.client->inner.flush();
        clientSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        pumpUntil(
            [&] {
                return !f.remote->draftAttachments().isEmpty()
                    && f.remote->draftAttachments().first().status.kind
                    != remote::MacRemoteDraftAttachment::Status::Kind::uploading;
            },
            60000);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        ++n;
    }
    state.counters["upload_MB_per_s"] = n ? (20.0 * 1024 * 1024 / 1e6) * n / seconds : 0;
    state.counters["client_side_MB_per_s"] = n ? (20.0 * 1024 * 1024 / 1e6) * n / clientSeconds : 0;
}
BENCHMARK(BM_ClientUpload20MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

// The host's main thread for each of the 107 chunks of a 20 MiB upload, handed to it as
// its server hands them over (decoded envelopes).
void BM_HostMainThreadPerUploadChunk(benchmark::State &state)
{
    ClientFixture &f = clientFixture();
    // 106 full chunks and a last one of what is left of 20 MiB.
    const QString data = QString::fromLatin1(QByteArray(196608, 'h').toBase64());
    const QString last
        = QString::fromLatin1(QByteArray(20 * 1024 * 1024 - 106 * 196608, 'h').toBase64());
    const auto key = *f.model->selectedKey();
    std::vector<double> perChunk;
    for (auto _ : state) {
        const QString mediaID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QList<remote::RemoteEnvelope> chunks;
        for (int i = 0; i < 107; ++i) {
            remote::RemoteEnvelope chunk
                = remote::RemoteEnvelope::make(QStringLiteral("attachment_chunk"));
            chunk.workspaceID = model::uuidText(key.workspaceID);
            chunk.threadID = model::uuidText(key.threadID);
            chunk.mediaID = mediaID;
            chunk.mediaKind = QStringLiteral("attachment");
            chunk.fileName = QStringLiteral("host.bin");
            chunk.chunkIndex = i;
            chunk.chunkCount = 107;
            chunk.data = i < 106 ? data : last;
            chunks << chunk;
        }
        f.client->readyAt = {};
        for (const auto &chunk : std::as_const(chunks)) {
            const auto t0 = Clock::now();
            f.host->handleRemote(chunk);
            perChunk.push_back(ms(Clock::now() - t0));
        }
        pumpUntil([&] { return f.client->readyAt != Clock::time_point {}; }, 60000);
    }
    std::sort(perChunk.begin(), perChunk.end());
    if (!perChunk.empty()) {
        state.counters["host_main_chunk_median_ms"] = perChunk[perChunk.size() / 2];
        state.counters["host_main_chunk_p99_ms"]
            = perChunk[std::min(perChunk.size() - 1, size_t(double(perChunk.size()) * 0.99))];
        state.counters["host_main_chunk_max_ms"] = perChunk.back();
    }
}
BENCHMARK(BM_HostMainThreadPerUploadChunk)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
