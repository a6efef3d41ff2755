/*
 * Lists the JSON keys of each stored record type once, as an X-macro that KESTROVE_RECORD_KEYS
 * turns into a key table such as ChatThreadKeys. The list reader looks up each key it meets in the
 * table's names, keeps the value's place under the matching index, and then fills the record's
 * fields by that index. The records nest: a Workspace holds threads, and a ChatThread holds
 * entries, queued prompts, runs and checkpoints.
 */
#pragma once

#include "model/RecordKeys.h"

namespace kestrove::model {

// The keys of the records of the stored workspace list. Every codec of a record names its
// keys from here: toJson() and fromJson(), the list's direct writer and its lazy reader.

// clang-format off
#define KESTROVE_CHAT_ATTACHMENT_KEYS(X) \
    X(id) X(displayName) X(path) X(kind) X(contentType) X(byteCount)
// Keys are compared byte for byte, so case counts: ChatThread has sessionId but
// ImportedSessionReference has sessionID. The reader resumes its search after the key found last,
// so a table in the order the keys are written is quickest, though any order is found. It allows
// 24 keys a record, checked at compile time, and ChatThread uses 23.
KESTROVE_RECORD_KEYS(ChatAttachment, KESTROVE_CHAT_ATTACHMENT_KEYS)

#define KESTROVE_CHAT_ENTRY_KEYS(X) \
    X(id) X(kind) X(text) X(title) X(status) X(provider) X(attachments) X(createdAt)
KESTROVE_RECORD_KEYS(ChatEntry, KESTROVE_CHAT_ENTRY_KEYS)

#define KESTROVE_QUEUED_PROMPT_KEYS(X) X(id) X(text) X(attachments) X(createdAt)
KESTROVE_RECORD_KEYS(QueuedPrompt, KESTROVE_QUEUED_PROMPT_KEYS)

#define KESTROVE_RUN_RECORD_KEYS(X) \
    X(id) X(prompt) X(provider) X(modelID) X(effort) X(status) X(statusMessage) X(routingReason) \
    X(startedAt) X(updatedAt) X(lastActivityAt) X(completedAt)
KESTROVE_RECORD_KEYS(RunRecord, KESTROVE_RUN_RECORD_KEYS)

#define KESTROVE_WORKSPACE_CHECKPOINT_KEYS(X) \
    X(id) X(label) X(kind) X(createdAt) X(baseRevision) X(archivePath) X(conversationEntryCount) \
    X(sourceMessageID) X(changedFileCount)
KESTROVE_RECORD_KEYS(WorkspaceCheckpoint, KESTROVE_WORKSPACE_CHECKPOINT_KEYS)

#define KESTROVE_IMPORTED_SESSION_REFERENCE_KEYS(X) \
    X(provider) X(sessionID) X(sourceLabel) X(activity) X(importedAt) X(lastSeenAt)
KESTROVE_RECORD_KEYS(ImportedSessionReference, KESTROVE_IMPORTED_SESSION_REFERENCE_KEYS)

#define KESTROVE_CHAT_THREAD_KEYS(X) \
    X(id) X(title) X(sessionId) X(providerSessionIDs) X(providerModelIDs) X(providerEfforts) \
    X(lastProvider) X(importedSession) X(draftText) X(draftAttachments) X(workspaceMode) \
    X(isolatedWorkspacePath) X(checkpoints) X(preferredProvider) X(nextMessageProvider) \
    X(comparisonGroupID) X(entries) X(queuedPrompts) X(runs) X(createdAt) X(updatedAt) \
    X(isPinned) X(isArchived)
KESTROVE_RECORD_KEYS(ChatThread, KESTROVE_CHAT_THREAD_KEYS)

#define KESTROVE_WORKSPACE_KEYS(X) X(id) X(name) X(path) X(threads) X(isPinned)
KESTROVE_RECORD_KEYS(Workspace, KESTROVE_WORKSPACE_KEYS)
// clang-format on

} // namespace kestrove::model
