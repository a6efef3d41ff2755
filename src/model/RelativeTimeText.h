#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace kestrove::model {

// How far back a moment lies, in the words of the view that shows it.
enum class RelativeTimeStyle {
    // Lists of conversations and creations: "now", "5 min ago", "3 hr ago", "1 day ago",
    // "2 days ago", "3 wk ago", then the short local date from five weeks on. A moment
    // after `now` reads "now".
    list,
    // How long ago something was last done: "12 sec. ago", "5 min. ago", "3 hr. ago",
    // "1 day ago", "4 days ago". A moment after `now` reads "0 sec. ago".
    elapsed,
};

// The one relative-time text of the program, for every view that shows one.
QString relativeTimeText(const QDateTime &date, const QDateTime &now, RelativeTimeStyle style);

// A clock time in hours and minutes as the locale writes it: its short time format without
// the seconds that some locales' short format carries (the C locale's "HH:mm:ss").
QString shortTimeText(const QLocale &locale, const QTime &time);

} // namespace kestrove::model
