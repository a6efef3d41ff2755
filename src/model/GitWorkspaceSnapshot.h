#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kestrove::model {

// One changed file as Git's porcelain status and per-file line counts report it.
struct GitChangedFile
{
    QString path;
    QString status;
    std::optional<qint64> additions;
    std::optional<qint64> deletions;

    // One letter: R, A (also for "??"), D, U, else M, in that order of precedence.
    QString statusLabel() const;
    // "+<additions> −<deletions>" (U+2212), absent when either count is absent.
    std::optional<QString> changeSummary() const;
    bool operator==(const GitChangedFile &) const = default;
};

// The Git state of a project folder.
struct GitWorkspaceSnapshot
{
    bool isRepository = false;
    QString branch;
    QList<GitChangedFile> files;
    QString diff;
    std::optional<QString> error;
    QDateTime refreshedAt;

    // Used while there is no project or no Git state yet; refreshed in the distant past.
    static GitWorkspaceSnapshot unavailable();
    qint64 additions() const;
    qint64 deletions() const;
    bool operator==(const GitWorkspaceSnapshot &) const = default;
};

} // namespace kestrove::model
