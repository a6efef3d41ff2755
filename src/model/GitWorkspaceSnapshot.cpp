/*
 * Derives display labels and line totals from the per-file data of a Git snapshot; it runs no Git
 * itself.
 */
#include "model/GitWorkspaceSnapshot.h"

namespace kestrove::model {

QString GitChangedFile::statusLabel() const
{
    // The order decides when two codes meet: "RM" gives R, "AD" gives A, "UD" gives D, and " M"
    // falls through to M.
    if (status.contains(QLatin1Char('R')))
        return QStringLiteral("R");
    if (status.contains(QLatin1Char('A')) || status == QLatin1String("??"))
        return QStringLiteral("A");
    if (status.contains(QLatin1Char('D')))
        return QStringLiteral("D");
    if (status.contains(QLatin1Char('U')))
        return QStringLiteral("U");
    return QStringLiteral("M");
}

std::optional<QString> GitChangedFile::changeSummary() const
{
    if (!additions || !deletions)
        return std::nullopt;
    return QStringLiteral("+%1 \u2212%2").arg(*additions).arg(*deletions);
}

GitWorkspaceSnapshot GitWorkspaceSnapshot::unavailable()
{
    GitWorkspaceSnapshot snapshot;
    // A constant time, rather than the current one, keeps two unavailable snapshots equal under
    // operator==.
    snapshot.refreshedAt = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return snapshot;
}

qint64 GitWorkspaceSnapshot::additions() const
{
    qint64 sum = 0;
    // A file without a count adds 0, so counts of 5, none and 2 give 7.
    for (const auto &file : files)
        sum += file.additions.value_or(0);
    return sum;
}

qint64 GitWorkspaceSnapshot::deletions() const
{
    qint64 sum = 0;
    for (const auto &file : files)
        sum += file.deletions.value_or(0);
    return sum;
}

} // namespace kestrove::model
