#include "agents/TerminalEscapes.h"

#include <QRegularExpression>

namespace kestrove::agents {

QString withoutTerminalEscapes(const QString &text)
{
    if (!text.contains(QChar(0x1b)) && !text.contains(QChar(0x9b)))
        return text;
    // In order: control sequences (ESC [ or the one-character CSI), operating-system
    // commands ended by BEL or ESC \, other ESC-introduced strings, two-character escapes,
    // and an ESC left at the very end.
    static const QRegularExpression escapes(
        QStringLiteral("(?:\\x1b\\[|\\x{9b})[\\x30-\\x3f]*[\\x20-\\x2f]*[\\x40-\\x7e]"
                       "|\\x1b\\][^\\x07\\x1b]*(?:\\x07|\\x1b\\\\)?"
                       "|\\x1b[PX^_][^\\x1b]*(?:\\x1b\\\\)?"
                       "|\\x1b[\\x20-\\x2f]*[\\x30-\\x7e]"
                       "|\\x1b"));
    QString out = text;
    out.remove(escapes);
    return out;
}

} // namespace kestrove::agents
