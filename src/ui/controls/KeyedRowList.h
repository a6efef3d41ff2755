#pragma once

#include <QAbstractListModel>
#include <QList>

#include <algorithm>

namespace kestrove::ui::controls {

// A list model whose rows follow a new list by row signals only: rows that left are
// removed, rows that moved are moved, new ones inserted and changed ones announced, so an
// update that changes one row changes or moves one row and never resets the list.
// `Row` has `key()` (unique within a list) and `==`.
template <typename Row> class KeyedRowList : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    const QList<Row> &rows() const { return m_rows; }

protected:
    // True when the number of rows changed.
    bool sync(QList<Row> next)
    {
        const qsizetype before = m_rows.size();
        // Rows whose key is gone, from the end so the indices stay valid.
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
            const auto key = m_rows.at(i).key();
            const bool kept = std::any_of(
                next.cbegin(), next.cend(), [&](const Row &r) { return r.key() == key; });
            if (!kept) {
                beginRemoveRows({}, int(i), int(i));
                m_rows.removeAt(i);
                endRemoveRows();
            }
        }
        for (qsizetype i = 0; i < next.size(); ++i) {
            const auto key = next.at(i).key();
            if (i < m_rows.size() && m_rows.at(i).key() == key) {
                if (!(m_rows.at(i) == next.at(i))) {
                    m_rows[i] = next.at(i);
                    Q_EMIT dataChanged(index(int(i)), index(int(i)));
                }
                continue;
            }
            qsizetype from = -1;
            for (qsizetype j = i + 1; j < m_rows.size(); ++j) {
                if (m_rows.at(j).key() == key) {
                    from = j;
                    break;
                }
            }
            if (from >= 0) {
                beginMoveRows({}, int(from), int(from), {}, int(i));
                m_rows.move(from, i);
                endMoveRows();
                if (!(m_rows.at(i) == next.at(i))) {
                    m_rows[i] = next.at(i);
                    Q_EMIT dataChanged(index(int(i)), index(int(i)));
                }
            } else {
                beginInsertRows({}, int(i), int(i));
                m_rows.insert(i, next.at(i));
                endInsertRows();
            }
        }
        return m_rows.size() != before;
    }

    QList<Row> m_rows;
};

} // namespace kestrove::ui::controls
