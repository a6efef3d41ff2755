// The reference of the start-up benchmark: a bare Qt Quick window in a program of its own,
// linked with Qt Quick alone. It prints the time from the moment the parent started it
// (passed in KESTROVE_BENCH_SPAWN_NS, CLOCK_MONOTONIC) to its first frame, and its memory.
#include "ChildFigures.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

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
            kestrove::bench::printFigures(kestrove::bench::sinceSpawnMs(), 0, 0);
            QCoreApplication::exit(0);
        },
        Qt::SingleShotConnection);
    return app.exec();
}
