// The gallery's list: it follows the model's items by id with the exact row signals, and
// its roles say what a card shows.
#include "ImagineFixture.h"

#include "model/Uuid.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QUrl>

namespace kestrove::ui::imagine::testing {
namespace {

using model::ImagineKind;

// Adds a signal log to the fixture, so a test can compare the order and the row ranges of what the
// list emitted, not just its final contents.
class ImagineLibraryModelTest : public ImagineFixture
{
protected:
    // Every structural signal, as text: "insert 0-0", "remove 2-3", "reset", "change 0-4".
    QStringList record(ImagineLibraryModel &list)
    {
        // The lambdas hold a pointer to the member, so entries keep arriving in m_log after this
        // returns. Each connection has the list as its context and ends with it, so a list must be
        // recorded only once or its signals are logged twice.
        QStringList *log = &m_log;
        QObject::connect(&list, &QAbstractItemModel::rowsInserted, &list,
            [log](const QModelIndex &, int first, int last) {
                log->append(QStringLiteral("insert %1-%2").arg(first).arg(last));
            });
        QObject::connect(&list, &QAbstractItemModel::rowsRemoved, &list,
            [log](const QModelIndex &, int first, int last) {
                log->append(QStringLiteral("remove %1-%2").arg(first).arg(last));
            });
        QObject::connect(&list, &QAbstractItemModel::modelReset, &list,
            [log] { log->append(QStringLiteral("reset")); });
        QObject::connect(&list, &QAbstractItemModel::dataChanged, &list,
            [log](const QModelIndex &from, const QModelIndex &to) {
                log->append(QStringLiteral("change %1-%2").arg(from.row()).arg(to.row()));
            });
        return {};
    }

    // Reads through index and data as a view would, top row first, so it checks what the list
    // serves and not what the model holds.
    QStringList prompts(const ImagineLibraryModel &list) const
    {
        QStringList shown;
        for (int row = 0; row < list.rowCount(); ++row)
            shown << list.index(row).data(ImagineLibraryModel::PromptRole).toString();
        return shown;
    }

    // Kept across lists within one test, so a loop has to clear it before each round.
    QStringList m_log;
};

TEST_F(ImagineLibraryModelTest, FollowsTheModelsItemsByIdWithExactRowSignals)
{
    // One item per letter, made once: item() draws a new id on each call, so the before and after
    // lists must copy from here for the same letter to mean the same id. A letter outside A to F
    // would yield a default item.
    QHash<QChar, model::ImagineItem> pool;
    for (const QChar name : QStringLiteral("ABCDEF"))
        pool.insert(name, item(QString(name)));
    const auto list = [&](const QString &names) {
        QList<model::ImagineItem> made;
        for (const QChar name : names)
            made.append(pool.value(name));
        return made;
    };
    struct Case
    {
        const char *what;
        const char *before;
        const char *after;
        // Expected log in order of emission. The trailing underscore keeps clear of Qt's "signals"
        // macro.
        QStringList signals_;
    };
    // Row numbers hold at the moment of each signal. BCD to ABD removes C at row 1, leaving BD,
    // then inserts A at row 0. ABCDE to ACE removes D at row 3 before B at row 1, so the first
    // removal does not shift the second. Lists that share no item reset only when both have some:
    // filling an empty list is an insert and emptying one is a remove.
    const QList<Case> cases {
        { "a new item comes first", "BCD", "ABCD", { "insert 0-0" } },
        { "the first item into an empty library", "", "A", { "insert 0-0" } },
        { "two imports finish together", "C", "ABC", { "insert 0-1" } },
        { "a deletion in the middle", "ABCD", "ACD", { "remove 1-1" } },
        { "the last item deleted", "AB", "A", { "remove 1-1" } },
        { "every item deleted", "AB", "", { "remove 0-1" } },
        { "one deleted while one came in", "BCD", "ABD", { "remove 1-1", "insert 0-0" } },
        { "two apart deleted at once", "ABCDE", "ACE", { "remove 3-3", "remove 1-1" } },
        { "the same list again", "AB", "AB", {} },
        { "a list sharing nothing", "AB", "CD", { "reset" } },
        { "the same items reordered", "ABC", "CBA", { "reset" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the previous round's list before the starting items are set, so the new list
        // begins with them and carries no older connections.
        m_library.reset();
        m_model->setImagineItems(list(QString::fromLatin1(c.before)));
        ImagineLibraryModel &shown = library();
        // Checks the model's contract during each change and aborts on a breach. It is local to
        // the round, so it is gone before the next one destroys the list.
        QAbstractItemModelTester tester(
            &shown, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy counted(&shown, &ImagineLibraryModel::countChanged);
        m_log.clear();
        record(shown);

        // The one change being measured. The log is read straight afterwards with no event loop in
        // between, so the list has to update within this call.
        m_model->setImagineItems(list(QString::fromLatin1(c.after)));
        EXPECT_EQ(m_log, c.signals_);
        QStringList expected;
        for (const QChar name : QString::fromLatin1(c.after))
            expected << QString(name);
        EXPECT_EQ(prompts(shown), expected);
        EXPECT_EQ(shown.count(), expected.size());
        // The count is announced once per update and only if it differs: BCD to ABD emits two row
        // signals but no count change, while ABCDE to ACE emits two removals and a single one.
        // Each letter is one byte, so string length equals item count.
        EXPECT_EQ(counted.count(), qstrlen(c.before) == qstrlen(c.after) ? 0 : 1);
    }
}

TEST_F(ImagineLibraryModelTest, RolesSayWhatACardShows)
{
    // Neither file is written to disk, so the URLs expected below must come from the stored path
    // alone. The ages, 5 and 180 minutes, should read "5 min ago" and "3 hr ago".
    const model::ImagineItem picture = item(QStringLiteral("a red fox"), ImagineKind::image, 5);
    // The markup in the prompt has to come back from the role unchanged, neither stripped nor
    // escaped.
    const model::ImagineItem clip
        = item(QStringLiteral("a <b>dancing</b> cat"), ImagineKind::video, 180);
    m_model->setImagineItems({ picture, clip });
    ImagineLibraryModel &shown = library();
    // Stops here on a mismatch, since the loop below reads both rows.
    ASSERT_EQ(shown.rowCount(), 2);

    // These names are what delegates bind to, so renaming one breaks them without a compile error.
    const QHash<int, QByteArray> names = shown.roleNames();
    EXPECT_EQ(names.value(ImagineLibraryModel::IdRole), "itemID");
    EXPECT_EQ(names.value(ImagineLibraryModel::PreviewSourceRole), "previewSource");
    EXPECT_EQ(names.value(ImagineLibraryModel::RelativeTimeRole), "relativeTime");

    struct Row
    {
        QString id, kind, label, symbol, prompt, time;
        QUrl file, preview;
    };
    const QList<Row> rows {
        { model::uuidText(picture.id), "image", "Image", "photo", "a red fox", "5 min ago",
            QUrl::fromLocalFile(picture.localPath), QUrl::fromLocalFile(picture.localPath) },
        // A video is never decoded: no preview source.
        { model::uuidText(clip.id), "video", "Video", "video", "a <b>dancing</b> cat", "3 hr ago",
            QUrl::fromLocalFile(clip.localPath), QUrl() },
    };
    for (int r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        const QModelIndex at = shown.index(r);
        EXPECT_EQ(at.data(ImagineLibraryModel::IdRole).toString(), rows[r].id);
        EXPECT_EQ(at.data(ImagineLibraryModel::KindRole).toString(), rows[r].kind);
        EXPECT_EQ(at.data(ImagineLibraryModel::KindLabelRole).toString(), rows[r].label);
        EXPECT_EQ(at.data(ImagineLibraryModel::KindSymbolRole).toString(), rows[r].symbol);
        EXPECT_EQ(at.data(ImagineLibraryModel::PromptRole).toString(), rows[r].prompt);
        EXPECT_EQ(at.data(ImagineLibraryModel::RelativeTimeRole).toString(), rows[r].time);
        EXPECT_EQ(at.data(ImagineLibraryModel::FileUrlRole).toUrl(), rows[r].file);
        EXPECT_EQ(at.data(ImagineLibraryModel::PreviewSourceRole).toUrl(), rows[r].preview);
    }
    EXPECT_EQ(shown.item(model::uuidText(clip.id))->localPath, clip.localPath);
    // Text that does not parse as an id and a well-formed id that is not in the list both give an
    // empty result.
    EXPECT_FALSE(shown.item(QStringLiteral("not an id")));
    EXPECT_FALSE(shown.item(model::uuidText(QUuid::createUuid())));
}

TEST_F(ImagineLibraryModelTest, OneTickMovesEveryTimeOnInOneChange)
{
    m_model->setImagineItems(items(3));
    ImagineLibraryModel &shown = library();
    EXPECT_EQ(shown.index(2).data(ImagineLibraryModel::RelativeTimeRole).toString(),
        QStringLiteral("now"));
    QSignalSpy changed(&shown, &QAbstractItemModel::dataChanged);
    // The clock takes milliseconds: 120000 is two minutes, which moves items created at kNow from
    // "now" to "2 min ago".
    m_clock->advance(2 * 60 * 1000);
    shown.tick();
    // One signal covers rows 0 to 2; the checks below index into it, so a missing one must end the
    // test here.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 2);
    // Naming only the time role lets a view leave previews and prompts alone on each tick.
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(),
        QList<int> { ImagineLibraryModel::RelativeTimeRole });
    EXPECT_EQ(shown.index(2).data(ImagineLibraryModel::RelativeTimeRole).toString(),
        QStringLiteral("2 min ago"));

    // An empty library has nothing to move on.
    m_model->setImagineItems({});
    // Forgets the first tick's signal, so the count below belongs to the second tick alone. With
    // no rows, a range from 0 to count minus 1 would be invalid, so nothing may be emitted.
    changed.clear();
    shown.tick();
    EXPECT_EQ(changed.count(), 0);
}

} // namespace
} // namespace kestrove::ui::imagine::testing
