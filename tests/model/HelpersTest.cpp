/*
 * Checks the text form of UUIDs, the two stored forms of a date, and counting and cutting text by
 * user-perceived characters.
 */
#include "model/DateCoding.h"
#include "model/Graphemes.h"
#include "model/Uuid.h"

#include <gtest/gtest.h>

using namespace kestrove::model;

TEST(Uuid, TextIsUpperCaseAndParsesEitherCase)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
    EXPECT_EQ(uuidText(id), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
    EXPECT_EQ(parseUuid(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8")), id);
    EXPECT_EQ(parseUuid(uuidText(id)), id);
    // QUuid itself accepts braces, so refusing them is up to parseUuid.
    EXPECT_FALSE(parseUuid(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}")));
    EXPECT_FALSE(parseUuid(QStringLiteral("not-a-uuid")));
    EXPECT_FALSE(parseUuid(QString()));
}

TEST(DateCoding, ReferenceSecondsAndIso8601)
{
    const QDateTime unix1700 = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // Reference seconds count from the start of 2001 in UTC, which is 978307200 in Unix time:
    // 1700000000 - 978307200 = 721692800.
    EXPECT_DOUBLE_EQ(toReferenceSeconds(unix1700), 721692800.0);
    EXPECT_EQ(fromReferenceSeconds(721692800.0), unix1700);
    // A quarter second is exact in binary, so the 250 milliseconds can be compared without
    // tolerance.
    EXPECT_EQ(fromReferenceSeconds(721692800.25).toMSecsSinceEpoch(), 1700000000250);
    EXPECT_EQ(decodeReferenceDate(QJsonValue(721692800.0)), unix1700);
    // A number held in a string is refused and not converted.
    EXPECT_FALSE(decodeReferenceDate(QJsonValue(QStringLiteral("721692800"))));

    const auto parsed = fromIso8601(QStringLiteral("2024-01-02T03:04:05Z"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(toIso8601(*parsed), QStringLiteral("2024-01-02T03:04:05Z"));
    // Fractions are dropped on write; offsets are converted to UTC.
    EXPECT_EQ(toIso8601(QDateTime::fromMSecsSinceEpoch(1700000000999, Qt::UTC)),
        QStringLiteral("2023-11-14T22:13:20Z"));
    EXPECT_EQ(toIso8601(*fromIso8601(QStringLiteral("2024-01-02T05:04:05+02:00"))),
        QStringLiteral("2024-01-02T03:04:05Z"));
    EXPECT_TRUE(fromIso8601(QStringLiteral("2024-01-02T03:04:05.123Z")));
    // A time without a zone is refused like a date alone, since neither fixes an instant.
    for (const char *bad : { "", "2024-01-02", "yesterday", "2024-01-02T03:04:05" })
        EXPECT_FALSE(fromIso8601(QString::fromLatin1(bad))) << bad;
}

TEST(Graphemes, CountAndCutByUserPerceivedCharacters)
{
    const QString combining = QStringLiteral("e\u0301");
    EXPECT_EQ(graphemeCount(combining), 1);
    EXPECT_EQ(graphemePrefix(combining, 1), combining);
    // The flag is two code points and the family three emoji held together by joiners; each counts
    // as one character, so with x there are three.
    const QString flagAndFamily = QString::fromUtf8("🇫🇷👨‍👩‍👧x");
    EXPECT_EQ(graphemeCount(flagAndFamily), 3);
    EXPECT_EQ(graphemePrefix(flagAndFamily, 1), QString::fromUtf8("🇫🇷"));
    EXPECT_EQ(graphemeSuffix(flagAndFamily, 2), QString::fromUtf8("👨‍👩‍👧x"));
    // A count beyond the length gives the whole text, and zero gives an empty one.
    EXPECT_EQ(graphemePrefix(QStringLiteral("abc"), 10), QStringLiteral("abc"));
    EXPECT_EQ(graphemePrefix(QStringLiteral("abc"), 0), QString());
    EXPECT_EQ(graphemeCount(QString()), 0);
}
