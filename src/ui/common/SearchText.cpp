#include "ui/common/SearchText.h"

#include "ui/common/SearchFolding.h"

#include <QList>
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

} // namespace

bool contains(const QString &text, const QString &foldedQuery, SearchFolding &folding)
{
    return folding.contains(text, foldedQuery);
}

QString snippet(const QString &text, const QString &query, const SnippetShape &shape)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString collapsed = text;
    collapsed.replace(whitespace, QStringLiteral(" "));

    const SearchFolding folding;
    QList<qsizetype> positions;
    const QString haystack = folding.foldWithoutDiacritics(collapsed, &positions);
    const QString needle = folding.foldWithoutDiacritics(query, nullptr);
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
