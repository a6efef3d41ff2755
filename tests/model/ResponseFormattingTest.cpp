/*
 * Pins how the text of an answer becomes blocks and styled runs, both read at once and read while
 * it grows. Small helpers flatten blocks and runs into short lines of text, so tables of inputs
 * and expected lines can cover the Markdown rules. Another group checks the step that breaks a
 * long unbroken answer into paragraphs before it is read. The streaming tests use the whole
 * reading as their reference: they cut a text at many places and require the incremental path to
 * give the same result at each cut tried.
 */
#include "model/ResponseFormatting.h"
#include "model/ResponseStream.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace kestrove::model;
using Type = ResponseBlock::Type;

namespace {

// Declared ahead because describe calls it before its definition.
QString describeKind(const ResponseBlock &block);

// One line per block, so a table of cases reads like the answer it describes; a block inside
// list items or quotes ends with where it stands ("@1" one item in, ">1" one quote in).
QString describe(const ResponseBlock &block)
{
    QString line = describeKind(block);
    // List items already print their depth in describeKind, so the "@" suffix is left to the other
    // kinds, such as code or a paragraph inside an item.
    const bool item = block.kind.type == Type::bullet || block.kind.type == Type::numbered
        || block.kind.type == Type::checklist;
    if (!item && block.kind.indent > 0)
        line += QStringLiteral(" @%1").arg(block.kind.indent);
    // A quote at level one goes without the suffix, since its kind already says so: "> a" reads
    // "quote: a". A second level reads "quote: b >2", and a bullet inside a quote reads "bullet 0:
    // a >1".
    if (block.kind.quoteLevel > 0
        && !(block.kind.type == Type::quote && block.kind.quoteLevel == 1))
        line += QStringLiteral(" >%1").arg(block.kind.quoteLevel);
    return line;
}

// Prints the fields that matter to each kind and leaves out the rest, so a case fails only on
// values its line can show. Nesting inside items and quotes is added by describe.
QString describeKind(const ResponseBlock &block)
{
    const auto &k = block.kind;
    switch (k.type) {
    case Type::heading:
        return QStringLiteral("heading %1: %2").arg(k.level).arg(block.text);
    // Depth counts from 0 at the outermost list.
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
        // A block without a language prints "-", which keeps it apart from one whose language is
        // an empty string. Both values go into a single arg call, so a "%" in the first cannot be
        // taken for the place of the second.
        return QStringLiteral("code %1: %2")
            .arg(k.language.value_or(QStringLiteral("-")), block.text);
    case Type::table: {
        // The header is the first row of the line, cells are joined by "|" and rows by " / ". A
        // table with no rows is just its header, as in "table a|b".
        QStringList rows { k.table.headers.join(u'|') };
        for (const QStringList &row : k.table.rows)
            rows.append(row.join(u'|'));
        // A table's content belongs in its cells. A "!" at the end exposes a table block that also
        // carries text, so expected lines without it check that the text is empty.
        return QStringLiteral("table ") + rows.join(QStringLiteral(" / "))
            + (block.text.isEmpty() ? "" : "!");
    }
    case Type::paragraph:
        return QStringLiteral("paragraph: ") + block.text;
    case Type::quote:
        return QStringLiteral("quote: ") + block.text;
    case Type::divider:
        // The same mark as for tables: a divider is expected to carry no text.
        return QStringLiteral("divider") + (block.text.isEmpty() ? "" : "!");
    }
    // Reached only for a type outside the cases above. The empty line then differs from the
    // expected ones.
    return {};
}

// Gives one line per block in reading order, so comparing the lists checks the count and the order
// of blocks as well as their content. Text without content gives an empty list.
QStringList parse(const QString &text)
{
    QStringList lines;
    for (const ResponseBlock &block : ResponseFormatting::blocks(text))
        lines.append(describe(block));
    return lines;
}

struct Case
{
    // Printed when the case fails, since the input itself may be long or blank.
    const char *name;
    // Read as UTF-8, which lets the cases write special line ends and combining marks as escapes.
    const char *input;
    QStringList blocks;
};

// The answer reads as CommonMark with GitHub's tables and task lists.
const Case kCases[] = {
    { "mixed answer",
        // clang-format off
        "## Title\n\nSome *text*\nmore\n- [x] done\n  - [ ] todo\n7) seven\n> quote\n"
        "* * *\n```swift\nlet a = 1\n\n# no\n```\n"
        "| a | b |\n|:---|---:|\n| 1 | 2 |\n| 3 | 4 | 5 |\ntail",
        // clang-format on
        // A table row with a cell too many drops it; a line after the rows is one more row.
        { "heading 2: Title", "paragraph: Some text more", "checklist x 0: done",
            "checklist   1: todo", "numbered 7 0: seven", "quote: quote", "divider",
            "code swift: let a = 1\n\n# no", "table a|b / 1|2 / 3|4 / tail|" } },
    { "empty", "", {} },
    { "only blank", " \n\t\n\u2028  ", {} },
    { "heading needs a space", "#Title", { "paragraph: #Title" } },
    { "seven hashes", "####### x", { "paragraph: ####### x" } },
    { "lone hash is an empty heading", "#", { "heading 1: " } },
    { "heading drops its closing hashes", "###   Deep ##", { "heading 3: Deep" } },
    { "heading tab is a space", "#\tx", { "heading 1: x" } },
    { "broken task box", "- [] x", { "bullet 0: [] x" } },
    { "bare task box is an empty task", "- [ ]", { "checklist   0: " } },
    { "checked capital", "* [X] Ship", { "checklist x 0: Ship" } },
    { "empty task item", "- [ ] \t", { "checklist   0: " } },
    { "plus bullets", "+ plus\n+ more", { "bullet 0: plus", "bullet 0: more" } },
    { "a bullet character is text", "+ plus\n\u2022 dot", { "bullet 0: plus \u2022 dot" } },
    // The answer as a whole is trimmed first, so the first line's indentation goes; depth is
    // the nesting the indentation makes, a tab counting as four columns.
    { "depths", "    - first\n    - four\n\t- tab\n   - three\n      - deeper",
        { "bullet 0: first", "bullet 1: four", "bullet 1: tab", "bullet 1: three",
            "bullet 2: deeper" } },
    { "table without rows", "a|b\n---|---", { "table a|b" } },
    { "short separators make a table", "|a|b|\n|:--|--:|", { "table a|b" } },
    { "table not on the last line", "| a | b |", { "paragraph: | a | b |" } },
    { "one column between pipes", "| a |\n| --- |", { "table a" } },
    // md4c takes the separator's cell count (GitHub would read no table).
    { "a separator with fewer cells", "| a | b |\n| --- |", { "table a" } },
    { "table ends at a blank line", "a | b\n:---: | ---\nx | y\n\n# Next",
        { "table a|b / x|y", "heading 1: Next" } },
    // md4c reads on to the blank line (GitHub would end the table at the heading).
    { "a heading right after a table", "a | b\n:---: | ---\nx | y\n# Next",
        { "table a|b / x|y / # Next|" } },
    { "missing cells are empty", "a | | b\n---|---|---\n1 | | 2\n1 |",
        { "table a||b / 1||2 / 1||" } },
    { "dividers", "---\n_ _ _\n- - -\n\n-*-\n\n--",
        { "divider", "divider", "divider", "paragraph: -*-", "paragraph: --" } },
    { "hyphens under a line make a heading", "Title\n---", { "heading 2: Title" } },
    // Items count on from the first number written: "3." and "10." are the second and third.
    { "numbered", "1. one\n2)two\n3.\n  10. ten\n99999999999999999999. big",
        { "numbered 1 0: one 2)two",
            "numbered 2 0: ", "numbered 3 0: ten 99999999999999999999. big" } },
    { "a list may start at 7", "7. seven\n8. eight",
        { "numbered 7 0: seven", "numbered 8 0: eight" } },
    { "non-ASCII digits", "\u0661. x", { "paragraph: \u0661. x" } },
    { "quotes", ">no space\n>\n> two", { "quote: no space", "quote: two" } },
    { "unclosed fence", "text\n```\n  - kept\n| a | b |",
        { "paragraph: text", "code -:   - kept\n| a | b |" } },
    { "fence on the last line", "text\n```py", { "paragraph: text", "code py: " } },
    { "a closing fence has no language", "```\nx\n```js\nafter", { "code -: x\n```js\nafter" } },
    { "language is the first word", "```python title=x\npass\n```", { "code python: pass" } },
    { "blank line splits paragraphs", "one\ntwo\n\nthree",
        { "paragraph: one two", "paragraph: three" } },
    { "lone CR and CR LF", "a\rb\r\n\r\nc", { "paragraph: a b", "paragraph: c" } },
    { "other line ends", "a\u2028b\u0085\u0085c", { "paragraph: a b", "paragraph: c" } },
    { "tabulation and page ends", "a\vb\f\u2029c", { "paragraph: a b", "paragraph: c" } },
    { "combining mark after the marker space", "- \u0301x", { "bullet 0: \u0301x" } },
    { "combining mark on the hash", "#\u0301 x", { "paragraph: #\u0301 x" } },
};

// What the old line-by-line reading got wrong in everyday answers.
const Case kEverydayAnswers[] = {
    { "a list item's wrapped line stays in the item", "1. Open the file\nand save it\n- a\n  b",
        { "numbered 1 0: Open the file and save it", "bullet 0: a b" } },
    { "code under a numbered step",
        "1. Install:\n\n   ```sh\n   npm install\n     --save\n   ```\n2. Run",
        { "numbered 1 0: Install:", "code sh: npm install\n  --save @1", "numbered 2 0: Run" } },
    { "an escaped pipe in a cell", "| a | b |\n|---|---|\n| x \\| y | z |\n| 1 | 2 |",
        { "table a|b / x | y|z / 1|2" } },
    { "a separator of colons and two hyphens", "| a | b |\n|:--|:--|\n| 1 | 2 |",
        { "table a|b / 1|2" } },
    { "a four-backtick fence around a three-backtick one", "````md\n```js\nx\n```\n````\nafter",
        { "code md: ```js\nx\n```", "paragraph: after" } },
    { "strong around a code span with asterisks", "**Glob `**/*.ts` matches**",
        { "paragraph: Glob **/*.ts matches" } },
    { "entities", "&lt;div&gt; &amp; &copy; &#35; &#x2014; &nosuch;",
        { "paragraph: <div> & \u00a9 # \u2014 &nosuch;" } },
    { "HTML is text", "<div>\n<b>x</b>\n</div>", { "paragraph: <div> <b>x</b> </div>" } },
    { "nested lists", "- a\n  - b\n    - c\n- d",
        { "bullet 0: a", "bullet 1: b", "bullet 2: c", "bullet 0: d" } },
    { "a table in a quote", "> Note:\n>\n> | a | b |\n> |---|---|\n> | 1 | 2 |",
        { "quote: Note:", "table a|b / 1|2 >1" } },
    { "a list in a quote", "> - a\n> - b", { "bullet 0: a >1", "bullet 0: b >1" } },
    { "a quote in a quote", "> a\n>> b", { "quote: a", "quote: b >2" } },
    { "a nested quote", "> a\n>\n>> b", { "quote: a", "quote: b >2" } },
    { "a second paragraph in an item", "- one\n\n  more\n- two",
        { "bullet 0: one", "paragraph: more @1", "bullet 0: two" } },
    { "an item that begins with code", "- ```\n  x\n  ```", { "bullet 0: ", "code -: x @1" } },
    { "indented code", "text\n\n    code\n      more",
        { "paragraph: text", "code -: code\n  more" } },
    { "setext heading", "Title\n=====\nbody", { "heading 1: Title", "paragraph: body" } },
    { "hard break", "one  \ntwo\\\nthree", { "paragraph: one\ntwo\nthree" } },
    { "image shows its description", "![a chart](https://example.com/c.png)",
        { "paragraph: a chart" } },
};

} // namespace

// The cases cover where a marker counts and where it stays text. In "1. one\n2)two" the second
// line has no space after its marker, so it is no item and joins the first: "numbered 1 0: one
// 2)two". EXPECT lets the remaining cases run after a failure.
TEST(ResponseFormatting, BlocksFollowTheLineRules)
{
    for (const Case &c : kCases)
        EXPECT_EQ(parse(QString::fromUtf8(c.input)), c.blocks) << c.name;
}

// Covers structure inside structure. In the numbered step the fence stands three columns in, and
// that much is taken off each code line: five spaces before "--save" leave two. The suffix "@1"
// shows that the code belongs to the step, and the next item still counts as 2.
TEST(ResponseFormatting, EverydayAnswersReadAsMarkdown)
{
    for (const Case &c : kEverydayAnswers)
        EXPECT_EQ(parse(QString::fromUtf8(c.input)), c.blocks) << c.name;
}

// Equality covers kind and content but not the id, which is new with each reading. The other tests
// depend on this when they compare a streamed reading with a separate whole one.
TEST(ResponseFormatting, EqualityIgnoresIdentifiers)
{
    const QString answer = QStringLiteral("# A\n\ntext\n- b");
    const auto first = ResponseFormatting::blocks(answer);
    const auto second = ResponseFormatting::blocks(answer);
    // A heading, a paragraph and a bullet: the bullet needs no blank line before it. ASSERT,
    // because the loop below indexes both lists by this size.
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first, second);
    for (qsizetype i = 0; i < first.size(); ++i)
        EXPECT_NE(first.at(i).id, second.at(i).id);
    // The same text at another heading level is another block, so the kind's values take part in
    // the comparison.
    EXPECT_NE(ResponseBlock(ResponseBlock::Kind::heading(1), QStringLiteral("A")),
        ResponseBlock(ResponseBlock::Kind::heading(2), QStringLiteral("A")));
    // No language and an empty language are different values, and equality keeps them apart.
    EXPECT_NE(ResponseBlock(ResponseBlock::Kind::code(std::nullopt), QString()),
        ResponseBlock(ResponseBlock::Kind::code(QString()), QString()));
}

namespace {

// A sentence of exactly `length` characters, starting with a capital and ending in ".".
QString sentence(qsizetype length, QChar letter = u'a')
{
    // The capital and the full stop take two characters and the letter fills the rest, so
    // sentence(181) is "S", 179 letters and ".". The length must be at least 2, or the count
    // becomes negative.
    return QStringLiteral("S") + QString(length - 2, letter) + u'.';
}

// Reads the text whole and returns the size of each block, so a case can state where a dense
// answer was split without repeating the text. Sizes are in UTF-16 units, which equal characters
// for the plain letters used here.
QList<qsizetype> paragraphLengths(const QString &text)
{
    QList<qsizetype> lengths;
    for (const ResponseBlock &block : ResponseFormatting::blocks(text)) {
        // A block of another kind is reported, but its length is still collected, so the
        // comparison afterwards shows the complete list.
        EXPECT_EQ(block.kind.type, Type::paragraph);
        lengths.append(block.text.size());
    }
    return lengths;
}

} // namespace

TEST(ResponseFormatting, DenseAnswersBecomeParagraphs)
{
    // The whole line has 181 + 1 + 139 + 1 + 100 = 422 characters.
    const QString line = sentence(181) + u' ' + sentence(139) + u' ' + sentence(100);
    // The first two sentences share a paragraph, 181 + 1 + 139 = 321, and the third starts a new
    // one. At 181 characters the opening sentence is just too long to stand alone.
    EXPECT_EQ(paragraphLengths(line), (QList<qsizetype> { 321, 100 }));
    // CR LF is a line end like LF: two lines still make one dense run.
    const QString split
        = sentence(181) + QStringLiteral("\r\n") + sentence(139) + u' ' + sentence(100);
    // The line end is two characters in the source but a single space in the paragraph, so the
    // lengths are the same as above.
    EXPECT_EQ(paragraphLengths(split), (QList<qsizetype> { 321, 100 }));
    // An opening sentence of 180 characters stands alone.
    EXPECT_EQ(paragraphLengths(sentence(180) + u' ' + sentence(100) + u' ' + sentence(100)),
        (QList<qsizetype> { 180, 201 }));

    // 340 characters stay whole; 341 split.
    const QString whole = sentence(170) + u' ' + sentence(169);
    // 170 + 1 + 169 = 340 characters, the longest text left alone. The assertion guards the sum,
    // since the next check means nothing if the helper's lengths drift.
    ASSERT_EQ(whole.size(), 340);
    EXPECT_EQ(ResponseFormatting::structureDenseResponse(whole), whole);
    // One character more, 170 + 1 + 170 = 341, and the space between the sentences gives way to a
    // blank line.
    EXPECT_EQ(ResponseFormatting::structureDenseResponse(sentence(170) + u' ' + sentence(170)),
        sentence(170) + QStringLiteral("\n\n") + sentence(170));
    // Length is counted in characters: accented letters made of two code points count once.
    const QString accented = sentence(170, u'e').replace(u'e', QStringLiteral("e\u0301")) + u' '
        + sentence(170, u'e').replace(u'e', QStringLiteral("e\u0301"));
    // Each sentence is still 170 characters, but its 168 accented letters take two code units
    // each. The text is 341 characters, so it is split exactly once.
    EXPECT_EQ(
        ResponseFormatting::structureDenseResponse(accented).count(QStringLiteral("\n\n")), 1);
    const QString accentedShort = sentence(170, u'e').replace(u'e', QStringLiteral("e\u0301"))
        + u' ' + sentence(169, u'e').replace(u'e', QStringLiteral("e\u0301"));
    // This is the case that proves the count: the text is 340 characters but 338 + 1 + 336 = 675
    // code units. Counting units would split it; counting characters leaves it whole.
    EXPECT_EQ(ResponseFormatting::structureDenseResponse(accentedShort), accentedShort);
}

// An answer that already has a layout must pass through unchanged, because joining or splitting
// its lines would break the Markdown it uses.
TEST(ResponseFormatting, DensePassLeavesLaidOutAnswersAlone)
{
    // 200 + 1 + 200 = 401 characters, well over the 340 at which a plain text is split. So it is
    // the added mark or line that keeps each text below as it is.
    const QString body = sentence(200) + u' ' + sentence(200);
    // Covers a heading, two bullets, a quote, a table bar and a fence at the start, then a blank
    // line at the end, then four lines in place of one.
    for (const QString &text :
        { QStringLiteral("# ") + body, QStringLiteral("- ") + body, QStringLiteral("* ") + body,
            QStringLiteral("> ") + body, QStringLiteral("| ") + body, QStringLiteral("```") + body,
            body + QStringLiteral("\n\nEnd."), QStringLiteral("a\nb\nc\n") + body }) {
        // Names the case by its first 20 characters, which hold the mark; the rest is the same
        // long body.
        EXPECT_EQ(ResponseFormatting::structureDenseResponse(text), text)
            << text.left(20).toStdString();
    }
    // Numbered items and "+" bullets do not keep an answer from being restructured.
    EXPECT_NE(ResponseFormatting::structureDenseResponse(QStringLiteral("1. ") + body),
        QStringLiteral("1. ") + body);
    // Only asks that the text changes, and leaves open where the breaks go.
    EXPECT_NE(ResponseFormatting::structureDenseResponse(QStringLiteral("+ ") + body),
        QStringLiteral("+ ") + body);
}

// A sentence end followed directly by a capital counts as a break between sentences, except inside
// a code span or an address, where the same pattern is part of a name or a path.
TEST(ResponseFormatting, GluedSentencesSeparateOutsideCodeAndAddresses)
{
    // Alone as long as the longest text left whole, so with the words added the answer is sure to
    // be restructured.
    const QString filler = QString(340, u'x');
    const QString text
        = QStringLiteral("Done.Then we ran `Foo.Bar` and read https://example.com/Docs.Html "
                         "and www.test.org/A.Page too!Next ")
        + filler;
    const QString dense = ResponseFormatting::structureDenseResponse(text);
    // "Done.Then" and "too!Next" are separated, while "Foo.Bar", "Docs.Html" and "A.Page" keep
    // their dots. Only the start is compared, because the filler plays no part in the rule.
    EXPECT_TRUE(dense.startsWith(
        QStringLiteral("Done.\n\nThen we ran `Foo.Bar` and read "
                       "https://example.com/Docs.Html and www.test.org/A.Page too!\n\nNext ")))
        << dense.toStdString();
    // An unclosed backtick protects nothing.
    const QString unclosed = ResponseFormatting::structureDenseResponse(
        QStringLiteral("A `b.Cee ") + filler + QStringLiteral(" x.Yes"));
    // With no second backtick there is no code span, so "b.Cee" is split like ordinary words.
    // Treating the rest of the text as code would leave it glued.
    EXPECT_TRUE(unclosed.startsWith(QStringLiteral("A `b.\n\nCee "))) << unclosed.toStdString();
}

namespace {

// A block's runs as "styles:text->link", joined by "|"; styles are i, b, c and s.
QString describeRuns(const ResponseRuns &runs)
{
    // Letters are added in the fixed order i, b, c, s, whatever the nesting in the source, so
    // "***both***" reads "ib:both". A run without styles starts with a bare colon, and the arrow
    // appears only when there is a link.
    QStringList parts;
    for (const ResponseRun &run : runs) {
        QString styles;
        // Styles are bits that can be set together, so each is tested by itself and not as an
        // alternative to the others.
        if (run.styles & ResponseRun::emphasis)
            styles += u'i';
        if (run.styles & ResponseRun::strong)
            styles += u'b';
        if (run.styles & ResponseRun::code)
            styles += u'c';
        if (run.styles & ResponseRun::strikethrough)
            styles += u's';
        parts.append(styles + u':' + run.text
            + (run.link.isEmpty() ? QString() : QStringLiteral("->") + run.link));
    }
    return parts.join(u'|');
}

} // namespace

// Checks text, styles and links together, because a mark that closes one character too early shows
// only in how the text is divided. Spaces between two marked words belong to the plain run between
// them.
TEST(ResponseFormatting, InlineTextComesAsStyledRuns)
{
    struct RunCase
    {
        const char *input;
        const char *runs;
    };
    for (const RunCase &c :
        {
            RunCase { "*em* and **strong** and ***both***", "i:em|: and |b:strong|: and |ib:both" },
            RunCase { "**Glob `**/*.ts` matches**", "b:Glob |bc:**/*.ts|b: matches" },
            RunCase { "~~old~~ new", "s:old|: new" },
            RunCase { "`a  b` and `` x`y ``", "c:a  b|: and |c:x`y" },
            RunCase { "snake_case_name and 2 * 3 * 4", ":snake_case_name and 2 * 3 * 4" },
            RunCase { "see https://example.com/x.",
                ":see |:https://example.com/x->https://example.com/x|:." },
            RunCase { "www.example.com", ":www.example.com->http://www.example.com" },
            RunCase { "<user@host> or a@b.org",
                ":user@host->mailto:user@host|: or |:a@b.org->mailto:a@b.org" },
            RunCase { "[**site**](https://e.com \"T\")", "b:site->https://e.com" },
            RunCase { "[x](<a b>) [y][r]\n\n[r]: https://r.org", ":x->a b|: |:y->https://r.org" },
            RunCase { "[x](https://e.com/?a=1&amp;b=2)", ":x->https://e.com/?a=1&b=2" },
            RunCase { "\\*not em\\*", ":*not em*" },
            RunCase { "![see [docs](https://d.org)](i.png) [![logo](l.png)](https://e.com)",
                ":see docs |:logo->https://e.com" },
        }) {
        const auto blocks = ResponseFormatting::blocks(QString::fromUtf8(c.input));
        // The next line takes the first block, which must exist. Only that block's runs are
        // compared; the link definition in one of the inputs adds meaning to the first block and
        // is not compared itself.
        ASSERT_FALSE(blocks.isEmpty()) << c.input;
        EXPECT_EQ(describeRuns(blocks.first().runs), QString::fromUtf8(c.runs)) << c.input;
    }
    // A table keeps its runs per cell, separate from the runs of the block, so the inline reading
    // needs checking there too. The header and the row use different styles to show that neither
    // is filled from the other.
    const auto table = ResponseFormatting::blocks(
        QStringLiteral("| *a* | b |\n|---|---|\n| `x` | [y](https://y.org) |"));
    // This and the size checks below are ASSERTs because the lines after them index into the
    // lists.
    ASSERT_EQ(table.size(), 1);
    const ResponseTable &cells = table.first().kind.table;
    ASSERT_EQ(cells.headerRuns.size(), 2);
    EXPECT_EQ(describeRuns(cells.headerRuns.at(0)), QStringLiteral("i:a"));
    // The separator line is not a row, so the three source lines give two headers and one row.
    ASSERT_EQ(cells.rowRuns.size(), 1);
    EXPECT_EQ(describeRuns(cells.rowRuns.at(0).at(0)), QStringLiteral("c:x"));
    EXPECT_EQ(describeRuns(cells.rowRuns.at(0).at(1)), QStringLiteral(":y->https://y.org"));
}

namespace {

// An answer of every kind of block, with blank lines inside code, lists that go on after
// blank lines (numbered as written and not), a table, quotes and a dense tail.
const char kStreamedAnswer[] = "# Plan\n\nFirst we read the *code*.\n\n"
                               "1. Install:\n\n   ```sh\n   npm install\n\n   npm test\n   ```\n\n"
                               "1. Run it\n\n2. Check\n\n- a\n\n- b\n  more of b\n\n"
                               "```\nfence\n\nwith\n\n# blank lines\n```\n\n"
                               "| a | b |\n|---|---|\n| 1 | 2 |\n\n> quoted\n>\n> - item\n\n"
                               "Title\n---\n\nlast words and `code` and https://example.com.";

} // namespace

// Feeds the answer in growing pieces and, after each, requires the blocks to equal those of a
// fresh whole reading. It then checks that the stream really saved work, since reading everything
// again each time would give equal blocks too.
TEST(ResponseStream, AGrowingAnswerReadsAsTheWholeAnswerDoes)
{
    const QString answer = QString::fromUtf8(kStreamedAnswer);
    // Steps of one character stop at each cut there is, in the middle of fences, markers and table
    // rows. Larger steps let several structures open and close within one update.
    for (const qsizetype chunk : { 1, 7, 40 }) {
        ResponseStream stream;
        qsizetype furthest = 0;
        // Runs past the end by less than one chunk, and left() limits the length, so the last pass
        // has the complete answer. With 10 characters and chunks of 7 the ends are 7 and 14, and
        // the second one reads all 10.
        for (qsizetype end = chunk; end < answer.size() + chunk; end += chunk) {
            const QString text = answer.left(end);
            // A copy, so the ids of the last reading are still at hand after the update replaces
            // the stream's blocks.
            const QList<ResponseBlock> before = stream.blocks();
            const QList<ResponseBlock> &blocks = stream.update(text);
            // Equality ignores ids, so this compares content only. ASSERT stops at the first bad
            // cut, because longer texts would mostly repeat the same failure.
            ASSERT_EQ(blocks, ResponseFormatting::blocks(text))
                << chunk << ": " << text.toStdString();
            // The blocks kept are the very blocks of the last reading.
            for (qsizetype i = 0; i < stream.keptBlocks(); ++i)
                ASSERT_EQ(blocks.at(i).id, before.at(i).id);
            // Keeps the furthest place from which an update began to read.
            furthest = std::max(furthest, stream.readFrom());
        }
        // The last chunks read only the end of the answer.
        EXPECT_GT(stream.readFrom(), answer.size() / 2) << chunk;
        // Blocks are counted as well as characters, so the saving is shown to reach the blocks
        // handed back.
        EXPECT_GT(stream.keptBlocks(), 10) << chunk;
        // The last update began at the furthest place of all, so the stream had not fallen back to
        // an earlier start by the end.
        EXPECT_EQ(furthest, stream.readFrom()) << chunk;
    }
}

// A text prepared from a settled start of it is the text prepared whole, wherever the start
// was found and however the text goes on: line ends of every kind (a CR LF split between
// the start and what follows), white space at either end, and a dense tail.
TEST(ResponseFormatting, TextPreparedFromASettledStartIsTheTextPreparedWhole)
{
    // Names the place where a delicate seam lies, such as between a CR and its LF. The two parts
    // are joined before use, and the loops cut the result at that seam and at the other places
    // too.
    struct Case
    {
        const char *name;
        QString start;
        QString more;
    };
    // Has no blank line of its own, so it can serve both as a tail after a settled start and, by
    // itself, as a text in which nothing is settled.
    const QString dense = QStringLiteral(
        "This first sentence opens the answer. The second one goes on with the details. "
        "A third sentence adds more words to the paragraph. A fourth one makes it long. "
        "The fifth sentence is here too. And the sixth closes a long and dense paragraph.");
    const QList<Case> cases {
        { "words after a paragraph", QStringLiteral("One.\n\nTwo"), QStringLiteral(" and three") },
        { "leading and trailing white space", QStringLiteral("  \n\t One\n\nTwo  \n"),
            QStringLiteral("  more \t\n ") },
        { "a CR LF split at the start's end", QStringLiteral("One\r\n\r\nTwo\r"),
            QStringLiteral("\nThree\r\n") },
        { "carriage returns alone", QStringLiteral("One\r\rTwo"), QStringLiteral("\rThree\r") },
        { "other line ends", QStringLiteral("One\u2028\u2029Two\n\nThree"),
            QStringLiteral("\u0085Four\u000bFive\u000c") },
        { "no-break spaces at the end", QStringLiteral("One\n\nTwo\u00a0"),
            QStringLiteral("\u00a0Three\u3000") },
        { "a dense tail", QStringLiteral("Intro.\n\n"), dense },
        { "a code fence split mid-line", QStringLiteral("Intro\n\n```sh\nnpm in"),
            QStringLiteral("stall\n```\n") },
        { "a table split mid-row", QStringLiteral("| a | b |\n|---|---|\n\n| 1 |"),
            QStringLiteral(" 2 |\n") },
        { "white space alone after it", QStringLiteral("One\n\nTwo"), QStringLiteral(" \r\n\t") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString whole = c.start + c.more;
        // The entry at index n is the preparation of the first n characters, from 0 to the full
        // length, so the loops can look up the expected text by length.
        QStringList prepared;
        for (qsizetype more = 0; more <= whole.size(); ++more)
            prepared.append(ResponseFormatting::prepared(whole.first(more)));
        // Found in every start of the text, and read on from every settled start before it.
        ResponseFormatting::SettledStart last;
        // Counts the cuts at which a start was found, to tell a real pass from one in which the
        // loop skipped everything.
        int settled = 0;
        for (qsizetype end = 1; end <= whole.size(); ++end) {
            const QStringView start = QStringView(whole).first(end);
            const auto found = ResponseFormatting::settledStart(start);
            // A length of 0 means that nothing is settled at this cut yet, so there is nothing to
            // read on from.
            if (found.length == 0)
                continue;
            ++settled;
            // A settled start may reach the very end of the text seen so far, but not beyond it.
            ASSERT_LE(found.length, end);
            if (last.length > 0) {
                // Searching on from the previous start must give what a search from the beginning
                // gives, in length and in prepared text. Otherwise a streamed answer would depend
                // on the sizes of the pieces it came in.
                const auto readOn = ResponseFormatting::settledStart(start, last);
                EXPECT_EQ(readOn.length, found.length) << end;
                EXPECT_EQ(readOn.prepared, found.prepared) << end;
            }
            // Moved forward at each find, so the next search continues from a start that was
            // itself reached by this chain.
            last = found;
            // Tries each continuation from this cut to the end, the shortest being no added text
            // at all. A start is only settled if later text cannot change what was prepared from
            // it.
            for (qsizetype more = end; more <= whole.size(); ++more) {
                ASSERT_EQ(
                    ResponseFormatting::preparedFrom(found, whole.first(more)), prepared.at(more))
                    << end << " " << more;
            }
        }
        // If no start were ever found, the checks above would all be skipped and the test would
        // pass without testing anything.
        EXPECT_GT(settled, 0);
    }
    // Without a blank line a text may yet be laid out in paragraphs: nothing is settled.
    EXPECT_EQ(ResponseFormatting::settledStart(dense).length, 0);
    // A blank line with only white space around it has no text before it to settle.
    EXPECT_EQ(ResponseFormatting::settledStart(QStringLiteral(" \n\n ")).length, 0);
}

// A text prepared from a dense start of it is the text prepared whole, wherever the start
// was found and however the text goes on: sentences glued together or apart, code spans that
// close later or never, addresses, a short first sentence, a few lines, letters of other
// scripts and spaces of other kinds, and text that stops being laid out in paragraphs.
TEST(ResponseFormatting, TextPreparedFromADenseStartIsTheTextPreparedWhole)
{
    // Ninety numbered words make 10 × 6 + 80 × 7 = 620 characters with no sentence end, so the
    // text is long but offers no place to split. The numbers make words differ, and a misplaced
    // cut shows in the comparison.
    QString words;
    for (int i = 0; i < 90; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    // Long enough to be split by itself, so a case built on it is dense whatever its short opening
    // holds. The digits, the question and the exclamation vary what follows a sentence end.
    const QString sentences = QStringLiteral(
        "This first sentence opens the answer. The second one goes on with the details. "
        "A third sentence adds more words to the paragraph. A fourth one makes it long. "
        "The fifth sentence is here too. And the sixth closes a long and dense paragraph. "
        "Then 3 more follow! Do they? Yes, 42 of them. A few more sentences make the text "
        "long enough to be laid out in paragraphs on its own. The last one ends it all here.");
    // Makes sure the shared text really is changed by the preparation. If it were left as it is,
    // the cases below would no longer reach the dense path.
    ASSERT_NE(ResponseFormatting::prepared(sentences), sentences);
    // The earlier cases stay dense and vary what surrounds a sentence end. The blank line, the
    // fourth line and the list arrive after a dense start may have been found, and take away the
    // ground for it, so preparing from that start has to notice.
    const QList<std::pair<const char *, QString>> cases {
        { "words without a sentence end", words },
        { "sentences", sentences },
        { "glued sentences",
            QStringLiteral("Short.Then a glued sentence follows here and goes on.Another "
                           "one is glued too, and the next word is Capital.Next comes a "
                           "long run of plain words that keeps going for a while so that "
                           "the text is long enough.Again glued! And?Yes it is. ")
                + sentences },
        { "code spans",
            QStringLiteral("Use `Foo.Bar` here. The path `a.B c` is fine. An open ``run "
                           "stays open for a while. Words go on. More words.Follow the "
                           "`code.Span` and then `` closes.It later `` and a lone ` mark "
                           "never closes. ")
                + sentences },
        { "addresses",
            QStringLiteral("See https://example.com/Docs.Html for it. And www.example.org/"
                           "A.Path too. Then http://x.y/z.Abc glued. ")
                + sentences },
        { "a short first sentence", QStringLiteral("Sure. ") + sentences + u' ' + words },
        { "a few lines",
            QStringLiteral("The first line has a sentence. And another.\nThe second line "
                           "goes on. Still going.\n")
                + sentences },
        { "other scripts and spaces",
            QStringLiteral("Caf\u00e9 ferm\u00e9. \u00c9clair e\u0301tait l\u00e0.\u00a0Und "
                           "\u00dcber alles. \u6771\u4eac \u3067\u3059\u3002 Ok\u3000So "
                           "then. 12\u202fmore words here. ")
                + sentences },
        { "white space at its ends",
            QStringLiteral(" \n\t ") + sentences + QStringLiteral("  \n") },
        { "a blank line later", sentences + QStringLiteral("\n\nA new paragraph. And more.") },
        { "a fourth line later", sentences + QStringLiteral("\nTwo.\nThree.\nFour lines.") },
        { "a list later", sentences + QStringLiteral("\n- an item") },
        { "a carriage return later", sentences + QStringLiteral("\r\nNext line. ") + words },
    };
    for (const auto &[name, whole] : cases) {
        SCOPED_TRACE(name);
        // Indexed by length as in the test above: entry n is the preparation of the first n
        // characters.
        QStringList prepared;
        for (qsizetype more = 0; more <= whole.size(); ++more)
            prepared.append(ResponseFormatting::prepared(whole.first(more)));
        int found = 0;
        // These texts are longer than those of the settled test, so the cuts go in steps of 5 and
        // the continuations in steps of 3 instead of trying each pair.
        for (qsizetype end = 1; end <= whole.size(); end += 5) {
            const auto start = ResponseFormatting::denseStart(whole.first(end));
            // Short texts have no dense start yet, so the first cuts pass by here.
            if (start.length == 0)
                continue;
            ++found;
            // Strictly shorter than the text, unlike a settled start, which may reach its end: the
            // last part seen must stay open, as what comes next can still change it.
            ASSERT_LT(start.length, end);
            for (qsizetype more = end; more <= whole.size(); more += 3) {
                ASSERT_EQ(
                    ResponseFormatting::preparedFrom(start, whole.first(more)), prepared.at(more))
                    << end << " " << more;
            }
            // The steps of 3 can miss the full length: from 351 in a text of 400 the last one
            // tried is 399. The complete text is therefore checked separately.
            ASSERT_EQ(ResponseFormatting::preparedFrom(start, whole), prepared.constLast()) << end;
        }
        // Guards against a pass in which no dense start was found and nothing was compared.
        EXPECT_GT(found, 0);
        // Streamed in chunks of several sizes, it reads as it does whole.
        for (const qsizetype chunk : { 1, 7, 40 }) {
            // A new stream for each chunk size, so nothing kept from one run helps the next.
            ResponseStream stream;
            for (qsizetype at = chunk; at < whole.size() + chunk; at += chunk) {
                // first() needs a length within the text, so the last step is cut to the size; 7
                // past the end still gives the whole text.
                const QString text = whole.first(std::min(at, whole.size()));
                // Checks the blocks and not just the prepared text, so the way the stream combines
                // dense and settled starts is covered too.
                ASSERT_EQ(stream.update(text), ResponseFormatting::blocks(text))
                    << chunk << " " << at;
            }
        }
    }
}

// Keeping blocks is only right while the text before them and its meaning stay the same. This
// covers both ways that can end: an edit near the start, and a definition at the end that reaches
// back.
TEST(ResponseStream, ChangedTextAndLinkDefinitionsAreReadWhole)
{
    ResponseStream stream;
    const QString first = QStringLiteral("one\n\ntwo\n\nthree\n\nfour");
    stream.update(first);
    stream.update(first + QStringLiteral(" more"));
    // The added words continue the last paragraph, so the second update starts from a kept place.
    // Without this the check for 0 below would prove nothing.
    EXPECT_GT(stream.readFrom(), 0);
    // An edit before the kept place: read whole.
    const QString edited = QStringLiteral("ONE\n\ntwo\n\nthree\n\nfour more");
    // The edited text is as long as the one before and ends the same; only the first three letters
    // differ. A stream that compared just the length or the end would return the old first block.
    EXPECT_EQ(stream.update(edited), ResponseFormatting::blocks(edited));
    // Zero means that reading began at the start of the text, with nothing carried over.
    EXPECT_EQ(stream.readFrom(), 0);
    // A definition at the end gives meaning to a link at the start.
    const QString linked = QStringLiteral("[x]\n\nmore\n\nand more\n\n[x]: https://x.org");
    // A stream of its own, fed one character at a time. Until the last line is recognized as a
    // definition "[x]" is plain text, and then the first paragraph, read long before, has to
    // become a link.
    ResponseStream defined;
    for (qsizetype end = 1; end <= linked.size(); ++end)
        ASSERT_EQ(defined.update(linked.left(end)), ResponseFormatting::blocks(linked.left(end)))
            << end;
    // States the outcome outright, since the comparison above would also pass if both readings
    // missed the link.
    EXPECT_EQ(defined.blocks().first().runs.first().link, QStringLiteral("https://x.org"));
    // The same text again is the same blocks, kept whole.
    defined.update(linked);
    // Nothing was added or changed, so no block is replaced and the ids of all of them stay as
    // they were.
    EXPECT_EQ(defined.keptBlocks(), defined.blocks().size());
}

namespace {

// Examples from CommonMark's reference and from GitHub's Markdown extensions, each with the blocks
// (and, where the inline reading is the point, the first block's runs) they read as.
struct ReferenceCase
{
    // Also serves as the failure text, as these examples have no names.
    const char *input;
    QStringList blocks;
    // Left null where the blocks say enough, and the run check is then skipped. The default lets
    // such rows leave it out.
    const char *runs = nullptr;
};

// In the item with two paragraphs' worth of content, "1.  " makes the content start at column 4,
// so a line indented by 8 has 4 columns left over and reads as indented code at "@1". A number may
// have nine digits; the ten-digit one stays text. A list that starts at 14 cannot break into a
// paragraph, so that line joins the one above.
const ReferenceCase kReferenceExamples[] = {
    { "a\n\n\tfoo\tbaz\t\tbim", { "paragraph: a", "code -: foo\tbaz\t\tbim" } },
    { "***\n---\n___", { "divider", "divider", "divider" } },
    { "+++", { "paragraph: +++" } },
    { "--\n**\n__", { "paragraph: -- ** __" } },
    { "# foo\n## foo\n###### foo", { "heading 1: foo", "heading 2: foo", "heading 6: foo" } },
    { "#5 bolt\n\n#hashtag", { "paragraph: #5 bolt", "paragraph: #hashtag" } },
    { "\\## foo", { "paragraph: ## foo" } },
    { "# foo *bar* \\*baz\\*", { "heading 1: foo bar *baz*" }, ":foo |i:bar|: *baz*" },
    { "### foo ### b", { "heading 3: foo ### b" } },
    { "## ", { "heading 2: " } },
    { "Foo *bar*\n=========", { "heading 1: Foo bar" } },
    { "Foo\n---\nbar\n---", { "heading 2: Foo", "heading 2: bar" } },
    { "``\nfoo\n``", { "paragraph: foo" }, "c:foo" },
    { "~~~\naaa\n```\n~~~", { "code -: aaa\n```" } },
    { "```\n```", { "code -: " } },
    { "```ruby\ndef foo(x)\n  return 3\nend\n```", { "code ruby: def foo(x)\n  return 3\nend" } },
    { "~~~ aa ``` ~~~\nfoo\n~~~", { "code aa: foo" } },
    { "aaa\n             bbb", { "paragraph: aaa bbb" } },
    { "> # Foo\n> bar\n> baz", { "heading 1: Foo >1", "quote: bar baz" } },
    { "> bar\nbaz\n> foo", { "quote: bar baz foo" } },
    { "> - foo\n- bar", { "bullet 0: foo >1", "bullet 0: bar" } },
    { "1.  A paragraph\n    with two lines.\n\n        indented code\n\n    > A block quote.",
        { "numbered 1 0: A paragraph with two lines.", "code -: indented code @1",
            "quote: A block quote. @1" } },
    { "- one\n\n two", { "bullet 0: one", "paragraph: two" } },
    { "- one\n\n  two", { "bullet 0: one", "paragraph: two @1" } },
    { "-one\n\n2.two", { "paragraph: -one", "paragraph: 2.two" } },
    { "123456789. ok", { "numbered 123456789 0: ok" } },
    { "1234567890. not ok", { "paragraph: 1234567890. not ok" } },
    { "0. ok", { "numbered 0 0: ok" } },
    { "- foo\n  - bar\n    - baz\n      - boo",
        { "bullet 0: foo", "bullet 1: bar", "bullet 2: baz", "bullet 3: boo" } },
    { "10) foo\n    - bar", { "numbered 10 0: foo", "bullet 1: bar" } },
    { "- foo\n- bar\n+ baz", { "bullet 0: foo", "bullet 0: bar", "bullet 0: baz" } },
    { "The number of windows in my house is\n14.  The number of doors is 6.",
        { "paragraph: The number of windows in my house is 14.  The number of doors is 6." } },
    { "\\*not emphasized*", { "paragraph: *not emphasized*" } },
    { "`` foo ` bar ``", { "paragraph: foo ` bar" }, "c:foo ` bar" },
    { "*foo bar *", { "paragraph: *foo bar *" }, ":*foo bar *" },
    { "foo*bar*", { "paragraph: foobar" }, ":foo|i:bar" },
    { "_foo_bar", { "paragraph: _foo_bar" }, ":_foo_bar" },
    { "*foo**bar**baz*", { "paragraph: foobarbaz" }, "i:foo|ib:bar|i:baz" },
    { "[link](/uri \"title\")", { "paragraph: link" }, ":link->/uri" },
    { "[link](</my uri>)", { "paragraph: link" }, ":link->/my uri" },
    { "<http://foo.bar.baz>", { "paragraph: http://foo.bar.baz" },
        ":http://foo.bar.baz->http://foo.bar.baz" },
    { "foo  \nbaz", { "paragraph: foo\nbaz" } },
    { "&nbsp; &amp; &copy; &AElig; &Dcaron;", { "paragraph: \u00a0 & \u00a9 \u00c6 \u010e" } },
    { "&#35; &#1234; &#992; &#0;", { "paragraph: # \u04d2 \u03e0 \ufffd" } },
    { "<a><bab><c2c>", { "paragraph: <a><bab><c2c>" } },
    // GitHub's extensions.
    { "| foo | bar |\n| --- | --- |\n| baz | bim |", { "table foo|bar / baz|bim" } },
    { "| abc | defghi |\n:-: | -----------:\nbar | baz", { "table abc|defghi / bar|baz" } },
    { "| f\\|oo  |\n| ------ |\n| b **\\|** im |", { "table f|oo / b | im" } },
    { "| abc | def |\n| --- | --- |\n| bar | baz |\n\nbar",
        { "table abc|def / bar|baz", "paragraph: bar" } },
    { "| abc | def |\n| --- | --- |\n| bar |\n| bar | baz | boo |",
        { "table abc|def / bar| / bar|baz" } },
    { "| abc | def |\n| --- | --- |", { "table abc|def" } },
    { "- [ ] foo\n- [x] bar", { "checklist   0: foo", "checklist x 0: bar" } },
    { "- [x] foo\n  - [ ] bar\n  - [x] baz\n- [ ] bim",
        { "checklist x 0: foo", "checklist   1: bar", "checklist x 1: baz",
            "checklist   0: bim" } },
    { "~~Hi~~ Hello, world!", { "paragraph: Hi Hello, world!" }, "s:Hi|: Hello, world!" },
    { "www.commonmark.org", { "paragraph: www.commonmark.org" },
        ":www.commonmark.org->http://www.commonmark.org" },
    { "Visit www.commonmark.org/help for more information.",
        { "paragraph: Visit www.commonmark.org/help for more information." },
        ":Visit |:www.commonmark.org/help->http://www.commonmark.org/help|: for more "
        "information." },
    { "foo@bar.baz", { "paragraph: foo@bar.baz" }, ":foo@bar.baz->mailto:foo@bar.baz" },
    { "Visit https://encrypted.google.com/search?q=Markup+(business)",
        { "paragraph: Visit https://encrypted.google.com/search?q=Markup+(business)" },
        ":Visit |:https://encrypted.google.com/search?q=Markup+(business)->"
        "https://encrypted.google.com/search?q=Markup+(business)" },
};

} // namespace

// Runs each example through the same reading as the tests above, so a rule bent for everyday
// answers shows here if it breaks a reference case.
TEST(ResponseFormatting, ReadsCommonMarkAndGitHubReferenceExamples)
{
    for (const ReferenceCase &c : kReferenceExamples) {
        const QString input = QString::fromUtf8(c.input);
        // EXPECT, so one differing example does not hide the rest.
        EXPECT_EQ(parse(input), c.blocks) << c.input;
        if (c.runs) {
            const auto blocks = ResponseFormatting::blocks(input);
            // An empty result would make first() invalid, so this stops the test. The difference
            // in blocks has already been reported above.
            ASSERT_FALSE(blocks.isEmpty()) << c.input;
            // Covers the first block only, so an example that checks runs needs the text of
            // interest there.
            EXPECT_EQ(describeRuns(blocks.first().runs), QString::fromUtf8(c.runs)) << c.input;
        }
    }
}
