// The whole main window, shown offscreen and drawn by Qt Quick's software renderer on the
// main thread, while an answer streams into the selected conversation (10,000 entries, with
// 50 other conversations listed beside it): per streamed chunk, the change notifications
// that reach a receiver, split into the C++ slots they run and the QML bindings and
// handlers they re-evaluate; the main thread's CPU time of the chunk, counted until the
// window has drawn and swapped the frame that shows it (bindings, polish and layout, scene
// graph sync and render included) and over the whole pause before the next chunk (timers
// and debounced work included), each as p50, p99 and max; how many times the main thread
// waited (blocked, then was woken) on the way to that frame; and the remote snapshots it
// scheduled. Also the snapshots that changes to data the remote clients never see (the
// command palette, the inspector) schedule.
// Beside them, the same chunks in the window drawn as the program draws it on an X display
// with OpenGL (Mesa's llvmpipe on a machine without a GPU): Qt Quick's threaded render loop
// renders and swaps each frame on a thread of its own, and the main thread's time is then
// its bindings, polish and layout, and its share of the scene graph's sync.
#include "MarkdownAnswer.h"
#include "StoredHistory.h"
#include "XvfbDisplay.h"
#include "app/KestroveApp.h"
#include "engine/AppModel.h"
#include "engine/PromptPipeline.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "remote/MacRemoteModel.h"
#include "remote/RemoteHost.h"
#include "ui/shell/MenuCommands.h"
#include "ui/shell/ShellState.h"
#include "ui/transcript/TranscriptState.h"
#include "updates/UpdateController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// QObject::receivers() adds the QML side's listeners (bindings, signal handlers) through
// this hook of QtCore; with the hook set aside for a moment it counts the C++ connections
// alone, and the difference is the QML side's. The class is QtCore's own (private API);
// only the one static member used here is declared.
class Q_DECL_IMPORT QAbstractDeclarativeData
{
public:
    static int (*receivers)(QAbstractDeclarativeData *, const QObject *, int);
};

namespace {

using namespace kestrove;

// Set in the child process of a variant drawn as the program draws (see
// onTheProgramsRenderLoop): the window is left to the platform's own choice of renderer and
// render loop rather than the software renderer on the main thread.
bool drawnAsTheProgramDraws()
{
    return qEnvironmentVariable("KESTROVE_WINDOW_BENCH_DRAWING") == QLatin1String("platform");
}

// The CPU time the calling thread has run, in milliseconds: the main thread's own work,
// without the time it waited for events.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// How many times the calling thread has blocked and been woken again (its voluntary context
// switches): each wait of the main thread for an event, a lock or the render thread.
long threadWaits()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The 50th and 99th percentiles and the maximum of a series.
struct Spread
{
    double p50 = 0;
    double p99 = 0;
    double max = 0;

    static Spread of(QList<double> values)
    {
        if (values.isEmpty())
            return {};
        std::sort(values.begin(), values.end());
        const auto at = [&](double p) {
            return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size())));
        };
        return { at(0.5), at(0.99), values.constLast() };
    }
    // The counters `<name>_p50_ms`, `<name>_p99_ms` and `<name>_max_ms`.
    void report(benchmark::State &state, const std::string &name) const
    {
        state.counters[name + "_p50_ms"] = p50;
        state.counters[name + "_p99_ms"] = p99;
        state.counters[name + "_max_ms"] = max;
    }
};

// Runs the event loop, blocked while it is idle, until `until` ms of `clock` have passed or,
// with `frameSwapped` set, until the window swaps its next frame.
void runEvents(QQuickWindow *window, const QElapsedTimer &clock, qint64 until, bool frameSwapped)
{
    const qint64 left = until - clock.elapsed();
    if (left <= 0)
        return;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (frameSwapped)
        QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    deadline.start(int(left));
    loop.exec();
}

// The palette's and the inspector's visibility, wherever the build keeps them.
template <typename Model, typename Shell>
void setPanelsVisible(Model &model, Shell &shell, bool visible)
{
    if constexpr (requires { model.setCommandPaletteVisible(visible); }) {
        model.setCommandPaletteVisible(visible);
        model.setInspectorVisible(visible);
    } else {
        shell.panels().setCommandPaletteVisible(visible);
        shell.panels().setInspectorVisible(visible);
    }
}

// QObject::receivers() is protected; a pointer to it taken in a subclass is a pointer to
// QObject's own member and may be called on any object.
struct ReceiverCount : QObject
{
    struct Listeners
    {
        int connections = 0;
        int qml = 0;
    };
    static Listeners of(const QObject *object, const QMetaMethod &signal)
    {
        constexpr auto receivers = &ReceiverCount::receivers;
        const QByteArray signature = "2" + signal.methodSignature();
        const int all = (object->*receivers)(signature.constData());
        const auto hook = std::exchange(QAbstractDeclarativeData::receivers, nullptr);
        const int connected = (object->*receivers)(signature.constData());
        QAbstractDeclarativeData::receivers = hook;
        return { connected, all - connected };
    }
};

// Counts a signal's emissions from whichever thread sends it: some of the window's signals
// go out on its render thread while the main thread reads and clears the count (a signal
// spy's list of arguments, appended to there, was read here at the same time).
class EmissionCount : public QObject
{
    Q_OBJECT

public:
    EmissionCount(QObject *sender, const QMetaMethod &signal)
    {
        const QMetaMethod hit = staticMetaObject.method(staticMetaObject.indexOfSlot("hit()"));
        QObject::connect(sender, signal, this, hit, Qt::DirectConnection);
    }
    // The emissions since the last take or clear.
    qint64 take() { return m_count.exchange(0, std::memory_order_relaxed); }
    void clear() { m_count.store(0, std::memory_order_relaxed); }

public Q_SLOTS:
    void hit() { m_count.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<qint64> m_count { 0 };
};

// Every change signal of the window's objects that something listens to, with the number
// of its listeners (QML bindings included) as they stand before each chunk, counted while a
// phase runs. The benchmark's own connections (the emission counters, a frame counter) are left
// out.
class NotificationCounter
{
public:
    explicit NotificationCounter(const QList<QObject *> &objects)
    {
        for (QObject *object : objects) {
            const QMetaObject *meta = object->metaObject();
            for (int i = 0; i < meta->methodCount(); ++i) {
                const QMetaMethod method = meta->method(i);
                if (method.methodType() != QMetaMethod::Signal || method.name() == "destroyed"
                    || method.name() == "objectNameChanged")
                    continue;
                const auto listeners = ReceiverCount::of(object, method);
                if (listeners.connections + listeners.qml == 0)
                    continue;
                Watched watched;
                watched.object = object;
                watched.method = method;
                watched.listeners = listeners;
                watched.count = std::make_unique<EmissionCount>(object, method);
                watched.sender = QByteArray(meta->className());
                watched.signal = method.name();
                m_watched.push_back(std::move(watched));
            }
        }
    }
    // A connection the benchmark made itself after the counter was built.
    void addOwnConnection(const QObject *object, const QMetaMethod &method)
    {
        for (auto &watched : m_watched) {
            if (watched.object == object && watched.method == method)
                ++watched.own;
        }
    }
    void reset()
    {
        for (auto &watched : m_watched) {
            watched.count->clear();
            watched.emitted = watched.slotsRun = watched.qmlRun = 0;
        }
    }
    // The listeners as they stand now, for the chunk about to go out.
    void recount()
    {
        for (auto &watched : m_watched) {
            if (!watched.object)
                continue;
            auto listeners = ReceiverCount::of(watched.object, watched.method);
            listeners.connections = std::max(0, listeners.connections - watched.own);
            watched.listeners = listeners;
        }
    }
    // Adds the signals that went out since the last recount to the phase's totals.
    void tally()
    {
        for (auto &watched : m_watched) {
            const qint64 count = watched.count->take();
            if (count == 0)
                continue;
            watched.emitted += count;
            watched.slotsRun += count * watched.listeners.connections;
            watched.qmlRun += count * watched.listeners.qml;
        }
    }
    // Listener runs since the last reset: C++ slots, and QML bindings and handlers.
    qint64 slotsRun() const { return sum(&Watched::slotsRun); }
    qint64 qmlRun() const { return sum(&Watched::qmlRun); }
    qint64 emitted() const { return sum(&Watched::emitted); }
    int watchedSignals() const { return int(m_watched.size()); }
    // Each signal that went out since the last reset, with its sender's class and the
    // listeners it woke (C++ slots, QML), for seeing where a chunk's work goes.
    void describe(int chunks) const
    {
        const double n = std::max(1, chunks);
        for (const auto &watched : m_watched) {
            if (watched.emitted == 0)
                continue;
            std::fprintf(stderr, "%-40s %-36s %6.2f per chunk, %6.2f slots, %6.2f QML\n",
                watched.sender.constData(), watched.signal.constData(), watched.emitted / n,
                watched.slotsRun / n, watched.qmlRun / n);
        }
    }

private:
    struct Watched
    {
        QPointer<QObject> object;
        QMetaMethod method;
        ReceiverCount::Listeners listeners;
        // The counter, and connections the benchmark made itself.
        int own = 1;
        std::unique_ptr<EmissionCount> count;
        QByteArray sender;
        QByteArray signal;
        qint64 emitted = 0;
        qint64 slotsRun = 0;
        qint64 qmlRun = 0;
    };
    qint64 sum(qint64 Watched::*field) const
    {
        qint64 total = 0;
        for (const auto &watched : m_watched)
            total += watched.*field;
        return total;
    }
    std::vector<Watched> m_watched;
};

struct Window
{
    QTemporaryDir root;
    std::unique_ptr<platform::UserDefaults> ownDefaults;
    platform::UserDefaults *defaults = nullptr;
    std::unique_ptr<app::KestroveApp> app;
    remote::RemoteHost *host = nullptr;
    QQuickWindow *window = nullptr;

    // Over the stored history in `stored` when given (kept alive by the caller), else over
    // an empty list with one project added.
    explicit Window(platform::UserDefaults *stored = nullptr)
    {
        // Drawn on the main thread, so that a chunk's frame is main-thread time.
        if (!drawnAsTheProgramDraws())
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // The composer holds the focus, and its cursor's blink draws a frame of its own twice
        // a second whatever streams: a steady cursor leaves the chunks' own frames measured.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        if (!stored)
            ownDefaults = std::make_unique<platform::UserDefaults>(
                root.filePath(QStringLiteral("defaults")));
        defaults = stored ? stored : ownDefaults.get();
        platform::UserDefaults::setShared(defaults);
        defaults->setValue(QStringLiteral("remoteHostEnabled.v1"), true);
        engine::AppModelEnvironment environment;
        environment.defaults = defaults;
        environment.gitSnapshot = [](const QString &) { return model::GitWorkspaceSnapshot {}; };
        remote::RemoteHost::Options options;
        options.port = 0;
        options.server.address = QHostAddress::LocalHost;
        options.server.relayURL = std::nullopt;
        options.computerName = QStringLiteral("Bench");
        remote::RemoteKeyStores stores;
        stores.filePath = root.filePath(QStringLiteral("remote-pairing.key"));
        stores.keychainLoad = []() -> std::optional<QByteArray> { return QByteArray(32, '\x07'); };
        stores.keychainSave = [](const QByteArray &) { return true; };
        stores.keychainRemove = [] { return true; };
        stores.defaults = defaults;
        options.keyStores = stores;
        environment.remoteHost = remote::RemoteHost::factory(options);
        app = std::make_unique<app::KestroveApp>(std::move(environment));
        if (!stored) {
            const QString project = root.filePath(QStringLiteral("project"));
            QDir().mkpath(project);
            app->model().addWorkspace(project);
        }
        if (!app->start())
            qFatal("the window did not load");
        // No agent runtime is installed here: the window is told a provider can take turns,
        // so that it shows the conversation rather than the card that asks for one.
        app->transcript().setRunnableProbe([] { return true; });
        window = qobject_cast<QQuickWindow *>(app->mainWindow());
        window->show();
        host = app->model().findChild<remote::RemoteHost *>();
        settle();
    }

    ~Window()
    {
        app.reset();
        while (!QThreadPool::globalInstance()->waitForDone(20))
            QCoreApplication::processEvents();
        platform::UserDefaults::setShared(nullptr);
    }

    // Lets queued work and pending snapshots finish, and draws a frame. Objects let go of
    // meanwhile are deleted too, as the program's event loop deletes them once control returns
    // to it: events processed outside any event loop leave them for the next loop that runs,
    // which was the first chunk's wait for its frame (the rows and views the setting up
    // replaced, destroyed on that chunk's time).
    void settle()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Every object a binding of the window may read: the window's own tree, the model with
    // its collaborators, and the presenters the composition root made.
    QList<QObject *> objects() const
    {
        QList<QObject *> all;
        all << window << &app->model() << &app->remote() << &app->updates() << &app->shell()
            << &app->menus() << &app->transcript();
        all += app->shell().findChildren<QObject *>();
        if (QObject *pipeline = app->model().promptPipeline())
            all << pipeline;
        all += window->findChildren<QObject *>();
        all += app->model().findChildren<QObject *>();
        all += app->findChildren<QObject *>();
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    }
};

// Why the window does not show the selected conversation's transcript scrolled to its latest
// entry (the install card, or the list away from its end), or nothing when it does.
std::optional<std::string> transcriptNotShown(const Window &w)
{
    const auto shown = [](const QObject *item) {
        return item && item->property("visible").toBool() && item->property("width").toDouble() > 0
            && item->property("height").toDouble() > 0;
    };
    const auto *install = w.window->findChild<QObject *>(QStringLiteral("installView"));
    if (shown(install))
        return "the window shows the install card, not the transcript";
    const auto *list = w.window->findChild<QObject *>(QStringLiteral("messageList"));
    if (!shown(list))
        return "the window shows no transcript";
    if (!list->property("isAtLatest").toBool())
        return "the transcript is not scrolled to the streamed answer";
    if (drawnAsTheProgramDraws()
        && w.window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        return "the display offers no OpenGL: the window fell back to the software renderer";
    return std::nullopt;
}

// Counts the frames the window swaps, and those swapped on a thread other than the main
// one (a render thread's), from whichever thread swaps them. Also which frame was swapped
// last, by the scene graph sync it began with: each frame is synced, rendered and swapped
// before the next is synced, on one thread, so a change made after `synced` syncs shows in
// the frame of the sync after them, once `swappedSync` reaches it. (With a render thread of
// its own, the frame swapped first after a change may be one synced before it.)
struct SwappedFrames
{
    std::atomic<int> all { 0 };
    std::atomic<int> offTheMainThread { 0 };
    std::atomic<int> synced { 0 };
    std::atomic<int> swappedSync { 0 };

    explicit SwappedFrames(QQuickWindow *window)
    {
        m_connection = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this, main = window->thread()] {
                ++all;
                swappedSync = synced.load();
                if (QThread::currentThread() != main)
                    ++offTheMainThread;
            },
            Qt::DirectConnection);
        m_syncs = QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window, [this] { ++synced; },
            Qt::DirectConnection);
    }
    ~SwappedFrames()
    {
        QObject::disconnect(m_connection);
        QObject::disconnect(m_syncs);
    }
    SwappedFrames(const SwappedFrames &) = delete;
    SwappedFrames &operator=(const SwappedFrames &) = delete;
    // With the window drawn as the program draws it, the share of the frames that its render
    // thread swapped.
    void report(benchmark::State &state) const
    {
        if (drawnAsTheProgramDraws())
            state.counters["frames_off_main_thread_pct"]
                = 100.0 * offTheMainThread / std::max(1, all.load());
    }

private:
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_syncs;
};

// The selected conversation: `earlier` entries, then an empty answer that streams (its row
// is returned); fifty other conversations are listed in the sidebar beside it.
qsizetype openStreamingConversation(Window &w, int earlier)
{
    engine::AppModel &model = w.app->model();
    const auto key = *model.selectedKey();
    QList<model::Workspace> workspaces = model.workspaces();
    for (auto &workspace : workspaces) {
        if (workspace.id != key.workspaceID)
            continue;
        for (int i = 0; i < 50; ++i)
            workspace.threads.append(
                model::ChatThread::create(QStringLiteral("Other conversation %1").arg(i)));
    }
    model.setWorkspaces(workspaces);
    QList<model::ChatEntry> entries;
    for (int i = 0; i < earlier; ++i) {
        model::ChatEntry entry;
        entry.id = QStringLiteral("E%1").arg(i);
        entry.kind = i % 2 ? model::ChatEntryKind::assistant : model::ChatEntryKind::user;
        entry.text = QStringLiteral("Entry %1 with a few words of text.").arg(i);
        entries.append(entry);
    }
    model::ChatEntry answer;
    answer.id = QStringLiteral("streamed");
    answer.kind = model::ChatEntryKind::assistant;
    entries.append(answer);
    // The prompt that started the answer touched its conversation last, as the pipeline
    // does: the conversation is already first among the recent ones when its answer streams.
    model.updateThread(key, [&](model::ChatThread &thread) {
        thread.entries = entries;
        thread.updatedAt = QDateTime::currentDateTimeUtc();
    });
    w.settle();
    return entries.size() - 1;
}

// What the prompt pipeline does with an answer's chunk: the row is edited in place and its
// change announced, that row alone.
void deliverChunk(
    engine::AppModel &model, qsizetype row, const std::function<void(QString &)> &grow)
{
    const auto key = *model.selectedKey();
    model.updateThread(
        key,
        [&](model::ChatThread &thread) {
            grow(thread.entries[row].text);
            thread.updatedAt = QDateTime::currentDateTimeUtc();
        },
        engine::AppModel::EntriesChange::announcedByRow);
    Q_EMIT model.promptPipeline()->entryChanged(key.workspaceID, key.threadID, row);
    // As a streamed update does: the transcript reaches the disk with the next coalesced
    // save, and each save's cost on the main thread falls on some chunk.
    model.promptPipeline()->saves().requestSave();
}

// The height of the streamed answer's row (its entry's ID is `streamed`), or -1 while the list
// holds no view of it: a new height is a line the chunk wrapped.
double streamedRowHeight(const QQuickItem *item)
{
    if (item->objectName() == QLatin1String("messageRow_streamed"))
        return item->height();
    for (const QQuickItem *child : item->childItems()) {
        if (const double height = streamedRowHeight(child); height >= 0)
            return height;
    }
    return -1;
}

// Streams chunks into the row of the window's selected conversation, `state.range(0)` per
// iteration, and reports what each cost. With KESTROVE_BENCH_CHUNKS set, each chunk is also
// written to the standard error as `chunk <iteration> <chunk> <to frame ms, or -1 without a
// frame> <interval ms> <frames swapped> <streamed row's height> <delivered ms>`, for telling
// which chunks make the slowest ones, and which part of a chunk's time went where: the last
// figure is the main thread's CPU time until the chunk's change had been delivered (the model,
// the answer's formatting and the text's layout, all run as the change is announced); the rest
// of its time to the frame is what the window did for the frame (bindings, polish and layout,
// the list following its end, the frame's share of the main thread). Run under callgrind
// (--collect-atstart=no), only each chunk's way to its frame is counted, and the frame is waited
// for however long it takes.
void streamChunks(benchmark::State &state, Window &w, qsizetype streamedRow)
{
    engine::AppModel &model = w.app->model();
    if (const auto why = transcriptNotShown(w)) {
        state.SkipWithError(why->c_str());
        return;
    }
    NotificationCounter counter(w.objects());
    // Connected after the counter looked at the window's listeners: not counted as the app's.
    SwappedFrames framesSwapped(w.window);
    QSignalSpy snapshots(w.host, &remote::RemoteHost::snapshotBroadcast);
    const int chunksPerRun = int(state.range(0));
    QList<double> toFrameMs;
    QList<double> intervalMs;
    qint64 slotsRun = 0;
    qint64 qmlRun = 0;
    qint64 emitted = 0;
    int chunks = 0;
    int chunksDrawn = 0;
    int chunkSnapshots = 0;
    long toFrameWaits = 0;
    const bool writeChunks = qEnvironmentVariableIsSet("KESTROVE_BENCH_CHUNKS");
    int iteration = 0;
    for (auto _ : state) {
        ++iteration;
        counter.reset();
        snapshots.clear();
        for (int chunk = 0; chunk < chunksPerRun; ++chunk) {
            QElapsedTimer gap;
            gap.start();
            const int framesBefore = framesSwapped.all;
            const int showingSync = framesSwapped.synced + 1;
            counter.recount();
            const long waitsBefore = threadWaits();
            const double start = threadCpuMs();
            CALLGRIND_TOGGLE_COLLECT;
            deliverChunk(model, streamedRow,
                [&](QString &text) { text += QStringLiteral("word%1 ").arg(chunk); });
            // (Read only when the chunks are written: the clock is a system call of its own.)
            const double delivered = writeChunks ? threadCpuMs() - start : 0;
            // The deferred work of the chunk: polish, layout, sync and the frame's render,
            // until the frame that shows the chunk is swapped, however late it comes (a
            // frame swapped meanwhile that was synced before the chunk does not show it).
            const auto shown = [&] { return framesSwapped.swappedSync >= showingSync; };
            while (!shown() && gap.elapsed() < (RUNNING_ON_VALGRIND ? 60000 : 250))
                runEvents(w.window, gap, RUNNING_ON_VALGRIND ? 60000 : 250, true);
            CALLGRIND_TOGGLE_COLLECT;
            const bool drawn = shown();
            if (drawn) {
                toFrameMs.append(threadCpuMs() - start);
                toFrameWaits += threadWaits() - waitsBefore;
                ++chunksDrawn;
            }
            // 50 chunks a second: the debounced work runs between them.
            runEvents(w.window, gap, RUNNING_ON_VALGRIND ? gap.elapsed() + 20 : 20, false);
            intervalMs.append(threadCpuMs() - start);
            counter.tally();
            if (writeChunks)
                std::fprintf(stderr, "chunk %d %d %.3f %.3f %d %.1f %.3f\n", iteration, chunk,
                    drawn ? toFrameMs.constLast() : -1.0, intervalMs.constLast(),
                    framesSwapped.all - framesBefore, streamedRowHeight(w.window->contentItem()),
                    delivered);
        }
        w.settle();
        if (qEnvironmentVariableIsSet("KESTROVE_BENCH_DETAIL"))
            counter.describe(chunksPerRun);
        slotsRun += counter.slotsRun();
        qmlRun += counter.qmlRun();
        emitted += counter.emitted();
        chunks += chunksPerRun;
        chunkSnapshots += int(snapshots.count());
    }

    // Changes that no snapshot carries: the palette and the inspector opening and closing.
    counter.reset();
    snapshots.clear();
    for (int i = 0; i < 10; ++i) {
        setPanelsVisible(model, w.app->shell(), i % 2 == 0);
        w.settle();
    }
    const int unpublishedSnapshots = int(snapshots.count());

    const Spread toFrame = Spread::of(toFrameMs);
    const Spread interval = Spread::of(intervalMs);
    state.counters["watched_signals"] = counter.watchedSignals();
    state.counters["notifications_per_chunk"] = double(emitted) / std::max(1, chunks);
    state.counters["receivers_woken_per_chunk"] = double(slotsRun + qmlRun) / std::max(1, chunks);
    state.counters["slots_per_chunk"] = double(slotsRun) / std::max(1, chunks);
    state.counters["qml_bindings_per_chunk"] = double(qmlRun) / std::max(1, chunks);
    state.counters["chunks_drawn_pct"] = 100.0 * chunksDrawn / std::max(1, chunks);
    state.counters["to_frame_waits_per_chunk"] = double(toFrameWaits) / std::max(1, chunksDrawn);
    toFrame.report(state, "to_frame_cpu");
    interval.report(state, "interval_cpu");
    state.counters["snapshots_per_100_chunks"] = 100.0 * chunkSnapshots / std::max(1, chunks);
    state.counters["snapshots_for_10_unpublished_changes"] = unpublishedSnapshots;
    framesSwapped.report(state);
}

void BM_StreamedChunkInTheWindow(benchmark::State &state)
{
    Window w;
    const qsizetype streamedRow = openStreamingConversation(w, 10000);
    streamChunks(state, w, streamedRow);
}
BENCHMARK(BM_StreamedChunkInTheWindow)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same over the stored history (about 390 MB, 10,000 conversations listed): the answer
// streams at the end of its long conversation, Markdown answers above it.
void BM_StreamedChunkInTheWindowOnTheStoredList(benchmark::State &state)
{
    bench::StoredList &list = bench::stored();
    list.restore();
    Window w(list.defaults.get());
    engine::AppModel &model = w.app->model();
    model.selectThread(list.largeThread, list.lastWorkspace);
    w.settle();
    const auto key = model.selectedKey();
    if (!key || key->threadID != list.largeThread) {
        state.SkipWithError("the stored long conversation is not selected");
        return;
    }
    // The answer's row is added as the agent's first chunk adds it: announced as a row.
    qsizetype streamedRow = -1;
    model.updateThread(
        *key,
        [&](model::ChatThread &thread) {
            model::ChatEntry answer;
            answer.id = QStringLiteral("streamed");
            answer.kind = model::ChatEntryKind::assistant;
            thread.entries.append(answer);
            streamedRow = thread.entries.size() - 1;
        },
        engine::AppModel::EntriesChange::announcedByRow);
    Q_EMIT model.promptPipeline()->entryAppended(key->workspaceID, key->threadID, streamedRow);
    w.settle();
    streamChunks(state, w, streamedRow);
}
BENCHMARK(BM_StreamedChunkInTheWindowOnTheStoredList)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A 50 KB Markdown answer (headings, steps with code, nested lists, tables, quotes) streamed
// in 40-byte chunks into the whole window, at the end of a short conversation: per chunk, the
// wall time and the main thread's CPU time from the chunk's delivery until the window has
// swapped the frame that shows it (bindings, polish and layout, scene graph sync and render
// included), and the main thread's CPU time of every chunk until its frame or for 40 ms; each
// as p50, p99 and max. With KESTROVE_BENCH_CHUNKS set, each chunk is also written to the
// standard error as `markdown-chunk <chunk> <CPU ms until delivered> <CPU ms until its frame or
// for 40 ms> <CPU ms until its frame, or -1 without one>`: the chunk's place in the answer
// (40 characters each) tells which kind of block it grew or began.
void BM_MarkdownAnswerStreamedInTheWindow(benchmark::State &state)
{
    Window w;
    engine::AppModel &model = w.app->model();
    const qsizetype streamedRow = openStreamingConversation(w, 20);
    if (const auto why = transcriptNotShown(w)) {
        state.SkipWithError(why->c_str());
        return;
    }
    const QString answer = bench::markdownAnswer(50 * 1024);
    constexpr qsizetype chunkBytes = 40;
    SwappedFrames framesSwapped(w.window);
    QList<double> toFrameMs;
    QList<double> toFrameCpuMs;
    QList<double> chunkCpuMs;
    int chunks = 0;
    int chunksDrawn = 0;
    const bool writeChunks = qEnvironmentVariableIsSet("KESTROVE_BENCH_CHUNKS");
    for (auto _ : state) {
        deliverChunk(model, streamedRow, [](QString &text) { text.clear(); });
        w.settle();
        for (qsizetype end = chunkBytes; end < answer.size() + chunkBytes; end += chunkBytes) {
            QElapsedTimer gap;
            gap.start();
            const int framesBefore = framesSwapped.all;
            const double start = threadCpuMs();
            deliverChunk(model, streamedRow, [&](QString &text) {
                text.append(QStringView(answer).sliced(
                    end - chunkBytes, std::min(chunkBytes, answer.size() - (end - chunkBytes))));
            });
            const double deliveredCpu = threadCpuMs() - start;
            // A chunk that changes nothing drawn (blank lines) brings no frame.
            runEvents(w.window, gap, 40, true);
            chunkCpuMs.append(threadCpuMs() - start);
            if (framesSwapped.all != framesBefore) {
                toFrameMs.append(double(gap.nsecsElapsed()) / 1e6);
                toFrameCpuMs.append(threadCpuMs() - start);
                ++chunksDrawn;
            }
            if (writeChunks) {
                std::fprintf(stderr, "markdown-chunk %d %.3f %.3f %.3f\n", chunks, deliveredCpu,
                    chunkCpuMs.last(),
                    framesSwapped.all != framesBefore ? toFrameCpuMs.last() : -1.0);
            }
            ++chunks;
            // 50 chunks a second at most: the debounced work runs between them.
            runEvents(w.window, gap, 20, false);
        }
        w.settle();
    }
    state.counters["chunks"] = chunks;
    state.counters["chunks_drawn_pct"] = 100.0 * chunksDrawn / std::max(1, chunks);
    Spread::of(toFrameMs).report(state, "to_frame");
    Spread::of(toFrameCpuMs).report(state, "to_frame_cpu");
    Spread::of(chunkCpuMs).report(state, "chunk_cpu");
    framesSwapped.report(state);
}
BENCHMARK(BM_MarkdownAnswerStreamedInTheWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

// Runs the benchmarks that `filter` selects in a child process whose window is drawn as the
// program draws it on an X display (an Xvfb server of this run's own, with Mesa's OpenGL),
// and reports the child's counters as this benchmark's. A child of its own: Qt chooses the
// renderer and its render loop once per process, and this process draws with the software
// renderer.
void onTheProgramsRenderLoop(benchmark::State &state, const QString &filter)
{
    if (drawnAsTheProgramDraws()) {
        state.SkipWithError("already in a child drawn as the program draws");
        return;
    }
    const QString display = bench::XvfbDisplay::shared().display();
    if (display.isEmpty()) {
        state.SkipWithError(bench::XvfbDisplay::shared().whyNot().toStdString().c_str());
        return;
    }
    QJsonObject figures;
    QString failure;
    for (auto _ : state) {
        QTemporaryDir runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
        bench::XvfbDisplay::shared().addSessionBus(environment);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(
            QStringLiteral("KESTROVE_WINDOW_BENCH_DRAWING"), QStringLiteral("platform"));
        // The platform's own choice, as the program gets it.
        environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
        environment.remove(QStringLiteral("QSG_RHI_BACKEND"));
        environment.remove(QStringLiteral("QSG_RENDER_LOOP"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--benchmark_filter=") + filter,
                QStringLiteral("--benchmark_format=json") });
        if (!child.waitForFinished(20 * 60 * 1000)) {
            child.kill();
            child.waitForFinished();
            failure = QStringLiteral("the child did not finish: ") + child.errorString();
            break;
        }
        const QJsonArray runs
            = QJsonDocument::fromJson(child.readAllStandardOutput())[QLatin1String("benchmarks")]
                  .toArray();
        if (runs.isEmpty()) {
            failure
                = QStringLiteral("the child reported nothing (exit code %1)").arg(child.exitCode());
            break;
        }
        figures = runs.first().toObject();
    }
    if (failure.isEmpty() && figures.value(QLatin1String("error_occurred")).toBool())
        failure = figures.value(QLatin1String("error_message")).toString();
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toStdString().c_str());
        return;
    }
    // The counters are the values beside the run's own fields.
    static const QStringList runFields { QStringLiteral("family_index"),
        QStringLiteral("per_family_instance_index"), QStringLiteral("repetitions"),
        QStringLiteral("repetition_index"), QStringLiteral("threads"), QStringLiteral("iterations"),
        QStringLiteral("real_time"), QStringLiteral("cpu_time") };
    for (auto it = figures.constBegin(); it != figures.constEnd(); ++it) {
        if (it.value().isDouble() && !runFields.contains(it.key()))
            state.counters[it.key().toStdString()] = it.value().toDouble();
    }
}

void BM_StreamedChunkInTheWindowOnTheProgramsRenderLoop(benchmark::State &state)
{
    onTheProgramsRenderLoop(
        state, QStringLiteral("^BM_StreamedChunkInTheWindow/%1/").arg(state.range(0)));
}
BENCHMARK(BM_StreamedChunkInTheWindowOnTheProgramsRenderLoop)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_MarkdownAnswerStreamedInTheWindowOnTheProgramsRenderLoop(benchmark::State &state)
{
    onTheProgramsRenderLoop(state, QStringLiteral("^BM_MarkdownAnswerStreamedInTheWindow/"));
}
BENCHMARK(BM_MarkdownAnswerStreamedInTheWindowOnTheProgramsRenderLoop)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

#include "WindowChunkBench.moc"
