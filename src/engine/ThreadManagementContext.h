/*
 * Declares the calls through which the thread operations read and change the model. The reading
 * side offers the workspace list, the selection and the runtimes kept per workspace and thread.
 * The changing side replaces the whole list or alters one thread, and saving is a separate call
 * that the caller makes afterwards. A state shown on screen may not have a runtime yet, so
 * `attachShownState` comes before a lookup that must find it.
 */
#pragma once

#include "engine/ThreadExecutionKey.h"
#include "engine/ThreadExecutionRuntime.h"
#include "model/AppSection.h"
#include "model/ChatThread.h"
#include "model/ConnectionState.h"
#include "model/Workspace.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::engine {

// What `ThreadManagement` needs of the model that owns it: the workspace list and its saving, the
// selection, the shown run state and the remote broadcast. The model implements it; the helper
// holds nothing more of its owner.
class ThreadManagementContext
{
public:
    virtual void attachShownState() = 0;
    virtual void broadcastRemoteSnapshot() = 0;
    virtual model::ConnectionState connectionState() const = 0;
    virtual const QHash<ThreadExecutionKey, std::shared_ptr<ThreadExecutionRuntime>> &
    executions() const = 0;
    // A non-owning pointer, null when the key has no runtime. Don't use it after `removeExecution`
    // for the same key.
    virtual ThreadExecutionRuntime *existingExecution(const ThreadExecutionKey &key) const = 0;
    virtual std::optional<model::Workspace> generalWorkspace() const = 0;
    virtual bool isGeneralWorkspace(const model::Workspace &workspace) const = 0;
    virtual QDateTime now() const = 0;
    // Callers pass no key to detach the screen from a thread they are about to move away from or
    // have deleted.
    virtual void publishExecution(const std::optional<ThreadExecutionKey> &key) = 0;
    virtual void refreshGitSnapshot() = 0;
    virtual void reloadProjectContext(const model::Workspace &workspace) = 0;
    virtual bool remoteEnabled() const = 0;
    virtual void removeExecution(const ThreadExecutionKey &key) = 0;
    virtual void saveWorkspaces() = 0;
    // Both ids are empty when no workspace is left to select.
    virtual bool selectExecution(
        const std::optional<QUuid> &workspaceID, const std::optional<QUuid> &threadID)
        = 0;
    virtual model::AppSection selectedSection() const = 0;
    virtual std::optional<QUuid> selectedThreadID() const = 0;
    virtual std::optional<model::Workspace> selectedWorkspace() const = 0;
    virtual std::optional<QUuid> selectedWorkspaceID() const = 0;
    // An empty value clears the message.
    virtual void setErrorMessage(std::optional<QString> message) = 0;
    virtual void setSelectedSection(model::AppSection section) = 0;
    // Taken by value, so callers can move their edited copy in.
    virtual void setWorkspaces(QList<model::Workspace> workspaces) = 0;
    virtual std::optional<ThreadExecutionKey> shownExecutionKey() const = 0;
    virtual void updateThreadListing(
        const ThreadExecutionKey &key, const std::function<void(model::ChatThread &)> &mutation)
        = 0;
    virtual const QList<model::Workspace> &workspaces() const = 0;

protected:
    // Protected and not virtual: the model cannot be deleted through a pointer to this interface.
    ~ThreadManagementContext() = default;
};

} // namespace kestrove::engine
