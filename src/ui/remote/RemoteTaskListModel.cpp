/*
 * Supplies a list of host tasks to a view, one value per row and role. The presenter side hands
 * complete lists to update, and the base's sync works them into the stored rows. Values come from
 * the row as stored, except the time line, which is worded on reading, so refreshTimes only
 * announces that role again and changes no row.
 */
#include "ui/remote/RemoteTaskListModel.h"

#include "model/RelativeTimeText.h"
#include "platform/Clock.h"

namespace kestrove::ui::remote {

QString RemoteTaskRow::secondLineText() const
{
    // A set updatedAt wins over any text in secondLine, so a row that shows its run's label must
    // leave it unset.
    if (!updatedAt)
        return secondLine;
    return model::relativeTimeText(
        *updatedAt, platform::Clock::shared()->now(), model::RelativeTimeStyle::list);
}

RemoteTaskListModel::RemoteTaskListModel(const QString &workspaceID, bool archived, QObject *parent)
    : RemoteRowList(parent)
    , m_workspaceID(workspaceID)
    , m_archived(archived)
{
}

QVariant RemoteTaskListModel::data(const QModelIndex &index, int role) const
{
    // QList::at needs a row inside the list, so other indexes get an invalid QVariant.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    return rowData(m_rows.at(index.row()), role);
}

QVariant RemoteTaskListModel::rowData(const RemoteTaskRow &row, int role)
{
    switch (role) {
    case ThreadIdRole:
        return row.threadID;
    case WorkspaceIdRole:
        return row.workspaceID;
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case IsPinnedRole:
        return row.isPinned;
    case IsArchivedRole:
        return row.isArchived;
    // Fixed answers for roles the shared row reads but RemoteTaskRow has no field for.
    case ImportedRole:
        return false;
    case QueuedCountRole:
        return row.queuedCount;
    case QueueHelpRole:
    case ProviderSymbolRole:
        return QString();
    case SecondLineRole:
        return row.secondLineText();
    case SecondLineToneRole:
        return row.secondLineTone;
    case StatusRole:
        return row.status;
    case SelectedRole:
        return row.selected;
    }
    return {};
}

QHash<int, QByteArray> RemoteTaskListModel::names()
{
    return { { ThreadIdRole, "threadId" }, { WorkspaceIdRole, "workspaceId" },
        { TitleRole, "title" }, { IsPinnedRole, "isPinned" }, { IsArchivedRole, "isArchived" },
        { ImportedRole, "imported" }, { QueuedCountRole, "queuedCount" },
        { QueueHelpRole, "queueHelp" }, { SecondLineRole, "secondLine" },
        { SecondLineToneRole, "secondLineTone" }, { StatusRole, "status" },
        { ProviderSymbolRole, "providerSymbol" }, { SelectedRole, "selected" } };
}

void RemoteTaskListModel::update(QList<RemoteTaskRow> rows)
{
    if (sync(std::move(rows)))
        Q_EMIT countChanged();
}

void RemoteTaskListModel::refreshTimes()
{
    // With no rows the last index would be index(-1), which is invalid; with three rows the range
    // is 0 to 2.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { SecondLineRole });
}

} // namespace kestrove::ui::remote
