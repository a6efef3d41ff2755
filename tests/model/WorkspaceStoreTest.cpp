#include "model/WorkspaceStore.h"

#include "model/Uuid.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"

#include "QtPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

using namespace kestrove::model;
using kestrove::platform::UserDefaults;

namespace {

class WorkspaceStoreTest : public ::testing::Test
{
protected:
    QString key() const { return QString::fromLatin1(WorkspaceStore::kStorageKey); }
    QByteArray stored() const { return m_defaults.data(key()).value_or(QByteArray()); }
    QList<Workspace> storedList() const
    {
        return WorkspaceStore::decodeList(stored()).value_or(QList<Workspace>());
    }
    QStringList asideFiles() const
    {
        return QDir(m_defaultsDir.path())
            .entryList({ key() + QStringLiteral(".corrupt-*") }, QDir::Files);
    }
    QString project(const QString &name) const
    {
        const QString path = m_projects.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
    static Workspace workspace(const QString &name, const QString &path)
    {
        Workspace w = Workspace::create(path);
        w.name = name;
        return w;
    }

    QTemporaryDir m_defaultsDir;
    QTemporaryDir m_projects;
    UserDefaults m_defaults { m_defaultsDir.path() };
};

} // namespace

TEST_F(WorkspaceStoreTest, GeneralPathLivesInTheDataFolder)
{
    const QString general = WorkspaceStore::generalWorkspacePath();
    EXPECT_EQ(general,
        QDir::cleanPath(
            qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/kestrove/General Chats")));
    EXPECT_TRUE(general.startsWith(kestrove::testing::testHome()));
}

TEST_F(WorkspaceStoreTest, FirstStartStoresGeneralWithOneNewChat)
{
    QDir(WorkspaceStore::generalWorkspacePath()).removeRecursively();
    ASSERT_FALSE(m_defaults.contains(key()));
    WorkspaceStore store(m_defaults);
    const auto list = store.load();
    store.flush(); // the repaired list is written by the background writer

    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().name, QStringLiteral("General"));
    EXPECT_EQ(list.first().path, WorkspaceStore::generalWorkspacePath());
    EXPECT_FALSE(list.first().isPinned);
    ASSERT_EQ(list.first().threads.size(), 1);
    EXPECT_EQ(list.first().threads.first().title, QStringLiteral("New chat"));
    EXPECT_TRUE(QFileInfo(WorkspaceStore::generalWorkspacePath()).isDir());
    EXPECT_EQ(storedList(), list);
    // Compact: no line breaks or indentation.
    EXPECT_FALSE(stored().contains('\n'));
    EXPECT_EQ(kestrove::testing::fileMode(m_defaults.pathForKey(key())), 0600);
}

TEST(WorkspaceStoreFirstStart, EmptyHomeGetsGeneralWithNewChatInTheUserDefaults)
{
    UserDefaults defaults(kestrove::platform::AppPaths::defaultsDir());
    const QString key = QString::fromLatin1(WorkspaceStore::kStorageKey);
    defaults.remove(key);
    WorkspaceStore store(defaults);
    const auto list = store.load();
    store.flush();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().name, QStringLiteral("General"));
    ASSERT_EQ(list.first().threads.size(), 1);
    EXPECT_EQ(list.first().threads.first().title, QStringLiteral("New chat"));
    const QString file = qEnvironmentVariable("XDG_CONFIG_HOME")
        + QStringLiteral("/kestrove/defaults/savedWorkspaces.v1");
    EXPECT_EQ(WorkspaceStore::decodeList(kestrove::testing::readFile(file)), list);
    EXPECT_EQ(kestrove::testing::fileMode(file), 0600);
}

TEST_F(WorkspaceStoreTest, GeneralMovesToTheFrontAndIsRenamed)
{
    const QString general = WorkspaceStore::generalWorkspacePath();
    QDir().mkpath(general);
    const Workspace a = workspace(QStringLiteral("a"), project(QStringLiteral("a")));
    const Workspace b = workspace(QStringLiteral("b"), project(QStringLiteral("b")));
    Workspace g = workspace(QStringLiteral("General Chats"), general + QStringLiteral("/./"));
    Workspace second = workspace(QStringLiteral("Other general"), general);
    WorkspaceStore store(m_defaults);
    ASSERT_TRUE(store.save({ a, b, g, second }));

    const auto list = store.load();
    store.flush();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list.at(0).id, g.id);
    EXPECT_EQ(list.at(0).name, QStringLiteral("General"));
    EXPECT_EQ(list.at(0).threads, g.threads);
    EXPECT_EQ(list.at(1).id, a.id);
    EXPECT_EQ(list.at(2).id, b.id);
    EXPECT_EQ(list.at(3).id, second.id);
    EXPECT_EQ(list.at(3).name, QStringLiteral("Other general"));
    EXPECT_EQ(storedList(), list);
}

TEST_F(WorkspaceStoreTest, SaveThenLoadGivesEqualRecords)
{
    Workspace a = workspace(QStringLiteral("a"), project(QStringLiteral("a")));
    a.isPinned = true;
    ChatThread &t = a.threads.first();
    t.setSessionID(QStringLiteral("s"), AgentProvider::codex);
    ChatEntry e;
    e.id = QStringLiteral("agent-msg-1");
    e.kind = ChatEntryKind::assistant;
    e.text = QStringLiteral("ünïcødé \"quoted\" \\ / done");
    e.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC);
    t.entries.append(e);
    WorkspaceStore store(m_defaults);
    const auto first = store.load();
    QList<Workspace> list = first;
    list.append(a);
    ASSERT_TRUE(store.save(list));
    EXPECT_EQ(WorkspaceStore(m_defaults).load(), list);
}

TEST_F(WorkspaceStoreTest, MissingFolderIsHeldBackNotDeleted)
{
    const Workspace kept = workspace(QStringLiteral("kept"), project(QStringLiteral("kept")));
    const QString gonePath = project(QStringLiteral("gone"));
    const Workspace gone = workspace(QStringLiteral("gone"), gonePath);
    {
        WorkspaceStore store(m_defaults);
        store.load();
        ASSERT_TRUE(store.save({ gone, kept }));
    }
    ASSERT_TRUE(QDir(gonePath).removeRecursively()); // e.g. an unmounted disk

    WorkspaceStore store(m_defaults);
    auto list = store.load();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(1).id, kept.id);
    EXPECT_EQ(store.heldBack(), QList<Workspace> { gone });
    // Neither the write-back of load() nor the next save loses it.
    EXPECT_TRUE(storedList().contains(gone));
    list[1].name = QStringLiteral("renamed");
    ASSERT_TRUE(store.save(list));
    const auto afterSave = storedList();
    ASSERT_EQ(afterSave.size(), 3);
    EXPECT_EQ(afterSave.at(1).name, QStringLiteral("renamed"));
    EXPECT_EQ(afterSave.at(2), gone);

    // When the folder is back, the workspace comes back with its conversations.
    QDir().mkpath(gonePath);
    const auto restored = WorkspaceStore(m_defaults).load();
    ASSERT_EQ(restored.size(), 3);
    EXPECT_EQ(restored.at(2), gone);
}

// A thread load() settles (a run the last quit cut off, say) reaches the caller changed
// while the store still knows it as stored: the caller's next save journals the change. A
// held-back workspace's threads are not shown to `settle`.
TEST_F(WorkspaceStoreTest, ThreadsSettledAtLoadAreJournaledByTheNextSave)
{
    const Workspace general
        = workspace(QStringLiteral("General"), WorkspaceStore::generalWorkspacePath());
    Workspace kept = workspace(QStringLiteral("kept"), project(QStringLiteral("kept")));
    const QString gonePath = project(QStringLiteral("gone"));
    Workspace gone = workspace(QStringLiteral("gone"), gonePath);
    kept.threads.append(ChatThread::create(QStringLiteral("cut off")));
    gone.threads.append(ChatThread::create(QStringLiteral("cut off")));
    {
        WorkspaceStore store(m_defaults);
        store.load();
        ASSERT_TRUE(store.save({ general, kept, gone }));
    }
    ASSERT_TRUE(QDir(gonePath).removeRecursively());

    QStringList shown;
    const auto settle = [&](const ChatThread &thread) -> std::optional<ChatThread> {
        shown.append(thread.title);
        if (thread.title != QStringLiteral("cut off"))
            return std::nullopt;
        ChatThread settled = thread;
        settled.title = QStringLiteral("settled");
        return settled;
    };
    WorkspaceStore store(m_defaults);
    const QList<Workspace> list = store.load(settle);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(1).threads.last().title, QStringLiteral("settled"));
    EXPECT_EQ(shown.count(QStringLiteral("cut off")), 1);
    EXPECT_EQ(store.heldBack().value(0).threads.last().title, QStringLiteral("cut off"));
    // Loading writes nothing; the caller's save journals the settled thread alone.
    const auto before = store.writeCounts();
    store.saveInBackground(list);
    store.flush();
    const auto after = store.writeCounts();
    EXPECT_EQ(after.journalRecords - before.journalRecords, 1);
    EXPECT_EQ(after.wholeWrites, before.wholeWrites);

    QDir().mkpath(gonePath);
    const QList<Workspace> reread = WorkspaceStore(m_defaults).load();
    ASSERT_EQ(reread.size(), 3);
    EXPECT_EQ(reread.at(1).threads.last().title, QStringLiteral("settled"));
    EXPECT_EQ(reread.at(2).threads.last().title, QStringLiteral("cut off"));
}

TEST_F(WorkspaceStoreTest, CorruptListIsKeptAsideBeforeAnythingIsWritten)
{
    const Workspace a = workspace(QStringLiteral("a"), project(QStringLiteral("a")));
    QJsonObject broken = a.toJson();
    QJsonArray threads = broken.value(QStringLiteral("threads")).toArray();
    QJsonObject thread = threads.first().toObject();
    thread.remove(QStringLiteral("entries")); // one thread without entries fails the list
    threads[0] = thread;
    broken.insert(QStringLiteral("threads"), threads);
    const QByteArray corrupt = QJsonDocument(QJsonArray { broken }).toJson(QJsonDocument::Compact);
    ASSERT_TRUE(m_defaults.setData(key(), corrupt));

    WorkspaceStore store(m_defaults);
    const auto list = store.load();
    store.flush();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().name, QStringLiteral("General"));
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(kestrove::testing::readFile(m_defaultsDir.filePath(aside.first())), corrupt);
    EXPECT_EQ(storedList(), list);
    // The caller learns where the list went and why, to tell the user.
    const auto unreadable = store.unreadableList();
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->keptAs, m_defaultsDir.filePath(aside.first()));
    EXPECT_TRUE(unreadable->error.contains(QStringLiteral("entries")))
        << unreadable->error.toStdString();
    store.load();
    EXPECT_FALSE(store.unreadableList()); // the list written since reads again

    // Not JSON at all: also kept aside.
    ASSERT_TRUE(m_defaults.setData(key(), QByteArray("{not json")));
    WorkspaceStore(m_defaults).load();
    EXPECT_EQ(asideFiles().size(), 2);
}

TEST_F(WorkspaceStoreTest, AcceptsLowerCaseUuidsAndWritesUpperCase)
{
    const QString path = project(QStringLiteral("lower"));
    const QByteArray json = QStringLiteral("[{\"id\":\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\","
                                           "\"name\":\"lower\",\"path\":\"%1\",\"threads\":[]}]")
                                .arg(path)
                                .toUtf8();
    ASSERT_TRUE(m_defaults.setData(key(), json));
    const auto list = WorkspaceStore(m_defaults).load();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(
        list.at(1).id, QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")));
    EXPECT_FALSE(list.at(1).isPinned);
    EXPECT_TRUE(stored().contains("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
}

TEST_F(WorkspaceStoreTest, BackgroundSavesKeepOrderAndCollapse)
{
    WorkspaceStore store(m_defaults);
    QList<Workspace> list = store.load();
    for (int i = 0; i < 50; ++i) {
        list.first().threads.first().title = QStringLiteral("title %1").arg(i);
        store.saveInBackground(list);
    }
    // Changing the caller's list after handing it over does not reach the snapshot.
    list.first().threads.first().title = QStringLiteral("not saved");
    store.flush();
    // Which saves collapse depends on the writer's pace: the later ones may sit in the
    // journal beside the list, so the stored state is read as the next start reads it.
    const QList<Workspace> stored = WorkspaceStore(m_defaults).load();
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored.first().threads.first().title, QStringLiteral("title 49"));
}

TEST_F(WorkspaceStoreTest, SynchronousSaveSupersedesOlderBackgroundSaves)
{
    WorkspaceStore store(m_defaults);
    QList<Workspace> list = store.load();
    for (int i = 0; i < 20; ++i) {
        list.first().name = QStringLiteral("background %1").arg(i);
        store.saveInBackground(list);
    }
    list.first().name = QStringLiteral("last");
    ASSERT_TRUE(store.save(list));
    store.flush();
    EXPECT_EQ(storedList().first().name, QStringLiteral("last"));
}

TEST_F(WorkspaceStoreTest, PendingBackgroundSaveIsWrittenBeforeTheStoreGoes)
{
    QList<Workspace> list;
    {
        WorkspaceStore store(m_defaults);
        list = store.load();
        list.append(workspace(QStringLiteral("late"), project(QStringLiteral("late"))));
        store.saveInBackground(list);
    }
    EXPECT_EQ(storedList(), list);
}

// Settings handed to the writer thread: the last value of a key wins, whatever else the
// writer does meanwhile (background saves, a synchronous save), once flushed and when the
// store goes; none removes the key.
TEST_F(WorkspaceStoreTest, BackgroundSettingsKeepTheLastValueOfEachKey)
{
    const QString first = QStringLiteral("first.v1");
    const QString second = QStringLiteral("second.v1");
    struct Case
    {
        const char *name;
        bool removeSecondLast; // the second key's last word is a removal
        bool flushed; // else the store goes with the writes still waiting
        bool syncSave; // a synchronous save in the middle
    };
    for (const Case &c :
        { Case { "flushed", false, true, false }, Case { "flushed, removed", true, true, true },
            Case { "store goes", false, false, true },
            Case { "store goes, removed", true, false, false } }) {
        SCOPED_TRACE(c.name);
        m_defaults.setValue(second, QStringLiteral("before"));
        {
            WorkspaceStore store(m_defaults);
            QList<Workspace> list = store.load();
            for (int i = 0; i < 300; ++i) {
                store.setValueInBackground(first, QJsonValue(i));
                store.setValueInBackground(second, QJsonValue(QStringLiteral("v%1").arg(i)));
                if (i % 7 == 0) {
                    list.first().threads.first().title = QStringLiteral("title %1").arg(i);
                    store.saveInBackground(list);
                }
                if (c.syncSave && i == 150) {
                    ASSERT_TRUE(store.save(list));
                }
            }
            if (c.removeSecondLast)
                store.setValueInBackground(second, std::nullopt);
            if (c.flushed) {
                store.flush();
                EXPECT_EQ(m_defaults.number(first), 299);
            }
        }
        EXPECT_EQ(m_defaults.number(first), 299);
        if (c.removeSecondLast) {
            EXPECT_FALSE(m_defaults.contains(second));
        } else {
            EXPECT_EQ(m_defaults.string(second), QStringLiteral("v299"));
        }
        // The list written beside them is whole.
        EXPECT_EQ(WorkspaceStore(m_defaults).load().first().threads.first().title,
            QStringLiteral("title 294"));
    }
}

TEST_F(WorkspaceStoreTest, EncodedSnapshotCanBeWrittenFromAnotherThread)
{
    WorkspaceStore store(m_defaults);
    QList<Workspace> list = store.load();
    list.append(workspace(QStringLiteral("p"), project(QStringLiteral("p"))));
    const QByteArray bytes = store.encode(list);
    bool written = false;
    std::thread writer([&] { written = store.saveEncoded(bytes); });
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(storedList(), list);
}

TEST_F(WorkspaceStoreTest, TheRepairedListIsWrittenByTheBackgroundWriter)
{
    // The defaults announce a write on their own thread: at once when written from it,
    // through the event loop when written from another thread.
    QSignalSpy written(&m_defaults, &UserDefaults::changed);
    WorkspaceStore store(m_defaults);
    const auto list = store.load(); // nothing stored: General is added, a repair
    store.flush();
    EXPECT_EQ(written.count(), 0) << "written on the thread that loaded";
    EXPECT_EQ(storedList(), list);
    ASSERT_TRUE(written.wait(5000));
    EXPECT_EQ(written.count(), 1);
}

// A held writer writes nothing, not even the list a first start repairs (load() flushes
// first, with nothing waiting yet), until it is released, the store is flushed or it goes;
// then everything handed in is written.
TEST_F(WorkspaceStoreTest, AHeldWriterWritesWhatWaitedOnceReleased)
{
    enum class Then { released, flushed, storeGoes };
    const QString setting = QStringLiteral("setting.v1");
    for (const Then then : { Then::released, Then::flushed, Then::storeGoes }) {
        SCOPED_TRACE(int(then));
        m_defaults.remove(key());
        m_defaults.remove(setting);
        QList<Workspace> list;
        {
            WorkspaceStore store(m_defaults);
            store.holdWriter();
            list = store.load(); // nothing stored: General is added, a repair
            list.append(workspace(QStringLiteral("p"), project(QStringLiteral("p"))));
            store.saveInBackground(list);
            store.setValueInBackground(setting, QJsonValue(7));
            EXPECT_FALSE(m_defaults.contains(key()));
            EXPECT_FALSE(m_defaults.contains(setting));
            if (then == Then::released)
                store.releaseWriter();
            if (then != Then::storeGoes) {
                store.flush();
                EXPECT_EQ(storedList(), list);
            }
        }
        EXPECT_EQ(storedList(), list);
        EXPECT_EQ(m_defaults.number(setting), 7);
    }
}

// The list read ahead on a thread of its own loads as load() reads it itself: the same
// list, the same settled threads, the same unreadable list kept aside with the same error.
TEST_F(WorkspaceStoreTest, ListReadAheadLoadsAsLoadReadsIt)
{
    const Workspace general
        = workspace(QStringLiteral("General"), WorkspaceStore::generalWorkspacePath());
    Workspace kept = workspace(QStringLiteral("kept"), project(QStringLiteral("kept")));
    ChatEntry entry;
    entry.id = QStringLiteral("m1");
    entry.kind = ChatEntryKind::user;
    entry.text = QStringLiteral("hello");
    entry.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    kept.threads.first().entries.append(entry);
    kept.threads.append(ChatThread::create(QStringLiteral("cut off")));
    const Workspace gone = workspace(QStringLiteral("gone"), QStringLiteral("/nonexistent/gone"));
    const QByteArray corrupt = QByteArray("[{\"id\":");
    const auto settle = [](const ChatThread &thread) -> std::optional<ChatThread> {
        if (thread.title != QStringLiteral("cut off"))
            return std::nullopt;
        ChatThread settled = thread;
        settled.title = QStringLiteral("settled");
        return settled;
    };
    // What a list loaded shows, but for the ids a General workspace made anew gets.
    const auto shape = [](const std::optional<QList<Workspace>> &list) {
        QStringList shown;
        for (const Workspace &w : list.value_or(QList<Workspace>())) {
            shown.append(w.name + QLatin1Char(':') + w.path);
            for (const ChatThread &t : w.threads)
                shown.append(t.title);
        }
        return shown;
    };
    // How each defaults folder is filled before it is loaded: with a list saved by the
    // app (an index beside it), a list without its index, and a list that does not decode
    // (General is then made anew, each time with ids of its own).
    const struct
    {
        const char *name;
        std::function<void(UserDefaults &)> fill;
        bool readable;
    } cases[] = {
        { "saved",
            [&](UserDefaults &d) {
                ASSERT_TRUE(WorkspaceStore(d).save({ general, kept, gone }));
            },
            true },
        { "unindexed",
            [&](UserDefaults &d) {
                ASSERT_TRUE(d.setData(key(), WorkspaceStore::encodeList({ general, kept, gone })));
            },
            true },
        { "corrupt", [&](UserDefaults &d) { ASSERT_TRUE(d.setData(key(), corrupt)); }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir eagerDir;
        QTemporaryDir aheadDir;
        UserDefaults eagerDefaults(eagerDir.path());
        UserDefaults aheadDefaults(aheadDir.path());
        c.fill(eagerDefaults);
        c.fill(aheadDefaults);

        WorkspaceStore eagerStore(eagerDefaults);
        const QList<Workspace> eager = eagerStore.load(settle);
        const auto ahead = WorkspaceStore::readAhead(aheadDefaults);
        WorkspaceStore aheadStore(aheadDefaults);
        const QList<Workspace> loaded = aheadStore.load(settle, ahead);
        eagerStore.flush();
        aheadStore.flush();

        if (c.readable) {
            EXPECT_EQ(loaded, eager);
        }
        EXPECT_EQ(shape(loaded), shape(eager));
        EXPECT_EQ(aheadStore.heldBack(), eagerStore.heldBack());
        const auto eagerUnreadable = eagerStore.unreadableList();
        const auto aheadUnreadable = aheadStore.unreadableList();
        ASSERT_EQ(aheadUnreadable.has_value(), eagerUnreadable.has_value());
        if (eagerUnreadable) {
            EXPECT_EQ(aheadUnreadable->error, eagerUnreadable->error);
            EXPECT_EQ(kestrove::testing::readFile(aheadUnreadable->keptAs), corrupt);
        }
        EXPECT_EQ(
            shape(WorkspaceStore::decodeList(aheadDefaults.data(key()).value_or(QByteArray()))),
            shape(WorkspaceStore::decodeList(eagerDefaults.data(key()).value_or(QByteArray()))));
        EXPECT_EQ(shape(loaded).contains(QStringLiteral("settled")), c.readable);
        // The settled thread reaches the store's next save as a change.
        const auto before = aheadStore.writeCounts();
        aheadStore.saveInBackground(loaded);
        aheadStore.flush();
        EXPECT_EQ(aheadStore.writeCounts().journalRecords - before.journalRecords,
            eagerUnreadable ? 0 : 1);
    }
}

// A list written after it was read ahead (and before load()) is the one loaded.
TEST_F(WorkspaceStoreTest, ListReadAheadOfALaterSaveIsReadAnew)
{
    const Workspace general
        = workspace(QStringLiteral("General"), WorkspaceStore::generalWorkspacePath());
    const Workspace first = workspace(QStringLiteral("first"), project(QStringLiteral("first")));
    const Workspace later = workspace(QStringLiteral("later"), project(QStringLiteral("later")));
    ASSERT_TRUE(WorkspaceStore(m_defaults).save({ general, first }));
    const auto ahead = WorkspaceStore::readAhead(m_defaults);
    ASSERT_TRUE(WorkspaceStore(m_defaults).save({ general, later }));

    WorkspaceStore store(m_defaults);
    const QList<Workspace> list = store.load({}, ahead);
    EXPECT_EQ(list, (QList<Workspace> { general, later }));
    // Taken once: a second load reads for itself.
    EXPECT_EQ(store.load({}, ahead), list);
}
