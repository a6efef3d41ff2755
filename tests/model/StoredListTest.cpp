// The stored workspace list read from its mapped file: records equal to the JSON-tree
// decoding, transcripts decoded only when read, unreadable transcripts kept, and a save
// cut off at any moment leaving a loadable list.
#include "model/StoredListIndex.h"
#include "model/StoredListReader.h"
#include "model/WorkspaceStore.h"

#include "model/Uuid.h"
#include "platform/MappedFile.h"
#include "platform/UserDefaults.h"

#include "QtPrinters.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <gtest/gtest.h>

using namespace kestrove::model;
using kestrove::platform::MappedFile;
using kestrove::platform::UserDefaults;

namespace {

// The same key serves to plant a list, read it back, find its file and recognise the copies set
// aside beside it, so the tests follow the store if the key changes.
const QString kKey = QString::fromLatin1(WorkspaceStore::kStorageKey);

// Spreads the optional fields over n by remainders, so a short run of entries holds each of them
// both set and absent. Entry 0 is a user entry with a status and an attachment, entry 1 an
// assistant entry with title and provider, entry 5 a tool entry with title and status. The ids are
// new on each call, so two calls with the same arguments are not equal; a test has to compare with
// the list it built, not with a second one.
ChatEntry makeEntry(int n, const QString &text)
{
    ChatEntry e;
    e.id = uuidText(newUuid());
    e.kind = n % 3 == 0 ? ChatEntryKind::user
        : n % 3 == 1    ? ChatEntryKind::assistant
                        : ChatEntryKind::tool;
    e.text = text;
    if (n % 2)
        e.title = QStringLiteral("Title %1").arg(n);
    if (n % 5 == 0)
        e.status = QStringLiteral("completed");
    if (n % 3 == 1)
        e.provider = AgentProvider::claude;
    if (n % 4 == 0) {
        ChatAttachment a;
        a.id = newUuid();
        a.displayName = QStringLiteral("shot.png");
        a.path = QStringLiteral("/tmp/shot \"%1\".png").arg(n);
        a.kind = ChatAttachmentKind::image;
        a.contentType = QStringLiteral("image/png");
        // Only multiples of 4 get here, so the sum is an odd number above 2^53, which a double
        // cannot hold. Read through a double, the count of entry 0 would end in 992 instead of 993
        // and the comparison would fail.
        a.byteCount = 9007199254740993LL + n; // beyond a double's whole numbers
        e.attachments.append(a);
    }
    // Steps of 1001 ms move the millisecond part as well as the second: .123, .124, .125 and so
    // on. A date that lost its fraction on the way would show up as a difference.
    e.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000123LL + n * 1001, Qt::UTC);
    return e;
}

// Every record and optional field, texts with escapes, control characters and
// characters outside the BMP.
QList<Workspace> richList(const QString &root)
{
    // Two workspaces of three threads with seven entries each, 42 entries in all. The project
    // paths lie under `root` but are not created here; tests that load through the store make the
    // directories themselves.
    QList<Workspace> list;
    for (int w = 0; w < 2; ++w) {
        Workspace ws = Workspace::create(root + QStringLiteral("/p%1").arg(w));
        ws.name = QStringLiteral("Projekt \"%1\" ✓").arg(w);
        ws.isPinned = w == 1;
        // Drops whatever a new workspace starts with, so that the thread indexes used by the tests
        // count from the ones added below.
        ws.threads.clear();
        for (int t = 0; t < 3; ++t) {
            ChatThread th
                = ChatThread::create(QStringLiteral("Thread %1/%2 \\ \t 😀").arg(w).arg(t));
            th.setSessionID(QStringLiteral("sess-%1").arg(t), AgentProvider::grok);
            th.setModelID(QStringLiteral("gpt-5"), AgentProvider::codex);
            th.setEffort(QStringLiteral("high"), AgentProvider::codex);
            // The middle thread alone carries the optional fields. Its neighbours 0 and 2 leave
            // them out, so both the present and the absent form of each go through every encoding.
            if (t == 1) {
                ImportedSessionReference ref;
                ref.provider = AgentProvider::codex;
                ref.sessionID = QStringLiteral("abc");
                ref.sourceLabel = QStringLiteral("Codex CLI");
                ref.activity = ExternalSessionActivity::recent;
                ref.importedAt = QDateTime::fromMSecsSinceEpoch(1690000000500LL, Qt::UTC);
                ref.lastSeenAt = ref.importedAt.addSecs(60);
                th.importedSession = ref;
                // A line break and U+0001 may not stand raw in a JSON text, so the writer has to
                // escape them and the reader has to undo it.
                th.draftText = QStringLiteral("draft\nline \u0001 two");
                th.workspaceMode = TaskWorkspaceMode::isolated;
                th.isolatedWorkspacePath = QStringLiteral("/tmp/wt");
                WorkspaceCheckpoint c;
                c.id = newUuid();
                c.label = QStringLiteral("Before");
                c.kind = WorkspaceCheckpointKind::manual;
                c.createdAt = ref.importedAt;
                c.baseRevision = QStringLiteral("deadbeef");
                c.archivePath = QStringLiteral("/tmp/a");
                c.conversationEntryCount = 4;
                c.sourceMessageID = QStringLiteral("m1");
                c.changedFileCount = 2;
                th.checkpoints.append(c);
                th.preferredProvider = AgentProvider::kimi;
                th.nextMessageProvider = AgentProvider::glm;
                th.comparisonGroupID = newUuid();
                QueuedPrompt q;
                q.id = newUuid();
                q.text = QStringLiteral("next");
                q.createdAt = ref.importedAt;
                th.queuedPrompts.append(q);
                th.isPinned = true;
                th.isArchived = true;
            }
            for (int e = 0; e < 7; ++e)
                th.entries.append(makeEntry(
                    e, QStringLiteral("Text %1 – \"quoted\" \\ / \n\r\t \u001f 𝄞 end").arg(e)));
            RunRecord run;
            run.id = newUuid();
            run.prompt = QStringLiteral("do it");
            run.provider = AgentProvider::codex;
            run.modelID = QStringLiteral("m");
            run.effort = QStringLiteral("low");
            run.status = RunRecordStatus::completed;
            run.statusMessage = QStringLiteral("done");
            run.routingReason = QStringLiteral("because");
            run.startedAt = QDateTime::fromMSecsSinceEpoch(1700000000001LL, Qt::UTC);
            run.updatedAt = run.startedAt;
            run.lastActivityAt = run.startedAt;
            // One and a half seconds after the start, so the end differs from the three equal
            // dates above and a mix-up between the fields is seen.
            run.completedAt = run.startedAt.addMSecs(1500);
            th.runs.append(run);
            ws.threads.append(th);
        }
        list.append(ws);
    }
    return list;
}

// Opens every thread (reads its transcript).
void openAll(const QList<Workspace> &list)
{
    // Asking for the size is what makes a transcript decode; the number itself is of no interest.
    // Without this a test could pass on records whose transcripts had not been read yet.
    for (const auto &w : list) {
        for (const auto &t : w.threads)
            (void)t.entries.size();
    }
}

// Gives each test two temporary directories of its own: one for hand-made list files and project
// folders, one for the defaults the store reads and writes. Keeping them apart means that a file
// written by `write` is not found among the stored keys, and that asideFiles sees the defaults
// alone.
class StoredListTest : public ::testing::Test
{
protected:
    // Writes to the same file name each time and truncates it. A list decoded lazily from an
    // earlier call still reads its transcripts from that file, so it has to be finished with
    // before the next call.
    QString write(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("list.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // The QFile is closed as the function returns, which puts buffered bytes on disk before
        // the caller maps the path.
        return path;
    }
    // Goes from bytes to records the way a load does, by way of a real mapped file. Each call gets
    // a fresh StoredListState, so no result depends on an earlier decode. A failure gives no value
    // and a message in `error`; that includes an empty file, which the malformed cases rely on.
    std::optional<QList<Workspace>> decodeLazily(const QByteArray &bytes, QString *error = nullptr)
    {
        return storedlist::decode(
            MappedFile::open(write(bytes)), std::make_shared<StoredListState>(), error);
    }
    // Names of the copies the store put aside, found by the key followed by ".corrupt-". An empty
    // result means that no list was judged damaged enough to be kept separately.
    QStringList asideFiles() const
    {
        return QDir(m_defaults.directory())
            .entryList({ kKey + QStringLiteral(".corrupt-*") }, QDir::Files);
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_defaultsDir;
    // Has to stay below m_defaultsDir: members are built in the order they are declared, and this
    // one needs that directory's path. On the way out the order is reversed, so the defaults go
    // before their directory is deleted.
    UserDefaults m_defaults { m_defaultsDir.path() };
};

} // namespace

// Runs one list through both encoders and both decoders. The tree decoder is first held against
// the original, so a failure there is told apart from one in the lazy decoder, which is then
// compared with the same original.
TEST_F(StoredListTest, ListWrittenByTheTreeEncoderLoadsWithIdenticalRecordsAndSavesTheSameBytes)
{
    const QList<Workspace> original = richList(m_dir.path());
    for (const auto &w : original)
        QDir().mkpath(w.path);
    // Written the way lists always were: the records' own JSON objects.
    QJsonArray array;
    for (const auto &w : original)
        array.append(w.toJson());
    const QByteArray treeBytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    const QByteArray writerBytes = WorkspaceStore::encodeList(original);

    for (const QByteArray &bytes : { treeBytes, writerBytes }) {
        const auto reference = WorkspaceStore::decodeList(bytes);
        ASSERT_TRUE(reference);
        ASSERT_EQ(*reference, original);
        const auto lazy = decodeLazily(bytes);
        ASSERT_TRUE(lazy);
        openAll(*lazy);
        EXPECT_EQ(*lazy, original);
        // Unchanged, it is written as it was read (the writer's own output byte for byte).
        EXPECT_EQ(WorkspaceStore::decodeList(WorkspaceStore::encodeList(*lazy)), reference);
    }
    // Byte equality is asked of the writer's own output alone. QJsonObject keeps its keys sorted,
    // so the tree's text may order them differently, and the loop above compares that one by its
    // decoded records. This list is not opened first, so its transcripts are still stored bytes
    // when it is encoded.
    const auto lazy = decodeLazily(writerBytes);
    ASSERT_TRUE(lazy);
    EXPECT_EQ(WorkspaceStore::encodeList(*lazy), writerBytes);

    // Through the store, General added in front.
    ASSERT_TRUE(m_defaults.setData(kKey, writerBytes));
    WorkspaceStore store(m_defaults);
    QList<Workspace> loaded = store.load();
    store.flush();
    // The store puts one workspace in front, so the original ones start at index 1; hence the
    // mid(1) below.
    ASSERT_EQ(loaded.size(), original.size() + 1);
    openAll(loaded);
    EXPECT_EQ(loaded.mid(1), original);
    ASSERT_TRUE(store.save(loaded));
    EXPECT_EQ(WorkspaceStore::decodeList(*m_defaults.data(kKey)), loaded);
}

// Checks agreement, not particular values: whatever the tree decoder makes of this text is what
// the lazy one has to produce.
TEST_F(StoredListTest, HandWrittenTextDecodesAsTheJsonTreeDoes)
{
    const QByteArray thread
        = R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "title" : "t\u00e9\ud83d\ude00\/",
        "sessionId":null,"providerSessionIDs":{"codex":"x","gr\u006fk":"y"},"unknown":[1,{"a":[]},true,null,-2.5e3],
        "draftAttachments":null,"entries":[ {"id":"a","kind":"user","text":"hi","createdAt":1.5,"extra":{}} ,
        {"kind":"assistant","id":"b","text":"","createdAt":-3e2,"attachments":[],"provider":"codex","title":null} ],
        "createdAt":7.000000001,"updatedAt":8,"isPinned":false,"title":"last wins"})";
    // White space before the list, inside it and after it, including the final line break, has to
    // be skipped.
    const QByteArray list = "  [ "
                            "{\"id\":\"00000000-0000-0000-0000-000000000000\",\"name\":\"n\","
                            "\"path\":\"/x\",\"threads\":["
        + thread + "],\"isPinned\":true} ]\n";
    QString error;
    const auto reference = WorkspaceStore::decodeList(list, &error);
    ASSERT_TRUE(reference) << error.toStdString();
    const auto lazy = decodeLazily(list, &error);
    ASSERT_TRUE(lazy) << error.toStdString();
    // The transcripts must be opened before the comparison, since half of the unusual text sits in
    // the entries and a successful decode of the list has not read them yet.
    openAll(*lazy);
    EXPECT_EQ(*lazy, *reference);
}

// Each case damages one sound list in one place and must load, or fail, in both decoders alike.
// Lists that load are compared record by record, because accepting a text and reading it
// differently would be just as wrong as refusing it.
TEST_F(StoredListTest, MalformedListsFailAsTheyDoThroughTheJsonTree)
{
    const QByteArray goodThread
        = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"t","entries":[],"createdAt":1,"updatedAt":2})";
    // Wraps thread text in a single sound workspace, so that the damage lies in the thread alone.
    // The result ends in "]}]", which the cutting cases build on: chopped(2) leaves the thread
    // array closed but the workspace and the list open.
    const auto workspaceWith = [](const QByteArray &threads) {
        return "[{\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5E\",\"name\":\"n\",\"path\":\"/"
               "x\",\"threads\":["
            + threads + "]}]";
    };
    // Qt's parser is lenient in a few ways; what it accepted must keep loading, equal.
    const struct
    {
        // `loads` is what both decoders must do, not just the lazy one. The cases edit a copy of
        // goodThread because QByteArray::replace changes its object in place. Pairs of
        // neighbouring cases mark a border: "2." loads while "2e" does not, and a byte count of
        // 1.5 fails while 1.5e3 loads, being the whole number 1500.
        const char *name;
        QByteArray bytes;
        bool loads;
    } cases[] = {
        { "empty", "", false },
        { "not an array", "{}", false },
        { "cut off", workspaceWith(goodThread).chopped(2), false },
        { "trailing text", workspaceWith(goodThread) + "x", false },
        { "trailing comma", "[" + workspaceWith(goodThread).mid(1).chopped(1) + ",]", false },
        { "bad literal",
            workspaceWith(
                QByteArray(goodThread).replace("\"entries\":[]", "\"entries\":[],\"x\":tru")),
            false },
        { "unknown escape", workspaceWith(QByteArray(goodThread).replace("\"t\"", "\"\\q\"")),
            true },
        { "bad unicode escape",
            workspaceWith(QByteArray(goodThread).replace("\"t\"", "\"\\u12x4\"")), false },
        { "raw control character",
            workspaceWith(QByteArray(goodThread).replace("\"t\"", "\"a\nb\"")), true },
        { "missing entries", workspaceWith(QByteArray(goodThread).replace("\"entries\":[],", "")),
            false },
        { "entries not an array",
            workspaceWith(QByteArray(goodThread).replace("\"entries\":[]", "\"entries\":{}")),
            false },
        { "bad UUID",
            workspaceWith(QByteArray(goodThread).replace("E621E1F8-C36C", "E621E1F8-C36Z")),
            false },
        { "date as text",
            workspaceWith(QByteArray(goodThread).replace("\"createdAt\":1", "\"createdAt\":\"1\"")),
            false },
        { "unknown enum",
            workspaceWith(
                QByteArray(goodThread)
                    .replace("\"title\":\"t\"", "\"title\":\"t\",\"lastProvider\":\"Codex\"")),
            false },
        { "number ending in a dot",
            workspaceWith(QByteArray(goodThread).replace("\"updatedAt\":2", "\"updatedAt\":2.")),
            true },
        { "exponent without digits",
            workspaceWith(QByteArray(goodThread).replace("\"updatedAt\":2", "\"updatedAt\":2e")),
            false },
        { "leading zero",
            workspaceWith(QByteArray(goodThread).replace("\"updatedAt\":2", "\"updatedAt\":02")),
            false },
        { "workspace not an object", "[1]", false },
        { "missing title", workspaceWith(QByteArray(goodThread).replace("\"title\":\"t\",", "")),
            false },
        { "map of non-texts",
            workspaceWith(
                QByteArray(goodThread)
                    .replace("\"title\":\"t\"", "\"title\":\"t\",\"providerEfforts\":{\"a\":1}")),
            false },
        { "fractional byte count",
            workspaceWith(QByteArray(goodThread)
                              .replace("\"title\":\"t\"",
                                  "\"title\":\"t\",\"draftAttachments\":[{\"id\":\"E621E1F8-C36C-"
                                  "495A-93FC-0C247A3E6E5D\",\"displayName\":\"d\",\"path\":\"p\","
                                  "\"kind\":\"file\",\"byteCount\":1.5}]")),
            false },
        { "whole byte count with exponent",
            workspaceWith(QByteArray(goodThread)
                              .replace("\"title\":\"t\"",
                                  "\"title\":\"t\",\"draftAttachments\":[{\"id\":\"E621E1F8-C36C-"
                                  "495A-93FC-0C247A3E6E5D\",\"displayName\":\"d\",\"path\":\"p\","
                                  "\"kind\":\"file\",\"byteCount\":1.5e3}]")),
            true },
    };
    // The unedited list has to load first; otherwise a case expected to fail could do so for a
    // reason that has nothing to do with its edit.
    ASSERT_TRUE(decodeLazily(workspaceWith(goodThread)));
    for (const auto &c : cases) {
        QString treeError;
        QString error;
        const auto tree = WorkspaceStore::decodeList(c.bytes, &treeError);
        const auto lazy = decodeLazily(c.bytes, &error);
        // The table's own claims are tested here: if Qt's parser treated a text differently from
        // what `loads` says, this line would report it, apart from the lazy decoder's result
        // below.
        EXPECT_EQ(tree.has_value(), c.loads) << c.name;
        // Stops the test on a mismatch, since the branch below depends on which way the case went.
        ASSERT_EQ(lazy.has_value(), c.loads) << c.name;
        if (lazy) {
            openAll(*lazy);
            EXPECT_EQ(*lazy, *tree) << c.name;
        } else {
            // Only the presence of a message is asked for; the exact wording and offsets are
            // compared in the next test.
            EXPECT_FALSE(error.isEmpty()) << c.name;
        }
    }
}

// The records are read from what checking their text kept, and strings, numbers and UUIDs
// by quick paths that leave anything unusual to the exact ones: on texts at the edges of
// those paths the list reads as through the JSON tree, and a failing one with the same
// error, offset included, whether read from the list or from its records.
TEST_F(StoredListTest, TextsAtTheEdgesOfTheQuickPathsReadExactly)
{
    // RUN and X are places to fill in. Both are replaced by exact case, and neither a capital X
    // nor RUN occurs elsewhere in the template, so the key "x" and the key "runs" stay as they
    // are.
    const QByteArray thread = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"t",)"
                              R"("entries":[],"runs":[RUN],"createdAt":1,"updatedAt":2,"x":X})";
    const QByteArray run = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5D","prompt":"p",)"
                           R"("status":"completed","startedAt":1,"updatedAt":2})";
    // Builds a list of two threads in which the first gets the edit and the second stays sound, so
    // a mistake in finding the end of the edited text also spoils what follows it. `x` goes into
    // both threads as the value of an unknown key, which must still be a valid number. An empty
    // `from` means no edit.
    const auto listWith = [&](const QByteArray &from, const QByteArray &to, const QByteArray &x) {
        const QByteArray threadText = QByteArray(thread).replace("RUN", run).replace("X", x);
        return "[{\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5E\",\"name\":\"n\",\"path\":\"/x\","
               "\"threads\":["
            + (from.isEmpty() ? threadText : QByteArray(threadText).replace(from, to)) + ","
            + threadText + "]}]";
    };
    // 1 followed by 298 zeros, a whole number a double can still hold in size. The case "number
    // too long" adds eleven zeros, making 1e309, which is past the largest double, about 1.8e308.
    const QByteArray digits299 = "1" + QByteArray(298, '0');
    const struct
    {
        // Offsets count from the start of the list. The first thread begins at 80 and the value of
        // its "x" at 299; a bad number is reported where it ends, so "1e400" gives 299 + 5 = 304
        // and the 310 digits give 609. In "unterminated text" the escaped quote lets the title run
        // on to the quote that opens "entries", so the complaint is about the letter after it, at
        // 139. In the first case the backslash is character 15 of the title and its quote
        // character 16, on either side of a sixteen-byte border.
        const char *name;
        QByteArray bytes;
        const char *error; // empty when it loads
    } cases[] = {
        { "escapes across sixteen-byte blocks",
            listWith(R"("title":"t")", R"("title":"0123456789abcde\"0123456789abcd\\\\")", "0"),
            "" },
        { "escaped quote last in a block",
            listWith(R"("title":"t")", R"("title":"0123456789abcd\"")", "0"), "" },
        { "lower-case UUID",
            listWith("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                "0"),
            "" },
        { "nil UUID",
            listWith("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "00000000-0000-0000-0000-000000000000",
                "0"),
            "" },
        { "escaped key, repeated",
            listWith(R"("title":"t")", R"("t\u0069tle":"a","title":"b")", "0"), "" },
        { "repeated keys and spaces in a run",
            listWith(R"("prompt":"p")", R"( "prompt" : "p" , "prompt" : "q" )", "0"), "" },
        { "long whole number", listWith("", "", digits299), "" },
        { "number with an exponent", listWith("", "", "-1.5E+300"), "" },
        { "bad UUID digit",
            listWith("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                "0"),
            R"([0] Workspace.threads: [0] ChatThread.id: not a UUID: "E621E1F8-C36C-495A-93FC-0C247A3E6E5G")" },
        { "UUID with dashes elsewhere",
            listWith("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
                "0"),
            R"([0] Workspace.threads: [0] ChatThread.id: not a UUID: "E621E1F-8C36C-495A-93FC-0C247A3E6E5F")" },
        { "UUID in braces",
            listWith("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "{621E1F8-C36C-495A-93FC-0C247A3E6E5}",
                "0"),
            R"([0] Workspace.threads: [0] ChatThread.id: not a UUID: "{621E1F8-C36C-495A-93FC-0C247A3E6E5}")" },
        { "number too long", listWith("", "", digits299 + "00000000000"),
            "[0] Workspace: bad number at offset 609" },
        { "number too large", listWith("", "", "1e400"),
            "[0] Workspace: bad number at offset 304" },
        { "unterminated text", listWith(R"("title":"t")", R"("title":"t\")", "0"),
            R"([0] Workspace: expected "," or "}" at offset 139)" },
        { "bad escape in a key", listWith(R"("title":"t")", R"("\u00g1":1,"title":"t")", "0"),
            "[0] Workspace: bad escape in text at offset 133" },
        { "bad escape in a run", listWith(R"("prompt":"p")", R"("prompt":"\u12")", "0"),
            "[0] Workspace: bad escape in text at offset 218" },
        { "missing comma in a run", listWith(R"("prompt":"p",)", R"("prompt":"p")", "0"),
            R"([0] Workspace: expected "," or "}" at offset 215)" },
    };
    // Each text is read up to three times: through the tree, from the mapped list, and from the
    // records taken out of that list. The third needs the spans found by the second, so it is left
    // out for a list that fails.
    for (const auto &c : cases) {
        QString treeError;
        QString error;
        const auto tree = WorkspaceStore::decodeList(c.bytes, &treeError);
        const auto file = MappedFile::open(write(c.bytes));
        // Filled by the decode with the place of each entries array in the file. The records and
        // the later decode both need these spans, and they fit these bytes alone.
        std::vector<storedlist::EntriesSpan> spans;
        const auto lazy = storedlist::decode(
            file, std::make_shared<StoredListState>(), &error, nullptr, &spans);
        // Checked for lists that load as well: their expected text is empty, so a message left
        // behind by a successful decode is also a failure.
        EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.name;
        ASSERT_EQ(lazy.has_value(), tree.has_value()) << c.name;
        if (!lazy)
            continue;
        openAll(*lazy);
        EXPECT_EQ(*lazy, *tree) << c.name;
        const QByteArray records = storedlistindex::recordsOf(c.bytes, spans);
        // Takes the same mapped file along with the records, because the transcripts are still
        // read from the list at the given spans.
        const auto fromRecords = storedlist::decodeRecords(
            file, std::make_shared<StoredListState>(), records, spans, &error);
        ASSERT_TRUE(fromRecords) << c.name;
        openAll(*fromRecords);
        EXPECT_EQ(*fromRecords, *tree) << c.name;
    }
}

// The two decoders have to round alike, or a date would shift by a millisecond from one way of
// loading to the other. The third reading, from the records, is held to the same dates.
TEST_F(StoredListTest, DatesReadToTheSameInstantAndSpecAsThroughTheJsonTree)
{
    // Fractions of a millisecond that round either way, whole numbers at and beyond the
    // last a double holds exactly, digits past what one holds, signs and zeros, exponents.
    const char *const dates[] = { "0", "-0", "0.0", "-0.0", "1", "-1", "781692800",
        "819146424.0090001", "819146424.009", "0.0005", "0.0015", "-0.0005", "-0.0015",
        "0.0004999999999999999", "0.00050000000000000001", "0.3", "0.1", "1.0005", "2.0005",
        "123456789.123456789", "-978307200", "-978307200.0005", "-978307199.9995",
        "9007199254740992", "9007199254740993", "9007199254.740993", "4503599627370495.5",
        "1234567890123456789", "12345678901234567890", "0.12345678901234567890",
        "781692800.0000000000000000000001", "18446744073709551616", "5e2", "-3E-1",
        "63113904000.0005", "-63113904000.0005", "1e15", "2.5e-4" };
    // One thread for each date, in the order of the table, so that the index of a thread is the
    // index of its date. The text goes into four fields, the thread's two dates and the run's
    // start and end, which covers required and optional dates of both records.
    QByteArray threads;
    for (const char *date : dates) {
        if (!threads.isEmpty())
            threads += ',';
        threads += R"({"id":")" + uuidText(newUuid()).toLatin1()
            + R"(","title":"t","entries":[],"createdAt":)" + date + R"(,"updatedAt":)" + date
            + R"(,"runs":[{"id":")" + uuidText(newUuid()).toLatin1()
            + R"(","prompt":"p","status":"completed","startedAt":)" + date
            + R"(,"updatedAt":1,"completedAt":)" + date + "}]}";
    }
    const QByteArray list = R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5E","name":"n",)"
                            R"("path":"/x","threads":[)"
        + threads + "]}]";
    QString error;
    const auto tree = WorkspaceStore::decodeList(list, &error);
    ASSERT_TRUE(tree) << error.toStdString();
    const auto file = MappedFile::open(write(list));
    std::vector<storedlist::EntriesSpan> spans;
    const auto lazy
        = storedlist::decode(file, std::make_shared<StoredListState>(), &error, nullptr, &spans);
    ASSERT_TRUE(lazy) << error.toStdString();
    const auto fromRecords = storedlist::decodeRecords(file, std::make_shared<StoredListState>(),
        storedlistindex::recordsOf(list, spans), spans, &error);
    ASSERT_TRUE(fromRecords) << error.toStdString();
    // QDateTime's own comparison looks at the instant and would call a local time and a UTC time
    // equal. Validity and time specification are therefore compared separately, and the instant in
    // whole milliseconds.
    const auto same = [](const QDateTime &a, const QDateTime &b) {
        return a.isValid() == b.isValid() && a.timeSpec() == b.timeSpec()
            && a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch();
    };
    // Pointers, so that both results are checked by one loop without copying the lists.
    for (const auto *read : { &*lazy, &*fromRecords }) {
        ASSERT_EQ(read->size(), 1);
        // A hard stop before indexing: with a thread missing, the loop would pair dates with the
        // wrong threads or read past the end.
        ASSERT_EQ(read->first().threads.size(), qsizetype(std::size(dates)));
        for (qsizetype i = 0; i < qsizetype(std::size(dates)); ++i) {
            const ChatThread &expected = tree->first().threads[i];
            const ChatThread &thread = read->first().threads[i];
            EXPECT_TRUE(same(thread.createdAt, expected.createdAt)) << dates[i];
            EXPECT_TRUE(same(thread.updatedAt, expected.updatedAt)) << dates[i];
            EXPECT_TRUE(same(thread.runs.first().startedAt, expected.runs.first().startedAt))
                << dates[i];
            ASSERT_TRUE(thread.runs.first().completedAt) << dates[i];
            EXPECT_TRUE(same(*thread.runs.first().completedAt, *expected.runs.first().completedAt))
                << dates[i];
            // Asked for outright and not just by comparison, since two decoders that both gave
            // local times would agree with each other.
            EXPECT_EQ(thread.createdAt.timeSpec(), Qt::UTC) << dates[i];
        }
    }
}

TEST_F(StoredListTest, OnlyTheOpenedThreadIsDecoded)
{
    const QList<Workspace> original = richList(m_dir.path());
    // The counter is shared by all StoredEntries of the process, so earlier tests have moved it
    // already. Only differences from this value mean anything.
    const qint64 before = StoredEntries::decodeCount();
    const auto lazy = decodeLazily(WorkspaceStore::encodeList(original));
    ASSERT_TRUE(lazy);
    EXPECT_EQ(StoredEntries::decodeCount(), before);
    const ChatThread &opened = lazy->at(1).threads.at(2);
    EXPECT_FALSE(opened.entries.isDecoded());
    // Comparing needs the entries, so this line does the decoding: the count goes up by one for
    // the lazy side and by none for the original, which was built in memory.
    EXPECT_EQ(opened.entries, original.at(1).threads.at(2).entries);
    EXPECT_EQ(StoredEntries::decodeCount(), before + 1);
    (void)opened.entries.size(); // once per thread
    EXPECT_EQ(StoredEntries::decodeCount(), before + 1);
    // Opening one thread must leave the five others untouched, in its own workspace as well as in
    // the other one.
    for (const auto &w : *lazy) {
        for (const auto &t : w.threads)
            EXPECT_EQ(t.entries.isDecoded(), t.id == opened.id);
    }
    // Still stored (a save copies its bytes) until it is changed.
    EXPECT_TRUE(opened.entries.isStored());
    // The copy starts out with the same stored transcript. Appending to it has to cut that tie for
    // the copy alone; if the opened thread lost its stored bytes too, a save could no longer copy
    // them.
    ChatThread changed = opened;
    changed.entries.append(makeEntry(1, QStringLiteral("new")));
    EXPECT_FALSE(changed.entries.isStored());
    EXPECT_TRUE(opened.entries.isStored());
    EXPECT_EQ(changed.entries.size(), opened.entries.size() + 1);
}

// Follows a damaged transcript through its whole life: unnoticed by the load, reported when
// opened, kept by a save, and still kept aside after the thread itself has been changed.
TEST_F(StoredListTest, AnUnreadableTranscriptIsFoundWhenOpenedAndItsBytesAreKept)
{
    QList<Workspace> original = richList(m_dir.path());
    for (const auto &w : original)
        QDir().mkpath(w.path);
    // A text found nowhere else, so the damage below hits this entry alone. Entry 2 is a tool
    // entry by makeEntry's remainders, which is the kind the searched text names.
    original[0].threads[1].entries[2].text = QStringLiteral("BROKEN");
    QByteArray bytes = WorkspaceStore::encodeList(original);
    const QByteArray sound = "\"kind\":\"tool\",\"text\":\"BROKEN\"";
    // Ties the test to the order in which the writer puts its keys. If kind and text stopped being
    // neighbours, the replacement would change nothing and the test would go on with a sound list.
    ASSERT_EQ(bytes.count(sound), 1);
    // The text remains well-formed JSON with a kind that does not exist. Checking the structure at
    // load lets it pass, and only decoding the entry can find it.
    bytes.replace(sound, "\"kind\":\"bogus\",\"text\":\"BROKEN\"");
    ASSERT_TRUE(m_defaults.setData(kKey, bytes));

    WorkspaceStore store(m_defaults);
    QList<Workspace> list = store.load();
    store.flush();
    ASSERT_EQ(list.size(), 3);
    // General takes index 0 in the loaded list, so original[0] is list[1] from here on.
    const ChatThread &broken = list[1].threads[1];
    // This is the moment of discovery: the question makes the transcript decode, the failure shows
    // as an empty list, and decodeError tells it from a thread that really has no entries.
    EXPECT_TRUE(broken.entries.isEmpty());
    EXPECT_EQ(broken.entries.decodeError(),
        QStringLiteral("ChatThread.entries: [2] ChatEntry.kind: unknown value \"bogus\""));
    // The other threads work.
    EXPECT_EQ(list[1].threads[0].entries, original[0].threads[0].entries);
    EXPECT_EQ(list[2].threads[2].entries, original[1].threads[2].entries);
    // Finding the damage writes nothing. The copy is made by the save that follows.
    EXPECT_TRUE(asideFiles().isEmpty());

    // A save keeps the unreadable bytes in the list and the list as it was aside.
    list[1].threads[0].title = QStringLiteral("renamed");
    ASSERT_TRUE(store.save(list));
    ASSERT_EQ(asideFiles().size(), 1);
    EXPECT_EQ(kestrove::testing::readFile(
                  m_defaults.directory() + QLatin1Char('/') + asideFiles().first())
                  .count("\"kind\":\"bogus\",\"text\":\"BROKEN\""),
        1);
    // The stored list is searched as well as the copy aside, because a save that wrote the empty
    // decoded list in place of the bytes would have lost the transcript from it.
    const QByteArray saved = *m_defaults.data(kKey);
    EXPECT_EQ(saved.count("\"kind\":\"bogus\",\"text\":\"BROKEN\""), 1);
    // Changing the unreadable thread later neither loses the kept copy nor adds more.
    list[1].threads[1].entries.append(makeEntry(3, QStringLiteral("after")));
    ASSERT_TRUE(store.save(list));
    EXPECT_EQ(asideFiles().size(), 1);

    // Loaded again, everything else is as saved.
    WorkspaceStore again(m_defaults);
    const auto reloaded = again.load();
    ASSERT_EQ(reloaded.size(), 3);
    EXPECT_EQ(reloaded[1].threads[0].title, QStringLiteral("renamed"));
    // The unreadable transcript counted as empty, so the appended entry is the only one left in
    // the thread. The old bytes live on in the copy aside.
    EXPECT_EQ(reloaded[1].threads[1].entries.size(), 1);
    EXPECT_EQ(reloaded[2], original[1]);
}

// Writes the stored list again and again until it is killed; run by the test below in a
// child process of its own.
TEST(StoredListCrashChild, SavesUntilKilled)
{
    // The parent test sets this variable for its child. In an ordinary run it is empty and the
    // test is skipped, which it has to be, as the loop below has no end of its own.
    const QString dir = qEnvironmentVariable("KESTROVE_SAVE_LOOP_DEFAULTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "run by StoredListCrash.AKilledSaveLeavesTheOldOrTheNewList";
    UserDefaults defaults(dir);
    WorkspaceStore store(defaults);
    QList<Workspace> list = store.load();
    store.flush();
    for (int i = 0;; ++i) {
        // The loaded list also holds workspaces other than the one under test, so it is picked out
        // by name. Save i renames thread i modulo the number of threads: with twelve threads, save
        // 13 changes thread 1 again. Entries are left alone, which lets the parent compare them in
        // full.
        for (auto &w : list) {
            if (w.name == QStringLiteral("crash"))
                w.threads[i % w.threads.size()].title = QStringLiteral("save %1").arg(i);
        }
        // Alternates between the direct save and the background one, starting with the background
        // one at 0, so that a kill can land in either. The flush keeps the next change from
        // starting while the background save is still running.
        if (i % 2)
            store.save(list);
        else {
            store.saveInBackground(list);
            store.flush();
        }
        // The parent counts these lines. Standard output is a pipe here and would be buffered in
        // large blocks, so without the fflush the parent would wait for saves that had long been
        // made.
        std::printf("saved %d\n", i);
        std::fflush(stdout);
    }
}

// Kills a process that keeps saving at moments that differ from round to round and loads what is
// left. Any mix of old and new titles is accepted, but every entry has to be there and no list may
// have been set aside.
TEST(StoredListCrash, AKilledSaveLeavesTheOldOrTheNewList)
{
    QTemporaryDir projects;
    QTemporaryDir defaultsDir;
    UserDefaults defaults(defaultsDir.path());
    Workspace ws = Workspace::create(projects.path());
    ws.name = QStringLiteral("crash");
    ws.threads.clear();
    // Twelve threads of 300 entries, 3600 in all, so that a whole write takes some time and a loss
    // anywhere in it is noticed.
    for (int t = 0; t < 12; ++t) {
        ChatThread thread = ChatThread::create(QStringLiteral("original"));
        for (int e = 0; e < 300; ++e)
            thread.entries.append(makeEntry(
                e, QStringLiteral("Some transcript text of a reasonable length, %1.").arg(e)));
        ws.threads.append(thread);
    }
    // The child loads this list, so it must be on disk before the first start.
    ASSERT_TRUE(WorkspaceStore(defaults).save({ ws }));

    auto *random = QRandomGenerator::global();
    // The rounds share one defaults directory: each child starts from whatever the previous kill
    // left, so damage that loads once but spoils the following saves would also come out.
    for (int round = 0; round < 6; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTROVE_SAVE_LOOP_DEFAULTS"), defaultsDir.path());
        child.setProcessEnvironment(env);
        // Runs this same test program again, narrowed by the filter to the endless saving test.
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=StoredListCrashChild.SavesUntilKilled") });
        // The random number is 0, 1 or 2, so the wait is for one to three finished saves.
        ASSERT_TRUE(child.waitForStarted());
        // A few saves in, then at an arbitrary point of the next one.
        const int saves = 1 + int(random->bounded(3));
        QByteArray output;
        // Ends early if the child has died, so a crash at start does not leave the parent waiting.
        // Output is gathered across reads, because a line may arrive in pieces.
        while (output.count("saved ") < saves && child.state() == QProcess::Running) {
            child.waitForReadyRead(10000);
            output += child.readAllStandardOutput();
        }
        // A child that ended by itself would make the kill meaningless, so that is a failure,
        // shown with what it printed.
        ASSERT_EQ(child.state(), QProcess::Running) << output.toStdString();
        // A pause of less than 20 ms, taken anew in each round, moves the kill to a different
        // point of the work that follows the last counted save.
        QThread::usleep(random->bounded(20000));
        ::kill(pid_t(child.processId()), SIGKILL);
        // Waits until the process is really gone, so nothing can still change the files while they
        // are loaded below.
        ASSERT_TRUE(child.waitForFinished());

        WorkspaceStore store(defaults);
        const QList<Workspace> list = store.load();
        store.flush();
        EXPECT_TRUE(QDir(defaultsDir.path())
                        .entryList({ QStringLiteral("*.corrupt-*") }, QDir::Files)
                        .isEmpty())
            << "round " << round;
        const Workspace *found = nullptr;
        for (const auto &w : list) {
            if (w.id == ws.id)
                found = &w;
        }
        // Stops here because the checks below go through the pointer. The workspace is looked up
        // by id, as its place in the list depends on what the store put in front.
        ASSERT_NE(found, nullptr) << "round " << round;
        ASSERT_EQ(found->threads.size(), ws.threads.size());
        for (qsizetype t = 0; t < ws.threads.size(); ++t) {
            EXPECT_EQ(found->threads[t].entries, ws.threads[t].entries) << "round " << round;
            // The child renames one thread per save, so threads can carry titles of different
            // saves, or still the first one. Anything else would be a title that was never
            // written.
            EXPECT_TRUE(found->threads[t].title == QStringLiteral("original")
                || found->threads[t].title.startsWith(QStringLiteral("save ")));
        }
    }
}

TEST_F(StoredListTest, TheLastEntriesAreReadFromTheEndWithoutDecodingTheRest)
{
    // Texts that a scan from the end could take for the array's own punctuation.
    const QStringList texts = {
        QStringLiteral("plain"),
        QStringLiteral("ends in a backslash \\"),
        QStringLiteral("two backslashes \\\\"),
        QStringLiteral("a quote \" and an escaped backslash before one \\\""),
        QStringLiteral("\"},{\"id\":\"fake\",\"kind\":\"user\"}"),
        QStringLiteral("brackets ] [ } { and commas , ,"),
        QString(),
        QStringLiteral("ünïcödé \u2014 \U0001F600"),
        QStringLiteral("\\\"\\\\\"\\"),
    };
    // A full list surrounds the long transcript, so the bytes read from the end belong to an array
    // in the middle of a larger file.
    QList<Workspace> list = richList(m_dir.path());
    QList<ChatEntry> entries;
    // Forty entries over nine texts: each awkward text occurs at least four times, with entries of
    // varying fields before and after it.
    for (int n = 0; n < 40; ++n)
        entries.append(makeEntry(n, texts.at(n % texts.size())));
    list[0].threads[0].entries = entries;
    const auto lazy = decodeLazily(WorkspaceStore::encodeList(list));
    ASSERT_TRUE(lazy);
    const StoredEntries *stored = lazy->at(0).threads.at(0).entries.stored();
    ASSERT_TRUE(stored);
    const qint64 decodes = StoredEntries::decodeCount();
    // Covers nothing, a few, all but one, exactly all, and more than there are. With 40 entries,
    // asking for 41 or 1000 gives all 40 and is not an error, which is what the std::min below
    // expects.
    for (const qsizetype count : { 0, 1, 2, 7, 9, 39, 40, 41, 1000 }) {
        const auto last = storedlist::lastEntries(*stored, count);
        ASSERT_TRUE(last) << count;
        EXPECT_EQ(*last, entries.last(std::min<qsizetype>(count, entries.size()))) << count;
    }
    // Checked after all the counts, so none of them, not even the ones that asked for everything,
    // may have fallen back on the full decode.
    EXPECT_FALSE(stored->isDecoded());
    EXPECT_EQ(StoredEntries::decodeCount(), decodes);
    // Once decoded, the same entries come from the decoded list.
    EXPECT_EQ(stored->entries(), entries);
    EXPECT_EQ(*storedlist::lastEntries(*stored, 5), entries.last(5));

    // Hand-written arrays: white space anywhere, empty arrays, and damage before the last
    // entries (which still read; the whole decode reports it) or among them (which do not).
    const QByteArray e1
        = R"({"id":"A","kind":"user","text":"a, \"[b]\"","attachments":[],"createdAt":1})";
    const QByteArray e2 = R"({"id":"B","kind":"assistant","text":"\\","createdAt":2})";
    // Well-formed, but of an unknown kind. It fails only if it is decoded, which makes it a probe
    // for how far back the reading went.
    const QByteArray bad = R"({"id":"X","kind":"bogus","text":"x","createdAt":3})";
    struct Case
    {
        // An empty `ids` with `fails` unset means success with no entries, as for "[]". The two
        // results must stay distinct, because a caller told "no entries" would not look any
        // further.
        QByteArray array;
        qsizetype count;
        QStringList ids; // empty with `fails`
        bool fails = false;
    };
    // The bad entry decides by its place: with a count of 2 it goes unseen in front of both sound
    // entries, but as the middle one of three it is among the last two and the call fails. The
    // last case lacks the closing bracket, which a scan from the end needs as its starting point.
    const QList<Case> cases = {
        { "[]", 3, {} },
        { "[ \n ]", 3, {} },
        { "[ " + e1 + " ,\n\t" + e2 + " ]", 1, { QStringLiteral("B") } },
        { "[ " + e1 + " ,\n\t" + e2 + " ]", 2, { QStringLiteral("A"), QStringLiteral("B") } },
        { "[" + bad + "," + e1 + "," + e2 + "]", 2, { QStringLiteral("A"), QStringLiteral("B") } },
        { "[" + e1 + "," + bad + "," + e2 + "]", 2, {}, true },
        { "[" + e1 + "," + e2 + "", 1, {}, true },
    };
    for (const Case &c : cases) {
        // The range is given as start and one past the end, and the function gets no other hint of
        // the length.
        const auto last = storedlist::decodeLastEntries(
            c.array.constData(), c.array.constData() + c.array.size(), c.count);
        if (c.fails) {
            EXPECT_FALSE(last) << c.array.constData();
            continue;
        }
        ASSERT_TRUE(last) << c.array.constData();
        QStringList ids;
        for (const auto &e : *last)
            ids.append(e.id);
        EXPECT_EQ(ids, c.ids) << c.array.constData();
    }
}

// A journal record of a thread whose transcript did not change counts its entries from the
// stored bytes: texts that look like the array's punctuation count as text, and nothing is
// decoded.
TEST_F(StoredListTest, AnEntriesArrayIsCountedFromItsBracketsWithoutBeingDecoded)
{
    // As with reading from the end, the quotes, brackets and commas inside the texts must not
    // count. Every odd entry carries such a text and also ends in a backslash, which is doubled in
    // the file right before the closing quote.
    QList<Workspace> list = richList(m_dir.path());
    QList<ChatEntry> entries;
    for (int n = 0; n < 25; ++n)
        entries.append(makeEntry(
            n, n % 2 ? QStringLiteral("\"},{\"id\":\"fake\"}, ] [ \\") : QStringLiteral("plain")));
    list[0].threads[0].entries = entries;
    const auto lazy = decodeLazily(WorkspaceStore::encodeList(list));
    ASSERT_TRUE(lazy);
    // Held in a variable for as long as the pointers into its bytes are in use.
    const StoredBytes held = lazy->at(0).threads.at(0).entries.storedBytes();
    const qint64 decodes = StoredEntries::decodeCount();
    EXPECT_EQ(
        storedlist::countEntries(held.bytes.data(), held.bytes.data() + held.bytes.size()), 25);
    EXPECT_EQ(StoredEntries::decodeCount(), decodes);

    const QByteArray e1 = R"({"id":"A","kind":"user","text":"a, \"[b]\"","createdAt":1})";
    const QByteArray e2 = R"({"id":"B","kind":"assistant","text":"\\","createdAt":2})";
    // The second number is the count, or -1 when the range is not one complete array: without the
    // closing bracket, with one too many, or with braces instead. An empty array is 0, so a caller
    // can tell it from a failure.
    const QList<std::pair<QByteArray, qsizetype>> cases = {
        { "[]", 0 },
        { "[ \n ]", 0 },
        { "[ " + e1 + " ,\n\t" + e2 + " ]", 2 },
        { "[" + e1 + "," + e2 + "," + e1 + "]", 3 },
        { "[" + e1 + "," + e2, -1 },
        { "[" + e1 + "]]", -1 },
        { "{}", -1 },
    };
    for (const auto &[array, count] : cases)
        EXPECT_EQ(
            storedlist::countEntries(array.constData(), array.constData() + array.size()), count)
            << array.constData();
}

// The index of a list written whole keeps how many entries each transcript holds, exactly
// what counting its brackets gives; a save that journals a thread whose other fields alone
// changed then writes the record it would write had it counted the transcript.
TEST_F(StoredListTest, TheIndexKeepsEachTranscriptsCountAndTheJournalRecordIsTheSame)
{
    // Saves the list once, then has it loaded and journaled twice, first with the counts the index
    // keeps and then without them. The two journals must be equal byte for byte.
    QList<Workspace> original = richList(m_dir.path());
    for (const Workspace &w : original)
        ASSERT_TRUE(QDir().mkpath(w.path));
    // With the General project the start would otherwise add, so the save journals.
    Workspace general = Workspace::create(WorkspaceStore::generalWorkspacePath());
    general.name = QStringLiteral("General");
    general.threads = { ChatThread::create(QStringLiteral("New chat")) };
    // General in front moves the others up by one, so original[1] is the first rich workspace.
    original.prepend(general);
    // Sets up the counts worth telling apart: this transcript has none, the next keeps 7 - 6 = 1,
    // and the one to be settled grows to 7 + 9 = 16, with texts that look like punctuation. The 16
    // is looked for in the journal below.
    original[1].threads[0].entries.clear();
    original[1].threads[1].entries.remove(0, 6);
    for (int n = 0; n < 9; ++n)
        original[2].threads[2].entries.append(
            makeEntry(n, QStringLiteral("\"},{\"id\":\"fake\"}, ] [ \\")));
    {
        WorkspaceStore store(m_defaults);
        ASSERT_TRUE(store.save(original));
    }
    const QUuid settledID = original.at(2).threads.at(2).id;
    // Handed to the load, which asks it about threads: no value leaves a thread as it is, a value
    // takes its place. Just one thread is changed, and only in its title, so its transcript stays
    // stored and the save has something to journal.
    const auto settle = [&](const ChatThread &thread) -> std::optional<ChatThread> {
        if (thread.id != settledID)
            return std::nullopt;
        ChatThread settled = thread;
        settled.title = QStringLiteral("settled");
        return settled;
    };
    const QString journalKey = QString::fromLatin1(WorkspaceStore::kJournalKey);
    // A new store each time, so that the counts can come from the index on disk and not from an
    // earlier load. `countsKnown` tells what the index is expected to hold: each transcript's
    // count, or -1 for all of them.
    const auto journalOfSettling = [&](bool countsKnown) {
        WorkspaceStore store(m_defaults);
        const QList<Workspace> loaded = store.load(settle);
        qsizetype threads = 0;
        for (const Workspace &w : loaded) {
            for (const ChatThread &t : w.threads) {
                const StoredEntries *stored = t.entries.stored();
                if (!stored)
                    continue;
                ++threads;
                const StoredBytes held = stored->bytes();
                // Counts the brackets afresh from the stored bytes, as an independent check on the
                // number from the index.
                const qsizetype counted = storedlist::countEntries(
                    held.bytes.data(), held.bytes.data() + held.bytes.size());
                EXPECT_EQ(stored->knownCount(), countsKnown ? counted : -1) << qPrintable(t.title);
            }
        }
        // General's single thread and the six rich ones. Without this, a load that had decoded
        // everything would skip every check in the loop and pass.
        EXPECT_EQ(threads, 1 + 6);
        store.saveInBackground(loaded);
        store.flush();
        // With no journal written this is empty, which the search for the kept count in the first
        // run would show.
        return m_defaults.data(journalKey).value_or(QByteArray());
    };
    // Taken before the first run, so that the second can start from the very same list.
    const QByteArray listBytes = m_defaults.data(kKey).value_or(QByteArray());
    const QByteArray known = journalOfSettling(true);
    EXPECT_TRUE(known.contains("\"keep\":16"));

    // The same list and journal, with an index that keeps no counts (its records as text).
    m_defaults.remove(journalKey);
    m_defaults.setData(kKey, listBytes);
    // Mapped after the list has been written back. An index names the file it belongs to by
    // identity, and the rewritten file can have another one than before, so the index has to be
    // made from this one.
    const auto file = MappedFile::open(m_defaults.pathForKey(kKey));
    ASSERT_TRUE(file);
    std::vector<storedlist::EntriesSpan> spans;
    ASSERT_TRUE(
        storedlist::decode(file, std::make_shared<StoredListState>(), nullptr, nullptr, &spans));
    const QByteArrayView list(file->data(), file->size());
    // Encoded without counts, from the list's identity, its ends, the spans and the records. The
    // store should accept it as fitting the file and merely know less.
    m_defaults.setData(QString::fromLatin1(storedlistindex::kStorageKey),
        storedlistindex::encode(file->identity(), storedlistindex::endsOf(list), spans,
            storedlistindex::recordsOf(list, spans)));
    EXPECT_EQ(journalOfSettling(false), known);
}

namespace {
// The lines of /proc/self/maps that map the file with `inode`, or a deleted file named
// `name`.
QStringList mappingsOf(quint64 inode, const QString &name)
{
    // Linux lists a process's mappings here, one to a line: address range, permissions, offset,
    // device, inode and path.
    QFile maps(QStringLiteral("/proc/self/maps"));
    // An answer that is not empty, so a test expecting no mappings fails when the list cannot be
    // read instead of passing by accident.
    if (!maps.open(QIODevice::ReadOnly))
        return { QStringLiteral("unreadable") };
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Mappings without a file have no path and so fewer than six fields.
        if (fields.size() < 6)
            continue;
        const QString text = QString::fromUtf8(line);
        // The inode is the fifth field. The second test looks for the name and the kernel's
        // "(deleted)" mark, so an old file that a rename has replaced is found even if its inode
        // is not the one asked for.
        if (fields.at(4).toULongLong() == inode
            || (text.contains(name) && text.endsWith(QLatin1String("(deleted)"))))
            found.append(text);
    }
    return found;
}
} // namespace

// A save that rewrites the whole list lets go of the file it replaced: the transcripts
// loaded from it read the new file from then on, so the old one, deleted by the rename,
// no longer holds its disk space.
TEST_F(StoredListTest, AWholeWriteLetsGoOfTheFileItReplaced)
{
    const QList<Workspace> original = richList(m_dir.path());
    for (const Workspace &w : original)
        ASSERT_TRUE(QDir().mkpath(w.path));
    WorkspaceStore store(m_defaults);
    ASSERT_TRUE(store.save(original));
    const QString path = m_defaults.pathForKey(kKey);
    const QString name = QFileInfo(path).fileName();
    const auto first = MappedFile::identityOf(path);
    ASSERT_TRUE(first);

    QList<Workspace> loaded = store.load();
    store.flush();
    // Asked again after the load has been flushed, so it names the file that the loaded
    // transcripts are using by then.
    const auto loadedFrom = MappedFile::identityOf(path);
    ASSERT_TRUE(loadedFrom);
    // Shows that the search does find a mapping while there is one. The empty result further down
    // would prove little otherwise.
    EXPECT_FALSE(mappingsOf(loadedFrom->inode, name).isEmpty());
    const ChatThread *kept = nullptr;
    for (const Workspace &w : loaded) {
        for (const ChatThread &t : w.threads) {
            if (t.id == original.at(1).threads.at(2).id)
                kept = &t;
        }
    }
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(kept->entries.isStored());
    // The transcript must not be in memory yet, or reading it after the save would say nothing
    // about the new file.
    ASSERT_FALSE(kept->entries.isDecoded());

    loaded.last().name = QStringLiteral("Renamed");
    ASSERT_TRUE(store.save(loaded));
    const auto written = MappedFile::identityOf(path);
    ASSERT_TRUE(written);
    // A new inode shows that the save replaced the file. Had it gone to the journal, the old
    // mapping would rightly still be there and the next check would not apply.
    ASSERT_NE(written->inode, loadedFrom->inode);
    EXPECT_EQ(mappingsOf(loadedFrom->inode, name), QStringList());
    // The stored transcripts read their bytes from the new file, unchanged.
    EXPECT_FALSE(mappingsOf(written->inode, name).isEmpty());
    EXPECT_TRUE(kept->entries.isStored());
    // The first reading of this transcript, made after its original file is gone: the bytes come
    // from the new file and must give the entries that were saved at the start.
    EXPECT_EQ(kept->entries.list(), original.at(1).threads.at(2).entries.list());
    const auto again = store.load();
    ASSERT_EQ(again.size(), loaded.size());
    EXPECT_EQ(again.last().name, QStringLiteral("Renamed"));
}
