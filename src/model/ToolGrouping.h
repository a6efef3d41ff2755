#pragma once

#include "model/TranscriptItem.h"

namespace kestrove::model {

// Folds runs of like tool calls into groups, and names and summarises tool calls, the
// same way for the transcript, the task inspector and the remote window. Pure.
namespace ToolGrouping {

// The rows of a transcript: entries in order, each run of two or more consecutive tool
// entries with one key folded into a group.
QList<TranscriptItem> transcriptItems(const QList<ChatEntry> &entries);

// The rows that change when a transcript changes only at its end. `items` is the
// grouping of an earlier list of `itemsEntryCount` entries whose first `firstChanged`
// entries are still those of `entries` (entries appended: the old count; the last entry
// changed: one less). Keeping the first `firstItem` of `items` and appending `items`
// gives exactly `transcriptItems(entries)`.
struct ItemsChange
{
    qsizetype firstItem = 0;
    QList<TranscriptItem> items;
};
ItemsChange changedItems(const QList<TranscriptItem> &items, qsizetype itemsEntryCount,
    const QList<ChatEntry> &entries, qsizetype firstChanged);
// Applies a change made by `changedItems`.
void apply(QList<TranscriptItem> &items, ItemsChange change);

// The grouping key of a tool entry: "web-search", "file-edit", "image-view", "command",
// or "tool:" and the normalised title.
QString key(const ChatEntry &entry);
// Lower case, runs of "_", "-" and white space as one space, trimmed.
QString normalized(const QString &title);
// The title of a group card, from the group's first entry.
QString displayTitle(const ChatEntry *firstEntry);
// A one-line description of one tool call.
// A summary longer than this is cut, with "…" as its last character; a tool input longer
// than kLongestParsedInput is not read as JSON.
inline constexpr qsizetype kSummaryLength = 1000;
inline constexpr qsizetype kLongestParsedInput = qsizetype(1) << 20;
QString summary(const ChatEntry &entry);

} // namespace ToolGrouping

} // namespace kestrove::model
