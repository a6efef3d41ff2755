#include "ui/remote/RemoteSidebarListModel.h"

namespace kestrove::ui::remote {

RemoteSidebarRow RemoteSidebarRow::top()
{
    RemoteSidebarRow row;
    row.id = QStringLiteral("top");
    return row;
}

namespace {

// A row that stands for its project: its header, or its archived toggle.
RemoteSidebarRow projectRow(
    RemoteSidebarRow::Kind kind, const QString &prefix, const RemoteProjectRow &project)
{
    RemoteSidebarRow row;
    row.kind = kind;
    row.project = project;
    row.id = prefix + project.id;
    return row;
}

} // namespace

RemoteSidebarRow RemoteSidebarRow::header(const RemoteProjectRow &project)
{
    return projectRow(Kind::project, QStringLiteral("p/"), project);
}

RemoteSidebarRow RemoteSidebarRow::archivedToggle(const RemoteProjectRow &project)
{
    return projectRow(Kind::archivedToggle, QStringLiteral("a/"), project);
}

RemoteSidebarRow RemoteSidebarRow::of(RemoteTaskRow task)
{
    RemoteSidebarRow row;
    row.kind = Kind::task;
    row.id = QStringLiteral("t/") + task.workspaceID + QLatin1Char('/') + task.threadID;
    row.task = std::move(task);
    return row;
}

QVariant RemoteSidebarListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const RemoteSidebarRow &row = m_rows.at(index.row());
    const bool task = row.kind == RemoteSidebarRow::Kind::task;
    switch (role) {
    case KindRole:
        switch (row.kind) {
        case RemoteSidebarRow::Kind::top:
            return QStringLiteral("top");
        case RemoteSidebarRow::Kind::project:
            return QStringLiteral("project");
        case RemoteSidebarRow::Kind::task:
            return QStringLiteral("task");
        case RemoteSidebarRow::Kind::archivedToggle:
            return QStringLiteral("archived");
        }
        return {};
    case WorkspaceIdRole:
        return task ? row.task.workspaceID : row.project.id;
    case Qt::DisplayRole:
        return task ? row.task.title : row.project.name;
    case NameRole:
        return row.project.name;
    case IsPinnedRole:
        return task ? row.task.isPinned : row.project.isPinned;
    case ExpandedRole:
        return row.project.expanded;
    case ShowArchivedRole:
        return row.project.showArchived;
    case ArchivedCountRole:
        return row.project.archivedCount;
    case ThreadIdRole:
        return row.task.threadID;
    case TitleRole:
        return row.task.title;
    case IsArchivedRole:
        return row.task.isArchived;
    case ImportedRole:
        return false;
    case QueuedCountRole:
        return row.task.queuedCount;
    case QueueHelpRole:
    case ProviderSymbolRole:
        return QString();
    case SecondLineRole:
        return row.task.secondLine;
    case SecondLineToneRole:
        return row.task.secondLineTone;
    case StatusRole:
        return row.task.status;
    case SelectedRole:
        return row.task.selected;
    }
    return {};
}

QHash<int, QByteArray> RemoteSidebarListModel::roleNames() const
{
    return { { KindRole, "kind" }, { WorkspaceIdRole, "workspaceId" }, { NameRole, "name" },
        { IsPinnedRole, "isPinned" }, { ExpandedRole, "expanded" },
        { ShowArchivedRole, "showArchived" }, { ArchivedCountRole, "archivedCount" },
        { ThreadIdRole, "threadId" }, { TitleRole, "title" }, { IsArchivedRole, "isArchived" },
        { ImportedRole, "imported" }, { QueuedCountRole, "queuedCount" },
        { QueueHelpRole, "queueHelp" }, { SecondLineRole, "secondLine" },
        { SecondLineToneRole, "secondLineTone" }, { StatusRole, "status" },
        { ProviderSymbolRole, "providerSymbol" }, { SelectedRole, "selected" } };
}

void RemoteSidebarListModel::update(QList<RemoteSidebarRow> rows)
{
    if (sync(std::move(rows)))
        Q_EMIT countChanged();
}

int RemoteSidebarListModel::selectedRow() const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).task.selected)
            return int(i);
    }
    return -1;
}

} // namespace kestrove::ui::remote
