#include "app/KestroveApp.h"

#include "engine/AppModel.h"
#include "engine/UpdateController.h"
#include "platform/DesktopTaskNotifications.h"
#include "platform/MessageSpeechController.h"
#include "platform/UserDefaults.h"
#include "remote/MacRemoteModel.h"
#include "ui/shell/MenuCommands.h"
#include "ui/shell/ShellState.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kestrove_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_SidebarPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_PalettePlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ConversationPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ImaginePlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_RemotePlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_SettingsPlugin)

namespace kestrove::app {

KestroveApp::KestroveApp(QObject *parent)
    : KestroveApp(engine::AppModelEnvironment {}, parent)
{
}

KestroveApp::KestroveApp(engine::AppModelEnvironment environment, QObject *parent)
    : QObject(parent)
{
    platform::UserDefaults *defaults
        = environment.defaults ? environment.defaults : &platform::UserDefaults::shared();
    // The order of creation is fixed: the model's start-up runs first.
    m_model = std::make_unique<engine::AppModel>(std::move(environment));
    m_remote = std::make_unique<remote::MacRemoteModel>(true);
    m_updates = std::make_unique<engine::UpdateController>();
    m_speech = &platform::MessageSpeechController::shared();

    m_shell = std::make_unique<ui::shell::ShellState>(*m_model, *m_remote, *m_updates, *defaults);
    m_menus = std::make_unique<ui::shell::MenuCommands>(*m_model, *m_remote, *m_updates, *m_speech);
    ui::shell::ShellState::setInstance(m_shell.get());
    ui::shell::MenuCommands::setInstance(m_menus.get());
    connect(
        m_shell.get(), &ui::shell::ShellState::settingsRequested, this, &KestroveApp::openSettings);

    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

KestroveApp::~KestroveApp()
{
    delete m_settingsWindow;
    m_engine.reset();
    if (m_notifications)
        platform::TaskNotifications::setShared(nullptr);
    ui::shell::ShellState::setInstance(nullptr);
    ui::shell::MenuCommands::setInstance(nullptr);
}

bool KestroveApp::start()
{
    m_engine->setInitialProperties(
        { { QStringLiteral("app"), QVariant::fromValue<QObject *>(this) } });
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Kestrove/qml/Main.qml")));
    if (m_engine->rootObjects().isEmpty())
        return false;
    m_mainWindow = m_engine->rootObjects().constFirst();
    return true;
}

QObject *KestroveApp::mainWindow() const
{
    return m_mainWindow;
}

QObject *KestroveApp::settingsWindow() const
{
    return m_settingsWindow;
}

void KestroveApp::attachNotifications(
    std::shared_ptr<platform::DesktopTaskNotifications> notifications)
{
    m_notifications = std::move(notifications);
    if (!m_notifications)
        return;
    connect(m_notifications.get(), &platform::DesktopTaskNotifications::opened, this,
        &KestroveApp::openTaskNotification);
    platform::TaskNotifications::setShared(m_notifications);
}

void KestroveApp::openSettings()
{
    if (!m_settingsWindow) {
        QQmlComponent component(
            m_engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Kestrove/qml/SettingsWindow.qml")));
        m_settingsWindow = component.create();
        if (!m_settingsWindow) {
            qWarning() << component.errors();
            return;
        }
    }
    if (auto *window = qobject_cast<QQuickWindow *>(m_settingsWindow)) {
        window->show();
        window->raise();
        window->requestActivate();
    }
}

void KestroveApp::openURLs(const QStringList &urls)
{
    for (const QString &url : urls)
        m_shell->openURL(url);
    raiseMainWindow();
}

void KestroveApp::raiseMainWindow()
{
    if (auto *window = qobject_cast<QQuickWindow *>(m_mainWindow)) {
        window->show();
        window->raise();
        window->requestActivate();
    }
}

void KestroveApp::openTaskNotification(const QVariantMap &userInfo)
{
    raiseMainWindow();
    Q_EMIT kestroveTaskNotificationOpened(userInfo);
    m_shell->openTaskNotification(userInfo);
}

} // namespace kestrove::app
