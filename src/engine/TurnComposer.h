#pragma once

#include "model/ChatAttachment.h"
#include "model/ProjectContextProfile.h"
#include "model/TaskWorkflowMode.h"

#include <QList>
#include <QString>

namespace kestrove::engine {

// The texts a turn is built from: the prompt the agent receives, the label of the
// checkpoint taken before it and the title a new thread takes from it. Pure functions.
namespace TurnComposer {

inline constexpr qsizetype kContextCharacters = 18000;
inline constexpr qsizetype kCheckpointLabelCharacters = 48;
inline constexpr qsizetype kTitleCharacters = 52;

// "KESTROVE PROJECT CONTEXT\n" and the profile's prompt context (cut to 18000
// characters before the header is added); "" when the profile says nothing.
QString projectContextBlock(const model::ProjectContextProfile &profile);

// The attachment list after the text, the workflow wrapper around that, and the project
// context block in front, separated by a blank line.
QString compose(const QString &text, const QList<model::ChatAttachment> &attachments,
    model::TaskWorkflowMode mode, const QString &contextBlock);

// "Before: " and the first 48 characters of the prompt, newlines included.
QString checkpointLabel(const QString &prompt);

// The prompt's first line (split at any line or paragraph separator), cut to 52
// characters; nothing is trimmed.
QString titleFromPrompt(const QString &prompt);

// Whether a thread still has the title a thread gets before its first prompt.
bool hasPlaceholderTitle(const QString &title);

} // namespace TurnComposer

} // namespace kestrove::engine
