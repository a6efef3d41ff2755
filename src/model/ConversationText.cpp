/*
 * Converts conversation text between forms: prompts with attached paths, a Markdown export, and
 * plain text for speech. The prompt functions are inverses that share one marker, so its wording
 * and the "- @" prefix must stay in step on both sides. The export first turns entries into
 * labelled sections, then lays these out in a separate step that can also be called with
 * ready-made sections. The speech part is a chain of replacements whose order matters.
 */
#include "model/ConversationText.h"

#include "model/ProviderRegistry.h"

#include <QRegularExpression>

namespace kestrove::model {

namespace {
// Used for both writing and searching. Prompts composed with an older wording would no longer
// split if this text changed.
const QString kMarker = QStringLiteral("\n\nAttached context:\n");

// Tab and the Unicode space separators, which include the no-break space. Line breaks and carriage
// returns do not count.
bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimHorizontal(const QString &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isHorizontalSpace(line.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin);
}
} // namespace

QString ChatAttachmentPrompt::compose(const QString &text, const QList<ChatAttachment> &attachments)
{
    if (attachments.isEmpty())
        return text;
    QStringList lines;
    for (const auto &attachment : attachments)
        lines << QStringLiteral("- @") + attachment.path;
    return text + kMarker + lines.join(QLatin1Char('\n'));
}

// "Hi", the marker, then "- @a.txt" and "- @b.txt" gives the text "Hi" and the paths a.txt and
// b.txt.
ChatAttachmentPrompt::Parsed ChatAttachmentPrompt::parse(const QString &composed)
{
    const Parsed whole { composed, {} };
    // The last marker is taken, so an earlier one quoted in the user's own text stays part of that
    // text.
    const qsizetype at = composed.lastIndexOf(kMarker);
    if (at < 0)
        return whole;
    // Skips lines that are wholly empty. A line holding just spaces is kept, fails the prefix test
    // below and makes the whole prompt count as plain text.
    const QStringList lines
        = composed.mid(at + kMarker.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList paths;
    for (const QString &raw : lines) {
        const QString line = trimHorizontal(raw);
        if (!line.startsWith(QLatin1String("- @")))
            return whole;
        // Drops the three characters of "- @" and keeps the path.
        paths << line.mid(3);
    }
    if (paths.isEmpty())
        return whole;
    return Parsed { composed.left(at), paths };
}

QString ConversationMarkdown::render(const QString &title,
    const std::optional<QString> &workspaceName, const QList<ChatEntry> &entries)
{
    QList<Section> sections;
    for (const ChatEntry &entry : entries) {
        QString heading;
        switch (entry.kind) {
        case ChatEntryKind::thought:
        case ChatEntryKind::tool:
            // Continues the loop over entries, not just the switch, so no section is made.
            continue;
        case ChatEntryKind::user:
            heading = QStringLiteral("You");
            break;
        case ChatEntryKind::assistant:
            heading = entry.provider ? ProviderRegistry::descriptor(*entry.provider).shortLabel
                                     : QStringLiteral("Assistant");
            break;
        case ChatEntryKind::system:
            heading = entry.title ? *entry.title : QStringLiteral("Status");
            break;
        }
        QString body = entry.text.trimmed();
        // Attachments are listed below the text, or alone when there is no text, so a message made
        // up of files still has a body and is not dropped by compose.
        if (!entry.attachments.isEmpty()) {
            QStringList lines;
            for (const auto &attachment : entry.attachments)
                lines << QStringLiteral("- Attachment: `") + attachment.displayName
                        + QLatin1Char('`');
            const QString list = lines.join(QLatin1Char('\n'));
            body = body.isEmpty() ? list : body + QStringLiteral("\n\n") + list;
        }
        sections.append({ heading, body });
    }
    return compose(title, workspaceName, sections);
}

QString ConversationMarkdown::compose(const QString &title,
    const std::optional<QString> &workspaceName, const QList<Section> &sections)
{
    QStringList blocks { QStringLiteral("# ") + title };
    if (workspaceName && !workspaceName->isEmpty())
        blocks << QStringLiteral("_Workspace: ") + *workspaceName + QLatin1Char('_');
    for (const Section &section : sections) {
        if (!section.body.isEmpty())
            blocks << QStringLiteral("## ") + section.label + QStringLiteral("\n\n") + section.body;
    }
    // Title "T" with one section "You" and body "hi" gives "# T", "## You" and "hi", with blank
    // lines between them.
    return blocks.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

QString SpokenText::render(const QString &markdown)
{
    // Unicode white space and digits, as the patterns mean them.
    constexpr auto unicode = QRegularExpression::UseUnicodePropertiesOption;
    // The lazy match ends at the nearest closing fence, so prose between two code blocks survives.
    static const QRegularExpression fencedCode(QStringLiteral("(?s)```.*?```"), unicode);
    static const QRegularExpression image(QStringLiteral("!\\[([^\\]]*)\\]\\([^)]*\\)"), unicode);
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\([^)]*\\)"), unicode);
    static const QRegularExpression inlineCode(QStringLiteral("`([^`]+)`"), unicode);
    // Every Unicode line break starts a line, as in the ICU engine the patterns come from.
    static const QRegularExpression lineMarker(
        QStringLiteral("(*ANY)(?m)^\\s{0,3}(#{1,6}|>|[-+*]|\\d+[.)])\\s+"), unicode);
    static const QRegularExpression emphasis(QStringLiteral("[*_~]+"), unicode);
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"), unicode);
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), unicode);

    QString text = markdown;
    // Fences go before inline code, whose pattern would otherwise match inside the backticks.
    // Since a sentence takes the block's place, an answer of nothing but code still counts as
    // speakable.
    text.replace(fencedCode, QStringLiteral(" Code block omitted. "));
    // Images go before links: the link pattern also matches the bracketed part of an image and
    // would leave its "!" behind.
    text.replace(image, QStringLiteral("\\1"));
    text.replace(link, QStringLiteral("\\1"));
    text.replace(inlineCode, QStringLiteral("\\1"));
    // Needs the line breaks still in place, so white space may be collapsed only after this.
    text.replace(lineMarker, QString());
    text.replace(emphasis, QString());
    text.replace(tag, QStringLiteral(" "));
    text.replace(QLatin1Char('|'), QStringLiteral(", "));
    text.replace(whiteSpace, QStringLiteral(" "));
    return text.trimmed();
}

bool SpokenText::isSpeakable(const QString &markdown)
{
    // A letter ahead of everything but white space is never part of what render() takes
    // out: each thing it takes out begins with markup, a line's marker or white space. Most
    // answers open with a word, and the patterns are then neither compiled nor run.
    for (const QChar c : markdown) {
        if (c.isSpace())
            continue;
        if (c.isLetter())
            return true;
        // Anything else needs the full rendering: "## Hi" leaves "Hi" and is speakable, while
        // "***" leaves nothing. Letters stored as surrogate pairs also end up here, as a lone half
        // is not a letter.
        break;
    }
    return !render(markdown).isEmpty();
}

} // namespace kestrove::model
