/*
 * Checks the JSON form of a host's update status and the raw texts of its enums. toJson leaves
 * unset optional fields out, and fromJson must rebuild an equal value from the result. Reading
 * tolerates unknown keys but refuses a wrong type, a near-miss spelling or a missing required key.
 * idle() takes its version from QCoreApplication, which is process-wide, so the first test sets
 * that version before calling it and clears it afterwards.
 */
#include "model/HostUpdateStatus.h"
#include "platform/DesktopWords.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

namespace kestrove::model {
namespace {

// Text that is not a JSON object gives an empty object without reporting an error.
QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(HostUpdateStatusTest, IdleLeavesOptionalFieldsOutAndReadsTheVersion)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.4"));
    const RemoteHostUpdateStatus idle = RemoteHostUpdateStatus::idle();
    const QJsonObject json = idle.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("availableVersion")));
    EXPECT_FALSE(json.contains(QStringLiteral("progress")));
    EXPECT_EQ(json.value(QStringLiteral("phase")).toString(), QStringLiteral("idle"));
    EXPECT_EQ(json.value(QStringLiteral("currentVersion")).toString(), QStringLiteral("3.1.4"));
    EXPECT_EQ(RemoteHostUpdateStatus::fromJson(json), idle);
    // With an empty version idle() must say "Unknown" and not pass on an empty text. This also
    // shows that the version is read anew on each call.
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(RemoteHostUpdateStatus::idle().currentVersion, QStringLiteral("Unknown"));
}

TEST(HostUpdateStatusTest, RoundTripsEveryField)
{
    // Both optionals are filled, both flags are true and the counts differ from each other, so a
    // lost or swapped field breaks the comparison. A field added to the status has to be set here
    // too, or losing it could go unnoticed.
    RemoteHostUpdateStatus status;
    status.phase = HostUpdatePhase::upToDate;
    status.label = QStringLiteral("l");
    status.message = QStringLiteral("m");
    status.currentVersion = QStringLiteral("1");
    status.availableVersion = QStringLiteral("2");
    status.progress = 0.25;
    status.requiresDecision = true;
    status.activeWorkCount = 2;
    status.queuedTaskCount = 3;
    status.waitingUntilIdle = true;
    EXPECT_EQ(RemoteHostUpdateStatus::fromJson(status.toJson()), status);
}

TEST(HostUpdateStatusTest, ReadsStrictly)
{
    // Valid as it stands: a null availableVersion reads as unset, progress may be absent, and the
    // unknown key extra does no harm.
    const char *base = R"({"phase":"upToDate","label":"l","message":"m","currentVersion":"1",
        "availableVersion":null,"requiresDecision":false,"activeWorkCount":0,"queuedTaskCount":0,
        "waitingUntilIdle":false,"extra":1})";
    const auto good = RemoteHostUpdateStatus::fromJson(parse(base));
    ASSERT_TRUE(good.has_value());
    EXPECT_FALSE(good->availableVersion.has_value());

    struct Row
    {
        const char *key;
        QJsonValue value;
    };
    // One wrong value per row: a phase in another spelling, null for a required text, a number for
    // a flag, a fraction or a string for a count. The last row shows that an optional field must
    // still have the right type when it is present.
    const Row rows[] = {
        { "phase", QStringLiteral("UpToDate") },
        { "phase", QStringLiteral("up_to_date") },
        { "label", QJsonValue() },
        { "requiresDecision", 1 },
        { "activeWorkCount", 1.5 },
        { "queuedTaskCount", QStringLiteral("0") },
        { "progress", QStringLiteral("half") },
    };
    for (const Row &row : rows) {
        // Starts from a fresh valid object each time, so the row's field is the sole reason for a
        // refusal. insert replaces the key if it is there and adds it otherwise, as with progress.
        QJsonObject broken = parse(base);
        broken.insert(QString::fromLatin1(row.key), row.value);
        QString error;
        EXPECT_FALSE(RemoteHostUpdateStatus::fromJson(broken, &error).has_value()) << row.key;
        EXPECT_FALSE(error.isEmpty()) << row.key;
    }
    // A missing flag is refused and not read as false. The error argument is left out here, so
    // fromJson must also work without one.
    QJsonObject missing = parse(base);
    missing.remove(QStringLiteral("waitingUntilIdle"));
    EXPECT_FALSE(RemoteHostUpdateStatus::fromJson(missing).has_value());
}

TEST(HostUpdateStatusTest, IdleTexts)
{
    const RemoteHostUpdateStatus idle = RemoteHostUpdateStatus::idle();
    EXPECT_EQ(idle.phase, HostUpdatePhase::idle);
    // The label passes through DesktopWords, so the expected text is built the same way; the
    // message is compared as written.
    EXPECT_EQ(
        idle.label, kestrove::platform::DesktopWords::say(QStringLiteral("Mac is up to date")));
    EXPECT_EQ(idle.message, QStringLiteral("Check for a signed kestrove update."));
    EXPECT_FALSE(idle.requiresDecision);
    EXPECT_FALSE(idle.waitingUntilIdle);
}

TEST(HostUpdateStatusTest, RawValuesParseExactly)
{
    // Order matters: the loop compares this list with allCases position by position, so a new
    // phase goes at the same place in both.
    const QStringList phases { "idle", "checking", "available", "waiting", "downloading",
        "extracting", "ready", "installing", "upToDate", "failed" };
    // A phase added to the enum's cases but not to this list stops here, before the loop indexes
    // allCases by positions from the list.
    ASSERT_EQ(allCases<HostUpdatePhase>().size(), phases.size());
    for (qsizetype i = 0; i < phases.size(); ++i) {
        const auto parsed = fromRawValue<HostUpdatePhase>(phases[i]);
        ASSERT_TRUE(parsed) << phases[i].toStdString();
        // Writing the parsed value back must give the same text, so both directions of the mapping
        // are pinned.
        EXPECT_EQ(rawValue(*parsed), phases[i]);
        EXPECT_EQ(*parsed, allCases<HostUpdatePhase>()[i]);
    }
    // Matching is exact, with no folding of case or underscores; an empty text is no phase either.
    for (const char *bad : { "uptodate", "up_to_date", "UpToDate", "" })
        EXPECT_FALSE(fromRawValue<HostUpdatePhase>(QString::fromLatin1(bad))) << bad;

    // Unlike upToDate among the phases, decisions are spelled with underscores, and these texts
    // must stay as they are to be recognised.
    EXPECT_EQ(fromRawValue<HostUpdateDecision>(QStringLiteral("update_anyway")),
        HostUpdateDecision::update_anyway);
    EXPECT_EQ(fromRawValue<HostUpdateDecision>(QStringLiteral("wait_until_idle")),
        HostUpdateDecision::wait_until_idle);
    EXPECT_EQ(
        fromRawValue<HostUpdateDecision>(QStringLiteral("not_now")), HostUpdateDecision::not_now);
    for (const char *bad : { "UPDATE_ANYWAY", "Update_anyway", "" })
        EXPECT_FALSE(fromRawValue<HostUpdateDecision>(QString::fromLatin1(bad))) << bad;
}

} // namespace
} // namespace kestrove::model
