#pragma once

#include "ui/sidebar/SidebarLists.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrove::model {
struct ChatThread;
}

namespace kestrove::engine {
class AppModel;
}

namespace kestrove::ui::sidebar {

// One of the sidebar's conversation lists: the recent conversations (with their day
// groups), the pinned ones, the archived ones, or one project's open ones. It follows the
// model's announcements with row signals only: a streamed chunk gives its conversation's
// row a change or a move, never a reset.
class SidebarThreadListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SidebarThreadList)
    Q_MOC_INCLUDE("engine/AppModel.h")
    Q_PROPERTY(
        kestrove::engine::AppModel *model READ model WRITE setModel NOTIFY modelChanged FINAL)
    Q_PROPERTY(QString kind READ kindText WRITE setKindText NOTIFY kindChanged FINAL)
    Q_PROPERTY(QString workspaceID READ workspaceID WRITE setWorkspaceID NOTIFY kindChanged FINAL)
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum class Kind { recent, pinned, archived, project };
    enum Role {
        ThreadIdRole = Qt::UserRole + 1,
        WorkspaceIdRole,
        TitleRole,
        GroupRole,
        GroupHeaderRole,
        FirstGroupRole,
        IsPinnedRole,
        IsArchivedRole,
        ImportedRole,
        QueuedCountRole,
        QueueHelpRole,
        SecondLineRole,
        StatusRole,
        ProviderSymbolRole,
        SelectedRole,
        BusyRole,
    };

    explicit SidebarThreadListModel(QObject *parent = nullptr);

    void setModel(engine::AppModel *model);
    engine::AppModel *model() const;
    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    QString kindText() const;
    void setKindText(const QString &kind);
    QString workspaceID() const;
    void setWorkspaceID(const QString &id);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QUuid threadIDAt(int row) const { return m_rows.at(row).threadID; }
    // The relative times moved on: every second line reads anew.
    Q_INVOKABLE void refreshTimes();

Q_SIGNALS:
    void modelChanged();
    void kindChanged();
    void countChanged();

private:
    struct Row
    {
        QUuid threadID;
        QUuid workspaceID;
        QString title;
        QString group;
        bool groupHeader = false;
        bool firstGroup = false;
        bool isPinned = false;
        bool isArchived = false;
        bool imported = false;
        QString sourceLabel;
        int queued = 0;
        bool entriesEmpty = true;
        QDateTime updatedAt;
        QString status;
        QString providerSymbol;
        bool busy = false;
        bool operator==(const Row &) const = default;
    };

    static Row rowFor(const QUuid &workspaceID, const model::ChatThread &thread);
    QList<Row> currentRows() const;
    // The day groups of the recent list at the clock's time, kept while they hold.
    const SidebarLists::DayGroups &dayGroups() const;
    // A conversation's change: passes over one in another project's list.
    void threadChanged(const QUuid &workspaceID, const QUuid &threadID);
    // Rows of a conversation streamed in: its own row alone while the list keeps its order.
    void threadStreamed(const QUuid &workspaceID, const QUuid &threadID);
    // The row at `at` takes `next`, announced when it reads differently.
    void updateRow(qsizetype at, Row next);
    // The rows made afresh, moved and changed in place where they can be.
    void rebuild();
    void followStreams();
    void selectionChanged();

    QPointer<engine::AppModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    // To the model's streamed rows, while this list may be changed by them.
    QMetaObject::Connection m_streamed;
    Kind m_kind = Kind::recent;
    QUuid m_workspaceID;
    QList<Row> m_rows;
    QUuid m_selectedWorkspace;
    QUuid m_selectedThread;
    mutable std::optional<SidebarLists::DayGroups> m_dayGroups;
};

} // namespace kestrove::ui::sidebar
