/*
 * Maps a tool's optional status string to an icon name, a colour name and display words, and an
 * entry to its card title; each function depends on its argument alone.
 */
#include "ui/common/ToolStatusDisplay.h"

namespace kestrove::ui::ToolStatusDisplay {

QString icon(const std::optional<QString> &status)
{
    // An empty optional equals no string, so a missing status needs no check and falls through to
    // the last return. The match is case-sensitive: "Completed" gives the ellipsis.
    if (status == QStringLiteral("completed"))
        return QStringLiteral("checkmark");
    if (status == QStringLiteral("failed"))
        return QStringLiteral("xmark");
    return QStringLiteral("ellipsis");
}

QString color(const std::optional<QString> &status)
{
    if (status == QStringLiteral("completed"))
        return QStringLiteral("acid");
    if (status == QStringLiteral("failed"))
        return QStringLiteral("red");
    return QStringLiteral("warning");
}

QString word(const std::optional<QString> &status)
{
    QString text = status.value_or(QStringLiteral("pending"));
    text.replace(u'_', u' ');
    // Words are delimited by spaces, tabs and line ends; each starts upper case and goes
    // on lower case.
    bool wordStart = true;
    QString result;
    result.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        const bool delimiter = c.category() == QChar::Separator_Space || u == u'\t'
            || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
        if (delimiter) {
            result.append(c);
            wordStart = true;
        } else {
            // Cased as a string, not a QChar, because one character may become several: "ß" gives
            // "SS", so the result can outgrow its reserved size.
            result.append(wordStart ? QString(c).toUpper() : QString(c).toLower());
            wordStart = false;
        }
    }
    return result;
}

QString cardTitle(const model::ChatEntry &entry)
{
    return entry.title.value_or(QStringLiteral("Tool"));
}

} // namespace kestrove::ui::ToolStatusDisplay
