#pragma once

#include "model/AgentProvider.h"
#include "ui/settings/DoctorState.h"
#include "ui/settings/GeneralState.h"
#include "ui/settings/ProviderSummary.h"
#include "ui/settings/RoutingState.h"
#include "ui/settings/SettingsOption.h"
#include "ui/settings/SettingsRules.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kestrove::engine {
class AppModel;
class FleetShare;
} // namespace kestrove::engine
namespace kestrove::gateway {
class PersonalGatewayController;
}
namespace kestrove::updates {
class UpdateController;
}
namespace kestrove::platform {
class UserDefaults;
}

namespace kestrove::ui::settings {

class RemoteAccessPresenter;
class GatewayPresenter;
class FleetPresenter;

// Asks the user for a runtime's executable. The application answers with a file dialog;
// tests answer directly. `done` gets the chosen path, or none when the user cancelled.
class ExecutableChooser
{
public:
    virtual ~ExecutableChooser() = default;
    virtual void choose(const QString &title, std::function<void(std::optional<QString>)> done) = 0;
};

// The settings window's presenter. One is made each time the window opens, so its view
// state (the destination, the selected provider, the Tasklet field) always starts fresh;
// the nine provider settings live in the user defaults, written on every change and read
// back exactly as typed. Everything else it shows is the application model's or the update
// controller's, changed only through their operations. Main thread only.
class SettingsPresenter : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("engine/AppModel.h")
    Q_MOC_INCLUDE("updates/UpdateController.h")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application for each settings window.")

    Q_PROPERTY(kestrove::engine::AppModel *model READ appModel CONSTANT FINAL)
    Q_PROPERTY(kestrove::updates::UpdateController *updates READ updateController CONSTANT FINAL)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT FINAL)

    // Window.
    Q_PROPERTY(QList<kestrove::ui::settings::SettingsDestination> destinations READ destinations
            CONSTANT FINAL)
    Q_PROPERTY(
        QString destination READ destination WRITE setDestination NOTIFY destinationChanged FINAL)
    Q_PROPERTY(kestrove::ui::settings::SettingsDestination currentDestination READ
            currentDestination NOTIFY destinationChanged FINAL)
    // The presenter of the page shown, made when it is shown; each is null unless its page
    // is the one shown.
    Q_PROPERTY(kestrove::ui::settings::RemoteAccessPresenter *remoteAccessPage READ remoteAccessPage
            NOTIFY pageChanged FINAL)
    Q_PROPERTY(kestrove::ui::settings::GatewayPresenter *gatewayPage READ gatewayPage NOTIFY
            pageChanged FINAL)
    Q_PROPERTY(
        kestrove::ui::settings::FleetPresenter *fleetPage READ fleetPage NOTIFY pageChanged FINAL)
    Q_MOC_INCLUDE("ui/settings/RemoteAccessPresenter.h")
    Q_MOC_INCLUDE("ui/settings/GatewayPresenter.h")
    Q_MOC_INCLUDE("ui/settings/FleetPresenter.h")

    // The nine stored settings, as typed.
    Q_PROPERTY(QString grokExecutablePath READ grokExecutablePath WRITE setGrokExecutablePath NOTIFY
            storedSettingsChanged FINAL)
    Q_PROPERTY(QString codexExecutablePath READ codexExecutablePath WRITE setCodexExecutablePath
            NOTIFY storedSettingsChanged FINAL)
    Q_PROPERTY(QString kimiExecutablePath READ kimiExecutablePath WRITE setKimiExecutablePath NOTIFY
            storedSettingsChanged FINAL)
    Q_PROPERTY(QString openCodeExecutablePath READ openCodeExecutablePath WRITE
            setOpenCodeExecutablePath NOTIFY storedSettingsChanged FINAL)
    Q_PROPERTY(QString glmModel READ glmModel WRITE setGlmModel NOTIFY storedSettingsChanged FINAL)
    Q_PROPERTY(QString claudeExecutablePath READ claudeExecutablePath WRITE setClaudeExecutablePath
            NOTIFY storedSettingsChanged FINAL)
    Q_PROPERTY(QString claudeModel READ claudeModel WRITE setClaudeModel NOTIFY
            storedSettingsChanged FINAL)
    Q_PROPERTY(QString localRuntimeKind READ localRuntimeKind WRITE setLocalRuntimeKind NOTIFY
            storedSettingsChanged FINAL)
    Q_PROPERTY(QString localRuntimeBaseURL READ localRuntimeBaseURL WRITE setLocalRuntimeBaseURL
            NOTIFY storedSettingsChanged FINAL)

    // View state.
    Q_PROPERTY(QString selectedProvider READ selectedProvider WRITE setSelectedProvider NOTIFY
            selectedProviderChanged FINAL)
    Q_PROPERTY(QString taskletWebhookURL READ taskletWebhookURL WRITE setTaskletWebhookURL NOTIFY
            taskletWebhookURLChanged FINAL)

    // The Fleet & Automations form, fresh for each window.
    Q_PROPERTY(QString automationName MEMBER m_automationName NOTIFY formChanged FINAL)
    Q_PROPERTY(QString automationPrompt MEMBER m_automationPrompt NOTIFY formChanged FINAL)
    Q_PROPERTY(QString automationTrigger MEMBER m_automationTrigger NOTIFY formChanged FINAL)
    Q_PROPERTY(QString automationProvider MEMBER m_automationProvider NOTIFY formChanged FINAL)
    Q_PROPERTY(QString automationHost MEMBER m_automationHost NOTIFY formChanged FINAL)
    Q_PROPERTY(QString fleetName MEMBER m_fleetName NOTIFY formChanged FINAL)
    Q_PROPERTY(QString fleetEndpoint MEMBER m_fleetEndpoint NOTIFY formChanged FINAL)
    Q_PROPERTY(QString fleetToken MEMBER m_fleetToken NOTIFY formChanged FINAL)
    Q_PROPERTY(QString fleetPlatform MEMBER m_fleetPlatform NOTIFY formChanged FINAL)
    Q_PROPERTY(QString fleetDispatchPrompt MEMBER m_fleetDispatchPrompt NOTIFY formChanged FINAL)
    Q_PROPERTY(QString fleetDispatchHost MEMBER m_fleetDispatchHost NOTIFY formChanged FINAL)
    Q_PROPERTY(bool canDispatch READ canDispatch NOTIFY formChanged FINAL)

    // General.
    Q_PROPERTY(kestrove::ui::settings::GeneralState general READ general NOTIFY changed FINAL)
    Q_PROPERTY(QString interfaceSizeHint READ interfaceSizeHint CONSTANT FINAL)

    // Providers.
    Q_PROPERTY(QList<kestrove::ui::settings::ProviderGroup> providerGroups READ providerGroups
            NOTIFY changed FINAL)
    Q_PROPERTY(int detectedCount READ detectedCount NOTIFY changed FINAL)
    Q_PROPERTY(int totalCount READ totalCount CONSTANT FINAL)
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed FINAL)
    Q_PROPERTY(kestrove::ui::settings::ProviderSummary selectedSummary READ selectedSummary NOTIFY
            changed FINAL)
    Q_PROPERTY(kestrove::ui::settings::ProviderPane pane READ pane NOTIFY changed FINAL)
    Q_PROPERTY(QList<kestrove::ui::settings::SettingsOption> localRuntimeKinds READ
            localRuntimeKinds CONSTANT FINAL)

    // Routing & Access.
    Q_PROPERTY(kestrove::ui::settings::RoutingState routing READ routing NOTIFY changed FINAL)

    // Doctor.
    Q_PROPERTY(kestrove::ui::settings::DoctorState doctor READ doctor NOTIFY changed FINAL)

public:
    struct Options
    {
        QString shortVersion;
        QString build;
        // Null: the window's own file dialog answers (see `executableChooserRequested`).
        ExecutableChooser *chooser = nullptr;
        // The gateway and the fleet the pages drive; the model's own when null.
        gateway::PersonalGatewayController *gateway = nullptr;
        engine::FleetShare *fleet = nullptr;
    };

    SettingsPresenter(engine::AppModel &model, updates::UpdateController &updates,
        platform::UserDefaults &defaults, Options options, QObject *parent = nullptr);
    ~SettingsPresenter() override;

    engine::AppModel *appModel() const { return &m_model; }
    updates::UpdateController *updateController() const { return &m_updates; }
    QString appVersion() const;

    QList<SettingsDestination> destinations() const;
    QString destination() const { return m_destination; }
    void setDestination(const QString &id);
    SettingsDestination currentDestination() const;
    // Whichever of the pages' presenters is shown, or null.
    QObject *page() const { return m_page; }
    RemoteAccessPresenter *remoteAccessPage() const { return m_remoteAccessPage; }
    GatewayPresenter *gatewayPage() const { return m_gatewayPage; }
    FleetPresenter *fleetPage() const { return m_fleetPage; }
    // The window is closing: the QR code is covered and a new site key's secret is gone.
    Q_INVOKABLE void windowClosed();

    // Fleet & Automations actions over the form fields.
    bool canDispatch() const;
    Q_INVOKABLE void addFleetHost();
    Q_INVOKABLE void dispatchFleetTask();
    Q_INVOKABLE void createRecipe();

    QString grokExecutablePath() const { return stored(0); }
    QString codexExecutablePath() const { return stored(1); }
    QString kimiExecutablePath() const { return stored(2); }
    QString openCodeExecutablePath() const { return stored(3); }
    QString glmModel() const { return stored(4); }
    QString claudeExecutablePath() const { return stored(5); }
    QString claudeModel() const { return stored(6); }
    QString localRuntimeKind() const { return stored(7); }
    QString localRuntimeBaseURL() const { return stored(8); }
    void setGrokExecutablePath(const QString &v) { store(0, v); }
    void setCodexExecutablePath(const QString &v) { store(1, v); }
    void setKimiExecutablePath(const QString &v) { store(2, v); }
    void setOpenCodeExecutablePath(const QString &v) { store(3, v); }
    void setGlmModel(const QString &v) { store(4, v); }
    void setClaudeExecutablePath(const QString &v) { store(5, v); }
    void setClaudeModel(const QString &v) { store(6, v); }
    void setLocalRuntimeKind(const QString &v) { store(7, v); }
    void setLocalRuntimeBaseURL(const QString &v) { store(8, v); }

    QString selectedProvider() const;
    void setSelectedProvider(const QString &provider);
    QString taskletWebhookURL() const { return m_taskletWebhookURL; }
    void setTaskletWebhookURL(const QString &text);

    GeneralState general() const;
    QString interfaceSizeHint() const;
    Q_INVOKABLE void decreaseInterfaceScale();
    Q_INVOKABLE void increaseInterfaceScale();
    Q_INVOKABLE void resetInterfaceScale();

    QList<ProviderGroup> providerGroups() const;
    int detectedCount() const;
    int totalCount() const;
    QString countLine() const;
    ProviderSummary selectedSummary() const;
    // Empty for a provider name outside the list.
    Q_INVOKABLE kestrove::ui::settings::ProviderSummary summaryFor(const QString &provider) const;
    ProviderPane pane() const;
    Q_INVOKABLE kestrove::ui::settings::ProviderPane paneFor(const QString &provider) const;
    static QList<SettingsOption> localRuntimeKinds();
    // A provider's status as the Providers page shows it, from the model's detections (the
    // Tasklet webhook's from the text given).
    static ProviderStatusDescriptor statusOf(const engine::AppModel &model,
        model::AgentProvider provider, const QString &webhookText = {});
    Q_INVOKABLE void refreshAll();
    // The selected provider's executable path, as typed; stores it at once.
    Q_INVOKABLE void setExecutablePath(const QString &provider, const QString &path);
    Q_INVOKABLE void chooseExecutable(const QString &provider);
    // The window's file dialog answers here (an empty path: cancelled).
    Q_INVOKABLE void finishChoosingExecutable(const QString &provider, const QString &path);
    Q_INVOKABLE void refreshProvider(const QString &provider);
    Q_INVOKABLE void runPrimaryAction(const QString &provider);
    Q_INVOKABLE void copyCommand(const QString &command);
    Q_INVOKABLE void saveWebhook();
    Q_INVOKABLE void removeWebhook();

    RoutingState routing() const;
    Q_INVOKABLE QString lastCheckedText() const;
    Q_INVOKABLE void chooseRoutingMode(const QString &mode);
    Q_INVOKABLE void chooseApprovalMode(const QString &mode);

    DoctorState doctor() const;

Q_SIGNALS:
    void destinationChanged();
    void pageChanged();
    void storedSettingsChanged();
    void selectedProviderChanged();
    void taskletWebhookURLChanged();
    void changed();
    void formChanged();
    // No chooser was given: the window asks with its own dialog.
    void executableChooserRequested(const QString &title, const QString &provider);

private:
    QString stored(int index) const { return m_stored.value(index); }
    void store(int index, const QString &value);
    void storedKeyChanged(const QString &key);
    void loadWebhook();
    std::optional<model::AgentProvider> providerNamed(const QString &text) const;
    void makePage();
    gateway::PersonalGatewayController *gateway() const;
    engine::FleetShare &fleet() const;

    engine::AppModel &m_model;
    updates::UpdateController &m_updates;
    platform::UserDefaults &m_defaults;
    Options m_options;
    QString m_destination = QStringLiteral("general");
    QObject *m_page = nullptr;
    RemoteAccessPresenter *m_remoteAccessPage = nullptr;
    GatewayPresenter *m_gatewayPage = nullptr;
    FleetPresenter *m_fleetPage = nullptr;
    model::AgentProvider m_selectedProvider = model::AgentProvider::grok;
    QString m_taskletWebhookURL;
    QString m_automationName;
    QString m_automationPrompt;
    QString m_automationTrigger = QStringLiteral("manual");
    QString m_automationProvider = QStringLiteral("codex");
    QString m_automationHost = QStringLiteral("local");
    QString m_fleetName = QStringLiteral("Remote host");
    QString m_fleetEndpoint;
    QString m_fleetToken;
    QString m_fleetPlatform = QStringLiteral("linux");
    QString m_fleetDispatchPrompt;
    QString m_fleetDispatchHost;
    QList<QString> m_stored;
    bool m_reloadAfterSave = false;
    int m_loadGeneration = 0;
};

} // namespace kestrove::ui::settings
