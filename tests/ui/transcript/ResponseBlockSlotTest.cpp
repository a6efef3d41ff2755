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
    QSignalSpy table(&slot, &ResponseBlockSlot::tableChanged);

    block.html = QStringLiteral("One more");
    slot.setBlock(block);
    EXPECT_EQ(slot.html(), QStringLiteral("One more"));
    EXPECT_EQ(html.count(), 1);
    EXPECT_EQ(kind.count() + code.count() + table.count(), 0);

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
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(slot.type(), QStringLiteral("code"));
    EXPECT_EQ(slot.indent(), 0);
    EXPECT_TRUE(slot.html().isEmpty());
    EXPECT_EQ(slot.language(), QStringLiteral("PYTHON"));
}
