#pragma once

#include <QString>
#include <QUrl>

namespace kestrove::ui::InlineMarkdown {

// An answer's inline Markdown (emphasis, strong, inline code, strike-through, links) as
// rich text for a text view. Everything else is text: HTML in the source is escaped and
// shows literally, block syntax stays as written, white space and line breaks are kept,
// and nothing loads an image. A link becomes an anchor only when `isOpenableLink` allows
// its address; any other link shows its text alone.
QString toRichText(const QString &markdown);

// Plain text as rich text: escaped, white space and line breaks kept.
QString escaped(const QString &text);

// The one check before a link is opened: http, https and mailto only.
bool isOpenableLink(const QUrl &url);

} // namespace kestrove::ui::InlineMarkdown
