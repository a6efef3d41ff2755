#pragma once

#include "engine/ProviderSetupShare.h"
#include "providers/ExternalSessionCatalog.h"

#include "agents/LocalRuntimeService.h"
#include "model/GitWorkspaceSnapshot.h"
#include "platform/Clock.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>

namespace kestrove::platform {
class SecretStore;
}

namespace kestrove::engine {
class AppModel;
}

namespace kestrove::providers {

// What provider setup is built with; everything has a default.
struct ProviderSetupOptions
{
    // The environment the runtimes are looked for in; this process's when unset.
    std::function<QProcessEnvironment()> environment;
    // The update feed and the companion manifest addresses the Doctor asks; the
    // stored update feed (or the built-in one) and the built-in manifest when unset.
    std::function<QStringList()> feedURLs;
    // The Git snapshot the Doctor takes; the real one when unset.
    std::function<model::GitWorkspaceSnapshot(const QString &)> gitSnapshot;
    // Runs `work` on the main thread after `ms`; a single-shot timer when unset.
    std::function<void(int ms, std::function<void()> work)> schedule;
    // Where the Tasklet webhook is kept; the shared secret store when null.
    std::shared_ptr<platform::SecretStore> secretStore;
    int feedTimeoutMs = 8000;
    // How session listings run (their environment, home and time limits).
    ExternalSessionDiscoveryOptions sessionDiscovery;
};

// The model's provider setup: finds and probes the five command-line runtimes, signs them
// in or hands their login to a terminal, probes the local model server, stores the Tasklet
// webhook, and runs the Connection Doctor and its repair. Lives on the main thread and
// publishes only there; probes run on worker threads and come back through posts that
// are dropped once this object is gone.
class ProviderSetup : public QObject, public engine::ProviderSetupShare
{
    Q_OBJECT
public:
    using Options = ProviderSetupOptions;

    static inline const QString grokPathKey = QStringLiteral("grokExecutablePath");
    static inline const QString codexPathKey = QStringLiteral("codexExecutablePath");
    static inline const QString kimiPathKey = QStringLiteral("kimiExecutablePath");
    static inline const QString openCodePathKey = QStringLiteral("openCodeExecutablePath");
    static inline const QString claudePathKey = QStringLiteral("claudeExecutablePath");
    static inline const QString updateFeedKey = QStringLiteral("updateFeedURL.v1");
    static inline const QString companionManifestURL
        = QStringLiteral("https://updates.kestrove.app/android/companion.json");
    static inline const QString openCodeLoginSuffix
        = QStringLiteral(" auth login --provider zai-coding-plan");
    static inline const QString claudeLoginSuffix = QStringLiteral(" auth login");
    static constexpr int kRepairRerunDelayMs = 2000;

    explicit ProviderSetup(engine::AppModel &model, Options options = {});
    ~ProviderSetup() override;

    // The factory the composition root hands to the model's environment.
    static std::function<std::unique_ptr<engine::ProviderSetupShare>(engine::AppModel &)> factory(
        Options options = {});

    void refreshInstallStatus() override;
    void refreshCodexInstallStatus() override;
    void refreshKimiInstallStatus() override;
    void refreshOpenCodeInstallStatus() override;
    void refreshClaudeInstallStatus() override;
    void refreshLocalRuntime() override;

    void logIn() override;
    void logInCodex() override;
    void logInKimi() override;
    void setUpOpenCodeGLM() override;
    void logInClaude() override;
    void copyInstallCommandAndOpenTerminal() override;
    void openProjectInTerminal() override;

    void configureTaskletWebhookURL(const QString &value) override;

    void configureExternalSessionImport() override;
    void refreshExternalSessions() override;
    static constexpr int kSessionScanIntervalMs = 30000;
    // Present exactly while automatic import is on (for tests).
    bool sessionImportTimerActive() const { return m_sessionTimer.isActive(); }

    void runConnectionDoctor() override;
    void repairCommonIssues() override;

    // The Doctor's feed list: each address kept only when it parses.
    QList<QUrl> doctorFeedURLs() const;

private:
    // Puts a command on the clipboard and opens a terminal for it; a terminal that does not
    // open is reported.
    void handToTerminal(const QString &command);
    std::optional<QString> overrideFor(const QString &key) const;
    QProcessEnvironment searchEnvironment() const;
    std::optional<QString> findGrok() const;
    std::optional<QString> findCodex() const;
    std::optional<QString> findKimi() const;
    std::optional<QString> findOpenCode() const;
    std::optional<QString> findClaude() const;

    void logInWithStatusRefresh(const QString &executable, const QProcessEnvironment &environment,
        void (ProviderSetup::*refresh)(), const QString &failure);
    void finishLocalRuntime(quint64 generation, const agents::LocalRuntimeStatus &status);
    platform::SecretStore &secretStore() const;

    engine::AppModel &m_model;
    Options m_options;
    // Made with the first probe: a start that probes nothing loads none of its machinery.
    std::unique_ptr<QNetworkAccessManager> m_network;
    // Secret-store writes, one at a time and in the order they were asked for.
    QThreadPool m_secretQueue;

    // Only the latest refresh of each kind publishes; an older probe that ends later is
    // dropped instead of overwriting a newer answer.
    quint64 m_grokGeneration = 0;
    quint64 m_codexGeneration = 0;
    quint64 m_kimiGeneration = 0;
    quint64 m_openCodeGeneration = 0;
    quint64 m_claudeGeneration = 0;
    quint64 m_localGeneration = 0;
    quint64 m_doctorGeneration = 0;

    ExternalSessionCatalog m_sessionCatalog;
    QTimer m_sessionTimer;
};

} // namespace kestrove::providers
