#pragma once

#include "ui/settings/SettingsOption.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestrove::engine {
class AppModel;
class FleetShare;
} // namespace kestrove::engine

namespace kestrove::ui::settings {

class SettingsListModel;

// The Fleet & Automations page while it is shown: the machines that can run work and the
// recipes as row-exact lists, and the pickers' entries. The page's form fields belong to
// the settings window (they survive page switches); its actions are the window
// presenter's. Main thread only.
// A registered host as the dispatch and recipe host pickers offer it.
struct FleetHostChoice
{
    Q_GADGET
    QML_VALUE_TYPE(fleetHostChoice)
    Q_PROPERTY(QString name MEMBER name FINAL)
    Q_PROPERTY(QString id MEMBER id FINAL)
public:
    QString name;
    QString id;

    bool operator==(const FleetHostChoice &) const = default;
};

class FleetPresenter : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("ui/settings/SettingsListModel.h")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window when the Fleet & Automations page is shown.")

    Q_PROPERTY(kestrove::ui::settings::SettingsListModel *hosts READ hostList CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::settings::SettingsListModel *recipes READ recipeList CONSTANT FINAL)
    Q_PROPERTY(bool hasRegisteredHosts READ hasRegisteredHosts NOTIFY registeredHostsChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::settings::FleetHostChoice> hostChoices READ hostChoices NOTIFY
            registeredHostsChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::settings::SettingsOption> platformChoices READ platformChoices
            CONSTANT FINAL)
    Q_PROPERTY(QList<kestrove::ui::settings::SettingsOption> triggerChoices READ triggerChoices
            CONSTANT FINAL)
    Q_PROPERTY(QList<kestrove::ui::settings::SettingsOption> providerChoices READ providerChoices
            CONSTANT FINAL)

public:
    FleetPresenter(engine::AppModel &model, engine::FleetShare &fleet, QObject *parent = nullptr);

    SettingsListModel *hostList() const { return m_hosts; }
    SettingsListModel *recipeList() const { return m_recipes; }
    bool hasRegisteredHosts() const;
    QList<FleetHostChoice> hostChoices() const;
    // A host picker's entries: the picker's own first one, then `hosts` (the view passes
    // `hostChoices`, so that its binding follows them).
    Q_INVOKABLE static QList<kestrove::ui::settings::FleetHostChoice> hostChoicesAfter(
        const QString &firstName, const QString &firstID, const QVariant &hosts);
    static QList<SettingsOption> platformChoices();
    static QList<SettingsOption> triggerChoices();
    static QList<SettingsOption> providerChoices();

    Q_INVOKABLE void removeHost(const QString &id);
    Q_INVOKABLE void runAutomation(const QString &id);
    Q_INVOKABLE void removeAutomation(const QString &id);

    void refreshHosts();
    void refreshRecipes();

Q_SIGNALS:
    void registeredHostsChanged();

private:
    engine::AppModel &m_model;
    engine::FleetShare &m_fleet;
    SettingsListModel *m_hosts;
    SettingsListModel *m_recipes;
    // Bursts of model changes (a streaming answer) redraw the host rows once.
    QTimer m_hostRefresh;
};

} // namespace kestrove::ui::settings
