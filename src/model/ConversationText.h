#pragma once

#include "model/ChatAttachment.h"
#include "model/ChatEntry.h"

#include <QStringList>

namespace kestrove::model {

namespace ChatAttachmentPrompt {
// Appends "Attached context:" with one "- @<path>" line per attachment; the text is
// returned unchanged when there are none.
QString compose(const QString &text, const QList<ChatAttachment> &attachments);

struct Parsed
{
    QString text;
    QStringList paths;
    bool operator==(const Parsed &) const = default;
};
// Splits a composed prompt back into its text and attachment paths; anything that is
// not exactly such a list gives the whole text and no paths.
Parsed parse(const QString &composed);
} // namespace ChatAttachmentPrompt

namespace ConversationMarkdown {
// The conversation as one Markdown document (thoughts and tool calls left out).
QString render(const QString &title, const std::optional<QString> &workspaceName,
    const QList<ChatEntry> &entries);

// One labelled section of the document.
struct Section
{
    QString label;
    QString body; // already trimmed; an empty body leaves the section out
};
// The document from its sections: "# title", the workspace line when the name is not
// empty, then "## label" and the body per section, a blank line between parts and one
// newline at the end.
QString compose(const QString &title, const std::optional<QString> &workspaceName,
    const QList<Section> &sections);

} // namespace ConversationMarkdown

namespace SpokenText {
// An assistant's Markdown answer as plain sentences for speech: code blocks, markup,
// tags and table bars removed, white space collapsed.
QString render(const QString &markdown);
// Whether render() leaves anything to read, without rendering an answer that opens with a
// word.
bool isSpeakable(const QString &markdown);
} // namespace SpokenText

} // namespace kestrove::model
