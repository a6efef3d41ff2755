/*
 * Decides from a thread's entries, last provider and stored sessions whether a turn must carry the
 * earlier conversation along. The answer is computed afresh from the arguments and the thread is
 * left unchanged.
 */
#include "engine/ContinuationRule.h"

namespace kestrove::engine::ContinuationRule {

bool hasEarlierConversation(const QList<model::ChatEntry> &entries)
{
    // Without a user entry the whole list is scanned. For user, assistant, user the end is 2 and
    // entry 1 counts; for a lone first prompt it is 0 and nothing does.
    qsizetype end = entries.size();
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        if (entries.at(i).kind == model::ChatEntryKind::user) {
            end = i;
            break;
        }
    }
    // Only what an agent said makes a conversation to carry: answers written here (a
    // status question, "Stopped by you.", hook notes) are not one.
    for (qsizetype i = 0; i < end; ++i) {
        const model::ChatEntry &entry = entries.at(i);
        if ((entry.kind == model::ChatEntryKind::assistant
                || entry.kind == model::ChatEntryKind::tool)
            && entry.provider)
            return true;
    }
    return false;
}

bool needsContinuation(
    const model::ChatThread &thread, model::AgentProvider chosen, bool firstAttempt)
{
    if (!firstAttempt || !hasEarlierConversation(thread.entries))
        return false;
    // Tested before the session: a provider returned to after another one ran needs the context
    // even if it has a session.
    if (announcesSwitch(thread, chosen))
        return true;
    const auto session = thread.sessionID(chosen);
    // An empty stored id counts as no session.
    const bool hasSession = session && !session->isEmpty();
    return !hasSession;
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
