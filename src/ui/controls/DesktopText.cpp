/*
 * Hands a text to the platform's DesktopWords and returns its answer unchanged.
 */
#include "DesktopText.h"

#include "platform/DesktopWords.h"

namespace kestrove::ui::controls {

QString DesktopText::say(const QString &text)
{
    return platform::DesktopWords::say(text);
}

} // namespace kestrove::ui::controls
