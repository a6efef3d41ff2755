/*
 * Keeps a copied row for each workspace and turns the owner's announcements into the model signals
 * a view needs. The constructor takes the first copy; refresh() later compares it with a fresh one
 * from currentRows(), and selectionChanged() compares the selected id. data() answers from the
 * copies alone, so what a view reads stays in step with the signals it has had, even when the
 * source has already moved on.
 */
#include "engine/WorkspaceListModel.h"

#include "model/Uuid.h"

namespace kestrove::engine {

WorkspaceListModel::WorkspaceListModel(WorkspaceListSource &model, QObject *parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    m_rows = currentRows();
    m_selected = m_model.selectedWorkspaceID().value_or(QUuid());
}

int WorkspaceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant WorkspaceListModel::data(const QModelIndex &index, int role) const
{
    // A foreign index, a child index or a row past the end gives an empty value, which keeps
    // m_rows.at() below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case IdRole:
        return model::uuidText(row.id);
    case PathRole:
        return row.path;
    case IsPinnedRole:
        return row.isPinned;
    case IsGeneralRole:
        return row.isGeneral;
    case ThreadCountRole:
        return row.threadCount;
    case IsSelectedRole:
        // A null m_selected stands for no selection, so it must not match any row.
        return !m_selected.isNull() && row.id == m_selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> WorkspaceListModel::roleNames() const
{
    return {
        { IdRole, "workspaceId" },
        { NameRole, "name" },
        { PathRole, "path" },
        { IsPinnedRole, "isPinned" },
        { IsGeneralRole, "isGeneral" },
        { ThreadCountRole, "threadCount" },
        { IsSelectedRole, "isSelected" },
    };
}

QList<WorkspaceListModel::Row> WorkspaceListModel::currentRows() const
{
    QList<Row> rows;
    const auto &workspaces = m_model.workspaces();
    rows.reserve(workspaces.size());
    for (const auto &workspace : workspaces) {
        rows.append(Row { workspace.id, workspace.name, workspace.path, workspace.isPinned,
            m_model.isGeneralWorkspace(workspace), int(workspace.threads.size()) });
    }
    return rows;
}

void WorkspaceListModel::refresh()
{
    QList<Row> next = currentRows();
    const qsizetype common = std::min(m_rows.size(), next.size());
    // Rows may only be added at the end. With ids A, B before, a new list A, B, C keeps the order
    // and C is inserted below; A, C or just A resets the model.
    bool sameOrder = next.size() >= m_rows.size();
    for (qsizetype i = 0; sameOrder && i < common; ++i)
        sameOrder = m_rows.at(i).id == next.at(i).id;
    if (!sameOrder) {
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < common; ++i) {
        const Row &before = m_rows.at(i);
        const Row &after = next.at(i);
        QList<int> roles;
        if (before.name != after.name)
            roles << NameRole << Qt::DisplayRole;
        if (before.path != after.path)
            roles << PathRole << IsGeneralRole;
        if (before.isPinned != after.isPinned)
            roles << IsPinnedRole;
        if (before.threadCount != after.threadCount)
            roles << ThreadCountRole;
        if (roles.isEmpty())
            continue;
        // Replaced before the signal, because a view may call data() again while it handles
        // dataChanged.
        m_rows[i] = after;
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at, roles);
    }
    if (next.size() > m_rows.size()) {
        // The range is inclusive: growing from 2 rows to 4 announces rows 2 to 3.
        beginInsertRows({}, int(m_rows.size()), int(next.size() - 1));
        for (qsizetype i = m_rows.size(); i < next.size(); ++i)
            m_rows.append(next.at(i));
        endInsertRows();
    }
}

void WorkspaceListModel::selectionChanged()
{
    const QUuid next = m_model.selectedWorkspaceID().value_or(QUuid());
    if (next == m_selected)
        return;
    // Both the row that loses the selection and the one that gains it are reported, after
    // m_selected has changed, so data() already gives the new answer.
    const QUuid previous = m_selected;
    m_selected = next;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == previous || m_rows.at(i).id == next) {
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at, { IsSelectedRole });
        }
    }
}

} // namespace kestrove::engine
