#include "ui/remote/RemoteSidebarListModel.h"

namespace kestrove::ui::remote {

RemoteSidebarRow RemoteSidebarRow::top()
{
    return {};
}

namespace {

// A row that stands for its project: its header, or its archived toggle.
RemoteSidebarRow projectRow(RemoteSidebarRow::Kind kind, const RemoteProjectRow &project)
{
    RemoteSidebarRow row;
    row.kind = kind;
    row.project = project;
    return row;
}

} // namespace

RemoteSidebarRow RemoteSidebarRow::header(const RemoteProjectRow &project)
{
    return projectRow(Kind::project, project);
}

RemoteSidebarRow RemoteSidebarRow::archivedToggle(const RemoteProjectRow &project)
{
    return projectRow(Kind::archivedToggle, project);
}

RemoteSidebarRow RemoteSidebarRow::of(RemoteTaskRow task)
{
    RemoteSidebarRow row;
    row.kind = Kind::task;
    row.shared = std::make_shared<const RemoteTaskRow>(std::move(task));
    return row;
}

RemoteSidebarRow RemoteSidebarRow::of(
    const std::shared_ptr<const QList<RemoteTaskRow>> &tasks, qsizetype at)
{
    RemoteSidebarRow row;
    row.kind = Kind::task;
    row.shared = std::shared_ptr<const RemoteTaskRow>(tasks, &tasks->at(at));
    return row;
}

const RemoteTaskRow &RemoteSidebarRow::task() const
{
    static const RemoteTaskRow none;
    return shared ? *shared : none;
}

RemoteSidebarKey RemoteSidebarRow::key() const
{
    if (kind == Kind::task)
        return { int(kind), shared->workspaceID, shared->threadID };
    return { int(kind), project.id, {} };
}

bool RemoteSidebarRow::operator==(const RemoteSidebarRow &other) const
{
    return kind == other.kind && project == other.project
        && (shared == other.shared || task() == other.task());
}

namespace {

// The roles of a task row, by the task list's role of the same name.
const QHash<int, int> &taskRoles()
{
    static const QHash<int, int> roles = [] {
        QHash<int, int> map { { Qt::DisplayRole, Qt::DisplayRole } };
        const QHash<int, QByteArray> tasks = RemoteTaskListModel::names();
        const QHash<int, QByteArray> own = RemoteSidebarListModel::names();
        for (auto it = own.cbegin(); it != own.cend(); ++it) {
            if (const int role = tasks.key(it.value()))
                map.insert(it.key(), role);
        }
        return map;
    }();
    return roles;
}

} // namespace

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
        if (!task)
            return row.project.id;
        break;
    case Qt::DisplayRole:
        if (!task)
            return row.project.name;
        break;
    case IsPinnedRole:
        if (!task)
            return row.project.isPinned;
        break;
    case NameRole:
        return row.project.name;
    case ExpandedRole:
        return row.project.expanded;
    case ShowArchivedRole:
        return row.project.showArchived;
    case ArchivedCountRole:
        return row.project.archivedCount;
    }
    // Every other role is the task's (a row of another kind gives an empty task's).
    const int taskRole = taskRoles().value(role);
    return taskRole ? RemoteTaskListModel::rowData(row.task(), taskRole) : QVariant();
}

QHash<int, QByteArray> RemoteSidebarListModel::names()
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

void RemoteSidebarListModel::refreshTimes()
{
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { SecondLineRole });
}

int RemoteSidebarListModel::selectedRow() const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).task().selected)
            return int(i);
    }
    return -1;
}

} // namespace kestrove::ui::remote
