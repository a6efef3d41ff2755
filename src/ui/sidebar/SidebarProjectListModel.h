#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace kestrove::engine {
class AppModel;
}

namespace kestrove::ui::sidebar {

// The projects of the Code navigator: every project but General, pinned first, then by
// name. Each keeps whether its conversation list is open for as long as it is listed.
// Selecting a conversation opens its project's list, so the selected row is always in
// sight; a project closed again over its selected conversation says it holds the selection.
class SidebarProjectListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SidebarProjectList)
    Q_MOC_INCLUDE("engine/AppModel.h")
    Q_PROPERTY(
        kestrove::engine::AppModel *model READ model WRITE setModel NOTIFY modelChanged FINAL)
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role {
        WorkspaceIdRole = Qt::UserRole + 1,
        NameRole,
        IsPinnedRole,
        ExpandedRole,
        HoldsSelectionRole
    };

    explicit SidebarProjectListModel(QObject *parent = nullptr);

    void setModel(engine::AppModel *model);
    engine::AppModel *model() const;
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void setExpanded(const QString &workspaceID, bool expanded);

Q_SIGNALS:
    void modelChanged();
    void countChanged();

private:
    struct Row
    {
        QUuid id;
        QString name;
        bool isPinned = false;
        bool operator==(const Row &) const = default;
    };

    QList<Row> currentRows() const;
    void update();
    void followSelection();
    void emitRowChanged(const QUuid &id, const QList<int> &roles);

    QPointer<engine::AppModel> m_model;
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_selectionConnection;
    // The project whose conversation is selected, if one is.
    QUuid m_selectionHolder;
    QList<Row> m_rows;
    QSet<QUuid> m_expanded;
};

} // namespace kestrove::ui::sidebar
