/*
 * Turns inline Markdown into the HTML subset that Qt's rich text shows: code spans, links,
 * emphasis and strikethrough. One left-to-right scan in `parse` hands each possible opener to a
 * helper, which either appends its HTML and returns the index after the construct, or returns the
 * index it was given with nothing appended. Labels and emphasised text go back through `parse` as
 * a narrower range of the same text. Source text is escaped on its way out, and an address becomes
 * a link only if `isOpenableLink` accepts it.
 */
#include "ui/transcript/InlineMarkdown.h"

namespace kestrove::ui::InlineMarkdown {

namespace {

// Links in the theme's soft acid, underlined.
const QString kLinkStyle = QStringLiteral("color: #cae378; text-decoration: underline");

// The bound is tested first because std::ispunct is defined only for values that fit an unsigned
// char (and EOF).
bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return u < 128 && std::ispunct(int(u));
}

// Quotes are escaped too, since the same function fills the href attribute, where a bare one would
// end the value early.
void appendEscaped(QString &out, QChar c)
{
    switch (c.unicode()) {
    case u'&':
        out += QStringLiteral("&amp;");
        break;
    case u'<':
        out += QStringLiteral("&lt;");
        break;
    case u'>':
        out += QStringLiteral("&gt;");
        break;
    case u'"':
        out += QStringLiteral("&quot;");
        break;
    case u'\n':
        out += QStringLiteral("<br/>");
        break;
    default:
        out += c;
    }
}

QString escapeAll(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text)
        appendEscaped(out, c);
    return out;
}

qsizetype runLength(QStringView text, qsizetype at, QChar c)
{
    qsizetype n = 0;
    while (at + n < text.size() && text[at + n] == c)
        ++n;
    return n;
}

// Positions are indices into the whole text, also in nested calls, so a helper can look at the
// character before its range, as the word test for "_" does.
class Parser
{
public:
    explicit Parser(QStringView text)
        : m_text(text)
    {
    }

    // Parses [from, to). `nesting` counts the enclosing links and emphasis; from 8 on their
    // markers stay as text, which bounds the recursion.
    QString parse(qsizetype from, qsizetype to, int nesting)
    {
        QString out;
        qsizetype i = from;
        while (i < to) {
            const QChar c = m_text[i];
            // An escaped mark is written and stepped over, so it can't open anything: "\*a*"
            // starts with a plain star. A backslash before a letter stays as it is.
            if (c == u'\\' && i + 1 < to && isAsciiPunctuation(m_text[i + 1])) {
                appendEscaped(out, m_text[i + 1]);
                i += 2;
                continue;
            }
            if (c == u'`') {
                if (const qsizetype next = codeSpan(i, to, out); next > i) {
                    i = next;
                    continue;
                }
                // With no closing run the whole run becomes text; stepping by one would try its
                // tail again as a shorter opener.
                const qsizetype n = runLength(m_text, i, c);
                out += escapeAll(m_text.mid(i, n));
                i += n;
                continue;
            }
            if (c == u'[' && nesting < 8) {
                if (const qsizetype next = link(i, to, out, nesting); next > i) {
                    i = next;
                    continue;
                }
            }
            if (c == u'<') {
                if (const qsizetype next = autolink(i, to, out); next > i) {
                    i = next;
                    continue;
                }
            }
            if ((c == u'*' || c == u'_' || c == u'~') && nesting < 8) {
                if (const qsizetype next = emphasis(i, to, out, nesting); next > i) {
                    i = next;
                    continue;
                }
                // The run is passed over whole for the same reason, and cut at `to` so that
                // nothing beyond the range is written. These three marks need no escaping.
                const qsizetype n = runLength(m_text, i, c);
                out += m_text.mid(i, std::min(n, to - i)).toString();
                i += n;
                continue;
            }
            appendEscaped(out, c);
            ++i;
        }
        return out;
    }

private:
    // Only a run of exactly as many backticks closes the span. In "`` a`b ``" the single one is
    // skipped, and the result is "a`b" once one space is taken off each end. The content is
    // escaped but not parsed, so stars in it stay stars.
    qsizetype codeSpan(qsizetype at, qsizetype to, QString &out)
    {
        const qsizetype n = runLength(m_text, at, u'`');
        qsizetype i = at + n;
        while (i < to) {
            if (m_text[i] == u'`') {
                const qsizetype m = runLength(m_text, i, u'`');
                if (m == n) {
                    QStringView code = m_text.mid(at + n, i - at - n);
                    if (code.size() >= 2 && code.startsWith(u' ') && code.endsWith(u' ')
                        && !code.trimmed().isEmpty())
                        code = code.mid(1, code.size() - 2);
                    out += QStringLiteral("<code>") + escapeAll(code) + QStringLiteral("</code>");
                    return i + m;
                }
                i += m;
            } else {
                ++i;
            }
        }
        return at;
    }

    // [text](address "title")
    qsizetype link(qsizetype at, qsizetype to, QString &out, int nesting)
    {
        // Counts brackets so that a label may hold pairs of its own: in "[a [b] c](x)" the depth
        // goes 1, 2, 1, 0 and the last bracket closes. Escaped brackets don't count.
        int depth = 0;
        qsizetype close = -1;
        for (qsizetype i = at; i < to; ++i) {
            const QChar c = m_text[i];
            if (c == u'\\') {
                ++i;
                continue;
            }
            if (c == u'[')
                ++depth;
            else if (c == u']' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close < 0 || close + 1 >= to || m_text[close + 1] != u'(')
            return at;
        qsizetype end = -1;
        // Parentheses are balanced in the same way, so "(a(b)c)" gives the address "a(b)c". A line
        // break before the end means this is no link.
        int parens = 0;
        for (qsizetype i = close + 1; i < to; ++i) {
            const QChar c = m_text[i];
            if (c == u'(')
                ++parens;
            else if (c == u')' && --parens == 0) {
                end = i;
                break;
            } else if (c == u'\n') {
                break;
            }
        }
        if (end < 0)
            return at;
        QString target = m_text.mid(close + 2, end - close - 2).trimmed().toString();
        // What follows the first space, such as a title, is dropped.
        if (const qsizetype space = target.indexOf(u' '); space > 0)
            target.truncate(space);
        if (target.startsWith(u'<') && target.endsWith(u'>'))
            target = target.mid(1, target.size() - 2);
        const QString inner = parse(at + 1, close, nesting + 1);
        const QUrl url(target, QUrl::StrictMode);
        // A refused address leaves the label as plain formatted text; the address itself isn't
        // shown.
        if (isOpenableLink(url))
            out += QStringLiteral("<a href=\"") + escapeAll(url.toString(QUrl::FullyEncoded))
                + QStringLiteral("\" style=\"") + kLinkStyle + QStringLiteral("\">") + inner
                + QStringLiteral("</a>");
        else
            out += inner;
        return end + 1;
    }

    // <https://example.com>
    qsizetype autolink(qsizetype at, qsizetype to, QString &out)
    {
        const qsizetype close = m_text.mid(at, to - at).indexOf(u'>');
        // No ">" gives -1 and "<>" gives 1: neither holds an address.
        if (close <= 1)
            return at;
        const QStringView body = m_text.mid(at + 1, close - 1);
        // A tag such as "<b>" has no colon, so it is refused here and `parse` writes its "<"
        // escaped.
        if (body.contains(u' ') || body.contains(u'<') || !body.contains(u':'))
            return at;
        const QUrl url(body.toString(), QUrl::StrictMode);
        if (!isOpenableLink(url))
            return at;
        out += QStringLiteral("<a href=\"") + escapeAll(url.toString(QUrl::FullyEncoded))
            + QStringLiteral("\" style=\"") + kLinkStyle + QStringLiteral("\">") + escapeAll(body)
            + QStringLiteral("</a>");
        return at + close + 1;
    }

    // The length of the run picks the tag: 1 is italic, 2 bold, 3 both; "~" counts only as a pair.
    qsizetype emphasis(qsizetype at, qsizetype to, QString &out, int nesting)
    {
        const QChar c = m_text[at];
        qsizetype n = runLength(m_text, at, c);
        if (at + n > to)
            return at;
        if (c == u'~' && n != 2)
            return at;
        if (n > 3)
            return at;
        // An opener is followed by text, and "_" opens only at the start of a word.
        if (at + n >= to || m_text[at + n].isSpace())
            return at;
        // Keeps names such as "snake_case_name" whole.
        if (c == u'_' && at > 0 && m_text[at - 1].isLetterOrNumber())
            return at;
        const QString delimiter(n, c);
        qsizetype search = at + n;
        while (search < to) {
            const qsizetype found = m_text.mid(search, to - search).indexOf(delimiter);
            if (found < 0)
                return at;
            const qsizetype closeAt = search + found;
            const qsizetype closeRun = runLength(m_text, closeAt, c);
            const bool precededBySpace = m_text[closeAt - 1].isSpace();
            const bool wordAfter = c == u'_' && closeAt + closeRun < to
                && m_text[closeAt + closeRun].isLetterOrNumber();
            // The closing run must be as long as the opener. In "*a **b** c*" the search for one
            // star meets the runs of two, skips each whole, and closes at the last star; the inner
            // "**b**" is then found by the nested parse.
            if (closeRun == n && !precededBySpace && !wordAfter && closeAt > at + n) {
                const QString inner = parse(at + n, closeAt, nesting + 1);
                if (c == u'~')
                    out += QStringLiteral("<s>") + inner + QStringLiteral("</s>");
                else if (n == 1)
                    out += QStringLiteral("<i>") + inner + QStringLiteral("</i>");
                else if (n == 2)
                    out += QStringLiteral("<b>") + inner + QStringLiteral("</b>");
                else
                    out += QStringLiteral("<b><i>") + inner + QStringLiteral("</i></b>");
                return closeAt + n;
            }
            search = closeAt + closeRun;
        }
        return at;
    }

    // A view only: the string given to the constructor must outlive the parser.
    QStringView m_text;
};

} // namespace

QString toRichText(const QString &markdown)
{
    Parser parser(markdown);
    // Keeps runs of spaces, which HTML would otherwise fold into one.
    return QStringLiteral("<span style=\"white-space: pre-wrap\">")
        + parser.parse(0, markdown.size(), 0) + QStringLiteral("</span>");
}

// For text to be shown as written: the same escaping and wrapper, with no marks read.
QString escaped(const QString &text)
{
    return QStringLiteral("<span style=\"white-space: pre-wrap\">") + escapeAll(text)
        + QStringLiteral("</span>");
}

// Relative addresses have an empty scheme and are refused, as is any scheme but these three. Web
// addresses also need a host, and mailto a recipient in its path.
bool isOpenableLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

} // namespace kestrove::ui::InlineMarkdown
