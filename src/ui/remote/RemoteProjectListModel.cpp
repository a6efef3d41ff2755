/*
 * Serves the host's projects to the sidebar and lays the locally kept open and archived flags over
 * each new set of rows. The two hashes are the source of those flags, and the copies in the rows
 * exist for data() to return. A setter writes the hash first, then refreshFlags copies it into the
 * row and signals.
 */
#include "ui/remote/RemoteProjectListModel.h"

namespace kestrove::ui::remote {

QVariant RemoteProjectListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const RemoteProjectRow &row = m_rows.at(index.row());
    switch (role) {
    case WorkspaceIdRole:
        return row.id;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case IsPinnedRole:
        return row.isPinned;
    case IsGeneralRole:
        return row.isGeneral;
    case ExpandedRole:
        return row.expanded;
    case ShowArchivedRole:
        return row.showArchived;
    case ArchivedCountRole:
        return row.archivedCount;
    }
    return {};
}

QHash<int, QByteArray> RemoteProjectListModel::roleNames() const
{
    return { { WorkspaceIdRole, "workspaceId" }, { NameRole, "name" }, { IsPinnedRole, "isPinned" },
        { IsGeneralRole, "isGeneral" }, { ExpandedRole, "expanded" },
        { ShowArchivedRole, "showArchived" }, { ArchivedCountRole, "archivedCount" } };
}

void RemoteProjectListModel::update(QList<RemoteProjectRow> rows)
{
    // Incoming flags are overwritten before sync, or an open project would arrive as collapsed. An
    // id without an entry reads as false.
    for (RemoteProjectRow &row : rows) {
        row.expanded = m_expanded.value(row.id);
        row.showArchived = m_showArchived.value(row.id);
    }
    if (sync(std::move(rows)))
        Q_EMIT countChanged();
}

void RemoteProjectListModel::setExpanded(const QString &workspaceID, bool expanded)
{
    // Closing a project that was never opened stops here, with no entry and no signal.
    if (m_expanded.value(workspaceID) == expanded)
        return;
    // Entries are never removed, so a project that leaves the list and returns keeps its state.
    m_expanded.insert(workspaceID, expanded);
    refreshFlags(workspaceID);
}

void RemoteProjectListModel::setShowArchived(const QString &workspaceID, bool show)
{
    if (m_showArchived.value(workspaceID) == show)
        return;
    m_showArchived.insert(workspaceID, show);
    refreshFlags(workspaceID);
}

void RemoteProjectListModel::refreshFlags(const QString &workspaceID)
{
    // Only the rows of that project change: the host may list thousands of others.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id != workspaceID)
            continue;
        RemoteProjectRow &row = m_rows[i];
        row.expanded = m_expanded.value(row.id);
        row.showArchived = m_showArchived.value(row.id);
        // Sent after the row is written, since views read it again on this signal; without a role
        // list it covers every role.
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
    // Sent even when no row has this id; the stored flag then applies at the next update that
    // lists the project.
    Q_EMIT flagsChanged();
}

} // namespace kestrove::ui::remote
