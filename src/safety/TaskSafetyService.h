#pragma once

#include "model/WorkspaceCheckpoint.h"
#include "safety/TaskSafetyError.h"

#include <QFuture>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::safety {

// Checkpoint archives of a project's Git work tree (the committed revision plus staged,
// unstaged and untracked changes), their restore, and isolated worktrees for single
// tasks. Stateless: callers pass ids and folders. Everything it stores lives under
// "TaskSafety" in the data folder and is never deleted by the application.
//
// The asynchronous forms run on the safety workers; the `...Now` forms block and are
// for code that already runs on a worker.
class TaskSafetyService
{
public:
    struct CaptureRequest
    {
        QUuid workspaceID;
        QUuid threadID;
        QString workspacePath;
        QString label;
        model::WorkspaceCheckpointKind kind = model::WorkspaceCheckpointKind::manual;
        qint64 entryCount = 0;
        std::optional<QString> sourceMessageID;
    };

    static QFuture<TaskSafetyResult<model::WorkspaceCheckpoint>> captureCheckpoint(
        const CaptureRequest &request);
    static QFuture<std::optional<TaskSafetyError>> restore(
        const model::WorkspaceCheckpoint &checkpoint, const QString &workspacePath);
    static QFuture<TaskSafetyResult<QString>> createIsolatedWorktree(
        const QUuid &workspaceID, const QUuid &threadID, const QString &sourcePath);

    static TaskSafetyResult<model::WorkspaceCheckpoint> captureCheckpointNow(
        const CaptureRequest &request);
    // Checks that both patches apply to the checkpoint's base revision before the work
    // tree is touched; a checkpoint that cannot be restored leaves the folder as it was.
    static std::optional<TaskSafetyError> restoreNow(
        const model::WorkspaceCheckpoint &checkpoint, const QString &workspacePath);
    // Returns the folder to work in: the worktree's root, or for a project in a subfolder
    // of its repository the same subfolder inside the worktree.
    static TaskSafetyResult<QString> createIsolatedWorktreeNow(
        const QUuid &workspaceID, const QUuid &threadID, const QString &sourcePath);

    // The support folder, created (mode 0700) on every call.
    static TaskSafetyResult<QString> supportRoot();
    // Creates `path` and its missing parents with mode 0700 and sets 0700 on `path`.
    static std::optional<TaskSafetyError> secureDirectory(const QString &path);
    // Copies the untracked, not ignored files of `projectPath` into `destination` at their
    // relative paths; returns how many paths Git listed.
    static TaskSafetyResult<int> copyUntracked(
        const QString &projectPath, const QString &destination);
};

} // namespace kestrove::safety
