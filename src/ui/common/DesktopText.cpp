/*
 * Hands a view's text to the platform's word table unchanged.
 */
#include "ui/common/DesktopText.h"

#include "platform/DesktopWords.h"

namespace kestrove::ui::common {

QString DesktopText::say(const QString &text)
{
    return platform::DesktopWords::say(text);
}

} // namespace kestrove::ui::common
