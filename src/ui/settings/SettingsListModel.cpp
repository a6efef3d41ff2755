/*
 * Holds keyed rows of values for a view and turns a complete new list into row removals,
 * insertions and changes per role. A role number stands for a column: Qt::UserRole + 1 plus the
 * position in m_roles, a mapping that data(), roleNames() and setRows() share. setRows() falls
 * back to a model reset when kept rows changed their order or keys repeat.
 */
#include "ui/settings/SettingsListModel.h"

#include <QHash>
#include <QSet>

namespace kestrove::ui::settings {

SettingsListModel::SettingsListModel(QList<QByteArray> roles, QObject *parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
{
}

int SettingsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SettingsListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Qt::UserRole + 1 gives column 0, while a built-in role such as Qt::DisplayRole gives a
    // negative column and so an empty value.
    const int column = role - Qt::UserRole - 1;
    const Row &row = m_rows.at(index.row());
    if (column < 0 || column >= row.values.size())
        return {};
    return row.values.at(column);
}

QHash<int, QByteArray> SettingsListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roles.at(i));
    return names;
}

QVariant SettingsListModel::value(int row, const QByteArray &role) const
{
    const int column = int(m_roles.indexOf(role));
    if (row < 0 || row >= m_rows.size() || column < 0)
        return {};
    return m_rows.at(row).values.value(column);
}

void SettingsListModel::setRows(QList<Row> rows)
{
    const int before = int(m_rows.size());
    // 1. Rows whose key is gone, from the back so positions hold.
    QSet<QString> nextKeys;
    for (const Row &row : rows)
        nextKeys.insert(row.key);
    // Neighbouring rows go out as one range. With A B C D held and only A and D wanted, i stops at
    // 2, first walks back to 1 and a single removal covers rows 1 to 2.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (nextKeys.contains(m_rows.at(i).key))
            continue;
        int first = i;
        while (first > 0 && !nextKeys.contains(m_rows.at(first - 1).key))
            --first;
        beginRemoveRows({}, first, i);
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first;
    }
    // 2. What is left must keep its order in the new list; otherwise start over.
    QHash<QString, int> position;
    for (int i = 0; i < rows.size(); ++i)
        position.insert(rows.at(i).key, i);
    bool ordered = true;
    int last = -1;
    for (const Row &row : std::as_const(m_rows)) {
        const int at = position.value(row.key, -1);
        if (at <= last) {
            ordered = false;
            break;
        }
        last = at;
    }
    // A repeated key makes position smaller than rows; matching by key would then be ambiguous, so
    // such a list is set by a reset too.
    if (!ordered || position.size() != rows.size()) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    } else {
        // 3. New rows in place: every kept row is in order, so a mismatch is a new row.
        QSet<QString> kept;
        for (const Row &row : std::as_const(m_rows))
            kept.insert(row.key);
        for (int i = 0; i < rows.size(); ++i) {
            if (i < m_rows.size() && m_rows.at(i).key == rows.at(i).key)
                continue;
            // The range takes in the new rows up to the next kept one. With A D held and A B C D
            // wanted, i is 1, end becomes 2, and B and C arrive in one insertion.
            int end = i;
            while (end + 1 < rows.size() && !kept.contains(rows.at(end + 1).key))
                ++end;
            beginInsertRows({}, i, end);
            for (int j = i; j <= end; ++j)
                m_rows.insert(j, rows.at(j));
            endInsertRows();
            i = end;
        }
        // 4. Changed values, one row and its changed roles at a time.
        for (int i = 0; i < rows.size(); ++i) {
            Row &row = m_rows[i];
            if (row == rows.at(i))
                continue;
            QList<int> changed;
            // value(c) gives an invalid QVariant past the end, so rows of unequal length can be
            // compared up to the longer one.
            for (int c = 0; c < std::max(row.values.size(), rows.at(i).values.size()); ++c) {
                if (row.values.value(c) != rows.at(i).values.value(c))
                    changed.append(Qt::UserRole + 1 + c);
            }
            row = rows.at(i);
            const QModelIndex at = index(i);
            Q_EMIT dataChanged(at, at, changed);
        }
    }
    if (int(m_rows.size()) != before)
        Q_EMIT countChanged();
}

} // namespace kestrove::ui::settings
