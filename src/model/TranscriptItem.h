#pragma once

#include "model/ChatEntry.h"

namespace kestrove::model {

// Two or more consecutive tool calls of one sort, shown as one card.
struct ToolEntryGroup
{
    QString key;
    QList<ChatEntry> entries;

    // "tool-group-" and the first entry's id (the key when there is none), so a group
    // growing at the end of the transcript keeps its identity.
    QString id() const;
    // "failed" when any call failed, "completed" when all did, else "in_progress".
    QString status() const;

    bool operator==(const ToolEntryGroup &) const = default;
};

// One row of the transcript: an entry, or a group of like tool calls.
class TranscriptItem
{
public:
    explicit TranscriptItem(ChatEntry entry)
        : m_group { {}, { std::move(entry) } }
    {
    }
    explicit TranscriptItem(ToolEntryGroup group)
        : m_isGroup(true)
        , m_group(std::move(group))
    {
    }

    bool isGroup() const { return m_isGroup; }
    const ChatEntry *entry() const { return m_isGroup ? nullptr : &m_group.entries.first(); }
    const ToolEntryGroup *group() const { return m_isGroup ? &m_group : nullptr; }
    QString id() const;
    // How many transcript entries the row stands for.
    qsizetype entryCount() const;

    bool operator==(const TranscriptItem &) const = default;

private:
    // A single entry is kept as a list of one with no key, which keeps rows small: a long
    // transcript holds one row per entry.
    bool m_isGroup = false;
    ToolEntryGroup m_group;
};

} // namespace kestrove::model
