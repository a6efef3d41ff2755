#pragma once

#include "engine/AppModelEnvironment.h"
#include "platform/UpdateFramework.h"
#include "ui/settings/AboutPresenter.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace kestrove::engine {
class AppModel;
} // namespace kestrove::engine
namespace kestrove::updates {
class UpdateController;
} // namespace kestrove::updates
namespace kestrove::remote {
class MacRemoteModel;
}
namespace kestrove::platform {
class DesktopTaskNotifications;
class MessageSpeechController;
} // namespace kestrove::platform
namespace kestrove::ui::imagine {
class ImagineLibraryModel;
} // namespace kestrove::ui::imagine
namespace kestrove::ui::settings {
class SettingsPresenter;
} // namespace kestrove::ui::settings
namespace kestrove::ui::shell {
class MenuCommands;
class ShellState;
} // namespace kestrove::ui::shell
namespace kestrove::ui::transcript {
class TranscriptState;
} // namespace kestrove::ui::transcript

namespace kestrove::app {

// The composition root: creates the long-lived objects in their order (the application
// model, the remote model, the update controller, the read-aloud controller), then the
// main window; owns the settings window, which is created the first time it is asked for.
// Routes the two outside events: a link opened by another program and a click on a task
// notification.
class KestroveApp : public QObject
{
    Q_OBJECT
    // A QML type only so that the main window's `app` is typed.
    QML_ELEMENT
    QML_UNCREATABLE("The composition root; made once by main().")
    // What the About box shows.
    Q_PROPERTY(kestrove::ui::settings::AboutPresenter *about READ about CONSTANT FINAL)
public:
    static constexpr int kDefaultWidth = 1180;
    static constexpr int kDefaultHeight = 780;
    static constexpr int kMinimumWidth = 640;
    static constexpr int kMinimumHeight = 580;

    explicit KestroveApp(QObject *parent = nullptr);
    // The production model with another updater (tests and the screenshot tour: no feed
    // is ever read).
    explicit KestroveApp(
        std::unique_ptr<platform::UpdateFramework> updater, QObject *parent = nullptr);
    // Tests and the screenshot tour build the model with their own environment.
    // `updater` is the signed-update installer; without one (tests) the controller never
    // checks a feed.
    explicit KestroveApp(engine::AppModelEnvironment environment, QObject *parent = nullptr,
        std::unique_ptr<platform::UpdateFramework> updater = {});
    ~KestroveApp() override;

    // Loads the main window; false when QML failed to load.
    bool start();

    // The fonts (family, pixel size, weight) the main window's first frame sets its texts
    // in, the application's family where none is named: the constructor sets them up while
    // the window's views load. The window test holds the list to what that frame shows.
    static QList<QFont> firstFrameFonts();

    // The pages the main window's views load by address as its first frame is created (the
    // section's detail and the conversation's transcript area), the ones the shell's and the
    // transcript's state give those views. start() has their types loaded while it
    // creates the window; the window test holds the list to the pages that frame shows.
    QList<QUrl> firstFramePages() const;

    QObject *mainWindow() const;
    ui::settings::AboutPresenter *about() const;
    QObject *settingsWindow() const;
    QQmlEngine &engine() const { return *m_engine; }

    engine::AppModel &model() const { return *m_model; }
    remote::MacRemoteModel &remote() const { return *m_remote; }
    updates::UpdateController &updates() const { return *m_updates; }
    ui::shell::ShellState &shell() const { return *m_shell; }
    ui::shell::MenuCommands &menus() const { return *m_menus; }
    ui::transcript::TranscriptState &transcript() const { return *m_transcript; }
    ui::imagine::ImagineLibraryModel &imagineLibrary() const { return *m_imagineLibrary; }

    // Installs the desktop notification service; clicks select the task.
    void attachNotifications(std::shared_ptr<platform::DesktopTaskNotifications> notifications);

    // Runs `work` once the main window's first frame is drawn, right after the model's
    // background start, in the order asked; at once when that has happened already (or the
    // window did not load). Never once the app is gone.
    void afterFirstFrame(std::function<void()> work);

public Q_SLOTS:
    void openSettings();
    // URLs opened for this program (command line, or handed over by a later start).
    void openURLs(const QStringList &urls);
    // A click on a task notification: raises the window, announces it, selects the task.
    void openTaskNotification(const QVariantMap &userInfo);

Q_SIGNALS:
    // The in-process "kestroveTaskNotificationOpened" announcement.
    void kestroveTaskNotificationOpened(const QVariantMap &userInfo);

private:
    // The longest the model's background start waits for the window's first frame.
    static constexpr int kBackgroundStartLimitMs = 3000;

    void raiseMainWindow();
    void startBackgroundWorkAfterFirstFrame();
    // The model's background start and then what waited for the first frame; once.
    void firstFrameDrawn();

    std::unique_ptr<engine::AppModel> m_model;
    std::unique_ptr<remote::MacRemoteModel> m_remote;
    std::unique_ptr<updates::UpdateController> m_updates;
    platform::MessageSpeechController *m_speech = nullptr;
    std::unique_ptr<ui::shell::ShellState> m_shell;
    std::unique_ptr<ui::shell::MenuCommands> m_menus;
    std::unique_ptr<ui::transcript::TranscriptState> m_transcript;
    std::unique_ptr<ui::imagine::ImagineLibraryModel> m_imagineLibrary;
    std::unique_ptr<ui::settings::AboutPresenter> m_about;
    std::shared_ptr<platform::DesktopTaskNotifications> m_notifications;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQmlComponent> m_mainLoading;
    std::vector<std::unique_ptr<QQmlComponent>> m_pagesLoading;
    QObject *m_mainWindow = nullptr;
    QObject *m_settingsWindow = nullptr;
    ui::settings::SettingsPresenter *m_settingsPresenter = nullptr;
    bool m_firstFrameDrawn = false;
    std::vector<std::function<void()>> m_afterFirstFrame;
};

} // namespace kestrove::app
