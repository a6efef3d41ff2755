#include "model/ResponseFormatting.h"

#include "model/Graphemes.h"
#include "model/HtmlEntities.h"

#include <QRegularExpression>

#include <md4c.h>

#include <algorithm>

namespace kestrove::model::ResponseFormatting {

namespace {

// Answers lay out with these lengths, counted in user-perceived characters.
constexpr qsizetype kDenseMinimumLength = 341;
constexpr qsizetype kDenseMaximumLines = 3;
constexpr qsizetype kStandaloneOpeningLength = 181;
constexpr qsizetype kParagraphLength = 320;
constexpr int kMaximumDepth = 6;

// The white space of the regular expressions below as ICU reads "\s".
#define KESTROVE_ICU_SPACE "[\\t\\n\\f\\r\\p{Z}]"

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isSpaceOrNewline(QChar c)
{
    return isHorizontalSpace(c) || isNewline(c);
}

template <typename Predicate> QStringView trimmed(QStringView text, Predicate drop)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && drop(text.at(begin)))
        ++begin;
    while (end > begin && drop(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QStringView trimHorizontal(QStringView text)
{
    return trimmed(text, isHorizontalSpace);
}

QStringView trimAll(QStringView text)
{
    return trimmed(text, isSpaceOrNewline);
}

// A prefix compared character by character: the text's character after the prefix must
// not fuse with its last one (a space followed by a combining accent is no space).
bool startsWith(QStringView text, QStringView prefix)
{
    return text.startsWith(prefix) && isGraphemeBoundary(text, prefix.size());
}

QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text.at(i))) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

// ---- First pass ------------------------------------------------------------------------

bool keepsItsLayout(QStringView line)
{
    const QStringView t = trimHorizontal(line);
    for (const char16_t *marker : { u"#", u"- ", u"* ", u">", u"|", u"```" }) {
        if (startsWith(t, QStringView(marker)))
            return true;
    }
    return false;
}

// Inline code spans: each run of backticks opens one that closes at the next run of exactly
// as many. With `unmatched` given, it is set to where the first run that closes nothing
// begins (the text's size when every run closes or is closed): a longer text may close it.
QList<std::pair<qsizetype, qsizetype>> codeSpans(QStringView text, qsizetype *unmatched = nullptr)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    if (unmatched)
        *unmatched = text.size();
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) != u'`') {
            ++i;
            continue;
        }
        qsizetype run = i;
        while (run < text.size() && text.at(run) == u'`')
            ++run;
        const qsizetype length = run - i;
        // The span closes at the next run of exactly as many backticks.
        qsizetype j = run;
        qsizetype close = -1;
        while (j < text.size()) {
            if (text.at(j) != u'`') {
                ++j;
                continue;
            }
            qsizetype end = j;
            while (end < text.size() && text.at(end) == u'`')
                ++end;
            if (end - j == length) {
                close = end;
                break;
            }
            j = end;
        }
        if (close == -1) {
            if (unmatched && *unmatched == text.size())
                *unmatched = i;
            i = run; // an unmatched run is literal text
            continue;
        }
        spans.append({ i, close });
        i = close;
    }
    return spans;
}

// Inline code spans and web addresses: a sentence end inside them is part of a name or a
// path ("Foo.Bar", "example.com/Docs.Html") and must not be pulled apart.
QList<std::pair<qsizetype, qsizetype>> literalSpans(const QString &text)
{
    QList<std::pair<qsizetype, qsizetype>> spans = codeSpans(text);

    thread_local const QRegularExpression address(
        QStringLiteral("(?:[A-Za-z][A-Za-z0-9+.\\-]*://|www\\.)[^\\t\\n\\f\\r\\p{Z}]+"),
        QRegularExpression::UseUnicodePropertiesOption);
    auto matches = address.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        spans.append({ match.capturedStart(), match.capturedEnd() });
    }
    std::sort(spans.begin(), spans.end());
    return spans;
}

bool insideSpan(const QList<std::pair<qsizetype, qsizetype>> &spans, qsizetype position)
{
    for (const auto &[begin, end] : spans) {
        if (begin > position)
            return false;
        if (position < end)
            return true;
    }
    return false;
}

// A sentence end glued to the next capitalised word gets a space, except inside code
// spans and addresses.
QString separateGluedSentences(const QString &text)
{
    thread_local const QRegularExpression glued(QStringLiteral("([.!?])([A-Z][a-z]{2,}\\b)"),
        QRegularExpression::UseUnicodePropertiesOption);
    auto matches = glued.globalMatch(text);
    if (!matches.hasNext())
        return text;
    const auto spans = literalSpans(text);
    QString result;
    result.reserve(text.size() + 16);
    qsizetype copied = 0;
    while (matches.hasNext()) {
        const auto match = matches.next();
        const qsizetype mark = match.capturedStart(1);
        if (insideSpan(spans, mark))
            continue;
        result.append(QStringView(text).mid(copied, mark + 1 - copied));
        result.append(u' ');
        copied = mark + 1;
    }
    result.append(QStringView(text).mid(copied));
    return result;
}

// Whether the first pass lays `n` (its line ends LF, trimmed) out in short paragraphs: a
// long answer of at most a few lines, none of which keeps a layout of its own, without a
// blank line.
bool laidOutInParagraphs(const QString &n)
{
    // Code units bound the character count from above, so short text needs no counting.
    if (n.size() < kDenseMinimumLength || n.contains(QStringLiteral("\n\n")))
        return false;
    const QList<QStringView> lines = splitLines(n);
    if (lines.size() > kDenseMaximumLines)
        return false;
    for (const QStringView line : lines) {
        if (keepsItsLayout(line))
            return false;
    }
    return graphemeCount(n) >= kDenseMinimumLength;
}

// Where the sentences of `r` end: the white space between each sentence and the next, as
// [begin, end) pairs.
QList<std::pair<qsizetype, qsizetype>> sentenceBreaks(const QString &r)
{
    thread_local const QRegularExpression boundary(
        QStringLiteral("(?<=[.!?])" KESTROVE_ICU_SPACE "+(?=[A-Z0-9])"),
        QRegularExpression::UseUnicodePropertiesOption);
    QList<std::pair<qsizetype, qsizetype>> breaks;
    auto matches = boundary.globalMatch(r);
    while (matches.hasNext()) {
        const auto match = matches.next();
        breaks.append({ match.capturedStart(), match.capturedEnd() });
    }
    return breaks;
}

// The sentences, in order, gathered into paragraphs of about kParagraphLength characters;
// a short first sentence stands alone.
struct Paragraphs
{
    QStringList closed;
    QString open;
    qsizetype openLength = 0;
    qsizetype sentences = 0;

    // Adds the next piece of text between sentence breaks (a sentence once trimmed).
    void add(QStringView piece)
    {
        const QStringView sentence = trimAll(piece);
        if (sentence.isEmpty())
            return;
        const QString text = sentence.toString();
        const qsizetype length = graphemeCount(text);
        if (sentences == 0) {
            open = text;
            openLength = length;
        } else {
            const bool standaloneOpening = sentences == 1 && openLength < kStandaloneOpeningLength;
            if (standaloneOpening || openLength + length > kParagraphLength) {
                closed.append(open);
                open = text;
                openLength = length;
            } else {
                open += u' ' + text;
                openLength += 1 + length;
            }
        }
        ++sentences;
    }
    QString text() const
    {
        QStringList all = closed;
        all.append(open);
        return all.join(QStringLiteral("\n\n"));
    }
};

} // namespace

QString structureDenseResponse(const QString &text)
{
    // A streamed answer is prepared again with every chunk: text without carriage returns,
    // or with nothing to trim, is taken as it is rather than searched and copied again.
    QString normalised = text;
    if (normalised.contains(u'\r')) {
        normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normalised.replace(u'\r', u'\n');
    }
    const QStringView trimmed = trimAll(normalised);
    const QString n = trimmed.size() == normalised.size() ? normalised : trimmed.toString();
    if (!laidOutInParagraphs(n))
        return n;

    const QString r = separateGluedSentences(n);
    Paragraphs paragraphs;
    qsizetype start = 0;
    for (const auto &[begin, end] : sentenceBreaks(r)) {
        paragraphs.add(QStringView(r).mid(start, begin - start));
        start = end;
    }
    paragraphs.add(QStringView(r).sliced(start));
    if (paragraphs.sentences < 2)
        return r;
    return paragraphs.text();
}

namespace {

// ---- Second pass: Markdown ------------------------------------------------------------

// CommonMark with GitHub's tables, strike-through, bare addresses and task lists; HTML in
// an answer is text like any other.
constexpr unsigned kDialect = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;

// The white space Markdown itself trims: a no-break space written as "&nbsp;" stays.
bool isMarkdownSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

QString markdownTrimmed(const QString &text)
{
    return trimmed(QStringView(text), isMarkdownSpace).toString();
}

// md4c's events turned into blocks: leaf blocks (paragraphs, headings, code, tables, rules)
// become one block each, placed by the list items and quotes around them.
class BlockReader
{
public:
    QList<ResponseBlock> read(QStringView text)
    {
        const QByteArray utf8 = text.toUtf8();
        MD_PARSER parser {};
        parser.abi_version = 0;
        parser.flags = kDialect;
        parser.enter_block = [](MD_BLOCKTYPE type, void *detail, void *self) {
            static_cast<BlockReader *>(self)->enterBlock(type, detail);
            return 0;
        };
        parser.leave_block = [](MD_BLOCKTYPE type, void *, void *self) {
            static_cast<BlockReader *>(self)->leaveBlock(type);
            return 0;
        };
        parser.enter_span = [](MD_SPANTYPE type, void *detail, void *self) {
            static_cast<BlockReader *>(self)->enterSpan(type, detail);
            return 0;
        };
        parser.leave_span = [](MD_SPANTYPE type, void *, void *self) {
            static_cast<BlockReader *>(self)->leaveSpan(type);
            return 0;
        };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR *chars, MD_SIZE size, void *self) {
            static_cast<BlockReader *>(self)->addText(type, QByteArrayView(chars, size));
            return 0;
        };
        md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, this);
        closeLeaf();
        return std::move(m_blocks);
    }

private:
    enum class Leaf { none, paragraph, itemText, heading, code, cell };

    void enterBlock(MD_BLOCKTYPE type, void *detail)
    {
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_HTML: // not produced: HTML is text
            return;
        case MD_BLOCK_QUOTE:
            beforeChild();
            ++m_quotes;
            m_containers.append(type);
            return;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
            beforeChild();
            const bool ordered = type == MD_BLOCK_OL;
            m_lists.append(ordered ? qint64(static_cast<MD_BLOCK_OL_DETAIL *>(detail)->start) : -1);
            return;
        }
        case MD_BLOCK_LI: {
            beforeChild();
            const auto *item = static_cast<MD_BLOCK_LI_DETAIL *>(detail);
            const int depth = std::min(m_items, kMaximumDepth);
            ResponseBlock::Kind kind;
            if (item->is_task) {
                kind = ResponseBlock::Kind::checklist(item->task_mark != ' ', depth);
            } else if (!m_lists.isEmpty() && m_lists.last() >= 0) {
                kind = ResponseBlock::Kind::numbered(m_lists.last()++, depth);
            } else {
                kind = ResponseBlock::Kind::bullet(depth);
            }
            ++m_items;
            m_containers.append(type);
            m_pendingItem = std::move(kind);
            return;
        }
        case MD_BLOCK_HR:
            beforeChild();
            append(ResponseBlock::Kind::divider(), {}, {});
            return;
        case MD_BLOCK_H:
            beforeChild();
            openLeaf(Leaf::heading);
            m_headingLevel = int(static_cast<MD_BLOCK_H_DETAIL *>(detail)->level);
            return;
        case MD_BLOCK_CODE: {
            beforeChild();
            openLeaf(Leaf::code);
            const auto *code = static_cast<MD_BLOCK_CODE_DETAIL *>(detail);
            const QString language = attribute(code->lang).trimmed();
            m_language = language.isEmpty() ? std::nullopt : std::optional<QString>(language);
            return;
        }
        case MD_BLOCK_P:
            // An item's first paragraph is the item's own text.
            closeLeaf();
            openLeaf(m_pendingItem ? Leaf::itemText : Leaf::paragraph);
            return;
        case MD_BLOCK_TABLE:
            beforeChild();
            m_table = ResponseTable();
            return;
        case MD_BLOCK_THEAD:
            m_inHeader = true;
            return;
        case MD_BLOCK_TBODY:
            m_inHeader = false;
            return;
        case MD_BLOCK_TR:
            if (!m_inHeader) {
                m_table.rows.append(QStringList());
                m_table.rowRuns.append(QList<ResponseRuns>());
            }
            return;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            openLeaf(Leaf::cell);
            return;
        }
    }

    void leaveBlock(MD_BLOCKTYPE type)
    {
        switch (type) {
        case MD_BLOCK_QUOTE:
            closeLeaf();
            --m_quotes;
            m_containers.removeLast();
            return;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            m_lists.removeLast();
            return;
        case MD_BLOCK_LI:
            closeLeaf();
            emitPendingItem();
            --m_items;
            m_containers.removeLast();
            return;
        case MD_BLOCK_H:
        case MD_BLOCK_P:
        case MD_BLOCK_CODE:
            closeLeaf();
            return;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            const QString text = markdownTrimmed(m_text);
            ResponseRuns runs = trimmedRuns(std::move(m_runs));
            resetLeaf();
            if (m_inHeader) {
                m_table.headers.append(text);
                m_table.headerRuns.append(std::move(runs));
            } else if (!m_table.rows.isEmpty()) {
                m_table.rows.last().append(text);
                m_table.rowRuns.last().append(std::move(runs));
            }
            return;
        }
        case MD_BLOCK_TABLE: {
            // Every row has as many cells as the header.
            const qsizetype columns = m_table.headers.size();
            for (qsizetype i = 0; i < m_table.rows.size(); ++i) {
                m_table.rows[i].resize(columns);
                m_table.rowRuns[i].resize(columns);
            }
            append(ResponseBlock::Kind::makeTable(std::exchange(m_table, {})), {}, {});
            return;
        }
        default:
            return;
        }
    }

    // The style a span gives its text, as an index into m_styleCounts; -1 for links and
    // images (an image shows its description as text and loads nothing).
    static int styleIndex(MD_SPANTYPE type)
    {
        switch (type) {
        case MD_SPAN_EM:
            return 0;
        case MD_SPAN_STRONG:
            return 1;
        case MD_SPAN_CODE:
            return 2;
        case MD_SPAN_DEL:
            return 3;
        default:
            return -1;
        }
    }

    void enterSpan(MD_SPANTYPE type, void *detail)
    {
        if (const int style = styleIndex(type); style >= 0) {
            ++m_styleCounts[style];
        } else if (type == MD_SPAN_IMG) {
            ++m_images;
        } else if (type == MD_SPAN_A) {
            // An image's description stands for the image, as plain words: a link written
            // inside it opens nothing of its own, and a link around the image still opens.
            m_links.append(m_images > 0
                    ? (m_links.isEmpty() ? QString() : m_links.last())
                    : linkTarget(static_cast<MD_SPAN_A_DETAIL *>(detail)->href));
        }
    }

    void leaveSpan(MD_SPANTYPE type)
    {
        if (const int style = styleIndex(type); style >= 0)
            --m_styleCounts[style];
        else if (type == MD_SPAN_IMG)
            --m_images;
        else if (type == MD_SPAN_A && !m_links.isEmpty())
            m_links.removeLast();
    }

    void addText(MD_TEXTTYPE type, QByteArrayView chars)
    {
        if (m_leaf == Leaf::none) // a tight item's text comes without a paragraph
            openLeaf(m_pendingItem ? Leaf::itemText : Leaf::paragraph);
        switch (type) {
        case MD_TEXT_NULLCHAR:
            addRun(QString(QChar::ReplacementCharacter));
            return;
        case MD_TEXT_BR:
            addRun(QStringLiteral("\n"));
            return;
        case MD_TEXT_SOFTBR:
            addRun(QStringLiteral(" "));
            return;
        case MD_TEXT_ENTITY:
            addRun(HtmlEntities::decode(chars));
            return;
        default:
            addRun(QString::fromUtf8(chars));
            return;
        }
    }

    void addRun(const QString &piece)
    {
        if (piece.isEmpty())
            return;
        m_text += piece;
        if (m_leaf == Leaf::code)
            return;
        int styles = 0;
        const int flags[] = { ResponseRun::emphasis, ResponseRun::strong, ResponseRun::code,
            ResponseRun::strikethrough };
        for (int i = 0; i < 4; ++i) {
            if (m_styleCounts[i] > 0)
                styles |= flags[i];
        }
        const QString link = m_links.isEmpty() ? QString() : m_links.last();
        if (!m_runs.isEmpty() && m_runs.last().styles == styles && m_runs.last().link == link)
            m_runs.last().text += piece;
        else
            m_runs.append(ResponseRun { piece, styles, link });
    }

    static QString attribute(const MD_ATTRIBUTE &attribute)
    {
        QString result;
        if (!attribute.text)
            return result;
        const QByteArrayView all(attribute.text, attribute.size);
        for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
            const MD_OFFSET begin = attribute.substr_offsets[i];
            const QByteArrayView piece = all.sliced(begin, attribute.substr_offsets[i + 1] - begin);
            switch (attribute.substr_types[i]) {
            case MD_TEXT_ENTITY:
                result += HtmlEntities::decode(piece);
                break;
            case MD_TEXT_NULLCHAR:
                result += QChar::ReplacementCharacter;
                break;
            default:
                result += QString::fromUtf8(piece);
                break;
            }
        }
        return result;
    }

    // md4c gives a bare "www." address without its scheme; it opens over http, as a
    // browser would open it.
    static QString linkTarget(const MD_ATTRIBUTE &href)
    {
        const QString target = attribute(href);
        if (target.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
            return QStringLiteral("http://") + target;
        return target;
    }

    // A cell's or paragraph's runs without the white space md4c leaves at their ends.
    static ResponseRuns trimmedRuns(ResponseRuns runs)
    {
        while (!runs.isEmpty()) {
            QString &first = runs.first().text;
            qsizetype n = 0;
            while (n < first.size() && isMarkdownSpace(first.at(n)))
                ++n;
            first.remove(0, n);
            if (!first.isEmpty())
                break;
            runs.removeFirst();
        }
        while (!runs.isEmpty()) {
            QString &last = runs.last().text;
            qsizetype n = last.size();
            while (n > 0 && isMarkdownSpace(last.at(n - 1)))
                --n;
            last.truncate(n);
            if (!last.isEmpty())
                break;
            runs.removeLast();
        }
        return runs;
    }

    // A block that begins inside a list item before the item's text (a code block or a
    // list right after the marker): the item shows its marker with no text above it.
    void beforeChild()
    {
        closeLeaf();
        emitPendingItem();
    }

    void emitPendingItem()
    {
        if (!m_pendingItem)
            return;
        ResponseBlock::Kind kind = *std::exchange(m_pendingItem, std::nullopt);
        --m_items; // the item stands at its own depth
        append(std::move(kind), {}, {});
        ++m_items;
    }

    void openLeaf(Leaf leaf)
    {
        resetLeaf();
        m_leaf = leaf;
    }

    void resetLeaf()
    {
        m_leaf = Leaf::none;
        m_text.clear();
        m_runs.clear();
    }

    void closeLeaf()
    {
        const Leaf leaf = m_leaf;
        if (leaf == Leaf::none || leaf == Leaf::cell)
            return;
        QString text = std::exchange(m_text, {});
        ResponseRuns runs = trimmedRuns(std::exchange(m_runs, {}));
        m_leaf = Leaf::none;
        switch (leaf) {
        case Leaf::code:
            if (text.endsWith(u'\n'))
                text.chop(1);
            append(ResponseBlock::Kind::code(std::exchange(m_language, std::nullopt)),
                std::move(text), {});
            return;
        case Leaf::heading:
            append(ResponseBlock::Kind::heading(m_headingLevel), markdownTrimmed(text),
                std::move(runs));
            return;
        case Leaf::itemText: {
            ResponseBlock::Kind kind = *std::exchange(m_pendingItem, std::nullopt);
            --m_items;
            append(std::move(kind), markdownTrimmed(text), std::move(runs));
            ++m_items;
            return;
        }
        default: {
            const bool quoted = !m_containers.isEmpty() && m_containers.last() == MD_BLOCK_QUOTE;
            append(quoted ? ResponseBlock::Kind::quote() : ResponseBlock::Kind::paragraph(),
                markdownTrimmed(text), std::move(runs));
            return;
        }
        }
    }

    void append(ResponseBlock::Kind kind, QString text, ResponseRuns runs)
    {
        kind.indent = std::min(m_items, kMaximumDepth);
        kind.quoteLevel = std::min(m_quotes, kMaximumDepth);
        m_blocks.append(ResponseBlock(std::move(kind), std::move(text), std::move(runs)));
    }

    QList<ResponseBlock> m_blocks;
    QList<MD_BLOCKTYPE> m_containers; // the open list items and quotes, innermost last
    QList<qint64> m_lists; // per open list: the next item's number, -1 when unordered
    int m_items = 0;
    int m_quotes = 0;
    std::optional<ResponseBlock::Kind> m_pendingItem; // an item whose text has not come yet

    Leaf m_leaf = Leaf::none;
    QString m_text;
    ResponseRuns m_runs;
    int m_styleCounts[4] = {};
    QStringList m_links;
    int m_images = 0; // open image descriptions
    int m_headingLevel = 1;
    std::optional<QString> m_language;
    ResponseTable m_table;
    bool m_inHeader = false;
};

// The text's line ends as one character: the newlines the first pass leaves (U+2028, U+0085
// and the like) end lines as LF does.
QString withPlainLineEnds(QString text)
{
    // Read first: writing through the text would copy it, on every chunk of a streamed answer,
    // even when no line end is to change.
    const auto other = [](QChar c) { return c != u'\n' && isNewline(c); };
    if (std::none_of(text.cbegin(), text.cend(), other))
        return text;
    for (QChar &c : text) {
        if (c != u'\n' && isNewline(c))
            c = u'\n';
    }
    return text;
}

} // namespace

QString prepared(const QString &text)
{
    return withPlainLineEnds(structureDenseResponse(text));
}

namespace {

// Line ends as the first pass writes them: CR LF and CR alone become LF.
QString withLineFeeds(QStringView text)
{
    QString normalised = text.toString();
    if (normalised.contains(u'\r')) {
        normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normalised.replace(u'\r', u'\n');
    }
    return normalised;
}

// Where the text's trailing white space (which the first pass trims) begins.
qsizetype endOfVisible(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && isSpaceOrNewline(text.at(end - 1)))
        --end;
    return end;
}

} // namespace

SettledStart settledStart(QStringView text, const SettledStart &from)
{
    // Up to the last visible character: the white space after it is trimmed only while
    // nothing follows it, and a CR there could still pair with an LF. Every step of the
    // first pass before it reads one character (or a CR LF pair) at a time.
    const qsizetype end = endOfVisible(text);
    if (end == 0)
        return {};
    SettledStart start;
    start.length = end;
    if (from.length > 0 && from.length <= end) {
        start.prepared = from.prepared
            + withPlainLineEnds(withLineFeeds(text.sliced(from.length, end - from.length)));
        return start;
    }
    const QString lineFed = withLineFeeds(text.first(end));
    const QStringView n = trimmed(QStringView(lineFed), isSpaceOrNewline);
    // A text with a blank line is never laid out in paragraphs, however it goes on.
    if (!n.contains(QStringLiteral("\n\n")))
        return {};
    start.prepared = withPlainLineEnds(n.toString());
    return start;
}

QString preparedFrom(const SettledStart &start, QStringView text)
{
    QString rest = withLineFeeds(text.sliced(start.length));
    rest.truncate(endOfVisible(rest));
    return start.prepared + withPlainLineEnds(std::move(rest));
}

DenseStart denseStart(const QString &text)
{
    // The first pass reads the text after the start on its own, and alike however the text
    // goes on, when nothing it looks for spans the start's end: a space between a letter or
    // digit and a visible character (no sentence ends there, and neither a glued sentence nor
    // an address runs across it), after every code span has closed and before any run of
    // backticks that has not. Carriage returns, which the first pass joins with what follows
    // them, are left to the whole text.
    if (text.contains(u'\r'))
        return {};
    const qsizetype end = endOfVisible(text);
    qsizetype begin = 0;
    while (begin < end && isSpaceOrNewline(text.at(begin)))
        ++begin;
    const QStringView n = QStringView(text).sliced(begin, end - begin);
    qsizetype unmatched = 0;
    const auto code = codeSpans(n, &unmatched);
    qsizetype cut = std::min<qsizetype>(unmatched, n.size() - 1);
    qsizetype spans = code.size();
    for (; cut >= 2; --cut) {
        if (n.at(cut - 1) != u' ' || !n.at(cut - 2).isLetterOrNumber())
            continue;
        while (spans > 0 && code.at(spans - 1).first >= cut)
            --spans;
        if (spans > 0 && code.at(spans - 1).second > cut)
            continue;
        break;
    }
    if (cut < 2)
        return {};

    DenseStart start;
    start.length = begin + cut;
    start.separated = separateGluedSentences(n.first(cut).toString());
    Paragraphs paragraphs;
    qsizetype from = 0;
    for (const auto &[breakBegin, breakEnd] : sentenceBreaks(start.separated)) {
        paragraphs.add(QStringView(start.separated).mid(from, breakBegin - from));
        from = breakEnd;
    }
    start.paragraphs = paragraphs.closed;
    start.open = paragraphs.open;
    start.openLength = paragraphs.openLength;
    start.sentences = paragraphs.sentences;
    start.last = start.separated.sliced(from);
    const QStringView head = n.first(cut);
    const QList<QStringView> lines = splitLines(head);
    start.lineEnds = lines.size() - 1;
    start.blankLine = head.contains(QStringLiteral("\n\n"));
    start.keepsLayout = std::any_of(lines.cbegin(), lines.cend(), keepsItsLayout);
    start.characters = graphemeCount(head.toString());
    return start;
}

QString preparedFrom(const DenseStart &start, const QString &text)
{
    if (start.length <= 0 || text.size() <= start.length
        || QStringView(text).sliced(start.length).contains(u'\r'))
        return prepared(text);
    // The text's start is the start's: trimmed alike, and without a carriage return.
    const qsizetype end = endOfVisible(text);
    qsizetype begin = 0;
    while (begin < end && isSpaceOrNewline(text.at(begin)))
        ++begin;
    const QString n = begin == 0 && end == text.size() ? text : text.sliced(begin, end - begin);
    // As `laidOutInParagraphs(n)`, the start's part already known. The start ends after a
    // letter or digit and a space, so the line it ends in keeps its layout or not by its
    // start alone, and a blank line in the text is one in the start or after it.
    const qsizetype cut = start.length - begin;
    const QList<QStringView> after = splitLines(QStringView(n).sliced(cut));
    const bool dense = n.size() >= kDenseMinimumLength && !start.blankLine
        && !QStringView(n).sliced(cut).contains(QStringLiteral("\n\n"))
        && start.lineEnds + after.size() <= kDenseMaximumLines && !start.keepsLayout
        && std::none_of(after.cbegin() + 1, after.cend(), keepsItsLayout)
        && (start.characters >= kDenseMinimumLength || graphemeCount(n) >= kDenseMinimumLength);
    if (!dense)
        return withPlainLineEnds(n);

    const QString rest = separateGluedSentences(n.sliced(cut));
    const QList<std::pair<qsizetype, qsizetype>> breaks = sentenceBreaks(rest);
    // Still one sentence, whose paragraph the whole text is: gathering it into paragraphs
    // would copy and count the whole answer for every chunk, to the same end.
    if (start.sentences == 0 && breaks.isEmpty())
        return withPlainLineEnds(start.separated + rest);
    Paragraphs paragraphs;
    paragraphs.closed = start.paragraphs;
    paragraphs.open = start.open;
    paragraphs.openLength = start.openLength;
    paragraphs.sentences = start.sentences;
    QString piece = start.last;
    qsizetype from = 0;
    for (const auto &[breakBegin, breakEnd] : breaks) {
        piece += QStringView(rest).mid(from, breakBegin - from);
        paragraphs.add(piece);
        piece.clear();
        from = breakEnd;
    }
    piece += QStringView(rest).sliced(from);
    paragraphs.add(piece);
    if (paragraphs.sentences < 2)
        return withPlainLineEnds(start.separated + rest);
    return withPlainLineEnds(paragraphs.text());
}

QList<ResponseBlock> preparedBlocks(QStringView text)
{
    if (text.isEmpty())
        return {};
    return BlockReader().read(text);
}

QList<ResponseBlock> blocks(const QString &text)
{
    return preparedBlocks(prepared(text));
}

} // namespace kestrove::model::ResponseFormatting
