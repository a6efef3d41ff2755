// A block's slot in the answer view: each value it gives changes only with the block's value.
#include "ui/transcript/ResponseBlockSlot.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrove::ui::transcript;

TEST(ResponseBlockSlot, ALengthenedParagraphChangesOnlyItsText)
{
    ResponseBlockSlot slot;
    DocumentBlock block;
    block.type = QStringLiteral("paragraph");
    block.indent = 1;
    block.html = QStringLiteral("One");
    slot.setBlock(block);
    QSignalSpy kind(&slot, &ResponseBlockSlot::kindChanged);
    QSignalSpy html(&slot, &ResponseBlockSlot::htmlChanged);
    QSignalSpy code(&slot, &ResponseBlockSlot::codeChanged);
    QSignalSpy headers(&slot, &ResponseBlockSlot::headersChanged);
    QSignalSpy rows(&slot, &ResponseBlockSlot::rowsChanged);
    QSignalSpy widths(&slot, &ResponseBlockSlot::columnWidthsChanged);
    const auto table = [&] { return headers.count() + rows.count() + widths.count(); };

    block.html = QStringLiteral("One more");
    slot.setBlock(block);
    EXPECT_EQ(slot.html(), QStringLiteral("One more"));
    EXPECT_EQ(html.count(), 1);
    EXPECT_EQ(kind.count() + code.count() + table(), 0);

    // The same block again changes nothing; another kind changes the kind and the values
    // the new kind has, each empty where it has none.
    slot.setBlock(block);
    EXPECT_EQ(html.count(), 1);
    DocumentBlock fence;
    fence.type = QStringLiteral("code");
    fence.code = QStringLiteral("x = 1");
    fence.language = QStringLiteral("PYTHON");
    slot.setBlock(fence);
    EXPECT_EQ(kind.count(), 1);
    EXPECT_EQ(html.count(), 2);
    EXPECT_EQ(code.count(), 1);
    EXPECT_EQ(table(), 0);
    EXPECT_EQ(slot.type(), QStringLiteral("code"));
    EXPECT_EQ(slot.indent(), 0);
    EXPECT_TRUE(slot.html().isEmpty());
    EXPECT_EQ(slot.language(), QStringLiteral("PYTHON"));
}

// A table streamed in: its rows' model announces the row that grew and the rows added or taken
// away, never the rows before them, so their views stay; the headers and widths are announced
// only when they change.
TEST(ResponseBlockSlot, AStreamedTableAnnouncesOnlyTheRowsThatChanged)
{
    ResponseBlockSlot slot;
    DocumentBlock block;
    block.type = QStringLiteral("table");
    block.headers = QStringList { QStringLiteral("A"), QStringLiteral("B") };
    block.columnWidths = { 120, 120 };
    const auto row = [](const QString &a, const QString &b) {
        return QVariant(QStringList { a, b });
    };
    block.rows = { row(QStringLiteral("1"), QStringLiteral("2")) };
    slot.setBlock(block);
    ResponseTableRows *model = slot.tableRows();
    ASSERT_TRUE(model);
    ASSERT_EQ(model->rowCount(), 1);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy headers(&slot, &ResponseBlockSlot::headersChanged);
    QSignalSpy widths(&slot, &ResponseBlockSlot::columnWidthsChanged);
    const auto cells = [&](int at) {
        return model->data(model->index(at), ResponseTableRows::CellsRole).toStringList();
    };
    // The rows a signal names: from two indexes (dataChanged), or after the parent (rows
    // inserted or removed).
    const auto span = [&](const QSignalSpy &spy, qsizetype at) {
        const QList<QVariant> &args = spy.at(at);
        if (&spy == &changed)
            return std::pair(args.at(0).toModelIndex().row(), args.at(1).toModelIndex().row());
        return std::pair(args.at(1).toInt(), args.at(2).toInt());
    };

    struct Step
    {
        QVariantList rows;
        QList<std::pair<int, int>> changed, inserted, removed;
    };
    const QList<Step> steps {
        // The last cell grows.
        { { row(QStringLiteral("1"), QStringLiteral("2 more")) }, { { 0, 0 } }, {}, {} },
        // A row begins.
        { { row(QStringLiteral("1"), QStringLiteral("2 more")), row(QStringLiteral("3"), {}) }, {},
            { { 1, 1 } }, {} },
        // It is filled while another begins.
        { { row(QStringLiteral("1"), QStringLiteral("2 more")),
              row(QStringLiteral("3"), QStringLiteral("4")), row(QStringLiteral("5"), {}) },
            { { 1, 1 } }, { { 2, 2 } }, {} },
        // Read again shorter (a line that was a row turned out to be something else).
        { { row(QStringLiteral("1"), QStringLiteral("2 more")) }, {}, {}, { { 1, 2 } } },
    };
    for (const Step &step : steps) {
        changed.clear();
        inserted.clear();
        removed.clear();
        block.rows = step.rows;
        slot.setBlock(block);
        EXPECT_EQ(slot.tableRows(), model);
        ASSERT_EQ(model->rowCount(), step.rows.size());
        for (int at = 0; at < model->rowCount(); ++at)
            EXPECT_EQ(cells(at), step.rows.at(at).toStringList());
        for (const auto &[spy, expected] : { std::pair(&changed, step.changed),
                 std::pair(&inserted, step.inserted), std::pair(&removed, step.removed) }) {
            ASSERT_EQ(spy->count(), expected.size());
            for (qsizetype at = 0; at < expected.size(); ++at)
                EXPECT_EQ(span(*spy, at), expected.at(at));
        }
    }
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(headers.count() + widths.count(), 0);
    block.headers.append(QStringLiteral("C"));
    block.columnWidths.append(120);
    slot.setBlock(block);
    EXPECT_EQ(headers.count(), 1);
    EXPECT_EQ(widths.count(), 1);
}
