/*
 * Checks the JSON form of the remote envelope and of the snapshot it can carry, by encoding
 * values, decoding texts and comparing the results. One builder fills nearly everything and
 * another only the required fields, and snapshotEnvelope wraps either for encoding. The envelope
 * tests cover exact output, strict reading and equality; the snapshot tests cover key sets, time
 * units, omitted fields, nested failures and numbers. Round trips compare with the very object
 * that was encoded, since a newly made envelope has its own id and would differ.
 */
#include "remote/wire/RemoteEnvelope.h"
#include "remote/wire/RemoteSnapshotKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <limits>

using namespace kestrove::remote;

namespace {

// Text that is not JSON, or whose top level is not an object, gives an empty object, so a bad
// encoding shows up in the callers as missing keys.
QJsonObject objectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

std::optional<RemoteEnvelope> decodeText(const char *json)
{
    return RemoteEnvelope::decode(QByteArray(json));
}

QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// A snapshot that fills every field, at every depth.
RemoteSnapshot fullSnapshot()
{
    RemoteChatAttachment attachment { QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001"),
        QStringLiteral("shot.png"), QStringLiteral("/p/shot.png"), QStringLiteral("image"),
        QStringLiteral("public.png"), 5'000'000'000 };
    RemoteChatEntry entry { QStringLiteral("entry-1"), QStringLiteral("tool"),
        QStringLiteral("ran \"ls\"\n"), QStringLiteral("Terminal"), QStringLiteral("completed"),
        QStringLiteral("codex"), QList<RemoteChatAttachment> { attachment },
        at(1'700'000'000'123) };
    RemoteThread thread;
    thread.id = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    thread.title = QStringLiteral("Fix the build");
    thread.sessionID = QStringLiteral("session-9");
    thread.createdAt = at(978'307'200'000);
    thread.updatedAt = at(1'700'000'000'500);
    // The full entry has to stay first, because the key-set test looks only at the first record of
    // a list. The second entry leaves four members empty, so the list also carries a sparse record
    // through the round trip.
    thread.entries = { entry,
        RemoteChatEntry { QStringLiteral("e2"), QStringLiteral("plan"), QStringLiteral("step"), {},
            {}, {}, {}, at(1'700'000'001'000) } };
    thread.queuedPrompts
        = { { QStringLiteral("Q1"), QStringLiteral("next"), at(1'700'000'002'000) } };
    thread.workspaceMode = QStringLiteral("isolated");
    thread.checkpointCount = 3;
    thread.preferredProvider = QStringLiteral("claude");
    thread.isPinned = true;
    thread.isArchived = false;

    RemoteWorkspace workspace { QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
        QStringLiteral("kestrove"), QStringLiteral("/home/u/kestrove"), false, true, { thread },
        QStringLiteral("Be brief."), QStringLiteral("C++ / Qt") };

    RemoteSnapshot s;
    s.hostName = QStringLiteral("Studio");
    s.generatedAt = at(1'700'000'003'250);
    s.connectionStatus = QStringLiteral("ready");
    s.connectionLabel = QStringLiteral("Ready");
    s.selectedWorkspaceID = workspace.id;
    s.selectedThreadID = thread.id;
    s.workspaces = { workspace };
    // The last member of the activity stays empty, which covers an unset optional inside a filled
    // record; the key-set test sets lastActivityAt itself.
    s.activities = QList<RemoteRunActivity> { { QStringLiteral("R1"), workspace.id, workspace.name,
        thread.id, thread.title, QStringLiteral("codex"), QStringLiteral("running"),
        QStringLiteral("Running"), QStringLiteral("Thinking"), at(1'700'000'004'000),
        at(1'700'000'000'000), std::nullopt } };
    s.permission = RemotePermission { 7, QStringLiteral("Run a command"),
        QStringLiteral("rm -rf build"),
        { { QStringLiteral("allow"), QStringLiteral("Allow once"), QStringLiteral("allow_once") },
            { QStringLiteral("deny"), QStringLiteral("Reject"), QStringLiteral("reject_once") } } };
    s.permissionMode = QStringLiteral("ask");
    s.permissionModeLabel = QStringLiteral("Ask");
    s.providerMode = QStringLiteral("automatic");
    s.providerModeLabel = QStringLiteral("Automatic");
    s.workflowMode = QStringLiteral("build");
    s.workflowModeLabel = QStringLiteral("Build");
    s.activeProvider = QStringLiteral("codex");
    s.activeProviderLabel = QStringLiteral("Codex");
    s.sessionProvider = QStringLiteral("codex");
    s.sessionProviderLabel = QStringLiteral("Codex");
    s.sessionModelID = QStringLiteral("gpt-5");
    s.sessionModelLabel = QStringLiteral("GPT-5");
    s.sessionModelOptions = QList<RemoteModelOption> { { QStringLiteral("gpt-5"),
        QStringLiteral("GPT-5"), QStringLiteral("Default"), true } };
    s.sessionEffort = QStringLiteral("high");
    s.sessionEffortLabel = QStringLiteral("High");
    s.sessionEffortOptions = QList<RemoteEffortOption> { { QStringLiteral("high"),
        QStringLiteral("High"), QStringLiteral("Most thorough") } };
    s.providers
        = QList<RemoteProviderDescriptor> { { QStringLiteral("codex"), QStringLiteral("Codex"),
            QStringLiteral("Codex"), QStringLiteral("subscription"), QStringLiteral("this_mac"),
            QStringLiteral("subscription"), true, true, true, true, false, true } };
    s.routingOptions = QList<RemoteRoutingOption> { { QStringLiteral("automatic"),
        QStringLiteral("Automatic"), QStringLiteral("Picks."), true } };
    s.noMeteredAPIs = true;
    s.providerUsages = { { QStringLiteral("codex"), QStringLiteral("Codex"), 37.5, 0.25,
        at(1'700'100'000'000), false, 2, QStringLiteral("credit-1") } };
    s.imagineStatus = QStringLiteral("idle");
    s.imagineLabel = QStringLiteral("Idle");
    s.imagineItems = { { QStringLiteral("I1"), QStringLiteral("image"), QStringLiteral("a fox"),
        QStringLiteral("fox.png"), at(1'700'000'005'000) } };
    RemoteHostUpdateStatus update = RemoteHostUpdateStatus::idle();
    update.availableVersion = QStringLiteral("0.11.0");
    update.progress = 0.5;
    s.updateStatus = update;
    s.fleetHosts = QList<RemoteFleetHost> { { QStringLiteral("F1"), QStringLiteral("build box"),
        QStringLiteral("linux"), QStringLiteral("online"),
        { QStringLiteral("codex"), QStringLiteral("git") } } };
    s.automationCount = 4;
    // Zero is a value, not an absent field: the key-set test fails if the writer drops it.
    s.diagnosticIssueCount = 0;
    s.projectContextSummary = QStringLiteral("C++ / Qt");
    s.routingReason = QStringLiteral("Pinned by the task.");
    return s;
}

// The required fields only.
RemoteSnapshot leanSnapshot()
{
    // Lists stay empty and optional members unset, so the tests can tell what is written when
    // empty from what is left out. The time is a whole second, so its JSON form has no fraction.
    RemoteSnapshot s;
    s.hostName = QStringLiteral("Studio");
    s.generatedAt = at(978'307'200'000);
    s.connectionStatus = QStringLiteral("idle");
    s.connectionLabel = QStringLiteral("Idle");
    s.permissionMode = QStringLiteral("ask");
    s.permissionModeLabel = QStringLiteral("Ask");
    s.providerMode = QStringLiteral("automatic");
    s.providerModeLabel = QStringLiteral("Automatic");
    s.activeProviderLabel = QStringLiteral("Automatic");
    s.imagineStatus = QStringLiteral("idle");
    s.imagineLabel = QStringLiteral("Idle");
    return s;
}

// A call makes an envelope with a new id, and the id counts in equality, so a test has to keep the
// envelope it encoded and compare with that one, not with a second call's result.
RemoteEnvelope snapshotEnvelope(const RemoteSnapshot &snapshot)
{
    RemoteEnvelope e = RemoteEnvelope::make(QStringLiteral("snapshot"));
    e.snapshot = snapshot;
    return e;
}

} // namespace

TEST(RemoteEnvelope, RefreshEncodesToExactlyVersionIdAndType)
{
    const RemoteEnvelope e = RemoteEnvelope::make(QStringLiteral("refresh"));
    // The id has to be a UUID in upper case without braces, in groups of 8, 4, 4, 4 and 12
    // hexadecimal digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(e.id)
                    .hasMatch())
        << e.id.toStdString();
    const QByteArray json = *e.encode();
    // Comparing the whole byte string pins the key order, the compact spacing and the absence of
    // unset fields at once.
    EXPECT_EQ(json, "{\"version\":1,\"id\":\"" + e.id.toUtf8() + "\",\"type\":\"refresh\"}");
    EXPECT_EQ(json.indexOf("null"), -1);
}

TEST(RemoteEnvelope, StrictReadingTable)
{
    struct Row
    {
        const char *json;
        bool decodes;
    };
    // A required field must be present and of its type, so a null version fails, while null for an
    // optional field such as isPinned counts as absent. Nothing is converted: the text "7" is no
    // number. A number must be whole and fit its integer, so 7 passes but 7.5 and 1e300 fail.
    const Row rows[] = {
        { R"({"version":1,"id":"A","type":"refresh"})", true },
        { R"({"version":1,"id":"A"})", false }, // no type
        { R"({"version":1,"type":"refresh"})", false }, // no id
        { R"({"id":"A","type":"refresh"})", false }, // no version
        { R"({"version":null,"id":"A","type":"refresh"})", false },
        { R"({"version":"1","id":"A","type":"refresh"})", false },
        { R"({"version":1.5,"id":"A","type":"refresh"})", false },
        { R"({"version":2,"id":"A","type":"refresh"})", true }, // the host drops it, not the reader
        { R"({"version":1,"id":"A","type":"refresh","extra":[1]})", true }, // unknown keys ignored
        { R"({"version":1,"id":"A","type":"x","isPinned":null})", true },
        { R"({"version":1,"id":"A","type":"x","isPinned":"true"})", false },
        { R"({"version":1,"id":"A","type":"x","requestID":7})", true },
        { R"({"version":1,"id":"A","type":"x","requestID":"7"})", false },
        { R"({"version":1,"id":"A","type":"x","requestID":7.5})", false },
        { R"({"version":1,"id":"A","type":"x","requestID":1e300})", false },
        { R"({"version":1,"id":"A","type":"x","text":5})", false },
        { R"({"version":1,"id":"A","type":"x","snapshot":[]})", false },
        { R"([1,2])", false },
        { R"("refresh")", false },
        { R"({"version":1,)", false },
    };
    for (const Row &row : rows)
        EXPECT_EQ(decodeText(row.json).has_value(), row.decodes) << row.json;

    // Accepting a text is not enough, so these lines check what was stored: null leaves isPinned
    // unset, and version 2 is kept as read rather than turned into 1.
    EXPECT_FALSE(decodeText(R"({"version":1,"id":"A","type":"x","isPinned":null})")->isPinned);
    EXPECT_EQ(decodeText(R"({"version":1,"id":"A","type":"x","requestID":7})")->requestID, 7);
    EXPECT_EQ(decodeText(R"({"version":2,"id":"A","type":"refresh"})")->version, 2);
}

TEST(RemoteEnvelope, EveryFieldRoundTripsAndEqualityIsFieldByField)
{
    RemoteEnvelope e = RemoteEnvelope::make(QStringLiteral("attachment_chunk"));
    e.workspaceID = QStringLiteral("W");
    e.threadID = QStringLiteral("T");
    e.destinationWorkspaceID = QStringLiteral("D");
    e.requestID = 42;
    // A newline, quotes and a character outside ASCII exercise both JSON escaping and UTF-8.
    e.text = QStringLiteral("line\nwith \"quotes\" and ✓");
    e.entryID = QStringLiteral("E");
    e.providerID = QStringLiteral("claude");
    e.isPinned = true;
    e.isArchived = false;
    e.optionID = QStringLiteral("update_anyway");
    e.permissionMode = QStringLiteral("auto");
    e.providerMode = QStringLiteral("manual");
    e.modelID = QStringLiteral("m");
    e.effort = QStringLiteral("low");
    e.workflowMode = QStringLiteral("plan");
    e.workspaceMode = QStringLiteral("shared");
    e.handoffScope = QStringLiteral("continue_task");
    e.mediaID = QStringLiteral("M");
    e.queuePromptID = QStringLiteral("Q");
    e.mediaKind = QStringLiteral("attachment");
    e.mimeType = QStringLiteral("image/png");
    e.fileName = QStringLiteral("a.png");
    // Zero, like false for isArchived above, has to come back as a value that was set and not be
    // taken for an unset field.
    e.chunkIndex = 0;
    e.chunkCount = 3;
    e.data = QStringLiteral("AAEC");
    e.eventKind = QStringLiteral("completed");
    e.title = QStringLiteral("Done");
    e.acknowledgesID = QStringLiteral("ACK");
    const QByteArray json = *e.encode();
    // decode gives an optional, and an empty one does not equal an envelope, so a refused text
    // fails here without being dereferenced.
    EXPECT_EQ(RemoteEnvelope::decode(json), e);
    // Keys come in field order.
    EXPECT_LT(json.indexOf("\"version\""), json.indexOf("\"id\""));
    EXPECT_LT(json.indexOf("\"title\""), json.indexOf("\"acknowledgesID\""));

    RemoteEnvelope other = e;
    other.id = QStringLiteral("another");
    EXPECT_NE(other, e);
}

TEST(RemoteSnapshot, FullAndLeanSnapshotsRoundTripEqual)
{
    // The lean snapshot matters as much as the full one: a reader that demanded an optional key
    // could pass with the first and fail with the second.
    for (const RemoteSnapshot &snapshot : { fullSnapshot(), leanSnapshot() }) {
        const RemoteEnvelope e = snapshotEnvelope(snapshot);
        QString error;
        const auto back = RemoteEnvelope::decode(*e.encode(), &error);
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_EQ(*back, e);
    }
}

namespace {
// Keys must offer names, a range of string views. The size is passed along because a string view
// need not end in a zero byte. A set has no order, so key order is not checked.
template <typename Keys> QSet<QString> wireKeySet()
{
    QSet<QString> set;
    for (const std::string_view name : Keys::names)
        set.insert(QString::fromLatin1(name.data(), qsizetype(name.size())));
    return set;
}

// A value that is not an object gives an empty set, so a missing record fails the comparison as a
// difference in keys.
QSet<QString> wireKeysOf(const QJsonValue &value)
{
    const QStringList keys = value.toObject().keys();
    return QSet<QString>(keys.cbegin(), keys.cend());
}

// A missing key or an empty list yields an undefined value, which reads as an empty object in the
// next call, so lookups can be chained down the tree without checks in between.
QJsonValue firstWireRecord(const QJsonValue &object, const char *key)
{
    return object.toObject().value(QLatin1String(key)).toArray().first();
}
} // namespace

// The host's writer writes exactly each record's keys, at every depth, and the client's
// reader gives each record back whole: a field one of them leaves out fails here.
TEST(RemoteSnapshot, EveryRecordIsWrittenWithExactlyItsKeysAndReadBackWhole)
{
    // fullSnapshot leaves lastActivityAt empty and an unset optional has no key, so it is filled
    // here; otherwise the activity would be one key short.
    RemoteSnapshot full = fullSnapshot();
    (*full.activities)[0].lastActivityAt = at(1'700'000'006'000);
    const RemoteEnvelope e = snapshotEnvelope(full);
    const QJsonValue s = objectOf(*e.encode())[QStringLiteral("snapshot")];
    const QJsonValue workspace = firstWireRecord(s, RemoteSnapshotKeys::workspaces);
    const QJsonValue thread = firstWireRecord(workspace, RemoteWorkspaceKeys::threads);
    const QJsonValue entry = firstWireRecord(thread, RemoteThreadKeys::entries);
    const QJsonValue permission = s[QLatin1String(RemoteSnapshotKeys::permission)];
    // Set equality works both ways: a key the writer forgets and a written key missing from the
    // names both fail.
    EXPECT_EQ(wireKeysOf(s), wireKeySet<RemoteSnapshotKeys>());
    EXPECT_EQ(wireKeysOf(workspace), wireKeySet<RemoteWorkspaceKeys>());
    EXPECT_EQ(wireKeysOf(thread), wireKeySet<RemoteThreadKeys>());
    EXPECT_EQ(wireKeysOf(entry), wireKeySet<RemoteChatEntryKeys>());
    EXPECT_EQ(wireKeysOf(firstWireRecord(entry, RemoteChatEntryKeys::attachments)),
        wireKeySet<RemoteChatAttachmentKeys>());
    EXPECT_EQ(wireKeysOf(firstWireRecord(thread, RemoteThreadKeys::queuedPrompts)),
        wireKeySet<RemoteQueuedPromptKeys>());
    EXPECT_EQ(wireKeysOf(firstWireRecord(s, RemoteSnapshotKeys::activities)),
        wireKeySet<RemoteRunActivityKeys>());
    EXPECT_EQ(wireKeysOf(permission), wireKeySet<RemotePermissionKeys>());
    EXPECT_EQ(wireKeysOf(firstWireRecord(permission, RemotePermissionKeys::options)),
        wireKeySet<RemotePermissionOptionKeys>());
    EXPECT_EQ(wireKeysOf(firstWireRecord(s, RemoteSnapshotKeys::providers)),
        wireKeySet<RemoteProviderDescriptorKeys>());
    EXPECT_EQ(wireKeysOf(firstWireRecord(s, RemoteSnapshotKeys::routingOptions)),
        wireKeySet<RemoteRoutingOptionKeys>());
    EXPECT_EQ(wireKeysOf(firstWireRecord(s, RemoteSnapshotKeys::sessionModelOptions)),
        wireKeySet<RemoteModelOptionKeys>());
    EXPECT_EQ(wireKeysOf(firstWireRecord(s, RemoteSnapshotKeys::sessionEffortOptions)),
        wireKeySet<RemoteEffortOptionKeys>());
    EXPECT_EQ(wireKeysOf(firstWireRecord(s, RemoteSnapshotKeys::providerUsages)),
        wireKeySet<RemoteProviderUsageKeys>());
    EXPECT_EQ(wireKeysOf(firstWireRecord(s, RemoteSnapshotKeys::imagineItems)),
        wireKeySet<RemoteImagineItemKeys>());
    EXPECT_EQ(wireKeysOf(firstWireRecord(s, RemoteSnapshotKeys::fleetHosts)),
        wireKeySet<RemoteFleetHostKeys>());
    EXPECT_EQ(wireKeysOf(s[QLatin1String(RemoteSnapshotKeys::updateStatus)]),
        wireKeySet<RemoteHostUpdateStatusKeys>());

    QString error;
    // The key sets test only the writer. Reading the same text back and comparing whole envelopes
    // finds a member that the reader skips.
    const auto back = RemoteEnvelope::decode(*e.encode(), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(*back, e);
}

TEST(RemoteSnapshot, TimesAreSecondsSince1970)
{
    // The lean time is midnight UTC on 1 January 2001: 978'307'200'000 ms divided by 1000 gives
    // 978307200. The comma right after the digits in the searched text rules out a trailing
    // fraction.
    const QByteArray json = *snapshotEnvelope(leanSnapshot()).encode();
    EXPECT_NE(json.indexOf("\"generatedAt\":978307200,"), -1) << json.toStdString();

    const QJsonObject full = objectOf(*snapshotEnvelope(fullSnapshot()).encode());
    // 1'700'000'003'250 ms gives 1700000003.25, so the quarter second has to survive as a
    // fraction. That value is exact in binary, so no tolerance is needed.
    EXPECT_EQ(full["snapshot"]["generatedAt"].toDouble(), 1'700'000'003.25);
}

TEST(RemoteSnapshot, RequiredArraysAlwaysWrittenOptionalOnesLeftOut)
{
    const QJsonObject s
        = objectOf(*snapshotEnvelope(leanSnapshot()).encode())["snapshot"].toObject();
    // These three lists are empty in the lean snapshot and still have to appear as arrays.
    EXPECT_TRUE(s["workspaces"].isArray());
    EXPECT_TRUE(s["providerUsages"].isArray());
    EXPECT_TRUE(s["imagineItems"].isArray());
    // An unset optional must have no key at all; a key written with null would fail this check
    // too.
    for (const char *key : { "activities", "providers", "routingOptions", "fleetHosts",
             "updateStatus", "permission", "selectedThreadID", "noMeteredAPIs" })
        EXPECT_FALSE(s.contains(QLatin1String(key))) << key;
}

TEST(RemoteSnapshot, AFailureAtAnyDepthFailsTheEnvelope)
{
    QJsonObject envelope = objectOf(*snapshotEnvelope(fullSnapshot()).encode());
    // QJsonObject holds its keys in sorted order, so the text given to the reader is ordered
    // differently from what encode wrote, and the reader must not depend on that order.
    const auto decodes = [](const QJsonObject &o) {
        return RemoteEnvelope::decode(QJsonDocument(o).toJson(QJsonDocument::Compact)).has_value();
    };
    // The untouched envelope has to decode first; without that, the refusals below could come from
    // the rebuilding and not from the edit.
    ASSERT_TRUE(decodes(envelope));

    // An entry without createdAt.
    QJsonObject broken = envelope;
    // JSON objects and arrays are values, so toObject and toArray give copies. The edit is made at
    // the innermost level and each level is then put back into the one around it; with one step
    // left out, the envelope would stay intact and still decode.
    QJsonObject snapshot = broken["snapshot"].toObject();
    QJsonArray workspaces = snapshot["workspaces"].toArray();
    QJsonObject workspace = workspaces[0].toObject();
    QJsonArray threads = workspace["threads"].toArray();
    QJsonObject thread = threads[0].toObject();
    QJsonArray entries = thread["entries"].toArray();
    QJsonObject entry = entries[0].toObject();
    entry.remove(QStringLiteral("createdAt"));
    entries[0] = entry;
    thread["entries"] = entries;
    threads[0] = thread;
    workspace["threads"] = threads;
    workspaces[0] = workspace;
    snapshot["workspaces"] = workspaces;
    broken["snapshot"] = snapshot;
    EXPECT_FALSE(decodes(broken));

    // An update phase that differs from a raw value only in case.
    QJsonObject phase = envelope;
    QJsonObject phaseSnapshot = phase["snapshot"].toObject();
    QJsonObject update = phaseSnapshot["updateStatus"].toObject();
    update["phase"] = QStringLiteral("uptodate");
    phaseSnapshot["updateStatus"] = update;
    phase["snapshot"] = phaseSnapshot;
    EXPECT_FALSE(decodes(phase));
    // The right spelling goes through the same edit and is accepted, so the refusal above came
    // from the letter case alone.
    update["phase"] = QStringLiteral("upToDate");
    phaseSnapshot["updateStatus"] = update;
    phase["snapshot"] = phaseSnapshot;
    EXPECT_TRUE(decodes(phase));

    // Fleet capabilities that are not texts; a required label set to null.
    QJsonObject fleet = envelope;
    QJsonObject fleetSnapshot = fleet["snapshot"].toObject();
    QJsonArray hosts = fleetSnapshot["fleetHosts"].toArray();
    QJsonObject host = hosts[0].toObject();
    // A single number in a list of texts is enough to refuse the whole envelope; the reader may
    // not just skip the element.
    host["capabilities"] = QJsonArray { 1 };
    hosts[0] = host;
    fleetSnapshot["fleetHosts"] = hosts;
    fleet["snapshot"] = fleetSnapshot;
    EXPECT_FALSE(decodes(fleet));
    QJsonObject nullLabel = envelope;
    QJsonObject nullSnapshot = nullLabel["snapshot"].toObject();
    // Null stands for absent in an optional field, but a required one has to hold a value.
    nullSnapshot["connectionLabel"] = QJsonValue(QJsonValue::Null);
    nullLabel["snapshot"] = nullSnapshot;
    EXPECT_FALSE(decodes(nullLabel));
}

TEST(RemoteSnapshot, NumbersKeepTheirFormAndNonFiniteFailsEncoding)
{
    const auto back = RemoteEnvelope::decode(*snapshotEnvelope(fullSnapshot()).encode());
    ASSERT_TRUE(back);
    const RemoteProviderUsage &usage = back->snapshot->providerUsages[0];
    EXPECT_EQ(usage.primaryUsedPercent, 37.5);
    const auto &attachments = *back->snapshot->workspaces[0].threads[0].entries[0].attachments;
    // A detour through a 32-bit integer would turn 5,000,000,000 into 705,032,704.
    EXPECT_EQ(attachments[0].byteCount, 5'000'000'000);

    RemoteSnapshot lean = leanSnapshot();
    // The second percentage is unset and has to come back unset, not as 0.
    lean.providerUsages = { { QStringLiteral("codex"), QStringLiteral("Codex"), 37.5, std::nullopt,
        std::nullopt, false, std::nullopt, std::nullopt } };
    const auto leanBack = RemoteEnvelope::decode(*snapshotEnvelope(lean).encode());
    EXPECT_EQ(leanBack->snapshot->providerUsages[0].primaryUsedPercent, 37.5);
    EXPECT_FALSE(leanBack->snapshot->providerUsages[0].secondaryUsedPercent.has_value());

    // JSON has no form for infinity or NaN, so encoding has to fail as a whole and give a reason,
    // not write a null or another number in their place.
    for (const double bad :
        { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() }) {
        RemoteSnapshot s = leanSnapshot();
        s.providerUsages = { { QStringLiteral("codex"), QStringLiteral("Codex"), bad, std::nullopt,
            std::nullopt, false, std::nullopt, std::nullopt } };
        QString error;
        EXPECT_FALSE(snapshotEnvelope(s).encode(&error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(RemoteSnapshot, SnapshotsBuiltAtDifferentTimesDiffer)
{
    // Both snapshots use the same fixed time, so they start out equal. One millisecond in
    // generatedAt is then enough to make them differ, even with the same content otherwise.
    RemoteSnapshot a = leanSnapshot();
    RemoteSnapshot b = leanSnapshot();
    EXPECT_EQ(a, b);
    b.generatedAt = b.generatedAt.addMSecs(1);
    EXPECT_NE(a, b);
}
