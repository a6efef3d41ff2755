/*
 * Turns a host task's entries into labelled sections, in entry order, and hands them with the
 * task's title and the workspace name to the shared composer of conversation documents.
 */
#include "RemoteConversationMarkdown.h"

#include "model/ConversationText.h"

namespace kestrove::ui::remote::RemoteConversationMarkdown {

// Only whitespace starts a new word, so "my-agent PRO" becomes "My-agent Pro".
QString capitalizedWords(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (const QChar c : text) {
        result.append(wordStart ? c.toUpper() : c.toLower());
        wordStart = c.isSpace();
    }
    return result;
}

QString render(
    const std::optional<QString> &workspaceName, const kestrove::remote::RemoteThread &thread)
{
    QList<model::ConversationMarkdown::Section> sections;
    for (const auto &entry : thread.entries) {
        QString label;
        // The kind alone picks the label, and an unknown kind is skipped.
        if (entry.kind == u"user")
            label = QStringLiteral("You");
        else if (entry.kind == u"assistant")
            label
                = entry.provider ? capitalizedWords(*entry.provider) : QStringLiteral("Assistant");
        else if (entry.kind == u"status" || entry.kind == u"system" || entry.kind == u"error")
            label = entry.title.value_or(QStringLiteral("Status"));
        else
            continue;
        // Trimming can leave an empty text; the section is still passed on.
        sections.append({ label, entry.text.trimmed() });
    }
    return model::ConversationMarkdown::compose(thread.title, workspaceName, sections);
}

} // namespace kestrove::ui::remote::RemoteConversationMarkdown
