/*
 * Declares the calls through which checkpoint, rewind and worktree work reaches its owner: reading
 * the selection, the runtimes and the review notes, and publishing a busy flag, an error text or a
 * changed run. Each call is pure virtual, so the header carries no behaviour or state of its own.
 */
#pragma once

#include "engine/ThreadExecutionKey.h"
#include "engine/ThreadExecutionRuntime.h"
#include "engine/ThreadStore.h"
#include "model/ChatThread.h"
#include "model/ConnectionState.h"
#include "model/ReviewAnnotation.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::engine {

// Declared only, because turnPipeline() returns a reference and needs no full type; a source that
// calls through it includes engine/TurnPipelineShare.h itself.
class TurnPipelineShare;

// What `CheckpointOperations` needs of the model that owns it: the selected thread, its runtime and
// the review annotations. The model implements it; the helper holds nothing more of its owner.
class CheckpointOperationsContext : public ThreadStore
{
public:
    virtual void attachShownState() = 0;
    virtual model::ConnectionState connectionState() const = 0;
    virtual ThreadExecutionRuntime *existingExecution(const ThreadExecutionKey &key) const = 0;
    virtual QDateTime now() const = 0;
    virtual void publishExecution(const std::optional<ThreadExecutionKey> &key) = 0;
    virtual void refreshGitSnapshot() = 0;
    virtual void removeExecution(const ThreadExecutionKey &key) = 0;
    virtual const QList<model::ReviewAnnotation> &reviewAnnotations() const = 0;
    virtual std::optional<ThreadExecutionKey> selectedKey() const = 0;
    virtual std::optional<model::ChatThread> selectedThread() const = 0;
    virtual std::optional<QUuid> selectedThreadID() const = 0;
    virtual std::optional<QUuid> selectedWorkspaceID() const = 0;
    virtual void setErrorMessage(std::optional<QString> message) = 0;
    virtual void setReviewAnnotations(QList<model::ReviewAnnotation> annotations) = 0;
    virtual void setTaskSafetyWorking(bool working) = 0;
    virtual std::optional<ThreadExecutionKey> shownExecutionKey() const = 0;
    virtual TurnPipelineShare &turnPipeline() const = 0;

protected:
    // Protected, so code that holds this interface cannot delete the model through it.
    ~CheckpointOperationsContext() = default;
};

} // namespace kestrove::engine
