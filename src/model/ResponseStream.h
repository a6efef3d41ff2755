#pragma once

#include "model/ResponseBlock.h"
#include "model/ResponseFormatting.h"

namespace kestrove::model {

// The blocks of one answer while it streams. Text that only grows is read again from the
// last place where nothing that follows can change what came before: a line at the left
// edge after a blank line, once reading the text on each side of it alone was seen to give
// the same blocks as reading it whole. So a chunk costs the reading of the answer's last
// blocks, not of the whole answer. Any other change reads the text whole. Likewise the text
// is prepared again only after its settled start (see ResponseFormatting::settledStart), and
// a dense text's sentences are read again only after its dense start (see
// ResponseFormatting::denseStart).
class ResponseStream
{
public:
    // The blocks of `text`, equal to `ResponseFormatting::blocks(text)`. The blocks before
    // the kept place keep their identifiers from the last call.
    const QList<ResponseBlock> &update(const QString &text);

    const QList<ResponseBlock> &blocks() const { return m_blocks; }
    // How many leading blocks the last update kept as they were (identifiers included).
    qsizetype keptBlocks() const { return m_kept; }
    // Where in the prepared text the last update began reading.
    qsizetype readFrom() const { return m_readFrom; }

private:
    void advanceCut(QStringView tail);
    QString prepare(const QString &text);

    QString m_given; // the text of the last update, as given
    // Of the given text: its settled start, prepared once (the rest is prepared with every
    // update), and up to where a settled start was last looked for.
    ResponseFormatting::SettledStart m_settled;
    qsizetype m_settleTried = 0;
    // Of a text without a settled start: its dense start (see ResponseFormatting::denseStart),
    // and the length of the text it was last looked for in.
    ResponseFormatting::DenseStart m_dense;
    qsizetype m_denseTried = 0;
    QString m_text; // the prepared text of the last update
    qsizetype m_cut = 0; // everything before it is read for good
    qsizetype m_cutBlocks = 0; // the blocks of the text before m_cut
    qsizetype m_tried = 0; // candidate places up to here were tried
    QList<ResponseBlock> m_blocks;
    qsizetype m_kept = 0;
    qsizetype m_readFrom = 0;
};

} // namespace kestrove::model
