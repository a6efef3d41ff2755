#include "model/ResponseStream.h"

#include "model/ResponseFormatting.h"

namespace kestrove::model {

namespace {

// A link reference definition ("[name]: address") anywhere gives meaning to links before
// and after it, so text that holds one is read whole.
bool mayDefineLinks(QStringView text)
{
    // Each ']' found by the character search, which is much faster than a search for the
    // pair over the whole answer on every chunk.
    for (qsizetype at = text.indexOf(u']'); at >= 0 && at + 1 < text.size();
         at = text.indexOf(u']', at + 1)) {
        if (text.at(at + 1) == u':')
            return true;
    }
    return false;
}

bool isBlank(QStringView line)
{
    for (const QChar c : line) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

// The last line start in `text` after a blank line whose line begins at the left edge and
// is complete (a line end follows it), or -1.
qsizetype lastCandidate(QStringView text, qsizetype from)
{
    qsizetype lineEnd = text.lastIndexOf(u'\n');
    while (lineEnd > from) {
        const qsizetype start = text.lastIndexOf(u'\n', lineEnd - 1) + 1;
        if (start <= from)
            return -1;
        const QStringView line = text.mid(start, lineEnd - start);
        if (!line.isEmpty() && line.at(0) != u' ' && line.at(0) != u'\t' && start >= 2) {
            const qsizetype previousStart = text.lastIndexOf(u'\n', start - 2) + 1;
            if (isBlank(text.mid(previousStart, start - 1 - previousStart)))
                return start;
        }
        lineEnd = start - 1;
    }
    return -1;
}

bool sameBlocks(
    const QList<ResponseBlock> &whole, qsizetype offset, const QList<ResponseBlock> &part)
{
    if (offset + part.size() > whole.size())
        return false;
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (!(whole.at(offset + i) == part.at(i)))
            return false;
    }
    return true;
}

// The settled start moves on once this much text has come after it (or after the last
// place it was looked for): looking is a pass over that text, and every update prepares the
// text after the settled start again.
constexpr qsizetype kSettleAfter = 256;

} // namespace

QString ResponseStream::prepare(const QString &text)
{
    // Only a text that grew from the last one goes on from its settled start, or is worth
    // looking for one in: a text read once is prepared once.
    if (m_given.isNull() || !text.startsWith(m_given)) {
        m_settled = {};
        m_settleTried = 0;
        m_dense = {};
        m_denseTried = 0;
    } else if (text.size() - std::max(m_settled.length, m_settleTried) >= kSettleAfter) {
        m_settled = ResponseFormatting::settledStart(text, m_settled);
        m_settleTried = text.size();
    }
    m_given = text;
    if (m_settled.length > 0)
        return ResponseFormatting::preparedFrom(m_settled, text);
    // A text without a blank line yet may be laid out in paragraphs, its sentences read
    // again with every chunk: they are read again only after its dense start, found anew
    // once as much text has come after it.
    if (m_given.size() - std::max(m_dense.length, m_denseTried) >= kSettleAfter) {
        m_dense = ResponseFormatting::denseStart(text);
        m_denseTried = text.size();
    }
    return m_dense.length > 0 ? ResponseFormatting::preparedFrom(m_dense, text)
                              : ResponseFormatting::prepared(text);
}

const QList<ResponseBlock> &ResponseStream::update(const QString &text)
{
    QString prepared = prepare(text);
    if (prepared == m_text && !m_text.isNull()) {
        m_kept = m_blocks.size();
        return m_blocks;
    }
    // The kept place moves on with the last text's blocks, once the text has grown from it:
    // a text read only once (a file shown whole) is read once.
    if (!m_text.isNull() && !mayDefineLinks(m_text) && prepared.startsWith(m_text))
        advanceCut(QStringView(m_text).sliced(m_cut));
    const bool grown = m_cut > 0 && prepared.size() >= m_cut
        && QStringView(prepared).first(m_cut) == QStringView(m_text).first(m_cut)
        && !mayDefineLinks(QStringView(prepared).sliced(m_cut));
    if (!grown) {
        m_cut = 0;
        m_cutBlocks = 0;
        m_tried = 0;
    }
    m_text = std::move(prepared);
    m_blocks.remove(m_cutBlocks, m_blocks.size() - m_cutBlocks);
    m_blocks.append(ResponseFormatting::preparedBlocks(QStringView(m_text).sliced(m_cut)));
    m_kept = m_cutBlocks;
    m_readFrom = m_cut;
    return m_blocks;
}

// Moves the kept place to the last candidate not tried yet, when the text on each side of it
// read alone gives the blocks the whole gave.
void ResponseStream::advanceCut(QStringView tail)
{
    const qsizetype candidate = lastCandidate(tail, std::max<qsizetype>(0, m_tried - m_cut));
    if (candidate <= 0)
        return;
    m_tried = m_cut + candidate;
    const QList<ResponseBlock> before = ResponseFormatting::preparedBlocks(tail.first(candidate));
    if (!sameBlocks(m_blocks, m_cutBlocks, before))
        return;
    const QList<ResponseBlock> after = ResponseFormatting::preparedBlocks(tail.sliced(candidate));
    if (m_cutBlocks + before.size() + after.size() != m_blocks.size()
        || !sameBlocks(m_blocks, m_cutBlocks + before.size(), after))
        return;
    m_cut += candidate;
    m_cutBlocks += before.size();
}

} // namespace kestrove::model
