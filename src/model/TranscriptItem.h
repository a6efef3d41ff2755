#pragma once

#include "model/ChatEntry.h"

#include <variant>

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
    explicit TranscriptItem(ChatEntry entry) : m_value(std::move(entry)) {}
    explicit TranscriptItem(ToolEntryGroup group) : m_value(std::move(group)) {}

    bool isGroup() const { return std::holds_alternative<ToolEntryGroup>(m_value); }
    const ChatEntry *entry() const { return std::get_if<ChatEntry>(&m_value); }
    const ToolEntryGroup *group() const { return std::get_if<ToolEntryGroup>(&m_value); }
    QString id() const;
    // How many transcript entries the row stands for.
    qsizetype entryCount() const;

    bool operator==(const TranscriptItem &) const = default;

private:
    std::variant<ChatEntry, ToolEntryGroup> m_value;
};

} // namespace kestrove::model
