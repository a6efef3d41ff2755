// The references of the start-up benchmark, each a program of its own linked with Qt Quick
// and its controls alone: a bare Qt Quick window, or (with --controls) the least window made
// of Qt Quick Controls a desktop program shows: a menu bar, a button, a text area, a
// drop-down and a tool tip, in the Basic style the program uses. It prints the time from the
// moment the parent started it (passed in KESTROVE_BENCH_SPAWN_NS, CLOCK_MONOTONIC) to its
// first frame, and its memory.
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
    if (QCoreApplication::arguments().contains(QStringLiteral("--controls")))
        engine.loadData(
            "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\n"
            "ApplicationWindow { width: 1180; height: 780; visible: true\n"
            "  menuBar: MenuBar { Menu { title: \"File\"; MenuItem { text: \"New\" } }\n"
            "    Menu { title: \"Help\" } }\n"
            "  RowLayout { Button { text: \"Send\" } TextArea { placeholderText: \"Ask\" }\n"
            "    ComboBox { model: [\"Auto\"] } ToolTip { text: \"Tip\" } } }");
    else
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
