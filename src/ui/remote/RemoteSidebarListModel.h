#pragma once

#include "ui/remote/RemoteProjectListModel.h"
#include "ui/remote/RemoteTaskListModel.h"

#include <QHashFunctions>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <memory>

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

// One row of the sidebar's one list: the search results and the inbox above the lists,
// a project's header, one of its tasks, or the toggle of its archived tasks.
//
// A host lists tens of thousands of tasks, so a task's row holds no copy of the task: it
// points into the rows of its project's list, made once per snapshot in one block and
// shared by every list made from them until one of them changes.
struct RemoteSidebarRow
{
    enum class Kind { top, project, task, archivedToggle };
    Kind kind = Kind::top;
    RemoteProjectRow project; // a project's header and its archived toggle
    std::shared_ptr<const RemoteTaskRow> shared; // a task's row

    static RemoteSidebarRow top();
    static RemoteSidebarRow header(const RemoteProjectRow &project);
    static RemoteSidebarRow archivedToggle(const RemoteProjectRow &project);
    static RemoteSidebarRow of(RemoteTaskRow task);
    // The row of `tasks`' task at `at`, pointing into the list.
    static RemoteSidebarRow of(
        const std::shared_ptr<const QList<RemoteTaskRow>> &tasks, qsizetype at);

    // The task's row, or an empty one for the other kinds.
    const RemoteTaskRow &task() const;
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
    void update(QList<RemoteSidebarRow> rows);
    // The clock moved: the rows that tell a time read it again.
    void refreshTimes();
    // The row of the selected task, or -1 when it is not listed.
    int selectedRow() const;

Q_SIGNALS:
    void countChanged();
};

} // namespace kestrove::ui::remote
