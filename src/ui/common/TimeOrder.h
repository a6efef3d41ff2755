#pragma once

#include <QDateTime>

#include <limits>

namespace kestrove::ui::common {

// A time as one number in the order QDateTime's comparisons give (a time that is not valid
// comes before every valid one), read once per item: sorting thousands of conversations or
// tasks by converting two dates at each comparison was most of the sort.
inline qint64 timeOrder(const QDateTime &date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace kestrove::ui::common
