#pragma once

#include "engine/CheckpointOperationsContext.h"
#include "engine/ThreadExecutionKey.h"

#include "model/ReviewAnnotation.h"
#include "model/TaskWorkspaceMode.h"
#include "model/WorkspaceCheckpoint.h"

#include "safety/TaskSafetyError.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kestrove::engine {

// The task safety service put to work for one conversation: checkpoints of the folder a
// thread works in, the rewind of the selected thread (project files and transcript), its
// switch to an isolated worktree, and the review notes of the selected task. Main thread
// only; the Git work runs on the safety workers, and the busy flag and error texts are
// published on the model.
class CheckpointOperations : public QObject
{
    Q_OBJECT
public:
    using CheckpointResult = safety::TaskSafetyResult<model::WorkspaceCheckpoint>;

    explicit CheckpointOperations(CheckpointOperationsContext &model, QObject *parent = nullptr);

    // The folder where the thread's agents, hooks and checkpoints work: its worktree while
    // that exists, else its workspace's folder; none when the thread is unknown.
    std::optional<QString> executionPath(const ThreadExecutionKey &key) const;
    // Captures a checkpoint of the thread's folder and puts it first in the thread's list
    // (at most 50 are kept). `done` runs on the main thread, unless the model is gone.
    void captureCheckpoint(const ThreadExecutionKey &key, const QString &label,
        model::WorkspaceCheckpointKind kind, std::function<void(const CheckpointResult &)> done);

    Q_INVOKABLE void createCheckpoint(const QString &label);
    // Rewinds the selected thread: a "Before rewind" recovery checkpoint first, then the
    // project folder and the transcript. Ignored while the thread's agent is working.
    void restoreCheckpoint(const model::WorkspaceCheckpoint &checkpoint);
    void setTaskWorkspaceMode(model::TaskWorkspaceMode mode);
    Q_INVOKABLE void restoreCheckpoint(const QString &checkpointID);
    Q_INVOKABLE void setTaskWorkspaceMode(const QString &mode);

    QList<model::ReviewAnnotation> selectedReviewAnnotations() const;
    void addReviewAnnotation(const QString &filePath, std::optional<qint64> line,
        const QString &body, model::ReviewDecision decision);

private:
    CheckpointOperationsContext &m_model;
};

} // namespace kestrove::engine
