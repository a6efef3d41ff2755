/*
 * Checks the parsers in ExternalSessionCatalog that turn provider output into sessions: Grok's
 * text table, Codex threads, ACP items and OpenCode's JSON. The first tests pin down the reading
 * of dates, texts and workspace paths, and the later ones look for such values in whole sessions.
 * Input comes from literals and one stored listing, so no provider runs. Entries without a usable
 * id or folder are dropped, while a missing title or date gets a fallback. parseOpenCode also
 * separates output it cannot read from a listing that is merely empty.
 */
#include "providers/ExternalSessionCatalog.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace kestrove::providers {
namespace {

using model::AgentProvider;
using model::ExternalSessionActivity;
using Catalog = ExternalSessionCatalog;

// The same moment as 2023-11-14T22:13:20Z, which the date strings below spell out.
const QDateTime kMoment = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

// Parse errors are discarded, so a mistyped literal gives an empty object and shows up as missing
// fields.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(SessionListingsTest, Dates)
{
    EXPECT_EQ(Catalog::date(QJsonValue(1700000000)), kMoment);
    // The size of the number decides its unit: 1700000000 is read as seconds and 1700000000000 as
    // milliseconds, and both give the same moment.
    EXPECT_EQ(Catalog::date(QJsonValue(1700000000000.0)), kMoment);
    EXPECT_EQ(Catalog::date(QJsonValue(QStringLiteral("1700000000"))), kMoment);
    EXPECT_EQ(Catalog::date(QJsonValue(QStringLiteral("2023-11-14T22:13:20.250Z"))),
        kMoment.addMSecs(250));
    EXPECT_EQ(Catalog::date(QJsonValue(QStringLiteral("2023-11-14T22:13:20Z"))), kMoment);
    // A day without a time is refused. So are digits with spaces around them, since dates are not
    // trimmed as texts are, and a boolean is not read as a number.
    EXPECT_FALSE(Catalog::date(QJsonValue(QStringLiteral("2023-11-14"))));
    EXPECT_FALSE(Catalog::date(QJsonValue(QStringLiteral(" 17 "))));
    EXPECT_FALSE(Catalog::date(QJsonValue(true)));
    EXPECT_FALSE(Catalog::date(QJsonValue()));
}

TEST(SessionListingsTest, PathsAndTexts)
{
    // The text is trimmed first, then a file URL becomes a local path with its percent escapes
    // decoded.
    EXPECT_EQ(Catalog::nonempty(QJsonValue(QStringLiteral("  file:///tmp/a%20b  "))),
        QStringLiteral("/tmp/a b"));
    EXPECT_FALSE(Catalog::nonempty(QJsonValue(QStringLiteral(" \n\t"))));
    // A blank value does not end the search; the next key is tried. The same holds for a value of
    // the wrong type, such as the number below.
    EXPECT_EQ(Catalog::workspacePath(object(R"({"cwd":"  ","workingDirectory":"/w"})")),
        QStringLiteral("/w"));
    EXPECT_EQ(
        Catalog::workspacePath(object(R"({"cwd":3,"workspacePath":"/p"})")), QStringLiteral("/p"));
    EXPECT_EQ(
        Catalog::workspacePath(object(R"({"environment":{"cwd":"/e"}})")), QStringLiteral("/e"));
    // The nested lookup needs "environment" to be an object; a plain string there is not taken as
    // the path.
    EXPECT_FALSE(Catalog::workspacePath(object(R"({"environment":"/e"})")));
}

TEST(SessionListingsTest, GrokLines)
{
    const QString id = QStringLiteral("0123abcd-0123-4567-89ab-0123456789ab");
    // Four lines with mixed endings: a header, a good row, a row whose id has no hyphens, and a
    // last row without a line break. The header and the row without hyphens must be skipped, which
    // leaves two sessions.
    const QString output = QStringLiteral("ID DATE DATE STATUS TITLE\r\n") + id
        + QStringLiteral("  2023-11-10  2023-11-12  Active  Fix the  build\n")
        + QStringLiteral("0123abcd0123456789ab0123456789ab 2023-11-10 2023-11-12 idle x\n")
        + id.left(35) + QStringLiteral("f 2023-11-99 2023-11-01 inactive Other");
    const QDateTime folder = QDateTime(QDate(2023, 11, 5), QTime(9, 0), Qt::UTC);
    // The last argument gives folder times by session id. Only the last row has one; its id
    // differs from the first in the final character alone.
    const auto sessions = Catalog::parseGrokList(
        output, QStringLiteral("/w"), { { id.left(35) + QStringLiteral("f"), folder } });
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions.at(0).sessionID, id);
    // The double space stays: this parser takes the rest of the row as it is, and the cleaning of
    // titles is left to the importer.
    EXPECT_EQ(sessions.at(0).title, QStringLiteral("Fix the  build"));
    EXPECT_EQ(sessions.at(0).activity, ExternalSessionActivity::active);
    // The listed day is read as midnight in local time, so the expected value is built the same
    // way and holds in any time zone.
    EXPECT_EQ(sessions.at(0).createdAt, QDateTime(QDate(2023, 11, 10), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(sessions.at(0).sourceLabel, QStringLiteral("Grok Build"));
    EXPECT_EQ(sessions.at(0).workspacePath, QStringLiteral("/w"));
    // "inactive" contains "active"; the folder is newer than the listed day.
    EXPECT_EQ(sessions.at(1).activity, ExternalSessionActivity::active);
    // November has no day 99, so the row gives no creation date and the folder's time is used. For
    // updatedAt the folder's 5 November wins over the listed 1 November.
    EXPECT_EQ(sessions.at(1).createdAt, folder);
    EXPECT_EQ(sessions.at(1).updatedAt, folder);
}

TEST(SessionListingsTest, CodexThreads)
{
    const QList<QJsonObject> threads = {
        object(
            R"({"id":"a","cwd":"/w","status":{"type":"waiting"},"name":"","preview":"Hi","createdAt":1700000000})"),
        object(R"({"id":"b","cwd":"/w"})"),
        object(R"({"id":"c","cwd":"/w","status":{"type":"active"}})"),
        object(R"({"id":"d","cwd":"   "})"),
        object(
            R"({"id":"e","cwd":"/w","status":{"type":"idle"},"name":"Named","updatedAt":"1700000000"})"),
    };
    // Thread d has a blank folder and is dropped, so index 3 below is thread e.
    const auto sessions = Catalog::parseCodexThreads(threads, { QStringLiteral("a") });
    ASSERT_EQ(sessions.size(), 4);
    // The status "waiting" is neither active nor idle, but the id is in the set passed as second
    // argument, which makes the thread idle. Thread b has no status, is not in the set and comes
    // out as recent.
    EXPECT_EQ(sessions.at(0).activity, ExternalSessionActivity::idle);
    // An empty name is passed over in favour of the preview; with neither, the title is "Codex
    // task".
    EXPECT_EQ(sessions.at(0).title, QStringLiteral("Hi"));
    // Without an updatedAt the creation date is used, and without either date the result is
    // distantPast().
    EXPECT_EQ(sessions.at(0).updatedAt, kMoment);
    EXPECT_EQ(sessions.at(1).activity, ExternalSessionActivity::recent);
    EXPECT_EQ(sessions.at(1).title, QStringLiteral("Codex task"));
    EXPECT_EQ(sessions.at(1).updatedAt, Catalog::distantPast());
    EXPECT_EQ(sessions.at(2).activity, ExternalSessionActivity::active);
    EXPECT_EQ(sessions.at(3).activity, ExternalSessionActivity::idle);
    EXPECT_EQ(sessions.at(3).title, QStringLiteral("Named"));
    EXPECT_EQ(sessions.at(3).sourceLabel, QStringLiteral("Codex"));
}

TEST(SessionListingsTest, ACPSessions)
{
    const QList<QJsonObject> items = {
        object(
            R"({"sessionId":42,"id":"s1","cwd":"/w","createdAt":"soon","created":1700000000,"status":"ACTIVE"})"),
        object(R"({"sessionId":"s2","cwd":"/w","active":true,"updated":1700000000})"),
        object(R"({"id":"s3","cwd":"/w","status":"running","summary":"Sum"})"),
        object(R"({"id":"s4"})"),
    };
    // The last item has an id but no folder, so three of the four remain.
    const auto sessions
        = Catalog::parseACPSessions(items, AgentProvider::kimi, QStringLiteral("Kimi Code"));
    ASSERT_EQ(sessions.size(), 3);
    // A sessionId that is not a string is ignored and "id" is used instead.
    EXPECT_EQ(sessions.at(0).sessionID, QStringLiteral("s1"));
    // "createdAt" is present but unreadable, and the search stops there: the good value under
    // "created" is not used.
    EXPECT_EQ(sessions.at(0).createdAt, Catalog::distantPast());
    // The status is compared without regard to case. For s2 the flag "active" does the same job,
    // whereas the status "running" of s3 does not count as active.
    EXPECT_EQ(sessions.at(0).activity, ExternalSessionActivity::active);
    EXPECT_EQ(sessions.at(0).title, QStringLiteral("Kimi session"));
    EXPECT_EQ(sessions.at(1).activity, ExternalSessionActivity::active);
    EXPECT_EQ(sessions.at(1).updatedAt, kMoment);
    EXPECT_EQ(sessions.at(2).activity, ExternalSessionActivity::recent);
    EXPECT_EQ(sessions.at(2).title, QStringLiteral("Sum"));
    EXPECT_EQ(sessions.at(2).sourceLabel, QStringLiteral("Kimi Code"));
}

TEST(SessionListingsTest, OpenCodeForms)
{
    const QByteArray item
        = R"({"id":"o1","directory":" ","project":{"path":"/w"},"time":{"created":1700000000000}})";
    // The list may be the whole output, or sit under "sessions" or "data". In the last form
    // "sessions" is a number, so it has to be skipped for "data".
    for (const QByteArray &output : { "[" + item + "]", R"({"sessions":[)" + item + "]}",
             R"({"sessions":3,"data":[)" + item + "]}" }) {
        SCOPED_TRACE(output.toStdString());
        QString error;
        const auto sessions = Catalog::parseOpenCode(output, &error);
        ASSERT_TRUE(sessions);
        ASSERT_EQ(sessions->size(), 1);
        // The directory is blank, so the path comes from the project object.
        EXPECT_EQ(sessions->at(0).workspacePath, QStringLiteral("/w"));
        EXPECT_EQ(sessions->at(0).createdAt, kMoment);
        // Only a creation time is given, and it serves for the update time as well.
        EXPECT_EQ(sessions->at(0).updatedAt, kMoment);
        EXPECT_EQ(sessions->at(0).title, QStringLiteral("GLM session"));
        EXPECT_EQ(sessions->at(0).provider, AgentProvider::glm);
        EXPECT_EQ(sessions->at(0).sourceLabel, QStringLiteral("OpenCode \u00B7 GLM"));
    }
    QString error;
    // Blank output, an object without a list and a list holding no objects all count as a
    // successful listing with nothing in it.
    for (const QByteArray &output :
        { QByteArray(), QByteArray(" \n"), QByteArray("{}"), QByteArray(R"({"sessions":[1]})") })
        EXPECT_EQ(Catalog::parseOpenCode(output, &error)->size(), 0) << output.toStdString();
    // A bare number, or text in front of the JSON, is a failure: no value comes back and the error
    // is filled in.
    for (const QByteArray &output : { QByteArray("12"), QByteArray("warning\n[]") }) {
        // Cleared on each pass, so that a message from the pass before cannot satisfy the check.
        error.clear();
        EXPECT_FALSE(Catalog::parseOpenCode(output, &error)) << output.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// What opencode 1.19.5 prints for `session list --format json` after one `opencode run`:
// the times, in milliseconds, at the top of each item.
TEST(SessionListingsTest, OpenCodeTimesAtTheTopComeBeforeThoseInsideTime)
{
    QString error;
    const auto real = Catalog::parseOpenCode(
        kestrove::testing::readFile(
            QStringLiteral(KESTROVE_FIXTURES_DIR "/listings/opencode-1.19.5-session-list.json")),
        &error);
    ASSERT_TRUE(real) << error.toStdString();
    ASSERT_EQ(real->size(), 1);
    EXPECT_EQ(real->at(0).sessionID, QStringLiteral("ses_d8e92f806ffe4eT7ZgMDlUq7Tb"));
    EXPECT_EQ(real->at(0).workspacePath, QStringLiteral("/tmp/oc/proj"));
    // The milliseconds must survive: this time ends in 602 and the next in 398.
    EXPECT_EQ(real->at(0).createdAt, QDateTime::fromMSecsSinceEpoch(1797199300602, Qt::UTC));
    EXPECT_EQ(real->at(0).updatedAt, QDateTime::fromMSecsSinceEpoch(1797199354398, Qt::UTC));

    // The values inside "time" are 1 and 2, far from kMoment, so reading them in place of the top
    // ones would fail the checks at once.
    const auto both
        = Catalog::parseOpenCode(R"([{"id":"o1","directory":"/w","created":1700000000000,
        "updated":1700000000000,"time":{"created":1,"updated":2}}])",
            &error);
    ASSERT_TRUE(both);
    ASSERT_EQ(both->size(), 1);
    EXPECT_EQ(both->at(0).createdAt, kMoment);
    EXPECT_EQ(both->at(0).updatedAt, kMoment);
}

} // namespace
} // namespace kestrove::providers
