#pragma once

#include "model/AgentProvider.h"
#include "model/GrokPermissionMode.h"
#include "ui/settings/SettingsRules.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace kestrove::engine {
class AppModel;
}
namespace kestrove::gateway {
class PersonalGatewayController;
}

namespace kestrove::ui::settings {

class SettingsListModel;

// The Personal Gateway page while it is shown: the controller's state as texts, the site
// keys and the recent jobs as row-exact lists, and the key form, which starts afresh each
// time the page is shown. The secret of a new key is the controller's, so it outlives the
// page until "Done". Main thread only.
// One chip of the key form's scope: a workspace (its path) or a provider (its raw name), with
// its symbol and whether the new key is limited to it.
struct GatewayChip
{
    Q_GADGET
    QML_VALUE_TYPE(gatewayChip)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(QString path MEMBER path FINAL)
    Q_PROPERTY(QString provider MEMBER provider FINAL)
    Q_PROPERTY(QString icon MEMBER icon FINAL)
    Q_PROPERTY(bool selected MEMBER selected FINAL)
public:
    QString title;
    QString path;
    QString provider;
    QString icon;
    bool selected = false;

    bool operator==(const GatewayChip &) const = default;
};

class GatewayPresenter : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("ui/settings/SettingsListModel.h")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window when the Personal Gateway page is shown.")

    Q_PROPERTY(bool enabled READ enabled NOTIFY configurationChanged FINAL)
    Q_PROPERTY(QString stateText READ stateText NOTIFY serverStateChanged FINAL)
    Q_PROPERTY(QString stateColor READ stateColor NOTIFY serverStateChanged FINAL)
    Q_PROPERTY(QString activeText READ activeText NOTIFY activeTextChanged FINAL)
    Q_PROPERTY(int listenModeIndex READ listenModeIndex NOTIFY configurationChanged FINAL)
    Q_PROPERTY(QString listenDetail READ listenDetail NOTIFY configurationChanged FINAL)
    Q_PROPERTY(QString baseURL READ baseURL NOTIFY configurationChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::settings::GatewayEndpoint> endpoints READ endpoints NOTIFY
            configurationChanged FINAL)
    Q_PROPERTY(bool localReady READ localReady NOTIFY localRuntimeChanged FINAL)
    Q_PROPERTY(QString localLabel READ localLabel NOTIFY localRuntimeChanged FINAL)
    Q_PROPERTY(bool hasRevealedKey READ hasRevealedKey NOTIFY revealedKeyChanged FINAL)
    Q_PROPERTY(QString revealedKey READ revealedKey NOTIFY revealedKeyChanged FINAL)
    Q_PROPERTY(kestrove::ui::settings::SettingsListModel *keys READ keyList CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::settings::SettingsListModel *jobs READ jobList CONSTANT FINAL)

    // The key form.
    Q_PROPERTY(QString keyName READ keyName WRITE setKeyName NOTIFY formChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::settings::GatewayChip> workspaceChips READ workspaceChips NOTIFY
            formChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::settings::GatewayChip> providerChips READ providerChips NOTIFY
            formChanged FINAL)
    Q_PROPERTY(int maximumPermissionIndex READ maximumPermissionIndex WRITE
            setMaximumPermissionIndex NOTIFY formChanged FINAL)
    Q_PROPERTY(QString createError READ createError NOTIFY formChanged FINAL)
    Q_PROPERTY(bool hasWorkspaces READ hasWorkspaces NOTIFY formChanged FINAL)

public:
    GatewayPresenter(engine::AppModel &model, gateway::PersonalGatewayController &controller,
        QObject *parent = nullptr);
    ~GatewayPresenter() override;

    // The providers a key may be scoped to, in chip order (never Tasklet).
    static QList<model::AgentProvider> gatewayProviders();

    bool enabled() const;
    QString stateText() const;
    QString stateColor() const;
    QString activeText() const { return m_activeText; }
    int listenModeIndex() const;
    QString listenDetail() const;
    QString baseURL() const;
    QList<GatewayEndpoint> endpoints() const;
    bool localReady() const;
    QString localLabel() const;
    bool hasRevealedKey() const;
    QString revealedKey() const;
    SettingsListModel *keyList() const { return m_keys; }
    SettingsListModel *jobList() const { return m_jobs; }

    QString keyName() const { return m_keyName; }
    void setKeyName(const QString &name);
    QList<GatewayChip> workspaceChips() const;
    QList<GatewayChip> providerChips() const;
    int maximumPermissionIndex() const;
    void setMaximumPermissionIndex(int index);
    QString createError() const { return m_createError; }
    bool hasWorkspaces() const;

    Q_INVOKABLE void setEnabled(bool on);
    // 0: this computer only, 1: the private network.
    Q_INVOKABLE void setListenModeIndex(int index);
    Q_INVOKABLE void toggleWorkspace(const QString &path);
    Q_INVOKABLE void toggleProvider(const QString &provider);
    Q_INVOKABLE void createKey();
    Q_INVOKABLE void revokeKey(const QString &id);
    // "Done": the secret cannot be shown again.
    Q_INVOKABLE void finishRevealedKey();
    Q_INVOKABLE void copyText(const QString &text);
    Q_INVOKABLE void copyRevealedKey();

    // Brings the rows up to date (the controller's signals do this; tests and the clock).
    void refreshKeys();
    void refreshJobs();

Q_SIGNALS:
    void configurationChanged();
    void serverStateChanged();
    void activeTextChanged();
    void localRuntimeChanged();
    void revealedKeyChanged();
    void formChanged();

private:
    void jobsChanged();
    void workspacesMayHaveChanged();

    engine::AppModel &m_model;
    gateway::PersonalGatewayController &m_controller;
    SettingsListModel *m_keys;
    SettingsListModel *m_jobs;
    QTimer m_usageClock;
    QString m_activeText;
    // The one-line prompt of each shown job, made once per job.
    QHash<QUuid, QString> m_promptLines;
    // The projects the chips were made from: name and path, in order.
    QList<std::pair<QString, QString>> m_workspaces;

    QString m_keyName = QStringLiteral("My website");
    QSet<QString> m_selectedPaths;
    QList<model::AgentProvider> m_selectedProviders;
    model::GrokPermissionMode m_maximumPermission = model::GrokPermissionMode::ask;
    QString m_createError;
};

} // namespace kestrove::ui::settings
