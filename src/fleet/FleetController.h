#pragma once

#include "engine/FleetShare.h"
#include "engine/ThreadExecutionKey.h"

#include "fleet/AutomationTicker.h"
#include "fleet/CoalescedWriter.h"
#include "fleet/FleetRemoteClient.h"
#include "fleet/PlainHttpWarnings.h"

#include "model/FleetEndpointCredential.h"
#include "model/FleetHost.h"
#include "model/GitWorkspaceSnapshot.h"
#include "model/Workspace.h"
#include "platform/SecretStore.h"
#include "remote/wire/RemoteSnapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::engine {
class AppModel;
}

namespace kestrove::fleet {

// What the fleet is built with. Everything has a production default.
struct FleetOptions
{
    // Takes the Git snapshot of a project folder; called on a worker thread.
    std::function<model::GitWorkspaceSnapshot(const QString &path)> gitSnapshot;
    // Makes the scheduler's tick source; the default ticks every 60 s.
    std::function<std::unique_ptr<AutomationTicker>()> makeTicker;
    // Makes the client of a paired host from its stored link; without one, paired hosts
    // are never connected.
    FleetClientFactory clientFactory;
    // The secret store of the hosts' links and keys; the process-wide one when null.
    platform::SecretStore *secrets = nullptr;
    // Time-outs of the jobs server's requests.
    int statusTimeoutMs = 8000;
    int projectsTimeoutMs = 8000;
    int jobTimeoutMs = 15000;
    // TLS settings for https hosts (tests trust their own authority); peer verification
    // stays on whatever is given.
    std::optional<QSslConfiguration> tls;
    // A reply body larger than this fails like a broken connection.
    qint64 maxReplyBytes = 1024 * 1024;
    // How long bursts of record changes are gathered into one file write.
    int saveDelayMs = 250;
    // How long a task for a paired host waits for the host to show its new conversation.
    qint64 pendingPromptSeconds = 120;
    // The name of this computer in the overview; the local computer name when empty.
    QString computerName;
};

// The automations and the fleet: runs saved prompts by the clock or on a project's Git
// change, keeps the registry of other machines with their state, and sends them tasks.
// Lives on the main thread; the secret store is used on one worker thread in call order,
// Git snapshots on workers, and the record files are written off the main thread.
class FleetController final : public QObject, public engine::FleetShare
{
    Q_OBJECT
public:
    static inline const QString kChooseHost
        = QStringLiteral("Choose a registered host and enter a task first.");
    static inline const QString kNoRemoteProject
        = QStringLiteral("The remote host has no project workspace available.");
    static inline const QString kNeedsKey
        = QStringLiteral("This Linux host needs an authenticated jobs key. Edit or re-add it in "
                         "Fleet & Automations.");
    static inline const QString kNoAllowedProject = QStringLiteral(
        "No allowed project was returned by the Linux host. Check the key's project scope and "
        "refresh the fleet.");
    static inline const QString kRejected = QStringLiteral("Linux host rejected the task: ");
    static inline const QString kCouldNotDispatch
        = QStringLiteral("Could not dispatch to the Linux host: ");

    // Builds the model's fleet share.
    static std::function<std::unique_ptr<engine::FleetShare>(engine::AppModel &)> factory(
        FleetOptions options = {});

    FleetController(engine::AppModel &model, FleetOptions options, QObject *parent = nullptr);
    ~FleetController() override;

    void configureAutomationScheduler() override;
    void refreshFleet() override;
    QList<model::FleetHost> fleetOverview() const override;
    void addFleetHost(const QString &name, model::FleetPlatform platform, const QString &endpoint,
        const QString &bearerToken) override;
    void removeFleetHost(const QUuid &hostID) override;
    void dispatchTask(const QUuid &hostID, const QString &prompt) override;
    void runAutomation(const QUuid &recipeID) override;
    void removeAutomation(const QUuid &recipeID) override;
    void addAutomation(const model::AutomationRecipe &recipe) override;

    // Writes what waits of the record files now and waits for every write (quit, tests).
    void flushWrites();
    int fleetFileWrites() const { return m_fleetWriter->writes(); }
    int automationFileWrites() const { return m_automationsWriter->writes(); }
    // Project-change checks under way; paired-host clients.
    bool isCheckingProject(const QUuid &recipeID) const { return m_checking.contains(recipeID); }
    bool hasClient(const QUuid &hostID) const { return m_clients.contains(hostID); }
    bool hasPendingPrompt(const QUuid &hostID) const { return m_pending.contains(hostID); }

Q_SIGNALS:
    // A project-change check has stored its fingerprint (and run the recipe if it changed).
    void projectCheckFinished(const QUuid &recipeID);
    // One jobs-server reply has been applied to the host (or to the model's error message).
    void hostReplyHandled(const QUuid &hostID);

private:
    struct SecretRead
    {
        std::optional<QString> value;
        std::optional<model::FleetEndpointCredential> credential;
    };
    struct HttpResult
    {
        std::optional<QString> transportError;
        int status = 0;
        QByteArray body;
    };
    struct PendingPrompt
    {
        QString text;
        QString projectID;
        QSet<QString> knownThreads;
        QDateTime since;
    };

    // Automations
    void tick();
    void runDueAutomations(const QDateTime &now);
    bool recipeTaskActive(const QUuid &recipeID);
    void startProjectCheck(const model::Workspace &workspace, const QUuid &recipeID);
    void finishProjectCheck(const QUuid &recipeID, const QString &fingerprint);
    void saveAutomations();

    // Registry and polling
    platform::SecretStore &secrets() const;
    void readSecret(const QUuid &hostID, std::function<void(const SecretRead &)> then);
    void refreshHost(const QUuid &hostID, const QString &storedEndpoint, const SecretRead &read);
    void pollStatus(const QUuid &hostID, const QUrl &base, const std::optional<QString> &key);
    void statusReplied(const QUuid &hostID, const QUrl &base, const std::optional<QString> &key,
        const HttpResult &result);
    void projectsReplied(const QUuid &hostID, const HttpResult &result);
    bool updateHost(const QUuid &hostID, const std::function<void(model::FleetHost &)> &change);
    std::optional<model::FleetHost> host(const QUuid &hostID) const;
    void saveFleet();
    void warnIfPlain(const QUuid &hostID, const QUrl &url);

    // Paired hosts
    void connectClient(const QUuid &hostID, std::unique_ptr<FleetRemoteClient> client);
    void clientStateChanged(const QUuid &hostID, FleetRemoteClient::State state);
    void clientMessage(const QUuid &hostID, const remote::RemoteEnvelope &envelope);
    void deliverPending(const QUuid &hostID, const remote::RemoteSnapshot &snapshot);
    void dropExpiredPrompts();

    // Dispatch
    void dispatchJob(const QUuid &hostID, const QString &prompt,
        const std::optional<QString> &selectedPath, const QString &provider,
        const QString &permissionMode, const SecretRead &read);
    QString chosenProvider() const;

    static constexpr int kRequestsPerPass = 4;
    static SecretRead readSecretNow(const QUuid &hostID, platform::SecretStore &store);
    void send(const QByteArray &verb, QNetworkRequest request, const QByteArray &body,
        int timeoutMs, std::function<void(const HttpResult &)> done);
    void startQueuedRequests();
    void startRequest(const QByteArray &verb, QNetworkRequest request, const QByteArray &body,
        int timeoutMs, std::function<void(const HttpResult &)> done);

    engine::AppModel &m_model;
    FleetOptions m_options;
    QString m_computerName;
    mutable std::optional<QHash<model::AgentProvider, bool>> m_availability;
    // Declared first, so they outlive the writers that use them.
    QThreadPool m_secretPool;
    QThreadPool m_filePool;
    std::unique_ptr<CoalescedWriter> m_fleetWriter;
    std::unique_ptr<CoalescedWriter> m_automationsWriter;
    // Made with the first request: a start that sends none loads none of its machinery.
    std::unique_ptr<QNetworkAccessManager> m_network;
    QNetworkAccessManager &network();
    std::unique_ptr<AutomationTicker> m_ticker;
    QTimer m_sendTimer;
    QList<std::function<void()>> m_sendQueue;

    QSet<QUuid> m_checking;
    QHash<QUuid, engine::ThreadExecutionKey> m_recipeRuns;
    QHash<QUuid, std::shared_ptr<FleetRemoteClient>> m_clients;
    QHash<QUuid, remote::RemoteSnapshot> m_snapshots;
    QHash<QUuid, PendingPrompt> m_pending;
    PlainHttpWarnings m_plainWarnings;
};

} // namespace kestrove::fleet
