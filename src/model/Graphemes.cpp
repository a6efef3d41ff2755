/*
 * Counts and cuts text by grapheme cluster while positions stay in UTF-16 code units, so a cut
 * does not part a letter from its combining accent. Counting and the two position queries take a
 * shortcut for ASCII; other cases go through QTextBoundaryFinder, whose -1 means there is no
 * further boundary.
 */
#include "model/Graphemes.h"

#include <QTextBoundaryFinder>

namespace kestrove::model {

namespace {

// Two ASCII code units always lie in different clusters, except CR LF. This spares the
// boundary finder, which analyses its whole input, for the common plain-text case.
bool asciiPairSplits(QChar first, QChar second)
{
    return first.unicode() < 0x80 && second.unicode() < 0x80
        && !(first == u'\r' && second == u'\n');
}

} // namespace

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // In pure ASCII only CR LF joins two units, so "a\r\nb" has 4 units, one pair and 3 clusters.
    // The first non-ASCII unit discards this tally and the finder counts from the start.
    bool ascii = true;
    qsizetype crlf = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        if (c == u'\n' && i > 0 && text.at(i - 1) == u'\r')
            ++crlf;
    }
    if (ascii)
        return text.size() - crlf;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

qsizetype graphemeEnd(QStringView text, qsizetype from)
{
    if (from < 0)
        from = 0;
    // At most one unit is left, so the cluster ends with the text; this also keeps from + 1 in
    // range below.
    if (from + 1 >= text.size())
        return text.size();
    if (asciiPairSplits(text.at(from), text.at(from + 1)))
        return from + 1;
    // Segmentation restarts at a boundary, so the rest of the text is enough.
    const QStringView rest = text.mid(from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest.data(), rest.size());
    const qsizetype next = finder.toNextBoundary();
    // The finder's position is relative to rest, so from is added back.
    return next == -1 ? text.size() : from + next;
}

bool isGraphemeBoundary(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return position == 0 || position == text.size();
    if (asciiPairSplits(text.at(position - 1), text.at(position)))
        return true;
    // The whole text is passed because a boundary can depend on what comes before it, as in a run
    // of flag emoji.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.setPosition(position);
    return finder.isAtBoundary();
}

QString graphemePrefix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        position = finder.toNextBoundary();
        if (position == -1)
            return text;
        ++seen;
    }
    return text.left(position);
}

QString graphemeSuffix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype seen = 0;
    // Walks back from the end: for "abc" and 2 it stops at 2, then 1, which leaves "bc".
    qsizetype position = text.size();
    while (seen < count) {
        position = finder.toPreviousBoundary();
        if (position == -1)
            return text;
        ++seen;
    }
    return text.mid(position);
}

} // namespace kestrove::model
