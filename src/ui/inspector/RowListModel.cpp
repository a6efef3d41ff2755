/*
 * Presents a list of maps to Qt views and edits it in place to match a new list, so each change
 * reaches the views as a single-row signal. `setRows` compares rows by key, while `data` and
 * `roleNames` share one numbering, in which a role's place in `m_roles` is its offset from
 * `Qt::UserRole`.
 */
#include "ui/inspector/RowListModel.h"

#include <QSet>

namespace kestrove::ui::inspector {

RowListModel::RowListModel(QStringList roles, QString keyRole, QObject *parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
    , m_keyRole(std::move(keyRole))
{
}

int RowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    const int column = role - Qt::UserRole;
    // Built-in roles lie below `Qt::UserRole` and give a negative column, so `Qt::DisplayRole`
    // yields an empty value.
    if (!index.isValid() || index.row() >= m_rows.size() || column < 0 || column >= m_roles.size())
        return {};
    return m_rows.at(index.row()).value(m_roles.at(column));
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + i, m_roles.at(i).toUtf8());
    return names;
}

QVariantMap RowListModel::get(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : QVariantMap();
}

// Keys should be unique within `rows`, since removal goes by key and nothing trims the tail
// afterwards. From a, b, c to c, a, d: b is removed, c moves from 1 to 0, a stays and d is
// inserted at 2.
void RowListModel::setRows(const QList<QVariantMap> &rows)
{
    const int before = int(m_rows.size());
    QSet<QString> wanted;
    for (const auto &row : rows)
        wanted.insert(keyOf(row));
    // Rows that are gone leave first, from the end so the indexes stay valid.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (wanted.contains(keyOf(m_rows.at(i))))
            continue;
        beginRemoveRows({}, i, i);
        m_rows.removeAt(i);
        endRemoveRows();
    }
    // Then each position takes its row: kept as it is, changed in place, moved up from
    // further down, or inserted.
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap &row = rows.at(i);
        const QString key = keyOf(row);
        if (i < m_rows.size() && keyOf(m_rows.at(i)) == key) {
            if (m_rows.at(i) != row) {
                m_rows[i] = row;
                Q_EMIT dataChanged(index(i), index(i));
            }
            continue;
        }
        int found = -1;
        for (int j = i + 1; j < m_rows.size(); ++j) {
            if (keyOf(m_rows.at(j)) == key) {
                found = j;
                break;
            }
        }
        if (found >= 0) {
            beginMoveRows({}, found, found, {}, i);
            m_rows.move(found, i);
            endMoveRows();
            if (m_rows.at(i) != row) {
                m_rows[i] = row;
                Q_EMIT dataChanged(index(i), index(i));
            }
            continue;
        }
        beginInsertRows({}, i, i);
        m_rows.insert(i, row);
        endInsertRows();
    }
    // Only the net size counts: one row removed and one inserted emit nothing here.
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

} // namespace kestrove::ui::inspector
