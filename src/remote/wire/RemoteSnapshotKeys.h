/*
 * Gives the records of the snapshot their JSON keys, so that both ends of the wire share one
 * spelling. A list is an X-macro that applies the macro handed to it to each key in turn, and
 * KESTROVE_RECORD_KEYS receives the record's name together with that list. The lists follow the
 * field order of the structs in RemoteSnapshot.h, so a field added or renamed there needs the same
 * change here. The `encoded` member of chat entries and threads is in no list, because it holds
 * kept text and not a field that travels.
 */
#pragma once

#include "model/HostUpdateStatus.h"
#include "model/RecordKeys.h"

namespace kestrove::remote {

// The keys of the snapshot a host sends and of the records in it. The host's writer and the
// client's reader of each record name its keys from here.

// clang-format off
#define KESTROVE_REMOTE_CHAT_ATTACHMENT_KEYS(X) \
    X(id) X(displayName) X(path) X(kind) X(contentType) X(byteCount)
// The list is passed by name without parentheses, so the preprocessor leaves it unexpanded until
// something applies it to a macro. It does not say which keys may be absent: contentType and
// byteCount stand beside the four required ones, and only the std::optional types in the struct
// tell them apart.
KESTROVE_RECORD_KEYS(RemoteChatAttachment, KESTROVE_REMOTE_CHAT_ATTACHMENT_KEYS)

#define KESTROVE_REMOTE_CHAT_ENTRY_KEYS(X) \
    X(id) X(kind) X(text) X(title) X(status) X(provider) X(attachments) X(createdAt)
KESTROVE_RECORD_KEYS(RemoteChatEntry, KESTROVE_REMOTE_CHAT_ENTRY_KEYS)

#define KESTROVE_REMOTE_QUEUED_PROMPT_KEYS(X) X(id) X(text) X(createdAt)
KESTROVE_RECORD_KEYS(RemoteQueuedPrompt, KESTROVE_REMOTE_QUEUED_PROMPT_KEYS)

#define KESTROVE_REMOTE_THREAD_KEYS(X) \
    X(id) X(title) X(sessionID) X(createdAt) X(updatedAt) X(entries) X(queuedPrompts) \
    X(workspaceMode) X(checkpointCount) X(preferredProvider) X(isPinned) X(isArchived)
KESTROVE_RECORD_KEYS(RemoteThread, KESTROVE_REMOTE_THREAD_KEYS)

#define KESTROVE_REMOTE_WORKSPACE_KEYS(X) \
    X(id) X(name) X(path) X(isGeneral) X(isPinned) X(threads) X(projectInstructions) \
    X(projectContextSummary)
KESTROVE_RECORD_KEYS(RemoteWorkspace, KESTROVE_REMOTE_WORKSPACE_KEYS)

#define KESTROVE_REMOTE_RUN_ACTIVITY_KEYS(X) \
    X(id) X(workspaceID) X(workspaceName) X(threadID) X(threadTitle) X(provider) X(status) \
    X(statusLabel) X(statusMessage) X(updatedAt) X(startedAt) X(lastActivityAt)
KESTROVE_RECORD_KEYS(RemoteRunActivity, KESTROVE_REMOTE_RUN_ACTIVITY_KEYS)

#define KESTROVE_REMOTE_PERMISSION_OPTION_KEYS(X) X(id) X(name) X(kind)
KESTROVE_RECORD_KEYS(RemotePermissionOption, KESTROVE_REMOTE_PERMISSION_OPTION_KEYS)

#define KESTROVE_REMOTE_PERMISSION_KEYS(X) X(requestID) X(title) X(detail) X(options)
KESTROVE_RECORD_KEYS(RemotePermission, KESTROVE_REMOTE_PERMISSION_KEYS)

#define KESTROVE_REMOTE_PROVIDER_DESCRIPTOR_KEYS(X) \
    X(id) X(label) X(shortLabel) X(category) X(executionLocation) X(billingMode) X(available) \
    X(tools) X(reasoningEffort) X(usageReporting) X(manualUsageReset) X(backgroundExecution)
KESTROVE_RECORD_KEYS(RemoteProviderDescriptor, KESTROVE_REMOTE_PROVIDER_DESCRIPTOR_KEYS)

#define KESTROVE_REMOTE_ROUTING_OPTION_KEYS(X) X(id) X(label) X(detail) X(available)
KESTROVE_RECORD_KEYS(RemoteRoutingOption, KESTROVE_REMOTE_ROUTING_OPTION_KEYS)

#define KESTROVE_REMOTE_MODEL_OPTION_KEYS(X) X(id) X(label) X(detail) X(isDefault)
KESTROVE_RECORD_KEYS(RemoteModelOption, KESTROVE_REMOTE_MODEL_OPTION_KEYS)

#define KESTROVE_REMOTE_EFFORT_OPTION_KEYS(X) X(id) X(label) X(detail)
KESTROVE_RECORD_KEYS(RemoteEffortOption, KESTROVE_REMOTE_EFFORT_OPTION_KEYS)

#define KESTROVE_REMOTE_PROVIDER_USAGE_KEYS(X) \
    X(provider) X(label) X(primaryUsedPercent) X(secondaryUsedPercent) X(resetsAt) X(exhausted) \
    X(manualResetCredits) X(manualResetCreditID)
KESTROVE_RECORD_KEYS(RemoteProviderUsage, KESTROVE_REMOTE_PROVIDER_USAGE_KEYS)

#define KESTROVE_REMOTE_IMAGINE_ITEM_KEYS(X) X(id) X(kind) X(prompt) X(fileName) X(createdAt)
KESTROVE_RECORD_KEYS(RemoteImagineItem, KESTROVE_REMOTE_IMAGINE_ITEM_KEYS)


// The update status travels under the keys the model stores it with.
using model::RemoteHostUpdateStatusKeys;

// Applied to a macro X, this yields five calls with nothing between them, so a separator has to
// come from X itself. The list macro stays defined after its use, so its name must be unique among
// the headers included alongside this one.
#define KESTROVE_REMOTE_FLEET_HOST_KEYS(X) X(id) X(name) X(platform) X(status) X(capabilities)
// No field of RemoteFleetHost is a std::optional, so all five keys are required; capabilities
// holds a list of texts, the other four a single text.
KESTROVE_RECORD_KEYS(RemoteFleetHost, KESTROVE_REMOTE_FLEET_HOST_KEYS)

#define KESTROVE_REMOTE_SNAPSHOT_KEYS(X) \
    X(hostName) X(generatedAt) X(connectionStatus) X(connectionLabel) X(selectedWorkspaceID) \
    X(selectedThreadID) X(workspaces) X(activities) X(permission) X(permissionMode) \
    X(permissionModeLabel) X(providerMode) X(providerModeLabel) X(workflowMode) \
    X(workflowModeLabel) X(activeProvider) X(activeProviderLabel) X(sessionProvider) \
    X(sessionProviderLabel) X(sessionModelID) X(sessionModelLabel) X(sessionModelOptions) \
    X(sessionEffort) X(sessionEffortLabel) X(sessionEffortOptions) X(providers) \
    X(routingOptions) X(noMeteredAPIs) X(providerUsages) X(imagineStatus) X(imagineLabel) \
    X(imagineItems) X(updateStatus) X(fleetHosts) X(automationCount) X(diagnosticIssueCount) \
    X(projectContextSummary) X(routingReason)
KESTROVE_RECORD_KEYS(RemoteSnapshot, KESTROVE_REMOTE_SNAPSHOT_KEYS)
// clang-format on

} // namespace kestrove::remote
