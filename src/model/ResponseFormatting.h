#pragma once

#include "model/ResponseBlock.h"

namespace kestrove::model {

// The one parser of assistant answers: loose, Markdown-like text in, typed blocks out.
// Pure: no state between calls, no failure; inline markup stays inside the block texts.
namespace ResponseFormatting {

// The answer's blocks in document order; empty for empty or blank text.
QList<ResponseBlock> blocks(const QString &text);

// The first pass, exposed for tests: a long answer that arrived as one unbroken run of
// sentences comes back as short paragraphs separated by blank lines.
QString structureDenseResponse(const QString &text);

} // namespace ResponseFormatting

} // namespace kestrove::model
