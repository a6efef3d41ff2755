/*
 * Keeps a flat list of project rows in step with the engine model, so that a view hears of single
 * removals, moves, insertions and edits instead of a reset on each change. setModel fills the rows
 * and connects two signals: a workspace change runs update, which compares fresh rows with the
 * held ones, and a selection change runs followSelection. Which projects are open and which one
 * holds the selection are kept beside the rows by ID, and data joins them with the row when asked.
 */
#include "ui/sidebar/SidebarProjectListModel.h"

#include "engine/AppModel.h"
#include "model/Uuid.h"
#include "ui/sidebar/SidebarLists.h"

namespace kestrove::ui::sidebar {

SidebarProjectListModel::SidebarProjectListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

engine::AppModel *SidebarProjectListModel::model() const
{
    return m_model.data();
}

void SidebarProjectListModel::setModel(engine::AppModel *model)
{
    if (model == m_model)
        return;
    disconnect(m_connection);
    disconnect(m_selectionConnection);
    beginResetModel();
    m_model = model;
    m_rows = currentRows();
    // Cleared so that followSelection, called once the reset is over, finds a change and opens the
    // project holding the new model's selection. It may emit dataChanged, which has no place
    // inside a reset.
    m_selectionHolder = {};
    if (model) {
        m_selectionConnection = connect(model, &engine::AppModel::selectedThreadIDChanged, this,
            &SidebarProjectListModel::followSelection);
        // A change inside one conversation leaves names and pins as they were.
        m_connection = connect(
            model, &engine::AppModel::workspacesChanged, this, &SidebarProjectListModel::update);
    }
    endResetModel();
    Q_EMIT modelChanged();
    Q_EMIT countChanged();
    followSelection();
}

void SidebarProjectListModel::followSelection()
{
    QUuid holder;
    if (m_model && m_model->selectedThreadID() && m_model->selectedWorkspaceID())
        holder = *m_model->selectedWorkspaceID();
    // Picking another conversation of the same project ends here, so a project closed over its
    // selection stays closed; only a move to a different project opens one.
    if (holder == m_selectionHolder)
        return;
    const QUuid previous = m_selectionHolder;
    m_selectionHolder = holder;
    if (!previous.isNull())
        emitRowChanged(previous, { HoldsSelectionRole });
    if (!holder.isNull()) {
        emitRowChanged(holder, { HoldsSelectionRole });
        setExpanded(model::uuidText(holder), true);
    }
}

void SidebarProjectListModel::emitRowChanged(const QUuid &id, const QList<int> &roles)
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == id)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), roles);
    }
}

QList<SidebarProjectListModel::Row> SidebarProjectListModel::currentRows() const
{
    QList<Row> rows;
    if (!m_model)
        return rows;
    const engine::AppModel *model = m_model.data();
    for (const model::Workspace *workspace : SidebarLists::matchingWorkspaces(m_model->workspaces(),
             [model](const model::Workspace &w) { return model->isGeneralWorkspace(w); }))
        rows.append({ workspace->id, workspace->name, workspace->isPinned });
    return rows;
}

void SidebarProjectListModel::update()
{
    const QList<Row> next = currentRows();
    const int before = int(m_rows.size());
    // Back to front, so that a removal leaves the indexes still to be visited as they were. The
    // open state is dropped along with the row.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        const QUuid id = m_rows.at(i).id;
        if (std::none_of(next.begin(), next.end(), [&](const Row &row) { return row.id == id; })) {
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            m_expanded.remove(id);
            endRemoveRows();
        }
    }
    // Rows before i already match next. With A, B, C held and C, A, B wanted, C is found at 2 and
    // moved to 0, after which A and B are in place. A moved row keeps its old name and pin until
    // the last loop.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (i < m_rows.size() && m_rows.at(i).id == next.at(i).id)
            continue;
        qsizetype from = -1;
        for (qsizetype j = i + 1; j < m_rows.size(); ++j) {
            if (m_rows.at(j).id == next.at(i).id)
                from = j;
        }
        if (from >= 0) {
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_rows.move(from, i);
            endMoveRows();
        } else {
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, next.at(i));
            endInsertRows();
        }
    }
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (!(m_rows.at(i) == next.at(i))) {
            m_rows[i] = next.at(i);
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    }
    if (before != int(m_rows.size()))
        Q_EMIT countChanged();
}

void SidebarProjectListModel::setExpanded(const QString &workspaceID, bool expanded)
{
    const QUuid id = model::parseUuid(workspaceID).value_or(QUuid());
    if (m_expanded.contains(id) == expanded)
        return;
    if (expanded)
        m_expanded.insert(id);
    else
        m_expanded.remove(id);
    // An ID without a row is remembered all the same, with no signal sent, and reads as open once
    // its row arrives.
    emitRowChanged(id, { ExpandedRole });
}

int SidebarProjectListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SidebarProjectListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case WorkspaceIdRole:
        return model::uuidText(row.id);
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case IsPinnedRole:
        return row.isPinned;
    case ExpandedRole:
        return m_expanded.contains(row.id);
    case HoldsSelectionRole:
        // A null holder means that no conversation is selected.
        return !m_selectionHolder.isNull() && row.id == m_selectionHolder;
    default:
        return {};
    }
}

QHash<int, QByteArray> SidebarProjectListModel::roleNames() const
{
    return { { WorkspaceIdRole, "workspaceId" }, { NameRole, "name" }, { IsPinnedRole, "isPinned" },
        { ExpandedRole, "expanded" }, { HoldsSelectionRole, "holdsSelection" } };
}

} // namespace kestrove::ui::sidebar
