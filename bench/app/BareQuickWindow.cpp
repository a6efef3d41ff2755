// The reference of the start-up benchmark: a bare Qt Quick window in a program of its own,
// linked with Qt Quick alone. It prints the time from the moment the parent started it
// (passed in KESTROVE_BENCH_SPAWN_NS, CLOCK_MONOTONIC) to its first frame, and its memory.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>
#include <ctime>

#include <sys/resource.h>
#include <unistd.h>

namespace {

double sinceSpawnMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double nowNs = double(now.tv_sec) * 1e9 + double(now.tv_nsec);
    return (nowNs - qEnvironmentVariable("KESTROVE_BENCH_SPAWN_NS").toDouble()) / 1e6;
}

double residentMegabytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char **argv)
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
            rusage usage {};
            getrusage(RUSAGE_SELF, &usage);
            std::printf("figures %.3f %.3f 0 0 %.3f\n", sinceSpawnMs(),
                double(usage.ru_maxrss) / 1024.0, residentMegabytes());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        },
        Qt::SingleShotConnection);
    return app.exec();
}
