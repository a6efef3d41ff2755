#pragma once

#include "model/AppSection.h"
#include "model/Workspace.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

#include <optional>

namespace kestrove::engine {

// What `RunActivities` needs of the model that owns it: the workspace list, the selection and the
// section. The model implements it; the helper holds nothing more of its owner.
class RunActivitiesContext
{
public:
    virtual bool isGeneralWorkspace(const model::Workspace &workspace) const = 0;
    virtual QDateTime now() const = 0;
    virtual void selectThread(const QUuid &threadID, const QUuid &workspaceID) = 0;
    virtual model::AppSection selectedSection() const = 0;
    virtual std::optional<QUuid> selectedThreadID() const = 0;
    virtual std::optional<QUuid> selectedWorkspaceID() const = 0;
    virtual void setSelectedSection(model::AppSection section) = 0;
    virtual const QList<model::Workspace> &workspaces() const = 0;

protected:
    ~RunActivitiesContext() = default;
};

} // namespace kestrove::engine
