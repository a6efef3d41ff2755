#pragma once

#include "engine/ThreadExecutionKey.h"

#include "agents/ProviderConnectorRegistry.h"
#include "model/AgentProvider.h"
#include "model/ChatAttachment.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace kestrove::engine {

// The prompt pipeline's share of the model: its start-up duty (the execution monitor's
// timer) and the entry points that the model's other operations (compare, branch, the
// Codex allowance reset) hand their work to. The inert base, for a model built without
// the pipeline, sends nothing and reports no provider available.
class TurnPipelineShare
{
public:
    virtual ~TurnPipelineShare() = default;

    // Unused by the model: the session controls refresh their own option lists.
    virtual void refreshSessionControls() { }
    // Restarts the 30 s execution health check; the first check comes 30 s later.
    virtual void configureExecutionMonitor() { }
    // The thread's connection is about to be reset: its turn in progress ends first.
    virtual void connectionWillReset(const ThreadExecutionKey &key) { Q_UNUSED(key) }

    // Starts a turn on the thread at once, without the status question and the queue.
    virtual void sendNow(const QString &text, const QList<model::ChatAttachment> &attachments,
        const ThreadExecutionKey &key)
    {
        Q_UNUSED(text)
        Q_UNUSED(attachments)
        Q_UNUSED(key)
    }
    // Allowed, and reported available by its connector in the selected workspace's context.
    virtual bool providerAvailable(model::AgentProvider provider) const
    {
        Q_UNUSED(provider)
        return false;
    }
    // The context handed to a provider's connector; none for the path means the selected
    // workspace's folder.
    virtual agents::ProviderConnectorContext connectorContext(
        model::AgentProvider provider, const std::optional<QString> &workspacePath) const
    {
        Q_UNUSED(provider)
        Q_UNUSED(workspacePath)
        return {};
    }
    // Builds and starts a client of the provider for the thread; `afterReady` runs once
    // it is ready.
    virtual void startClient(model::AgentProvider provider, const ThreadExecutionKey &key,
        const std::optional<QUuid> &runID, int startupAttempt, std::function<void()> afterReady)
    {
        Q_UNUSED(provider)
        Q_UNUSED(key)
        Q_UNUSED(runID)
        Q_UNUSED(startupAttempt)
        Q_UNUSED(afterReady)
    }
};

} // namespace kestrove::engine
