// The index beside the stored workspace list: a start reads the list's records from it, or
// steps over the transcripts it names, and reads the same list as a start without it; an
// index that is missing, damaged, made for another list or misleading only costs speed;
// and a process killed at any step of a whole write (the list in pieces, its renaming, the
// index) loses nothing it had saved.
#include "model/StoredListIndex.h"
#include "model/StoredListReader.h"
#include "model/StoredListRecords.h"
#include "model/WorkspaceStore.h"

#include "model/Uuid.h"
#include "platform/MappedFile.h"
#include "platform/UserDefaults.h"

#include "QtPrinters.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace kestrove::model;
using kestrove::platform::MappedFile;
using kestrove::platform::UserDefaults;

namespace {

const QString kListKey = QString::fromLatin1(WorkspaceStore::kStorageKey);
const QString kIndexKey = QString::fromLatin1(storedlistindex::kStorageKey);
const QDateTime kAt = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);

ChatEntry entry(int n)
{
    ChatEntry e;
    e.id = QStringLiteral("E%1").arg(n);
    e.kind = n % 2 ? ChatEntryKind::assistant : ChatEntryKind::user;
    // Text that looks like the list's own punctuation, so a wrong step lands badly.
    e.text = QStringLiteral("answer %1: \"entries\":[{\"id\":\"x\"}] ] } \\").arg(n);
    e.createdAt = kAt.addSecs(n);
    return e;
}

// A project with `threads` conversations of `entries` entries each.
Workspace project(const QString &path, int threads, int entries)
{
    Workspace w = Workspace::create(path);
    w.name = QStringLiteral("indexed");
    w.threads.clear();
    for (int t = 0; t < threads; ++t) {
        ChatThread thread = ChatThread::create(QStringLiteral("Task %1").arg(t));
        for (int e = 0; e < entries; ++e)
            thread.entries.append(entry(t * 1000 + e));
        w.threads.append(thread);
    }
    return w;
}

const Workspace *find(const QList<Workspace> &list, const QUuid &id)
{
    for (const auto &w : list) {
        if (w.id == id)
            return &w;
    }
    return nullptr;
}

class StoredListIndexTest : public ::testing::Test
{
public:
    QTemporaryDir m_projects;
    QTemporaryDir m_defaultsDir;
    UserDefaults m_defaults { m_defaultsDir.path() };

    QString indexPath() const { return m_defaults.pathForKey(kIndexKey); }

    // Stores General and one project, and returns the list as loaded back.
    QList<Workspace> storeList()
    {
        WorkspaceStore store(m_defaults);
        QList<Workspace> list = store.load();
        list.append(project(m_projects.path(), 6, 40));
        EXPECT_TRUE(store.save(list));
        return list;
    }

    QList<Workspace> loadOnce()
    {
        WorkspaceStore store(m_defaults);
        QList<Workspace> list = store.load();
        store.flush();
        return list;
    }
};

} // namespace

TEST_F(StoredListIndexTest, AWholeWriteIndexesTheListAndAStartWithItReadsTheSameList)
{
    const QList<Workspace> saved = storeList();
    // Written in pieces, the list is the same text as written at once.
    EXPECT_EQ(*m_defaults.data(kListKey), WorkspaceStore::encodeList(saved));
    ASSERT_TRUE(QFile::exists(indexPath()));
    const auto file = MappedFile::open(m_defaults.pathForKey(kListKey));
    ASSERT_TRUE(file);
    const auto spans = storedlistindex::read(*m_defaults.data(kIndexKey), *file);
    ASSERT_TRUE(spans);
    // One span per transcript, each exactly its "entries" array.
    EXPECT_EQ(spans->size(), size_t(1 + 6));
    for (const auto &[begin, end] : *spans) {
        EXPECT_EQ(file->data()[begin], '[');
        EXPECT_EQ(file->data()[end - 1], ']');
    }
    // It keeps the list's records (its text with each transcript left out) packed, as
    // they read from that text.
    const QByteArray indexBytes = *m_defaults.data(kIndexKey);
    const auto contents = storedlistindex::readContents(indexBytes, *file);
    ASSERT_TRUE(contents);
    EXPECT_TRUE(contents->packed);
    const QByteArray text
        = storedlistindex::recordsOf(QByteArrayView(file->data(), file->size()), *spans);
    EXPECT_EQ(text.count("\"entries\":[]"), 1 + 6);
    const auto fromText
        = storedlist::decodeRecords(file, std::make_shared<StoredListState>(), text, *spans);
    ASSERT_TRUE(fromText);
    // And how many entries each transcript holds, as counting its brackets gives.
    std::vector<qsizetype> counts;
    for (const auto &[begin, end] : *spans)
        counts.push_back(storedlist::countEntries(file->data() + begin, file->data() + end));
    EXPECT_EQ(contents->records, storedlist::packRecords(*fromText, counts));

    const QList<Workspace> withIndex = loadOnce();
    QFile::remove(indexPath());
    const QList<Workspace> withoutIndex = loadOnce();
    EXPECT_EQ(withIndex, saved);
    EXPECT_EQ(withoutIndex, saved);
    // The start that read the list whole indexed it again, records and all.
    EXPECT_TRUE(QFile::exists(indexPath()));
    EXPECT_EQ(*m_defaults.data(kIndexKey), indexBytes);
}

TEST_F(StoredListIndexTest, AnIndexThatIsDamagedStaleOrMisleadingOnlyCostsSpeed)
{
    struct Case
    {
        const char *name;
        std::function<void(StoredListIndexTest &)> spoil;
    };
    const auto rewriteIndex
        = [](StoredListIndexTest &t,
              const std::function<void(std::vector<storedlist::EntriesSpan> &)> &change) {
              const QString listPath = t.m_defaults.pathForKey(kListKey);
              const auto file = MappedFile::open(listPath);
              auto spans = storedlistindex::read(*t.m_defaults.data(kIndexKey), *file);
              ASSERT_TRUE(spans);
              change(*spans);
              t.m_defaults.setData(kIndexKey,
                  storedlistindex::encode(file->identity(),
                      storedlistindex::endsOf(QByteArrayView(file->data(), file->size())), *spans));
          };
    // The index made for the list, its records changed by `change`.
    const auto rewriteRecords
        = [](StoredListIndexTest &t, const std::function<void(QByteArray &)> &change) {
              const auto file = MappedFile::open(t.m_defaults.pathForKey(kListKey));
              // The contents are views into the index's bytes, which must outlive them.
              const QByteArray index = t.m_defaults.data(kIndexKey).value_or(QByteArray());
              const auto contents = storedlistindex::readContents(index, *file);
              ASSERT_TRUE(contents);
              // As text, the way an earlier build kept them.
              QByteArray records = storedlistindex::recordsOf(
                  QByteArrayView(file->data(), file->size()), contents->spans);
              change(records);
              t.m_defaults.setData(kIndexKey,
                  storedlistindex::encode(file->identity(),
                      storedlistindex::endsOf(QByteArrayView(file->data(), file->size())),
                      contents->spans, records));
          };
    // The index made for the list, its records packed from the list `change` makes of
    // them, or changed by it once packed.
    const auto rewritePacked
        = [](StoredListIndexTest &t,
              const std::function<void(QList<Workspace> &, QByteArray &)> &change) {
              const auto file = MappedFile::open(t.m_defaults.pathForKey(kListKey));
              const QByteArray index = t.m_defaults.data(kIndexKey).value_or(QByteArray());
              const auto contents = storedlistindex::readContents(index, *file);
              ASSERT_TRUE(contents);
              ASSERT_TRUE(contents->packed);
              auto list = storedlist::unpackRecords(
                  file, std::make_shared<StoredListState>(), contents->records, contents->spans);
              ASSERT_TRUE(list);
              QByteArray packed;
              change(*list, packed);
              if (packed.isNull())
                  packed = storedlist::packRecords(*list);
              t.m_defaults.setData(kIndexKey,
                  storedlistindex::encodePacked(file->identity(),
                      storedlistindex::endsOf(QByteArrayView(file->data(), file->size())),
                      contents->spans, packed));
          };
    const std::vector<Case> cases = {
        { "cut short",
            [](StoredListIndexTest &t) {
                QByteArray bytes = *t.m_defaults.data(kIndexKey);
                t.m_defaults.setData(kIndexKey, bytes.first(bytes.size() / 2));
            } },
        { "a flipped byte",
            [](StoredListIndexTest &t) {
                QByteArray bytes = *t.m_defaults.data(kIndexKey);
                bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x40);
                t.m_defaults.setData(kIndexKey, bytes);
            } },
        { "made for the list before",
            [](StoredListIndexTest &t) {
                // The same list written again by a writer that keeps no index.
                const QByteArray list = *t.m_defaults.data(kListKey);
                WorkspaceStore(t.m_defaults).saveEncoded(list);
            } },
        { "spans shifted by one",
            [&](StoredListIndexTest &t) {
                rewriteIndex(t, [](auto &spans) {
                    for (auto &span : spans) {
                        ++span.first;
                        ++span.second;
                    }
                });
            } },
        { "a span ending inside its transcript",
            [&](StoredListIndexTest &t) {
                rewriteIndex(t, [](auto &spans) { spans.back().second -= 2; });
            } },
        { "a span running into the next record",
            [&](StoredListIndexTest &t) {
                rewriteIndex(t, [](auto &spans) { spans.front().second += 1; });
            } },
        { "a span ending at a bracket inside a text",
            [&](StoredListIndexTest &t) {
                const auto file = MappedFile::open(t.m_defaults.pathForKey(kListKey));
                rewriteIndex(t, [&](auto &spans) {
                    for (auto &span : spans) {
                        const QByteArrayView bytes(
                            file->data() + span.first, span.second - span.first);
                        const qsizetype inner = bytes.indexOf(']');
                        if (inner >= 0 && inner + 1 < bytes.size())
                            span.second = span.first + inner + 1;
                    }
                });
            } },
        { "no spans at all",
            [&](StoredListIndexTest &t) { rewriteIndex(t, [](auto &spans) { spans.clear(); }); } },
        { "a flipped byte in its records",
            [](StoredListIndexTest &t) {
                QByteArray bytes = *t.m_defaults.data(kIndexKey);
                // The title as the packed records hold it: UTF-16.
                const QString title = QStringLiteral("Task 3");
                const qsizetype at = bytes.lastIndexOf(QByteArrayView(
                    reinterpret_cast<const char *>(title.utf16()), title.size() * 2));
                ASSERT_GT(at, 0);
                bytes[at] = 'M';
                t.m_defaults.setData(kIndexKey, bytes);
            } },
        { "a flipped byte in its records as text",
            [&](StoredListIndexTest &t) {
                rewriteRecords(t, [](QByteArray &) {});
                QByteArray bytes = *t.m_defaults.data(kIndexKey);
                const qsizetype at = bytes.lastIndexOf("\"Task 3\"") + 1;
                ASSERT_GT(at, 0);
                bytes[at] = 'M';
                t.m_defaults.setData(kIndexKey, bytes);
            } },
        { "kept as text by an earlier build",
            [&](StoredListIndexTest &t) { rewriteRecords(t, [](QByteArray &) {}); } },
        { "packed records of a list of one project less",
            [&](StoredListIndexTest &t) {
                rewritePacked(t, [](QList<Workspace> &list, QByteArray &) { list.removeLast(); });
            } },
        { "packed records of a list with one thread more",
            [&](StoredListIndexTest &t) {
                rewritePacked(t, [](QList<Workspace> &list, QByteArray &) {
                    list.last().threads.append(list.last().threads.first());
                });
            } },
        { "packed records cut short",
            [&](StoredListIndexTest &t) {
                rewritePacked(t, [](QList<Workspace> &, QByteArray &packed) { packed.chop(3); });
            } },
        { "packed records with bytes after them",
            [&](StoredListIndexTest &t) {
                rewritePacked(t, [](QList<Workspace> &, QByteArray &packed) { packed += '\0'; });
            } },
        { "packed records with an unknown run status",
            [&](StoredListIndexTest &t) {
                rewritePacked(t, [](QList<Workspace> &list, QByteArray &packed) {
                    RunRecord run;
                    run.id = newUuid();
                    run.status = RunRecordStatus::failed;
                    run.startedAt = kAt;
                    run.updatedAt = kAt;
                    list.last().threads.last().runs = { run };
                    packed = storedlist::packRecords(list);
                    // After the status: two absent texts, two dates and two absent ones,
                    // the thread's two dates and two flags, the project's flag.
                    const qsizetype after = 2 + 2 * 9 + 2 + 2 * 9 + 2 + 1;
                    const qsizetype at = packed.size() - after - 1;
                    ASSERT_EQ(packed[at], char(RunRecordStatus::failed));
                    packed[at] = char(200);
                });
            } },
        { "records that do not read",
            [&](StoredListIndexTest &t) {
                rewriteRecords(t, [](QByteArray &records) { records = "[{\"id\":]"; });
            } },
        { "records whose transcripts are not where its spans say",
            [&](StoredListIndexTest &t) {
                rewriteRecords(t, [](QByteArray &records) {
                    records.replace("\"entries\":[]", "\"entries\": []");
                });
            } },
        { "records of a list of one project less",
            [&](StoredListIndexTest &t) {
                rewriteRecords(t, [](QByteArray &records) {
                    records = records.first(records.indexOf(",{\"id\"")) + ']';
                });
            } },
        { "kept by a version that kept no records",
            [&](StoredListIndexTest &t) { rewriteIndex(t, [](auto &) {}); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_defaults.pathForKey(kListKey));
        QFile::remove(indexPath());
        const QList<Workspace> saved = storeList();
        c.spoil(*this);
        const QList<Workspace> loaded = loadOnce();
        EXPECT_EQ(loaded, saved);
        for (const auto &w : loaded) {
            for (const auto &t : w.threads)
                EXPECT_TRUE(t.entries.decodeError().isEmpty())
                    << t.entries.decodeError().toStdString();
        }
        EXPECT_TRUE(QDir(m_defaultsDir.path())
                        .entryList({ QStringLiteral("*.corrupt-*") }, QDir::Files)
                        .isEmpty());
    }
}

// An index an earlier build wrote, its records as text, reads as the list and is packed
// anew by that start, transcripts and all.
TEST_F(StoredListIndexTest, AnIndexWithRecordsAsTextIsReadAndPackedAnew)
{
    const QList<Workspace> saved = storeList();
    const QByteArray packedIndex = *m_defaults.data(kIndexKey);
    {
        const auto file = MappedFile::open(m_defaults.pathForKey(kListKey));
        const auto contents = storedlistindex::readContents(packedIndex, *file);
        ASSERT_TRUE(contents);
        ASSERT_TRUE(contents->packed);
        const QByteArrayView list(file->data(), file->size());
        m_defaults.setData(kIndexKey,
            storedlistindex::encode(file->identity(), storedlistindex::endsOf(list),
                contents->spans, storedlistindex::recordsOf(list, contents->spans)));
    }
    const QByteArray textIndex = *m_defaults.data(kIndexKey);
    ASSERT_NE(textIndex, packedIndex);
    EXPECT_EQ(loadOnce(), saved);
    EXPECT_EQ(*m_defaults.data(kIndexKey), packedIndex);
    EXPECT_EQ(loadOnce(), saved);
}

// A list of many projects read with its index, or from its records, gives the list read
// without it; a list damaged anywhere, its index still naming every transcript and its
// records made from it, fails with the same reason as without the index.
TEST_F(StoredListIndexTest, ManyProjectsReadWithTheIndexGiveTheListOrTheFailureReadWithoutIt)
{
    QList<Workspace> list;
    for (int p = 0; p < 12; ++p) {
        Workspace w = project(m_projects.filePath(QStringLiteral("p%1").arg(p)), 3 + p % 4, 5);
        for (auto &thread : w.threads) {
            RunRecord run;
            run.id = newUuid();
            run.prompt = QStringLiteral("Run \"%1\" ] }").arg(p);
            run.status = RunRecordStatus::completed;
            run.startedAt = kAt;
            run.updatedAt = kAt;
            thread.runs.append(run);
        }
        list.append(w);
    }
    const QByteArray bytes = WorkspaceStore::encodeList(list);
    const QString path = m_defaultsDir.filePath(QStringLiteral("many.json"));
    const auto read = [&](const QByteArray &text, const std::vector<storedlist::EntriesSpan> *known,
                          std::vector<storedlist::EntriesSpan> *found, QString *error) {
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        out.close();
        return storedlist::decode(
            MappedFile::open(path), std::make_shared<StoredListState>(), error, known, found);
    };
    std::vector<storedlist::EntriesSpan> spans;
    QString error;
    ASSERT_EQ(read(bytes, nullptr, &spans, &error), list) << error.toStdString();

    // Each damage keeps the text's length, so every span of the index still holds.
    const auto replaced = [&](const QByteArray &from, const QByteArray &to, int nth) {
        EXPECT_EQ(from.size(), to.size());
        QByteArray text = bytes;
        qsizetype at = -1;
        for (int i = 0; i <= nth; ++i)
            at = text.indexOf(from, at + 1);
        EXPECT_GE(at, 0) << from.toStdString();
        return text.replace(at, from.size(), to);
    };
    const qsizetype lastWorkspace
        = bytes.lastIndexOf("{\"id\":\"", bytes.lastIndexOf("\"threads\""));
    struct Case
    {
        const char *name;
        QByteArray text;
    };
    const std::vector<Case> cases = {
        { "intact", bytes },
        { "a title that is a number, late in the list", replaced("\"Task 2\"", "12345678", 10) },
        { "an unknown run status, early in the list",
            replaced("\"completed\"", "\"complete!\"", 1) },
        { "a comma that is not one, in the middle", replaced(",\"runs\"", ";\"runs\"", 20) },
        { "a project whose brackets do not close",
            QByteArray(bytes).replace(bytes.size() - 2, 1, " ") },
        { "a project that closes early",
            QByteArray(bytes).replace(bytes.indexOf("\"threads\"", lastWorkspace) - 1, 1, "}") },
        { "garbage after the list", QByteArray(bytes).replace(bytes.size() - 1, 1, "}") },
        { "a quote left open", replaced("\"name\":\"indexed\"", "\"name\":\"indexed ", 7) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString without;
        QString with;
        const auto plain = read(c.text, nullptr, nullptr, &without);
        const auto indexed = read(c.text, &spans, nullptr, &with);
        EXPECT_EQ(indexed.has_value(), plain.has_value());
        EXPECT_EQ(with, without);
        if (plain && indexed) {
            EXPECT_EQ(*indexed, *plain);
        }
        QString fromRecords;
        std::vector<storedlist::EntriesSpan> found;
        const auto recorded
            = storedlist::decodeRecords(MappedFile::open(path), std::make_shared<StoredListState>(),
                storedlistindex::recordsOf(c.text, spans), spans, &fromRecords, &found);
        EXPECT_EQ(recorded.has_value(), plain.has_value());
        EXPECT_EQ(fromRecords, without);
        if (plain && recorded) {
            EXPECT_EQ(*recorded, *plain);
            EXPECT_EQ(found, spans);
            for (const auto &w : *recorded) {
                for (const auto &t : w.threads)
                    EXPECT_TRUE(t.entries.decodeError().isEmpty());
            }
        }
        if (c.text == bytes) {
            ASSERT_TRUE(indexed);
            EXPECT_EQ(*indexed, list);
        } else {
            EXPECT_FALSE(plain);
            EXPECT_FALSE(without.isEmpty());
        }
    }
}

// Folds a journal into the list and stops at the write step named by
// KESTROVE_INDEX_KILL_STEP, saying so on its output, until it is killed; run by the test
// below in a child process of its own.
TEST(StoredListIndexKillChild, FoldsUntilKilledAtAStep)
{
    const QString dir = qEnvironmentVariable("KESTROVE_INDEX_KILL_DEFAULTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "run by StoredListIndexTest.AKillAtAnyStepOfAWholeWriteLosesNothing";
    const int wanted = qEnvironmentVariableIntValue("KESTROVE_INDEX_KILL_STEP");
    UserDefaults defaults(dir);
    WorkspaceStore store(defaults);
    QList<Workspace> list = store.load();
    // This process has a home of its own, so the list is repaired for its General folder
    // and written whole first.
    store.save(list);
    // A streamed answer, journaled, then the fold that a turn's end or quitting makes.
    const auto named = std::find_if(list.cbegin(), list.cend(),
        [](const Workspace &w) { return w.name == QStringLiteral("indexed"); });
    if (named == list.cend())
        ::_exit(3);
    const qsizetype index = named - list.cbegin();
    // Each change through list[index], so the list detaches from the snapshot handed in.
    list[index].threads[2].entries.edit().append(entry(9001));
    store.saveInBackground(list);
    store.flush();
    list[index].threads[4].title = QStringLiteral("renamed");
    list[index].threads[4].entries.edit().append(entry(9002));
    store.saveInBackground(list);
    store.flush();
    std::printf("journaled\n");
    std::fflush(stdout);
    WorkspaceStore::setWriteStepHook([wanted](WorkspaceStore::WriteStep step) {
        if (int(step) != wanted)
            return;
        std::printf("at step %d\n", wanted);
        std::fflush(stdout);
        for (;;)
            ::pause(); // until the test kills this process
    });
    store.save(list);
    std::printf("folded\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

TEST_F(StoredListIndexTest, AKillAtAnyStepOfAWholeWriteLosesNothing)
{
    const std::vector<std::pair<WorkspaceStore::WriteStep, const char *>> steps = {
        { WorkspaceStore::WriteStep::listPartlyWritten, "the list partly written" },
        { WorkspaceStore::WriteStep::listWritten, "the list written, not in place" },
        { WorkspaceStore::WriteStep::listReplaced, "the list in place, no index" },
        { WorkspaceStore::WriteStep::indexWritten, "the index written, the journal kept" },
    };
    for (const auto &[step, name] : steps) {
        SCOPED_TRACE(name);
        QFile::remove(m_defaults.pathForKey(kListKey));
        QFile::remove(indexPath());
        storeList();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTROVE_INDEX_KILL_DEFAULTS"), m_defaultsDir.path());
        env.insert(QStringLiteral("KESTROVE_INDEX_KILL_STEP"), QString::number(int(step)));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=StoredListIndexKillChild.FoldsUntilKilledAtAStep") });
        ASSERT_TRUE(child.waitForStarted());
        const QByteArray reached = QByteArrayLiteral("at step ") + QByteArray::number(int(step));
        QByteArray output;
        while (!output.contains(reached) && !output.contains("folded")
            && child.state() == QProcess::Running) {
            child.waitForReadyRead(30000);
            output += child.readAllStandardOutput();
        }
        ASSERT_TRUE(output.contains(reached)) << output.toStdString();
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());

        {
            QFile j(m_defaults.pathForKey(QString::fromLatin1(WorkspaceStore::kJournalKey)));
            j.open(QIODevice::ReadOnly);
            std::printf("JOURNAL %s\n", j.readAll().replace('\0', '.').constData());
        }
        const QList<Workspace> loaded = loadOnce();
        const Workspace *found = nullptr;
        for (const auto &w : loaded) {
            if (w.name == QStringLiteral("indexed"))
                found = &w;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->threads[2].entries.size(), 41);
        EXPECT_EQ(found->threads[2].entries.last(), entry(9001));
        EXPECT_EQ(found->threads[4].title, QStringLiteral("renamed"));
        EXPECT_EQ(found->threads[4].entries.last(), entry(9002));
        EXPECT_EQ(found->threads[0].entries.size(), 40);
        // What the next start reads is the same again, with the index it left.
        const QList<Workspace> again = loadOnce();
        EXPECT_EQ(*find(again, found->id), *found);
        EXPECT_TRUE(QDir(m_defaultsDir.path())
                        .entryList({ QStringLiteral("*.corrupt-*") }, QDir::Files)
                        .isEmpty());
    }
}

// The digests an index keeps are plain SHA-256 (of the list's ends, and of the header and
// spans), whatever computes them: an index written by an earlier build still reads.
TEST(StoredListIndexDigest, IsTheStandardSha256OfTheEndsAndOfTheHeaderAndSpans)
{
    const MappedFile::Identity identity { 7, 11, 1234, 5678 };
    const QByteArray ends("the first and last bytes of a list");
    const std::vector<storedlist::EntriesSpan> spans { { 10, 20 }, { 30, 45 } };
    const QByteArray records("[{\"entries\":[]},{\"entries\":[]}]");
    const auto sha256 = [](QByteArrayView bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    };
    const qsizetype magic = qsizetype(sizeof "kestrove stored list index 1\n" - 1);
    for (const bool withRecords : { false, true }) {
        SCOPED_TRACE(withRecords);
        const QByteArray index = withRecords
            ? storedlistindex::encode(identity, ends, spans, records)
            : storedlistindex::encode(identity, ends, spans);
        EXPECT_EQ(index.mid(magic + 32, 32), sha256(ends));
        const qsizetype body = magic + 32 + 32 + 8 + (withRecords ? 16 : 0) + 2 * 16;
        EXPECT_EQ(index.mid(body, 32), sha256(index.first(body)));
        EXPECT_EQ(index.size(), body + 32 + (withRecords ? records.size() : 0));
    }
}
