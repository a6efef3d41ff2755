/*
 * Connects the app model to the providers' tools: it finds their executables, publishes install
 * and sign-in state, starts logins, saves the webhook, and runs diagnostics and session scans.
 * Most operations follow one path: look the executable up afresh, publish what is known at once,
 * let slow work finish elsewhere and publish the result through m_model. Because such work can
 * overlap or outlive its purpose, the status refreshes compare a generation number before
 * publishing, and several callbacks hold a QPointer. repairCommonIssues() ties the parts together
 * by starting the refreshes and running the diagnostics again after a delay.
 */
#include "providers/ProviderSetup.h"

#include "providers/ConnectionDoctor.h"
#include "providers/ExternalSessionImporter.h"

#include "engine/AppModel.h"
#include "engine/FleetShare.h"
#include "engine/SessionControls.h"
#include "engine/TurnPipelineShare.h"

#include "agents/ClaudeLocator.h"
#include "agents/CodexLocator.h"
#include "agents/GrokLocator.h"
#include "agents/KimiLocator.h"
#include "agents/OpenCodeLocator.h"
#include "agents/ProviderConnectorRegistry.h"
#include "agents/TaskletConfiguration.h"

#include "model/ProviderRegistry.h"

#include "platform/ChildProcess.h"
#include "platform/MainThread.h"
#include "platform/SecretStore.h"
#include "platform/TerminalHandoff.h"
#include "platform/UserDefaults.h"

#include "updates/UpdateController.h"

#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

namespace kestrove::providers {

using model::AgentProvider;

namespace {

// A login's output is only read for its failure text; beyond this it is drained unread.
constexpr qint64 kLoginOutputLimit = 1 << 20;
// A sign-in the user leaves unfinished in the browser or the terminal is stopped then, so
// that it does not hold a worker thread for good; it reads as a failed sign-in.
constexpr int kLoginTimeLimitMs = 15 * 60 * 1000;

// The choice that needs no running server. finishLocalRuntime() puts it first in the list, and it
// is the only entry when no runtime is connected.
model::ProviderModelOption defaultLocalModel()
{
    return { QStringLiteral("default"), QStringLiteral("Default"),
        QStringLiteral("Use the provider's recommended model."), true,
        { { QStringLiteral("default"), QStringLiteral("Default"),
            QStringLiteral("Use the model's recommended reasoning effort.") } } };
}

// The whole output as UTF-8 trimmed, or none when it is not valid UTF-8.
std::optional<QString> decodedOutput(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error too, instead of waiting for more
    // bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens on assignment to the QString, so hasError() has to be asked after
    // this line.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text.trimmed();
}

} // namespace

ProviderSetup::ProviderSetup(engine::AppModel &model, Options options)
    : m_model(model)
    , m_options(std::move(options))
    , m_sessionCatalog(m_options.sessionDiscovery)
{
    m_sessionTimer.setInterval(kSessionScanIntervalMs);
    m_sessionTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sessionTimer, &QTimer::timeout, this, &ProviderSetup::refreshExternalSessions);
    // With one thread, saves run in the order they were queued, so the last value entered is the
    // last one stored.
    m_secretQueue.setMaxThreadCount(1);
}

ProviderSetup::~ProviderSetup()
{
    // A queued save holds a plain pointer to the secret store, so the saves are finished before
    // the members go.
    m_secretQueue.waitForDone();
}

std::function<std::unique_ptr<engine::ProviderSetupShare>(engine::AppModel &)>
ProviderSetup::factory(Options options)
{
    // The options are copied into the closure, so the factory can be called later and more than
    // once.
    return [options](engine::AppModel &model) -> std::unique_ptr<engine::ProviderSetupShare> {
        return std::make_unique<ProviderSetup>(model, options);
    };
}

// ---------------------------------------------------------------------------------------
// Finding the runtimes

std::optional<QString> ProviderSetup::overrideFor(const QString &key) const
{
    const QString value = m_model.defaults().string(key);
    // Only a blank setting counts as unset; a value with spaces around it is returned unchanged.
    if (value.trimmed().isEmpty())
        return std::nullopt;
    return value;
}

QProcessEnvironment ProviderSetup::searchEnvironment() const
{
    return m_options.environment ? m_options.environment()
                                 : QProcessEnvironment::systemEnvironment();
}

std::optional<QString> ProviderSetup::findGrok() const
{
    return agents::GrokLocator::findExecutable(
        overrideFor(grokPathKey), searchEnvironment(), agents::LocatorFileSystem::current());
}

std::optional<QString> ProviderSetup::findCodex() const
{
    const QString path
        = agents::CodexLocator::findExecutable(overrideFor(codexPathKey), searchEnvironment());
    // This locator reports failure as an empty string; it is turned into none so the callers can
    // test every runtime alike.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> ProviderSetup::findKimi() const
{
    return agents::KimiLocator::findExecutable(overrideFor(kimiPathKey), searchEnvironment());
}

std::optional<QString> ProviderSetup::findOpenCode() const
{
    return agents::OpenCodeLocator::findExecutable(
        overrideFor(openCodePathKey), searchEnvironment());
}

std::optional<QString> ProviderSetup::findClaude() const
{
    return agents::ClaudeLocator::findExecutable(overrideFor(claudePathKey), searchEnvironment());
}

// ---------------------------------------------------------------------------------------
// Install status

void ProviderSetup::refreshInstallStatus()
{
    // Each refresh takes a new number and its answer is published only while that number is
    // current. If refresh 4 is still waiting when refresh 5 starts, the answer to 4 is dropped.
    // The number is raised before the lookup, so a late version cannot overwrite a "missing"
    // status either.
    const quint64 generation = ++m_grokGeneration;
    const auto path = findGrok();
    if (!path) {
        m_model.setInstallStatus(model::GrokInstallStatus::missing());
        return;
    }
    // Shown at once without a version, so the runtime counts as installed while the version is
    // still being fetched.
    m_model.setInstallStatus(model::GrokInstallStatus::installed(*path, std::nullopt));
    // version() is given no context object, so the callback checks for itself whether this object
    // still exists.
    QPointer<ProviderSetup> self(this);
    agents::GrokLocator::version(
        *path, [self, generation, path = *path](const std::optional<QString> &version) {
            if (self && generation == self->m_grokGeneration)
                self->m_model.setInstallStatus(model::GrokInstallStatus::installed(path, version));
        });
}

void ProviderSetup::refreshCodexInstallStatus()
{
    const quint64 generation = ++m_codexGeneration;
    const auto path = findCodex();
    if (!path) {
        m_model.setCodexInstallStatus(model::CodexInstallStatus::missing());
        return;
    }
    // Both optional values are unset here, meaning not known yet; inspect() supplies them
    // together.
    m_model.setCodexInstallStatus(
        model::CodexInstallStatus::installed(*path, std::nullopt, std::nullopt));
    QPointer<ProviderSetup> self(this);
    agents::CodexLocator::inspect(*path,
        [self, generation, path = *path](
            const std::optional<QString> &version, const std::optional<bool> &signedIn) {
            if (self && generation == self->m_codexGeneration)
                self->m_model.setCodexInstallStatus(
                    model::CodexInstallStatus::installed(path, version, signedIn));
        });
}

void ProviderSetup::refreshKimiInstallStatus()
{
    const quint64 generation = ++m_kimiGeneration;
    const auto path = findKimi();
    if (!path) {
        m_model.setKimiInstallStatus(model::KimiInstallStatus::missing());
        return;
    }
    m_model.setKimiInstallStatus(model::KimiInstallStatus::installed(*path, std::nullopt));
    // The callback uses `this` directly and so depends on the locator not running it once the
    // context object passed here is gone.
    agents::KimiLocator::version(
        *path, this, [this, generation, path = *path](std::optional<QString> version) {
            if (generation == m_kimiGeneration)
                m_model.setKimiInstallStatus(model::KimiInstallStatus::installed(path, version));
        });
}

void ProviderSetup::refreshOpenCodeInstallStatus()
{
    const quint64 generation = ++m_openCodeGeneration;
    const auto path = findOpenCode();
    if (!path) {
        m_model.setOpenCodeInstallStatus(model::OpenCodeInstallStatus::missing());
        return;
    }
    m_model.setOpenCodeInstallStatus(model::OpenCodeInstallStatus::installed(*path, std::nullopt));
    // Only the output counts as the version; the exit status is not looked at.
    agents::OpenCodeLocator::run(*path, { QStringLiteral("--version") }, this,
        [this, generation, path = *path](std::optional<QString> output, int) {
            if (generation == m_openCodeGeneration)
                m_model.setOpenCodeInstallStatus(
                    model::OpenCodeInstallStatus::installed(path, output));
        });
}

void ProviderSetup::refreshClaudeInstallStatus()
{
    const quint64 generation = ++m_claudeGeneration;
    const auto path = findClaude();
    if (!path) {
        m_model.setClaudeInstallStatus(model::ClaudeInstallStatus::missing());
        return;
    }
    m_model.setClaudeInstallStatus(
        model::ClaudeInstallStatus::installed(*path, std::nullopt, std::nullopt));
    agents::ClaudeLocator::inspect(*path, this,
        [this, generation, path = *path](
            std::optional<QString> version, std::optional<bool> signedIn) {
            if (generation == m_claudeGeneration)
                m_model.setClaudeInstallStatus(
                    model::ClaudeInstallStatus::installed(path, version, signedIn));
        });
}

// ---------------------------------------------------------------------------------------
// Local runtime

void ProviderSetup::refreshLocalRuntime()
{
    const quint64 generation = ++m_localGeneration;
    m_model.setLocalRuntimeStatus(agents::LocalRuntimeStatus::checking());
    platform::UserDefaults &defaults = m_model.defaults();
    const auto kind = agents::LocalRuntimeService::configuredKind(defaults);
    const QString url = agents::LocalRuntimeService::configuredURL(defaults);
    // The result is either an error or the list of probes. An error and an empty list both end the
    // refresh without a network request, but still through finishLocalRuntime(), so that the model
    // list is reset.
    const auto candidates = agents::LocalRuntimeService::candidateProbes(kind, url);
    if (const auto *error = std::get_if<agents::LocalRuntimeError>(&candidates)) {
        finishLocalRuntime(
            generation, agents::LocalRuntimeStatus::unavailable(agents::description(*error)));
        return;
    }
    const auto &probes = std::get<QList<agents::LocalRuntimeService::Probe>>(candidates);
    if (probes.isEmpty()) {
        finishLocalRuntime(generation,
            agents::LocalRuntimeStatus::unavailable(
                QStringLiteral("Start Ollama or LM Studio, then refresh.")));
        return;
    }
    QPointer<ProviderSetup> self(this);
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    agents::LocalRuntimeService::probe(probes, 0, m_network.get(), std::nullopt,
        [self, generation](const agents::LocalRuntimeStatus &status) {
            // The answer may come on the network's thread
            // inside its own callback: publish from a post.
            if (!self)
                return;
            platform::postTo(self.data(), [self, generation, status] {
                // Checked again, since the object can be destroyed between the post and its run.
                if (self)
                    self->finishLocalRuntime(generation, status);
            });
        });
}

void ProviderSetup::finishLocalRuntime(quint64 generation, const agents::LocalRuntimeStatus &status)
{
    // Every ending of a refresh comes through here, so an outdated one changes neither the status
    // nor the model list.
    if (generation != m_localGeneration)
        return;
    m_model.setLocalRuntimeStatus(status);
    QList<model::ProviderModelOption> options { defaultLocalModel() };
    if (const auto *connection = status.connection())
        options.append(connection->models);
    // The whole map is read, one entry replaced and the map written back, so other providers'
    // options stay as they are.
    auto all = m_model.providerModelOptions();
    all.insert(AgentProvider::local, options);
    m_model.setProviderModelOptions(std::move(all));
}

// ---------------------------------------------------------------------------------------
// Sign-in and terminal hand-offs

void ProviderSetup::logIn()
{
    const auto path = findGrok();
    if (!path) {
        m_model.setInstallStatus(model::GrokInstallStatus::missing());
        return;
    }
    // The sign-in has its own state: a thread's run, mirrored in the connection state,
    // is not touched by it.
    m_model.setGrokSignInState(model::ConnectionState::connecting());
    platform::ChildProcess::Options options;
    options.program = *path;
    options.arguments = { QStringLiteral("login") };
    options.environment = agents::GrokLocator::augmentedEnvironment();
    // The reason for a failed login may be written to either stream; merged, it is found in
    // standardOutput.
    options.mergeStderr = true;
    QPointer<ProviderSetup> self(this);
    // run() blocks until the login ends or 15 minutes pass, so it is kept off the calling thread;
    // the model is touched only in the posted part.
    QThreadPool::globalInstance()->start([self, options] {
        // The output is read while the login runs, so a chatty login never fills the pipe.
        const auto result
            = platform::ChildProcess::run(options, kLoginTimeLimitMs, {}, kLoginOutputLimit);
        platform::postToMain([self, result] {
            if (!self)
                return;
            engine::AppModel &model = self->m_model;
            if (!result.started) {
                model.setGrokSignInState(model::ConnectionState::failed(result.errorString));
                model.setErrorMessage(result.errorString);
                return;
            }
            if (result.succeeded()) {
                model.setGrokSignInState(model::ConnectionState::idle());
                model.setErrorMessage(std::nullopt);
                return;
            }
            // The fallback text stands in for output that cannot be decoded as UTF-8.
            const QString failure = decodedOutput(result.standardOutput)
                                        .value_or(QStringLiteral("Grok login failed."));
            model.setGrokSignInState(model::ConnectionState::failed(failure));
            model.setErrorMessage(failure);
        });
    });
}

// Shared by the Codex and Kimi logins. The caller passes the refresh as a member pointer, so that
// after the login the status of the right provider is read again.
void ProviderSetup::logInWithStatusRefresh(const QString &executable,
    const QProcessEnvironment &environment, void (ProviderSetup::*refresh)(),
    const QString &failure)
{
    platform::ChildProcess::Options options;
    options.program = executable;
    options.arguments = { QStringLiteral("login") };
    options.environment = environment;
    QPointer<ProviderSetup> self(this);
    QThreadPool::globalInstance()->start([self, options, refresh, failure] {
        // The login talks to the user through the browser; its output is drained unread.
        const auto result = platform::ChildProcess::run(options, kLoginTimeLimitMs, {}, 0);
        platform::postToMain([self, result, refresh, failure] {
            if (!self)
                return;
            // Nothing ran, so there is no new status to read and the refresh is left out.
            if (!result.started) {
                self->m_model.setErrorMessage(result.errorString);
                return;
            }
            (self.data()->*refresh)();
            // The status is refreshed whatever the exit status was, because a login that failed or
            // was stopped may still have changed it; the message follows only for a failure.
            if (!result.succeeded())
                self->m_model.setErrorMessage(failure);
        });
    });
}

void ProviderSetup::logInCodex()
{
    // Looked up at the moment of use, as the runtime may have been moved or removed since the last
    // refresh. If it is gone, the shown status is corrected and no login starts.
    const auto path = findCodex();
    if (!path) {
        m_model.setCodexInstallStatus(model::CodexInstallStatus::missing());
        return;
    }
    logInWithStatusRefresh(*path, agents::CodexLocator::subscriptionEnvironment(),
        &ProviderSetup::refreshCodexInstallStatus, QStringLiteral("Codex login did not complete."));
}

void ProviderSetup::logInKimi()
{
    const auto path = findKimi();
    if (!path) {
        m_model.setKimiInstallStatus(model::KimiInstallStatus::missing());
        return;
    }
    logInWithStatusRefresh(*path, agents::KimiLocator::subscriptionEnvironment(),
        &ProviderSetup::refreshKimiInstallStatus, QStringLiteral("Kimi login did not complete."));
}

void ProviderSetup::setUpOpenCodeGLM()
{
    const auto path = findOpenCode();
    if (!path) {
        m_model.setOpenCodeInstallStatus(model::OpenCodeInstallStatus::missing());
        return;
    }
    // The path is quoted because a shell will parse the command and the path may contain spaces.
    // The suffix is added outside the quotes, so the shell still parses it as separate text.
    handToTerminal(platform::TerminalHandoff::shellQuoted(*path) + openCodeLoginSuffix);
}

void ProviderSetup::logInClaude()
{
    const auto path = findClaude();
    if (!path) {
        m_model.setClaudeInstallStatus(model::ClaudeInstallStatus::missing());
        return;
    }
    // The login runs in the user's terminal, so its end is not seen here and the status is not
    // refreshed afterwards.
    handToTerminal(platform::TerminalHandoff::shellQuoted(*path) + claudeLoginSuffix);
}

void ProviderSetup::copyInstallCommandAndOpenTerminal()
{
    handToTerminal(grokInstallCommand);
}

void ProviderSetup::handToTerminal(const QString &command)
{
    // The command is on the clipboard either way; without a terminal the user is told
    // where to take it.
    if (const auto error = platform::TerminalHandoff::copyCommandAndOpenTerminal(command))
        m_model.setErrorMessage(QStringLiteral("Could not open a terminal: ") + *error
            + QStringLiteral(
                ". The command is on the clipboard: paste it into a terminal to run it."));
}

void ProviderSetup::openProjectInTerminal()
{
    const auto path = m_model.effectiveWorkspacePath();
    if (!path)
        return;
    // The description is a sentence of its own, ended as the system's are.
    if (const auto error = platform::TerminalHandoff::openTerminal(*path))
        m_model.setErrorMessage(QStringLiteral("Could not open Terminal: ") + *error
            + (error->endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")));
}

// ---------------------------------------------------------------------------------------
// Tasklet webhook

platform::SecretStore &ProviderSetup::secretStore() const
{
    // The store from the options wins over the shared one. It must stay alive until the queued
    // saves are done, since they use it through a plain pointer.
    return m_options.secretStore ? *m_options.secretStore : platform::SecretStore::shared();
}

void ProviderSetup::configureTaskletWebhookURL(const QString &value)
{
    // The secret store can wait on the keyring daemon: the write happens on a worker, one
    // at a time. The webhook itself is never logged.
    QPointer<ProviderSetup> self(this);
    platform::SecretStore *store = &secretStore();
    m_secretQueue.start([self, store, value] {
        const bool saved = agents::TaskletConfiguration::saveWebhookURL(value, *store);
        // saveWebhookURL() is given the text as entered; the model gets only the validated URL.
        const std::optional<QUrl> url = agents::TaskletConfiguration::validatedWebhookURL(value);
        platform::postToMain([self, saved, url] {
            if (!self)
                return;
            engine::AppModel &model = self->m_model;
            if (!saved) {
                model.setErrorMessage(
                    QStringLiteral("Could not save the Tasklet webhook in Keychain."));
                // Sent after a failure as well as a success, so a listener waiting for the save to
                // end hears of it in both cases.
                Q_EMIT model.taskletWebhookStored();
                return;
            }
            // The webhook is set before the connection is reset, so that the client built next
            // reads the new value.
            model.setTaskletWebhook(url);
            model.setErrorMessage(std::nullopt);
            // The next prompt builds a new Tasklet client with the new webhook.
            if (model.activeProvider() == AgentProvider::tasklet)
                model.resetConnection();
            Q_EMIT model.taskletWebhookStored();
        });
    });
}

// ---------------------------------------------------------------------------------------
// Connection Doctor and repair

QList<QUrl> ProviderSetup::doctorFeedURLs() const
{
    QStringList texts;
    // A list from the options replaces both default texts, the one from the settings included.
    if (m_options.feedURLs) {
        texts = m_options.feedURLs();
    } else {
        // The feed the updater reads: the one typed in Settings, else its built-in one.
        QString feed = m_model.defaults().string(updateFeedKey).trimmed();
        if (feed.isEmpty())
            feed = updates::UpdateController::builtInFeedURL();
        texts = { feed, companionManifestURL };
    }
    QList<QUrl> urls;
    for (const QString &text : texts) {
        const QUrl url(text.trimmed(), QUrl::StrictMode);
        // Strict parsing still accepts relative references: a text such as feeds/app.xml is valid
        // but has no scheme and no host, so it is left out without a message.
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
            urls.append(url);
    }
    return urls;
}

void ProviderSetup::runConnectionDoctor()
{
    const quint64 generation = ++m_doctorGeneration;
    model::DiagnosticReport running = model::DiagnosticReport::create(m_model.now());
    running.isRunning = true;
    m_model.setDiagnosticReport(running);

    ConnectionDoctor::Inputs inputs;
    const bool noMetered = m_model.noMeteredAPIs();
    for (const AgentProvider provider : model::allCases<AgentProvider>()) {
        bool available = false;
        // With metered APIs switched off, such a provider is not even asked: it is listed as
        // unavailable without building its connector context.
        if (!(noMetered
                && model::ProviderRegistry::descriptor(provider).billingMode
                    == model::ProviderBillingMode::meteredAPI)) {
            const auto &connector = agents::ProviderConnectorRegistry::connector(provider);
            available = connector.isAvailable(
                m_model.turnPipeline().connectorContext(provider, std::nullopt));
        }
        inputs.providers.append({ provider, available });
    }
    inputs.workspacePath = m_model.effectiveWorkspacePath();
    inputs.remoteEnabled = m_model.remoteEnabled();
    inputs.remoteHost = m_model.remoteHostState();
    inputs.relay = m_model.remoteRelayState();
    // Only name and status are copied, so the checks work on values from this moment and not on
    // live hosts.
    for (const model::FleetHost &host : m_model.fleetHosts())
        inputs.fleet.append({ host.name, host.status });
    inputs.feedURLs = doctorFeedURLs();

    ConnectionDoctor::Environment environment;
    environment.gitSnapshot = m_options.gitSnapshot;
    environment.feedTimeoutMs = m_options.feedTimeoutMs;
    ConnectionDoctor::run(
        inputs, environment, this, [this, generation](model::DiagnosticReport report) {
            // Runs may overlap; only the latest one started publishes its report.
            if (generation == m_doctorGeneration)
                m_model.setDiagnosticReport(std::move(report));
        });
}

// ---------------------------------------------------------------------------------------
// Session import

void ProviderSetup::configureExternalSessionImport()
{
    // Stopping first serves both cases: with import off the timer stays stopped, with import on
    // the interval is counted again from this scan.
    m_sessionTimer.stop();
    if (!m_model.externalSessionImportEnabled())
        return;
    refreshExternalSessions();
    m_sessionTimer.start();
}

void ProviderSetup::refreshExternalSessions()
{
    // One scan at a time; a request during a scan is dropped, not queued.
    if (m_model.externalSessionScanning())
        return;
    // Set before discover() and cleared by the completion, so timer ticks and manual requests in
    // between are dropped.
    m_model.setExternalSessionScanning(true);
    ExternalSessionExecutables executables;
    executables.grok = findGrok();
    executables.codex = findCodex();
    executables.kimi = findKimi();
    executables.openCode = findOpenCode();
    executables.claude = findClaude();
    m_sessionCatalog.discover(executables, this, [this](const ExternalSessionScanResult &result) {
        // Cleared first, because the completion can return early and a flag left set would stop
        // all later scans.
        m_model.setExternalSessionScanning(false);
        m_model.setExternalSessionReports(result.reports);
        m_model.setExternalSessionLastRefresh(platform::Clock::shared()->now());
        // merge() edits this copy; the model sees the result only through setWorkspaces(), which
        // is skipped when the scan found nothing.
        QList<model::Workspace> workspaces = m_model.workspaces();
        const ExternalSessionImportSummary summary = ExternalSessionImporter::merge(
            result.sessions, workspaces, platform::Clock::shared()->now());
        if (!result.sessions.isEmpty())
            m_model.setWorkspaces(std::move(workspaces));
        m_model.setExternalSessionLastImportedCount(summary.imported);
        // New refresh times alone reach the model but do not cause a save: with neither an import
        // nor an update, the selection is left alone and saveWorkspaces() is not called.
        if (summary.imported < 1 && summary.updated < 1)
            return;
        // A selection the user already has is kept. Otherwise the first workspace is selected with
        // its first thread, or with none when it has no threads.
        if (!m_model.selectedWorkspaceID() && !m_model.workspaces().isEmpty()) {
            const model::Workspace &first = m_model.workspaces().first();
            m_model.selectExecution(first.id,
                first.threads.isEmpty() ? std::nullopt
                                        : std::optional<QUuid>(first.threads.first().id));
        }
        m_model.saveWorkspaces();
    });
}

void ProviderSetup::repairCommonIssues()
{
    // The install refreshes only start their version checks and return before the answers arrive,
    // which is why the diagnostics are run after a delay below.
    refreshInstallStatus();
    refreshCodexInstallStatus();
    refreshKimiInstallStatus();
    refreshOpenCodeInstallStatus();
    refreshClaudeInstallStatus();
    refreshLocalRuntime();
    m_model.sessionControls().refreshSessionControls();
    refreshExternalSessions();
    m_model.fleet().refreshFleet();
    m_model.refreshGitSnapshot();

    // The host is restarted only when remote access is on and a secret exists.
    if (m_model.remoteEnabled() && m_model.remoteSecret()) {
        // Copied before stop(), so start() gets the same secret whatever stopping does to the
        // model.
        const QByteArray secret = *m_model.remoteSecret();
        m_model.remoteHost().stop();
        // The interim states are set between stop() and start(), so they cannot overwrite what
        // start() reports.
        m_model.setRemoteHostState(model::RemoteHostState::starting());
        m_model.setRemoteRelayState(model::RemoteRelayState::connecting());
        m_model.remoteHost().start(secret);
    }

    // An injected schedule function is given no context object, so the closure itself checks that
    // this one still exists.
    QPointer<ProviderSetup> self(this);
    auto rerun = [self] {
        if (self)
            self->runConnectionDoctor();
    };
    if (m_options.schedule)
        m_options.schedule(kRepairRerunDelayMs, rerun);
    else
        QTimer::singleShot(kRepairRerunDelayMs, this, rerun);
}

} // namespace kestrove::providers
