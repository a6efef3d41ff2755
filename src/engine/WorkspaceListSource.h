#pragma once

#include "model/Workspace.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace kestrove::engine {

// What `WorkspaceListModel` needs of the model that owns it: the workspace list and the selected
// workspace. The model implements it; the helper holds nothing more of its owner.
class WorkspaceListSource
{
public:
    virtual bool isGeneralWorkspace(const model::Workspace &workspace) const = 0;
    virtual std::optional<QUuid> selectedWorkspaceID() const = 0;
    virtual const QList<model::Workspace> &workspaces() const = 0;

protected:
    ~WorkspaceListSource() = default;
};

} // namespace kestrove::engine
