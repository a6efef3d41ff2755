// The list's records packed for the index beside the list read back as exactly the records
// read from their text: every field of every record, awkward values included.
#include "model/StoredListRecords.h"
#include "model/StoredListIndex.h"
#include "model/StoredListReader.h"
#include "model/WorkspaceStore.h"

#include "model/Uuid.h"
#include "platform/MappedFile.h"

#include "QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrove::model;
using kestrove::platform::MappedFile;

namespace packedrecords {

// Dates the text keeps in seconds with a fraction: odd milliseconds, before 2001 (negative
// in the text), far ahead.
const QDateTime kAt = QDateTime::fromMSecsSinceEpoch(1700000000123LL, Qt::UTC);
// At 999 ms a conversion through fractional seconds that truncates or rounds wrongly shows up as a
// changed millisecond or a carry into the next second.
const QDateTime kOdd = QDateTime::fromMSecsSinceEpoch(1700000000999LL, Qt::UTC);
// 1 January 1999 plus one millisecond, so both the sign and the fraction have to survive.
const QDateTime kEarly = QDateTime::fromMSecsSinceEpoch(915148800001LL, Qt::UTC);
const QDateTime kLate = QDateTime::fromMSecsSinceEpoch(4102444800007LL, Qt::UTC);

// Builds one of two shapes. With full false it is an image whose content type and byte count keep
// their defaults; with full true it is a directory with those two fields set to awkward values.
ChatAttachment attachment(const QString &name, bool full)
{
    ChatAttachment a;
    a.id = newUuid();
    a.displayName = name;
    a.path = QStringLiteral("/tmp/%1").arg(name);
    a.kind = full ? ChatAttachmentKind::directory : ChatAttachmentKind::image;
    if (full) {
        a.contentType = QString();
        // This is -(2^53 + 1), which a double cannot hold: passing through one would give
        // -9007199254740992, so the count must stay a 64-bit integer all the way.
        a.byteCount = -9007199254740993LL;
    }
    return a;
}

// The id is the UUID as text without braces, and is new on each call, so no two entries are equal
// even when their text is.
ChatEntry entry(const QString &text)
{
    ChatEntry e;
    e.id = newUuid().toString(QUuid::WithoutBraces);
    e.kind = ChatEntryKind::assistant;
    e.text = text;
    e.createdAt = kAt;
    return e;
}

// A thread with every field set to what is not its default.
ChatThread fullThread()
{
    // Mixes accented, CJK and emoji characters, the last needing a surrogate pair in UTF-16, with
    // a quote, a backslash, a newline and a tab, which JSON must escape.
    ChatThread t = ChatThread::create(QStringLiteral("Ré ✓ 日本 🙂 \"quoted\" \\ \n\t"));
    t.sessionId = QStringLiteral("session");
    // One value is a null string and one key is not ASCII, so keys and values are both tried with
    // awkward text.
    t.providerSessionIDs = QMap<QString, QString> { { QStringLiteral("codex"), QString() },
        { QStringLiteral("grök"), QStringLiteral("s-2") } };
    t.providerModelIDs
        = QMap<QString, QString> { { QStringLiteral("claude"), QStringLiteral("m") } };
    // Set on purpose to a map with no entries, so that a map of size zero is packed as well as
    // filled ones.
    t.providerEfforts = QMap<QString, QString> {};
    t.lastProvider = AgentProvider::tasklet;
    ImportedSessionReference imported;
    imported.provider = AgentProvider::kimi;
    imported.sessionID = QStringLiteral("imported");
    imported.sourceLabel = QString::fromUtf8("\xf0\x9f\x93\x81 label");
    imported.activity = ExternalSessionActivity::recent;
    imported.importedAt = kEarly;
    imported.lastSeenAt = kLate;
    t.importedSession = imported;
    // Present but null, unlike the draft in bareThread, which is never set. The test compares
    // has_value and isNull separately to keep the two cases apart.
    t.draftText = QString();
    t.draftAttachments
        = { attachment(QStringLiteral("a.png"), false), attachment(QStringLiteral("ü dir"), true) };
    t.workspaceMode = TaskWorkspaceMode::isolated;
    t.isolatedWorkspacePath = QStringLiteral("/work/isolated");
    WorkspaceCheckpoint checkpoint;
    checkpoint.id = newUuid();
    checkpoint.label = QStringLiteral("before");
    checkpoint.kind = WorkspaceCheckpointKind::recovery;
    checkpoint.createdAt = kOdd;
    checkpoint.baseRevision = QStringLiteral("abc123");
    checkpoint.archivePath = QStringLiteral("/archive");
    checkpoint.conversationEntryCount = 42;
    checkpoint.sourceMessageID = QStringLiteral("msg");
    checkpoint.changedFileCount = 7;
    t.checkpoints = { checkpoint };
    t.preferredProvider = AgentProvider::glm;
    t.nextMessageProvider = AgentProvider::claude;
    t.comparisonGroupID = newUuid();
    t.entries = QList<ChatEntry> { entry(QStringLiteral("full")) };
    QueuedPrompt queued;
    queued.id = newUuid();
    queued.text = QStringLiteral("next ⏭");
    queued.attachments = { attachment(QStringLiteral("q.txt"), true) };
    queued.createdAt = kLate;
    t.queuedPrompts = { queued };
    // The four dates of this run all differ, so a packer that swapped two of them would fail the
    // comparison.
    RunRecord run;
    run.id = newUuid();
    run.prompt = QStringLiteral("prompt");
    run.provider = AgentProvider::local;
    run.modelID = QStringLiteral("model");
    run.effort = QStringLiteral("high");
    run.status = RunRecordStatus::interrupted;
    run.statusMessage = QStringLiteral("stopped");
    run.routingReason = QStringLiteral("cheapest");
    run.startedAt = kEarly;
    run.updatedAt = kOdd;
    run.lastActivityAt = kAt;
    run.completedAt = kLate;
    // Follows the filled run with one that leaves most fields alone, so values carried over from
    // the record before would be noticed.
    RunRecord bare;
    bare.id = newUuid();
    bare.status = RunRecordStatus::waitingApproval;
    bare.startedAt = kAt;
    bare.updatedAt = kAt;
    t.runs = { run, bare };
    t.createdAt = kEarly;
    t.updatedAt = kOdd;
    t.isPinned = true;
    t.isArchived = true;
    return t;
}

// A thread with every optional field absent and empty texts.
ChatThread bareThread(int n)
{
    // Default constructed rather than made with create, so fields not assigned here keep their
    // defaults. The id must then be given by hand.
    ChatThread t;
    t.id = newUuid();
    t.title = QString();
    t.entries = QList<ChatEntry> { entry(QStringLiteral("bare %1").arg(n)) };
    t.createdAt = kAt;
    // Makes each thread's date differ by its number: n = 300 gives 1700000000423 ms. Together with
    // the entry text, this shows up threads that come back out of order.
    t.updatedAt = kAt.addMSecs(n);
    return t;
}

} // namespace packedrecords

// Takes one list through two routes, text to records and text to records to packed bytes to
// records, and requires the same result from both. The text route is checked against the original
// list first, so a later mismatch points at the packing.
TEST(StoredListRecords, PackedRecordsReadAsTheRecordsReadFromTheirText)
{
    QList<Workspace> list;
    Workspace full = Workspace::create(QStringLiteral("/projects/ünïcode ✓"));
    full.name = QStringLiteral("日本語 project");
    full.isPinned = true;
    full.threads = { packedrecords::fullThread(), packedrecords::bareThread(0) };
    list.append(full);
    Workspace empty = Workspace::create(QStringLiteral("/projects/empty"));
    empty.name = QString();
    // Leaves a workspace with no threads between two that have some, so the reader must match
    // later transcripts to the right workspace. The list holds 2 + 0 + 300 = 302 threads.
    empty.threads.clear();
    list.append(empty);
    Workspace many = Workspace::create(QStringLiteral("/projects/many"));
    many.threads.clear();
    for (int n = 1; n <= 300; ++n)
        many.threads.append(packedrecords::bareThread(n));
    list.append(many);

    // Declared before the mapping and the lists read from it, so the directory is removed only
    // after they are destroyed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.json"));
    {
        // The inner scope closes the file, which flushes Qt's write buffer, before it is mapped
        // below.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(WorkspaceStore::encodeList(list));
    }
    const auto file = MappedFile::open(path);
    ASSERT_TRUE(file);
    std::vector<storedlist::EntriesSpan> spans;
    QString error;
    // This pass over the whole file is run for the spans it collects; the later calls need them to
    // tie each record to its transcript in the file.
    ASSERT_TRUE(
        storedlist::decode(file, std::make_shared<StoredListState>(), &error, nullptr, &spans))
        << error.toStdString();
    const QByteArray text
        = storedlistindex::recordsOf(QByteArrayView(file->data(), file->size()), spans);
    const auto fromText
        = storedlist::decodeRecords(file, std::make_shared<StoredListState>(), text, spans, &error);
    ASSERT_TRUE(fromText) << error.toStdString();
    ASSERT_EQ(*fromText, list); // every field set somewhere survives the text

    const QByteArray packed = storedlist::packRecords(*fromText);
    ASSERT_FALSE(packed.isEmpty());
    const auto unpacked
        = storedlist::unpackRecords(file, std::make_shared<StoredListState>(), packed, spans);
    // Needed before the dereferences that follow, since a refused unpack gives a result that tests
    // false.
    ASSERT_TRUE(unpacked);
    // Each transcript is left unread, in the list file.
    for (const Workspace &w : *unpacked) {
        for (const ChatThread &t : w.threads) {
            // Checked before the lists are compared or encoded, while this test has not yet asked
            // the unpacked records for their entries.
            ASSERT_TRUE(t.entries.isStored());
            EXPECT_FALSE(t.entries.isDecoded());
        }
    }
    // Every field (the records compare all of theirs), and the same text written from them.
    EXPECT_EQ(*unpacked, *fromText);
    EXPECT_EQ(WorkspaceStore::encodeList(*unpacked), WorkspaceStore::encodeList(*fromText));
    ASSERT_EQ(unpacked->size(), fromText->size());
    for (qsizetype w = 0; w < unpacked->size(); ++w) {
        const Workspace &a = unpacked->at(w);
        const Workspace &b = fromText->at(w);
        // QString's equality treats null and empty as the same, so the comparison of whole records
        // cannot notice a null name that came back empty.
        EXPECT_EQ(a.name.isNull(), b.name.isNull());
        ASSERT_EQ(a.threads.size(), b.threads.size());
        for (qsizetype t = 0; t < a.threads.size(); ++t) {
            const ChatThread &x = a.threads.at(t);
            const ChatThread &y = b.threads.at(t);
            // Each transcript is the same bytes of the list file.
            EXPECT_EQ(x.entries.storedBytes().bytes.data(), y.entries.storedBytes().bytes.data());
            // The data check above compares addresses and this one lengths, so together they show
            // that both lists point at the same range of the mapping.
            EXPECT_EQ(x.entries.storedBytes().bytes.size(), y.entries.storedBytes().bytes.size());
            EXPECT_EQ(x.title.isNull(), y.title.isNull());
            EXPECT_EQ(x.draftText.has_value(), y.draftText.has_value());
            if (x.draftText && y.draftText) {
                EXPECT_EQ(x.draftText->isNull(), y.draftText->isNull());
            }
            for (qsizetype r = 0; r < x.runs.size(); ++r) {
                // QDateTime's equality compares the moment only, so a date that came back in
                // another time spec would pass it.
                EXPECT_EQ(x.runs.at(r).startedAt.timeSpec(), y.runs.at(r).startedAt.timeSpec());
                EXPECT_EQ(x.runs.at(r).startedAt.toMSecsSinceEpoch(),
                    y.runs.at(r).startedAt.toMSecsSinceEpoch());
            }
        }
    }
    // Packed again, the same bytes.
    EXPECT_EQ(storedlist::packRecords(*unpacked), packed);
    // Spans for fewer transcripts, or for more, are not this list's.
    std::vector<storedlist::EntriesSpan> fewer(spans.begin(), spans.end() - 1);
    EXPECT_FALSE(
        storedlist::unpackRecords(file, std::make_shared<StoredListState>(), packed, fewer));
    // Repeats the last span, so each span is one that belongs to the file and only the number of
    // them is wrong.
    std::vector<storedlist::EntriesSpan> more = spans;
    more.push_back(spans.back());
    EXPECT_FALSE(
        storedlist::unpackRecords(file, std::make_shared<StoredListState>(), packed, more));
    // Cut anywhere, they do not read.
    for (qsizetype cut = 0; cut < packed.size(); cut += 97)
        EXPECT_FALSE(storedlist::unpackRecords(
            file, std::make_shared<StoredListState>(), packed.first(cut), spans));
}
