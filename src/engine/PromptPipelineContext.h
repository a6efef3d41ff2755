/*
 * Defines the abstract interface through which a prompt turn reads and changes the application
 * state its owner holds. Nothing is stored here: the operations are pure virtual, so storage and
 * lifetime stay with the implementer. Per-thread work is addressed by ThreadExecutionKey, while
 * the current selection comes back as optionals that may be empty. Some getters return references
 * into the owner's state and others return copies, so changes go through a setter or
 * updateActiveThread.
 */
#pragma once

#include "agents/AgentClient.h"
#include "agents/LocalRuntimeService.h"
#include "engine/PermissionOwner.h"
#include "engine/ThreadExecutionKey.h"
#include "engine/ThreadExecutionRuntime.h"
#include "engine/ThreadStore.h"
#include "model/AgentProvider.h"
#include "model/AppSection.h"
#include "model/ChatThread.h"
#include "model/ConnectionState.h"
#include "model/GrokPermissionMode.h"
#include "model/PermissionRequest.h"
#include "model/ProjectContextProfile.h"
#include "model/ProviderModelOption.h"
#include "model/ProviderRoutingMode.h"
#include "model/ProviderUsage.h"
#include "model/TaskWorkflowMode.h"
#include "model/UsageLedgerEvent.h"
#include "model/Workspace.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::engine {

// The interface only names these two as reference types, so declarations suffice; a source file
// that calls into them includes their headers itself.
class ImagineShare;
class CheckpointOperations;

// What `PromptPipeline` needs of the model that owns it: the threads and their runtimes, the
// selection, the modes and the provider records. The model implements it; the helper holds nothing
// more of its owner.
class PromptPipelineContext : public ThreadStore
{
public:
    virtual std::optional<model::AgentProvider> activeProvider() const = 0;
    virtual void broadcastRemoteSnapshot() = 0;
    virtual void cancelImagine() = 0;
    virtual CheckpointOperations &checkpoints() const = 0;
    virtual std::shared_ptr<agents::AgentClient> client() const = 0;
    virtual model::ConnectionState connectionState() const = 0;
    // Returns a reference, so an implementation must have a runtime to hand back for the key.
    // existingExecution is const and returns a pointer, which lets it answer null instead.
    virtual ThreadExecutionRuntime &execution(const ThreadExecutionKey &key) = 0;
    virtual const QHash<ThreadExecutionKey, std::shared_ptr<ThreadExecutionRuntime>> &
    executions() const = 0;
    virtual ThreadExecutionRuntime *existingExecution(const ThreadExecutionKey &key) const = 0;
    virtual void flushWorkspaceSaves() = 0;
    virtual ImagineShare &imagine() const = 0;
    virtual const agents::LocalRuntimeStatus &localRuntimeStatus() const = 0;
    virtual QDateTime now() const = 0;
    virtual model::GrokPermissionMode permissionMode() const = 0;
    virtual PermissionOwner permissionOwner() const = 0;
    virtual std::optional<model::PermissionRequest> permissionRequest() const = 0;
    virtual const model::ProjectContextProfile &projectContext() const = 0;
    virtual bool providerAllowed(model::AgentProvider provider) const = 0;
    virtual const QMap<model::AgentProvider, QList<model::ProviderModelOption>> &
    providerModelOptions() const = 0;
    virtual const QMap<model::AgentProvider, model::ProviderUsage> &providerUsage() const = 0;
    virtual void publishExecutionIfSelected(const ThreadExecutionKey &key) = 0;
    virtual void recordPermissionMode(model::GrokPermissionMode mode) = 0;
    virtual void refreshGitSnapshot() = 0;
    virtual model::ProviderRoutingMode routingMode() const = 0;
    virtual std::optional<ThreadExecutionKey> selectedKey() const = 0;
    virtual model::AppSection selectedSection() const = 0;
    virtual std::optional<model::ChatThread> selectedThread() const = 0;
    virtual std::optional<model::Workspace> selectedWorkspace() const = 0;
    // An empty optional never equals a real id, so with nothing selected loadProjectContext takes
    // its background path.
    virtual std::optional<QUuid> selectedWorkspaceID() const = 0;
    virtual void sendRemoteTaskEvent(
        const QString &kind, const QString &message, const ThreadExecutionKey &key)
        = 0;
    virtual void setPermissionOwner(PermissionOwner owner) = 0;
    virtual void setPermissionRequest(std::optional<model::PermissionRequest> request) = 0;
    // Takes the map for all providers, not one entry, so a caller changing one provider passes the
    // others along too.
    virtual void setProviderModelOptions(
        QMap<model::AgentProvider, QList<model::ProviderModelOption>> options)
        = 0;
    virtual void setProviderUsage(QMap<model::AgentProvider, model::ProviderUsage> usage) = 0;
    virtual void setSelectedSection(model::AppSection section) = 0;
    virtual void setUsageLedger(QList<model::UsageLedgerEvent> ledger) = 0;
    virtual void setUsageResetInProgress(bool running) = 0;
    virtual bool taskletConfigured() const = 0;
    virtual const std::optional<QUrl> &taskletWebhookURL() const = 0;
    // The callback edits the thread through a reference. selectedThread returns a copy, and edits
    // to that copy do not reach the owner.
    virtual void updateActiveThread(const std::function<void(model::ChatThread &)> &mutation) = 0;
    virtual const QList<model::UsageLedgerEvent> &usageLedger() const = 0;
    virtual bool usageResetInProgress() const = 0;
    virtual model::TaskWorkflowMode workflowMode() const = 0;

protected:
    // Protected and non-virtual: deleting through a PromptPipelineContext pointer does not
    // compile, so holders of the interface cannot own the model.
    ~PromptPipelineContext() = default;
};

} // namespace kestrove::engine
