#pragma once

#include "model/GitWorkspaceSnapshot.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>

namespace kestrove::safety {

// Reads the Git state of one folder for the changes view: branch, changed files with
// line counts, and the staged and unstaged diff text. Never fails: a folder outside a
// work tree gives the unavailable snapshot; a failing status command is reported inside.
class GitWorkspaceService
{
public:
    struct LineCounts
    {
        qint64 additions = 0;
        qint64 deletions = 0;
        bool operator==(const LineCounts &) const = default;
    };

    static constexpr qint64 kOutputLimit = 500000;
    static constexpr qint64 kWorkingDiffLimit = 180000;
    static constexpr qint64 kStagedDiffLimit = 120000;

    static QFuture<model::GitWorkspaceSnapshot> snapshot(const QString &folder);
    // Blocking form, for worker threads.
    static model::GitWorkspaceSnapshot snapshotNow(const QString &folder);
    // Whether `folder` lies inside a Git work tree.
    static QFuture<bool> isRepositoryInBackground(const QString &folder);
    static bool isRepository(const QString &folder); // blocking form

    // `git diff --numstat` output (NUL- or newline-separated) → counts per path; a path
    // listed twice gets the sums.
    static QHash<QString, LineCounts> parseNumstat(const QString &text);
    // `git status --porcelain=v1` output → changed files, in file-browser order.
    static QList<model::GitChangedFile> parseStatus(
        const QString &text, const QHash<QString, LineCounts> &stats);
    // Case-insensitive order that compares runs of digits by their value (file9 < file10).
    static int naturalCompare(const QString &a, const QString &b);
};

} // namespace kestrove::safety
