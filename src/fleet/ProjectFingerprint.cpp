/*
 * Flattens a Git snapshot into one line of text for comparison by plain equality; files keep the
 * snapshot's order, so the same files in another order give another text.
 */
#include "fleet/ProjectFingerprint.h"

#include <QStringList>

namespace kestrove::fleet {

QString projectFingerprint(const model::GitWorkspaceSnapshot &snapshot)
{
    QStringList items;
    items.reserve(snapshot.files.size() + 1);
    items.append(snapshot.branch);
    for (const auto &file : snapshot.files) {
        items.append(file.status + QLatin1Char(':') + file.path + QLatin1Char(':')
            + QString::number(file.additions.value_or(0)) + QLatin1Char(':')
            + QString::number(file.deletions.value_or(0)));
    }
    return items.join(QLatin1Char('|'));
}

} // namespace kestrove::fleet
