#pragma once

#include <QString>
#include <QStringView>

namespace kestrove::model {

// "Characters" in limits and cuts are user-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString &text);
// The first `count` grapheme clusters of `text` (all of it when shorter).
QString graphemePrefix(const QString &text, qsizetype count);
// The last `count` grapheme clusters of `text`.
QString graphemeSuffix(const QString &text, qsizetype count);
// The code-unit position where the grapheme cluster starting at `from` ends; `from`
// must itself be a boundary. Returns the text's size at or past the end.
qsizetype graphemeEnd(QStringView text, qsizetype from);
// True when a grapheme cluster boundary lies at `position` (0 and the size count).
bool isGraphemeBoundary(QStringView text, qsizetype position);

} // namespace kestrove::model
