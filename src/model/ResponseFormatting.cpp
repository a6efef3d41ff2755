#include "model/ResponseFormatting.h"

#include "model/Graphemes.h"

#include <QRegularExpression>

namespace kestrove::model::ResponseFormatting {

namespace {

// Answers lay out with these lengths, counted in user-perceived characters.
constexpr qsizetype kDenseMinimumLength = 341;
constexpr qsizetype kDenseMaximumLines = 3;
constexpr qsizetype kStandaloneOpeningLength = 181;
constexpr qsizetype kParagraphLength = 320;
constexpr int kMaximumDepth = 6;
constexpr int kMaximumHeadingLevel = 6;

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

// Inline code spans and web addresses: a sentence end inside them is part of a name or a
// path ("Foo.Bar", "example.com/Docs.Html") and must not be pulled apart.
QList<std::pair<qsizetype, qsizetype>> literalSpans(const QString &text)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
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
            i = run; // an unmatched run is literal text
            continue;
        }
        spans.append({ i, close });
        i = close;
    }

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

} // namespace

QString structureDenseResponse(const QString &text)
{
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(u'\r', u'\n');
    const QString n = trimAll(normalised).toString();

    // Code units bound the character count from above, so short text needs no counting.
    if (n.size() < kDenseMinimumLength || n.contains(QStringLiteral("\n\n")))
        return n;
    const QList<QStringView> lines = splitLines(n);
    if (lines.size() > kDenseMaximumLines)
        return n;
    for (const QStringView line : lines) {
        if (keepsItsLayout(line))
            return n;
    }
    if (graphemeCount(n) < kDenseMinimumLength)
        return n;

    const QString r = separateGluedSentences(n);

    thread_local const QRegularExpression boundary(
        QStringLiteral("(?<=[.!?])" KESTROVE_ICU_SPACE "+(?=[A-Z0-9])"),
        QRegularExpression::UseUnicodePropertiesOption);
    QStringList sentences;
    qsizetype start = 0;
    auto matches = boundary.globalMatch(r);
    auto take = [&](qsizetype end) {
        const QStringView piece = trimAll(QStringView(r).mid(start, end - start));
        if (!piece.isEmpty())
            sentences.append(piece.toString());
    };
    while (matches.hasNext()) {
        const auto match = matches.next();
        take(match.capturedStart());
        start = match.capturedEnd();
    }
    take(r.size());
    if (sentences.size() < 2)
        return r;

    QStringList paragraphs;
    QString open = sentences.first();
    qsizetype openLength = graphemeCount(open);
    for (qsizetype i = 1; i < sentences.size(); ++i) {
        const QString &sentence = sentences.at(i);
        const qsizetype length = graphemeCount(sentence);
        const bool standaloneOpening = i == 1 && openLength < kStandaloneOpeningLength;
        if (standaloneOpening || openLength + length > kParagraphLength) {
            paragraphs.append(open);
            open = sentence;
            openLength = length;
        } else {
            open += u' ' + sentence;
            openLength += 1 + length;
        }
    }
    paragraphs.append(open);
    return paragraphs.join(QStringLiteral("\n\n"));
}

namespace {

// ---- Second pass: line rules -----------------------------------------------------------

bool pipeAt(QStringView text, qsizetype i)
{
    return text.at(i) == u'|' && isGraphemeBoundary(text, i + 1);
}

std::optional<QStringList> tableCells(QStringView line)
{
    QStringView t = trimHorizontal(line);
    bool hasPipe = false;
    for (qsizetype i = 0; i < t.size() && !hasPipe; ++i)
        hasPipe = pipeAt(t, i);
    if (!hasPipe)
        return std::nullopt;
    qsizetype begin = 0;
    qsizetype end = t.size();
    while (begin < end && pipeAt(t, begin))
        ++begin;
    while (end > begin && t.at(end - 1) == u'|' && isGraphemeBoundary(t, end))
        --end;
    t = t.mid(begin, end - begin);
    QStringList cells;
    qsizetype start = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (pipeAt(t, i)) {
            cells.append(trimHorizontal(t.mid(start, i - start)).toString());
            start = i + 1;
        }
    }
    cells.append(trimHorizontal(t.mid(start)).toString());
    if (cells.size() < 2)
        return std::nullopt;
    return cells;
}

bool isSeparatorCell(const QString &cell)
{
    const QStringView core = trimmed(QStringView(cell), [](QChar c) { return c == u':'; });
    if (core.size() < 3)
        return false;
    for (const QChar c : core) {
        if (c != u'-')
            return false;
    }
    return true;
}

struct Heading
{
    int level;
    QString text;
};

std::optional<Heading> heading(QStringView trimmedLine)
{
    qsizetype count = 0;
    while (count < trimmedLine.size() && trimmedLine.at(count) == u'#'
        && isGraphemeBoundary(trimmedLine, count + 1))
        ++count;
    if (count < 1 || count > kMaximumHeadingLevel || count >= trimmedLine.size())
        return std::nullopt;
    if (trimmedLine.at(count) != u' ' || !isGraphemeBoundary(trimmedLine, count + 1))
        return std::nullopt;
    return Heading { int(count), trimmedLine.mid(count + 1).toString() };
}

bool isDivider(QStringView trimmedLine)
{
    QChar first;
    qsizetype count = 0;
    for (const QChar c : trimmedLine) {
        if (c == u' ')
            continue;
        if (count == 0) {
            if (c != u'-' && c != u'*' && c != u'_')
                return false;
            first = c;
        } else if (c != first) {
            return false;
        }
        ++count;
    }
    return count >= 3;
}

int indentationDepth(QStringView line)
{
    qsizetype i = 0;
    int columns = 0;
    while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'\t')) {
        columns += line.at(i) == u' ' ? 1 : 4;
        ++i;
    }
    // A combining mark on the last indentation character makes it no longer blank.
    if (i > 0 && !isGraphemeBoundary(line, i))
        columns -= line.at(i - 1) == u' ' ? 1 : 4;
    return std::min(columns / 2, kMaximumDepth);
}

struct Item
{
    int depth;
    QString text;
};

std::optional<Item> bullet(QStringView line)
{
    const QStringView t = trimHorizontal(line);
    for (const char16_t *marker : { u"- ", u"* ", u"+ ", u"\u2022 " }) {
        if (startsWith(t, QStringView(marker)) && isGraphemeBoundary(t, 1))
            return Item { indentationDepth(line), trimHorizontal(t.mid(2)).toString() };
    }
    return std::nullopt;
}

struct ChecklistItem
{
    bool checked;
    QString text;
};

std::optional<ChecklistItem> checklist(const QString &bulletText)
{
    const QStringView t(bulletText);
    if (t.size() < 4)
        return std::nullopt;
    // The task box must be four single characters.
    for (qsizetype i = 1; i <= 4; ++i) {
        if (!isGraphemeBoundary(t, i))
            return std::nullopt;
    }
    if (t.at(0) != u'[' || t.at(2) != u']' || !isSpaceOrNewline(t.at(3)))
        return std::nullopt;
    const QChar mark = t.at(1);
    if (mark != u' ' && mark != u'x' && mark != u'X')
        return std::nullopt;
    return ChecklistItem { mark != u' ', trimHorizontal(t.mid(4)).toString() };
}

struct NumberedItem
{
    qint64 number;
    int depth;
    QString text;
};

std::optional<NumberedItem> numberedItem(QStringView line)
{
    const QStringView t = trimHorizontal(line);
    if (t.isEmpty() || !t.at(0).isDigit())
        return std::nullopt;
    thread_local const QRegularExpression item(
        QStringLiteral("^(\\d+)[.)]" KESTROVE_ICU_SPACE "+(.+)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    const auto match = item.match(t);
    if (!match.hasMatch())
        return std::nullopt;
    const QStringView digits = match.capturedView(1);
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return NumberedItem { number, indentationDepth(line), match.captured(2) };
}

} // namespace

QList<ResponseBlock> blocks(const QString &text)
{
    const QString s = structureDenseResponse(text);
    QList<ResponseBlock> result;
    if (s.isEmpty())
        return result;
    const QList<QStringView> lines = splitLines(s);

    QStringList paragraphLines;
    QStringList codeLines;
    std::optional<QString> codeLanguage;
    bool insideCode = false;

    auto flushParagraph = [&] {
        if (paragraphLines.isEmpty())
            return;
        const QString joined = paragraphLines.join(u' ');
        const QStringView paragraph = trimAll(joined);
        if (!paragraph.isEmpty())
            result.append(ResponseBlock(ResponseBlock::Kind::paragraph(), paragraph.toString()));
        paragraphLines.clear();
    };
    auto flushCode = [&] {
        result.append(
            ResponseBlock(ResponseBlock::Kind::code(codeLanguage), codeLines.join(u'\n')));
        codeLines.clear();
        codeLanguage.reset();
    };

    qsizetype i = 0;
    while (i < lines.size()) {
        const QStringView line = lines.at(i);
        const QStringView t = trimHorizontal(line);
        const bool last = i + 1 == lines.size();

        if (startsWith(t, u"```")) {
            if (insideCode) {
                flushCode();
            } else {
                flushParagraph();
                const QStringView language = trimHorizontal(t.mid(3));
                codeLanguage = language.isEmpty() ? std::nullopt
                                                  : std::optional<QString>(language.toString());
            }
            insideCode = !insideCode;
            if (last && insideCode)
                flushCode();
            ++i;
            continue;
        }
        if (insideCode) {
            codeLines.append(line.toString());
            if (last)
                flushCode();
            ++i;
            continue;
        }
        if (t.isEmpty()) {
            flushParagraph();
            ++i;
            continue;
        }
        if (!last) {
            if (const auto header = tableCells(line)) {
                const auto separator = tableCells(lines.at(i + 1));
                if (separator && separator->size() == header->size()
                    && std::all_of(separator->cbegin(), separator->cend(), isSeparatorCell)) {
                    flushParagraph();
                    ResponseTable table { *header, {} };
                    i += 2;
                    while (i < lines.size()) {
                        auto row = tableCells(lines.at(i));
                        if (!row || row->size() != header->size())
                            break;
                        table.rows.append(std::move(*row));
                        ++i;
                    }
                    result.append(
                        ResponseBlock(ResponseBlock::Kind::makeTable(std::move(table)), {}));
                    continue; // the line that ended the table is read afresh
                }
            }
        }
        if (auto found = heading(t)) {
            flushParagraph();
            result.append(
                ResponseBlock(ResponseBlock::Kind::heading(found->level), std::move(found->text)));
        } else if (isDivider(t)) {
            flushParagraph();
            result.append(ResponseBlock(ResponseBlock::Kind::divider(), {}));
        } else if (auto item = bullet(line)) {
            flushParagraph();
            if (auto task = checklist(item->text)) {
                result.append(
                    ResponseBlock(ResponseBlock::Kind::checklist(task->checked, item->depth),
                        std::move(task->text)));
            } else {
                result.append(
                    ResponseBlock(ResponseBlock::Kind::bullet(item->depth), std::move(item->text)));
            }
        } else if (auto numbered = numberedItem(line)) {
            flushParagraph();
            result.append(
                ResponseBlock(ResponseBlock::Kind::numbered(numbered->number, numbered->depth),
                    std::move(numbered->text)));
        } else if (startsWith(t, u">")) {
            flushParagraph();
            result.append(
                ResponseBlock(ResponseBlock::Kind::quote(), trimHorizontal(t.mid(1)).toString()));
        } else {
            paragraphLines.append(t.toString());
        }
        ++i;
    }
    flushParagraph();
    return result;
}

} // namespace kestrove::model::ResponseFormatting
