#include "app/KestroveApp.h"

#include "engine/AppModel.h"
#include "providers/ProviderSetup.h"
#include "gateway/PersonalGatewayController.h"
#include "imagine/ImagineController.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>

namespace kestrove::app {

KestroveApp::KestroveApp(QObject *parent)
    : QObject(parent), m_engine(std::make_unique<QQmlApplicationEngine>())
{
    // The model detects the installed runtimes and opens the gateway as it starts.
    engine::AppModelEnvironment environment;
    environment.providerSetup = providers::ProviderSetup::factory();
    environment.imagine = imagine::ImagineController::factory();
    environment.personalGateway = gateway::PersonalGatewayController::factory();
    m_model = std::make_unique<engine::AppModel>(std::move(environment));

    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

KestroveApp::~KestroveApp()
{
    delete m_settingsWindow;
}

bool KestroveApp::start()
{
    m_engine->setInitialProperties({{QStringLiteral("app"), QVariant::fromValue<QObject *>(this)}});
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

void KestroveApp::openSettings()
{
    if (!m_settingsWindow) {
        QQmlComponent component(m_engine.get(),
                                QUrl(QStringLiteral("qrc:/qt/qml/Kestrove/qml/SettingsWindow.qml")));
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

} // namespace kestrove::app
