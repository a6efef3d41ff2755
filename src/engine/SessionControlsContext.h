/*
 * Declares an abstract interface of pure virtual accessors, through which a helper reads and
 * changes its owner's state without including the owner's header. Selection reads return optionals
 * by value, while the option, usage and workspace reads return const references into storage held
 * elsewhere. Writes go through the setters and `updateActiveThread`.
 */
#pragma once

#include "agents/AgentClient.h"
#include "engine/ThreadExecutionKey.h"
#include "engine/ThreadExecutionRuntime.h"
#include "model/AgentProvider.h"
#include "model/ChatThread.h"
#include "model/ProviderModelOption.h"
#include "model/ProviderRoutingMode.h"
#include "model/ProviderUsage.h"
#include "model/Workspace.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::platform {
class UserDefaults;
}

namespace kestrove::engine {

class TurnPipelineShare;
class ProviderSetupShare;

// What `SessionControls` needs of the model that owns it: the selected thread and its run state,
// the provider usage and model options, the settings. The model implements it; the helper holds
// nothing more of its owner.
class SessionControlsContext
{
public:
    virtual std::optional<model::AgentProvider> activeProvider() const = 0;
    virtual bool canChangePermissionMode() const = 0;
    // A shared pointer, so a caller that keeps its copy keeps the client object alive even after
    // the runtime holding it is dropped.
    virtual std::shared_ptr<agents::AgentClient> client() const = 0;
    virtual platform::UserDefaults &defaults() const = 0;
    virtual ThreadExecutionRuntime *existingExecution(const ThreadExecutionKey &key) const = 0;
    virtual const QMap<model::AgentProvider, QList<model::ProviderModelOption>> &
    providerModelOptions() const = 0;
    virtual ProviderSetupShare &providerSetup() const = 0;
    virtual const QMap<model::AgentProvider, model::ProviderUsage> &providerUsage() const = 0;
    virtual void resetConnection() = 0;
    virtual model::ProviderRoutingMode routingMode() const = 0;
    virtual void saveWorkspaces() = 0;
    virtual std::optional<ThreadExecutionKey> selectedKey() const = 0;
    virtual std::optional<model::ChatThread> selectedThread() const = 0;
    virtual std::optional<model::Workspace> selectedWorkspace() const = 0;
    virtual void setErrorMessage(std::optional<QString> message) = 0;
    // Takes the whole map, not one provider's list: to change a single list, copy
    // `providerModelOptions()`, edit the copy and pass it back, or the other providers' lists are
    // lost.
    virtual void setProviderModelOptions(
        QMap<model::AgentProvider, QList<model::ProviderModelOption>> options)
        = 0;
    virtual void setProviderUsage(QMap<model::AgentProvider, model::ProviderUsage> usage) = 0;
    virtual void setUsageResetInProgress(bool running) = 0;
    virtual std::optional<ThreadExecutionKey> shownExecutionKey() const = 0;
    virtual TurnPipelineShare &turnPipeline() const = 0;
    // `selectedThread()` hands out a value, so edits to that result stay local; a lasting change
    // belongs in `mutation`.
    virtual void updateActiveThread(const std::function<void(model::ChatThread &)> &mutation) = 0;
    virtual bool usageResetInProgress() const = 0;
    virtual const QList<model::Workspace> &workspaces() const = 0;

protected:
    // Protected and not virtual: nobody can delete the owner through this interface, so its
    // lifetime stays outside the helper's control.
    ~SessionControlsContext() = default;
};

} // namespace kestrove::engine
