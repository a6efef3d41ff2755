// The journal beside the stored workspace list: streamed changes cost a record of what
// changed, not the whole list; load replays it; a damaged tail is cut at the last whole
// record; the list keeps its format; and a process killed at any moment of its saves
// leaves everything it had saved.
#include "model/WorkspaceJournal.h"
#include "model/WorkspaceStore.h"

#include "model/Uuid.h"
#include "platform/UserDefaults.h"

#include "QtPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace kestrove::model;
using kestrove::platform::UserDefaults;

namespace {

const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);

QUuid fixedUuid(const QString &name)
{
    return QUuid::createUuidV5(
        QUuid(QStringLiteral("{6f1c1a52-3d0e-4f4e-9a55-0c1d2b3a4f5e}")), name);
}

ChatEntry entry(const QString &id, ChatEntryKind kind, const QString &text)
{
    ChatEntry e;
    e.id = id;
    e.kind = kind;
    e.text = text;
    e.createdAt = kStart;
    return e;
}

ChatThread thread(const QString &name, int entries)
{
    ChatThread t;
    t.id = fixedUuid(name);
    t.title = name;
    t.createdAt = kStart;
    t.updatedAt = kStart;
    for (int i = 0; i < entries; ++i)
        t.entries.append(entry(QStringLiteral("%1-%2").arg(name).arg(i),
            i % 2 ? ChatEntryKind::assistant : ChatEntryKind::user,
            QStringLiteral("Entry %1 of %2, with some text to make it look like a message.")
                .arg(i)
                .arg(name)));
    return t;
}

Workspace workspace(const QString &path, const QString &name, int threads, int entries)
{
    Workspace w;
    w.id = fixedUuid(path);
    w.name = name;
    w.path = path;
    for (int t = 0; t < threads; ++t)
        w.threads.append(thread(QStringLiteral("%1 thread %2").arg(name).arg(t), entries));
    return w;
}

// One step of a streaming session, the same in the process that saves and in the test
// that checks what survived: mostly a chunk added to the last entry, now and then a new
// entry, an edit far back, a removed entry, a new or removed thread, a run that starts
// or ends (a turn), and a renamed workspace.
void step(Workspace &w, int j)
{
    ChatThread &t = w.threads[0];
    t.title = QStringLiteral("step %1").arg(j);
    QList<ChatEntry> &entries = t.entries.edit();
    if (j % 10 == 0 || entries.isEmpty())
        entries.append(entry(
            QStringLiteral("e%1").arg(j), ChatEntryKind::assistant, QStringLiteral("e%1").arg(j)));
    else
        entries.last().text += QStringLiteral(" c%1").arg(j);
    if (j % 37 == 0)
        entries[(j / 37) % entries.size()].text = QStringLiteral("edited at %1").arg(j);
    if (j % 53 == 0 && entries.size() > 20)
        entries.removeFirst();
    if (j % 25 == 0) {
        RunRecord run;
        run.id = fixedUuid(QStringLiteral("run %1").arg(j));
        run.prompt = QStringLiteral("prompt %1").arg(j);
        run.status = RunRecordStatus::running;
        run.startedAt = kStart;
        run.updatedAt = kStart;
        t.runs.append(run);
    }
    if (j % 25 == 12 && !t.runs.isEmpty())
        t.runs.last().status = RunRecordStatus::completed;
    if (j % 89 == 0)
        w.name = QStringLiteral("crash %1").arg(j);
    // Last: these move the thread that `t` refers to.
    if (j % 71 == 0)
        w.threads.append(thread(QStringLiteral("added %1").arg(j), 3));
    if (j % 97 == 0 && w.threads.size() > 3)
        w.threads.removeLast();
}

const Workspace *find(const QList<Workspace> &list, const QUuid &id)
{
    for (const auto &w : list) {
        if (w.id == id)
            return &w;
    }
    return nullptr;
}

int stepOf(const Workspace &w)
{
    const QString title = w.threads.value(0).title;
    return title.startsWith(QStringLiteral("step ")) ? title.mid(5).toInt() : 0;
}

class WorkspaceJournalTest : public ::testing::Test
{
protected:
    QString key() const { return QString::fromLatin1(WorkspaceStore::kStorageKey); }
    QString journalPath() const
    {
        return m_defaults.pathForKey(QString::fromLatin1(WorkspaceStore::kJournalKey));
    }
    QByteArray stored() const { return m_defaults.data(key()).value_or(QByteArray()); }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The journal as a process killed now leaves it: no store that goes away normally
    // (and folds it into the list) sees it.
    void keepJournal() const
    {
        QFile::remove(journalPath() + QStringLiteral(".kept"));
        QFile::copy(journalPath(), journalPath() + QStringLiteral(".kept"));
    }
    void restoreJournal() const
    {
        QFile::remove(journalPath());
        QFile::rename(journalPath() + QStringLiteral(".kept"), journalPath());
    }
    // Saves the list load() gives with `w` added, then journals `change` to it, and leaves
    // the files as a process killed right then would. Returns the journaled list.
    QList<Workspace> journaledThenKilled(
        const Workspace &w, const std::function<void(Workspace &)> &change)
    {
        QList<Workspace> saved;
        {
            WorkspaceStore store(m_defaults);
            saved = store.load();
            saved.append(w);
            EXPECT_TRUE(store.save(saved));
            change(saved.last());
            store.saveInBackground(saved);
            store.flush();
            keepJournal();
        }
        restoreJournal();
        return saved;
    }
    QStringList keptAside() const
    {
        return QDir(m_defaultsDir.path())
            .entryList({ QStringLiteral("*.journal.corrupt-*") }, QDir::Files);
    }
    qint64 journalSize() const { return QFileInfo(journalPath()).size(); }
    // What the next start would load, read from a copy of the files: a second store on
    // the files themselves would fold the journal under the running one when it goes.
    QList<Workspace> loadedFromACopy() const
    {
        QTemporaryDir copy;
        const QDir from(m_defaultsDir.path());
        for (const QString &name : from.entryList(QDir::Files))
            QFile::copy(from.filePath(name), copy.filePath(name));
        UserDefaults defaults(copy.path());
        WorkspaceStore store(defaults);
        return store.load();
    }
    QString project(const QString &name) const
    {
        const QString path = m_projects.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    QTemporaryDir m_projects;
    QTemporaryDir m_defaultsDir;
    UserDefaults m_defaults { m_defaultsDir.path() };
};

} // namespace

TEST(WorkspaceJournalFile, AWholeRecordIsKeptAndADamagedTailIsCutAtTheLastWholeRecord)
{
    const QByteArray first = WorkspaceJournal::frame("{\"threads\":[]}");
    const QByteArray second = WorkspaceJournal::frame("{\"threads\":[1]}");
    // (The size counted for a record is that of its framed form.)
    EXPECT_EQ(WorkspaceJournal::framedSize(15), second.size());
    QByteArray flipped = second;
    flipped[flipped.size() - 3] = 'X';
    QByteArray badHeader = second;
    badHeader[5] = 'g';
    struct Case
    {
        const char *name;
        QByteArray tail;
    };
    const Case cases[] = {
        { "nothing after the record", {} },
        { "half a header", second.left(10) },
        { "a header without its payload", second.left(38) },
        { "a payload cut short", second.chopped(4) },
        { "the closing line break missing", second.chopped(1) },
        { "a damaged payload", flipped },
        { "a damaged length", badHeader },
        { "zeros from a torn write", QByteArray(4096, '\0') },
        { "text that is no record", "not a record\n" },
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(first + c.tail);
        file.close();

        WorkspaceJournal journal(path);
        const QList<QByteArray> records = journal.readAll();
        ASSERT_EQ(records.size(), 1) << c.name;
        EXPECT_EQ(records.first(), QByteArray("{\"threads\":[]}")) << c.name;
        EXPECT_EQ(QFileInfo(path).size(), first.size()) << c.name;
        // The next record follows the last whole one, not the fragment.
        ASSERT_TRUE(journal.append("{\"threads\":[2]}")) << c.name;
        WorkspaceJournal again(path);
        EXPECT_EQ(again.readAll(), (QList<QByteArray> { "{\"threads\":[]}", "{\"threads\":[2]}" }))
            << c.name;
    }
}

TEST_F(WorkspaceJournalTest, StreamedChunksAppendSmallRecordsAndTheListIsNotRewritten)
{
    WorkspaceStore store(m_defaults);
    QList<Workspace> list = store.load();
    list.append(workspace(project(QStringLiteral("big")), QStringLiteral("big"), 4, 2000));
    ASSERT_TRUE(store.save(list));
    const QByteArray listBefore = stored();
    ASSERT_GT(listBefore.size(), 400000);
    const auto before = store.writeCounts();

    RunRecord run;
    run.id = newUuid();
    run.status = RunRecordStatus::running;
    run.startedAt = kStart;
    run.updatedAt = kStart;
    list.last().threads[1].runs.append(run);
    list.last().threads[1].entries.append(
        entry(QStringLiteral("answer"), ChatEntryKind::assistant, QString()));
    for (int chunk = 0; chunk < 200; ++chunk) {
        // Through list.last() each time: the saved snapshot shares the list, and only a
        // non-const access gives this side a copy of its own.
        list.last().threads[1].entries.last().text += QStringLiteral("chunk %1 ").arg(chunk);
        store.saveInBackground(list);
        store.flush();
    }
    const auto streamed = store.writeCounts();
    EXPECT_EQ(streamed.wholeWrites, before.wholeWrites);
    EXPECT_EQ(stored(), listBefore);
    EXPECT_EQ(streamed.journalRecords - before.journalRecords, 200);
    EXPECT_LT((streamed.journalBytes - before.journalBytes) / 200, 8 * 1024);

    // Another store (the next start after a kill) sees every chunk.
    {
        WorkspaceStore other(m_defaults);
        const QList<Workspace> loaded = other.load();
        other.flush();
        const Workspace &w = list.constLast();
        ASSERT_NE(find(loaded, w.id), nullptr);
        EXPECT_EQ(*find(loaded, w.id), w);
    }
}

// A long transcript the writer already holds goes to it as the rows changed since it was
// handed: the caller's own copy is then never shared with the writer, so a change after a
// save does not copy every row; and whatever mix of changes, a start sees what the caller
// has. Also for a transcript still as the stored list holds it, and after a whole write.
TEST_F(WorkspaceJournalTest, ALongTranscriptIsHandedAsItsChangedRowsAndTheCallerKeepsItsOwn)
{
    const Workspace w = workspace(project(QStringLiteral("p")), QStringLiteral("p"), 3, 200);
    const auto stream = [&](WorkspaceStore &store, QList<Workspace> &list, int steps) {
        QRandomGenerator random(7);
        for (int j = 1; j <= steps; ++j) {
            ChatEntryList &entries = list.last().threads[j % 3].entries;
            const qsizetype size = entries.size();
            switch (j % 8) {
            case 0:
                entries.append(entry(QStringLiteral("new %1").arg(j), ChatEntryKind::assistant,
                    QStringLiteral("answer %1").arg(j)));
                break;
            case 1:
                entries.last().text += QStringLiteral(" chunk %1").arg(j);
                break;
            case 2:
                entries.editRows([&](QList<ChatEntry> &rows) {
                    rows[size - 5].status = QStringLiteral("done %1").arg(j);
                    return size - 5;
                });
                break;
            case 3:
                entries[random.bounded(int(size))].title = QStringLiteral("tool %1").arg(j);
                break;
            case 4:
                entries.removeLast();
                break;
            case 5:
                entries.insert(size / 3,
                    entry(QStringLiteral("inserted %1").arg(j), ChatEntryKind::user,
                        QStringLiteral("early")));
                break;
            case 6:
                // Every row may change: the transcript goes whole.
                entries.edit()[0].text = QStringLiteral("rewritten %1").arg(j);
                break;
            default:
                list.last().threads[j % 3].title = QStringLiteral("renamed %1").arg(j);
                break;
            }
            store.saveInBackground(list);
            if (j % 5 == 0)
                store.flush();
            if (j % 40 == 0) {
                store.flush();
                const QList<Workspace> loaded = loadedFromACopy();
                ASSERT_NE(find(loaded, w.id), nullptr);
                EXPECT_EQ(*find(loaded, w.id), list.constLast()) << "after step " << j;
            }
        }
        store.flush();
    };
    // After a save, a change to one row of the long transcript leaves its rows where they
    // are: nothing else holds them.
    const auto changedInPlace = [](QList<Workspace> &list) {
        ChatEntryList &entries = list.last().threads[0].entries;
        const ChatEntry *rows = entries.list().constData();
        entries[150].text += QStringLiteral(" changed in place");
        return entries.list().constData() == rows;
    };

    Workspace saved;
    {
        WorkspaceStore store(m_defaults);
        QList<Workspace> list = store.load();
        list.append(w);
        store.saveInBackground(list);
        store.flush();
        list.last().threads[0].entries.last().text += QStringLiteral(" first change");
        stream(store, list, 120);
        store.saveInBackground(list);
        store.flush();
        EXPECT_TRUE(changedInPlace(list));
        ASSERT_TRUE(store.save(list)); // whole: the next handover goes on from there
        list.last().threads[1].entries.last().text += QStringLiteral(" after the whole write");
        store.saveInBackground(list);
        store.flush();
        saved = list.constLast();
    }
    // The next start: the transcripts are as stored until they change.
    WorkspaceStore store(m_defaults);
    QList<Workspace> list = store.load();
    ASSERT_NE(find(list, w.id), nullptr);
    EXPECT_EQ(*find(list, w.id), saved);
    list.last().threads[0].entries.last().text += QStringLiteral(" after the start");
    store.saveInBackground(list);
    store.flush();
    EXPECT_TRUE(changedInPlace(list));
    stream(store, list, 80);
}

// A long transcript handed over whole (its first save) is copied by the writer for itself:
// the caller's next change, a streamed chunk, changes its own rows in place rather than
// copying every row. What the writer keeps and writes is the list as it was handed.
TEST_F(WorkspaceJournalTest, AfterALongTranscriptsFirstSaveTheCallersNextChangeCopiesNoRows)
{
    WorkspaceStore store(m_defaults);
    QList<Workspace> list = store.load();
    // Nothing but the caller's list holds its rows.
    list.append(workspace(project(QStringLiteral("p")), QStringLiteral("p"), 2, 200));
    const QUuid id = list.constLast().id;
    store.saveInBackground(list);
    store.flush();
    ChatEntryList &entries = list.last().threads[0].entries;
    const ChatEntry *rows = entries.list().constData();
    entries[150].text += QStringLiteral(" changed");
    EXPECT_EQ(entries.list().constData(), rows);
    store.saveInBackground(list);
    store.flush();
    WorkspaceStore other(m_defaults);
    const QList<Workspace> loaded = other.load();
    ASSERT_NE(find(loaded, id), nullptr);
    EXPECT_EQ(*find(loaded, id), list.constLast());
}

TEST_F(WorkspaceJournalTest, TheJournalIsFoldedIntoTheListWhenATurnEndsAndAtQuit)
{
    QList<Workspace> list;
    Workspace w = workspace(project(QStringLiteral("p")), QStringLiteral("p"), 2, 50);
    {
        WorkspaceStore store(m_defaults);
        list = store.load();
        list.append(w);
        ASSERT_TRUE(store.save(list));

        // A run starts and streams: journal only.
        RunRecord run;
        run.id = newUuid();
        run.status = RunRecordStatus::running;
        run.startedAt = kStart;
        run.updatedAt = kStart;
        list.last().threads[0].runs.append(run);
        store.saveInBackground(list);
        list.last().threads[0].entries.append(
            entry(QStringLiteral("a"), ChatEntryKind::assistant, QStringLiteral("Hi")));
        store.saveInBackground(list);
        store.flush();
        EXPECT_GT(journalSize(), 0);
        const qint64 wholeWrites = store.writeCounts().wholeWrites;

        // The turn ends: the list takes everything and the journal is empty.
        list.last().threads[0].runs.last().status = RunRecordStatus::completed;
        store.saveInBackground(list);
        store.flush();
        EXPECT_EQ(store.writeCounts().wholeWrites, wholeWrites + 1);
        EXPECT_EQ(journalSize(), 0);
        EXPECT_EQ(*find(WorkspaceStore::decodeList(stored()).value(), w.id), list.last());

        // A change without a run is journaled and folded in when the store goes (quit).
        list.last().threads[1].title = QStringLiteral("renamed");
        store.saveInBackground(list);
        store.flush();
        EXPECT_GT(journalSize(), 0);
    }
    EXPECT_EQ(journalSize(), 0);
    const auto decoded = WorkspaceStore::decodeList(stored());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*find(*decoded, w.id), list.last());
}

// Folding a small journal into a list of hundreds of megabytes would make quitting take
// seconds; the journal stays and the next start reads everything from the two.
TEST_F(WorkspaceJournalTest, QuittingLeavesASmallJournalBesideALargeListAndLosesNothing)
{
    QList<Workspace> list;
    Workspace w = workspace(project(QStringLiteral("p")), QStringLiteral("p"), 2, 3);
    w.threads[0].entries.append(entry(
        QStringLiteral("large"), ChatEntryKind::assistant, QString(40 << 20, QLatin1Char('x'))));
    {
        WorkspaceStore store(m_defaults);
        list = store.load();
        list.append(w);
        ASSERT_TRUE(store.save(list));
        const QByteArray listBefore = stored();

        list.last().threads[1].title = QStringLiteral("renamed");
        store.saveInBackground(list);
        store.flush();
        ASSERT_GT(journalSize(), 0);
        ASSERT_EQ(stored(), listBefore);
    }
    EXPECT_GT(journalSize(), 0);
    WorkspaceStore again(m_defaults);
    const QList<Workspace> loaded = again.load();
    const Workspace *found = find(loaded, w.id);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, list.last());
}

// The list keeps its format: what the journal's compaction writes is the same compact
// array that the JSON tree encoder gives, and the journal never leaks into it.
TEST_F(WorkspaceJournalTest, TheFoldedListIsTheStoredFormatAndDecodesAsBefore)
{
    WorkspaceStore store(m_defaults);
    QList<Workspace> list = store.load();
    list.append(workspace(project(QStringLiteral("p")), QStringLiteral("p"), 3, 20));
    store.saveInBackground(list);
    list.last().threads[2].entries.append(
        entry(QStringLiteral("x"), ChatEntryKind::user, QStringLiteral("hello")));
    list.last().threads.removeFirst();
    store.saveInBackground(list);
    store.flush();
    ASSERT_TRUE(store.save(list));
    EXPECT_EQ(journalSize(), 0);

    QJsonArray tree;
    for (const auto &w : list)
        tree.append(w.toJson());
    const QByteArray bytes = stored();
    EXPECT_EQ(QJsonDocument::fromJson(bytes).array(), tree);
    EXPECT_EQ(WorkspaceStore::decodeList(bytes), list);
}

TEST_F(WorkspaceJournalTest, ARecordThatDoesNotDecodeIsPassedOverKeptAsideAndTheListIsKept)
{
    Workspace w = workspace(project(QStringLiteral("p")), QStringLiteral("p"), 2, 10);
    journaledThenKilled(
        w, [](Workspace &saved) { saved.threads[0].title = QStringLiteral("journaled"); });
    // A whole, well-framed record whose content is no change the store knows, and a
    // good one after it.
    ChatThread renamed = w.threads[1];
    renamed.title = QStringLiteral("after");
    renamed.entries = ChatEntryList();
    const QByteArray after = QByteArray("{\"threads\":[{\"keep\":10,\"thread\":")
        + QJsonDocument(renamed.toJson()).toJson(QJsonDocument::Compact) + "}]}";
    {
        WorkspaceJournal journal(journalPath());
        journal.readAll();
        ASSERT_TRUE(journal.append("{\"threads\":[{\"keep\":\"no\"}]}"));
        ASSERT_TRUE(journal.append(after));
    }
    const QByteArray journalBefore = readFile(journalPath());
    ASSERT_EQ(WorkspaceJournal::recordEnds(journalBefore).size(), 3);

    WorkspaceStore store(m_defaults);
    const QList<Workspace> loaded = store.load();
    const Workspace *found = find(loaded, w.id);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->threads[0].title, QStringLiteral("journaled"));
    EXPECT_EQ(found->threads[1].title, QStringLiteral("after"));
    EXPECT_EQ(found->threads[1].entries, w.threads[1].entries);
    // The journal as it was is kept aside; the one in place holds the good records only.
    const QStringList aside = keptAside();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(m_defaultsDir.filePath(aside.first())), journalBefore);
    EXPECT_EQ(WorkspaceJournal::recordEnds(readFile(journalPath())).size(), 2);
    store.flush();
    WorkspaceStore again(m_defaults);
    EXPECT_EQ(*find(again.load(), w.id), *found);
    EXPECT_EQ(keptAside().size(), 1);
}

// Records are applied to each thread wherever the list holds it: a thread the list names
// twice changes in both places, and a thread a record names before any workspace holds it
// is placed by a later record that names it in a workspace.
TEST_F(WorkspaceJournalTest, ReplayedChangesReachEveryPlaceOfTheirThread)
{
    Workspace w = workspace(project(QStringLiteral("p")), QStringLiteral("p"), 2, 4);
    w.threads.append(w.threads[0]);
    QList<Workspace> list;
    {
        WorkspaceStore store(m_defaults);
        list = store.load();
        list.append(w);
        ASSERT_TRUE(store.save(list));
    }
    const auto change = [](const ChatThread &t, qsizetype keep) {
        return "{\"threads\":[{\"keep\":" + QByteArray::number(keep)
            + ",\"thread\":" + QJsonDocument(t.toJson()).toJson(QJsonDocument::Compact) + "}]}";
    };
    ChatThread renamed = w.threads[0];
    renamed.title = QStringLiteral("renamed");
    renamed.entries = ChatEntryList();
    const ChatThread later = thread(QStringLiteral("placed later"), 2);
    list.last().threads.append(later);
    QJsonArray workspaces;
    for (const auto &item : std::as_const(list)) {
        QJsonArray ids;
        for (const auto &t : item.threads)
            ids.append(uuidText(t.id));
        workspaces.append(QJsonObject { { QStringLiteral("id"), uuidText(item.id) },
            { QStringLiteral("name"), item.name }, { QStringLiteral("path"), item.path },
            { QStringLiteral("isPinned"), item.isPinned }, { QStringLiteral("threads"), ids } });
    }
    {
        WorkspaceJournal journal(journalPath());
        journal.readAll();
        ASSERT_TRUE(journal.append(change(renamed, 4)));
        ASSERT_TRUE(journal.append(change(later, 0)));
        ASSERT_TRUE(journal.append("{\"workspaces\":"
            + QJsonDocument(workspaces).toJson(QJsonDocument::Compact) + ",\"threads\":[]}"));
    }
    WorkspaceStore store(m_defaults);
    const QList<Workspace> loaded = store.load();
    const Workspace *found = find(loaded, w.id);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->threads.size(), 4);
    for (const qsizetype place : { 0, 2 }) {
        EXPECT_EQ(found->threads[place].title, QStringLiteral("renamed"));
        EXPECT_EQ(found->threads[place].entries, w.threads[0].entries);
    }
    EXPECT_EQ(found->threads[1], w.threads[1]);
    EXPECT_EQ(found->threads[3], later);
    EXPECT_TRUE(keptAside().isEmpty());
}

// One flipped byte anywhere in a record in the middle of the journal costs that record,
// never the answers journaled after it.
TEST_F(WorkspaceJournalTest, AFlippedByteInTheMiddleOfTheJournalKeepsTheRecordsAfterIt)
{
    Workspace w = workspace(project(QStringLiteral("p")), QStringLiteral("p"), 3, 5);
    QList<Workspace> saved;
    QByteArray listBefore;
    {
        WorkspaceStore store(m_defaults);
        saved = store.load();
        saved.append(w);
        ASSERT_TRUE(store.save(saved));
        listBefore = stored();
        // Three records, one for each thread: the middle one will be damaged.
        for (int t = 0; t < 3; ++t) {
            saved.last().threads[t].entries.append(entry(QStringLiteral("answer %1").arg(t),
                ChatEntryKind::assistant, QStringLiteral("Streamed answer %1").arg(t)));
            store.saveInBackground(saved);
            store.flush();
        }
        keepJournal();
    }
    const QByteArray intact = readFile(journalPath() + QStringLiteral(".kept"));
    const QList<qint64> ends = WorkspaceJournal::recordEnds(intact);
    ASSERT_EQ(ends.size(), 3);
    struct Case
    {
        const char *name;
        qint64 offset; // inside the second record
    };
    const Case cases[] = {
        { "its magic", ends[0] + 1 },
        { "its length", ends[0] + 10 },
        { "its checksum", ends[0] + 30 },
        { "its payload", (ends[0] + ends[1]) / 2 },
        { "its closing line break", ends[1] - 1 },
    };
    for (const Case &c : cases) {
        for (const QString &name :
            QDir(m_defaultsDir.path()).entryList({ QStringLiteral("*.corrupt-*") }, QDir::Files))
            QFile::remove(m_defaultsDir.filePath(name));
        ASSERT_TRUE(m_defaults.setData(key(), listBefore)); // as the crash left it
        QByteArray damaged = intact;
        damaged[c.offset] = char(damaged.at(c.offset) ^ 0x01);
        QFile file(journalPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();

        QList<Workspace> loaded;
        {
            WorkspaceStore store(m_defaults);
            loaded = store.load();
            store.flush();
        }
        const Workspace *found = find(loaded, w.id);
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->threads[0], saved.last().threads[0]) << c.name;
        EXPECT_EQ(found->threads[1], w.threads[1]) << c.name;
        EXPECT_EQ(found->threads[2], saved.last().threads[2]) << c.name;
        const QStringList aside = keptAside();
        ASSERT_EQ(aside.size(), 1) << c.name;
        EXPECT_EQ(readFile(m_defaultsDir.filePath(aside.first())), damaged) << c.name;
    }
}

// The start after a crash appends to the journal it replayed: its first saves are small
// records on disk at once, not a rewrite of the whole list that later saves wait behind
// and that a second crash would cost.
TEST_F(WorkspaceJournalTest, TheStartAfterACrashJournalsAtOnceFromTheReplayedState)
{
    Workspace w = workspace(project(QStringLiteral("p")), QStringLiteral("p"), 2, 200);
    QList<Workspace> saved = journaledThenKilled(w, [](Workspace &journaled) {
        journaled.threads[0].entries.append(
            entry(QStringLiteral("before"), ChatEntryKind::assistant, QStringLiteral("one")));
    });
    const QByteArray listBefore = stored();
    const qint64 journalBefore = journalSize();
    ASSERT_GT(journalBefore, 0);

    {
        WorkspaceStore store(m_defaults);
        QList<Workspace> list = store.load();
        store.flush();
        ASSERT_EQ(*find(list, w.id), saved.last());
        for (auto &item : list) {
            if (item.id == w.id)
                item.threads[1].entries.append(entry(
                    QStringLiteral("after"), ChatEntryKind::assistant, QStringLiteral("two")));
        }
        store.saveInBackground(list);
        store.flush();
        const auto counts = store.writeCounts();
        EXPECT_EQ(counts.wholeWrites, 0);
        EXPECT_EQ(counts.journalRecords, 1);
        EXPECT_EQ(stored(), listBefore);
        EXPECT_GT(journalSize(), journalBefore);
        saved = list;
        keepJournal(); // killed again
    }
    restoreJournal();
    WorkspaceStore store(m_defaults);
    EXPECT_EQ(*find(store.load(), w.id), *find(saved, w.id));
    EXPECT_TRUE(keptAside().isEmpty());
}

// The start marks the runs the last quit cut off: the record of that change counts each
// such thread's transcript from its stored bytes instead of decoding it, and the next start
// replays it whole without decoding it either.
TEST_F(WorkspaceJournalTest, ARecordOfAThreadWhoseTranscriptDidNotChangeDecodesNoTranscript)
{
    const Workspace w = workspace(project(QStringLiteral("p")), QStringLiteral("p"), 3, 40);
    {
        WorkspaceStore store(m_defaults);
        QList<Workspace> list = store.load();
        list.append(w);
        ASSERT_TRUE(store.save(list));
    }
    QList<Workspace> saved;
    {
        WorkspaceStore store(m_defaults);
        QList<Workspace> list = store.load();
        store.flush();
        const qint64 decodes = StoredEntries::decodeCount();
        for (auto &item : list) {
            if (item.id != w.id)
                continue;
            RunRecord run;
            run.id = fixedUuid(QStringLiteral("cut off"));
            run.prompt = QStringLiteral("prompt");
            run.status = RunRecordStatus::interrupted;
            run.startedAt = kStart;
            run.updatedAt = kStart;
            item.threads[1].runs.append(run);
        }
        store.saveInBackground(list);
        store.flush();
        EXPECT_EQ(StoredEntries::decodeCount(), decodes);
        const auto counts = store.writeCounts();
        EXPECT_EQ(counts.wholeWrites, 0);
        EXPECT_EQ(counts.journalRecords, 1);
        saved = list;
        keepJournal(); // killed
    }
    restoreJournal();
    WorkspaceStore store(m_defaults);
    const qint64 decodes = StoredEntries::decodeCount();
    const QList<Workspace> loaded = store.load();
    EXPECT_EQ(StoredEntries::decodeCount(), decodes); // replayed without reading transcripts
    const Workspace *replayed = find(loaded, w.id);
    ASSERT_TRUE(replayed);
    EXPECT_EQ(*replayed, *find(saved, w.id));
    EXPECT_EQ(replayed->threads.at(1).entries.size(), 40);
    EXPECT_EQ(replayed->threads.at(1).runs.size(), 1);
}

// A full disk: the file size limit makes every write past it fail as a full disk does.
namespace {
class FileSizeLimit
{
public:
    FileSizeLimit()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN); // a failed write, not a killed process
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    void set(rlim_t bytes)
    {
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    void lift() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
};
} // namespace

TEST_F(WorkspaceJournalTest, AfterAFullDiskIsFreedTheNextSaveIsJournaledAtOnce)
{
    Workspace w = workspace(project(QStringLiteral("p")), QStringLiteral("p"), 2, 300);
    WorkspaceStore store(m_defaults);
    QList<Workspace> list = store.load();
    list.append(w);
    ASSERT_TRUE(store.save(list));
    const QByteArray listBefore = stored();
    const auto before = store.writeCounts();

    FileSizeLimit limit;
    // No room for the next record, nor for the list.
    limit.set(rlim_t(journalSize() + 64));
    for (int chunk = 0; chunk < 5; ++chunk) {
        list.last().threads[0].entries.append(entry(QStringLiteral("full %1").arg(chunk),
            ChatEntryKind::assistant, QString(400, QLatin1Char('x'))));
        store.saveInBackground(list);
        store.flush();
    }
    EXPECT_EQ(store.writeCounts().journalRecords, before.journalRecords);
    EXPECT_EQ(store.writeCounts().wholeWrites, before.wholeWrites);
    EXPECT_EQ(stored(), listBefore);

    // Room again: the next answer is one record, holding everything missed meanwhile.
    limit.lift();
    list.last().threads[1].entries.append(
        entry(QStringLiteral("freed"), ChatEntryKind::assistant, QStringLiteral("saved")));
    store.saveInBackground(list);
    store.flush();
    const auto after = store.writeCounts();
    EXPECT_EQ(after.journalRecords, before.journalRecords + 1);
    EXPECT_EQ(after.wholeWrites, before.wholeWrites);
    WorkspaceStore other(m_defaults);
    // Another start reads it all from the list and the journal as they are now.
    const QList<Workspace> loaded = other.load();
    EXPECT_EQ(*find(loaded, w.id), list.last());
}

TEST_F(WorkspaceJournalTest, AJournalBesideAListThatDoesNotDecodeGoesAsideWithIt)
{
    ASSERT_TRUE(m_defaults.setData(key(), "[{\"id\": 12}]"));
    {
        WorkspaceJournal journal(journalPath());
        ASSERT_TRUE(journal.append("{\"threads\":[]}"));
    }
    WorkspaceStore store(m_defaults);
    const QList<Workspace> loaded = store.load();
    store.flush();
    ASSERT_EQ(loaded.size(), 1);
    const QStringList aside
        = QDir(m_defaultsDir.path()).entryList({ QStringLiteral("*.corrupt-*") }, QDir::Files);
    EXPECT_EQ(aside.size(), 2) << aside.join(QLatin1Char(' ')).toStdString();
}

// Saves step after step until it is killed, reporting each step once it is saved: the
// process the test below kills, made by fork() so that thousands of kills stay quick.
namespace {
[[noreturn]] void saveUntilKilled(const QString &defaultsDir, const QUuid &id, int reportFd)
{
    UserDefaults defaults(defaultsDir);
    WorkspaceStore store(defaults);
    QList<Workspace> list = store.load();
    qsizetype index = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == id)
            index = i;
    }
    if (index < 0)
        ::_exit(3);
    for (int j = stepOf(list.at(index)) + 1;; ++j) {
        step(list[index], j);
        if (j % 41 == 0) {
            store.save(list);
        } else {
            store.saveInBackground(list);
            store.flush();
        }
        if (::write(reportFd, &j, sizeof j) != sizeof j)
            ::_exit(4);
    }
}
} // namespace

TEST_F(WorkspaceJournalTest, AKillAtAnyMomentOfStreamingSavesLosesNothingSaved)
{
    const int kills = qEnvironmentVariableIsSet("KESTROVE_JOURNAL_KILLS")
        ? qEnvironmentVariableIntValue("KESTROVE_JOURNAL_KILLS")
        : 2000;
    Workspace expected
        = workspace(project(QStringLiteral("crash")), QStringLiteral("crash"), 3, 30);
    {
        WorkspaceStore store(m_defaults);
        QList<Workspace> list = store.load();
        list.append(expected);
        ASSERT_TRUE(store.save(list));
    }
    int expectedStep = 0;
    auto *random = QRandomGenerator::global();
    for (int round = 0; round < kills; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            saveUntilKilled(m_defaultsDir.path(), expected.id, fds[1]);
        }
        ::close(fds[1]);
        // Some rounds are killed while the process still loads (and folds a replayed
        // journal into the list), the others a few saves in, at an arbitrary point of the
        // next save.
        const int saves = int(random->bounded(4));
        int lastSaved = -1;
        for (int n = 0; n < saves; ++n) {
            int j = 0;
            if (::read(fds[0], &j, sizeof j) != sizeof j)
                break;
            lastSaved = j;
        }
        QThread::usleep(random->bounded(saves == 0 ? 3000 : 400));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " exit " << WEXITSTATUS(status);
        for (int j = 0; ::read(fds[0], &j, sizeof j) == sizeof j;)
            lastSaved = j;
        ::close(fds[0]);

        WorkspaceStore store(m_defaults);
        const QList<Workspace> loaded = store.load();
        const Workspace *found = find(loaded, expected.id);
        ASSERT_NE(found, nullptr) << "round " << round;
        const int loadedStep = stepOf(*found);
        // Every step reported saved is there; the one being saved may be too.
        ASSERT_GE(loadedStep, std::max(lastSaved, expectedStep)) << "round " << round;
        ASSERT_LE(loadedStep, std::max(lastSaved, expectedStep) + 1) << "round " << round;
        while (expectedStep < loadedStep)
            step(expected, ++expectedStep);
        ASSERT_EQ(*found, expected) << "round " << round << " step " << loadedStep;
        EXPECT_TRUE(QDir(m_defaultsDir.path())
                        .entryList({ QStringLiteral("*.corrupt-*") }, QDir::Files)
                        .isEmpty());
    }
    EXPECT_GT(expectedStep, kills / 2);
}
