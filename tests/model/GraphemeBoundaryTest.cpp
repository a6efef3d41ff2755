/*
 * Checks where user-perceived characters begin and end in a QString, with positions counted in
 * UTF-16 code units.
 */
#include "model/Graphemes.h"

#include <gtest/gtest.h>

using namespace kestrove::model;

TEST(Graphemes, BoundariesAndClusterEnds)
{
    const QString text = QString::fromUtf8("ab\r\ne\u0301\U0001F1EB\U0001F1F7x");
    // a | b | CR LF | e + accent | flag (two regional indicators, four code units) | x
    EXPECT_EQ(graphemeEnd(text, 0), 1);
    EXPECT_EQ(graphemeEnd(text, 2), 4);
    EXPECT_EQ(graphemeEnd(text, 4), 6);
    EXPECT_EQ(graphemeEnd(text, 6), 10);
    EXPECT_EQ(graphemeEnd(text, 10), 11);
    // At the end of the text the position stays put and does not run past it.
    EXPECT_EQ(graphemeEnd(text, 11), 11);
    for (const qsizetype at : { 0, 1, 2, 4, 6, 10, 11 })
        EXPECT_TRUE(isGraphemeBoundary(text, at)) << at;
    for (const qsizetype at : { 3, 5, 7, 8, 9 })
        EXPECT_FALSE(isGraphemeBoundary(text, at)) << at;
    EXPECT_EQ(graphemeCount(text), 6);
    // CR LF counts once, a lone CR or LF once each: a, CR LF, b, CR, c, LF.
    EXPECT_EQ(graphemeCount(QStringLiteral("a\r\nb\rc\n")), 6);
}
