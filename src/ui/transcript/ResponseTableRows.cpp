/*
 * Keeps a table's rows as string lists and brings them up to date by comparing them with each new
 * list by position. Rows both lists have are compared first, then the difference in length is
 * removed or added at the end. A row inserted in the middle therefore shows as changes to the rows
 * after it plus one added.
 */
#include "ResponseTableRows.h"

#include <algorithm>

namespace kestrove::ui::transcript {

ResponseTableRows::ResponseTableRows(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ResponseTableRows::setRows(const QVariantList &rows)
{
    const qsizetype common = std::min(m_rows.size(), rows.size());
    qsizetype row = 0;
    while (row < common) {
        QStringList cells = rows.at(row).toStringList();
        if (cells == m_rows.at(row)) {
            ++row;
            continue;
        }
        // Neighbouring changed rows share one signal: if rows 1, 2 and 4 differ, views hear of 1
        // to 2, then of 4.
        const qsizetype first = row;
        m_rows[row] = std::move(cells);
        for (++row; row < common; ++row) {
            cells = rows.at(row).toStringList();
            if (cells == m_rows.at(row))
                break;
            m_rows[row] = std::move(cells);
        }
        Q_EMIT dataChanged(index(int(first)), index(int(row - 1)), { CellsRole });
    }
    if (rows.size() < m_rows.size()) {
        // Going from five rows to three removes rows 3 to 4; the last index is inclusive.
        beginRemoveRows({}, int(common), int(m_rows.size() - 1));
        m_rows.remove(common, m_rows.size() - common);
        endRemoveRows();
    } else if (rows.size() > m_rows.size()) {
        beginInsertRows({}, int(common), int(rows.size() - 1));
        for (qsizetype added = common; added < rows.size(); ++added)
            m_rows.append(rows.at(added).toStringList());
        endInsertRows();
    }
}

int ResponseTableRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ResponseTableRows::data(const QModelIndex &index, int role) const
{
    if (role != CellsRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return m_rows.at(index.row());
}

QHash<int, QByteArray> ResponseTableRows::roleNames() const
{
    return { { CellsRole, "cells" } };
}

} // namespace kestrove::ui::transcript
