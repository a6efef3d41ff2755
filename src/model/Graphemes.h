#pragma once

#include <QString>

namespace kestrove::model {

// "Characters" in limits and cuts are user-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString &text);
// The first `count` grapheme clusters of `text` (all of it when shorter).
QString graphemePrefix(const QString &text, qsizetype count);
// The last `count` grapheme clusters of `text`.
QString graphemeSuffix(const QString &text, qsizetype count);

} // namespace kestrove::model
