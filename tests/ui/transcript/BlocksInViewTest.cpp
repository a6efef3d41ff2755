// The blocks of an answer shown near the view: after any change (the view moved, blocks added,
// removed, grown, given parts or focus), the same blocks are shown and hidden as a visit of
// every block finds, and `leading` takes the room of the blocks left out before them.
#include "ui/transcript/BlocksInView.h"

#include <QQuickWindow>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace kestrove::ui::transcript;

namespace blocks_in_view_test {

// Adding or subtracting the margin leaves infinity as it is, so a view with these edges takes in
// every block.
constexpr qreal inf = std::numeric_limits<qreal>::infinity();

// Both lists run parallel to the column's childItems(), the leading item included, so that one
// index serves all three.
struct Expected
{
    QList<bool> partsShown; // per child of the column; true for one without parts
    QList<bool> blockVisible; // per child with parts; true for one without
    // Heights and spacing of the blocks left out at the start, without the spacing after the last
    // of them.
    qreal leadingRoom = 0;
    int hidden = 0;
};

// Every child of the column visited in order, as the column places them.
Expected visitAll(const QQuickItem *column, const QQuickItem *leading, qreal viewTop,
    qreal viewBottom, const QQuickItem *focused)
{
    // A plain pass from the first child to the last that keeps nothing between calls. It can
    // therefore check results that BlocksInView reaches after a chain of earlier changes.
    Expected expected;
    const qreal top = viewTop - BlocksInView::margin;
    const qreal bottom = viewBottom + BlocksInView::margin;
    const qreal spacing = column->property("spacing").toReal();
    qreal offset = 0;
    // Stays true until the first shown block is met and never becomes true again in the same pass.
    bool leaving = true;
    for (const QQuickItem *block : column->childItems()) {
        // The leading item and blocks without parts are passed over whole: they add nothing to the
        // offset or the hidden count, and do not end the run of blocks left out at the start.
        if (block == leading || block->childItems().isEmpty()) {
            expected.partsShown.append(true);
            expected.blockVisible.append(true);
            continue;
        }
        // Both edges count as in view: with `top` at 500, a block at offset 400 that is 100 tall
        // is still shown. The focused block is shown wherever it lies.
        const bool shown
            = block == focused || (offset + block->height() >= top && offset <= bottom);
        expected.partsShown.append(shown);
        expected.hidden += shown ? 0 : 1;
        // Only blocks before the first shown one become invisible themselves, and the leading item
        // takes their room. Later blocks out of view hide their parts but stay visible, so they
        // keep their own place in the column.
        leaving = leaving && !shown;
        expected.blockVisible.append(!leaving);
        // A block without width or height takes no room and no spacing, though it was already
        // judged and counted above.
        if (block->width() == 0 || block->height() == 0)
            continue;
        offset += block->height();
        // Taken before the spacing is added, because a column puts its own spacing after the
        // leading item. With left-out blocks of 60 and 97 and a spacing of 12, the room is 60 + 12
        // + 97 = 169, and the next block starts at 181.
        if (leaving)
            expected.leadingRoom = offset;
        offset += spacing;
    }
    return expected;
}

class BlocksInViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_window = std::make_unique<QQuickWindow>();
        // A plain item with a dynamic `spacing` property lays nothing out, so the blocks' y values
        // say nothing about their offsets here; visitAll adds up heights instead.
        m_column = new QQuickItem(m_window->contentItem());
        m_column->setProperty("spacing", 12.0);
        // Created before any block so that it is the column's first child, which block() and
        // blocks() count on.
        m_leading = new QQuickItem(m_column);
        m_leading->setWidth(400);
        // Heights run from 60 to 259 (block 1 is 97, block 6 is 60 + 222 % 200 = 82). With 39 gaps
        // of 12 the forty blocks end at 6728, which is what the view positions in the tests are
        // chosen against.
        for (int i = 0; i < 40; ++i)
            addBlock(60 + (i * 37) % 200);
        m_inView.setLeading(m_leading);
        m_inView.setColumn(m_column);
    }

    // Without `before` the block goes to the end. With no parts it is one that visitAll passes
    // over.
    QQuickItem *addBlock(qreal height, QQuickItem *before = nullptr, int parts = 2)
    {
        auto *block = new QQuickItem(m_column);
        block->setWidth(400);
        block->setHeight(height);
        for (int i = 0; i < parts; ++i)
            new QQuickItem(block);
        if (before)
            block->stackBefore(before);
        return block;
    }

    // Skips the leading item at child 0. New blocks are stacked only before other blocks, so that
    // item stays first.
    QQuickItem *block(qsizetype i) const { return m_column->childItems().at(i + 1); }
    qsizetype blocks() const { return m_column->childItems().size() - 1; }

    void view(qreal top, qreal bottom)
    {
        m_inView.setViewTop(top);
        m_inView.setViewBottom(bottom);
    }

    // The state of every child matches a visit of all of them.
    void expectAsVisited(const char *step)
    {
        SCOPED_TRACE(step);
        // Called directly, so the result can be read at once without a turn of the event loop.
        m_inView.update();
        const Expected expected
            = visitAll(m_column, m_leading, m_inView.viewTop(), m_inView.viewBottom(), m_focused);
        const QList<QQuickItem *> children = m_column->childItems();
        ASSERT_EQ(children.size(), expected.partsShown.size());
        for (qsizetype i = 0; i < children.size(); ++i) {
            const QQuickItem *child = children.at(i);
            if (child == m_leading || child->childItems().isEmpty())
                continue;
            // isVisible() is the effective state, false also when a parent is hidden. Parts of an
            // invisible block therefore read as hidden, whatever their own flag says.
            for (const QQuickItem *part : child->childItems())
                EXPECT_EQ(part->isVisible(), expected.partsShown.at(i)) << "child " << i;
            EXPECT_EQ(child->isVisible(), expected.blockVisible.at(i)) << "child " << i;
        }
        EXPECT_EQ(m_leading->height(), expected.leadingRoom);
        EXPECT_EQ(m_inView.hidden(), expected.hidden);
    }

    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_column = nullptr;
    QQuickItem *m_leading = nullptr;
    const QQuickItem *m_focused = nullptr;
    // Declared last, so it is destroyed first, while the window and the items it refers to still
    // exist.
    BlocksInView m_inView;
};

TEST_F(BlocksInViewTest, ShowsTheBlocksAVisitOfAllShowsAsTheViewMoves)
{
    expectAsVisited("the whole column in view");
    // Order matters: BlocksInView carries its state from one view to the next, so each row also
    // tests the move from the row above, in small steps, long jumps and back. Edges are used as
    // given: for the view upside down, top stays 4000 and bottom 3000 and neither side swaps them.
    const struct
    {
        const char *name;
        qreal top;
        qreal bottom;
    } views[] = {
        { "the top", 0, 600 },
        { "above the first block", -2000, -1000 },
        { "just above the first block", -900, -301 },
        { "the middle", 3000, 3600 },
        { "a little further", 3100, 3700 },
        { "the end", 6000, 6600 },
        { "beyond the end", 20000, 20600 },
        { "back to the middle", 2500, 3100 },
        { "an empty view", 4000, 4000 },
        { "a view upside down", 4000, 3000 },
        { "everything again", -inf, inf },
        { "the end again", 6000, 6600 },
    };
    for (const auto &v : views) {
        view(v.top, v.bottom);
        expectAsVisited(v.name);
    }
}

TEST_F(BlocksInViewTest, ShowsTheBlocksAVisitOfAllShowsAsBlocksChange)
{
    view(3000, 3600);
    expectAsVisited("the middle");

    block(blocks() - 1)->setHeight(900);
    expectAsVisited("the last block grew");
    addBlock(50);
    expectAsVisited("a block added at the end");
    // Block 2 starts at 60 + 12 + 97 + 12 = 181 and was 134 tall. It now ends at 2181 and pushes
    // every later block down by 1866.
    block(2)->setHeight(2000);
    expectAsVisited("a block far above the view grew into it");
    block(2)->setHeight(10);
    expectAsVisited("and shrank again");
    addBlock(700, block(5));
    expectAsVisited("a block inserted above the view");
    delete block(3);
    expectAsVisited("a block above the view removed");
    delete block(blocks() / 2);
    expectAsVisited("a block near the view removed");
    // The block keeps its height but loses its room, so the blocks after it move up by that height
    // and one spacing.
    block(10)->setWidth(0);
    expectAsVisited("a block above the view without width");
    addBlock(300, block(12), 0);
    expectAsVisited("a block without parts");
    // The block added above took index 12, so this part goes to it. From now on its 300 and a
    // spacing count in the offsets.
    new QQuickItem(block(12));
    expectAsVisited("which was given a part");
    m_column->setProperty("spacing", 40.0);
    expectAsVisited("more spacing");
    // Many heights change before a single update, unlike the steps above, which change one block
    // at a time.
    for (qsizetype i = 0; i < blocks(); ++i)
        block(i)->setHeight(block(i)->height() * 1.5);
    expectAsVisited("every block taller (a narrower window)");
    // Deletes from the front, so the last three blocks are the ones that remain.
    while (blocks() > 3)
        delete block(0);
    expectAsVisited("all but three removed");
    delete block(0);
    delete block(0);
    delete block(0);
    // With no blocks the visit gives no hidden ones and no room, so the leading item must go back
    // to a height of 0.
    expectAsVisited("none left");
    addBlock(100);
    expectAsVisited("one again");
}

TEST_F(BlocksInViewTest, KeepsTheFocusedBlockShown)
{
    view(6000, 6600);
    // The focus goes to a part, while the expectation names the block around it. `m_focused` is
    // used only by visitAll; BlocksInView has to find the focus for itself.
    QQuickItem *far = block(1)->childItems().constFirst();
    far->forceActiveFocus();
    if (m_window->activeFocusItem() != far)
        GTEST_SKIP() << "this platform gives no item the active focus";
    m_focused = block(1);
    expectAsVisited("a block far above the view has the focus");
    view(3000, 3600);
    expectAsVisited("the view moved");
    // Lies outside the column, so no block holds the focus once it has it.
    auto *elsewhere = new QQuickItem(m_window->contentItem());
    elsewhere->forceActiveFocus();
    ASSERT_EQ(m_window->activeFocusItem(), elsewhere);
    m_focused = nullptr;
    expectAsVisited("the focus left");
}

TEST_F(BlocksInViewTest, ShowsTheBlocksAVisitOfAllShowsThroughRandomChanges)
{
    // Negative spacing makes the offsets go back: the blocks are then found by a visit too.
    QRandomGenerator random(15);
    for (int step = 0; step < 400; ++step) {
        const qsizetype count = blocks();
        const qsizetype at = count > 0 ? random.bounded(int(count)) : 0;
        switch (random.bounded(8)) {
        case 0:
        case 1: {
            // Tops run from -1000 to just under 8000, so views fall before, within and after the
            // blocks. The bounds are doubles, so the edges need not be whole numbers.
            const qreal top = random.bounded(9000.0) - 1000;
            view(top, top + random.bounded(800.0));
            break;
        }
        case 2:
            if (count > 0)
                block(count - 1)->setHeight(block(count - 1)->height() + random.bounded(40));
            break;
        case 3:
            // Adds blocks with zero, one or two parts and heights from 0 to 299, so some have no
            // height and some are passed over by the visit.
            addBlock(random.bounded(300), count > 0 && random.bounded(2) ? block(at) : nullptr,
                random.bounded(3));
            break;
        case 4:
            if (count > 10)
                delete block(at);
            break;
        case 5:
            if (count > 0)
                block(at)->setHeight(random.bounded(3) == 0 ? 0 : random.bounded(400));
            break;
        case 6:
            if (count > 0)
                block(at)->setWidth(random.bounded(4) == 0 ? 0 : 400);
            break;
        case 7:
            // With -150, a block 100 tall at offset 0 puts the next one at -50, above its own
            // start, so offsets no longer rise with the index.
            m_column->setProperty("spacing", random.bounded(10) == 0 ? -150.0 : 12.0);
            break;
        }
        expectAsVisited(qPrintable(QStringLiteral("step %1").arg(step)));
        if (HasFailure())
            return;
    }
}

} // namespace blocks_in_view_test
