#pragma once

#include <QObject>
#include <QQmlApplicationEngine>

#include <memory>

namespace kestrove::engine {
class AppModel;
}

namespace kestrove::app {

// The composition root: creates the long-lived objects in their order, then the main
// window; owns the settings window, which is created the first time it is asked for.
class KestroveApp : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 1180;
    static constexpr int kDefaultHeight = 780;
    static constexpr int kMinimumWidth = 640;
    static constexpr int kMinimumHeight = 580;

    explicit KestroveApp(QObject *parent = nullptr);
    ~KestroveApp() override;

    // Loads the main window; false when QML failed to load.
    bool start();

    QObject *mainWindow() const;
    QObject *settingsWindow() const;

public Q_SLOTS:
    void openSettings();

private:
    std::unique_ptr<engine::AppModel> m_model;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QObject *m_mainWindow = nullptr;
    QObject *m_settingsWindow = nullptr;
};

} // namespace kestrove::app
