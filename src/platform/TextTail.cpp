#include "platform/TextTail.h"

namespace kestrove::platform {

namespace {

// Where to cut `text` so that at most `keep` characters remain, moved past a low surrogate
// whose high half would be cut off.
qsizetype cutPoint(const QString &text, qsizetype keep)
{
    qsizetype from = text.size() - keep;
    if (from <= 0)
        return 0;
    if (from < text.size() && text.at(from).isLowSurrogate())
        ++from;
    return from;
}

} // namespace

TextTail::TextTail(qsizetype limit)
    : m_limit(qMax<qsizetype>(limit, 1))
{
}

void TextTail::append(const QString &text)
{
    if (text.size() >= m_limit) {
        m_text = text.mid(cutPoint(text, m_limit));
        return;
    }
    m_text += text;
    if (m_text.size() > 2 * m_limit)
        m_text.remove(0, cutPoint(m_text, m_limit));
}

QString TextTail::text() const
{
    return m_text.mid(cutPoint(m_text, m_limit));
}

} // namespace kestrove::platform
