#pragma once

#include "model/AgentProvider.h"
#include "model/ChatEntry.h"
#include "model/ChatThread.h"

#include <QList>

#include <optional>

namespace kestrove::engine {

// When a turn's prompt is replaced by the continuation prompt that carries the visible
// conversation to the provider. A provider that has no session of its own for the thread
// knows nothing of what was said, whether the thread last ran elsewhere or was forked,
// branched or moved from a conversation of the same provider: it gets the context as
// well. Pure functions.
namespace ContinuationRule {

// Whether an agent said anything (an answer or a tool call; thoughts are never shown)
// before the latest user message, which is the prompt of the turn being routed. Entries
// written here, such as a status answer or "Stopped by you.", are no conversation.
bool hasEarlierConversation(const QList<model::ChatEntry> &entries);

// True on the first attempt of a run whose thread has conversation before this turn's
// prompt, when the thread last ran with another provider or the chosen provider has no
// stored session for the thread.
bool needsContinuation(
    const model::ChatThread &thread, model::AgentProvider chosen, bool firstAttempt);

// The provider the continuation comes from: the thread's last provider, else the chosen
// one itself.
model::AgentProvider continuationSource(
    const model::ChatThread &thread, model::AgentProvider chosen);

// Whether the transcript notes the change of provider: only when there was one.
bool announcesSwitch(const model::ChatThread &thread, model::AgentProvider chosen);

} // namespace ContinuationRule

} // namespace kestrove::engine
