// Start-up of the whole window, offscreen, beside a bare Qt Quick window: the time from
// the start of main to the first frame, and the peak memory, each start in a process of
// its own (the parent runs the children and reports their figures). Also the same with
// the start-up benchmark's stored list of 200 workspaces x 50 threads x 200 entries,
// beside the model's own start-up over that list, and the timer events of an idle window.
#include "app/KestroveApp.h"
#include "engine/AppModel.h"
#include "model/Uuid.h"
#include "model/WorkspaceStore.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "ui/controls/ShellIcons.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(KestrovePlugin)

namespace {

using namespace kestrove;

QElapsedTimer g_sinceMain;

double peakResidentMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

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

void printFigures(double firstFrameMs, double extraMs, int idleTimers)
{
    std::printf(
        "figures %.3f %.3f %.3f %d\n", firstFrameMs, peakResidentMegabytes(), extraMs, idleTimers);
    std::fflush(stdout);
}

int runBare(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    engine.loadData(
        "import QtQuick\nWindow { width: 1180; height: 780; visible: true; color: \"black\" }");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [] {
            printFigures(double(g_sinceMain.nsecsElapsed()) / 1e6, 0, 0);
            QCoreApplication::exit(0);
        },
        Qt::SingleShotConnection);
    return app.exec();
}

int runApp(int argc, char **argv, bool measureIdle)
{
    QGuiApplication app(argc, argv);
    ui::controls::ShellIcons::installTheme();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    const double beforeModel = double(g_sinceMain.nsecsElapsed()) / 1e6;
    app::KestroveApp kestrove;
    const double afterModel = double(g_sinceMain.nsecsElapsed()) / 1e6;
    if (!kestrove.start())
        return 1;
    if (qEnvironmentVariableIsSet("KESTROVE_BENCH_PHASES"))
        std::fprintf(stderr, "phases: app %.1f, model %.1f, window loaded %.1f ms\n", beforeModel,
            afterModel - beforeModel, double(g_sinceMain.nsecsElapsed()) / 1e6 - afterModel);
    auto *window = qobject_cast<QQuickWindow *>(kestrove.mainWindow());
    TimerCounter counter;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&] {
            const double firstFrame = double(g_sinceMain.nsecsElapsed()) / 1e6;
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
        printFigures(
            double(g_sinceMain.nsecsElapsed()) / 1e6, double(timer.nsecsElapsed()) / 1e6, 0);
        QCoreApplication::exit(0);
    });
    return app.exec();
}

// A home holding the stored list of the start-up benchmark.
QString largeHome()
{
    static QTemporaryDir home;
    static bool built = false;
    if (built)
        return home.path();
    built = true;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    platform::UserDefaults defaults(home.path() + QStringLiteral("/.config/kestrove/defaults"));
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1760000000, Qt::UTC);
    QList<model::Workspace> list;
    model::Workspace general
        = model::Workspace::create(model::WorkspaceStore::generalWorkspacePath());
    general.name = QStringLiteral("General");
    general.threads = { model::ChatThread::create(QStringLiteral("New chat")) };
    list.append(std::move(general));
    for (int w = 0; w < 200; ++w) {
        const QString path = home.path() + QStringLiteral("/projects/p%1").arg(w);
        QDir().mkpath(path);
        model::Workspace workspace = model::Workspace::create(QDir::cleanPath(path));
        workspace.threads.clear();
        for (int t = 0; t < 50; ++t) {
            model::ChatThread thread = model::ChatThread::create(QStringLiteral("Task %1").arg(t));
            for (int e = 0; e < 200; ++e) {
                model::ChatEntry entry;
                entry.id = model::uuidText(model::newUuid());
                entry.kind = e % 2 ? model::ChatEntryKind::assistant : model::ChatEntryKind::user;
                entry.text = QStringLiteral(
                    "Refactor the parser so that tokens carry their source range.");
                entry.createdAt = at.addSecs(e);
                thread.entries.append(std::move(entry));
            }
            workspace.threads.append(std::move(thread));
        }
        list.append(std::move(workspace));
    }
    model::WorkspaceStore store(defaults);
    store.save(list);
    store.flush();
    return home.path();
}

struct Figures
{
    double firstFrameMs = 0;
    double peakMB = 0;
    double extraMs = 0;
    int idleTimers = 0;
};

Figures runChild(const QString &mode, const QString &home)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QDir().mkpath(home + QStringLiteral("/run"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--child=") + mode });
    child.waitForFinished(600000);
    Figures figures;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("figures "))
            continue;
        const QList<QByteArray> parts = line.split(' ');
        figures = { parts.value(1).toDouble(), parts.value(2).toDouble(), parts.value(3).toDouble(),
            parts.value(4).toInt() };
    }
    return figures;
}

void report(benchmark::State &state, const QString &mode, const QString &home)
{
    Figures last;
    for (auto _ : state) {
        const QString folder = home.isEmpty() ? QTemporaryDir().path() : home;
        QTemporaryDir fresh;
        last = runChild(mode, home.isEmpty() ? fresh.path() : folder);
        state.SetIterationTime(last.firstFrameMs / 1000.0);
    }
    state.counters["peak_MB"] = last.peakMB;
    if (last.extraMs > 0)
        state.counters["model_startup_ms"] = last.extraMs;
    if (mode == QLatin1String("idle"))
        state.counters["idle_timer_events_per_s"] = last.idleTimers;
}

void BM_BareQuickWindowFirstFrame(benchmark::State &state)
{
    report(state, QStringLiteral("bare"), {});
}
void BM_EmptyHistoryFirstFrame(benchmark::State &state)
{
    report(state, QStringLiteral("app"), {});
}
void BM_IdleWindowTimers(benchmark::State &state)
{
    report(state, QStringLiteral("idle"), {});
}
void BM_LargeListFirstFrame(benchmark::State &state)
{
    report(state, QStringLiteral("app"), largeHome());
}
void BM_LargeListModelStartup(benchmark::State &state)
{
    report(state, QStringLiteral("model"), largeHome());
}

BENCHMARK(BM_BareQuickWindowFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_EmptyHistoryFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_IdleWindowTimers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LargeListModelStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargeListFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    g_sinceMain.start();
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--child=bare")
            return runBare(argc, argv);
        if (argument == "--child=app")
            return runApp(argc, argv, false);
        if (argument == "--child=idle")
            return runApp(argc, argv, true);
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
    return 0;
}
