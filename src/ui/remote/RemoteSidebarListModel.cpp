/*
 * Draws projects and tasks as one flat list whose rows are only pointers and places. A
 * RemoteSidebarRow names its spot in the projects' rows or in a RemoteTaskRows, and the text is
 * fetched from there when data(), key() or a comparison asks for it.
 * RemoteSidebarListModel::update() therefore takes the pointed-to objects along with the rows and
 * holds them in m_sources. Task fields pass through remoteTaskRow() and are served by
 * RemoteTaskListModel::rowData(), with the two models' roles matched by name.
 */
#include "ui/remote/RemoteSidebarListModel.h"

#include "ui/remote/RemoteSidebarRules.h"

#include <utility>

namespace kestrove::ui::remote {

using kestrove::remote::RemoteRunActivity;
using kestrove::remote::RemoteThread;
using kestrove::remote::RemoteWorkspace;
namespace rules = RemoteSidebarRules;

RemoteTaskRow remoteTaskRow(
    const RemoteWorkspace &w, const RemoteThread &t, const RemoteRunActivity *run, bool selected)
{
    RemoteTaskRow row;
    row.threadID = t.id;
    row.workspaceID = w.id;
    row.title = t.title;
    row.isPinned = t.isPinned.value_or(false);
    row.isArchived = t.isArchived.value_or(false);
    row.queuedCount = int(t.queuedPrompts.size());
    row.selected = selected;
    if (run) {
        row.status = rules::threadStatusMark(run->status);
        row.secondLine = run->statusLabel;
        row.secondLineTone = rules::activityColor(run->status);
    } else {
        // Without a run, a task with no entries reads "Ready to start"; one with entries gets
        // updatedAt instead and leaves secondLine empty here.
        row.status = QStringLiteral("dot");
        if (t.entries.isEmpty())
            row.secondLine = QStringLiteral("Ready to start");
        else
            row.updatedAt = t.updatedAt;
        row.secondLineTone = QStringLiteral("dim");
    }
    return row;
}

const RemoteRunActivity *RemoteTaskListing::run(qsizetype at) const
{
    // An empty `runs` must answer first, since runs.at(at) would be out of range. With runs of -1,
    // 2, -1 only the middle task has a run, the one at place 2 of `activities`.
    if (runs.isEmpty() || !activities)
        return nullptr;
    const qsizetype i = runs.at(at);
    return i >= 0 && i < activities->size() ? &activities->at(i) : nullptr;
}

RemoteTaskRow RemoteTaskRows::row(qsizetype at) const
{
    return remoteTaskRow(listing->workspace, listing->thread(at), listing->run(at), isSelected(at));
}

bool RemoteTaskRows::sameRow(qsizetype at, const RemoteTaskRows &other, qsizetype otherAt) const
{
    // The same place in the same listing can differ only by selection, so neither row is built.
    // Anything else is compared field by field, which costs two full rows.
    if (listing == other.listing && at == otherAt)
        return isSelected(at) == other.isSelected(otherAt);
    return row(at) == other.row(otherAt);
}

RemoteSidebarRow RemoteSidebarRow::top()
{
    return {};
}

RemoteSidebarRow RemoteSidebarRow::header(const QList<RemoteProjectRow> &projects, int at)
{
    return { Kind::project, at, &projects, nullptr };
}

RemoteSidebarRow RemoteSidebarRow::archivedToggle(const QList<RemoteProjectRow> &projects, int at)
{
    return { Kind::archivedToggle, at, &projects, nullptr };
}

RemoteSidebarRow RemoteSidebarRow::of(const RemoteTaskRows &tasks, int at)
{
    return { Kind::task, at, nullptr, &tasks };
}

const RemoteProjectRow &RemoteSidebarRow::project() const
{
    // The return is a reference, so the empty row has to be static; the views key() takes of its
    // id then stay valid too.
    static const RemoteProjectRow none;
    return projects ? projects->at(at) : none;
}

RemoteTaskRow RemoteSidebarRow::task() const
{
    return tasks ? tasks->row(at) : RemoteTaskRow();
}

RemoteSidebarKey RemoteSidebarRow::key() const
{
    // The key's texts are views into the listing's own project and task ids, so the listing has to
    // outlive the key. A project's header and its archived toggle share an id and differ by kind
    // alone.
    if (kind == Kind::task)
        return { int(kind), tasks->listing->workspace.id, tasks->listing->thread(at).id };
    return { int(kind), project().id, {} };
}

bool RemoteSidebarRow::operator==(const RemoteSidebarRow &other) const
{
    if (kind != other.kind)
        return false;
    // The kinds are equal by now. If just one side has task rows the result is false, and `tasks`
    // is not followed when null.
    if (tasks || other.tasks)
        return tasks && other.tasks && tasks->sameRow(at, *other.tasks, other.at);
    // Lists of the projects' rows made from the same list share its rows: the same row is
    // equal without reading it.
    return &project() == &other.project() || project() == other.project();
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
            // key() returns 0 for a name the task list does not have, so roles such as "kind" or
            // "expanded" stay out of the map.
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
    const RemoteProjectRow &project = row.project();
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
        // For a task, `project` is the shared empty row, so the case breaks out to the task lookup
        // below instead of returning an empty id. The pin role does the same.
        if (!task)
            return project.id;
        break;
    case Qt::DisplayRole:
        if (!task)
            return project.name;
        break;
    case IsPinnedRole:
        if (!task)
            return project.isPinned;
        break;
    case NameRole:
        return project.name;
    case ExpandedRole:
        return project.expanded;
    case ShowArchivedRole:
        return project.showArchived;
    case ArchivedCountRole:
        return project.archivedCount;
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

void RemoteSidebarListModel::update(
    QList<RemoteSidebarRow> rows, QList<std::shared_ptr<const void>> sources)
{
    // The rows shown until now point into the previous sources: they are let go once the
    // new rows have taken their place.
    const QList<std::shared_ptr<const void>> previous
        = std::exchange(m_sources, std::move(sources));
    if (sync(std::move(rows)))
        Q_EMIT countChanged();
}

void RemoteSidebarListModel::refreshTimes()
{
    // On an empty list the last index would be row -1, hence the check. Naming SecondLineRole
    // alone spares views from reading the other roles again.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { SecondLineRole });
}

int RemoteSidebarListModel::selectedRow() const
{
    // Compares task ids row by row up to the first match, so the cost grows with the rows listed.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).isSelectedTask())
            return int(i);
    }
    return -1;
}

} // namespace kestrove::ui::remote
