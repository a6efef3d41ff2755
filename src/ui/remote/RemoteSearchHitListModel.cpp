/*
 * Backs the search results list: the owner passes a whole new list to update(), and views read it
 * back one field at a time through data(), under the names roleNames() gives.
 */
#include "ui/remote/RemoteSearchHitListModel.h"

namespace kestrove::ui::remote {

QVariant RemoteSearchHitListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index or a row past the end gives an empty QVariant, as does a role the switch
    // lacks.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const RemoteSearchHitRow &row = m_rows.at(index.row());
    switch (role) {
    case HitIdRole:
        return row.id;
    case WorkspaceIdRole:
        return row.workspaceID;
    case ThreadIdRole:
        return row.threadID;
    case EntryIdRole:
        return row.entryID;
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case ProjectLineRole:
        return row.projectLine;
    case SnippetRole:
        return row.snippet;
    case TimeRole:
        return row.time;
    case IconRole:
        return row.icon;
    case TooltipRole:
        return row.tooltip;
    case IsMessageRole:
        return row.isMessage;
    }
    return {};
}

QHash<int, QByteArray> RemoteSearchHitListModel::roleNames() const
{
    // IconRole is published as "symbol", so a delegate that asks for "icon" finds nothing.
    return { { HitIdRole, "hitId" }, { WorkspaceIdRole, "workspaceId" },
        { ThreadIdRole, "threadId" }, { EntryIdRole, "entryId" }, { TitleRole, "title" },
        { ProjectLineRole, "projectLine" }, { SnippetRole, "snippet" }, { TimeRole, "time" },
        { IconRole, "symbol" }, { TooltipRole, "tooltip" }, { IsMessageRole, "isMessage" } };
}

void RemoteSearchHitListModel::update(QList<RemoteSearchHitRow> rows)
{
    // countChanged goes out only when sync() returns true, not on every update.
    if (sync(std::move(rows)))
        Q_EMIT countChanged();
}

} // namespace kestrove::ui::remote
