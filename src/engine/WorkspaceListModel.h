#pragma once

#include "engine/WorkspaceListSource.h"
#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUuid>

namespace kestrove::engine {

// The workspace list as the views show it: one row per workspace in the model's order.
// It follows the model's announcements and emits the narrowest row signals a change
// allows: appended rows are inserted, changed rows report their changed roles, and only a
// reordering or removal resets.
class WorkspaceListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        PathRole,
        IsPinnedRole,
        IsGeneralRole,
        ThreadCountRole,
        IsSelectedRole,
    };
    Q_ENUM(Role)

    explicit WorkspaceListModel(WorkspaceListSource &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // What its owner announces, wired by the owner: the list's shape changed; the
    // selected workspace changed.
    void refresh();
    void selectionChanged();

private:
    struct Row
    {
        QUuid id;
        QString name;
        QString path;
        bool isPinned = false;
        bool isGeneral = false;
        int threadCount = 0;
    };

    QList<Row> currentRows() const;

    WorkspaceListSource &m_model;
    QList<Row> m_rows;
    QUuid m_selected;
};

} // namespace kestrove::engine
