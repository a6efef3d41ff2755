#pragma once

#include "ui/remote/RemoteRowList.h"

#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::remote {

// One task row of the remote sidebar, in the roles the sidebar's conversation row reads.
struct RemoteTaskRow
{
    QString threadID;
    QString workspaceID;
    QString title;
    bool isPinned = false;
    bool isArchived = false;
    int queuedCount = 0;
    QString secondLine;
    QString secondLineTone; // a theme colour name
    QString status; // "running", "approval", "stopped", "completed" or "dot"
    bool selected = false;
    QString key() const { return threadID; }
    bool operator==(const RemoteTaskRow &) const = default;
};

// The active or the archived tasks of one host project, in their order.
class RemoteTaskListModel : public RemoteRowList<RemoteTaskRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the remote sidebar presenter")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        ThreadIdRole = Qt::UserRole + 1,
        WorkspaceIdRole,
        TitleRole,
        IsPinnedRole,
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

    RemoteTaskListModel(const QString &workspaceID, bool archived, QObject *parent = nullptr);

    QString workspaceID() const { return m_workspaceID; }
    bool archived() const { return m_archived; }
    int count() const { return int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    void update(QList<RemoteTaskRow> rows);

Q_SIGNALS:
    void countChanged();

private:
    QString m_workspaceID;
    bool m_archived = false;
};

} // namespace kestrove::ui::remote
