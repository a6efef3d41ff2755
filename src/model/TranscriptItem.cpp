/*
 * Answers questions about a transcript row by passing them to the group or the single entry it
 * holds.
 */
#include "model/TranscriptItem.h"

namespace kestrove::model {

QString ToolEntryGroup::id() const
{
    return QStringLiteral("tool-group-") + (entries.isEmpty() ? key : entries.first().id);
}

QString ToolEntryGroup::status() const
{
    // A group with no entries counts as completed, as the loop finds nothing against it.
    bool allCompleted = true;
    for (const ChatEntry &entry : entries) {
        if (entry.status == QStringLiteral("failed"))
            return QStringLiteral("failed");
        if (entry.status != QStringLiteral("completed"))
            allCompleted = false;
    }
    return allCompleted ? QStringLiteral("completed") : QStringLiteral("in_progress");
}

QString TranscriptItem::id() const
{
    // The group is tried first because entry() is null for a group.
    if (const ToolEntryGroup *g = group())
        return g->id();
    return entry()->id;
}

qsizetype TranscriptItem::entryCount() const
{
    if (const ToolEntryGroup *g = group())
        return g->entries.size();
    return 1;
}

} // namespace kestrove::model
