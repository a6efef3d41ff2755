// The records kept outside the workspace list (fleet, automations, usage history, review
// notes, project context, Imagine, the Doctor's report, the update status), each with
// every field set to a value that is not its default: the writer writes exactly the keys
// the record names, and the reader gives the record back whole. A field one side leaves
// out, or a key spelled apart from the record's list, fails here.
#include "model/AutomationRecipe.h"
#include "model/DiagnosticReport.h"
#include "model/FleetEndpointCredential.h"
#include "model/FleetHost.h"
#include "model/HostUpdateStatus.h"
#include "model/ImagineItem.h"
#include "model/ProjectContextProfile.h"
#include "model/ProviderUsage.h"
#include "model/ReviewAnnotation.h"
#include "model/RoutingCandidate.h"
#include "model/UsageLedgerEvent.h"

#include "KeySets.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

using namespace kestrove::model;
using kestrove::testing::keySet;
using kestrove::testing::keysOf;

namespace {

// Whole seconds in UTC: there is no fraction for a text format to drop, and the value does not
// depend on the time zone of the machine running the test.
QDateTime at(qint64 secondsSince1970)
{
    return QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::UTC);
}

// Only the first group changes with n, so fixedID(1) starts with 00001001. Different numbers give
// different ids, and a record whose id fields are swapped on reading no longer equals the
// original.
QUuid fixedID(int n)
{
    return QUuid(0x1000 + n, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
}

// The key list is named by the caller and the record type is deduced from the argument. A failed
// ASSERT returns from this helper alone, so the records after it are still checked.
template <typename Keys, typename Record> void expectWhole(const Record &record, const char *name)
{
    // The checks below sit on the same lines for each record type, so the trace is what tells
    // which record failed.
    SCOPED_TRACE(name);
    const QJsonObject written = record.toJson();
    // An EXPECT, so a wrong key does not stop the reading from being tried as well.
    EXPECT_EQ(keysOf(written), keySet<Keys>());
    QString error;
    const std::optional<Record> read = Record::fromJson(written, &error);
    // Must stop here on failure, since the next line dereferences the optional. The reader's own
    // error text explains the refusal.
    ASSERT_TRUE(read.has_value()) << error.toStdString();
    // Compared inside EXPECT_TRUE, so the record types need equality but no printer.
    EXPECT_TRUE(*read == record);
}

// Each list holds one element, because an empty list would come back equal even if its elements
// were never written. The elements are also used by themselves in the test below.
ProjectContextProfile filledProfile()
{
    ProjectContextProfile profile;
    profile.instructions = QStringLiteral("Run the tests first.");
    profile.pinnedFiles = { QStringLiteral("src/main.cpp") };
    profile.decisions
        = { { fixedID(1), QStringLiteral("Qt"), QStringLiteral("Qt 6 only"), at(10) } };
    profile.discoveredSources = { { QStringLiteral("AGENTS.md"), QStringLiteral("Agents"),
        QStringLiteral("How to build"), at(20) } };
    // The hooks are set explicitly because the test reaches their first element through the arrow,
    // which needs a value to be there.
    profile.hooks = QList<ProjectHook> { { fixedID(2), ProjectHookEvent::taskFailed,
        QStringLiteral("hooks/notify"), false } };
    profile.updatedAt = at(30);
    return profile;
}

} // namespace

TEST(RecordKeys, EveryRecordIsWrittenWithExactlyItsKeysAndReadBackWhole)
{
    // Values are given by position, so a field added in the middle of a record shifts those after
    // it. Give the new field a value that is not its default.
    expectWhole<FleetHostKeys>(
        FleetHost { fixedID(3), QStringLiteral("studio"), FleetPlatform::linux_,
            FleetHostStatus::busy, QStringLiteral("https://studio.local:8443"),
            { QStringLiteral("codex") }, { QStringLiteral("/src/app") }, at(40), true },
        "FleetHost");
    expectWhole<FleetEndpointCredentialKeys>(
        FleetEndpointCredential {
            QStringLiteral("https://studio.local:8443"), QStringLiteral("token") },
        "FleetEndpointCredential");
    // Three different ids and two different dates, so mixing up two fields of the same type breaks
    // equality.
    expectWhole<AutomationRecipeKeys>(
        AutomationRecipe { fixedID(4), QStringLiteral("Nightly"),
            QStringLiteral("Update the changelog"), fixedID(5), AgentProvider::glm,
            AutomationTrigger::weekly, true, at(50), at(60), true, QStringLiteral("fingerprint"),
            fixedID(6) },
        "AutomationRecipe");
    expectWhole<UsageLedgerEventKeys>(
        UsageLedgerEvent { fixedID(7), AgentProvider::codex, 42.5, true, at(70), at(80) },
        "UsageLedgerEvent");
    // The three ids in a row are told apart only by their numbers, 8, 9 and 10.
    expectWhole<ReviewAnnotationKeys>(
        ReviewAnnotation { fixedID(8), fixedID(9), fixedID(10), QStringLiteral("src/a.cpp"), 12,
            QStringLiteral("Looks right"), ReviewDecision::accepted, at(90) },
        "ReviewAnnotation");
    const ProjectContextProfile profile = filledProfile();
    expectWhole<ProjectContextProfileKeys>(profile, "ProjectContextProfile");
    // The nested records have key lists of their own, so each is also written and read by itself.
    expectWhole<ProjectDecisionKeys>(profile.decisions.first(), "ProjectDecision");
    expectWhole<ProjectContextSourceKeys>(
        profile.discoveredSources.first(), "ProjectContextSource");
    expectWhole<ProjectHookKeys>(profile.hooks->first(), "ProjectHook");
    expectWhole<ImagineItemKeys>(
        ImagineItem { fixedID(11), ImagineKind::video, QStringLiteral("a lighthouse"),
            QStringLiteral("/lib/a.mp4"), QStringLiteral("a.mp4"), at(100) },
        "ImagineItem");
    // Kept in a variable because it is checked alone and again as the single entry of the report.
    const DiagnosticCheck check { QStringLiteral("git"), QStringLiteral("Git"),
        QStringLiteral("not found"), DiagnosticStatus::failed, DiagnosticSeverity::error,
        QStringLiteral("Install git") };
    expectWhole<DiagnosticCheckKeys>(check, "DiagnosticCheck");
    expectWhole<DiagnosticReportKeys>(
        DiagnosticReport { at(110), { check }, true }, "DiagnosticReport");
    expectWhole<ProviderUsageKeys>(ProviderUsage { AgentProvider::claude, 10.0, 20.0, at(120),
                                       QStringLiteral("max"), true, 3, QStringLiteral("credit") },
        "ProviderUsage");
    expectWhole<RoutingCandidateKeys>(RoutingCandidate { AgentProvider::kimi, true, true,
                                          QStringLiteral("allowance left"), QStringLiteral("40%") },
        "RoutingCandidate");
    expectWhole<RemoteHostUpdateStatusKeys>(
        RemoteHostUpdateStatus { HostUpdatePhase::downloading, QStringLiteral("Downloading"),
            QStringLiteral("Fetching 1.2"), QStringLiteral("1.1"), QStringLiteral("1.2"), 0.5, true,
            2, 3, true },
        "RemoteHostUpdateStatus");
}
