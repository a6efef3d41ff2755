/*
 * Answers, for each provider, whether it can run now, how its client is built and which models to
 * offer. A table of plain function pointers in all() leads to the helpers in the unnamed
 * namespace, and connector() picks the row. Availability and construction are separate calls that
 * each look up what they need, so construction checks again and returns null when something is
 * missing. Grok, kimi, glm and local share makeACPClient and acpConfiguration, claude goes through
 * claudeConfiguration, and codex and tasklet build their clients directly. No lookup result is
 * kept here between calls.
 */
#include "agents/ProviderConnectorRegistry.h"

#include "agents/ClaudeLocator.h"
#include "agents/CodexAppServerClient.h"
#include "agents/CodexLocator.h"
#include "agents/GrokLocator.h"
#include "agents/KimiLocator.h"
#include "agents/OpenCodeLocator.h"
#include "agents/TaskletClient.h"
#include "agents/TaskletConfiguration.h"
#include "platform/UserDefaults.h"

#include <QProcessEnvironment>

namespace kestrove::agents {

namespace {

using model::AgentProvider;
using model::ProviderEffortOption;
using model::ProviderModelOption;
using Context = ProviderConnectorContext;

// Must stay in lower case, because isGlmPlanModel lowers the model id before comparing; a capital
// letter here would make every comparison fail.
const QString kGlmPrefix = QStringLiteral("zai-coding-plan/glm-");

// The stored custom path of a runtime; absent when no text is stored.
std::optional<QString> customPath(const char *key)
{
    const auto value = platform::UserDefaults::shared().value(QLatin1String(key));
    if (value && value->isString())
        return value->toString();
    return std::nullopt;
}

QProcessEnvironment currentEnvironment()
{
    return QProcessEnvironment::systemEnvironment();
}

std::optional<QString> grokExecutable()
{
    return GrokLocator::findExecutable(
        customPath("grokExecutablePath"), currentEnvironment(), LocatorFileSystem::current());
}

std::optional<QString> codexExecutable()
{
    const QString path
        = CodexLocator::findExecutable(customPath("codexExecutablePath"), currentEnvironment());
    // This locator reports a missing executable as an empty string, unlike the other four, so it
    // is turned into an absent value here. Callers can then test all the lookups the same way.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> kimiExecutable()
{
    return KimiLocator::findExecutable(customPath("kimiExecutablePath"), currentEnvironment());
}

std::optional<QString> openCodeExecutable()
{
    return OpenCodeLocator::findExecutable(
        customPath("openCodeExecutablePath"), currentEnvironment());
}

std::optional<QString> claudeExecutable()
{
    return ClaudeLocator::findExecutable(customPath("claudeExecutablePath"), currentEnvironment());
}

// Tells whether a model id belongs to the plan, whatever its letter case: "zai-coding-plan/GLM-x"
// is lowered and matches, while "glm-x" without the plan part, or an empty id, does not.
bool isGlmPlanModel(const QString &model)
{
    return model.toLower().startsWith(kGlmPrefix);
}

ProviderEffortOption defaultEffort()
{
    return { QStringLiteral("default"), QStringLiteral("Default"),
        QStringLiteral("Use the model's recommended reasoning effort.") };
}

ProviderModelOption defaultModel(QList<ProviderEffortOption> efforts)
{
    return { QStringLiteral("default"), QStringLiteral("Default"),
        QStringLiteral("Use the provider's recommended model."), true, std::move(efforts) };
}

// Shared by the four ACP providers. An absent configuration becomes a null client, so each reason
// acpConfiguration has for refusing reaches the caller as null. Codex, claude and tasklet would
// also give null here, since acpConfiguration has no case that fills them in.
std::shared_ptr<AgentClient> makeACPClient(AgentProvider provider, const Context &context)
{
    auto configuration = ProviderConnectorRegistry::acpConfiguration(provider, context);
    if (!configuration)
        return nullptr;
    return std::make_shared<ACPClient>(std::move(*configuration));
}

// ---- grok ----
bool grokAvailable(const Context &)
{
    return grokExecutable().has_value();
}
std::shared_ptr<AgentClient> grokClient(const Context &context)
{
    return makeACPClient(AgentProvider::grok, context);
}
// Offers a single model with four efforts: effortOptions puts "default" in front of the three ids
// listed.
QList<ProviderModelOption> grokModels(const Context &)
{
    return { defaultModel(ProviderConnectorRegistry::effortOptions(
        { QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high") })) };
}

// ---- codex ----
bool codexAvailable(const Context &)
{
    return codexExecutable().has_value();
}
std::shared_ptr<AgentClient> codexClient(const Context &context)
{
    // Searches again instead of relying on an earlier codexAvailable, since the executable or its
    // stored path may have changed in between. The client is only built with a path that was found
    // just now.
    const auto executable = codexExecutable();
    if (!executable)
        return nullptr;
    return std::make_shared<CodexAppServerClient>(*executable, context.workspacePath,
        context.selectedModel, context.selectedEffort, context.permissionMode);
}
QList<ProviderModelOption> codexModels(const Context &)
{
    return { defaultModel(ProviderConnectorRegistry::effortOptions({ QStringLiteral("minimal"),
        QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high"),
        QStringLiteral("xhigh"), QStringLiteral("max"), QStringLiteral("ultra") })) };
}

// ---- kimi ----
bool kimiAvailable(const Context &)
{
    return kimiExecutable().has_value();
}
std::shared_ptr<AgentClient> kimiClient(const Context &context)
{
    return makeACPClient(AgentProvider::kimi, context);
}
QList<ProviderModelOption> kimiModels(const Context &)
{
    return { defaultModel({ defaultEffort() }) };
}

// ---- glm ----
bool glmAvailable(const Context &)
{
    // Needs both the OpenCode executable and a configured model from the plan. The thread's own
    // model is not looked at here, whereas acpConfiguration prefers it, so the two can differ:
    // with a plan model configured and another model selected, this is true and glmClient still
    // returns null.
    return openCodeExecutable().has_value() && isGlmPlanModel(OpenCodeLocator::configuredModel());
}
std::shared_ptr<AgentClient> glmClient(const Context &context)
{
    return makeACPClient(AgentProvider::glm, context);
}
QList<ProviderModelOption> glmModels(const Context &)
{
    // The configured id serves as both id and display name, because no friendlier name is at hand.
    // It is read on each call, so a changed OpenCode configuration shows up the next time the
    // options are asked for.
    const QString configured = OpenCodeLocator::configuredModel();
    return { defaultModel({ defaultEffort() }),
        ProviderModelOption { configured, configured,
            QStringLiteral("Configured Z.AI Coding Plan model."), true, { defaultEffort() } } };
}

// ---- claude ----
bool claudeAvailable(const Context &)
{
    return claudeExecutable().has_value();
}
std::shared_ptr<AgentClient> claudeClient(const Context &context)
{
    auto configuration = ProviderConnectorRegistry::claudeConfiguration(context);
    if (!configuration)
        return nullptr;
    return std::make_shared<ClaudeCodeClient>(std::move(*configuration));
}
QList<ProviderModelOption> claudeModels(const Context &)
{
    // One effort list is shared by all four entries, so changing it changes the choices of every
    // Claude model at once.
    const auto efforts = ProviderConnectorRegistry::effortOptions(
        { QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high"),
            QStringLiteral("xhigh"), QStringLiteral("max") });
    return { defaultModel(efforts),
        { QStringLiteral("sonnet"), QStringLiteral("Sonnet"),
            QStringLiteral("Balanced Claude model."), true, efforts },
        { QStringLiteral("opus"), QStringLiteral("Opus"),
            QStringLiteral("Most capable Claude model."), false, efforts },
        { QStringLiteral("haiku"), QStringLiteral("Haiku"), QStringLiteral("Fast Claude model."),
            false, efforts } };
}

// ---- local ----
bool localAvailable(const Context &context)
{
    // The local runtime only serves the model; the Grok executable is the harness that runs the
    // agent, so both must be there. A running server without Grok is not enough.
    return grokExecutable().has_value() && context.localRuntimeStatus.isReady();
}
std::shared_ptr<AgentClient> localClient(const Context &context)
{
    return makeACPClient(AgentProvider::local, context);
}
QList<ProviderModelOption> localModels(const Context &context)
{
    // The default entry comes first and is present even without a connection. With a connection
    // that has two models the list has three entries, in the connection's order; without one it
    // has just the default.
    QList<ProviderModelOption> options { defaultModel({ defaultEffort() }) };
    if (const LocalRuntimeConnection *connection = context.localRuntimeStatus.connection())
        options += connection->models;
    return options;
}

// ---- tasklet ----
bool taskletAvailable(const Context &context)
{
    return context.taskletConfigured;
}
std::shared_ptr<AgentClient> taskletClient(const Context &context)
{
    // The flag comes before the URL: a context that carries a URL but is not marked as configured
    // gets no client.
    if (!context.taskletConfigured)
        return nullptr;
    // A URL in the context is taken as it is and spares a read of the secret store. Only when it
    // is absent is the stored text loaded, and that text must pass validation; a missing,
    // unreadable or malformed value gives an absent URL and so a null client.
    const auto url = context.taskletWebhookURL
        ? context.taskletWebhookURL
        : TaskletConfiguration::validatedWebhookURL(TaskletConfiguration::loadWebhookURL());
    if (!url)
        return nullptr;
    return std::make_shared<TaskletClient>(*url, context.workspaceName);
}
QList<ProviderModelOption> taskletModels(const Context &)
{
    return { { QStringLiteral("default"), QStringLiteral("Workflow default"),
        QStringLiteral("Tasklet chooses the model configured by the inbound workflow."), true,
        { defaultEffort() } } };
}

} // namespace

// The table is built on the first call and lives until the program ends, so references to it or to
// its entries can be kept. The entries must stay in the documented provider order, and each
// function triple must belong to the provider named in its row.
const QList<ProviderConnector> &ProviderConnectorRegistry::all()
{
    static const QList<ProviderConnector> table {
        { AgentProvider::grok,
            QStringLiteral("Install the Grok CLI, then sign in with your SuperGrok account."),
            grokAvailable, grokClient, grokModels },
        { AgentProvider::codex,
            QStringLiteral("Install Codex (or the ChatGPT Mac app), then sign in with your ChatGPT "
                           "account."),
            codexAvailable, codexClient, codexModels },
        { AgentProvider::kimi,
            QStringLiteral("Install Kimi Code, then sign in with your Kimi membership."),
            kimiAvailable, kimiClient, kimiModels },
        { AgentProvider::glm,
            QStringLiteral("Install OpenCode, configure Z.AI Coding Plan, and choose a "
                           "zai-coding-plan/GLM model in Settings."),
            glmAvailable, glmClient, glmModels },
        { AgentProvider::claude,
            QStringLiteral("Install Claude Code, then sign in with your Claude subscription."),
            claudeAvailable, claudeClient, claudeModels },
        { AgentProvider::local,
            QStringLiteral("Start Ollama or LM Studio, load a model, and install Grok Build as the "
                           "local ACP tool harness."),
            localAvailable, localClient, localModels },
        { AgentProvider::tasklet,
            QStringLiteral("Add an HTTPS inbound webhook for Tasklet in Settings."),
            taskletAvailable, taskletClient, taskletModels },
    };
    return table;
}

// Searches the table in order and returns a reference into it, which stays valid as long as the
// table does. A provider added to the enum needs a row in all(), otherwise asking for it here ends
// the program.
const ProviderConnector &ProviderConnectorRegistry::connector(model::AgentProvider provider)
{
    const auto &table = all();
    for (const ProviderConnector &entry : table) {
        if (entry.provider == provider)
            return entry;
    }
    // Every provider has an entry; reaching this is a programming error.
    qFatal("no connector for provider %s", qPrintable(model::rawValue(provider)));
}

// Keeps the order of the ids and puts the default effort first, so {"low", "high"} gives default,
// low, high and an empty list gives only the default. Duplicate ids are not merged.
QList<model::ProviderEffortOption> ProviderConnectorRegistry::effortOptions(const QStringList &ids)
{
    QList<model::ProviderEffortOption> options { defaultEffort() };
    for (const QString &id : ids)
        options << model::ProviderEffortOption::named(id, QString());
    return options;
}

// Fills in the fields common to all providers first, then the provider's own. Each case returns
// nothing as soon as a requirement is missing, so a configuration that comes back always has its
// executable, arguments and environment set.
std::optional<ACPClient::Configuration> ProviderConnectorRegistry::acpConfiguration(
    model::AgentProvider provider, const ProviderConnectorContext &context)
{
    ACPClient::Configuration configuration;
    configuration.provider = provider;
    configuration.workspacePath = context.workspacePath;
    configuration.permissionMode = context.permissionMode;

    switch (provider) {
    case AgentProvider::grok: {
        const auto executable = grokExecutable();
        if (!executable)
            return std::nullopt;
        configuration.executable = *executable;
        configuration.runtimeName = QStringLiteral("Grok");
        // Model and effort are given both to the command line and to the configuration, and must
        // be taken from the same context so that the two agree.
        configuration.processArguments = model::agentArguments(
            context.permissionMode, context.selectedModel, context.selectedEffort);
        configuration.processEnvironment = GrokLocator::augmentedEnvironment();
        configuration.model = context.selectedModel;
        configuration.effort = context.selectedEffort;
        return configuration;
    }
    case AgentProvider::kimi: {
        const auto executable = kimiExecutable();
        if (!executable)
            return std::nullopt;
        configuration.executable = *executable;
        configuration.runtimeName = QStringLiteral("Kimi");
        configuration.processArguments = { QStringLiteral("acp") };
        configuration.processEnvironment = KimiLocator::subscriptionEnvironment();
        // No effort is set for this provider, which fits kimiModels offering only the default one.
        configuration.model = context.selectedModel;
        return configuration;
    }
    case AgentProvider::glm: {
        // The thread's model wins over the one configured in OpenCode, and whichever is chosen
        // must belong to the plan. A selected id outside it yields nothing; it does not fall back
        // to the configured model.
        const QString model = context.selectedModel.value_or(OpenCodeLocator::configuredModel());
        if (!isGlmPlanModel(model))
            return std::nullopt;
        const auto executable = openCodeExecutable();
        if (!executable)
            return std::nullopt;
        configuration.executable = *executable;
        configuration.runtimeName = QStringLiteral("GLM");
        // The workspace is passed to the process as an argument as well as through workspacePath
        // above, so both must name the same folder.
        configuration.processArguments
            = { QStringLiteral("acp"), QStringLiteral("--cwd"), context.workspacePath };
        configuration.processEnvironment = OpenCodeLocator::subscriptionEnvironment();
        configuration.model = model;
        configuration.effort = context.selectedEffort;
        return configuration;
    }
    case AgentProvider::local: {
        const LocalRuntimeConnection *connection = context.localRuntimeStatus.connection();
        if (!connection)
            return std::nullopt;
        const auto executable = grokExecutable();
        if (!executable)
            return std::nullopt;
        QString modelID;
        // Accepts the thread's model only if the runtime still lists it. With models A and B, a
        // selection of B gives B, while a selection of C, or none, leaves the id null and the
        // block below takes A.
        for (const ProviderModelOption &option : connection->models) {
            if (context.selectedModel && option.id == *context.selectedModel) {
                modelID = option.id;
                break;
            }
        }
        if (modelID.isNull()) {
            // Guards first(), which must not be called on an empty list: a runtime that is
            // connected but lists no model cannot run an agent.
            if (connection->models.isEmpty())
                return std::nullopt;
            modelID = connection->models.first().id;
        }
        // Comes after the model and executable checks, so nothing is prepared for a session that
        // could not start anyway.
        auto environment = LocalRuntimeService::prepareGrokEnvironment(*connection, modelID);
        if (!environment)
            return std::nullopt;
        configuration.executable = *executable;
        configuration.runtimeName = QStringLiteral("Local");
        // The command line names the fixed model "kestrove-local", while the real id goes to
        // prepareGrokEnvironment and into the configuration. No effort is passed, as localModels
        // adds only the default one itself.
        configuration.processArguments = QStringList { QStringLiteral("--disable-web-search") }
            + model::agentArguments(
                context.permissionMode, QStringLiteral("kestrove-local"), std::nullopt);
        configuration.processEnvironment = std::move(*environment);
        configuration.model = modelID;
        return configuration;
    }
    // These three have clients of their own and no ACP configuration. Naming them instead of using
    // a default label lets the compiler warn here when a provider is added to the enum.
    case AgentProvider::codex:
    case AgentProvider::claude:
    case AgentProvider::tasklet:
        break;
    }
    return std::nullopt;
}

std::optional<ClaudeCodeClient::Configuration> ProviderConnectorRegistry::claudeConfiguration(
    const ProviderConnectorContext &context)
{
    const auto executable = claudeExecutable();
    if (!executable)
        return std::nullopt;
    ClaudeCodeClient::Configuration configuration;
    configuration.executable = *executable;
    configuration.workspacePath = context.workspacePath;
    // Falls back to the model configured for Claude only when the thread has none. Unlike the glm
    // case, the id is not checked, so a selected value is passed on unchanged.
    configuration.model = context.selectedModel.value_or(ClaudeLocator::configuredModel());
    configuration.effort = context.selectedEffort;
    configuration.permissionMode = context.permissionMode;
    return configuration;
}

} // namespace kestrove::agents
