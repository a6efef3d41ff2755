// Start-up of the whole window beside a bare Qt Quick window (a program of its own, linked
// with Qt Quick alone): the time from the moment the parent starts the process (loading
// and linking included) to the first frame, and the memory then, each start in a process
// of its own, the two alternating in one run, offscreen and on an Xvfb display (software
// drawing) when Xvfb is installed. The machine's load average is reported beside them.
// Also the window on the heavy-history benchmarks' stored history (200 workspaces x 50
// threads x 200 entries and one long thread of Markdown answers) beside the window on an
// empty one, the model's own start-up over that history, and the timer events of an idle
// window.
#include "../StoredHistory.h"
#include "../XvfbDisplay.h"
#include "ChildFigures.h"

#include "app/KestroveApp.h"
#include "engine/AppModel.h"
#include "model/Uuid.h"
#include "model/WorkspaceStore.h"
#include "platform/FilePreview.h"
#include "platform/HeapWarming.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "ui/controls/ShellIcons.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace kestrove;
using namespace kestrove::bench;

QElapsedTimer g_sinceMain;

// Counts timer events delivered while the window sits idle.
class TimerCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++count;
        return false;
    }
};

int runApp(int argc, char **argv, bool measureIdle)
{
    // As the program starts.
    platform::warmHeap(platform::windowCreationHeapBytes
        + model::WorkspaceStore::loadHeapBytes(platform::UserDefaults::shared()));
    platform::FilePreview::prepareApplication();
    QGuiApplication app(argc, argv);
    ui::controls::ShellIcons::installTheme();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    const double beforeModel = double(g_sinceMain.nsecsElapsed()) / 1e6;
    app::KestroveApp kestrove;
    const double afterModel = double(g_sinceMain.nsecsElapsed()) / 1e6;
    if (!kestrove.start())
        return 1;
    const double windowLoaded = double(g_sinceMain.nsecsElapsed()) / 1e6;
    const bool phases = qEnvironmentVariableIsSet("KESTROVE_BENCH_PHASES");
    if (phases)
        std::fprintf(stderr, "phases: app %.1f, model %.1f, window loaded %.1f ms\n", beforeModel,
            afterModel - beforeModel, windowLoaded - afterModel);
    auto *window = qobject_cast<QQuickWindow *>(kestrove.mainWindow());
    TimerCounter counter;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&] {
            const double firstFrame = sinceSpawnMs();
            // Loading, linking and static initialisation come before main().
            if (phases)
                std::fprintf(stderr,
                    "phases: start to main %.1f, window loaded to first frame %.1f ms\n",
                    firstFrame - double(g_sinceMain.nsecsElapsed()) / 1e6,
                    double(g_sinceMain.nsecsElapsed()) / 1e6 - windowLoaded);
            if (!measureIdle) {
                printFigures(firstFrame, 0, 0);
                QCoreApplication::exit(0);
                return;
            }
            // Let start-up work settle, then count timer events over one idle second.
            QTimer::singleShot(1500, &app, [&, firstFrame] {
                app.installEventFilter(&counter);
                QTimer::singleShot(1000, &app, [&, firstFrame] {
                    app.removeEventFilter(&counter);
                    // The two single-shot timers of this measurement are not the window's.
                    printFigures(firstFrame, 0, std::max(0, counter.count - 1));
                    QCoreApplication::exit(0);
                });
            });
        },
        Qt::SingleShotConnection);
    return app.exec();
}

int runModel(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    QElapsedTimer timer;
    timer.start();
    engine::AppModel model;
    // The model's start-up includes the work it posts to the main loop, as the window's does.
    QTimer::singleShot(0, &app, [&] {
        printFigures(sinceSpawnMs(), double(timer.nsecsElapsed()) / 1e6, 0);
        QCoreApplication::exit(0);
    });
    return app.exec();
}

// The stored history of the heavy-history benchmarks, built by a child of its own into a
// folder it leaves behind (the folder is printed): the parent never holds the history, so
// starting a window costs it no more than it costs the desktop.
int buildHistory(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    stored().root.setAutoRemove(false);
    std::printf("history %s\n", qPrintable(stored().root.path()));
    return 0;
}

// Hard links, so the list keeps the identity (device, inode, size, time) its index was
// written for: the app replaces the files it writes, never writes into them.
void linkFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo &entry : source.entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (::link(QFile::encodeName(entry.filePath()).constData(),
                QFile::encodeName(target).constData())
            != 0)
            QFile::copy(entry.filePath(), target);
    }
}

// A home holding that history (its list, the index the app keeps beside it, and every
// workspace's folder): its defaults folder is the history's own, and restoreHistory() puts
// it back as first stored, index and all, before each start.
QString g_historyRoot;
QString largeHome()
{
    static QTemporaryDir home;
    if (!g_historyRoot.isEmpty())
        return home.path();
    // Built with the data folder the window's child starts with, so the list's General
    // workspace is the one the app finds there and loading has nothing to repair.
    QProcess builder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(
        QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    builder.setProcessEnvironment(environment);
    builder.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--child=history") });
    builder.waitForFinished(-1);
    for (const QByteArray &line : builder.readAllStandardOutput().split('\n')) {
        if (line.startsWith("history "))
            g_historyRoot = QString::fromLocal8Bit(line.mid(8));
    }
    linkFolder(g_historyRoot + QStringLiteral("/defaults"), home.path() + QStringLiteral("/first"));
    const QString config = home.path() + QStringLiteral("/.config/kestrove");
    QDir().mkpath(config);
    QFile::link(g_historyRoot + QStringLiteral("/defaults"), config + QStringLiteral("/defaults"));
    return home.path();
}

void restoreHistory()
{
    const QString defaults = g_historyRoot + QStringLiteral("/defaults");
    QDir(defaults).removeRecursively();
    linkFolder(largeHome() + QStringLiteral("/first"), defaults);
}

struct Figures
{
    double firstFrameMs = 0;
    double peakMB = 0;
    double extraMs = 0;
    int idleTimers = 0;
    double residentMB = 0;
};

// `display` empty: offscreen; else that X display, drawn by Qt Quick's software renderer.
Figures runChild(const QString &program, const QStringList &arguments, const QString &home,
    const QString &display = {})
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    if (display.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        XvfbDisplay::shared().addSessionBus(environment);
    }
    QDir().mkpath(home + QStringLiteral("/run"));
    environment.insert(
        QStringLiteral("KESTROVE_BENCH_SPAWN_NS"), QString::number(monotonicNs(), 'f', 0));
    child.setProcessEnvironment(environment);
    child.start(program, arguments);
    child.waitForFinished(600000);
    Figures figures;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("figures "))
            continue;
        const QList<QByteArray> parts = line.split(' ');
        figures = { parts.value(1).toDouble(), parts.value(2).toDouble(), parts.value(3).toDouble(),
            parts.value(4).toInt(), parts.value(5).toDouble() };
    }
    return figures;
}

Figures runChild(const QString &mode, const QString &home)
{
    return runChild(
        QCoreApplication::applicationFilePath(), { QStringLiteral("--child=") + mode }, home);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double loadAverage()
{
    double load[1] = { 0 };
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The bare window, the least Qt Quick Controls window and the whole window started in turn,
// so all three meet the same load. The controls window is the floor any window built with
// Qt Quick Controls stands on.
void sideBySide(benchmark::State &state, const QString &display)
{
    if (display.isEmpty() && state.range(0) == 1) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    std::vector<double> bareMs, controlsMs, appMs, bareMB, controlsMB, appMB, barePeakMB, appPeakMB;
    const double loadBefore = loadAverage();
    for (auto _ : state) {
        QTemporaryDir bareHome;
        QTemporaryDir controlsHome;
        QTemporaryDir appHome;
        const Figures bare
            = runChild(QStringLiteral(KESTROVE_BARE_WINDOW_PROGRAM), {}, bareHome.path(), display);
        const Figures controls = runChild(QStringLiteral(KESTROVE_BARE_WINDOW_PROGRAM),
            { QStringLiteral("--controls") }, controlsHome.path(), display);
        const Figures app = runChild(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--child=app") }, appHome.path(), display);
        bareMs.push_back(bare.firstFrameMs);
        controlsMs.push_back(controls.firstFrameMs);
        appMs.push_back(app.firstFrameMs);
        bareMB.push_back(bare.residentMB);
        controlsMB.push_back(controls.residentMB);
        appMB.push_back(app.residentMB);
        barePeakMB.push_back(bare.peakMB);
        appPeakMB.push_back(app.peakMB);
        state.SetIterationTime(app.firstFrameMs / 1000.0);
    }
    const double bareFrame = median(bareMs), controlsFrame = median(controlsMs),
                 appFrame = median(appMs);
    const double bareRss = median(bareMB), controlsRss = median(controlsMB), appRss = median(appMB);
    state.counters["bare_first_frame_ms"] = bareFrame;
    state.counters["controls_first_frame_ms"] = controlsFrame;
    state.counters["app_first_frame_ms"] = appFrame;
    state.counters["first_frame_ratio"] = bareFrame > 0 ? appFrame / bareFrame : 0;
    state.counters["controls_frame_ratio"] = bareFrame > 0 ? controlsFrame / bareFrame : 0;
    state.counters["bare_rss_MB"] = bareRss;
    state.counters["controls_rss_MB"] = controlsRss;
    state.counters["app_rss_MB"] = appRss;
    state.counters["rss_ratio"] = bareRss > 0 ? appRss / bareRss : 0;
    state.counters["controls_rss_ratio"] = bareRss > 0 ? controlsRss / bareRss : 0;
    state.counters["bare_peak_MB"] = median(barePeakMB);
    state.counters["app_peak_MB"] = median(appPeakMB);
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = loadAverage();
}

void report(benchmark::State &state, const QString &mode, const QString &home)
{
    Figures last;
    for (auto _ : state) {
        QTemporaryDir fresh;
        last = runChild(mode, home.isEmpty() ? fresh.path() : home);
        state.SetIterationTime(last.firstFrameMs / 1000.0);
    }
    state.counters["peak_MB"] = last.peakMB;
    if (last.extraMs > 0)
        state.counters["model_startup_ms"] = last.extraMs;
    if (mode == QLatin1String("idle"))
        state.counters["idle_timer_events_per_s"] = last.idleTimers;
}

// Argument 0: offscreen; 1: Xvfb.
void BM_FirstFrameBesideBareWindow(benchmark::State &state)
{
    sideBySide(state, state.range(0) == 1 ? XvfbDisplay::shared().display() : QString());
}
void BM_IdleWindowTimers(benchmark::State &state)
{
    report(state, QStringLiteral("idle"), {});
}
// The window on the stored history beside the window on an empty one, in turn, so both
// meet the same load; the history is put back as first stored before each start. Each
// iteration then starts once more on what that start left (the journal of the runs it
// marked as cut off), as every later start of a user's app does.
void BM_LargeListFirstFrame(benchmark::State &state)
{
    const QString home = largeHome();
    std::vector<double> emptyMs, storedMs, emptyMB, storedMB, storedPeakMB, againMs, againMB;
    const double loadBefore = loadAverage();
    for (auto _ : state) {
        QTemporaryDir fresh;
        const Figures empty = runChild(QStringLiteral("app"), fresh.path());
        restoreHistory();
        const Figures large = runChild(QStringLiteral("app"), home);
        const Figures again = runChild(QStringLiteral("app"), home);
        emptyMs.push_back(empty.firstFrameMs);
        storedMs.push_back(large.firstFrameMs);
        emptyMB.push_back(empty.residentMB);
        storedMB.push_back(large.residentMB);
        storedPeakMB.push_back(large.peakMB);
        againMs.push_back(again.firstFrameMs);
        againMB.push_back(again.residentMB);
        state.SetIterationTime(large.firstFrameMs / 1000.0);
    }
    const double emptyFrame = median(emptyMs), storedFrame = median(storedMs);
    const double emptyRss = median(emptyMB), storedRss = median(storedMB);
    state.counters["stored_again_first_frame_ms"] = median(againMs);
    state.counters["stored_again_first_frame_ratio"]
        = emptyFrame > 0 ? median(againMs) / emptyFrame : 0;
    state.counters["stored_again_rss_MB"] = median(againMB);
    state.counters["stored_again_rss_ratio"] = emptyRss > 0 ? median(againMB) / emptyRss : 0;
    state.counters["empty_first_frame_ms"] = emptyFrame;
    state.counters["stored_first_frame_ms"] = storedFrame;
    state.counters["first_frame_ratio"] = emptyFrame > 0 ? storedFrame / emptyFrame : 0;
    state.counters["empty_rss_MB"] = emptyRss;
    state.counters["stored_rss_MB"] = storedRss;
    state.counters["rss_ratio"] = emptyRss > 0 ? storedRss / emptyRss : 0;
    state.counters["stored_peak_MB"] = median(storedPeakMB);
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = loadAverage();
}
void BM_LargeListModelStartup(benchmark::State &state)
{
    const QString home = largeHome();
    restoreHistory();
    report(state, QStringLiteral("model"), home);
}

BENCHMARK(BM_FirstFrameBesideBareWindow)
    ->ArgName("xvfb")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);
BENCHMARK(BM_IdleWindowTimers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LargeListModelStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargeListFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    g_sinceMain.start();
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--child=app")
            return runApp(argc, argv, false);
        if (argument == "--child=idle")
            return runApp(argc, argv, true);
        if (argument == "--child=history")
            return buildHistory(argc, argv);
        if (argument == "--child=model")
            return runModel(argc, argv);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_historyRoot.isEmpty())
        QDir(g_historyRoot).removeRecursively();
    return 0;
}
