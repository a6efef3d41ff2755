#pragma once

#include "model/ChatEntry.h"
#include "model/TaskWorkspaceMode.h"
#include "model/WorkspaceCheckpoint.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrove::safety {

// The rules a thread's checkpoints and isolation follow, for the engine that keeps the
// threads: labels, the bounded newest-first list, the rewind of the transcript, the
// folder a thread works in, and the texts shown when an operation fails.
class TaskCheckpoints
{
public:
    static constexpr qsizetype kMaxCheckpoints = 50;
    static constexpr qsizetype kAutomaticLabelCharacters = 48;

    static inline const QString kRecoveryLabel = QStringLiteral("Before rewind");
    static inline const QString kCreateFailedPrefix
        = QStringLiteral("Could not create a checkpoint: ");
    static inline const QString kRestoreFailedPrefix
        = QStringLiteral("Could not restore the checkpoint: ");
    static inline const QString kIsolateFailedPrefix
        = QStringLiteral("Could not isolate this task: ");
    static inline const QString kStaysIsolatedMessage = QStringLiteral(
        "This task stays isolated so its changes cannot be lost. Open a new shared task, or "
        "merge the worktree from Terminal after reviewing its changes.");

    // "Before: " and the first 48 characters of the prompt.
    static QString automaticLabel(const QString &prompt);
    // Puts `checkpoint` first and keeps the newest 50 (older archives stay on disk).
    static void insertNewest(QList<model::WorkspaceCheckpoint> &checkpoints,
        const model::WorkspaceCheckpoint &checkpoint);
    // A rewind keeps the entries that existed when the checkpoint was taken.
    static void rewindEntries(QList<model::ChatEntry> &entries, qint64 conversationEntryCount);
    // The folder a thread's agents, hooks and checkpoints work in: its worktree while that
    // still exists, else the project folder.
    static QString executionPath(const QString &workspacePath, model::TaskWorkspaceMode mode,
        const std::optional<QString> &isolatedWorkspacePath);
};

} // namespace kestrove::safety
