#pragma once

#include "ui/controls/KeyedRowList.h"

#include <QHash>

#include <algorithm>

namespace kestrove::ui::remote {

namespace detail {

// The rows of `target` (a row's new place, or -1 for a row that leaves) that can stay where
// they are: the longest run of places that only grow.
inline QList<bool> rowsInOrder(const QList<qsizetype> &target)
{
    QList<bool> stays(target.size(), false);
    QList<qsizetype> tails;
    QList<qsizetype> previous(target.size(), -1);
    for (qsizetype i = 0; i < target.size(); ++i) {
        if (target.at(i) < 0)
            continue;
        const auto it = std::lower_bound(tails.begin(), tails.end(), target.at(i),
            [&](qsizetype row, qsizetype place) { return target.at(row) < place; });
        previous[i] = it == tails.begin() ? -1 : *(it - 1);
        if (it == tails.end())
            tails.append(i);
        else
            *it = i;
    }
    for (qsizetype row = tails.isEmpty() ? -1 : tails.constLast(); row >= 0; row = previous.at(row))
        stays[row] = true;
    return stays;
}

} // namespace detail

// The remote lists follow each snapshot row by row, as every keyed list does, in time that
// follows the number of rows: a host may list tens of thousands of tasks. Rows that left go
// in runs, new rows come in runs, the fewest rows move, and a list whose order changed
// wholesale is reset rather than moved row by row.
template <typename Row> class RemoteRowList : public controls::KeyedRowList<Row>
{
public:
    using controls::KeyedRowList<Row>::KeyedRowList;

    // Beyond this many rows changing places, a new list is shown by a reset.
    static constexpr qsizetype kMostMoves = 64;

protected:
    // True when the number of rows changed.
    bool sync(QList<Row> next)
    {
        QList<Row> &rows = this->m_rows;
        if (sameKeys(next)) {
            // Most snapshots list the same rows in the same order: they are only compared.
            for (qsizetype i = 0; i < next.size(); ++i)
                replaceIfChanged(i, std::move(next[i]));
            return false;
        }
        const qsizetype before = rows.size();
        if (oneRun(next))
            return rows.size() != before;
        using Key = std::decay_t<decltype(next.first().key())>;
        QHash<Key, qsizetype> place;
        place.reserve(next.size());
        for (qsizetype i = 0; i < next.size(); ++i)
            place.insert(next.at(i).key(), i);
        QList<qsizetype> target(rows.size());
        QList<bool> present(next.size(), false);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            target[i] = place.value(rows.at(i).key(), -1);
            if (target.at(i) >= 0)
                present[target.at(i)] = true;
        }
        QList<bool> stays = detail::rowsInOrder(target);
        qsizetype moving = 0;
        for (qsizetype i = 0; i < rows.size(); ++i)
            moving += target.at(i) >= 0 && !stays.at(i);
        if (moving > kMostMoves) {
            this->beginResetModel();
            rows = std::move(next);
            this->endResetModel();
            return rows.size() != before;
        }

        // Rows that left, in runs from the end so the indices stay valid.
        for (qsizetype last = rows.size() - 1; last >= 0;) {
            if (target.at(last) >= 0) {
                --last;
                continue;
            }
            qsizetype first = last;
            while (first > 0 && target.at(first - 1) < 0)
                --first;
            this->beginRemoveRows({}, int(first), int(last));
            rows.remove(first, last - first + 1);
            target.remove(first, last - first + 1);
            stays.remove(first, last - first + 1);
            this->endRemoveRows();
            last = first - 1;
        }

        const auto move = [&](qsizetype from, qsizetype to) {
            this->beginMoveRows({}, int(from), int(from), {}, int(to > from ? to + 1 : to));
            rows.move(from, to);
            target.move(from, to);
            stays.move(from, to);
            this->endMoveRows();
        };
        for (qsizetype i = 0; i < next.size();) {
            if (i < rows.size() && rows.at(i).key() == next.at(i).key()) {
                replaceIfChanged(i, std::move(next[i]));
                ++i;
                continue;
            }
            if (i < rows.size() && !stays.at(i)) {
                // A row that goes further down: just before the first staying row that
                // follows it in the new order, where it stays.
                qsizetype to = i + 1;
                while (to < rows.size() && !(stays.at(to) && target.at(to) > target.at(i)))
                    ++to;
                if (to - 1 > i)
                    move(i, to - 1);
                stays[to - 1] = true;
                continue;
            }
            if (present.at(i)) {
                // A row that comes up from further down.
                qsizetype from = i + 1;
                while (rows.at(from).key() != next.at(i).key())
                    ++from;
                move(from, i);
                stays[i] = true;
                continue;
            }
            qsizetype end = i;
            while (end < next.size() && !present.at(end))
                ++end;
            this->beginInsertRows({}, int(i), int(end - 1));
            rows.insert(i, end - i, Row());
            target.insert(i, end - i, -1);
            stays.insert(i, end - i, true);
            for (qsizetype k = i; k < end; ++k) {
                rows[k] = std::move(next[k]);
                target[k] = k;
            }
            this->endInsertRows();
            i = end;
        }
        return rows.size() != before;
    }

private:
    // A project opened or closed: the rows before and after the run that came or left are
    // the same, and the run comes or leaves in one piece, without indexing every row.
    // False, changing nothing, when the lists differ in any other way.
    bool oneRun(QList<Row> &next)
    {
        QList<Row> &rows = this->m_rows;
        const qsizetype shorter = std::min(rows.size(), next.size());
        qsizetype head = 0;
        while (head < shorter && rows.at(head).key() == next.at(head).key())
            ++head;
        qsizetype tail = 0;
        while (tail < shorter - head
            && rows.at(rows.size() - 1 - tail).key() == next.at(next.size() - 1 - tail).key())
            ++tail;
        if (head + tail != shorter)
            return false;
        const qsizetype gone = rows.size() - shorter;
        const qsizetype come = next.size() - shorter;
        if (gone > 0) {
            this->beginRemoveRows({}, int(head), int(head + gone - 1));
            rows.remove(head, gone);
            this->endRemoveRows();
        }
        for (qsizetype i = 0; i < head; ++i)
            replaceIfChanged(i, std::move(next[i]));
        if (come == 0) {
            for (qsizetype i = head; i < next.size(); ++i)
                replaceIfChanged(i, std::move(next[i]));
            return true;
        }
        // The new list becomes the rows as it is, a large run is not moved in row by row:
        // the rows before the run are taken over as they now stand, and the rows after it
        // keep their old values until the run is in, then change as they would one by one.
        for (qsizetype i = 0; i < head; ++i)
            next[i] = std::move(rows[i]);
        QList<qsizetype> changed;
        for (qsizetype k = 0; k < tail; ++k) {
            if (!(rows.at(head + k) == next.at(head + come + k))) {
                changed.append(k);
                std::swap(rows[head + k], next[head + come + k]);
            }
        }
        this->beginInsertRows({}, int(head), int(head + come - 1));
        std::swap(rows, next);
        this->endInsertRows();
        for (const qsizetype k : std::as_const(changed)) {
            rows[head + come + k] = std::move(next[head + k]);
            Q_EMIT this->dataChanged(
                this->index(int(head + come + k)), this->index(int(head + come + k)));
        }
        return true;
    }

    bool sameKeys(const QList<Row> &next) const
    {
        const QList<Row> &rows = this->m_rows;
        if (rows.size() != next.size())
            return false;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!(rows.at(i).key() == next.at(i).key()))
                return false;
        }
        return true;
    }

    // An equal row is taken too, unannounced: a row may point into data its list shares,
    // which is let go only when no row still points into it.
    void replaceIfChanged(qsizetype i, Row &&row)
    {
        const bool same = this->m_rows.at(i) == row;
        this->m_rows[i] = std::move(row);
        if (!same)
            Q_EMIT this->dataChanged(this->index(int(i)), this->index(int(i)));
    }
};

} // namespace kestrove::ui::remote
