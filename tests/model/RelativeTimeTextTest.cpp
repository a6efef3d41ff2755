#include "model/RelativeTimeText.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace kestrove::model {
namespace {

struct RelativeCase
{
    qint64 secondsAgo;
    const char *list;
    const char *elapsed;
};

TEST(RelativeTimeText, EachStyleAtItsBoundaries)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    const RelativeCase cases[] = {
        { -30, "now", "0 sec. ago" },
        { 0, "now", "0 sec. ago" },
        { 59, "now", "59 sec. ago" },
        { 60, "1 min ago", "1 min. ago" },
        { 3599, "59 min ago", "59 min. ago" },
        { 3600, "1 hr ago", "1 hr. ago" },
        { 86399, "23 hr ago", "23 hr. ago" },
        { 86400, "1 day ago", "1 day ago" },
        { 2 * 86400, "2 days ago", "2 days ago" },
        { 7 * 86400, "1 wk ago", "7 days ago" },
        { 34 * 86400, "4 wk ago", "34 days ago" },
    };
    for (const auto &c : cases) {
        const QDateTime date = now.addSecs(-c.secondsAgo);
        EXPECT_EQ(relativeTimeText(date, now, RelativeTimeStyle::list), QString::fromUtf8(c.list))
            << c.secondsAgo;
        EXPECT_EQ(
            relativeTimeText(date, now, RelativeTimeStyle::elapsed), QString::fromUtf8(c.elapsed))
            << c.secondsAgo;
    }
    // From five weeks on a list shows the date itself.
    const QDateTime old = now.addDays(-35);
    EXPECT_EQ(relativeTimeText(old, now, RelativeTimeStyle::list),
        QLocale().toString(old.toLocalTime().date(), QLocale::ShortFormat));
}

// A clock time shows hours and minutes in every locale, the C locale (whose short format
// carries seconds) included.
TEST(ShortTimeText, HoursAndMinutesWithoutSeconds)
{
    const struct
    {
        QLocale locale;
        const char *text;
    } cases[] = {
        { QLocale::c(), "13:00" },
        { QLocale(QLocale::English, QLocale::UnitedStates), "1:00\u202FPM" },
        { QLocale(QLocale::German, QLocale::Germany), "13:00" },
    };
    for (const auto &c : cases) {
        const QString text = shortTimeText(c.locale, QTime(13, 0, 42));
        // Some locale data separate "PM" by a narrow no-break space, older data by a space.
        EXPECT_EQ(QString(text).replace(u' ', u'\u202F'), QString::fromUtf8(c.text))
            << c.locale.name().toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("42")));
    }
}

} // namespace
} // namespace kestrove::model
