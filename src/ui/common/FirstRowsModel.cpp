/*
 * Presents a source model's rows, cut off at a limit, without copying them: counts, data and role
 * names are read from the source on demand. `setSourceModel` connects to the source's change
 * signals and repeats them as this model's own, as row changes while unlimited and as resets while
 * limited. `setLimit` turns a new limit into rows added or removed at the end. Both routes end in
 * this model's own row signals, from which the hidden count is kept up to date.
 */
#include "ui/common/FirstRowsModel.h"

namespace kestrove::ui::common {

FirstRowsModel::FirstRowsModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Compares with the last announced count, so passing rows through while unlimited, where the
    // count stays 0, signals nothing.
    const auto hidden = [this] {
        const int now = hiddenRows();
        if (now != m_hiddenRows) {
            m_hiddenRows = now;
            Q_EMIT hiddenRowsChanged();
        }
    };
    // Listening to this model's own signals covers source changes and limit changes alike, and
    // runs once the new row count is in force.
    connect(this, &QAbstractItemModel::rowsInserted, this, hidden);
    connect(this, &QAbstractItemModel::rowsRemoved, this, hidden);
    connect(this, &QAbstractItemModel::modelReset, this, hidden);
}

int FirstRowsModel::sourceRows() const
{
    return m_source ? m_source->rowCount() : 0;
}

int FirstRowsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children.
    if (parent.isValid())
        return 0;
    return m_limit < 0 ? sourceRows() : std::min(m_limit, sourceRows());
}

int FirstRowsModel::hiddenRows() const
{
    return sourceRows() - rowCount();
}

QVariant FirstRowsModel::data(const QModelIndex &index, int role) const
{
    // The index must lie within the limited rows, so a held-back row cannot be read through this
    // model.
    if (!m_source || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return m_source->index(index.row(), 0).data(role);
}

QHash<int, QByteArray> FirstRowsModel::roleNames() const
{
    return m_source ? m_source->roleNames() : QAbstractListModel::roleNames();
}

void FirstRowsModel::changed(
    const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // Clips the change to the listed rows: with 10 listed, a change of rows 8 to 15 is passed on
    // as 8 to 9, and one of rows 12 to 15 is dropped below.
    const int last = std::min(bottomRight.row(), rowCount() - 1);
    if (topLeft.parent().isValid() || topLeft.row() > last)
        return;
    Q_EMIT dataChanged(index(topLeft.row()), index(last), roles);
}

void FirstRowsModel::setSourceModel(QAbstractItemModel *source)
{
    if (source == m_source)
        return;
    beginResetModel();
    // The old source must fall silent first, or its later changes would be repeated as if they
    // were the new one's.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_source = source;
    if (source) {
        // Unlimited, the rows pass through one for one. Limited, a change above the limit
        // moves rows across it, so the first rows are listed afresh; that only happens
        // before the window's first frame, with at most a screenful built.
        const auto limited = [this] { return m_limit >= 0; };
        // The source's signals come in pairs, before and after a change, and each pair maps to one
        // begin and end call here. Both halves look at the limit separately, so it must not switch
        // between limited and unlimited in between.
        m_connections = {
            connect(source, &QAbstractItemModel::dataChanged, this, &FirstRowsModel::changed),
            connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this, limited](const QModelIndex &, int first, int last) {
                    // With a limit of 10 and 50 source rows, a row inserted at 0 pushes the tenth
                    // out: the count stays 10, which an insertion alone cannot express.
                    if (limited())
                        beginResetModel();
                    else
                        beginInsertRows({}, first, last);
                }),
            connect(source, &QAbstractItemModel::rowsInserted, this,
                [this, limited] {
                    if (limited())
                        endResetModel();
                    else
                        endInsertRows();
                }),
            connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this, limited](const QModelIndex &, int first, int last) {
                    // Here a held-back row may move up into the list to fill the gap.
                    if (limited())
                        beginResetModel();
                    else
                        beginRemoveRows({}, first, last);
                }),
            connect(source, &QAbstractItemModel::rowsRemoved, this,
                [this, limited] {
                    if (limited())
                        endResetModel();
                    else
                        endRemoveRows();
                }),
            connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this,
                [this, limited](
                    const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                    // When unlimited, `to` needs no conversion, as the signal and `beginMoveRows`
                    // count the destination the same way.
                    if (limited())
                        beginResetModel();
                    else
                        beginMoveRows({}, first, last, {}, to);
                }),
            connect(source, &QAbstractItemModel::rowsMoved, this,
                [this, limited] {
                    if (limited())
                        endResetModel();
                    else
                        endMoveRows();
                }),
            connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
                [this] { beginResetModel(); }),
            connect(source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); }),
            connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this,
                [this] { beginResetModel(); }),
            connect(source, &QAbstractItemModel::layoutChanged, this, [this] { endResetModel(); }),
            connect(source, &QObject::destroyed, this, [this] { setSourceModel(nullptr); }),
        };
    }
    endResetModel();
    Q_EMIT sourceModelChanged();
}

void FirstRowsModel::setLimit(int limit)
{
    // Every negative limit is stored as -1, so going from one to another is no change.
    limit = std::max(limit, -1);
    if (limit == m_limit)
        return;
    const int before = rowCount();
    const int source = sourceRows();
    // Worked out before the limit is stored, because the begin calls need the range while
    // `rowCount` still gives the old count.
    const int after = limit < 0 ? source : std::min(limit, source);
    if (after > before) {
        // Lifting a limit of 10 over 50 rows adds rows 10 to 49; those already listed stay as they
        // are.
        beginInsertRows({}, before, after - 1);
        m_limit = limit;
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after, before - 1);
        // Stored between begin and end, so that the count views read after the removal is the new
        // one.
        m_limit = limit;
        endRemoveRows();
    } else {
        // No listed row changes, as when the limit goes from 10 to 20 over 3 rows.
        m_limit = limit;
    }
    Q_EMIT limitChanged();
}

} // namespace kestrove::ui::common
