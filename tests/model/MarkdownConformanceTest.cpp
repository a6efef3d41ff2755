/*
 * Reads reference example files into Markdown and HTML pairs and measures the app's Markdown
 * reading against them. One test turns each example's HTML into response blocks through a small
 * tag-driven reader, turns its Markdown into blocks through ResponseFormatting, writes both sides
 * as canonical lines and sorts the differences into groups. The other feeds the same Markdown to
 * ResponseStream in growing pieces and demands the same blocks as a reading of each piece from
 * scratch. Both skip when the environment variable is empty, and fail when it is set but gives no
 * examples.
 */
#include "model/ResponseFormatting.h"
#include "model/ResponseStream.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace kestrove::model;
using Type = ResponseBlock::Type;

// Measures how far answers read as the reference Markdown test files say they should. The
// files are not shipped: set KESTROVE_MARKDOWN_EXAMPLES to one or more such files (separated
// by ':'), each a run of examples fenced by 32 backticks and "example", Markdown and HTML
// divided by a line holding one dot. Each example's blocks are compared with the blocks its
// expected HTML describes (kinds, depths, quote levels, code and table text, and each block's
// plain text), and a tally per section is printed. Nothing is fetched.
namespace {
namespace conformance {

struct Example
{
    QString file;
    QString section;
    // Counts from 1 through the whole file and does not restart at a new section.
    int number = 0;
    // Whatever follows " example" on the opening fence line; empty for an example that names no
    // extension.
    QString extension;
    QString markdown;
    QString html;
};

// Gives an empty list when the file cannot be opened, which the tests notice only if no other file
// yields examples.
QList<Example> readExamples(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString fence(32, u'`');
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    QList<Example> examples;
    QString section;
    int number = 0;
    // The inner loop moves the same index through an example's body, so a "#" line or a dot in
    // there is never taken for a section title. It stops on the closing fence, which this loop's
    // own step then passes; an unclosed example runs to the end of the file.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.startsWith(u'#') && !line.startsWith(fence)) {
            // Takes everything after the first space, so "## Hard line breaks" gives "Hard line
            // breaks".
            section = line.section(u' ', 1).trimmed();
            continue;
        }
        if (!line.startsWith(fence + QStringLiteral(" example")))
            continue;
        // The 8 is the length of " example" with its leading space, so the extension starts at
        // character 32 + 8 = 40.
        Example example { path.section(u'/', -1), section, ++number,
            line.mid(fence.size() + 8).trimmed(), {}, {} };
        bool inHtml = false;
        for (++i; i < lines.size() && lines[i] != fence; ++i) {
            // Only the first dot line divides; a later one is part of the HTML.
            if (!inHtml && lines[i] == QStringLiteral(".")) {
                inHtml = true;
                continue;
            }
            (inHtml ? example.html : example.markdown) += lines[i] + u'\n';
        }
        // The files spell a tab as U+2192. It is put back on both sides before anything is read,
        // since tabs count in Markdown indentation and in code.
        example.markdown.replace(QChar(0x2192), u'\t');
        example.html.replace(QChar(0x2192), u'\t');
        examples.append(example);
    }
    return examples;
}

// Makes line wrapping and repeated spaces irrelevant to the comparison: "a \n  b" and "a b" become
// equal. A no-break space inside the text is not in the pattern and stays a difference.
QString squeezed(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("[ \\t\\n\\r]+"));
    return QString(text).replace(space, QStringLiteral(" ")).trimmed();
}

// Headers a, b with one row 1, 2 give "a | b || 1 | 2". Column alignment does not enter the line,
// so it is not compared.
QString tableLine(const ResponseTable &table)
{
    QStringList rows { table.headers.join(QStringLiteral(" | ")) };
    for (const QStringList &row : table.rows)
        rows.append(row.join(QStringLiteral(" | ")));
    return squeezed(rows.join(QStringLiteral(" || ")));
}

// The canonical line of one block; both sides are written in it.
QString line(const ResponseBlock &block)
{
    const auto &k = block.kind;
    QString kind;
    QString text = squeezed(block.text);
    switch (k.type) {
    case Type::heading:
        kind = QStringLiteral("h%1").arg(k.level);
        break;
    case Type::bullet:
        kind = QStringLiteral("bullet d%1").arg(k.depth);
        break;
    case Type::numbered:
        kind = QStringLiteral("numbered %1 d%2").arg(k.number).arg(k.depth);
        break;
    case Type::checklist:
        kind = QStringLiteral("task %1 d%2").arg(k.checked ? u'x' : u' ').arg(k.depth);
        break;
    case Type::code:
        kind = QStringLiteral("code[%1]").arg(k.language.value_or(QString()));
        // Starts again from the unsqueezed text, because spaces matter in code, and spells out
        // line breaks so that the block still fills one line.
        text = QString(block.text).replace(u'\n', QStringLiteral("\\n"));
        break;
    case Type::table:
        kind = QStringLiteral("table");
        text = tableLine(k.table);
        break;
    case Type::paragraph:
        kind = QStringLiteral("p");
        break;
    case Type::quote:
        kind = QStringLiteral("quote");
        break;
    case Type::divider:
        kind = QStringLiteral("hr");
        break;
    }
    // The addresses the block's links open, in order, spelled without percent escapes.
    QStringList links;
    // Neighbouring runs with the same address count as one link, since styling may split a link
    // into several runs. Addresses A, A, B, A therefore give "A B A".
    for (const ResponseRun &run : block.runs) {
        const QString link = QUrl::fromPercentEncoding(run.link.toUtf8());
        if (!run.link.isEmpty() && (links.isEmpty() || links.last() != link))
            links.append(link);
    }
    const QString linked = links.isEmpty() ? QString() : QStringLiteral(" -> ") + links.join(u' ');
    // The text and links go in through one call, so a "%5" inside a block's text is not mistaken
    // for a place to fill. A top-level bullet reading "x" comes out as "bullet d0 i0 q0: x".
    return QStringLiteral("%1 i%2 q%3: %4%5")
        .arg(kind)
        .arg(k.indent)
        .arg(k.quoteLevel)
        .arg(text, linked);
}

QStringList lines(const QList<ResponseBlock> &blocks)
{
    QStringList result;
    for (const ResponseBlock &block : blocks)
        result.append(line(block));
    return result;
}

// Decodes numeric references first and "&amp;" last. With that order "&amp;lt;" ends as the text
// "&lt;"; replacing "&amp;" earlier would turn it into "<".
QString decoded(QString text)
{
    static const QRegularExpression numeric(QStringLiteral("&#([xX]?)([0-9a-fA-F]+);"));
    QString result;
    qsizetype at = 0;
    for (auto it = numeric.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        result += text.mid(at, match.capturedStart() - at);
        bool ok = false;
        const uint code = match.captured(2).toUInt(&ok, match.captured(1).isEmpty() ? 10 : 16);
        // Zero, a value past the Unicode range and digits that do not fit the base all become the
        // replacement character. "&#xe9;" is read in base 16 and gives U+00E9, while "&#1f;" fails
        // in base 10.
        const char32_t c = ok && code > 0 && code <= 0x10FFFF ? char32_t(code) : 0xFFFD;
        result += QString::fromUcs4(&c, 1);
        at = match.capturedEnd();
    }
    result += text.mid(at);
    return result.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// Reads the reference HTML into the blocks the app would show for it, following the same
// rules: an item's first paragraph is its text, a block before it leaves the item empty.
class HtmlBlocks
{
public:
    // Walks the HTML once, handing the text between tags and the tags themselves on in document
    // order. The state is not reset at the start, so each document needs a fresh reader.
    QList<ResponseBlock> read(const QString &html)
    {
        // Quoted attribute values may hold ">" without ending the tag. Comments and declarations
        // do not match, because a letter must follow "<" or "</", and so they pass through as
        // text.
        static const QRegularExpression tag(
            QStringLiteral("<(/?)([a-zA-Z][a-zA-Z0-9]*)((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>"));
        qsizetype at = 0;
        for (auto it = tag.globalMatch(html); it.hasNext();) {
            const auto match = it.next();
            text(html.mid(at, match.capturedStart() - at));
            element(match.captured(1) == u'/', match.captured(2).toLower(), match.captured(3));
            at = match.capturedEnd();
        }
        // Text after the last tag has no closing tag to write it out, hence the extra closeLeaf.
        text(html.mid(at));
        closeLeaf();
        return m_blocks;
    }

    // Set once an element turns up that the reader has no rule for; the caller then counts a
    // disagreement as raw HTML.
    bool unknownTags = false;

private:
    // The kind of block whose text is being gathered. Text that belongs to a list item is itemText
    // as long as the item is pending, and paragraph afterwards.
    enum class Leaf { none, paragraph, itemText, heading, code, cell };

    // Finds double-quoted values only. A missing attribute gives a null string, which the callers
    // treat like an empty one.
    static QString attribute(const QString &attributes, const QString &name)
    {
        const QRegularExpression re(name + QStringLiteral("=\"([^\"]*)\""));
        const auto match = re.match(attributes);
        return match.hasMatch() ? decoded(match.captured(1)) : QString();
    }

    // A link opens its paragraph even before any text.
    void text(const QString &raw, bool link = false)
    {
        // Line breaks between tags open nothing. Text directly inside an item, as in
        // "<li>foo</li>", opens the item's text without needing a "p".
        if (m_leaf == Leaf::none) {
            if (raw.trimmed().isEmpty() && !link)
                return;
            openLeaf(m_pending ? Leaf::itemText : Leaf::paragraph);
        }
        m_text += decoded(raw);
    }

    void element(bool closing, const QString &name, const QString &attributes)
    {
        static const QRegularExpression heading(QStringLiteral("^h([1-6])$"));
        if (const auto match = heading.match(name); match.hasMatch()) {
            if (!closing) {
                beforeChild();
                openLeaf(Leaf::heading);
                // The level has to wait in a member, because the heading is appended only when its
                // closing tag arrives.
                m_level = match.captured(1).toInt();
            } else {
                closeLeaf();
            }
        } else if (name == u"p") {
            // Calls closeLeaf rather than beforeChild: the latter would write the pending item as
            // empty, and its first paragraph could no longer become its text. A second paragraph
            // finds nothing pending and stands alone.
            closeLeaf();
            if (!closing)
                openLeaf(m_pending ? Leaf::itemText : Leaf::paragraph);
        } else if (name == u"blockquote") {
            if (!closing) {
                // The pending item is written before the quote count rises, so it keeps the level
                // outside the quote. On the closing tag the order is reversed: the last text is
                // written while the level still counts.
                beforeChild();
                ++m_quotes;
                m_containers.append(name);
            } else {
                closeLeaf();
                --m_quotes;
                m_containers.removeLast();
            }
        } else if (name == u"ul" || name == u"ol") {
            if (!closing) {
                beforeChild();
                const QString start = attribute(attributes, QStringLiteral("start"));
                // Holds the number of the next item, or -1 for a bullet list. A list with
                // start="3" numbers its items 3, 4 and so on; without the attribute it starts at
                // 1.
                m_lists.append(name == u"ul" ? -1 : (start.isEmpty() ? 1 : start.toLongLong()));
            } else {
                m_lists.removeLast();
            }
        } else if (name == u"li") {
            if (!closing) {
                beforeChild();
                // Taken before this item is counted, so an outermost item has depth 0; nesting
                // beyond six is held at 6.
                const int depth = std::min(m_items, 6);
                m_pending = !m_lists.isEmpty() && m_lists.last() >= 0
                    ? ResponseBlock::Kind::numbered(m_lists.last()++, depth)
                    : ResponseBlock::Kind::bullet(depth);
                ++m_items;
                m_containers.append(name);
            } else {
                // Writes the text if some is open; emitPending then covers an item in which
                // nothing came, such as "<li></li>". Both need the item still counted.
                closeLeaf();
                emitPending();
                --m_items;
                m_containers.removeLast();
            }
        } else if (name == u"input") {
            if (m_pending && attributes.contains(QStringLiteral("checkbox"))) {
                // A task gives back the number its item took. In a list starting at 1, a task
                // followed by a plain item leaves number 1 for the plain item.
                if (m_pending->type == Type::numbered)
                    --m_lists.last();
                m_pending = ResponseBlock::Kind::checklist(
                    attributes.contains(QStringLiteral("checked")), m_pending->depth);
            }
        } else if (name == u"hr") {
            beforeChild();
            append(ResponseBlock::Kind::divider(), {});
        } else if (name == u"pre") {
            if (!closing) {
                beforeChild();
                openLeaf(Leaf::code);
                m_language.reset();
            } else {
                closeLeaf();
            }
        } else if (name == u"code") {
            // Only a "code" inside "pre" names a language; inline code adds nothing but its text.
            // "language-cpp" loses its 9 leading characters and leaves "cpp".
            if (!closing && m_leaf == Leaf::code) {
                const QString language = attribute(attributes, QStringLiteral("class"));
                if (language.startsWith(QStringLiteral("language-")))
                    m_language = language.mid(9);
            }
        } else if (name == u"table") {
            if (!closing) {
                beforeChild();
                m_table = {};
            } else {
                append(ResponseBlock::Kind::makeTable(std::exchange(m_table, {})), {});
            }
        } else if (name == u"thead" || name == u"tbody") {
            // While this holds, a "tr" adds no row and cells go to the headers; otherwise the
            // header line would also appear as a row.
            m_inHeader = name == u"thead" && !closing;
        } else if (name == u"tr") {
            if (!closing && !m_inHeader)
                m_table.rows.append(QStringList());
        } else if (name == u"th" || name == u"td") {
            if (!closing) {
                openLeaf(Leaf::cell);
            } else {
                // Cells skip closeLeaf, which would drop their text, and move it straight into the
                // table being built.
                const QString cell = squeezed(std::exchange(m_text, {}));
                m_leaf = Leaf::none;
                if (m_inHeader)
                    m_table.headers.append(cell);
                else if (!m_table.rows.isEmpty())
                    m_table.rows.last().append(cell);
            }
        } else if (name == u"img") {
            // The attribute comes back decoded and text() decodes again, so it is escaped in
            // between; otherwise an alt text showing "&lt;" would turn into "<".
            text(attribute(attributes, QStringLiteral("alt")).toHtmlEscaped());
        } else if (name == u"br") {
            text(QStringLiteral("\n"));
        } else if (name == u"a") {
            if (!closing && m_leaf != Leaf::cell) {
                // Has to come before the run is added, because opening a leaf clears the runs.
                // Links in table cells are left out of the comparison.
                text(QString(), true);
                m_runs.append(ResponseRun { {}, 0, attribute(attributes, QStringLiteral("href")) });
            }
        } else if (name != u"em" && name != u"strong" && name != u"del" && name != u"s") {
            // The styling tags tested above leave no trace, since only plain text is compared.
            unknownTags = true;
        }
    }

    // Called before an element that makes its own block. Closing the leaf first lets gathered text
    // become the item's text; only an item that is still without text is then written empty.
    void beforeChild()
    {
        closeLeaf();
        emitPending();
    }

    void emitPending()
    {
        if (!m_pending)
            return;
        // The item is already counted in m_items, but its own indent is the number of items around
        // it. Stepping back for the append gives an outermost item indent 0 and its children 1.
        --m_items;
        append(*std::exchange(m_pending, std::nullopt), {});
        ++m_items;
    }

    // Drops whatever was gathered, so a caller that needs the open leaf's text must run closeLeaf
    // first.
    void openLeaf(Leaf leaf)
    {
        m_leaf = leaf;
        m_text.clear();
        m_runs.clear();
    }

    // Moves the leaf's state out before writing its block, so a second call in a row writes
    // nothing.
    void closeLeaf()
    {
        const Leaf leaf = std::exchange(m_leaf, Leaf::none);
        QString text = std::exchange(m_text, {});
        m_leafRuns = std::exchange(m_runs, {});
        switch (leaf) {
        case Leaf::none:
        case Leaf::cell:
            return;
        case Leaf::code:
            // The line feed before the closing tag ends the last code line and is not content.
            // Only one goes, so a blank last line of code survives.
            if (text.endsWith(u'\n'))
                text.chop(1);
            append(ResponseBlock::Kind::code(std::exchange(m_language, std::nullopt)), text);
            return;
        case Leaf::heading:
            append(ResponseBlock::Kind::heading(m_level), text);
            return;
        case Leaf::itemText: {
            --m_items;
            append(*std::exchange(m_pending, std::nullopt), text);
            ++m_items;
            return;
        }
        case Leaf::paragraph: {
            // Only a paragraph directly inside a quote becomes a quote block. One in a list item
            // within the quote stays a paragraph and shows the quote by its level alone.
            const bool quoted = !m_containers.isEmpty() && m_containers.last() == u"blockquote";
            append(quoted ? ResponseBlock::Kind::quote() : ResponseBlock::Kind::paragraph(), text);
            return;
        }
        }
    }

    // Every block is written through here, which caps indent and quote level at 6 and hands the
    // leaf's links over once, so they cannot reach the next block.
    void append(ResponseBlock::Kind kind, const QString &text)
    {
        kind.indent = std::min(m_items, 6);
        kind.quoteLevel = std::min(m_quotes, 6);
        m_blocks.append(ResponseBlock(std::move(kind), text, std::exchange(m_leafRuns, {})));
    }

    QList<ResponseBlock> m_blocks;
    // The open quotes and items, innermost last.
    QStringList m_containers;
    QList<qint64> m_lists;
    int m_items = 0;
    int m_quotes = 0;
    // The item that has been opened but not yet written; empty once its text or an earlier child
    // has forced it out.
    std::optional<ResponseBlock::Kind> m_pending;
    Leaf m_leaf = Leaf::none;
    QString m_text;
    ResponseRuns m_runs; // one run per link the open leaf holds, for its address
    ResponseRuns m_leafRuns;
    int m_level = 1;
    std::optional<QString> m_language;
    ResponseTable m_table;
    bool m_inHeader = false;
};

} // namespace conformance
} // namespace

using namespace conformance;

// Several files are joined in the order given, and example numbers restart with each, so reports
// need the file name too.
QList<Example> referenceExamples()
{
    QList<Example> examples;
    const QString paths = qEnvironmentVariable("KESTROVE_MARKDOWN_EXAMPLES");
    for (const QString &path : paths.split(u':', Qt::SkipEmptyParts))
        examples += readExamples(path);
    return examples;
}

// A macro because the skip and the assertion must return from the test itself, and because it
// declares the list in the test's scope.
#define KESTROVE_REFERENCE_EXAMPLES(examples)                                                      \
    if (qEnvironmentVariableIsEmpty("KESTROVE_MARKDOWN_EXAMPLES"))                                 \
        GTEST_SKIP() << "set KESTROVE_MARKDOWN_EXAMPLES to the reference example files";           \
    const QList<Example> examples = referenceExamples();                                           \
    ASSERT_FALSE(examples.isEmpty()) << "no examples in KESTROVE_MARKDOWN_EXAMPLES"

// Disagreements are printed and counted but do not fail the test.
TEST(MarkdownConformance, ReferenceExamplesAgreeBlockByBlock)
{
    KESTROVE_REFERENCE_EXAMPLES(examples);

    // Per section: agreeing, all; and the disagreements in groups, so that a reader sees at
    // once which come from raw HTML shown as text, which from trimming the answer, which from
    // the first pass that lays out dense answers, which from GitHub's links of bare addresses,
    // and which from the reading itself. Links compare by the addresses they open.
    QMap<QString, std::pair<int, int>> tally;
    int agree = 0;
    int rawHtml = 0;
    int densePass = 0;
    int trimming = 0;
    int bareAddresses = 0;
    QStringList faults;
    for (const Example &example : examples) {
        HtmlBlocks reader;
        const QStringList expected = lines(reader.read(example.html));
        const QStringList actual = lines(ResponseFormatting::blocks(example.markdown));
        const QString key = example.file + u' ' + example.section;
        ++tally[key].second;
        if (actual == expected) {
            ++agree;
            ++tally[key].first;
            continue;
        }
        const QString where
            = QStringLiteral("%1 #%2 (%3%4)")
                  .arg(example.file)
                  .arg(example.number)
                  .arg(example.section,
                      example.extension.isEmpty() ? QString()
                                                  : QStringLiteral(", ") + example.extension);
        // Raw HTML: the reference reads a tag where the app shows the tag's text.
        // An HTML block the reference passes through is read as Markdown text here.
        static const QRegularExpression tag(QStringLiteral("<[A-Za-z/!?]"));
        static const QRegularExpression htmlBlock(QStringLiteral("(^|\\n) {0,3}<[A-Za-z/!?]"));
        // Compares against the expected lines as well, since an example about code may rightly
        // show a tag on both sides.
        const bool shownTag
            = actual.join(u'\n').contains(tag) && !expected.join(u'\n').contains(tag);
        const QString whole = QString(example.markdown).replace(u'\r', u'\n');
        // When preparedBlocks gives the expected lines, the disagreement is put down to trimming
        // or the dense pass rather than to the reading.
        const bool plain = lines(ResponseFormatting::preparedBlocks(whole)) == expected;
        // GitHub's bare addresses: the reading agrees but for links CommonMark does not make.
        static const QRegularExpression linkTail(QStringLiteral(" -> .*$"));
        QStringList unlinked = actual;
        for (QString &l : unlinked)
            l.remove(linkTail);
        // Examples with an extension or with "](" in their Markdown are kept out, as their links
        // may be meant.
        const bool bareAddress = example.extension.isEmpty() && unlinked == expected
            && !example.markdown.contains(QStringLiteral("]("));
        // The first matching group wins, so each disagreement is counted once, and the groups
        // together with the agreeing examples add up to the total.
        if (reader.unknownTags || shownTag || example.markdown.contains(htmlBlock)) {
            ++rawHtml;
            std::printf("RAW HTML %s\n--- expected\n%s\n--- read\n%s\n", qPrintable(where),
                qPrintable(expected.join(u'\n')), qPrintable(actual.join(u'\n')));
        } else if (bareAddress) {
            ++bareAddresses;
            std::printf("BARE ADDRESS %s\n", qPrintable(where));
        } else if (plain) {
            // The answer is trimmed as a whole, and a dense one laid out in paragraphs.
            const bool dense = ResponseFormatting::prepared(whole) != whole.trimmed();
            ++(dense ? densePass : trimming);
            std::printf("%s %s\n", dense ? "DENSE" : "TRIMMED", qPrintable(where));
        } else {
            faults.append(where);
            std::printf("DIFFERS %s\n--- markdown\n%s--- expected\n%s\n--- read\n%s\n\n",
                qPrintable(where), qPrintable(example.markdown), qPrintable(expected.join(u'\n')),
                qPrintable(actual.join(u'\n')));
        }
    }
    for (auto it = tally.cbegin(); it != tally.cend(); ++it)
        std::printf("%4d / %4d  %s\n", it->first, it->second, qPrintable(it.key()));
    std::printf("agree %d of %d; raw HTML %d; trimmed %d; dense pass %d; bare addresses %d; "
                "other %d\n",
        agree, int(examples.size()), rawHtml, trimming, densePass, bareAddresses,
        int(faults.size()));
}

// Every example, and all of them as one long answer, streamed in small chunks reads at each
// step as the text read whole does: the examples are a wide set of the constructs whose
// reading can change as text arrives.
TEST(MarkdownConformance, StreamedExamplesReadAsTheWholeText)
{
    KESTROVE_REFERENCE_EXAMPLES(examples);
    QStringList answers;
    QString all;
    for (const Example &example : examples) {
        answers.append(example.markdown);
        // Each example normally ends in a line feed already, so this adds a blank line between
        // neighbours.
        all += example.markdown + u'\n';
    }
    // Single examples grow by one UTF-16 unit at a time and the joined text by seven, so a step
    // may even end between the halves of a surrogate pair.
    const std::pair<QStringList, qsizetype> runs[] = { { answers, 1 }, { { all }, 7 } };
    int differing = 0;
    for (const auto &[texts, chunk] : runs) {
        for (const QString &answer : texts) {
            ResponseStream stream;
            // The bound lets the last step reach or pass the end, where left() gives the whole
            // text. With 10 units and chunks of 7, the steps read 7 and then 10.
            for (qsizetype end = chunk; end < answer.size() + chunk; end += chunk) {
                const QString text = answer.left(end);
                // The stream gets the whole text so far, not just the new piece. Every difference
                // is counted, but only the first five are printed, as one mistake could otherwise
                // repeat at thousands of steps.
                if (stream.update(text) != ResponseFormatting::blocks(text) && ++differing <= 5) {
                    ADD_FAILURE() << "streamed in chunks of " << chunk << ":\n"
                                  << text.toStdString();
                }
            }
        }
    }
    EXPECT_EQ(differing, 0);
}
