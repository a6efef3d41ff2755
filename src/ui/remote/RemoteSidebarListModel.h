#pragma once

#include "ui/remote/RemoteProjectListModel.h"
#include "ui/remote/RemoteTaskListModel.h"

#include "remote/wire/RemoteSnapshot.h"

#include <QHashFunctions>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestrove::ui::remote {

struct RemoteSidebarRow;

// What tells a sidebar row apart within its list: its kind, its project's id and, for a
// task, the task's id. It reads the row's own texts in place, so it lives no longer than
// the row it came from.
struct RemoteSidebarKey
{
    int kind = 0;
    QStringView workspaceID;
    QStringView threadID;
    bool operator==(const RemoteSidebarKey &other) const
    {
        return kind == other.kind && workspaceID == other.workspaceID && threadID == other.threadID;
    }
    bool operator!=(const RemoteSidebarKey &other) const { return !(*this == other); }
};

inline size_t qHash(const RemoteSidebarKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.kind, key.workspaceID, key.threadID);
}

// The tasks of one project's active or archived list as one snapshot gives them: the
// snapshot's own project (its lists are shared, not copied), the tasks' order and where their
// runs are. Made once per snapshot and list; every selection of that snapshot shares it.
struct RemoteTaskListing
{
    kestrove::remote::RemoteWorkspace workspace;
    std::optional<QList<kestrove::remote::RemoteRunActivity>> activities;
    QList<int> order; // the listed tasks' places in the project's list
    QList<qsizetype> runs; // each listed task's run in `activities`, or -1; empty when none

    const kestrove::remote::RemoteThread &thread(qsizetype at) const
    {
        return workspace.threads.at(order.at(at));
    }
    const kestrove::remote::RemoteRunActivity *run(qsizetype at) const;
};

// A project's listed tasks with one of them selected, or none. A host lists tens of
// thousands of tasks, so a task's row is read from the snapshot when it is drawn or
// compared, never kept.
struct RemoteTaskRows
{
    std::shared_ptr<const RemoteTaskListing> listing;
    QString selected; // the selected task's id, or a null text

    qsizetype count() const { return listing->order.size(); }
    bool isSelected(qsizetype at) const
    {
        return !selected.isNull() && listing->thread(at).id == selected;
    }
    RemoteTaskRow row(qsizetype at) const;
    // Whether the row at `at` reads as `other`'s at `otherAt`.
    bool sameRow(qsizetype at, const RemoteTaskRows &other, qsizetype otherAt) const;
};

// The row of task `t` of project `w`, with its run (if any).
RemoteTaskRow remoteTaskRow(const kestrove::remote::RemoteWorkspace &w,
    const kestrove::remote::RemoteThread &t, const kestrove::remote::RemoteRunActivity *run,
    bool selected);

// One row of the sidebar's one list: the search results and the inbox above the lists,
// a project's header, one of its tasks, or the toggle of its archived tasks.
//
// A row holds no texts of its own: it names its place in the projects' rows or in a
// project's task rows, which the list keeps for as long as a row points into them.
struct RemoteSidebarRow
{
    enum class Kind : quint8 { top, project, task, archivedToggle };
    Kind kind = Kind::top;
    int at = 0;
    const QList<RemoteProjectRow> *projects = nullptr; // a project's header and its toggle
    const RemoteTaskRows *tasks = nullptr; // a task's row

    static RemoteSidebarRow top();
    static RemoteSidebarRow header(const QList<RemoteProjectRow> &projects, int at);
    static RemoteSidebarRow archivedToggle(const QList<RemoteProjectRow> &projects, int at);
    static RemoteSidebarRow of(const RemoteTaskRows &tasks, int at);

    // The project's row, or an empty one for the other kinds.
    const RemoteProjectRow &project() const;
    // The task's row, or an empty one for the other kinds.
    RemoteTaskRow task() const;
    bool isSelectedTask() const { return kind == Kind::task && tasks->isSelected(at); }
    RemoteSidebarKey key() const;
    bool operator==(const RemoteSidebarRow &other) const;
};

// The remote sidebar's lists flattened into the rows a list view draws, so that what it
// builds follows what is in view, not how much the host lists. The `kind` role tells the
// rows apart: "top", "project", "task" or "archived".
class RemoteSidebarListModel : public RemoteRowList<RemoteSidebarRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the remote sidebar presenter")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        WorkspaceIdRole,
        NameRole,
        IsPinnedRole,
        ExpandedRole,
        ShowArchivedRole,
        ArchivedCountRole,
        ThreadIdRole,
        TitleRole,
        IsArchivedRole,
        ImportedRole,
        QueuedCountRole,
        QueueHelpRole,
        SecondLineRole,
        SecondLineToneRole,
        StatusRole,
        ProviderSymbolRole,
        SelectedRole,
    };

    using RemoteRowList::RemoteRowList;

    int count() const { return int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override { return names(); }
    static QHash<int, QByteArray> names();
    // `sources`: what the rows point into (the projects' rows, the task rows), kept until the
    // next update.
    void update(QList<RemoteSidebarRow> rows, QList<std::shared_ptr<const void>> sources);
    // The clock moved: the rows that tell a time read it again.
    void refreshTimes();
    // The row of the selected task, or -1 when it is not listed.
    int selectedRow() const;

Q_SIGNALS:
    void countChanged();

private:
    QList<std::shared_ptr<const void>> m_sources;
};

} // namespace kestrove::ui::remote
