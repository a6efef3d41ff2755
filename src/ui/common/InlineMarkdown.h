#pragma once

#include "model/ResponseBlock.h"

#include <QString>
#include <QUrl>

namespace kestrove::ui::InlineMarkdown {

// A block's styled runs, as the answer parser read them, as rich text for a text view:
// emphasis, strong, inline code, strike-through and links; every text escaped, so HTML in
// an answer shows literally; white space and line breaks kept; nothing loads an image. A
// link becomes an anchor only when `isOpenableLink` allows its address; any other link
// shows its text alone.
QString toRichText(const model::ResponseRuns &runs);

// Plain text as rich text: escaped, white space and line breaks kept.
QString escaped(const QString &text);

// The one check before a link is opened: http, https and mailto only.
bool isOpenableLink(const QUrl &url);

} // namespace kestrove::ui::InlineMarkdown
