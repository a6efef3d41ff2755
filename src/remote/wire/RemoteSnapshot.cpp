/*
 * Turns a snapshot and the records inside it into wire JSON and back. Writing goes down a tree:
 * the snapshot writes its workspaces, these their threads and these their entries, and a value
 * that cannot be written at any depth fails the whole message. Reading gives each record its own
 * strict reader, fills a fresh value field by field and lets it out only if that reader finishes
 * without an error. Threads and chat entries can keep their text between writes. A new field has
 * to be added to both directions under the same key.
 */
#include "remote/wire/RemoteSnapshot.h"

#include "model/JsonCoding.h"
#include "remote/wire/RemoteJson.h"
#include "remote/wire/RemoteSnapshotKeys.h"

namespace kestrove::remote {

using model::DateForm;
using model::JsonReader;

namespace {

// The common end of the fromJson methods here. Callers pass std::move(v), so T is the plain record
// type and its lists are moved into the result rather than copied; a named variable passed without
// the move would make T a reference, which std::optional cannot hold. When finish() reports a
// failure, the half-filled value is dropped and `error` is handed to finish() for the reason.
template <typename T> std::optional<T> finished(const JsonReader &r, T &&value, QString *error)
{
    if (!r.finish(error))
        return std::nullopt;
    return std::move(value);
}

} // namespace

void RemoteChatAttachment::write(RemoteJsonWriter &w) const
{
    using K = RemoteChatAttachmentKeys;
    w.beginObject();
    w.text(K::id, id);
    w.text(K::displayName, displayName);
    w.text(K::path, path);
    w.text(K::kind, kind);
    w.optionalText(K::contentType, contentType);
    // Presence decides, not the value: a byte count of 0 is written as 0, and only none leaves the
    // key out.
    w.optionalInteger(K::byteCount, byteCount);
    w.endObject();
}

std::optional<RemoteChatAttachment> RemoteChatAttachment::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemoteChatAttachmentKeys;
    // `form` is handed on to the reader, but the times in these records do not depend on it:
    // readTime takes them as plain numbers of seconds.
    JsonReader r(json, "RemoteChatAttachment", form);
    RemoteChatAttachment v;
    v.id = r.string(K::id);
    v.displayName = r.string(K::displayName);
    v.path = r.string(K::path);
    v.kind = r.string(K::kind);
    v.contentType = r.optionalString(K::contentType);
    v.byteCount = r.optionalInteger(K::byteCount);
    return finished(r, std::move(v), error);
}

void RemoteChatEntry::write(RemoteJsonWriter &w) const
{
    // Goes through the kept form. When the form is kept but has no text yet, the fields are
    // written into a separate writer with a reserve of 512, and the text is stored and copied in;
    // later writes copy it without calling writeFields. writeKept does not compare the fields with
    // the stored text, so whoever changes an entry must see to it that the old text is not used
    // again.
    writeKept(w, encoded, *this, 512);
}

// Writes the complete object, braces included, because the kept text is copied in as one whole
// value. It must have no effect beyond the writer: writeKept can call it twice in a row, first on
// its separate writer and, if that fails, again on the message's writer.
void RemoteChatEntry::writeFields(RemoteJsonWriter &w) const
{
    using K = RemoteChatEntryKeys;
    w.beginObject();
    w.text(K::id, id);
    w.text(K::kind, kind);
    w.text(K::text, text);
    w.optionalText(K::title, title);
    w.optionalText(K::status, status);
    w.optionalText(K::provider, provider);
    // None leaves the key out, while an empty list writes an empty array, and the reader below
    // keeps the two apart.
    w.optionalRecords(K::attachments, attachments);
    // The one field here that can fail the writer: an invalid time leaves the entry without kept
    // text and fails the message.
    w.time(K::createdAt, createdAt);
    w.endObject();
}

std::optional<RemoteChatEntry> RemoteChatEntry::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemoteChatEntryKeys;
    JsonReader r(json, "RemoteChatEntry", form);
    RemoteChatEntry v;
    v.id = r.string(K::id);
    v.kind = r.string(K::kind);
    v.text = r.string(K::text);
    v.title = r.optionalString(K::title);
    v.status = r.optionalString(K::status);
    v.provider = r.optionalString(K::provider);
    // The list is looked up in `json` as well as read through `r`, so both must stand for the same
    // object. A missing or null key ends as none; anything else has to pass the strict list
    // reader.
    v.attachments = readOptionalList<RemoteChatAttachment>(r, json, K::attachments);
    v.createdAt = readTime(r, K::createdAt);
    return finished(r, std::move(v), error);
}

// A queued prompt has no kept form of its own. Its text is made anew whenever its thread's fields
// are written, and is then part of the thread's kept text.
void RemoteQueuedPrompt::write(RemoteJsonWriter &w) const
{
    using K = RemoteQueuedPromptKeys;
    w.beginObject();
    w.text(K::id, id);
    w.text(K::text, text);
    w.time(K::createdAt, createdAt);
    w.endObject();
}

std::optional<RemoteQueuedPrompt> RemoteQueuedPrompt::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemoteQueuedPromptKeys;
    JsonReader r(json, "RemoteQueuedPrompt", form);
    RemoteQueuedPrompt v;
    v.id = r.string(K::id);
    v.text = r.string(K::text);
    v.createdAt = readTime(r, K::createdAt);
    return finished(r, std::move(v), error);
}

void RemoteThread::write(RemoteJsonWriter &w) const
{
    // Keeping works on two levels. The kept text of a thread already contains its entries, so a
    // repeated write does not visit them at all. When the thread's text has to be made again, say
    // after one entry was added to 100, the entries that still hold their own text are copied in
    // and only the new one is encoded.
    writeKept(w, encoded, *this, 4096);
}

// A failure inside has to reach the message's writer. Take an entry with an invalid createdAt: its
// separate writer fails, so it is written into the thread's separate writer, which fails as well.
// writeKept then calls this method again on the message's writer, the entry takes the same path,
// and the message ends with "createdAt: not a valid time". No text is kept for the entry or the
// thread, so each later attempt fails in the same way until the time is corrected.
void RemoteThread::writeFields(RemoteJsonWriter &w) const
{
    using K = RemoteThreadKeys;
    w.beginObject();
    w.text(K::id, id);
    w.text(K::title, title);
    w.optionalText(K::sessionID, sessionID);
    w.time(K::createdAt, createdAt);
    w.time(K::updatedAt, updatedAt);
    // Both lists are required on the wire, so a thread without entries or prompts still writes two
    // empty arrays.
    w.records(K::entries, entries);
    w.records(K::queuedPrompts, queuedPrompts);
    w.optionalText(K::workspaceMode, workspaceMode);
    w.optionalInteger(K::checkpointCount, checkpointCount);
    w.optionalText(K::preferredProvider, preferredProvider);
    w.optionalBoolean(K::isPinned, isPinned);
    w.optionalBoolean(K::isArchived, isArchived);
    w.endObject();
}

std::optional<RemoteThread> RemoteThread::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemoteThreadKeys;
    JsonReader r(json, "RemoteThread", form);
    RemoteThread v;
    v.id = r.string(K::id);
    v.title = r.string(K::title);
    v.sessionID = r.optionalString(K::sessionID);
    v.createdAt = readTime(r, K::createdAt);
    v.updatedAt = readTime(r, K::updatedAt);
    // Each element goes through its own record's strict reading, with a reader of its own.
    v.entries = r.list<RemoteChatEntry>(K::entries);
    v.queuedPrompts = r.list<RemoteQueuedPrompt>(K::queuedPrompts);
    v.workspaceMode = r.optionalString(K::workspaceMode);
    v.checkpointCount = r.optionalInteger(K::checkpointCount);
    v.preferredProvider = r.optionalString(K::preferredProvider);
    // Three states survive the trip: true, false and not stated. Reading a missing key as false
    // would lose the last one.
    v.isPinned = readOptionalBool(r, json, K::isPinned);
    v.isArchived = readOptionalBool(r, json, K::isArchived);
    return finished(r, std::move(v), error);
}

// The workspace has no kept form, so its own fields are encoded on each write, while the threads
// under it may come from their kept text. Changing its name or pin therefore leaves the text of
// its threads valid.
void RemoteWorkspace::write(RemoteJsonWriter &w) const
{
    using K = RemoteWorkspaceKeys;
    w.beginObject();
    w.text(K::id, id);
    w.text(K::name, name);
    w.text(K::path, path);
    w.optionalBoolean(K::isGeneral, isGeneral);
    w.optionalBoolean(K::isPinned, isPinned);
    w.records(K::threads, threads);
    w.optionalText(K::projectInstructions, projectInstructions);
    w.optionalText(K::projectContextSummary, projectContextSummary);
    w.endObject();
}

std::optional<RemoteWorkspace> RemoteWorkspace::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemoteWorkspaceKeys;
    JsonReader r(json, "RemoteWorkspace", form);
    RemoteWorkspace v;
    v.id = r.string(K::id);
    v.name = r.string(K::name);
    v.path = r.string(K::path);
    // These two flags may be missing or null, but a value of another type, such as the text
    // "true", fails the workspace instead of counting as none.
    v.isGeneral = readOptionalBool(r, json, K::isGeneral);
    v.isPinned = readOptionalBool(r, json, K::isPinned);
    v.threads = r.list<RemoteThread>(K::threads);
    v.projectInstructions = r.optionalString(K::projectInstructions);
    v.projectContextSummary = r.optionalString(K::projectContextSummary);
    return finished(r, std::move(v), error);
}

void RemoteRunActivity::write(RemoteJsonWriter &w) const
{
    using K = RemoteRunActivityKeys;
    w.beginObject();
    w.text(K::id, id);
    w.text(K::workspaceID, workspaceID);
    w.text(K::workspaceName, workspaceName);
    w.text(K::threadID, threadID);
    w.text(K::threadTitle, threadTitle);
    w.optionalText(K::provider, provider);
    w.text(K::status, status);
    w.text(K::statusLabel, statusLabel);
    w.optionalText(K::statusMessage, statusMessage);
    w.time(K::updatedAt, updatedAt);
    // None leaves the key out, but an optional that holds an invalid QDateTime is not none: it
    // reaches time() and fails the message. Code that fills these two fields must reset them when
    // there is no time.
    w.optionalTime(K::startedAt, startedAt);
    w.optionalTime(K::lastActivityAt, lastActivityAt);
    w.endObject();
}

std::optional<RemoteRunActivity> RemoteRunActivity::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemoteRunActivityKeys;
    JsonReader r(json, "RemoteRunActivity", form);
    RemoteRunActivity v;
    v.id = r.string(K::id);
    v.workspaceID = r.string(K::workspaceID);
    v.workspaceName = r.string(K::workspaceName);
    v.threadID = r.string(K::threadID);
    v.threadTitle = r.string(K::threadTitle);
    v.provider = r.optionalString(K::provider);
    v.status = r.string(K::status);
    v.statusLabel = r.string(K::statusLabel);
    v.statusMessage = r.optionalString(K::statusMessage);
    // Required, so a missing or null value fails the activity. The two times after it may be
    // absent, yet a number that fromUnixSeconds cannot turn into a time fails the activity there
    // too.
    v.updatedAt = readTime(r, K::updatedAt);
    v.startedAt = readOptionalTime(r, K::startedAt);
    v.lastActivityAt = readOptionalTime(r, K::lastActivityAt);
    return finished(r, std::move(v), error);
}

void RemotePermissionOption::write(RemoteJsonWriter &w) const
{
    using K = RemotePermissionOptionKeys;
    w.beginObject();
    w.text(K::id, id);
    w.text(K::name, name);
    w.text(K::kind, kind);
    w.endObject();
}

std::optional<RemotePermissionOption> RemotePermissionOption::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemotePermissionOptionKeys;
    JsonReader r(json, "RemotePermissionOption", form);
    RemotePermissionOption v;
    v.id = r.string(K::id);
    v.name = r.string(K::name);
    v.kind = r.string(K::kind);
    return finished(r, std::move(v), error);
}

void RemotePermission::write(RemoteJsonWriter &w) const
{
    using K = RemotePermissionKeys;
    w.beginObject();
    // Handed to the writer as a 64-bit integer, without passing through the double form that the
    // times and percentages use.
    w.integer(K::requestID, requestID);
    w.text(K::title, title);
    w.text(K::detail, detail);
    w.records(K::options, options);
    w.endObject();
}

std::optional<RemotePermission> RemotePermission::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemotePermissionKeys;
    JsonReader r(json, "RemotePermission", form);
    RemotePermission v;
    v.requestID = r.integer(K::requestID);
    v.title = r.string(K::title);
    v.detail = r.string(K::detail);
    // The list itself is required; an empty array is accepted as a permission without options.
    v.options = r.list<RemotePermissionOption>(K::options);
    return finished(r, std::move(v), error);
}

void RemoteProviderDescriptor::write(RemoteJsonWriter &w) const
{
    using K = RemoteProviderDescriptorKeys;
    w.beginObject();
    w.text(K::id, id);
    w.text(K::label, label);
    w.text(K::shortLabel, shortLabel);
    w.text(K::category, category);
    w.text(K::executionLocation, executionLocation);
    w.text(K::billingMode, billingMode);
    // The six flags are written even when false, because the reader below requires each of them.
    w.boolean(K::available, available);
    w.boolean(K::tools, tools);
    w.boolean(K::reasoningEffort, reasoningEffort);
    w.boolean(K::usageReporting, usageReporting);
    w.boolean(K::manualUsageReset, manualUsageReset);
    w.boolean(K::backgroundExecution, backgroundExecution);
    w.endObject();
}

std::optional<RemoteProviderDescriptor> RemoteProviderDescriptor::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemoteProviderDescriptorKeys;
    JsonReader r(json, "RemoteProviderDescriptor", form);
    RemoteProviderDescriptor v;
    v.id = r.string(K::id);
    v.label = r.string(K::label);
    v.shortLabel = r.string(K::shortLabel);
    v.category = r.string(K::category);
    v.executionLocation = r.string(K::executionLocation);
    v.billingMode = r.string(K::billingMode);
    // A sender that leaves out one of these flags has its whole descriptor refused. A flag added
    // later as a required one would therefore make this reader turn down messages from a sender
    // that does not write it yet; readOptionalBool avoids that.
    v.available = r.boolean(K::available);
    v.tools = r.boolean(K::tools);
    v.reasoningEffort = r.boolean(K::reasoningEffort);
    v.usageReporting = r.boolean(K::usageReporting);
    v.manualUsageReset = r.boolean(K::manualUsageReset);
    v.backgroundExecution = r.boolean(K::backgroundExecution);
    return finished(r, std::move(v), error);
}

void RemoteRoutingOption::write(RemoteJsonWriter &w) const
{
    using K = RemoteRoutingOptionKeys;
    w.beginObject();
    w.text(K::id, id);
    w.text(K::label, label);
    w.text(K::detail, detail);
    // An option that is not available is still written, with the flag false, so the other end can
    // tell it from one that is not in the list.
    w.boolean(K::available, available);
    w.endObject();
}

std::optional<RemoteRoutingOption> RemoteRoutingOption::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemoteRoutingOptionKeys;
    JsonReader r(json, "RemoteRoutingOption", form);
    RemoteRoutingOption v;
    v.id = r.string(K::id);
    v.label = r.string(K::label);
    v.detail = r.string(K::detail);
    v.available = r.boolean(K::available);
    return finished(r, std::move(v), error);
}

void RemoteModelOption::write(RemoteJsonWriter &w) const
{
    using K = RemoteModelOptionKeys;
    w.beginObject();
    w.text(K::id, id);
    w.text(K::label, label);
    w.text(K::detail, detail);
    // Nothing here makes sure that exactly one option in a list is the default; each option
    // carries its own flag, and the code using the list has to cope with none or several.
    w.boolean(K::isDefault, isDefault);
    w.endObject();
}

std::optional<RemoteModelOption> RemoteModelOption::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemoteModelOptionKeys;
    JsonReader r(json, "RemoteModelOption", form);
    RemoteModelOption v;
    v.id = r.string(K::id);
    v.label = r.string(K::label);
    v.detail = r.string(K::detail);
    v.isDefault = r.boolean(K::isDefault);
    return finished(r, std::move(v), error);
}

void RemoteEffortOption::write(RemoteJsonWriter &w) const
{
    using K = RemoteEffortOptionKeys;
    w.beginObject();
    w.text(K::id, id);
    w.text(K::label, label);
    w.text(K::detail, detail);
    w.endObject();
}

// All three texts are required, but an empty string is still a string: a sender without a detail
// has to write "" rather than leave the key out.
std::optional<RemoteEffortOption> RemoteEffortOption::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemoteEffortOptionKeys;
    JsonReader r(json, "RemoteEffortOption", form);
    RemoteEffortOption v;
    v.id = r.string(K::id);
    v.label = r.string(K::label);
    v.detail = r.string(K::detail);
    return finished(r, std::move(v), error);
}

void RemoteProviderUsage::write(RemoteJsonWriter &w) const
{
    using K = RemoteProviderUsageKeys;
    w.beginObject();
    w.text(K::provider, provider);
    w.text(K::label, label);
    // Goes through the number form: 42.0 is written as 42 and 42.5 with its fraction. An infinite
    // or NaN percentage, as from a division by zero, fails the whole snapshot, so it has to be
    // turned into none beforehand.
    w.optionalNumber(K::primaryUsedPercent, primaryUsedPercent);
    w.optionalNumber(K::secondaryUsedPercent, secondaryUsedPercent);
    w.optionalTime(K::resetsAt, resetsAt);
    w.boolean(K::exhausted, exhausted);
    w.optionalInteger(K::manualResetCredits, manualResetCredits);
    w.optionalText(K::manualResetCreditID, manualResetCreditID);
    w.endObject();
}

std::optional<RemoteProviderUsage> RemoteProviderUsage::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemoteProviderUsageKeys;
    JsonReader r(json, "RemoteProviderUsage", form);
    RemoteProviderUsage v;
    v.provider = r.string(K::provider);
    v.label = r.string(K::label);
    v.primaryUsedPercent = r.optionalNumber(K::primaryUsedPercent);
    v.secondaryUsedPercent = r.optionalNumber(K::secondaryUsedPercent);
    v.resetsAt = readOptionalTime(r, K::resetsAt);
    // Taken as sent and not worked out from the percentages, so a usage of 100 with the flag false
    // is read without complaint.
    v.exhausted = r.boolean(K::exhausted);
    v.manualResetCredits = r.optionalInteger(K::manualResetCredits);
    v.manualResetCreditID = r.optionalString(K::manualResetCreditID);
    return finished(r, std::move(v), error);
}

void RemoteImagineItem::write(RemoteJsonWriter &w) const
{
    using K = RemoteImagineItemKeys;
    w.beginObject();
    w.text(K::id, id);
    w.text(K::kind, kind);
    w.text(K::prompt, prompt);
    w.text(K::fileName, fileName);
    // Required, so an item with no valid time cannot be sent without failing the message around
    // it.
    w.time(K::createdAt, createdAt);
    w.endObject();
}

std::optional<RemoteImagineItem> RemoteImagineItem::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemoteImagineItemKeys;
    JsonReader r(json, "RemoteImagineItem", form);
    RemoteImagineItem v;
    v.id = r.string(K::id);
    v.kind = r.string(K::kind);
    v.prompt = r.string(K::prompt);
    v.fileName = r.string(K::fileName);
    v.createdAt = readTime(r, K::createdAt);
    return finished(r, std::move(v), error);
}

void RemoteFleetHost::write(RemoteJsonWriter &w) const
{
    using K = RemoteFleetHostKeys;
    w.beginObject();
    w.text(K::id, id);
    w.text(K::name, name);
    w.text(K::platform, platform);
    w.text(K::status, status);
    // Plain texts rather than records, so they need the text list; an empty list is written as an
    // empty array and read back as one.
    w.textList(K::capabilities, capabilities);
    w.endObject();
}

std::optional<RemoteFleetHost> RemoteFleetHost::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemoteFleetHostKeys;
    JsonReader r(json, "RemoteFleetHost", form);
    RemoteFleetHost v;
    v.id = r.string(K::id);
    v.name = r.string(K::name);
    v.platform = r.string(K::platform);
    v.status = r.string(K::status);
    // An element that is not text, such as the 5 in ["a", 5], is refused by WireText instead of
    // being turned into an empty string.
    v.capabilities = readTextList(r, K::capabilities);
    return finished(r, std::move(v), error);
}

// The root of the tree. It returns nothing, so the caller has to ask the writer's ok() before it
// takes the text. The key order here is the order on the wire; fromJson looks fields up by key and
// does not depend on it.
void RemoteSnapshot::write(RemoteJsonWriter &w) const
{
    using K = RemoteSnapshotKeys;
    w.beginObject();
    w.text(K::hostName, hostName);
    w.time(K::generatedAt, generatedAt);
    w.text(K::connectionStatus, connectionStatus);
    w.text(K::connectionLabel, connectionLabel);
    w.optionalText(K::selectedWorkspaceID, selectedWorkspaceID);
    w.optionalText(K::selectedThreadID, selectedThreadID);
    w.records(K::workspaces, workspaces);
    w.optionalRecords(K::activities, activities);
    w.optionalRecord(K::permission, permission);
    w.text(K::permissionMode, permissionMode);
    w.text(K::permissionModeLabel, permissionModeLabel);
    w.text(K::providerMode, providerMode);
    w.text(K::providerModeLabel, providerModeLabel);
    w.optionalText(K::workflowMode, workflowMode);
    w.optionalText(K::workflowModeLabel, workflowModeLabel);
    w.optionalText(K::activeProvider, activeProvider);
    w.text(K::activeProviderLabel, activeProviderLabel);
    w.optionalText(K::sessionProvider, sessionProvider);
    w.optionalText(K::sessionProviderLabel, sessionProviderLabel);
    w.optionalText(K::sessionModelID, sessionModelID);
    w.optionalText(K::sessionModelLabel, sessionModelLabel);
    w.optionalRecords(K::sessionModelOptions, sessionModelOptions);
    w.optionalText(K::sessionEffort, sessionEffort);
    w.optionalText(K::sessionEffortLabel, sessionEffortLabel);
    w.optionalRecords(K::sessionEffortOptions, sessionEffortOptions);
    w.optionalRecords(K::providers, providers);
    w.optionalRecords(K::routingOptions, routingOptions);
    w.optionalBoolean(K::noMeteredAPIs, noMeteredAPIs);
    w.records(K::providerUsages, providerUsages);
    w.text(K::imagineStatus, imagineStatus);
    w.text(K::imagineLabel, imagineLabel);
    w.records(K::imagineItems, imagineItems);
    // optionalRecord would call a write() method on the value, whereas this record is written by a
    // free function, so the test for none is made here.
    if (updateStatus)
        writeUpdateStatus(w, K::updateStatus, *updateStatus);
    w.optionalRecords(K::fleetHosts, fleetHosts);
    w.optionalInteger(K::automationCount, automationCount);
    w.optionalInteger(K::diagnosticIssueCount, diagnosticIssueCount);
    w.optionalText(K::projectContextSummary, projectContextSummary);
    w.optionalText(K::routingReason, routingReason);
    w.endObject();
}

std::optional<RemoteSnapshot> RemoteSnapshot::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    using K = RemoteSnapshotKeys;
    JsonReader r(json, "snapshot", form);
    RemoteSnapshot v;
    v.hostName = r.string(K::hostName);
    v.generatedAt = readTime(r, K::generatedAt);
    v.connectionStatus = r.string(K::connectionStatus);
    v.connectionLabel = r.string(K::connectionLabel);
    v.selectedWorkspaceID = r.optionalString(K::selectedWorkspaceID);
    v.selectedThreadID = r.optionalString(K::selectedThreadID);
    v.workspaces = r.list<RemoteWorkspace>(K::workspaces);
    v.activities = readOptionalList<RemoteRunActivity>(r, json, K::activities);
    // Unlike the optional lists, the optional record is read by the reader itself and needs no
    // lookup in `json`.
    v.permission = r.optionalRecord<RemotePermission>(K::permission);
    v.permissionMode = r.string(K::permissionMode);
    v.permissionModeLabel = r.string(K::permissionModeLabel);
    v.providerMode = r.string(K::providerMode);
    v.providerModeLabel = r.string(K::providerModeLabel);
    v.workflowMode = r.optionalString(K::workflowMode);
    v.workflowModeLabel = r.optionalString(K::workflowModeLabel);
    v.activeProvider = r.optionalString(K::activeProvider);
    v.activeProviderLabel = r.string(K::activeProviderLabel);
    v.sessionProvider = r.optionalString(K::sessionProvider);
    v.sessionProviderLabel = r.optionalString(K::sessionProviderLabel);
    v.sessionModelID = r.optionalString(K::sessionModelID);
    v.sessionModelLabel = r.optionalString(K::sessionModelLabel);
    v.sessionModelOptions = readOptionalList<RemoteModelOption>(r, json, K::sessionModelOptions);
    v.sessionEffort = r.optionalString(K::sessionEffort);
    v.sessionEffortLabel = r.optionalString(K::sessionEffortLabel);
    v.sessionEffortOptions = readOptionalList<RemoteEffortOption>(r, json, K::sessionEffortOptions);
    v.providers = readOptionalList<RemoteProviderDescriptor>(r, json, K::providers);
    v.routingOptions = readOptionalList<RemoteRoutingOption>(r, json, K::routingOptions);
    v.noMeteredAPIs = readOptionalBool(r, json, K::noMeteredAPIs);
    v.providerUsages = r.list<RemoteProviderUsage>(K::providerUsages);
    v.imagineStatus = r.string(K::imagineStatus);
    v.imagineLabel = r.string(K::imagineLabel);
    v.imagineItems = r.list<RemoteImagineItem>(K::imagineItems);
    // Missing and null are sorted out first, because readUpdateStatus takes its value as a status
    // that must be there and would fail on either.
    if (const QJsonValue update = json.toObject().value(QLatin1String(K::updateStatus));
        !update.isUndefined() && !update.isNull()) {
        QString updateError;
        v.updateStatus = readUpdateStatus(update, &updateError, form);
        // The nested status has a reader of its own, so its failure has to be passed on by hand;
        // without this line a broken status would look like an absent one. With an activeWorkCount
        // of 3000000000, for example, countField fails the status, no status comes back, and this
        // call makes the snapshot fail too.
        if (!v.updateStatus)
            r.fail(K::updateStatus, updateError);
    }
    v.fleetHosts = readOptionalList<RemoteFleetHost>(r, json, K::fleetHosts);
    v.automationCount = r.optionalInteger(K::automationCount);
    v.diagnosticIssueCount = r.optionalInteger(K::diagnosticIssueCount);
    v.projectContextSummary = r.optionalString(K::projectContextSummary);
    v.routingReason = r.optionalString(K::routingReason);
    // The snapshot is all or nothing: one bad field gives none, and the caller never sees the
    // fields that were read well.
    return finished(r, std::move(v), error);
}

} // namespace kestrove::remote
