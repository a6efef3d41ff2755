/*
 * Exercises the on-disk media library: copying files in, saving and loading the JSON history, and
 * taking over a library from its former folder. The fixture points XDG_DATA_HOME into a temporary
 * folder, so the store resolves its paths there and the tests can prepare or inspect the same
 * files directly. An import writes a media file but no history; history.json appears through save,
 * or moves along with the former folder. Loading can change the disk too, since it sets aside a
 * history it cannot decode and performs the move.
 */
#include "imagine/ImagineStore.h"

#include "model/Uuid.h"
#include "platform/AppPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kestrove::imagine {
namespace {

using kestrove::testing::fileMode;
using kestrove::testing::readFile;
using kestrove::testing::writeFile;

// Each test gets its own data folder, so the library and its former location start absent.
class ImagineStoreTest : public ::testing::Test
{
protected:
    // The variable must be set before a test first calls the store, or the store would work in the
    // real data folder of whoever runs the tests.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_root.filePath(QStringLiteral("share")).toUtf8());
    }
    // A variable that was unset before comes back as an empty one, which the XDG base directory
    // rules treat the same way.
    void TearDown() override { qputenv("XDG_DATA_HOME", m_savedDataHome); }

    QString library() const { return m_root.filePath(QStringLiteral("share/kestrove/Imagine")); }
    QString former() const { return m_root.filePath(QStringLiteral("share/Lumtrace/Imagine")); }
    QString source(const QString &name) const
    {
        return m_root.filePath(QStringLiteral("src/") + name);
    }

    // Builds an image entry without touching the disk, so a test decides separately whether the
    // file behind it exists. Tests that need a video change the kind afterwards.
    static model::ImagineItem item(const QString &path, const QString &prompt)
    {
        model::ImagineItem item;
        item.id = QUuid::createUuid();
        item.kind = model::ImagineKind::image;
        item.prompt = prompt;
        item.localPath = path;
        item.fileName = QFileInfo(path).fileName();
        // A fixed time in whole seconds keeps its exact value through the JSON number, so a loaded
        // item can be compared with the original by equality.
        item.createdAt = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
        return item;
    }

    // Writes the history without going through ImagineStore::save, so a test can place one in
    // either folder before the store runs. The output is indented, unlike what save writes, and
    // load must accept both.
    static void writeHistory(const QString &folder, const QList<model::ImagineItem> &items)
    {
        QJsonArray array;
        for (const auto &entry : items)
            array.append(entry.toJson());
        writeFile(folder + QStringLiteral("/history.json"), QJsonDocument(array).toJson());
    }

    // Reduces items to their ids in list order, so one comparison checks which items survived and
    // in what order.
    static QStringList ids(const QList<model::ImagineItem> &items)
    {
        QStringList result;
        for (const auto &entry : items)
            result << model::uuidText(entry.id);
        return result;
    }

    QTemporaryDir m_root;
    QByteArray m_savedDataHome;
};

TEST_F(ImagineStoreTest, ImportsACopyNamedByANewUuidWithTheLowerCaseExtension)
{
    writeFile(source(QStringLiteral("Out.PNG")), "png bytes");
    // The detour through .. and . must not affect the outcome; the name on disk is a fresh UUID
    // plus the extension, with PNG turned into png.
    const auto imported = ImagineStore::importMedia(
        m_root.filePath(QStringLiteral("src/../src/./Out.PNG")), QStringLiteral("a red fox"));
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->kind, model::ImagineKind::image);
    EXPECT_EQ(imported->prompt, QStringLiteral("a red fox"));
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"))
                    .match(imported->fileName)
                    .hasMatch())
        << imported->fileName.toStdString();
    EXPECT_EQ(imported->localPath, library() + QLatin1Char('/') + imported->fileName);
    // The UUID text is 36 characters, 32 hex digits and 4 hyphens. The file name and the item id
    // come from separate UUIDs, so neither can be derived from the other.
    EXPECT_NE(imported->fileName.left(36), model::uuidText(imported->id));
    EXPECT_EQ(readFile(imported->localPath), QByteArray("png bytes"));
    // The source must still be there with its bytes, which shows a copy and not a move.
    EXPECT_EQ(readFile(source(QStringLiteral("Out.PNG"))), QByteArray("png bytes"));
    // The import leaves the history alone.
    EXPECT_FALSE(QFileInfo::exists(library() + QStringLiteral("/history.json")));
}

TEST_F(ImagineStoreTest, ImportsOnlyRegularMediaFiles)
{
    writeFile(source(QStringLiteral("notes.txt")), "text");
    writeFile(source(QStringLiteral("clip.webm")), "video");
    QDir().mkpath(source(QStringLiteral("folder.png")));
    // The name passes as an image, so the file type has to rule it out. Opening a FIFO for reading
    // normally blocks until a writer appears, so the type must be checked before the file is
    // opened, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(source(QStringLiteral("pipe.png"))).constData(), 0600), 0);
    // Reading /dev/zero has no end, so the import must look at the type of the link's target and
    // not just at the link or its name.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), source(QStringLiteral("out.png"))));
    // A link to a regular file is followed: link.mp4 is imported with the bytes of clip.webm.
    ASSERT_TRUE(
        QFile::link(source(QStringLiteral("clip.webm")), source(QStringLiteral("link.mp4"))));
    ASSERT_TRUE(
        QFile::link(source(QStringLiteral("gone.png")), source(QStringLiteral("dangling.png"))));

    struct Case
    {
        const char *name;
        // Empty means the import must be refused.
        std::optional<model::ImagineKind> kind;
    };
    const QList<Case> cases = {
        { "missing.png", std::nullopt },
        { "notes.txt", std::nullopt },
        { "folder.png", std::nullopt },
        { "pipe.png", std::nullopt },
        { "out.png", std::nullopt },
        { "dangling.png", std::nullopt },
        { "clip.webm", model::ImagineKind::video },
        { "link.mp4", model::ImagineKind::video },
    };
    for (const Case &c : cases) {
        const auto imported
            = ImagineStore::importMedia(source(QString::fromLatin1(c.name)), QString());
        // Stops the test when one side has a value and the other has none, so c.kind can be
        // dereferenced below whenever imported is set.
        ASSERT_EQ(imported.has_value(), c.kind.has_value()) << c.name;
        if (imported) {
            EXPECT_EQ(imported->kind, *c.kind) << c.name;
            EXPECT_EQ(readFile(imported->localPath), QByteArray("video")) << c.name;
        }
    }
}

TEST_F(ImagineStoreTest, SavesCompactlyWithPrivateModeAndLoadsTheItemsWhoseFileExists)
{
    const QString folder = ImagineStore::directory();
    ASSERT_EQ(folder, library());
    writeFile(folder + QStringLiteral("/A.png"), "a");
    writeFile(folder + QStringLiteral("/C.mp4"), "c");
    auto video = item(folder + QStringLiteral("/C.mp4"), QStringLiteral("third"));
    video.kind = model::ImagineKind::video;
    // B.png is not written to disk, so load must drop the second item and keep the other two in
    // order.
    const QList<model::ImagineItem> items
        = { item(folder + QStringLiteral("/A.png"), QStringLiteral("first")),
              item(folder + QStringLiteral("/B.png"), QStringLiteral("second")), video };
    ImagineStore::save(items);

    const QString history = folder + QStringLiteral("/history.json");
    EXPECT_EQ(fileMode(history), 0600);
    const QByteArray bytes = readFile(history);
    EXPECT_FALSE(bytes.contains('\n'));
    const QJsonObject first = QJsonDocument::fromJson(bytes).array().at(0).toObject();
    // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing about the
    // order of writing.
    EXPECT_EQ(first.keys(),
        (QStringList { QStringLiteral("createdAt"), QStringLiteral("fileName"),
            QStringLiteral("id"), QStringLiteral("kind"), QStringLiteral("localPath"),
            QStringLiteral("prompt") }));
    // The stored date counts seconds from a point 978307200 seconds after the Unix epoch, so this
    // item is written as 821692800.
    EXPECT_EQ(first.value(QStringLiteral("createdAt")).toDouble(), 1800000000.0 - 978307200.0);

    const auto loaded = ImagineStore::load();
    EXPECT_EQ(ids(loaded), (QStringList { ids(items).at(0), ids(items).at(2) }));
    EXPECT_EQ(loaded.at(1), video);
}

TEST_F(ImagineStoreTest, TheLibraryFolderIsPrivateEvenUnderAnOpenUmask)
{
    // With a mask of 0 the system removes no permission bits, so mode 0700 has to come from the
    // store itself. The mask belongs to the whole process and is put back before the assertions,
    // because a failed ASSERT returns at once.
    const mode_t saved = ::umask(0);
    const QString folder = ImagineStore::directory();
    ::umask(saved);
    ASSERT_EQ(folder, library());
    EXPECT_EQ(fileMode(folder), 0700);
}

TEST_F(ImagineStoreTest, AnUndecodableHistoryLoadsEmptyAndIsMovedAsideBeforeTheNextSave)
{
    const QString folder = ImagineStore::directory();
    writeFile(folder + QStringLiteral("/A.png"), "a");
    QJsonObject entry = item(folder + QStringLiteral("/A.png"), QStringLiteral("x")).toJson();
    // The file stays valid JSON and A.png exists, so the unknown kind is what makes loading fail.
    // One such entry makes the whole history undecodable.
    entry.insert(QStringLiteral("kind"), QStringLiteral("audio"));
    const QByteArray original = QJsonDocument(QJsonArray { entry }).toJson();
    writeFile(folder + QStringLiteral("/history.json"), original);

    EXPECT_TRUE(ImagineStore::load().isEmpty());
    const QStringList aside = QDir(folder).entryList({ QStringLiteral("history.json.corrupt-*") });
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(folder + QLatin1Char('/') + aside.first()), original);
    // The rename happens during load, so the bytes are already out of the way when save writes a
    // new history.json.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/history.json")));

    ImagineStore::save({});
    EXPECT_EQ(readFile(folder + QStringLiteral("/history.json")), QByteArray("[]"));
    EXPECT_EQ(readFile(folder + QLatin1Char('/') + aside.first()), original);
}

TEST_F(ImagineStoreTest, TheFormerLibraryAloneMovesWithItsEntriesPointedAtTheNewFolder)
{
    writeFile(former() + QStringLiteral("/A.png"), "a");
    writeFile(former() + QStringLiteral("/C.gif"), "c");
    // B.png has an entry but no file. The move must carry over A.png and C.gif, and load then
    // drops the entry between them.
    const QList<model::ImagineItem> stored
        = { item(former() + QStringLiteral("/A.png"), QStringLiteral("one")),
              item(former() + QStringLiteral("/B.png"), QStringLiteral("two")),
              item(former() + QStringLiteral("/C.gif"), QStringLiteral("three")) };
    writeHistory(former(), stored);

    // The library folder does not exist yet at this point; that absence is the condition for the
    // move, as the next test shows with both folders present.
    const auto loaded = ImagineStore::load();
    EXPECT_FALSE(QFileInfo::exists(former()));
    ASSERT_EQ(ids(loaded), (QStringList { ids(stored).at(0), ids(stored).at(2) }));
    EXPECT_EQ(loaded.at(0).localPath, library() + QStringLiteral("/A.png"));
    EXPECT_EQ(loaded.at(1).localPath, library() + QStringLiteral("/C.gif"));
    EXPECT_EQ(readFile(loaded.at(1).localPath), QByteArray("c"));
    // The history on disk already names the new folder: the next start loads the same.
    EXPECT_EQ(ids(ImagineStore::load()), ids(loaded));
    // QJsonDocument writes slashes unescaped, so the new path can be searched for as plain text.
    EXPECT_TRUE(
        readFile(library() + QStringLiteral("/history.json")).contains("kestrove/Imagine/A.png"));
}

TEST_F(ImagineStoreTest, WithBothFoldersNothingMoves)
{
    writeFile(former() + QStringLiteral("/A.png"), "a");
    writeHistory(former(), { item(former() + QStringLiteral("/A.png"), QStringLiteral("old")) });
    const QByteArray formerHistory = readFile(former() + QStringLiteral("/history.json"));
    // Creating a file here makes the library folder exist before load, so the former one must be
    // left as it is: its entries are not merged and its history keeps the same bytes.
    writeFile(library() + QStringLiteral("/N.png"), "n");
    const auto current = item(library() + QStringLiteral("/N.png"), QStringLiteral("new"));
    writeHistory(library(), { current });

    const auto loaded = ImagineStore::load();
    EXPECT_EQ(ids(loaded), ids({ current }));
    EXPECT_EQ(readFile(former() + QStringLiteral("/history.json")), formerHistory);
    EXPECT_TRUE(QFileInfo::exists(former() + QStringLiteral("/A.png")));
    EXPECT_FALSE(QFileInfo::exists(library() + QStringLiteral("/A.png")));
}

} // namespace
} // namespace kestrove::imagine
