/*
 * Works out which provider, model and effort the session controls show, writes the user's choices
 * to the active thread, and refreshes model lists and usage. The labels, option lists and setters
 * all start from sessionConfigurationProvider, so they speak of the same provider. The data lives
 * in the model; this object remembers the choices last shown to tell whether a conversation change
 * needs an announcement. Discovery and usage resets finish in callbacks, which first check that
 * this object still exists and then write back through the model's setters.
 */
#include "engine/SessionControls.h"
#include "engine/ProviderSetupShare.h"
#include "engine/TurnPipelineShare.h"
#include "platform/UserDefaults.h"

#include "engine/WorkspaceLookup.h"

#include "agents/CodexAppServerClient.h"
#include "agents/CodexDiscovery.h"
#include "agents/CodexLocator.h"
#include "agents/GrokLocator.h"
#include "agents/ProviderConnectorRegistry.h"

#include "model/ProviderRegistry.h"
#include "model/ProviderRoutingMode.h"

#include <QDir>
#include <QPointer>
#include <QProcessEnvironment>

namespace kestrove::engine {

namespace {

// addConnectorOptions walks this list, so a provider left out of it gets no connector options
// stored there.
const QList<model::AgentProvider> kProviderOrder = {
    model::AgentProvider::grok,
    model::AgentProvider::codex,
    model::AgentProvider::kimi,
    model::AgentProvider::glm,
    model::AgentProvider::claude,
    model::AgentProvider::local,
    model::AgentProvider::tasklet,
};

std::shared_ptr<agents::CodexAppServerClient> codexClient(
    const std::shared_ptr<agents::AgentClient> &client)
{
    // The class alone does not settle it, as the client also reports a provider, so both are
    // checked. A null client gives null.
    auto codex = std::dynamic_pointer_cast<agents::CodexAppServerClient>(client);
    if (codex && codex->provider() == model::AgentProvider::codex)
        return codex;
    return nullptr;
}

} // namespace

SessionControls::Locators SessionControls::defaultLocators()
{
    SessionControls::Locators locators;
    locators.grok = [](const std::optional<QString> &customPath) {
        // The environment is read on each search rather than captured once when the locators are
        // built.
        return agents::GrokLocator::findExecutable(customPath,
            QProcessEnvironment::systemEnvironment(), agents::LocatorFileSystem::current());
    };
    locators.codex = [](const std::optional<QString> &customPath) -> std::optional<QString> {
        const QString path = agents::CodexLocator::findExecutable(
            customPath, QProcessEnvironment::systemEnvironment());
        // This locator reports a miss as an empty path; turning it into nullopt lets callers test
        // both locators the same way.
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    return locators;
}

SessionControls::SessionControls(SessionControlsContext &model, QObject *parent)
    : SessionControls(model, defaultLocators(), parent)
{
}

SessionControls::SessionControls(SessionControlsContext &model, Locators locators, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_locators(std::move(locators))
{
    // Sets the baseline for the first workspacesChanged. The model must therefore be able to
    // answer for its selection and workspaces while this object is being constructed.
    m_shownChoices = selectedChoices();
}

// A change inside the conversations reaches the controls only through the selected one's
// choices.
void SessionControls::workspacesChanged()
{
    // Only the last provider, the model ids and the efforts are compared, so a change to a title
    // or a run announces nothing.
    if (!(selectedChoices() == m_shownChoices))
        announce();
}

void SessionControls::threadChanged(const QUuid &workspaceID, const QUuid &threadID)
{
    // Changes to threads other than the selected one are dropped here; without a selection the
    // comparison is false as well.
    if (m_model.selectedKey() == ThreadExecutionKey { workspaceID, threadID })
        workspacesChanged();
}

SessionControls::Choices SessionControls::selectedChoices() const
{
    const auto key = m_model.selectedKey();
    const auto *thread
        = key ? lookup::findThread(m_model.workspaces(), key->workspaceID, key->threadID) : nullptr;
    // No selection and a selected thread that cannot be found both read as empty choices, so
    // losing a thread that had choices counts as a change.
    if (!thread)
        return {};
    return { thread->lastProvider, thread->providerModelIDs, thread->providerEfforts };
}

void SessionControls::announce()
{
    // The choices are stored before the signal goes out, so a slot that leads back into
    // workspacesChanged finds nothing new and does not announce again.
    m_shownChoices = selectedChoices();
    Q_EMIT controlsChanged();
}

QList<model::ProviderEffortOption> SessionControls::fallbackEfforts()
{
    // One default entry keeps the effort list from being empty for a model that names no efforts.
    return { model::ProviderEffortOption { kDefaultID, kDefaultLabel,
        QStringLiteral("Use the model's recommended reasoning effort.") } };
}

QString SessionControls::capitalizedWords(const QString &id)
{
    QString text = id.toLower();
    bool startOfWord = true;
    for (auto &ch : text) {
        // Only white space starts a new word: "extra HIGH" becomes "Extra High", but "x-high"
        // becomes "X-high".
        if (ch.isSpace()) {
            startOfWord = true;
            continue;
        }
        if (startOfWord)
            ch = ch.toUpper();
        startOfWord = false;
    }
    return text;
}

// ---------------------------------------------------------------------------------------
// What the controls show

model::AgentProvider SessionControls::sessionConfigurationProvider() const
{
    const model::ProviderRoutingMode mode = m_model.routingMode();
    // The first answer wins: a fixed route, then the active provider, then the one the selected
    // thread used last, and finally the default of the mode. A fixed route therefore decides even
    // while another provider is active.
    if (const auto fixed = model::fixedProvider(mode))
        return *fixed;
    if (const auto active = m_model.activeProvider())
        return *active;
    if (const auto thread = m_model.selectedThread(); thread && thread->lastProvider)
        return *thread->lastProvider;
    return mode == model::ProviderRoutingMode::localFirst ? model::AgentProvider::local
                                                          : model::AgentProvider::grok;
}

QString SessionControls::activeProviderLabel() const
{
    if (const auto active = m_model.activeProvider())
        return model::ProviderRegistry::descriptor(*active).shortLabel;
    return model::title(m_model.routingMode());
}

QList<model::ProviderModelOption> SessionControls::connectorOptions(
    model::AgentProvider provider) const
{
    const auto &connector = agents::ProviderConnectorRegistry::connector(provider);
    // A connector may come without a modelOptions function, so it is tested before the call.
    if (!connector.modelOptions)
        return {};
    return connector.modelOptions(m_model.turnPipeline().connectorContext(provider, std::nullopt));
}

QList<model::ProviderModelOption> SessionControls::sessionModelOptions() const
{
    const model::AgentProvider provider = sessionConfigurationProvider();
    const auto &stored = m_model.providerModelOptions();
    const auto it = stored.constFind(provider);
    // A stored list is used even when it is empty; the connector is asked only when the provider
    // has no entry at all.
    if (it != stored.constEnd())
        return it.value();
    return connectorOptions(provider);
}

QString SessionControls::selectedModelID(model::AgentProvider provider) const
{
    const auto thread = m_model.selectedThread();
    // A missing thread and a thread without a choice both read as the default id, so callers need
    // not tell them apart.
    return thread ? thread->modelID(provider).value_or(kDefaultID) : kDefaultID;
}

QString SessionControls::selectedEffortID(model::AgentProvider provider) const
{
    const auto thread = m_model.selectedThread();
    return thread ? thread->effort(provider).value_or(kDefaultID) : kDefaultID;
}

QString SessionControls::sessionModelLabel() const
{
    const QString selected = selectedModelID(sessionConfigurationProvider());
    for (const auto &option : sessionModelOptions()) {
        if (option.id == selected)
            return option.label;
    }
    // A chosen model that is no longer offered is shown by its bare id instead of being passed off
    // as the default.
    return selected == kDefaultID ? kDefaultLabel : selected;
}

QList<model::ProviderEffortOption> SessionControls::sessionEffortOptions() const
{
    const QString selected = selectedModelID(sessionConfigurationProvider());
    // The list is kept in a local variable because match points into it until the end of the
    // method.
    const QList<model::ProviderModelOption> options = sessionModelOptions();
    const model::ProviderModelOption *match = nullptr;
    for (const auto &option : options) {
        if (option.id == selected) {
            match = &option;
            break;
        }
    }
    // An unknown model borrows the efforts of the default option. If there is no such option, or
    // it names no efforts, the single fallback entry is returned.
    if (!match) {
        for (const auto &option : options) {
            if (option.id == kDefaultID) {
                match = &option;
                break;
            }
        }
    }
    if (!match || match->efforts.isEmpty())
        return fallbackEfforts();
    return match->efforts;
}

QString SessionControls::sessionEffortLabel() const
{
    const QString selected = selectedEffortID(sessionConfigurationProvider());
    for (const auto &option : sessionEffortOptions()) {
        if (option.id == selected)
            return option.label;
    }
    // An effort that is not offered is shown by its id in capitals at word starts, so "high" reads
    // "High".
    return selected == kDefaultID ? kDefaultLabel : capitalizedWords(selected);
}

// ---------------------------------------------------------------------------------------
// Choosing

void SessionControls::setSessionModel(const QString &modelID)
{
    if (!m_model.canChangePermissionMode())
        return;
    const model::AgentProvider provider = sessionConfigurationProvider();
    const QList<model::ProviderModelOption> options = sessionModelOptions();
    const model::ProviderModelOption *chosen = nullptr;
    for (const auto &option : options) {
        if (option.id == modelID) {
            chosen = &option;
            break;
        }
    }
    // An id that is not offered is ignored, which leaves the thread and the connection untouched.
    if (!chosen)
        return;

    QStringList allowed;
    for (const auto &effort : chosen->efforts)
        allowed.append(effort.id);
    // A model without efforts accepts just the default id, matching what sessionEffortOptions then
    // offers.
    if (allowed.isEmpty())
        allowed.append(kDefaultID);
    m_model.updateActiveThread([&](model::ChatThread &thread) {
        thread.setModelID(modelID, provider);
        const auto effort = thread.effort(provider);
        // An effort the new model does not offer is cleared: with "high" set and only "low" and
        // "medium" allowed, the thread goes back to no explicit effort. An effort both models
        // offer is kept.
        if (effort && !allowed.contains(*effort))
            thread.setEffort(std::nullopt, provider);
    });
    // The reset and the save come after the thread update, so that the new choice is what gets
    // saved.
    m_model.resetConnection();
    m_model.saveWorkspaces();
}

void SessionControls::setSessionEffort(const QString &effortID)
{
    if (!m_model.canChangePermissionMode())
        return;
    const model::AgentProvider provider = sessionConfigurationProvider();
    bool offered = false;
    // The offered efforts are those of the model selected now, so when both change, the model has
    // to be set before the effort.
    for (const auto &option : sessionEffortOptions())
        offered = offered || option.id == effortID;
    if (!offered)
        return;
    m_model.updateActiveThread(
        [&](model::ChatThread &thread) { thread.setEffort(effortID, provider); });
    m_model.resetConnection();
    m_model.saveWorkspaces();
}

// ---------------------------------------------------------------------------------------
// Refreshing

void SessionControls::addConnectorOptions()
{
    auto options = m_model.providerModelOptions();
    bool added = false;
    for (const auto provider : kProviderOrder) {
        // Lists already present are kept, so this does not overwrite what discovery found. An
        // empty connector list is stored too and counts as present on the next call.
        if (options.contains(provider))
            continue;
        options.insert(provider, connectorOptions(provider));
        added = true;
    }
    if (added)
        m_model.setProviderModelOptions(std::move(options));
}

void SessionControls::refreshSessionControls()
{
    // Connector options go in first, so the controls have entries to show until discovery replaces
    // them, or for good if no executable is found.
    addConnectorOptions();

    const auto customPath = [this](const QString &key) -> std::optional<QString> {
        const auto value = m_model.defaults().value(key);
        // A setting of another type is treated as unset, and the locator then runs without a
        // custom path.
        if (value && value->isString())
            return value->toString();
        return std::nullopt;
    };
    // The callbacks may run after this object is gone; the guarded pointer is null by then and
    // they return early.
    QPointer<SessionControls> self(this);

    if (m_locators.grok) {
        if (const auto grok = m_locators.grok(customPath(QStringLiteral("grokExecutablePath")))) {
            agents::GrokLocator::availableModels(
                *grok, [self](const QList<model::ProviderModelOption> &models) {
                    if (!self)
                        return;
                    // The map is read again when the result arrives. A copy taken before the
                    // search would overwrite a Codex result that came in meanwhile.
                    auto updated = self->m_model.providerModelOptions();
                    updated.insert(model::AgentProvider::grok, models);
                    self->m_model.setProviderModelOptions(std::move(updated));
                });
        }
    }

    if (m_locators.codex) {
        if (const auto codex = m_locators.codex(
                customPath(QString::fromLatin1(agents::CodexLocator::customPathKey)))) {
            const auto selected = m_model.selectedWorkspace();
            // Without a selected workspace, discovery runs in the home folder.
            const QString folder = selected ? selected->path : QDir::homePath();
            agents::CodexDiscovery::discover(
                *codex, folder, [self](const agents::CodexDiscoveryResult &result) {
                    if (!self)
                        return;
                    SessionControlsContext &model = self->m_model;
                    auto updated = model.providerModelOptions();
                    updated.insert(model::AgentProvider::codex, result.models);
                    model.setProviderModelOptions(std::move(updated));
                    if (result.usage) {
                        auto usage = model.providerUsage();
                        // The stored entry is read before the insert replaces it, so that it can
                        // supply the values the new usage lacks. A result without usage leaves the
                        // stored entry alone.
                        const auto stored = usage.contains(model::AgentProvider::codex)
                            ? std::optional<model::ProviderUsage>(
                                usage.value(model::AgentProvider::codex))
                            : std::nullopt;
                        usage.insert(model::AgentProvider::codex,
                            result.usage->mergingMissingValues(stored));
                        model.setProviderUsage(std::move(usage));
                    }
                });
        }
    }

    // Runs whether or not the Grok and Codex executables were found.
    m_model.providerSetup().refreshLocalRuntime();
}

void SessionControls::refreshSessionUsage()
{
    if (sessionConfigurationProvider() == model::AgentProvider::codex) {
        // A connected Codex client can refresh its usage alone. Without one, or for another
        // provider, the full refresh runs.
        if (const auto codex = codexClient(m_model.client())) {
            codex->refreshUsage();
            return;
        }
    }
    refreshSessionControls();
}

void SessionControls::resetSessionUsage()
{
    // The flag in the model keeps a second request from spending another credit while the first is
    // still under way.
    if (sessionConfigurationProvider() != model::AgentProvider::codex
        || m_model.usageResetInProgress())
        return;
    const auto &usage = m_model.providerUsage();
    const auto entry = usage.constFind(model::AgentProvider::codex);
    // A missing entry, an unknown number of credits and a count of 0 all end here, before anything
    // is started.
    if (entry == usage.constEnd() || !entry->manualResetCredits || *entry->manualResetCredits < 1)
        return;

    // The flag goes up before any request starts. Each path that ends without reaching the
    // completion has to lower it itself, as the branches for a missing key and a missing client
    // do.
    m_model.setUsageResetInProgress(true);
    QPointer<SessionControls> self(this);
    const auto completion = [self](const agents::CodexAppServerClient::ResetResult &result) {
        if (!self)
            return;
        if (result.succeeded())
            self->finishReset(true, result.value());
        else
            self->finishReset(false, result.error().localizedDescription());
    };

    // A Codex client that is already there is used directly; otherwise one is started for the
    // selected thread.
    if (const auto codex = codexClient(m_model.client())) {
        codex->consumeUsageReset(completion);
        return;
    }
    const auto key = m_model.selectedKey();
    if (!key) {
        m_model.setUsageResetInProgress(false);
        return;
    }
    // The key is copied into the callback because the selection may have changed by the time the
    // client has started.
    m_model.turnPipeline().startClient(
        model::AgentProvider::codex, *key, std::nullopt, 1, [self, key = *key, completion] {
            if (!self)
                return;
            const ThreadExecutionRuntime *runtime = self->m_model.existingExecution(key);
            auto client = runtime ? runtime->client : nullptr;
            // The model's current client stands in only while the shown execution is still the one
            // this reset was started for; otherwise the credit could be spent through another
            // thread's client.
            if (!client && self->m_model.shownExecutionKey() == key)
                client = self->m_model.client();
            if (const auto codex = std::dynamic_pointer_cast<agents::CodexAppServerClient>(client))
                codex->consumeUsageReset(completion);
            else
                self->m_model.setUsageResetInProgress(false);
        });
}

// The second argument depends on the first: the outcome code after a success, the error text after
// a failure.
void SessionControls::finishReset(bool succeeded, const QString &outcomeOrError)
{
    // Lowered before the outcome is examined, so that a failed reset can be tried again.
    m_model.setUsageResetInProgress(false);
    if (!succeeded) {
        m_model.setErrorMessage(kResetFailedPrefix + outcomeOrError);
        return;
    }
    // A successful request can still have reset nothing, and these two outcomes are reported as
    // messages. Any other outcome clears the message shown before.
    if (outcomeOrError == QLatin1String("noCredit"))
        m_model.setErrorMessage(kNoResetCredit);
    else if (outcomeOrError == QLatin1String("nothingToReset"))
        m_model.setErrorMessage(kNothingToReset);
    else
        m_model.setErrorMessage(std::nullopt);
}

} // namespace kestrove::engine
