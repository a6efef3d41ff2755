/*
 * Builds the prompt sent for a turn from the user's text, attachments, workflow mode and project
 * context, and derives a checkpoint label and a thread title from a prompt.
 */
#include "engine/TurnComposer.h"

#include "model/ConversationText.h"
#include "model/Graphemes.h"

namespace kestrove::engine::TurnComposer {

QString projectContextBlock(const model::ProjectContextProfile &profile)
{
    const QString text = profile.promptContext(kContextCharacters);
    if (text.isEmpty())
        return {};
    // The header's 25 characters come on top of the limit passed above.
    return QStringLiteral("KESTROVE PROJECT CONTEXT\n") + text;
}

QString compose(const QString &text, const QList<model::ChatAttachment> &attachments,
    model::TaskWorkflowMode mode, const QString &contextBlock)
{
    // Attachments join the text before the workflow wrapper, so the wrapper covers both; the
    // project context stays outside it.
    const QString body = model::ChatAttachmentPrompt::compose(text, attachments);
    const QString wrapped = model::preparedPrompt(mode, body);
    if (contextBlock.isEmpty())
        return wrapped;
    return contextBlock + QStringLiteral("\n\n") + wrapped;
}

QString checkpointLabel(const QString &prompt)
{
    return QStringLiteral("Before: ") + model::graphemePrefix(prompt, kCheckpointLabelCharacters);
}

static bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: // line feed
    case 0x000B: // vertical tab
    case 0x000C: // form feed
    case 0x000D: // carriage return
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

QString titleFromPrompt(const QString &prompt)
{
    // "Fix login\nand logout" stops at 9 and gives "Fix login". A prompt that starts with a line
    // break gives an empty title.
    qsizetype end = 0;
    while (end < prompt.size() && !isLineBreak(prompt.at(end)))
        ++end;
    return model::graphemePrefix(prompt.left(end), kTitleCharacters);
}

bool hasPlaceholderTitle(const QString &title)
{
    // These texts must match the titles `ThreadManagement` gives new threads.
    return title == QLatin1String("New task") || title == QLatin1String("New chat");
}

} // namespace kestrove::engine::TurnComposer
