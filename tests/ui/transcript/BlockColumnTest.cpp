// The answer's column of blocks places its children as Qt Quick's Column does, after any run
// of changes (children added anywhere, removed, grown, narrowed to nothing, hidden, shown, the
// spacing changed, the column hidden and shown), though it places only what changed.
#include "ui/transcript/BlockColumn.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrove::ui::transcript;

namespace block_column_test {

// The column's layout run at once, as the window's next polish would run it.
struct PlacedColumn : BlockColumn
{
    using BlockColumn::BlockColumn;
    // QQuickItem declares updatePolish protected, so it takes a derived type to call it. Calling
    // it directly means the tests need neither a shown window nor a rendered frame.
    void layOut() { updatePolish(); }
};

// Two columns hold the same children in the same order, one Qt's own and one under test. Children
// are paired by index alone, so a change made to only one column would make the next comparison
// pair unrelated children.
class BlockColumnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_window = std::make_unique<QQuickWindow>();
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nColumn {}", QUrl());
        // create() hands ownership to the caller and setParentItem below sets only the visual
        // parent, so the window does not delete this item; TearDown has to.
        m_qtColumn = qobject_cast<QQuickItem *>(component.create());
        ASSERT_NE(m_qtColumn, nullptr) << qPrintable(component.errorString());
        m_qtColumn->setParentItem(m_window->contentItem());
        m_column = new PlacedColumn(m_window->contentItem());
        setSpacing(12);
        // 37 and 90 share no factor, so the thirty heights all differ: child 0 is 20 tall, child 1
        // is 57, child 3 is 20 + 111 % 90 = 41.
        for (int i = 0; i < 30; ++i)
            add(i, 20 + (i * 37) % 90);
        expectAsQtPlaces("built");
    }

    // Runs even when the assertion in SetUp failed; the pointer is then null and the delete does
    // nothing.
    void TearDown() override { delete m_qtColumn; }

    void setSpacing(qreal spacing)
    {
        m_qtColumn->setProperty("spacing", spacing);
        m_column->setSpacing(spacing);
    }

    // A child of `height` at `index` in both columns (as a repeater stacks a new delegate).
    void add(qsizetype index, qreal height)
    {
        // A new child joins at the end, so the list is taken before it is created and `index`
        // counts in the old order. An index equal to the old size leaves the child last. The width
        // depends only on the index (index 8 gives 300 + 56 % 50 = 306), so both columns get equal
        // children.
        for (QQuickItem *column : { m_qtColumn, static_cast<QQuickItem *>(m_column) }) {
            const QList<QQuickItem *> before = column->childItems();
            auto *child = new QQuickItem(column);
            child->setWidth(300 + (index * 7) % 50);
            child->setHeight(height);
            if (index < before.size())
                child->stackBefore(before.at(index));
        }
    }

    // The callable runs twice, once per column, so it must do the same both times: random values
    // are drawn before the call and captured. It may delete the child, since the list it came from
    // is a temporary copy.
    template <typename Change> void change(qsizetype index, Change &&changeChild)
    {
        changeChild(m_qtColumn->childItems().at(index));
        changeChild(m_column->childItems().at(index));
    }

    qsizetype count() const { return m_column->childItems().size(); }

    void expectAsQtPlaces(const std::string &step)
    {
        SCOPED_TRACE(step);
        // Qt's Column also puts its layout off until the next polish. forceLayout runs it now, and
        // goes by name because the column is held as a plain QQuickItem.
        QMetaObject::invokeMethod(m_qtColumn, "forceLayout");
        m_column->layOut();
        const QList<QQuickItem *> expected = m_qtColumn->childItems();
        const QList<QQuickItem *> placed = m_column->childItems();
        ASSERT_EQ(placed.size(), expected.size());
        // Children that a layout skips are compared too, so the place where a skipped child is
        // left has to match. Exact equality holds because these tests use whole numbers for
        // heights and spacing.
        for (qsizetype i = 0; i < placed.size(); ++i)
            EXPECT_EQ(placed.at(i)->y(), expected.at(i)->y()) << "child " << i;
        EXPECT_EQ(m_column->implicitHeight(), m_qtColumn->implicitHeight());
        EXPECT_EQ(m_column->implicitWidth(), m_qtColumn->implicitWidth());
    }

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_qtColumn = nullptr;
    PlacedColumn *m_column = nullptr;
};

TEST_F(BlockColumnTest, PlacesItsChildrenAsQtsColumnAfterEveryChange)
{
    // The fixed seed repeats the same sequence on every run, so the step number in a failure is
    // enough to find it again.
    QRandomGenerator random(71);
    for (int step = 0; step < 400; ++step) {
        const qsizetype at = count() > 0 ? random.bounded(int(count())) : 0;
        std::string name;
        switch (random.bounded(9)) {
        case 0:
            name = "added";
            add(random.bounded(int(count()) + 1), 10 + random.bounded(120));
            break;
        case 1:
            // Removal needs five children, so at least four remain and `at` always names a real
            // child. The skipped step is not compared either.
            if (count() < 5)
                continue;
            name = "removed";
            change(at, [](QQuickItem *child) { delete child; });
            break;
        case 2:
        case 3: {
            name = "grown";
            const qreal by = 1 + random.bounded(40);
            change(at, [by](QQuickItem *child) { child->setHeight(child->height() + by); });
            break;
        }
        case 4: {
            name = "resized to nothing or back";
            // A child of no width or no height takes neither room nor spacing in a Column, so
            // going to 0 closes its gap and 30 opens one again.
            const qreal height = random.bounded(2) == 0 ? 0 : 30;
            change(at, [height](QQuickItem *child) { child->setHeight(height); });
            break;
        }
        case 5: {
            name = "narrowed to nothing or back";
            // Widths of 310 to 409 can exceed the 349 that add() gives at most, so this also moves
            // the widest child and with it the implicit width.
            const qreal width = random.bounded(2) == 0 ? 0 : 310 + random.bounded(100);
            change(at, [width](QQuickItem *child) { child->setWidth(width); });
            break;
        }
        case 6: {
            name = "hidden or shown";
            const bool visible = random.bounded(2) == 0;
            change(at, [visible](QQuickItem *child) { child->setVisible(visible); });
            break;
        }
        case 7:
            name = "spacing";
            setSpacing(random.bounded(3) * 6);
            break;
        case 8:
            // Hidden, the column places nothing until it is shown again.
            name = "changed while the columns were hidden";
            m_qtColumn->setVisible(false);
            m_column->setVisible(false);
            // Laid out while hidden and before the changes below, so those changes must still be
            // remembered when the column is shown. The child grown at `at` then moves to at + 1
            // when the new one is stacked before it.
            m_column->layOut();
            change(at, [](QQuickItem *child) { child->setHeight(child->height() + 9); });
            add(at, 44);
            m_qtColumn->setVisible(true);
            m_column->setVisible(true);
            break;
        }
        expectAsQtPlaces(std::to_string(step) + ": " + name);
        // A failed ASSERT inside the helper returns only from the helper, so the test has to stop
        // itself here.
        if (HasFailure())
            return;
    }
}

TEST_F(BlockColumnTest, AnnouncesEachLayoutAndLaysOutOnlyWhenSomethingChanged)
{
    // SetUp has already laid the column out, so the spy starts with nothing pending and a count of
    // zero.
    QSignalSpy placed(m_column, &BlockColumn::positioningComplete);
    m_column->layOut();
    EXPECT_EQ(placed.count(), 0) << "nothing changed since the last layout";

    QQuickItem *last = m_column->childItems().constLast();
    const qreal lastY = last->y();
    // Child 3 goes from 41 to 61 tall. It lies above the last child, so the whole 20 must reach
    // that child's y.
    m_column->childItems().at(3)->setHeight(m_column->childItems().at(3)->height() + 20);
    m_column->layOut();
    EXPECT_EQ(placed.count(), 1);
    EXPECT_EQ(last->y(), lastY + 20);

    // The last child removed: the column ends where the one before it does.
    delete last;
    m_column->layOut();
    EXPECT_EQ(placed.count(), 2);
    const QQuickItem *end = m_column->childItems().constLast();
    // The height ends at the last child's lower edge, with no spacing after it.
    EXPECT_EQ(m_column->implicitHeight(), end->y() + end->height());
}

} // namespace block_column_test
