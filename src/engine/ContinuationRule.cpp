#include "engine/ContinuationRule.h"

namespace kestrove::engine::ContinuationRule {

bool hasVisibleEntries(const QList<model::ChatEntry> &entries)
{
    for (const auto &entry : entries) {
        if (entry.kind != model::ChatEntryKind::thought)
            return true;
    }
    return false;
}

bool needsContinuation(
    const model::ChatThread &thread, model::AgentProvider chosen, bool firstAttempt)
{
    if (!firstAttempt)
        return false;
    if (announcesSwitch(thread, chosen))
        return true;
    const auto session = thread.sessionID(chosen);
    const bool hasSession = session && !session->isEmpty();
    return !hasSession && hasVisibleEntries(thread.entries);
}

model::AgentProvider continuationSource(
    const model::ChatThread &thread, model::AgentProvider chosen)
{
    return thread.lastProvider.value_or(chosen);
}

bool announcesSwitch(const model::ChatThread &thread, model::AgentProvider chosen)
{
    return thread.lastProvider && *thread.lastProvider != chosen;
}

} // namespace kestrove::engine::ContinuationRule
