#include "app/KestroveApp.h"
#include "platform/ChildProcess.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(KestrovePlugin)

int main(int argc, char *argv[])
{
    kestrove::platform::ChildProcess::ignoreSigpipe();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("kestrove"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("kestrove"));
    QGuiApplication::setApplicationVersion(QStringLiteral(KESTROVE_VERSION));
    QGuiApplication::setOrganizationName(QStringLiteral("kestrove"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrove"));
    QIcon::setThemeName(QStringLiteral("breeze-dark"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    kestrove::app::KestroveApp kestroveApp;
    if (!kestroveApp.start())
        return 1;
    return app.exec();
}
