// The Remote section's task screen in a real window offscreen, paired with a real host on
// loopback that holds 50 projects x 40 tasks x 50 entries and one task of 10,000 entries,
// which the window shows. The host then changes another task, appends to the shown task,
// and streams into its last answer, one snapshot each. Reported per kind: the main
// thread's time per snapshot for the whole window (the model, the presenters and the
// list, then the frame that follows), median and p99, the same in the thread's own CPU
// time (what other programs on a busy machine take from it left out), and the rows the
// list changed, inserted, removed and reset.
#include "remote/LoopbackHost.h"

#include "engine/AppModel.h"
#include "model/Uuid.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "remote/MacRemoteModel.h"
#include "remote/RemoteHost.h"
#include "ui/common/TranscriptListModel.h"
#include "ui/remote/RemoteTranscriptPresenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

// The QML modules are linked in statically. Each macro refers to its plugin, so the linker keeps
// it and the engine can resolve the import; without them `import Kestrove.Remote` would have
// nothing to load.
Q_IMPORT_QML_PLUGIN(Kestrove_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_RemotePlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_TranscriptPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ComposerPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_InspectorPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_SidebarPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_PalettePlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ImaginePlugin)

#include <algorithm>
#include <chrono>
#include <ctime>

namespace {

using namespace kestrove;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The calling thread's CPU time.
double threadCpuMs()
{
    // Seconds and nanoseconds are joined into milliseconds: 2 s and 500,000 ns give 2000.5. Only
    // the difference of two readings on the same thread means anything.
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Returns as soon as `done` holds, or after about `limitMs`. A condition that never holds makes it
// a plain run of the event loop for that long, which the window's setup uses.
bool pumpUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The real client, timing the main thread's handling of each snapshot.
class TimedClient final : public remote::MacRemoteTransport
{
public:
    // Passes the real client's events on to the callbacks set on this object, testing each one at
    // the time of the event because they are set after construction.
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
            const double c0 = threadCpuMs();
            if (onMessage)
                onMessage(e);
            // Other messages are passed on in the same way, but their times are dropped, so
            // `lastMs` and `lastCpuMs` keep the latest snapshot's values.
            if (e.type == u"snapshot") {
                lastMs = ms(Clock::now() - t0);
                lastCpuMs = threadCpuMs() - c0;
                // Raised last: `step` waits for this number to grow and then reads the two times,
                // which must already be those of the new snapshot.
                ++snapshots;
            }
        };
    }
    void start(const remote::MacRemotePairing &p) override { inner.start(p); }
    void stop() override { inner.stop(); }
    void send(const remote::RemoteEnvelope &e) override { inner.send(e); }

    remote::MacRemoteClient inner;
    double lastMs = 0;
    double lastCpuMs = 0;
    int snapshots = 0;
};

// What the shown list signalled since `run` last cleared it.
struct Counts
{
    int changed = 0;
    int inserted = 0;
    int removed = 0;
    int resets = 0;
};

// Holds the host, the paired client and the window for the whole program. The members' order
// matters on the way out: the window is destroyed before the QML engine, and both before the
// remote model that the QML shows.
struct WindowFixture
{
    QTemporaryDir root;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<engine::AppModel> model;
    remote::RemoteHost *host = nullptr;
    QByteArray key = QByteArray(32, '\x2c');
    TimedClient *client = nullptr;
    std::unique_ptr<remote::MacRemoteModel> remote;
    std::unique_ptr<QQmlEngine> qml;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *detail = nullptr;
    ui::transcript::TranscriptListModel *items = nullptr;
    engine::ThreadExecutionKey shown;
    engine::ThreadExecutionKey other;
    Counts counts;
    // Zero means that no frame has ended since `step` last reset it; `step` waits for it to become
    // positive.
    double frameMs = 0;
    double frameCpuMs = 0;
    Clock::time_point frameStart {};
    double frameCpuStart = 0;

    WindowFixture()
    {
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        defaults
            = std::make_unique<platform::UserDefaults>(root.filePath(QStringLiteral("defaults")));
        model
            = bench::loopbackHostModel(root.filePath(QStringLiteral("key")), *defaults, key, host);
        QList<model::Workspace> list
            = bench::generatedWorkspaces(QDir(root.path()), 50, 40, 50, 24);
        // The shown task: 10,000 entries.
        model::ChatThread &big = list[0].threads[0];
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1760000000, Qt::UTC);
        QList<model::ChatEntry> entries;
        for (int e = 0; e < 10000; ++e) {
            model::ChatEntry entry;
            entry.id = model::uuidText(model::newUuid());
            entry.kind = e % 2 ? model::ChatEntryKind::assistant : model::ChatEntryKind::user;
            entry.text = QStringLiteral("entry %1 of the long task").arg(e);
            entry.createdAt = at.addSecs(e);
            entries.append(entry);
        }
        // Replaces the entries of a generated task instead of adding a task, so the project keeps
        // its number of tasks.
        big.entries = entries;
        // Both keys are copied out now, because `list` is moved into the model just below and
        // `big` refers into it.
        shown = { list[0].id, big.id };
        // The eighth project's fourth task: a change there never touches the shown one.
        other = { list[7].id, list[7].threads[3].id };
        model->setWorkspaces(std::move(list));
        model->selectThread(shown.threadID, shown.workspaceID);
        // The port in the pairing URL is known only once the host listens.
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
        // Waits for the selected task as well as the snapshot, so that the window is created with
        // a task to show.
        pumpUntil([&] { return remote->hasSnapshot() && remote->hasSelectedThread(); }, 60000);

        qml = std::make_unique<QQmlEngine>();
        // The resource folder under which the modules' files are found.
        qml->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window = std::make_unique<QQuickWindow>();
        window->resize(1000, 760);
        QQmlComponent component(qml.get());
        component.setData("import QtQuick\nimport Kestrove.Remote\nMacRemoteDetail {}\n",
            QUrl(QStringLiteral("qrc:/bench.qml")));
        // The remote model is given as an initial property, so it is there before the item's
        // bindings are first evaluated. It is passed as a plain `QObject` pointer and stays owned
        // by this fixture.
        detail = qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            { { QStringLiteral("remote"), QVariant::fromValue<QObject *>(remote.get()) } }));
        // A QML error gives no item. Stopping here prints the component's own message, where going
        // on would only crash on the null pointer.
        if (!detail)
            qFatal("%s", qPrintable(component.errorString()));
        // An item is drawn only when it has a place in the window's item tree. Nothing anchors it
        // there, so it gets the window's size by hand.
        detail->setParentItem(window->contentItem());
        detail->setSize(QSizeF(1000, 760));
        window->show();
        // A frame is timed from the start of the scene graph's synchronisation to the swap. The
        // direct connections run both slots at once, on the thread that emits the signals; a
        // queued slot would read the clocks late, and perhaps on another thread.
        QObject::connect(
            window.get(), &QQuickWindow::beforeSynchronizing, window.get(),
            [this] {
                frameStart = Clock::now();
                frameCpuStart = threadCpuMs();
            },
            Qt::DirectConnection);
        QObject::connect(
            window.get(), &QQuickWindow::frameSwapped, window.get(),
            [this] {
                frameCpuMs = threadCpuMs() - frameCpuStart;
                // Written after the CPU time, because `step` takes a positive `frameMs` as the
                // sign that both values are ready.
                frameMs = ms(Clock::now() - frameStart);
            },
            Qt::DirectConnection);
        // The condition never holds, so this gives the window half a second to lay out and draw
        // its first frames before anything is counted.
        pumpUntil([] { return false; }, 500);
        // The presenter is looked up in the object tree that the QML made. The cast is not checked
        // at run time, so `items()` has to return this very model type.
        items = static_cast<ui::transcript::TranscriptListModel *>(
            detail->findChild<ui::remote::RemoteTranscriptPresenter *>()->items());
        // Connected after the list was first filled, so its opening rows are not counted.
        QObject::connect(
            items, &QAbstractItemModel::dataChanged, items, [this] { ++counts.changed; });
        // The range includes both ends: rows 10 to 12 count as 3.
        QObject::connect(items, &QAbstractItemModel::rowsInserted, items,
            [this](
                const QModelIndex &, int first, int last) { counts.inserted += last - first + 1; });
        QObject::connect(items, &QAbstractItemModel::rowsRemoved, items,
            [this](
                const QModelIndex &, int first, int last) { counts.removed += last - first + 1; });
        QObject::connect(
            items, &QAbstractItemModel::modelReset, items, [this] { ++counts.resets; });
    }

    // One host change, its snapshot delivered and the frame after it drawn; the main
    // thread's time for both.
    double step(const std::function<void()> &change)
    {
        // Noted before the change, so a snapshot that the change itself might set off is not
        // missed.
        const int before = client->snapshots;
        change();
        host->broadcastSnapshot();
        pumpUntil([&] { return client->snapshots > before; }, 60000);
        // Cleared only after the snapshot has been handled, so a frame drawn during that wait does
        // not end the next one. If no frame ends within two seconds, both stay at zero and are
        // recorded so.
        frameMs = 0;
        frameCpuMs = 0;
        window->requestUpdate();
        pumpUntil([&] { return frameMs > 0; }, 2000);
        messageTimes.push_back(client->lastMs);
        frameTimes.push_back(frameMs);
        cpuTimes.push_back(client->lastCpuMs + frameCpuMs);
        // Wall time of the two parts without the waiting between them: a snapshot of 3 ms and a
        // frame of 5 ms give 8.
        return client->lastMs + frameMs;
    }
    // These three grow together, one value per step, so the same index means the same step.
    std::vector<double> messageTimes;
    std::vector<double> frameTimes;
    std::vector<double> cpuTimes;
};

// Built on the first call. The tasks keep what each benchmark adds to them, so a later one starts
// with a longer list.
WindowFixture &fixture()
{
    static WindowFixture f;
    return f;
}

void percentiles(benchmark::State &state, const std::string &name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    if (times.empty())
        return;
    state.counters[name + "_median_ms"] = times[times.size() / 2];
    // With 40 steps the median is index 20 and the p99 index 39, which is the slowest step.
    state.counters[name + "_p99_ms"]
        = times[std::min(times.size() - 1, size_t(double(times.size()) * 0.99))];
}

// Only `times` and `counts` come in as arguments; the split times are read from the shared
// fixture, so they must still be those of the run being reported.
void report(benchmark::State &state, std::vector<double> times, const Counts &counts, int steps)
{
    percentiles(state, "main", std::move(times));
    // The same time split: the snapshot's handling, and the frame after it.
    percentiles(state, "snapshot", fixture().messageTimes);
    percentiles(state, "frame", fixture().frameTimes);
    percentiles(state, "main_cpu", fixture().cpuTimes);
    // Row counts are averages per step, and `max` keeps a run without steps from dividing by zero.
    // Resets are left as a total, since a single one already matters.
    state.counters["rows_changed"] = double(counts.changed) / std::max(1, steps);
    state.counters["rows_inserted"] = double(counts.inserted) / std::max(1, steps);
    state.counters["rows_removed"] = double(counts.removed) / std::max(1, steps);
    state.counters["resets"] = counts.resets;
    state.counters["rows"] = fixture().items->rowCount();
}

// Clears the fixture's samples and counts, then makes one step per iteration. Steps made before
// this call, such as the one that prepares the streaming benchmark, are therefore left out of the
// report.
void run(benchmark::State &state, const std::function<void(WindowFixture &, int)> &change)
{
    WindowFixture &f = fixture();
    f.counts = {};
    f.messageTimes.clear();
    f.frameTimes.clear();
    f.cpuTimes.clear();
    std::vector<double> times;
    int n = 0;
    for (auto _ : state) {
        // The number handed to `change` starts at 0 and rises by one, so each step writes a
        // different text.
        const int i = n++;
        times.push_back(f.step([&] { change(f, i); }));
    }
    report(state, times, f.counts, n);
}

// The new entries go to a task the window does not show, so any rows counted here were touched
// without a change in the shown task.
void BM_SnapshotChangingAnotherTask(benchmark::State &state)
{
    run(state, [](WindowFixture &f, int i) {
        f.model->updateThread(f.other, [&](model::ChatThread &thread) {
            model::ChatEntry entry;
            entry.id = model::uuidText(model::newUuid());
            entry.kind = model::ChatEntryKind::user;
            entry.text = QStringLiteral("elsewhere %1").arg(i);
            entry.createdAt = QDateTime::currentDateTimeUtc();
            thread.entries.append(entry);
        });
    });
}
BENCHMARK(BM_SnapshotChangingAnotherTask)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_SnapshotAppendingToTheShownTask(benchmark::State &state)
{
    run(state, [](WindowFixture &f, int i) {
        f.model->updateThread(f.shown, [&](model::ChatThread &thread) {
            model::ChatEntry entry;
            entry.id = model::uuidText(model::newUuid());
            // Starts with a user's entry and alternates, so 40 steps add 20 of each kind.
            entry.kind = i % 2 ? model::ChatEntryKind::assistant : model::ChatEntryKind::user;
            entry.text = QStringLiteral("appended %1").arg(i);
            entry.createdAt = QDateTime::currentDateTimeUtc();
            thread.entries.append(entry);
        });
    });
}
BENCHMARK(BM_SnapshotAppendingToTheShownTask)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_SnapshotStreamingIntoTheLastAnswer(benchmark::State &state)
{
    // This step goes through the whole path like a measured one, so its new row is already in the
    // window's list when `run` clears the counts.
    WindowFixture &f = fixture();
    // The stream goes into an answer at the end.
    f.step([&] {
        f.model->updateThread(f.shown, [&](model::ChatThread &thread) {
            model::ChatEntry entry;
            entry.id = model::uuidText(model::newUuid());
            entry.kind = model::ChatEntryKind::assistant;
            entry.text = QStringLiteral("Streaming:");
            entry.createdAt = QDateTime::currentDateTimeUtc();
            thread.entries.append(entry);
        });
    });
    run(state, [](WindowFixture &f, int i) {
        f.model->updateThread(f.shown, [&](model::ChatThread &thread) {
            // Works on a copy of the entries and assigns it back whole. The last entry keeps its
            // id and only its text grows: after steps 0 and 1 it reads "Streaming: word0 word1".
            // `last()` needs a list that is not empty, which the step above ensures.
            QList<model::ChatEntry> list = thread.entries.list();
            list.last().text += QStringLiteral(" word%1").arg(i);
            thread.entries = list;
        });
    });
}
BENCHMARK(BM_SnapshotStreamingIntoTheLastAnswer)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
