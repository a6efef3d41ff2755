#pragma once

#include "model/AgentProvider.h"
#include "model/ChatEntry.h"
#include "model/PermissionRequest.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kestrove::engine {

// How one streamed session update changes a transcript or a plan. Pure functions over the
// entries, so the streaming path can change one stored thread in place and tell the views
// exactly which row changed.
namespace SessionUpdateMerge {

enum class UpdateKind {
    invalid, // no "sessionUpdate" text: dropped without a trace
    userMessage, // "user_message_chunk": only taken while a session replays
    agentMessage, // "agent_message_chunk"
    agentThought, // "agent_thought_chunk"
    toolCall, // "tool_call" and "tool_call_update"
    plan, // "plan"
    runtimeNotice, // "runtime_notice": the runtime's word on a stalled turn ("message")
    other, // any other kind: no change, no activity
};

UpdateKind kindOf(const QJsonObject &update);

// Which row of the transcript a merge touched.
struct EntryChange
{
    enum class Type { none, appended, changed };
    Type type = Type::none;
    qsizetype index = -1;

    bool operator==(const EntryChange &) const = default;
};

// Appends a text chunk to the entry with the update's "messageId" (else `fallbackID`),
// or adds a new entry of `kind`. An empty or missing text changes nothing. The first entry
// with that id, counted from the start, receives the chunk whatever its kind.
EntryChange upsertText(QList<model::ChatEntry> &entries, const QJsonObject &update,
    model::ChatEntryKind kind, const QString &fallbackID,
    std::optional<model::AgentProvider> provider, const QDateTime &now);

// Adds or updates the tool entry with the update's "toolCallId". A later update changes
// only the title and status it carries, and the text only when it carries input.
EntryChange upsertTool(QList<model::ChatEntry> &entries, const QJsonObject &update,
    std::optional<model::AgentProvider> provider, const QDateTime &now);

// The whole plan of a "plan" update; missing fields get "plan-<n>", "Task", "pending" and
// "medium"; a missing or malformed list gives an empty plan.
QList<model::PlanEntry> planFrom(const QJsonObject &update);

// The tool input as indented JSON with sorted keys: only an object or an array; anything
// else gives "".
QString toolInputText(const QJsonValue &rawInput);

} // namespace SessionUpdateMerge

} // namespace kestrove::engine
