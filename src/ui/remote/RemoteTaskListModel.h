#pragma once

#include "ui/remote/RemoteRowList.h"

#include <QDateTime>
#include <QtQml/qqmlregistration.h>

#include <optional>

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
    // The run's label or "Ready to start"; empty when the line tells the time since
    // `updatedAt`, which is worded when the row is drawn, so that a host's thousands of
    // rows are not worded again on every snapshot and every tick of the clock.
    QString secondLine;
    std::optional<QDateTime> updatedAt;
    QString secondLineTone; // a theme colour name
    QString status; // "running", "approval", "stopped", "completed" or "dot"
    bool selected = false;
    QString key() const { return threadID; }
    // The second line as it reads now.
    QString secondLineText() const;
    bool operator==(const RemoteTaskRow &) const = default;
};

// The active or the archived tasks of one host project, in their order.
class RemoteTaskListModel : public RemoteRowList<RemoteTaskRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the remote sidebar presenter")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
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
    QHash<int, QByteArray> roleNames() const override { return names(); }
    // What a task row gives for `role`, in any list that shows task rows.
    static QVariant rowData(const RemoteTaskRow &row, int role);
    static QHash<int, QByteArray> names();
    void update(QList<RemoteTaskRow> rows);
    // The clock moved: the rows that tell a time read it again.
    void refreshTimes();

Q_SIGNALS:
    void countChanged();

private:
    QString m_workspaceID;
    bool m_archived = false;
};

} // namespace kestrove::ui::remote
