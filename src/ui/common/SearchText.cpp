#include "ui/common/SearchText.h"

#include "ui/common/SearchFolding.h"

#include <QList>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace kestrove::ui::palette::CommandPaletteSearch {

namespace {

// Boundaries of user-perceived characters: offsets[k] is where character k starts.
QList<qsizetype> graphemeStarts(const QString &text)
{
    QList<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = 0;
    while (at < text.size()) {
        starts.append(at);
        at = finder.toNextBoundary();
        if (at < 0)
            break;
    }
    return starts;
}

bool isWhiteSpace(char16_t c)
{
    return c == u' ' || (c >= 0x09 && c <= 0x0D);
}

// Plain ASCII with no control characters but white space, under a locale that lowers ASCII
// as ASCII: once white space runs are collapsed, each character is one user-perceived
// character and folds to its lower case alone.
bool plainText(QStringView text, const QLocale &locale)
{
    if (locale.language() == QLocale::Turkish || locale.language() == QLocale::Azerbaijani)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x7F || (u < 0x20 && !isWhiteSpace(u)))
            return false;
    }
    return true;
}

// The collapsed text's characters in order, read from the text as they are needed.
struct Collapsed
{
    QStringView text;
    qsizetype at = 0;
    bool atEnd() const { return at >= text.size(); }
    QChar next()
    {
        if (!isWhiteSpace(text.at(at).unicode()))
            return text.at(at++);
        while (at < text.size() && isWhiteSpace(text.at(at).unicode()))
            ++at;
        return QLatin1Char(' ');
    }
};

// The excerpt of a plain text, cut around the hit without collapsing or folding the whole
// text: a long message costs a search for the hit and the characters up to the cut.
QString plainSnippet(QStringView text, const QString &needle, const SnippetShape &shape)
{
    qsizetype found = -1; // in the collapsed text
    if (!needle.isEmpty() && QtPrivate::isAscii(QStringView(needle))) {
        if (std::none_of(
                needle.begin(), needle.end(), [](QChar c) { return isWhiteSpace(c.unicode()); })) {
            // Without white space the needle lies within a run of other characters, which
            // collapsing leaves as they are: found in the text itself.
            const qsizetype raw = text.indexOf(needle, 0, Qt::CaseInsensitive);
            if (raw >= 0) {
                Collapsed walk { text };
                found = 0;
                while (walk.at < raw) {
                    walk.next();
                    ++found;
                }
            }
        } else {
            QString collapsed;
            collapsed.reserve(text.size());
            for (Collapsed walk { text }; !walk.atEnd();)
                collapsed.append(walk.next());
            found = collapsed.indexOf(needle, 0, Qt::CaseInsensitive);
        }
    }
    Collapsed walk { text };
    QString excerpt;
    if (found < 0) {
        for (int n = 0; n < shape.unmatched && !walk.atEnd(); ++n)
            excerpt.append(walk.next());
        return excerpt;
    }
    const qsizetype start = found > shape.before ? found - shape.before : 0;
    for (qsizetype n = 0; n < start; ++n)
        walk.next();
    if (start != 0)
        excerpt.append(QChar(0x2026));
    for (int n = 0; n < shape.length && !walk.atEnd(); ++n)
        excerpt.append(walk.next());
    if (!walk.atEnd())
        excerpt.append(QChar(0x2026));
    return excerpt;
}

} // namespace

bool contains(const QString &text, const QString &foldedQuery, SearchFolding &folding)
{
    return folding.contains(text, foldedQuery);
}

QString snippet(const QString &text, const QString &query, const SnippetShape &shape)
{
    const SearchFolding folding;
    const QString needle = folding.foldWithoutDiacritics(query, nullptr);
    if (plainText(text, SearchFolding::searchLocale()))
        return plainSnippet(text, needle, shape);

    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString collapsed = text;
    collapsed.replace(whitespace, QStringLiteral(" "));
    QList<qsizetype> positions;
    const QString haystack = folding.foldWithoutDiacritics(collapsed, &positions);
    const qsizetype found = needle.isEmpty() ? -1 : haystack.indexOf(needle);

    const QList<qsizetype> starts = graphemeStarts(collapsed);
    const qsizetype total = starts.size();
    auto cut = [&](qsizetype from, qsizetype count) {
        const qsizetype begin = from < total ? starts.at(from) : collapsed.size();
        const qsizetype endIndex = from + count;
        const qsizetype end = endIndex < total ? starts.at(endIndex) : collapsed.size();
        return collapsed.mid(begin, end - begin);
    };
    if (found < 0)
        return cut(0, shape.unmatched);

    const qsizetype unit = positions.at(found);
    // Characters before the hit: the grapheme starts that lie before its first unit.
    const qsizetype before = std::lower_bound(starts.begin(), starts.end(), unit) - starts.begin();
    const qsizetype start = before > shape.before ? before - shape.before : 0;
    const qsizetype length = std::min<qsizetype>(shape.length, total - start);
    QString excerpt = cut(start, length);
    if (start != 0)
        excerpt.prepend(QChar(0x2026));
    if (start + length < total)
        excerpt.append(QChar(0x2026));
    return excerpt;
}

} // namespace kestrove::ui::palette::CommandPaletteSearch
