// Every test executable runs in its own temporary HOME and XDG folders, headless, and
// never touches the real user's files.
#include "platform/ChildProcess.h"
#include "platform/FilePreview.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    kestrove::platform::ChildProcess::ignoreSigpipe();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_DATA_HOME", root + "/.local/share");
    qputenv("XDG_CONFIG_HOME", root + "/.config");
    qputenv("XDG_CACHE_HOME", root + "/.cache");
    qputenv("XDG_STATE_HOME", root + "/.local/state");

    // The headless screen is a common desktop's (1920×1080), not the plug-in's 800×600, so
    // a window opens at the size it opens at on a desktop.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QFile screens(home.path() + QStringLiteral("/offscreen-screens.json"));
        if (!screens.open(QIODevice::WriteOnly)
            || screens.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920,)"
                             R"( "height": 1080, "logicalDpi": 96, "dpr": 1}]})")
                < 0)
            return 2;
        screens.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toUtf8());
    }

    kestrove::platform::FilePreview::prepareApplication();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
