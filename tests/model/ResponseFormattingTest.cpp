#include "model/ResponseFormatting.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace kestrove::model;
using Type = ResponseBlock::Type;

namespace {

// One line per block, so a table of cases reads like the answer it describes.
QString describe(const ResponseBlock &block)
{
    const auto &k = block.kind;
    switch (k.type) {
    case Type::heading:
        return QStringLiteral("heading %1: %2").arg(k.level).arg(block.text);
    case Type::bullet:
        return QStringLiteral("bullet %1: %2").arg(k.depth).arg(block.text);
    case Type::numbered:
        return QStringLiteral("numbered %1 %2: %3").arg(k.number).arg(k.depth).arg(block.text);
    case Type::checklist:
        return QStringLiteral("checklist %1 %2: %3")
            .arg(QString(k.checked ? u'x' : u' '))
            .arg(k.depth)
            .arg(block.text);
    case Type::code:
        return QStringLiteral("code %1: %2")
            .arg(k.language.value_or(QStringLiteral("-")), block.text);
    case Type::table: {
        QStringList rows { k.table.headers.join(u'|') };
        for (const QStringList &row : k.table.rows)
            rows.append(row.join(u'|'));
        return QStringLiteral("table ") + rows.join(QStringLiteral(" / "))
            + (block.text.isEmpty() ? "" : "!");
    }
    case Type::paragraph:
        return QStringLiteral("paragraph: ") + block.text;
    case Type::quote:
        return QStringLiteral("quote: ") + block.text;
    case Type::divider:
        return QStringLiteral("divider") + (block.text.isEmpty() ? "" : "!");
    }
    return {};
}

QStringList parse(const QString &text)
{
    QStringList lines;
    for (const ResponseBlock &block : ResponseFormatting::blocks(text))
        lines.append(describe(block));
    return lines;
}

struct Case
{
    const char *name;
    const char *input;
    QStringList blocks;
};

const Case kCases[] = {
    { "mixed answer",
        // clang-format off
        "## Title\n\nSome *text*\nmore\n- [x] done\n  - [ ] todo\n7) seven\n> quote\n"
        "* * *\n```swift\nlet a = 1\n\n# no\n```\n"
        "| a | b |\n|:---|---:|\n| 1 | 2 |\n| 3 | 4 | 5 |\ntail",
        // clang-format on
        { "heading 2: Title", "paragraph: Some *text* more", "checklist x 0: done",
            "checklist   1: todo", "numbered 7 0: seven", "quote: quote", "divider",
            "code swift: let a = 1\n\n# no", "table a|b / 1|2", "paragraph: | 3 | 4 | 5 | tail" } },
    { "empty", "", {} },
    { "only blank", " \n\t\n\u2028  ", {} },
    { "heading needs a space", "#Title", { "paragraph: #Title" } },
    { "seven hashes", "####### x", { "paragraph: ####### x" } },
    { "lone hash", "#", { "paragraph: #" } },
    { "heading keeps its text", "###   Deep ##", { "heading 3:   Deep ##" } },
    { "heading tab is no space", "#\tx", { "paragraph: #\tx" } },
    { "broken task box", "- [] x", { "bullet 0: [] x" } },
    { "bare task box", "- [ ]", { "bullet 0: [ ]" } },
    { "checked capital", "* [X] Ship", { "checklist x 0: Ship" } },
    { "empty task item", "- [ ] \t", { "bullet 0: [ ]" } },
    { "plus and dot bullets", "+ plus\n\u2022 dot", { "bullet 0: plus", "bullet 0: dot" } },
    // The answer as a whole is trimmed first, so the first line's indentation goes.
    { "depths", "    - first\n    - four\n\t- tab\n            - twelve\n   - three",
        { "bullet 0: first", "bullet 2: four", "bullet 2: tab", "bullet 6: twelve",
            "bullet 1: three" } },
    { "table without rows", "a|b\n---|---", { "table a|b" } },
    { "two hyphens are no separator", "|a|b|\n|--|--|", { "paragraph: |a|b| |--|--|" } },
    { "table not on the last line", "| a | b |", { "paragraph: | a | b |" } },
    { "one cell between pipes", "| a |\n| --- |", { "paragraph: | a | | --- |" } },
    { "table row read again", "a | b\n:---: | ---\nx | y\n# Next",
        { "table a|b / x|y", "heading 1: Next" } },
    { "empty cells kept", "a||b\n---|---|---\n1||2\n1||",
        { "table a||b / 1||2", "paragraph: 1||" } },
    { "dividers", "---\n_ _ _\n- - -\n-*-\n--",
        { "divider", "divider", "divider", "paragraph: -*- --" } },
    { "numbered", "1. one\n2)two\n3.\n  10. ten\n99999999999999999999. big",
        { "numbered 1 0: one", "paragraph: 2)two 3.", "numbered 10 1: ten",
            "paragraph: 99999999999999999999. big" } },
    { "non-ASCII digits", "\u0661. x", { "paragraph: \u0661. x" } },
    { "quotes", ">no space\n>\n> two", { "quote: no space", "quote: ", "quote: two" } },
    { "unclosed fence", "text\n```\n  - kept\n| a | b |",
        { "paragraph: text", "code -:   - kept\n| a | b |" } },
    { "fence on the last line", "text\n```py", { "paragraph: text", "code py: " } },
    { "closing fence language ignored", "```\nx\n```js\nafter",
        { "code -: x", "paragraph: after" } },
    { "blank line splits paragraphs", "one\ntwo\n\nthree",
        { "paragraph: one two", "paragraph: three" } },
    { "lone CR and CR LF", "a\rb\r\n\r\nc", { "paragraph: a b", "paragraph: c" } },
    { "other line ends", "a\u2028b\u0085\u0085c", { "paragraph: a b", "paragraph: c" } },
    { "combining mark after the marker space", "- \u0301x", { "paragraph: - \u0301x" } },
    { "combining mark on the hash", "#\u0301 x", { "paragraph: #\u0301 x" } },
};

} // namespace

TEST(ResponseFormatting, BlocksFollowTheLineRules)
{
    for (const Case &c : kCases)
        EXPECT_EQ(parse(QString::fromUtf8(c.input)), c.blocks) << c.name;
}

TEST(ResponseFormatting, EqualityIgnoresIdentifiers)
{
    const QString answer = QStringLiteral("# A\n\ntext\n- b");
    const auto first = ResponseFormatting::blocks(answer);
    const auto second = ResponseFormatting::blocks(answer);
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first, second);
    for (qsizetype i = 0; i < first.size(); ++i)
        EXPECT_NE(first.at(i).id, second.at(i).id);
    EXPECT_NE(ResponseBlock(ResponseBlock::Kind::heading(1), QStringLiteral("A")),
        ResponseBlock(ResponseBlock::Kind::heading(2), QStringLiteral("A")));
    EXPECT_NE(ResponseBlock(ResponseBlock::Kind::code(std::nullopt), QString()),
        ResponseBlock(ResponseBlock::Kind::code(QString()), QString()));
}

namespace {

// A sentence of exactly `length` characters, starting with a capital and ending in ".".
QString sentence(qsizetype length, QChar letter = u'a')
{
    return QStringLiteral("S") + QString(length - 2, letter) + u'.';
}

QList<qsizetype> paragraphLengths(const QString &text)
{
    QList<qsizetype> lengths;
    for (const ResponseBlock &block : ResponseFormatting::blocks(text)) {
        EXPECT_EQ(block.kind.type, Type::paragraph);
        lengths.append(block.text.size());
    }
    return lengths;
}

} // namespace

TEST(ResponseFormatting, DenseAnswersBecomeParagraphs)
{
    const QString line = sentence(181) + u' ' + sentence(139) + u' ' + sentence(100);
    EXPECT_EQ(paragraphLengths(line), (QList<qsizetype> { 321, 100 }));
    // CR LF is a line end like LF: two lines still make one dense run.
    const QString split
        = sentence(181) + QStringLiteral("\r\n") + sentence(139) + u' ' + sentence(100);
    EXPECT_EQ(paragraphLengths(split), (QList<qsizetype> { 321, 100 }));
    // An opening sentence of 180 characters stands alone.
    EXPECT_EQ(paragraphLengths(sentence(180) + u' ' + sentence(100) + u' ' + sentence(100)),
        (QList<qsizetype> { 180, 201 }));

    // 340 characters stay whole; 341 split.
    const QString whole = sentence(170) + u' ' + sentence(169);
    ASSERT_EQ(whole.size(), 340);
    EXPECT_EQ(ResponseFormatting::structureDenseResponse(whole), whole);
    EXPECT_EQ(ResponseFormatting::structureDenseResponse(sentence(170) + u' ' + sentence(170)),
        sentence(170) + QStringLiteral("\n\n") + sentence(170));
    // Length is counted in characters: accented letters made of two code points count once.
    const QString accented = sentence(170, u'e').replace(u'e', QStringLiteral("e\u0301")) + u' '
        + sentence(170, u'e').replace(u'e', QStringLiteral("e\u0301"));
    EXPECT_EQ(
        ResponseFormatting::structureDenseResponse(accented).count(QStringLiteral("\n\n")), 1);
    const QString accentedShort = sentence(170, u'e').replace(u'e', QStringLiteral("e\u0301"))
        + u' ' + sentence(169, u'e').replace(u'e', QStringLiteral("e\u0301"));
    EXPECT_EQ(ResponseFormatting::structureDenseResponse(accentedShort), accentedShort);
}

TEST(ResponseFormatting, DensePassLeavesLaidOutAnswersAlone)
{
    const QString body = sentence(200) + u' ' + sentence(200);
    for (const QString &text :
        { QStringLiteral("# ") + body, QStringLiteral("- ") + body, QStringLiteral("* ") + body,
            QStringLiteral("> ") + body, QStringLiteral("| ") + body, QStringLiteral("```") + body,
            body + QStringLiteral("\n\nEnd."), QStringLiteral("a\nb\nc\n") + body }) {
        EXPECT_EQ(ResponseFormatting::structureDenseResponse(text), text)
            << text.left(20).toStdString();
    }
    // Numbered items and "+" bullets do not keep an answer from being restructured.
    EXPECT_NE(ResponseFormatting::structureDenseResponse(QStringLiteral("1. ") + body),
        QStringLiteral("1. ") + body);
    EXPECT_NE(ResponseFormatting::structureDenseResponse(QStringLiteral("+ ") + body),
        QStringLiteral("+ ") + body);
}

TEST(ResponseFormatting, GluedSentencesSeparateOutsideCodeAndAddresses)
{
    const QString filler = QString(340, u'x');
    const QString text
        = QStringLiteral("Done.Then we ran `Foo.Bar` and read https://example.com/Docs.Html "
                         "and www.test.org/A.Page too!Next ")
        + filler;
    const QString dense = ResponseFormatting::structureDenseResponse(text);
    EXPECT_TRUE(dense.startsWith(
        QStringLiteral("Done.\n\nThen we ran `Foo.Bar` and read "
                       "https://example.com/Docs.Html and www.test.org/A.Page too!\n\nNext ")))
        << dense.toStdString();
    // An unclosed backtick protects nothing.
    const QString unclosed = ResponseFormatting::structureDenseResponse(
        QStringLiteral("A `b.Cee ") + filler + QStringLiteral(" x.Yes"));
    EXPECT_TRUE(unclosed.startsWith(QStringLiteral("A `b.\n\nCee "))) << unclosed.toStdString();
}
