#pragma once

#include "model/DiffHunk.h"

#include <QList>
#include <QString>

namespace kestrove::safety {

// Splits the diff text of a Git snapshot into hunks for the review list. Text only;
// never fails.
class UnifiedDiffParser
{
public:
    static QList<model::DiffHunk> parse(const QString &text);
};

} // namespace kestrove::safety
