#pragma once

#include "ui/remote/RemoteProjectListModel.h"
#include "ui/remote/RemoteTaskListModel.h"

#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::remote {

// One row of the sidebar's one list: the search results and the inbox above the lists,
// a project's header, one of its tasks, or the toggle of its archived tasks.
struct RemoteSidebarRow
{
    enum class Kind { top, project, task, archivedToggle };
    Kind kind = Kind::top;
    RemoteProjectRow project; // a project's header and its archived toggle
    RemoteTaskRow task;
    QString id;

    static RemoteSidebarRow top();
    static RemoteSidebarRow header(const RemoteProjectRow &project);
    static RemoteSidebarRow archivedToggle(const RemoteProjectRow &project);
    static RemoteSidebarRow of(RemoteTaskRow task);

    const QString &key() const { return id; }
    bool operator==(const RemoteSidebarRow &) const = default;
};

// The remote sidebar's lists flattened into the rows a list view draws, so that what it
// builds follows what is in view, not how much the host lists. The `kind` role tells the
// rows apart: "top", "project", "task" or "archived".
class RemoteSidebarListModel : public RemoteRowList<RemoteSidebarRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the remote sidebar presenter")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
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
    QHash<int, QByteArray> roleNames() const override;
    void update(QList<RemoteSidebarRow> rows);
    // The row of the selected task, or -1 when it is not listed.
    int selectedRow() const;

Q_SIGNALS:
    void countChanged();
};

} // namespace kestrove::ui::remote
