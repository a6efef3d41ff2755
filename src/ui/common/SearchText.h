#pragma once

#include <QString>

namespace kestrove::ui::palette {

class SearchFolding;

// The search's text helpers, which the palette's search and a paired host's sidebar search
// share.
namespace CommandPaletteSearch {

// How an excerpt is cut, in user-perceived characters: `before` ahead of the hit, `length`
// in all, and the first `unmatched` when the query is not found (no "…" then).
struct SnippetShape
{
    int before = 45;
    int length = 160;
    int unmatched = 150;
};

// The excerpt of `text` (white space runs collapsed) around the first occurrence of
// `query` (case and diacritics ignored), "…" where cut.
QString snippet(const QString &text, const QString &query, const SnippetShape &shape = {});

// True when `text` contains the already folded `foldedQuery` under the palette's folding.
bool contains(const QString &text, const QString &foldedQuery, SearchFolding &folding);

} // namespace CommandPaletteSearch

} // namespace kestrove::ui::palette
