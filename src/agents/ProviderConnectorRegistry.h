#pragma once

#include "agents/ACPClient.h"
#include "agents/AgentClient.h"
#include "agents/ClaudeCodeClient.h"
#include "agents/LocalRuntimeService.h"
#include "model/AgentProvider.h"
#include "model/GrokPermissionMode.h"
#include "model/ProviderModelOption.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace kestrove::agents {

// What the caller knows about one session it wants a client for.
struct ProviderConnectorContext
{
    QString workspacePath; // the agent's working folder
    QString workspaceName; // shown to Tasklet
    std::optional<QString> selectedModel; // the thread's model for this provider
    std::optional<QString> selectedEffort; // the thread's effort for this provider
    model::GrokPermissionMode permissionMode = model::GrokPermissionMode::ask;
    LocalRuntimeStatus localRuntimeStatus = LocalRuntimeStatus::checking();
    bool taskletConfigured = false; // a valid webhook is stored
    // The stored webhook as the model last read it; without it the store is read here
    // (only a worker or a store that answers at once can).
    std::optional<QUrl> taskletWebhookURL;
};

// One provider's entry: whether it can take a turn now, how to build its client, which
// model choices to offer when nothing better is known, and what to tell the user when it
// is not ready. The callbacks capture nothing: all they use comes from the context and
// from the system (user defaults, environment, file system), read afresh on every call.
struct ProviderConnector
{
    model::AgentProvider provider;
    QString setupHint;
    bool (*isAvailable)(const ProviderConnectorContext &);
    // A new, unstarted client, or null when the provider cannot run.
    std::shared_ptr<AgentClient> (*makeClient)(const ProviderConnectorContext &);
    QList<model::ProviderModelOption> (*modelOptions)(const ProviderConnectorContext &);
};

// The one place that knows, per provider, availability, client construction, fallback
// model choices and the setup hint. Stateless; call on the main thread.
class ProviderConnectorRegistry
{
public:
    // Seven entries in provider order: grok, codex, kimi, glm, claude, local, tasklet.
    static const QList<ProviderConnector> &all();
    static const ProviderConnector &connector(model::AgentProvider provider);

    // The default effort followed by one option per id.
    static QList<model::ProviderEffortOption> effortOptions(const QStringList &ids);

    // How the clients would be configured; null when the provider cannot run. makeClient
    // builds exactly these.
    static std::optional<ACPClient::Configuration> acpConfiguration(
        model::AgentProvider provider, const ProviderConnectorContext &context);
    static std::optional<ClaudeCodeClient::Configuration> claudeConfiguration(
        const ProviderConnectorContext &context);
};

} // namespace kestrove::agents
