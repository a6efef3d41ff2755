#pragma once

#include "gateway/PersonalGatewayConfiguration.h"
#include "gateway/PersonalGatewayError.h"
#include "gateway/PersonalGatewayHTTP.h"
#include "gateway/PersonalGatewayHTTPServer.h"
#include "gateway/PersonalGatewayJob.h"
#include "gateway/PersonalGatewayStore.h"

#include "agents/AgentClient.h"
#include "engine/PersonalGatewayShare.h"
#include "platform/Clock.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace kestrove::agents {
class AgentClient;
struct ProviderConnector;
struct ProviderConnectorContext;
} // namespace kestrove::agents
namespace kestrove::engine {
class AppModel;
}

namespace kestrove::gateway {

class PersonalGatewayJobWriter;

// The Personal Gateway's one long-lived object: its configuration and site keys, its job
// list and files, its HTTP server, and the admission of every request. Lives on the main
// thread; requests come over from the server thread one at a time.
class PersonalGatewayController : public QObject, public engine::PersonalGatewayShare
{
    Q_OBJECT
public:
    struct Options
    {
        PersonalGatewayHTTPServer::Settings server;
        std::shared_ptr<platform::Clock> clock;
        // The address other devices reach this computer under; empty when it has none.
        std::function<QString()> suggestedAddress;
        // Where job clients come from; the provider connector registry when unset.
        std::function<const agents::ProviderConnector &(model::AgentProvider)> connectors;
    };

    static inline const QString kInterruptedJobError = QStringLiteral(
        "kestrove quit while this job was running. Submit it again if it is still needed.");
    static constexpr int kJobHistoryLimit = 100;
    static constexpr int kEventLimit = 200;
    static constexpr qsizetype kOutputLimit = 2000000; // user-perceived characters
    static constexpr qsizetype kPromptByteLimit = 200000;
    static constexpr int kUnfinishedJobLimit = 25;

    // Reads both files (an unreadable one is kept aside and replaced by the standard
    // value), fails the jobs that were running when the application quit, and writes the
    // job list back. The server is not started and no job runs until activate().
    explicit PersonalGatewayController(
        PersonalGatewayStore store, Options options = {}, QObject *parent = nullptr);
    ~PersonalGatewayController() override;

    // The model's factory: the live store, the remote host's suggested address.
    static std::function<std::unique_ptr<engine::PersonalGatewayShare>(engine::AppModel &)>
    factory();

    // engine::PersonalGatewayShare
    void setContextProvider(
        std::function<engine::PersonalGatewayRuntimeContext()> provider) override
    {
        activate(std::move(provider));
    }

    void activate(std::function<engine::PersonalGatewayRuntimeContext()> provider);
    void applyServerConfiguration();
    void persistJobs(bool force);
    // Hands the list the start left to the writer, unless a newer list was handed over.
    void writeStartList();
    void pruneJobHistory();
    void appendEvent(const QUuid &jobID, const QString &type, const QString &message);

    // Site keys and the settings page's switches.
    std::variant<QString, PersonalGatewayError> createSiteKey(const QString &name,
        const QStringList &workspacePaths, const QList<model::AgentProvider> &providers,
        model::GrokPermissionMode maximumPermissionMode);
    void revokeSiteKey(const QUuid &id);
    QString baseURL() const;
    int activeJobCount() const;
    void setEnabled(bool enabled);
    void setListenMode(PersonalGatewayListenMode mode);
    void setRevealedSiteKey(const std::optional<QString> &secret);

    const PersonalGatewayConfiguration &configuration() const { return m_configuration; }
    const QList<PersonalGatewayJob> &jobs() const { return m_jobs; }
    const PersonalGatewayServerState &serverState() const { return m_serverState; }
    const std::optional<QString> &revealedSiteKey() const { return m_revealedSiteKey; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    const PersonalGatewayStore &store() const { return m_store; }
    PersonalGatewayHTTPServer &server() { return *m_server; }
    bool hasContextProvider() const { return bool(m_contextProvider); }
    int activeCompatibilityRequests() const { return m_activeCompatibilityRequests; }

    // Blocks until every job list handed to the writer is on disk.
    void flushJobs();

Q_SIGNALS:
    void configurationChanged();
    void jobsChanged();
    void serverStateChanged();
    void revealedSiteKeyChanged();
    void lastErrorChanged();

private:
    void handle(const PersonalGatewayHTTPRequest &request,
        const PersonalGatewayHTTPServer::Completion &completion);
    std::optional<PersonalGatewaySiteKey> authenticate(const PersonalGatewayHTTPRequest &request);
    PersonalGatewayHTTPResponse handleAgentRoute(
        const PersonalGatewayHTTPRequest &request, const PersonalGatewaySiteKey &siteKey);
    // The OpenAI-, xAI- and Anthropic-compatible routes over the local model runtime.
    void handleCompatibility(const PersonalGatewayHTTPRequest &request,
        const PersonalGatewaySiteKey &siteKey,
        const PersonalGatewayHTTPServer::Completion &completion);
    // Starts the oldest queued job when none runs (the job runner's entry point).
    void processNextJob();

    // The job API (PersonalGatewayJobAPI.cpp).
    PersonalGatewayHTTPResponse handleJobs(
        const PersonalGatewayHTTPRequest &request, const PersonalGatewaySiteKey &siteKey);
    PersonalGatewayHTTPResponse projectsResponse(const PersonalGatewaySiteKey &siteKey);
    PersonalGatewayHTTPResponse createJob(
        const QByteArray &body, const PersonalGatewaySiteKey &siteKey);
    PersonalGatewayHTTPResponse cancel(const QUuid &jobID);
    PersonalGatewayHTTPResponse approve(const QUuid &jobID, const QByteArray &body);

    // The job runner (PersonalGatewayJobRunner.cpp).
    void wire(agents::AgentClient &client, const QUuid &jobID);
    void handleStart(const QUuid &jobID, const agents::StartResult &result);
    void handleAgentUpdate(const agents::SessionUpdate &update, const QUuid &jobID);
    void handlePermissionRequest(const model::PermissionRequest &request, const QUuid &jobID);
    void finish(const QUuid &jobID, const agents::PromptResult &result);
    void fail(const QUuid &jobID, const QString &message);
    void releaseActiveJob(const QUuid &jobID);
    // Appends to the active job's output at most what the character limit leaves room for.
    void appendOutput(PersonalGatewayJob &job, const QString &text);

    // Stops a client and lets it go on a later pass: this may run inside one of its own
    // callbacks. What it was told before (such as a cancel) still reaches the runtime.
    void retireClient(std::shared_ptr<agents::AgentClient> client);

    PersonalGatewayJob *findJob(const QUuid &id);
    bool isActive(const QUuid &jobID) const { return m_activeJobID && *m_activeJobID == jobID; }
    const agents::ProviderConnector &connector(model::AgentProvider provider) const;

    void writeConfiguration();
    void setServerState(PersonalGatewayServerState state);
    void setLastError(const std::optional<QString> &text);
    QDateTime now() const { return m_clock->now(); }

    PersonalGatewayConfiguration m_configuration;
    struct KnownSiteKeys;
    std::shared_ptr<KnownSiteKeys> m_knownSiteKeys;
    QList<PersonalGatewayJob> m_jobs;
    PersonalGatewayServerState m_serverState;
    std::optional<QString> m_revealedSiteKey;
    std::optional<QString> m_lastError;
    PersonalGatewayStore m_store;
    std::unique_ptr<PersonalGatewayHTTPServer> m_server;
    std::function<engine::PersonalGatewayRuntimeContext()> m_contextProvider;
    std::shared_ptr<agents::AgentClient> m_activeClient;
    std::optional<QUuid> m_activeJobID;
    // The active job's output in user-perceived characters, and its last character, so a
    // chunk is counted alone and still exactly where it meets the text before it.
    qsizetype m_activeOutputLength = 0;
    QString m_activeOutputTail;
    int m_activeCompatibilityRequests = 0;
    QNetworkAccessManager *m_network = nullptr;
    QDateTime m_lastJobPersistence;
    // The list as the start left it (interrupted jobs failed, history pruned), until it or
    // a newer list is handed to the writer.
    QList<PersonalGatewayJob> m_startList;
    bool m_startListUnwritten = false;

    std::shared_ptr<platform::Clock> m_clock;
    std::function<QString()> m_suggestedAddress;
    std::function<const agents::ProviderConnector &(model::AgentProvider)> m_connectors;
    std::unique_ptr<PersonalGatewayJobWriter> m_jobWriter;
    // False when an unreadable configuration file could not be kept aside: then it is
    // never written over.
    bool m_configurationWritable = true;
};

// A folder path as the gateway compares them: absolute, "." and ".." removed, symbolic
// links resolved (as far as the path exists).
QString canonicalWorkspacePath(const QString &path);

} // namespace kestrove::gateway
