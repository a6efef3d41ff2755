#pragma once

#include "engine/ThreadStore.h"
#include "model/Workspace.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::engine {

class TurnPipelineShare;

// What `ForkAndCompare` needs of the model that owns it: the workspace list and its saving, the
// selection, the prompt pipeline. The model implements it; the helper holds nothing more of its
// owner.
class ForkAndCompareContext : public ThreadStore
{
public:
    virtual QDateTime now() const = 0;
    virtual bool selectExecution(
        const std::optional<QUuid> &workspaceID, const std::optional<QUuid> &threadID)
        = 0;
    virtual std::optional<QUuid> selectedThreadID() const = 0;
    virtual std::optional<QUuid> selectedWorkspaceID() const = 0;
    virtual void setErrorMessage(std::optional<QString> message) = 0;
    virtual void setWorkspaces(QList<model::Workspace> workspaces) = 0;
    virtual TurnPipelineShare &turnPipeline() const = 0;

protected:
    ~ForkAndCompareContext() = default;
};

} // namespace kestrove::engine
