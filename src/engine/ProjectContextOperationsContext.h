#pragma once

#include "model/ProjectContextProfile.h"
#include "model/Workspace.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace kestrove::engine {

// What `ProjectContextOperations` needs of the model that owns it: the selected workspace and its
// published project context. The model implements it; the helper holds nothing more of its owner.
class ProjectContextOperationsContext
{
public:
    virtual void broadcastRemoteSnapshot() = 0;
    virtual bool isGeneralWorkspace(const model::Workspace &workspace) const = 0;
    virtual QDateTime now() const = 0;
    virtual const model::ProjectContextProfile &projectContext() const = 0;
    virtual std::optional<model::Workspace> selectedWorkspace() const = 0;
    virtual std::optional<QUuid> selectedWorkspaceID() const = 0;
    virtual void setErrorMessage(std::optional<QString> message) = 0;
    virtual void updateProjectContext(
        const std::function<void(model::ProjectContextProfile &)> &mutation)
        = 0;
    virtual const QList<model::Workspace> &workspaces() const = 0;

protected:
    ~ProjectContextOperationsContext() = default;
};

} // namespace kestrove::engine
