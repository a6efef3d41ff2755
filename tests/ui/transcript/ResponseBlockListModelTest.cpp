// An answer's block model: a streamed chunk announces only the rows of the blocks it touched.
#include "ui/common/ResponseBlockListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrove::ui::transcript;

namespace {

// Every row signal of a model, as (first, last) pairs per kind.
struct RowSignals
{
    // The spies record from construction on, so building this after a first setText leaves that
    // text's signals out of the counts.
    explicit RowSignals(QAbstractItemModel *model)
        : inserted(model, &QAbstractItemModel::rowsInserted)
        , removed(model, &QAbstractItemModel::rowsRemoved)
        , changed(model, &QAbstractItemModel::dataChanged)
        , reset(model, &QAbstractItemModel::modelReset)
        , layout(model, &QAbstractItemModel::layoutChanged)
    {
    }
    static QList<QPair<int, int>> ranges(const QSignalSpy &spy, bool indexes)
    {
        QList<QPair<int, int>> result;
        for (const QList<QVariant> &arguments : spy) {
            // dataChanged carries its range as two model indexes in arguments 0 and 1.
            // rowsInserted and rowsRemoved carry the parent first and then the range as integers
            // in 1 and 2.
            if (indexes)
                result.append(
                    { arguments.at(0).toModelIndex().row(), arguments.at(1).toModelIndex().row() });
            else
                result.append({ arguments.at(1).toInt(), arguments.at(2).toInt() });
        }
        return result;
    }
    QList<QPair<int, int>> insertedRows() const { return ranges(inserted, false); }
    QList<QPair<int, int>> removedRows() const { return ranges(removed, false); }
    QList<QPair<int, int>> changedRows() const { return ranges(changed, true); }
    // Resets and layout changes are watched too: a model that rebuilt itself that way would emit
    // no row signals and could otherwise pass for one that changed nothing.
    QSignalSpy inserted, removed, changed, reset, layout;
};

QStringList typesOf(const ResponseBlockListModel &model)
{
    QStringList types;
    for (int row = 0; row < model.rowCount(); ++row)
        types.append(model.block(row).value(QStringLiteral("type")).toString());
    return types;
}

using Rows = QList<QPair<int, int>>;

TEST(ResponseBlockListModel, AChunkAnnouncesOnlyTheRowsOfTheBlocksItTouched)
{
    // `changed`, `inserted` and `removed` are the exact ranges expected from the single step from
    // `before` to `after`. `types` lists all rows afterwards, so a right signal with wrong
    // contents still fails.
    struct Case
    {
        const char *name;
        QString before;
        QString after;
        Rows changed;
        Rows inserted;
        Rows removed;
        QStringList types;
    };
    // Three rows: the heading at 0, and paragraphs at 1 and 2. Text added after "One" can
    // therefore touch only row 2 or start row 3.
    const QString start = QStringLiteral("# Title\n\nFirst part.\n\nOne");
    // Each list item is a row of its own, so the items are rows 1 and 2 and adding a letter to "b"
    // changes row 2 alone.
    const QString list = QStringLiteral("Intro\n\n- a\n- b");
    // The fence is still open, as it is in the middle of a stream, yet row 1 already counts as
    // code.
    const QString code = QStringLiteral("Intro\n\n```sh\nnpm");
    // A table is one row however many lines it has, so a gained table row is a change of row 1 and
    // not an insertion.
    const QString table = QStringLiteral("Intro\n\n| a | b |\n|---|---|\n| 1 | 2 |");
    // Ranges are inclusive: going from three paragraphs to one removes rows 1 to 2 and is expected
    // as a single signal. A block that turns into another kind, as "One" does when "===" follows
    // it, is a change in place and not a removal with an insertion. One step may do both: closing
    // the code fence changes row 1, and the text after it is inserted as row 2.
    const QList<Case> cases {
        { "the last paragraph grows", start, start + QStringLiteral(" more"), { { 2, 2 } }, {}, {},
            { "heading", "paragraph", "paragraph" } },
        { "a new block is one inserted row", start, start + QStringLiteral("\n\nTwo"), {},
            { { 3, 3 } }, {}, { "heading", "paragraph", "paragraph", "paragraph" } },
        { "blank lines change no block", start, start + QStringLiteral("\n\n"), {}, {}, {},
            { "heading", "paragraph", "paragraph" } },
        { "the last paragraph becomes a heading", start, start + QStringLiteral("\n==="),
            { { 2, 2 } }, {}, {}, { "heading", "paragraph", "heading" } },
        { "the last item of a list grows", list, list + u'c', { { 2, 2 } }, {}, {},
            { "paragraph", "bullet", "bullet" } },
        { "a code block fills", code, code + QStringLiteral(" install\n```\n\nAfter"), { { 1, 1 } },
            { { 2, 2 } }, {}, { "paragraph", "code", "paragraph" } },
        { "a table gains a row", table, table + QStringLiteral("\n| 3 | 4 |"), { { 1, 1 } }, {}, {},
            { "paragraph", "table" } },
        { "an answer replaced by a shorter one loses its last rows",
            QStringLiteral("One\n\nTwo\n\nThree"), QStringLiteral("One"), {}, {}, { { 1, 2 } },
            { "paragraph" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so no blocks or identifiers carry over from the case before.
        ResponseBlockListModel model;
        // Checks the model's own signals and indexes as they happen, and in Fatal mode ends the
        // program at the first breach of the item model contract.
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        ASSERT_TRUE(model.setText(c.before));
        // Kept from before the change, so that the comparison further down can tell whether row 0
        // was read again.
        const QVariantMap first = model.block(0);
        RowSignals spies(&model);
        ASSERT_TRUE(model.setText(c.after));
        EXPECT_EQ(spies.changedRows(), c.changed);
        EXPECT_EQ(spies.insertedRows(), c.inserted);
        EXPECT_EQ(spies.removedRows(), c.removed);
        EXPECT_EQ(spies.reset.count(), 0);
        EXPECT_EQ(spies.layout.count(), 0);
        EXPECT_EQ(typesOf(model), c.types);
        // The first block kept its row as it was, identifier included.
        EXPECT_EQ(model.block(0), first);
        // The same text again reads nothing and announces nothing.
        spies.changed.clear();
        // setText returns false when the text is the one it already has.
        EXPECT_FALSE(model.setText(c.after));
        EXPECT_EQ(spies.changed.count(), 0);
    }
}

// Streamed in small chunks, an answer's rows equal those of the whole answer read at once,
// and no chunk changes more than the rows at its end.
TEST(ResponseBlockListModel, AStreamedAnswerEndsWithTheBlocksOfTheWholeAnswer)
{
    // Mixes the kinds of block whose meaning depends on later text, such as a code fence inside a
    // list item, a nested bullet and a table.
    const QString answer = QStringLiteral(
        "## Step 1\n\nUse an **opaque cursor** and `take: 50`, see https://example.com.\n"
        "Keep it small.\n\n1. Install:\n\n   ```sh\n   npm install x\n   ```\n2. Call it.\n\n"
        "- keep the order\n  - by `id`\n- return `next`\n\n| Option | Default |\n|:--|:--|\n"
        "| `take` | 50 |\n\n> Note: **not** an offset.\n\nThe end.");
    ResponseBlockListModel streamed;
    QAbstractItemModelTester tester(
        &streamed, QAbstractItemModelTester::FailureReportingMode::Fatal);
    RowSignals spies(&streamed);
    // The bound lets the last step go past the end, where left() returns the whole text. An answer
    // of 20 characters would be cut at 7, 14 and 21, so its last two-character chunk is not lost.
    for (qsizetype end = 7; end < answer.size() + 7; end += 7) {
        const int rowsBefore = streamed.rowCount();
        // Only the change spy is emptied for each chunk. The reset and removal spies keep
        // counting, so the checks after the loop cover the whole stream.
        spies.changed.clear();
        streamed.setText(answer.left(end));
        // With 8 rows before the chunk, a change must start at row 5 or later; rows 0 to 4 are
        // settled. The allowance is needed because new text can still alter the last few blocks.
        for (const auto &[first, last] : spies.changedRows())
            EXPECT_GE(first, rowsBefore - 3) << end;
    }
    // Growing text may change and insert rows, but must never take one away or rebuild the list.
    EXPECT_EQ(spies.reset.count(), 0);
    EXPECT_EQ(spies.removed.count(), 0);
    ResponseBlockListModel whole;
    whole.setText(answer);
    // Asserted before the loop, which asks both models for the same rows.
    ASSERT_EQ(streamed.rowCount(), whole.rowCount());
    for (int row = 0; row < whole.rowCount(); ++row) {
        QVariantMap streamedBlock = streamed.block(row);
        QVariantMap wholeBlock = whole.block(row);
        streamedBlock.remove(QStringLiteral("id"));
        wholeBlock.remove(QStringLiteral("id"));
        EXPECT_EQ(streamedBlock, wholeBlock) << row;
    }
}

// The rows' blocks without their identifiers, which are new on every reading.
QList<QVariantMap> blocksOf(const ResponseBlockListModel &model)
{
    QList<QVariantMap> blocks;
    for (int row = 0; row < model.rowCount(); ++row) {
        QVariantMap block = model.block(row);
        block.remove(QStringLiteral("id"));
        blocks.append(block);
    }
    return blocks;
}

// However an answer is split into chunks (inside a code fence, a list item, a table's row,
// a CR LF pair, the white space at its end), after every chunk its rows hold the blocks of
// the text so far read whole, long after the first paragraphs were read for good.
TEST(ResponseBlockListModel, EveryChunkOfAStreamedAnswerShowsTheTextReadWhole)
{
    // Each part ends with a blank line, so its last block is closed before the next part begins
    // and no two parts run together when they are joined.
    const QString parts[] = {
        QStringLiteral("## Step\n\nUse an **opaque cursor** & `take: 50` <b>now</b>, see "
                       "https://example.com/docs and [the guide](https://example.com/g).\n"
                       "Keep it small.\n\n"),
        QStringLiteral("1. Install:\n\n   ```sh\n   npm install x\n\n   npm test\n   ```\n"
                       "2. Call it.\n\n- keep the order\n  - by `id`\n- return `next`\n\n"),
        QStringLiteral("| Option | Default |\n|:--|:--|\n| `take` | 50 |\n| `cursor` | none |\n\n"
                       "> Note: a cursor is **not** an offset.\n\n"),
        QStringLiteral("Windows line ends\r\nkeep their place.\r\n\r\nTrailing space  \n\n"),
    };
    QString answer;
    // Repeated so that the text grows far beyond its first blocks, and a fault in how settled
    // blocks join new ones has room to show.
    for (int round = 0; round < 3; ++round) {
        for (const QString &part : parts)
            answer += part;
    }
    // Ends in spaces with no line break, so the last chunks add only white space to an open
    // paragraph.
    answer += QStringLiteral("A dense end. It goes on. And on, with the last words   ");
    // A chunk of 1 stops at every position, between a CR and its LF too. The larger ones bring
    // several changes in one call, and 40 can finish one block and start others at once.
    for (const qsizetype chunk : { 1, 3, 7, 40 }) {
        SCOPED_TRACE(chunk);
        ResponseBlockListModel streamed;
        QAbstractItemModelTester tester(
            &streamed, QAbstractItemModelTester::FailureReportingMode::Fatal);
        for (qsizetype end = chunk; end < answer.size() + chunk; end += chunk) {
            const QString text = answer.left(end);
            streamed.setText(text);
            // Built anew for every chunk, so it has no earlier state to lean on. This reads the
            // whole text again at each step, so a longer answer makes the test slower roughly by
            // the square of its length.
            ResponseBlockListModel whole;
            whole.setText(text);
            // Stops at the first difference, since later chunks would most likely repeat it; `end`
            // gives the length of text that caused it.
            ASSERT_EQ(blocksOf(streamed), blocksOf(whole)) << end;
        }
    }
}

// The role the view binds carries each block's values as its map has them, with empty
// defaults for the values the block's kind lacks.
TEST(ResponseBlockListModel, TheBlockRoleCarriesTheValuesOfTheBlocksMap)
{
    ResponseBlockListModel model;
    // One block of each of six kinds, in rows 0 to 5. The checks after the loop name rows 1, 2 and
    // 5 directly, so a block added here must go at the end or those numbers must follow.
    model.setText(
        QStringLiteral("# Title\n\n3. step\n\n- [x] done\n\n> quoted\n\n```sh\nls\n```\n\n"
                       "| A | B |\n|:--|:--|\n| 1 | 2 |\n"));
    // Asserted because everything below relies on this order.
    ASSERT_EQ(typesOf(model),
        (QStringList { "heading", "numbered", "checklist", "quote", "code", "table" }));
    for (int row = 0; row < model.rowCount(); ++row) {
        const QVariantMap map = model.block(row);
        const QVariant value = model.data(model.index(row), ResponseBlockListModel::BlockRole);
        // value<DocumentBlock>() would quietly return a default block for a variant of another
        // type, so the type is checked first.
        ASSERT_TRUE(value.canConvert<DocumentBlock>()) << row;
        const auto block = value.value<DocumentBlock>();
        // A key the map lacks gives an invalid variant, which reads as an empty string, 0 or
        // false. The same comparison therefore also checks the role's defaults for values that
        // this kind of block does not have.
        EXPECT_EQ(block.type, map.value(QStringLiteral("type")).toString()) << row;
        EXPECT_EQ(block.level, map.value(QStringLiteral("level")).toInt()) << row;
        EXPECT_EQ(block.indent, map.value(QStringLiteral("indent")).toInt()) << row;
        EXPECT_EQ(block.quoteLevel, map.value(QStringLiteral("quoteLevel")).toInt()) << row;
        EXPECT_EQ(block.checked, map.value(QStringLiteral("checked")).toBool()) << row;
        EXPECT_EQ(block.html, map.value(QStringLiteral("html")).toString()) << row;
        EXPECT_EQ(block.label, map.value(QStringLiteral("label")).toString()) << row;
        EXPECT_EQ(block.code, map.value(QStringLiteral("code")).toString()) << row;
        EXPECT_EQ(block.language, map.value(QStringLiteral("language")).toString()) << row;
        EXPECT_EQ(block.headers, map.value(QStringLiteral("headers")).toStringList()) << row;
        EXPECT_EQ(block.rows, map.value(QStringLiteral("rows")).toList()) << row;
        // Only the number of widths is compared here, not the widths themselves.
        EXPECT_EQ(
            block.columnWidths.size(), map.value(QStringLiteral("columnWidths")).toList().size())
            << row;
    }
    // The loop only shows that role and map agree, which they also would if both were empty. Fixed
    // values are therefore checked for the table, the numbered item and the ticked one.
    const auto table
        = model.data(model.index(5), ResponseBlockListModel::BlockRole).value<DocumentBlock>();
    EXPECT_EQ(table.headers.size(), 2);
    EXPECT_EQ(table.rows.size(), 1);
    ASSERT_EQ(table.columnWidths.size(), 2);
    // The column holds just "A" and "1", so this checks that a width does not fall below 120 for
    // short text.
    EXPECT_GE(table.columnWidths.at(0), 120);
    const auto numbered
        = model.data(model.index(1), ResponseBlockListModel::BlockRole).value<DocumentBlock>();
    // The list starts at 3 in the text, so the label must keep that number and not count from 1.
    EXPECT_EQ(numbered.label, QStringLiteral("3."));
    EXPECT_TRUE(model.data(model.index(2), ResponseBlockListModel::BlockRole)
                    .value<DocumentBlock>()
                    .checked);
}

} // namespace

// After every chunk of a streamed answer, each row's role holds its block's map read as the
// view reads it, whatever the block's kind.
TEST(ResponseBlockListModel, EveryChunksBlockRoleIsItsMapReadAsTheViewReadsIt)
{
    const QString answer = QStringLiteral(
        "# Paging\n\nUse **cursors**, not offsets: see [the guide](https://example.com).\n\n"
        "1. Read `after`\n2. Fetch\n   - keep the order\n\n- [ ] test\n- [x] ship\n\n"
        "```cpp\nint next = 0;\n```\n\n```\nplain\n```\n\n| Option | Default |\n|:--|--:|\n"
        "| `take` | 50 |\n\n> Note: *not* an offset.\n>> nested\n\n---\n\nThe end.");
    ResponseBlockListModel model;
    // Steps of 5 cut inside markers such as "**", a link and the fences, so rows are also read
    // while their block is unfinished and may still change kind.
    for (qsizetype end = 5; end < answer.size() + 5; end += 5) {
        model.setText(answer.left(end));
        // Every row is read after every chunk, not just the changed ones, so a role that went
        // stale in an older row is found as well.
        for (int row = 0; row < model.rowCount(); ++row) {
            const QVariant value = model.data(model.index(row), ResponseBlockListModel::BlockRole);
            ASSERT_TRUE(value.canConvert<DocumentBlock>()) << end << ' ' << row;
            EXPECT_EQ(value.value<DocumentBlock>(), DocumentBlock::fromMap(model.block(row)))
                << end << ' ' << row;
        }
    }
    // Confirms that the stream passed through all these kinds. The bullet nested under "2." has a
    // row of its own after it, and the deeper quote line is a second quote row.
    EXPECT_EQ(typesOf(model),
        (QStringList { "heading", "paragraph", "numbered", "numbered", "bullet", "checklist",
            "checklist", "code", "code", "table", "quote", "quote", "divider", "paragraph" }));
}
