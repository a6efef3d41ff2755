#pragma once

#include "ui/remote/RemoteProjectListModel.h"
#include "ui/remote/RemoteTaskListModel.h"

#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrove::ui::remote {

// One row of the sidebar's one list: the search results and the inbox above the lists,
// a project's header, one of its tasks, or the toggle of its archived tasks.
//
// A task's row is shared, not copied, between the lists made for successive snapshots: a
// host lists tens of thousands of tasks, and a task that did not change keeps its row.
struct RemoteSidebarRow
{
    enum class Kind { top, project, task, archivedToggle };
    Kind kind = Kind::top;
    RemoteProjectRow project; // a project's header and its archived toggle
    std::shared_ptr<const RemoteTaskRow> shared; // a task's row
    QString id;

    static RemoteSidebarRow top();
    static RemoteSidebarRow header(const RemoteProjectRow &project);
    static RemoteSidebarRow archivedToggle(const RemoteProjectRow &project);
    static RemoteSidebarRow of(RemoteTaskRow task);

    // The task's row, or an empty one for the other kinds.
    const RemoteTaskRow &task() const;
    const QString &key() const { return id; }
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
