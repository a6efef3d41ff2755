/*
 * Applies the rules for a thread's checkpoint list, transcript and working folder. The list and
 * transcript methods change the caller's list in place.
 */
#include "safety/TaskCheckpoints.h"

#include "model/Graphemes.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace kestrove::safety {

QString TaskCheckpoints::automaticLabel(const QString &prompt)
{
    return QStringLiteral("Before: ") + model::graphemePrefix(prompt, kAutomaticLabelCharacters);
}

void TaskCheckpoints::insertNewest(
    QList<model::WorkspaceCheckpoint> &checkpoints, const model::WorkspaceCheckpoint &checkpoint)
{
    // The newest sits at index 0, so cutting the tail drops the oldest: a 51st checkpoint pushes
    // out the last one.
    checkpoints.prepend(checkpoint);
    if (checkpoints.size() > kMaxCheckpoints)
        checkpoints.resize(kMaxCheckpoints);
}

void TaskCheckpoints::rewindEntries(QList<model::ChatEntry> &entries, qint64 conversationEntryCount)
{
    // With 10 entries a count of 4 keeps the first four. A negative count, or one not below the
    // size, leaves the transcript alone.
    if (conversationEntryCount >= 0 && conversationEntryCount < entries.size())
        entries.resize(qsizetype(conversationEntryCount));
}

QString TaskCheckpoints::executionPath(const QString &workspacePath, model::TaskWorkspaceMode mode,
    const std::optional<QString> &isolatedWorkspacePath)
{
    if (mode == model::TaskWorkspaceMode::isolated && isolatedWorkspacePath) {
        struct stat st;
        if (::lstat(QFile::encodeName(*isolatedWorkspacePath).constData(), &st) == 0)
            return *isolatedWorkspacePath;
    }
    return workspacePath;
}

} // namespace kestrove::safety
