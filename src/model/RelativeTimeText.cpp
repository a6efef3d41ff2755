/*
 * Words a moment's distance from now, or a clock time, for display. The distance is taken once in
 * whole seconds, and the first matching limit, smallest first, picks the unit.
 */
#include "model/RelativeTimeText.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace kestrove::model {

QString relativeTimeText(const QDateTime &date, const QDateTime &now, RelativeTimeStyle style)
{
    const qint64 seconds = std::max<qint64>(0, date.secsTo(now));
    // Whole 24-hour spans, not calendar days: 23 hours back reads "23 hr ago" even if that was
    // yesterday.
    const qint64 days = seconds / 86400;
    const QString dayText
        = days == 1 ? QStringLiteral("1 day ago") : QStringLiteral("%1 days ago").arg(days);
    if (style == RelativeTimeStyle::elapsed) {
        if (seconds < 60)
            return QStringLiteral("%1 sec. ago").arg(seconds);
        if (seconds < 3600)
            return QStringLiteral("%1 min. ago").arg(seconds / 60);
        if (seconds < 86400)
            return QStringLiteral("%1 hr. ago").arg(seconds / 3600);
        return dayText;
    }
    if (seconds < 60)
        return QStringLiteral("now");
    if (seconds < 3600)
        return QStringLiteral("%1 min ago").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("%1 hr ago").arg(seconds / 3600);
    if (days < 7)
        return dayText;
    // At 34 days this gives 34 / 7 = 4 weeks; day 35 falls through to the date.
    if (days < 35)
        return QStringLiteral("%1 wk ago").arg(days / 7);
    return QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat);
}

QString shortTimeText(const QLocale &locale, const QTime &time)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    // The separator goes with the seconds: "h:mm:ss AP" becomes "h:mm AP".
    format.remove(seconds);
    return locale.toString(time, format);
}

} // namespace kestrove::model
