/*
 * Pins down the file form and the behaviour of the orchestration records: project profiles, fleet
 * hosts, automation recipes, diagnostic reports and endpoint credentials. Golden fixtures go
 * through strict decoding and back to bytes, and further tests look at the decoded fields, error
 * messages, dates and enumerations. The later tests build profiles in memory and check the exact
 * prompt text, its length limit, the summary line and the rules for user edits. Times are passed
 * in as fixed values wherever a result depends on them, so no check relies on the clock.
 */
#include "model/AutomationRecipe.h"
#include "model/DiagnosticReport.h"
#include "model/FleetEndpointCredential.h"
#include "model/FleetHost.h"
#include "model/OrchestrationStore.h"
#include "model/ProjectContextProfile.h"
#include "model/StrictJson.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrove::model;
using kestrove::testing::fixturePath;
using kestrove::testing::readFile;

namespace {

// Takes the decoded value without a check, so it must be given a date the strict decoder accepts:
// whole seconds and a zone.
QDateTime at(const char *iso)
{
    return *decodeStrictIsoDate(QString::fromLatin1(iso));
}

QByteArray fixture(const QString &name)
{
    return readFile(fixturePath(QStringLiteral("model/orchestration/") + name));
}

// A fixture that is not valid JSON fails the test by name but does not stop it; the caller goes on
// with a JSON null.
QJsonValue fixtureJson(const QString &name)
{
    const std::optional<QJsonValue> value = parseDocument(fixture(name));
    EXPECT_TRUE(value.has_value()) << name.toStdString();
    return value.value_or(QJsonValue());
}

// Decodes a fixture strictly and gives the file form of what was read, or nullopt with
// the reason when it does not decode.
using Recode = std::function<std::optional<QByteArray>(const QJsonValue &, QString *)>;

// Hides the record type behind one signature, so records of different types fit in the same table.
// T needs a static fromJson taking an error pointer, and a toJson.
template <typename T> Recode recodeObject()
{
    return [](const QJsonValue &value, QString *error) -> std::optional<QByteArray> {
        const std::optional<T> record = T::fromJson(value, error);
        if (!record)
            return std::nullopt;
        return OrchestrationStore::encode(record->toJson());
    };
}

// The counterpart for files that hold a list of records. It goes through decodeRecordList and
// encodeRecordList, so the list handling is tested along with the record.
template <typename T> Recode recodeList()
{
    return [](const QJsonValue &value, QString *error) -> std::optional<QByteArray> {
        const std::optional<QList<T>> records = decodeRecordList<T>(value, error);
        if (!records)
            return std::nullopt;
        return OrchestrationStore::encode(encodeRecordList(*records));
    };
}

// One row of the golden table. Input and expected output are separate files because decoding may
// drop unknown keys and nulls, so the bytes need not match the input.
struct GoldenCase
{
    const char *input;
    const char *expected; // nullptr: the input must fail to decode
    Recode recode;
};

} // namespace

TEST(OrchestrationRecords, GoldenFilesDecodeStrictlyAndReencodeExactly)
{
    // The missing and the null variant of a profile share one expected file, which proves that
    // both are written alike. Rows without an expected file each break one rule, such as a missing
    // list, an unknown name or a date with a fraction.
    const GoldenCase cases[] = {
        // Every optional present, plus a key the record does not know (dropped).
        { "profile-present.json", "profile-present.expected.json",
            recodeObject<ProjectContextProfile>() },
        // Optionals missing, or null: both read as absent and are written back without the key.
        { "profile-absent.json", "profile-absent.expected.json",
            recodeObject<ProjectContextProfile>() },
        { "profile-null.json", "profile-absent.expected.json",
            recodeObject<ProjectContextProfile>() },
        // A present but empty hook list stays an empty array.
        { "profile-empty-hooks.json", "profile-empty-hooks.expected.json",
            recodeObject<ProjectContextProfile>() },
        { "profile-missing-updatedAt.json", nullptr, recodeObject<ProjectContextProfile>() },
        { "profile-missing-list.json", nullptr, recodeObject<ProjectContextProfile>() },
        { "profile-unknown-event.json", nullptr, recodeObject<ProjectContextProfile>() },
        { "profile-wrong-type-optional.json", nullptr, recodeObject<ProjectContextProfile>() },
        { "profile-fractional-date.json", nullptr, recodeObject<ProjectContextProfile>() },
        { "profile-number-date.json", nullptr, recodeObject<ProjectContextProfile>() },

        { "fleet-present.json", "fleet-present.expected.json", recodeList<FleetHost>() },
        { "fleet-null.json", "fleet-null.expected.json", recodeList<FleetHost>() },
        { "fleet-missing-preferred.json", nullptr, recodeList<FleetHost>() },
        { "fleet-unknown-platform.json", nullptr, recodeList<FleetHost>() },
        { "fleet-wrong-type.json", nullptr, recodeList<FleetHost>() },

        { "automations-present.json", "automations-present.expected.json",
            recodeList<AutomationRecipe>() },
        { "automations-null.json", "automations-null.expected.json",
            recodeList<AutomationRecipe>() },
        { "automations-unknown-trigger.json", nullptr, recodeList<AutomationRecipe>() },
        { "automations-unknown-provider.json", nullptr, recodeList<AutomationRecipe>() },
        { "automations-missing-approval.json", nullptr, recodeList<AutomationRecipe>() },
        { "automations-bad-uuid.json", nullptr, recodeList<AutomationRecipe>() },

        { "report-present.json", "report-present.expected.json", recodeObject<DiagnosticReport>() },
        { "report-unknown-severity.json", nullptr, recodeObject<DiagnosticReport>() },
        { "report-missing-checks.json", nullptr, recodeObject<DiagnosticReport>() },
    };
    for (const GoldenCase &c : cases) {
        SCOPED_TRACE(c.input);
        // Fresh for each row, so a message left by an earlier failure cannot satisfy the check for
        // a reason.
        QString error;
        const std::optional<QByteArray> encoded
            = c.recode(fixtureJson(QString::fromLatin1(c.input)), &error);
        if (!c.expected) {
            // A refusal has to come with a reason; a decoder that fails silently does not pass.
            EXPECT_FALSE(encoded.has_value());
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        // Ends the whole test at the first row that should decode and does not, since the lines
        // below take the value out.
        ASSERT_TRUE(encoded.has_value()) << error.toStdString();
        // Compares the exact bytes, so key order, spacing and escaping are part of the expected
        // form.
        EXPECT_EQ(encoded->toStdString(), fixture(QString::fromLatin1(c.expected)).toStdString());
        // The written form reads back to the same bytes.
        EXPECT_EQ(c.recode(*parseDocument(*encoded), &error), encoded);
    }
}

// A byte-exact round trip would still pass if two fields were swapped on reading and swapped back
// on writing. Looking at the members themselves rules that out.
TEST(OrchestrationRecords, DecodedFieldsMatchTheFile)
{
    const auto profile
        = ProjectContextProfile::fromJson(fixtureJson(QStringLiteral("profile-present.json")));
    // Stops here on failure, because the lines below reach into the value. The size checks do the
    // same before an element is taken.
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->instructions, QStringLiteral("Use tabs."));
    EXPECT_EQ(profile->pinnedFiles,
        QStringList({ QStringLiteral("src/main.cpp"), QStringLiteral("docs/notes.md") }));
    ASSERT_EQ(profile->decisions.size(), 1);
    EXPECT_EQ(profile->decisions[0].id,
        QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")));
    EXPECT_EQ(profile->decisions[0].createdAt, at("2024-01-02T03:04:05Z"));
    ASSERT_EQ(profile->discoveredSources.size(), 1);
    EXPECT_EQ(profile->discoveredSources[0].modifiedAt, at("2024-01-03T00:00:00Z"));
    // A source is identified by its path, unlike a decision, which carries a UUID.
    EXPECT_EQ(
        profile->discoveredSources[0].id(), QStringLiteral(".github/copilot-instructions.md"));
    // Two steps, as the list is optional: a profile without the key has no list at all, which
    // differs from an empty one.
    ASSERT_TRUE(profile->hooks);
    ASSERT_EQ(profile->hooks->size(), 1);
    EXPECT_EQ(profile->hooks->at(0).event, ProjectHookEvent::afterTask);
    EXPECT_FALSE(profile->hooks->at(0).enabled);

    const auto absent
        = ProjectContextProfile::fromJson(fixtureJson(QStringLiteral("profile-null.json")));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->hooks.has_value());
    EXPECT_FALSE(absent->discoveredSources[0].modifiedAt.has_value());
    // Since the left side is known to hold a value, equality also proves that the other fixture
    // decodes.
    EXPECT_EQ(absent,
        ProjectContextProfile::fromJson(fixtureJson(QStringLiteral("profile-absent.json"))));

    const auto hosts
        = decodeRecordList<FleetHost>(fixtureJson(QStringLiteral("fleet-present.json")));
    ASSERT_TRUE(hosts);
    ASSERT_EQ(hosts->size(), 2);
    // The trailing underscore keeps the name apart from "linux", which GNU compilers may predefine
    // as a macro.
    EXPECT_EQ(hosts->at(0).platform, FleetPlatform::linux_);
    EXPECT_EQ(hosts->at(0).status, FleetHostStatus::needsAttention);
    EXPECT_EQ(hosts->at(0).endpoint, QStringLiteral("https://build.example:8443/api"));
    EXPECT_EQ(hosts->at(0).lastSeenAt, at("2024-02-03T04:05:06Z"));
    EXPECT_TRUE(hosts->at(0).preferred);
    // The second host lacks both optionals, so one fixture covers the present and the absent case.
    EXPECT_FALSE(hosts->at(1).endpoint.has_value());
    EXPECT_FALSE(hosts->at(1).lastSeenAt.has_value());

    const auto recipes = decodeRecordList<AutomationRecipe>(
        fixtureJson(QStringLiteral("automations-present.json")));
    ASSERT_TRUE(recipes);
    EXPECT_EQ(recipes->at(0).provider, AgentProvider::claude);
    EXPECT_EQ(recipes->at(0).trigger, AutomationTrigger::projectChange);
    EXPECT_EQ(recipes->at(0).preferredHostID,
        QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427")));
    EXPECT_FALSE(recipes->at(1).provider.has_value());
    const auto nullProvider
        = decodeRecordList<AutomationRecipe>(fixtureJson(QStringLiteral("automations-null.json")));
    ASSERT_TRUE(nullProvider);
    EXPECT_FALSE(nullProvider->at(0).provider.has_value());
    // The recipe read from the null file must equal the second one here in every compared field,
    // so a null provider reads as no provider.
    EXPECT_EQ(nullProvider->at(0), recipes->at(1));
}

// The message must lead a person to the spot: it holds the position in the list, hooks[0], and the
// refused word. "BeforeTask" differs from the enumerator's spelling only in its first letter.
TEST(OrchestrationRecords, FailuresNameTheField)
{
    QString error;
    EXPECT_FALSE(ProjectContextProfile::fromJson(
        fixtureJson(QStringLiteral("profile-unknown-event.json")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("hooks[0]"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("BeforeTask"))) << error.toStdString();
    EXPECT_FALSE(ProjectContextProfile::fromJson(QJsonValue(QJsonArray {}), &error));
    // The error pointer may be left out when only the outcome matters.
    EXPECT_FALSE(FleetHost::fromJson(QJsonValue(QStringLiteral("host"))));
}

TEST(OrchestrationRecords, StrictDatesAcceptWholeSecondsOnly)
{
    // 1704067200 is the start of 2024 in UTC; one day, 3 hours, 4 minutes and 5 seconds add 86400
    // + 11045 and give 1704164645.
    EXPECT_EQ(decodeStrictIsoDate(QStringLiteral("2024-01-02T03:04:05Z")),
        QDateTime::fromSecsSinceEpoch(1704164645, Qt::UTC));
    // The offset is applied, not just accepted: 05:04:05 at +02:00 is 03:04:05 in UTC, the same
    // instant as above.
    EXPECT_EQ(decodeStrictIsoDate(QStringLiteral("2024-01-02T05:04:05+02:00")),
        QDateTime::fromSecsSinceEpoch(1704164645, Qt::UTC));
    // Refused are a fraction, even a zero one, a missing zone, a date alone, a space in place of
    // the "T", month 13, empty text and a bare number.
    for (const char *bad : { "2024-01-02T03:04:05.000Z", "2024-01-02T03:04:05", "2024-01-02",
             "2024-01-02 03:04:05Z", "2024-13-02T03:04:05Z", "", "725000000" })
        EXPECT_FALSE(decodeStrictIsoDate(QString::fromLatin1(bad))) << bad;
    // The 999 milliseconds are cut off, not rounded, so the result stays at second 05. Without the
    // cut the encoder would write dates that the strict decoder refuses.
    EXPECT_EQ(encodeIsoDate(QDateTime::fromMSecsSinceEpoch(1704164645999, Qt::UTC)).toString(),
        QStringLiteral("2024-01-02T03:04:05Z"));
}

TEST(OrchestrationRecords, EnumerationsListInOrderWithTheirRawValues)
{
    // Compares whole lists, so a case that is added, removed or moved shows up here.
    EXPECT_EQ(allCases<AutomationTrigger>(),
        QList<AutomationTrigger>(
            { AutomationTrigger::manual, AutomationTrigger::hourly, AutomationTrigger::daily,
                AutomationTrigger::weekly, AutomationTrigger::projectChange }));
    EXPECT_EQ(allCases<FleetPlatform>(),
        QList<FleetPlatform>({ FleetPlatform::macOS, FleetPlatform::windows, FleetPlatform::linux_,
            FleetPlatform::android }));
    EXPECT_EQ(allCases<ProjectHookEvent>(),
        QList<ProjectHookEvent>({ ProjectHookEvent::beforeTask, ProjectHookEvent::afterTask,
            ProjectHookEvent::taskFailed }));
    // Joining the raw values of three enumerations checks spelling, order and number in one
    // comparison. These words are what the files hold, so renaming one would make stored records
    // unreadable.
    QStringList raw;
    for (FleetHostStatus s : allCases<FleetHostStatus>())
        raw << rawValue(s);
    for (DiagnosticStatus s : allCases<DiagnosticStatus>())
        raw << rawValue(s);
    for (DiagnosticSeverity s : allCases<DiagnosticSeverity>())
        raw << rawValue(s);
    EXPECT_EQ(raw.join(QLatin1Char(',')),
        QStringLiteral("online,busy,offline,needsAttention,running,passed,warning,failed,"
                       "info,warning,error"));
    EXPECT_EQ(fromRawValue<AutomationTrigger>(QStringLiteral("projectChange")),
        AutomationTrigger::projectChange);
    // Raw values match by exact case; a lenient match would accept files that the strict decoders
    // must refuse.
    EXPECT_FALSE(fromRawValue<AutomationTrigger>(QStringLiteral("ProjectChange")));
    EXPECT_FALSE(fromRawValue<FleetPlatform>(QStringLiteral("macos")));
    // A manual recipe has no interval at all, which is not the same as an interval of zero.
    EXPECT_EQ(intervalSeconds(AutomationTrigger::manual), std::nullopt);
    EXPECT_EQ(intervalSeconds(AutomationTrigger::hourly), 3600);
    EXPECT_EQ(intervalSeconds(AutomationTrigger::daily), 86400);
    EXPECT_EQ(intervalSeconds(AutomationTrigger::weekly), 604800);
    // A project change has an interval too, of 300 seconds or five minutes, far below the hourly
    // 3600.
    EXPECT_EQ(intervalSeconds(AutomationTrigger::projectChange), 300);
    // The text is fixed to the letter. Its two closing line feeds leave a blank line before
    // whatever is put after it.
    EXPECT_EQ(AutomationRecipe::safetyParagraph(),
        QStringLiteral("AUTOMATION SAFETY: This scheduled task must ask before destructive "
                       "or privileged actions.\n\n"));
}

TEST(OrchestrationRecords, IssueCountCountsWarningsAndFailures)
{
    const auto report
        = DiagnosticReport::fromJson(fixtureJson(QStringLiteral("report-present.json")));
    ASSERT_TRUE(report);
    // The fixture's checks must yield exactly two issues, while a new report, which has no checks,
    // yields none.
    EXPECT_EQ(report->issueCount(), 2);
    EXPECT_EQ(report->checks[1].remediation, QStringLiteral("Check the network."));
    EXPECT_FALSE(report->checks[2].remediation.has_value());
    // A new report is not running until something starts it.
    const DiagnosticReport fresh = DiagnosticReport::create(at("2024-01-01T00:00:00Z"));
    EXPECT_EQ(fresh.issueCount(), 0);
    EXPECT_FALSE(fresh.isRunning);
    EXPECT_TRUE(fresh.checks.isEmpty());
}

TEST(OrchestrationRecords, NewHostsStartOfflineAndEmpty)
{
    const FleetHost host = FleetHost::create(QStringLiteral("Studio"), FleetPlatform::macOS);
    EXPECT_FALSE(host.id.isNull());
    EXPECT_EQ(host.status, FleetHostStatus::offline);
    EXPECT_TRUE(host.capabilities.isEmpty());
    EXPECT_TRUE(host.workspacePaths.isEmpty());
    EXPECT_FALSE(host.lastSeenAt.has_value());
    EXPECT_FALSE(host.preferred);
    // The id is made anew on each call, so two hosts with the same name and platform remain
    // distinct records.
    EXPECT_NE(FleetHost::create(QStringLiteral("Studio"), FleetPlatform::macOS).id, host.id);
}

TEST(OrchestrationRecords, CredentialJsonKeepsOnlyWhatIsThere)
{
    const auto onlyEndpoint = FleetEndpointCredential::fromJson(
        QJsonObject { { QStringLiteral("endpoint"), QStringLiteral("https://a.example") } });
    ASSERT_TRUE(onlyEndpoint);
    EXPECT_FALSE(onlyEndpoint->bearerToken.has_value());
    // An absent token leaves its key out altogether instead of writing a null or an empty text.
    EXPECT_EQ(onlyEndpoint->toJson().keys(), QStringList({ QStringLiteral("endpoint") }));
    // In the raw string the backslashes are real bytes: slashes are stored escaped as "\/".
    EXPECT_EQ(onlyEndpoint->toStoredText(), QByteArray(R"({"endpoint":"https:\/\/a.example"})"));

    const FleetEndpointCredential withToken { QStringLiteral("https://a.example/jobs"),
        QStringLiteral("t\"k") };
    // The endpoint comes before the token. QJsonDocument would sort the keys and leave slashes
    // bare, so its output could not stand in for this text.
    EXPECT_EQ(withToken.toStoredText(),
        QByteArray(R"({"endpoint":"https:\/\/a.example\/jobs","bearerToken":"t\"k"})"));
    // Proves that the quote mark in the token and the escaped slashes come back unchanged through
    // the normal parser.
    EXPECT_EQ(
        FleetEndpointCredential::fromJson(*parseDocument(withToken.toStoredText())), withToken);
    // The endpoint is required, so a token alone is no credential.
    EXPECT_FALSE(FleetEndpointCredential::fromJson(
        QJsonObject { { QStringLiteral("bearerToken"), QStringLiteral("x") } }));
    // A token of the wrong type refuses the whole object; it is not quietly treated as missing.
    EXPECT_FALSE(FleetEndpointCredential::fromJson(
        QJsonObject { { QStringLiteral("endpoint"), QStringLiteral("x") },
            { QStringLiteral("bearerToken"), 5 } }));
}

// ---- the prompt block and the summary ----

namespace {

// Gives each decision the same creation time, so tests that depend on order see only the position
// in the list.
ProjectDecision decision(const QString &title, const QString &detail)
{
    return ProjectDecision::create(title, detail, at("2024-01-01T00:00:00Z"));
}

// Uses the path for both of the first two fields and leaves the modification time absent, as the
// prompt text shows only path and summary.
ProjectContextSource source(const QString &path, const QString &summary)
{
    return ProjectContextSource { path, path, summary, std::nullopt };
}

} // namespace

// Both texts have a way of saying nothing: the prompt is an empty string, and the summary has no
// value.
TEST(ProjectContextText, EmptyOrBlankProfileSaysNothing)
{
    ProjectContextProfile profile = ProjectContextProfile::createEmpty(at("2024-01-01T00:00:00Z"));
    EXPECT_EQ(profile.promptContext(18000), QString());
    EXPECT_FALSE(profile.summary().has_value());
    // Instructions made of white space count as none, even when assigned directly, past the
    // trimming in setInstructions.
    profile.instructions = QStringLiteral("  \n\t \n");
    EXPECT_EQ(profile.promptContext(18000), QString());
    EXPECT_FALSE(profile.summary().has_value());
    // Hooks are never part of either text.
    profile.addHook(
        ProjectHookEvent::beforeTask, QStringLiteral("hooks/check.sh"), at("2024-01-01T00:00:00Z"));
    EXPECT_EQ(profile.promptContext(18000), QString());
    EXPECT_FALSE(profile.summary().has_value());
}

TEST(ProjectContextText, SectionsInOrderWithExactText)
{
    ProjectContextProfile profile;
    // The outer white space goes, while the line break between the two sentences stays.
    profile.instructions = QStringLiteral("\n  Use tabs.\nNo globals. \n");
    profile.pinnedFiles = { QStringLiteral("src/a.cpp"), QStringLiteral("README.md") };
    // Titles and details go in untouched, unlike instructions: " Queue " keeps its spaces and
    // gives "-  Queue : ", and the line break in the detail stays.
    profile.decisions = { decision(QStringLiteral("DB"), QStringLiteral("Postgres")),
        decision(QStringLiteral(" Queue "), QStringLiteral("line\nbreak")) };
    profile.discoveredSources = { source(QStringLiteral("AGENTS.md"), QStringLiteral("Run ctest.")),
        source(QStringLiteral(".cursor/rules/x.mdc"), QStringLiteral("Two\nlines")) };
    // The limit of 18000 is far above this length, so nothing is cut and the whole layout can be
    // compared.
    EXPECT_EQ(profile.promptContext(18000),
        QStringLiteral("PROJECT INSTRUCTIONS\n"
                       "Use tabs.\nNo globals.\n"
                       "\n"
                       "PINNED PROJECT FILES\n"
                       "- src/a.cpp\n"
                       "- README.md\n"
                       "\n"
                       "PROJECT DECISIONS\n"
                       "- DB: Postgres\n"
                       "-  Queue : line\nbreak\n"
                       "\n"
                       "DISCOVERED PROJECT GUIDANCE\n"
                       "- AGENTS.md: Run ctest.\n"
                       "- .cursor/rules/x.mdc: Two\nlines"));
    // The parts follow the order of the sections. Instructions appear as a bare word, the others
    // with their number.
    EXPECT_EQ(profile.summary(),
        QStringLiteral("Instructions \u00B7 2 pinned files \u00B7 2 decisions \u00B7 2 "
                       "guidance files"));
}

// Sections without content leave neither a title nor a blank line, so the two that remain are
// divided by just one empty line.
TEST(ProjectContextText, InstructionsAndOneDecision)
{
    ProjectContextProfile profile;
    profile.instructions = QStringLiteral("  Use tabs.\n");
    profile.decisions = { decision(QStringLiteral("DB"), QStringLiteral("Postgres")) };
    EXPECT_EQ(profile.promptContext(18000),
        QStringLiteral("PROJECT INSTRUCTIONS\nUse tabs.\n\nPROJECT DECISIONS\n- DB: Postgres"));
    EXPECT_EQ(profile.summary(), QStringLiteral("Instructions \u00B7 1 decision"));
}

// With 25 decisions the first five are left out and D6 to D25 remain, oldest first. All share one
// date, so newest means last in the list. The summary still counts all 25.
TEST(ProjectContextText, OnlyTheNewestTwentyDecisionsButAllAreCounted)
{
    ProjectContextProfile profile;
    for (int i = 1; i <= 25; ++i)
        profile.decisions << decision(QStringLiteral("D%1").arg(i), QStringLiteral("d%1").arg(i));
    QStringList lines { QStringLiteral("PROJECT DECISIONS") };
    for (int i = 6; i <= 25; ++i)
        lines << QStringLiteral("- D%1: d%1").arg(i);
    EXPECT_EQ(profile.promptContext(18000), lines.join(QLatin1Char('\n')));
    EXPECT_EQ(profile.summary(), QStringLiteral("25 decisions"));
}

TEST(ProjectContextText, SingularAndPluralWords)
{
    struct Case
    {
        int count;
        const char *expected;
    };
    // One is the only count with singular words; two and three guard the plural. Each part is
    // checked at the same count, so one wrong word breaks the line.
    for (const Case &c : { Case { 1, "1 pinned file \u00B7 1 decision \u00B7 1 guidance file" },
             Case { 2, "2 pinned files \u00B7 2 decisions \u00B7 2 guidance files" },
             Case { 3, "3 pinned files \u00B7 3 decisions \u00B7 3 guidance files" } }) {
        ProjectContextProfile profile;
        for (int i = 0; i < c.count; ++i) {
            profile.pinnedFiles << QStringLiteral("f%1").arg(i);
            profile.decisions << decision(QStringLiteral("t"), QStringLiteral("d"));
            profile.discoveredSources << source(QStringLiteral("s%1").arg(i), QStringLiteral("x"));
        }
        EXPECT_EQ(profile.summary(), QString::fromUtf8(c.expected));
    }
}

TEST(ProjectContextText, CutsAtUserPerceivedCharactersWithoutMarker)
{
    ProjectContextProfile profile;
    // Three characters as a reader sees them: an accented e of two code points, a family emoji of
    // three people held together by joiners, and a z. With the title this makes 24 characters in
    // 32 UTF-16 units.
    profile.instructions = QString::fromUtf8("e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467z");
    const QString full = profile.promptContext(18000);
    EXPECT_EQ(full, QStringLiteral("PROJECT INSTRUCTIONS\n") + profile.instructions);
    EXPECT_EQ(profile.promptContext(0), QString());
    // The limit also cuts within the title; there is no rule that keeps a section whole.
    EXPECT_EQ(profile.promptContext(7), QStringLiteral("PROJECT"));
    // 21 characters of title and line feed, then the accented e as one character.
    EXPECT_EQ(profile.promptContext(22), QStringLiteral("PROJECT INSTRUCTIONS\ne\u0301"));
    // One more character brings in the entire emoji. A cut by UTF-16 units would leave it in
    // pieces.
    EXPECT_EQ(profile.promptContext(23),
        QString::fromUtf8(
            "PROJECT INSTRUCTIONS\ne\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467"));
    // At 24 the limit equals the length, so nothing is cut; larger limits change nothing.
    EXPECT_EQ(profile.promptContext(24), full);
    EXPECT_EQ(profile.promptContext(1000), full);
}

// ---- the changes a user makes ----

TEST(ProjectContextChanges, InstructionsDecisionsAndHooks)
{
    const QDateTime t0 = at("2024-01-01T00:00:00Z");
    const QDateTime t1 = at("2024-01-01T00:01:00Z");
    ProjectContextProfile profile = ProjectContextProfile::createEmpty(t0);

    // Stored already trimmed, with the time passed in as the new update time.
    profile.setInstructions(QStringLiteral("\n  Keep it small. \n"), t1);
    EXPECT_EQ(profile.instructions, QStringLiteral("Keep it small."));
    EXPECT_EQ(profile.updatedAt, t1);

    // A decision needs both a title and a detail that are not blank. The refused calls pass the
    // earlier t0, so an update time changed by mistake would show in the check below.
    EXPECT_FALSE(profile.appendDecision(QStringLiteral("  "), QStringLiteral("x"), t0));
    EXPECT_FALSE(profile.appendDecision(QStringLiteral("x"), QStringLiteral("\n"), t0));
    EXPECT_EQ(profile.updatedAt, t1);
    // Title and detail are trimmed when they come in this way, which the plain members do not do.
    EXPECT_TRUE(profile.appendDecision(QStringLiteral(" API "), QStringLiteral(" REST\n"), t0));
    ASSERT_EQ(profile.decisions.size(), 1);
    EXPECT_EQ(profile.decisions[0].title, QStringLiteral("API"));
    EXPECT_EQ(profile.decisions[0].detail, QStringLiteral("REST"));

    // A new profile has no hook list; the first accepted hook creates it.
    EXPECT_FALSE(profile.hooks.has_value());
    const auto hook
        = profile.addHook(ProjectHookEvent::taskFailed, QStringLiteral("scripts/notify"), t1);
    ASSERT_TRUE(hook);
    EXPECT_TRUE(hook->enabled);
    ASSERT_TRUE(profile.hooks.has_value());
    // A new hook starts enabled and is returned only for its own event.
    EXPECT_EQ(profile.enabledHooks(ProjectHookEvent::taskFailed), QList<ProjectHook>({ *hook }));
    EXPECT_TRUE(profile.enabledHooks(ProjectHookEvent::beforeTask).isEmpty());
    // An unknown id reports false, so a caller can tell that nothing was removed.
    EXPECT_FALSE(profile.removeHook(QUuid::createUuid(), t1));
    EXPECT_TRUE(profile.removeHook(hook->id, t1));
    // Once there has been a hook, the list stays, empty.
    ASSERT_TRUE(profile.hooks.has_value());
    EXPECT_TRUE(profile.hooks->isEmpty());
    // The empty list is still written to the file, matching the fixture with empty hooks.
    EXPECT_TRUE(profile.toJson().contains(QStringLiteral("hooks")));
}

TEST(ProjectContextChanges, HookPathsMustStayInsideTheProject)
{
    struct Case
    {
        const char *path;
        bool accepted;
    };
    // Following the segments one by one, a path must never rise above its start. "a/../b/run" goes
    // 1, 0, 1, 2 and is accepted; "a/b/../../../x" goes 1, 2, 1, 0, -1 and is refused, though it
    // ends in a name. Only a whole ".." segment rises, so "run..sh" and "..hidden/run" pass.
    // Absolute and empty paths are refused.
    const Case cases[] = {
        { "scripts/before.sh", true },
        { "./hooks/run", true },
        { "a/../b/run", true },
        { "run..sh", true },
        { "..hidden/run", true },
        { "", false },
        { "/usr/bin/env", false },
        { "/", false },
        { "..", false },
        { "../x", false },
        { "../../etc/passwd", false },
        { "bin/../../x", false },
        { "./../x", false },
        { "a/b/../../../x", false },
    };
    for (const Case &c : cases) {
        const QString path = QString::fromLatin1(c.path);
        SCOPED_TRACE(c.path);
        // The bare check and addHook must agree on each path, so the rule cannot be passed by
        // adding the hook directly.
        EXPECT_EQ(ProjectHook::isPathInsideProject(path), c.accepted);
        ProjectContextProfile profile
            = ProjectContextProfile::createEmpty(at("2024-01-01T00:00:00Z"));
        const auto hook
            = profile.addHook(ProjectHookEvent::beforeTask, path, at("2024-01-02T00:00:00Z"));
        EXPECT_EQ(hook.has_value(), c.accepted);
        // A refused hook leaves no trace: no empty list appears and the update time keeps its
        // first value.
        EXPECT_EQ(profile.hooks.has_value(), c.accepted);
        EXPECT_EQ(profile.updatedAt,
            c.accepted ? at("2024-01-02T00:00:00Z") : at("2024-01-01T00:00:00Z"));
        if (hook) {
            // The path is stored as it was given; "./hooks/run" does not become "hooks/run".
            EXPECT_EQ(hook->relativeExecutablePath, path);
        }
    }
    // The wording is compared in full, so a change to the message has to be made here as well.
    EXPECT_EQ(ProjectHook::refusalMessage(),
        QStringLiteral("Hooks must be executable files inside the project, using a relative "
                       "path."));
}
