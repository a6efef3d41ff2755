#include "app/KestroveApp.h"
#include "support/TestSupport.h"

#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(KestrovePlugin)

using kestrove::app::KestroveApp;

TEST(KestroveApp, OpensTheMainWindowAndTheSettingsWindow)
{
    KestroveApp app;
    ASSERT_TRUE(app.start());
    auto *window = qobject_cast<QQuickWindow *>(app.mainWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("mainWindow"));
    EXPECT_EQ(window->width(), KestroveApp::kDefaultWidth);
    EXPECT_EQ(window->height(), KestroveApp::kDefaultHeight);
    EXPECT_EQ(window->minimumSize(), QSize(KestroveApp::kMinimumWidth, KestroveApp::kMinimumHeight));
    EXPECT_TRUE(window->isVisible());

    EXPECT_EQ(app.settingsWindow(), nullptr);
    app.openSettings();
    auto *settings = qobject_cast<QQuickWindow *>(app.settingsWindow());
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    // Opening again reuses the one settings window.
    app.openSettings();
    EXPECT_EQ(app.settingsWindow(), settings);
}
