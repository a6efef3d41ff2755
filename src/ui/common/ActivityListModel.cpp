/*
 * Serves the activity rows to a view by role and takes new lists through the base class's sync(),
 * whose result decides whether countChanged is emitted. A new role needs both a case in data() and
 * a name in roleNames().
 */
#include "ui/common/ActivityListModel.h"

namespace kestrove::ui::sidebar {

void ActivityListModel::setRows(QList<ActivityRow> rows)
{
    if (sync(std::move(rows)))
        Q_EMIT countChanged();
}

QVariant ActivityListModel::data(const QModelIndex &index, int role) const
{
    // Turns away indexes that are invalid, out of range or have a parent, so at() below gets an
    // existing row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ActivityRow &row = m_rows.at(index.row());
    switch (role) {
    case RunIdRole:
        return row.runId;
    case ThreadTitleRole:
        return row.threadTitle;
    case DetailRole:
        return row.detail;
    case QuietRole:
        return row.quiet;
    case SymbolRole:
        return row.symbol;
    case RowRole:
        return QVariant::fromValue(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> ActivityListModel::roleNames() const
{
    return {
        { RunIdRole, "runId" },
        { ThreadTitleRole, "threadTitle" },
        { DetailRole, "detail" },
        { QuietRole, "quiet" },
        { SymbolRole, "symbol" },
        { RowRole, "modelData" },
    };
}

} // namespace kestrove::ui::sidebar
