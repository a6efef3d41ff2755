#pragma once

#include "ui/remote/RemoteRowList.h"

#include <QHash>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::remote {

// The host's projects in the sidebar's order. Whether a project's tasks and its archived
// tasks are shown is kept here by project id, so it holds across snapshots; every project
// starts collapsed.
struct RemoteProjectRow
{
    QString id;
    QString name;
    bool isPinned = false;
    bool isGeneral = false;
    bool expanded = false;
    bool showArchived = false;
    int archivedCount = 0;
    QString key() const { return id; }
    bool operator==(const RemoteProjectRow &) const = default;
};

class RemoteProjectListModel : public RemoteRowList<RemoteProjectRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the remote sidebar presenter")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role {
        WorkspaceIdRole = Qt::UserRole + 1,
        NameRole,
        IsPinnedRole,
        IsGeneralRole,
        ExpandedRole,
        ShowArchivedRole,
        ArchivedCountRole,
    };

    using RemoteRowList::RemoteRowList;

    int count() const { return int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows of a snapshot (flags are filled in here).
    void update(QList<RemoteProjectRow> rows);
    bool isExpanded(const QString &workspaceID) const { return m_expanded.value(workspaceID); }
    bool showsArchived(const QString &workspaceID) const
    {
        return m_showArchived.value(workspaceID);
    }

    Q_INVOKABLE void setExpanded(const QString &workspaceID, bool expanded);
    Q_INVOKABLE void setShowArchived(const QString &workspaceID, bool show);

Q_SIGNALS:
    void countChanged();
    // A project was opened or closed, or its archived tasks shown or hidden.
    void flagsChanged();

private:
    void refreshFlags(const QString &workspaceID);

    QHash<QString, bool> m_expanded;
    QHash<QString, bool> m_showArchived;
};

} // namespace kestrove::ui::remote
