#include "remote/wire/RemoteSnapshot.h"

#include "model/JsonCoding.h"
#include "remote/wire/RemoteJson.h"

namespace kestrove::remote {

using model::DateForm;
using model::JsonReader;

namespace {

template <typename T> std::optional<T> finished(const JsonReader &r, T &&value, QString *error)
{
    if (!r.finish(error))
        return std::nullopt;
    return std::move(value);
}

} // namespace

void RemoteChatAttachment::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("id", id);
    w.text("displayName", displayName);
    w.text("path", path);
    w.text("kind", kind);
    w.optionalText("contentType", contentType);
    w.optionalInteger("byteCount", byteCount);
    w.endObject();
}

std::optional<RemoteChatAttachment> RemoteChatAttachment::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemoteChatAttachment", form);
    RemoteChatAttachment v;
    v.id = r.string("id");
    v.displayName = r.string("displayName");
    v.path = r.string("path");
    v.kind = r.string("kind");
    v.contentType = r.optionalString("contentType");
    v.byteCount = r.optionalInteger("byteCount");
    return finished(r, std::move(v), error);
}

void RemoteChatEntry::write(RemoteJsonWriter &w) const
{
    writeKept(w, encoded, *this, 512);
}

void RemoteChatEntry::writeFields(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("id", id);
    w.text("kind", kind);
    w.text("text", text);
    w.optionalText("title", title);
    w.optionalText("status", status);
    w.optionalText("provider", provider);
    w.optionalRecords("attachments", attachments);
    w.time("createdAt", createdAt);
    w.endObject();
}

std::optional<RemoteChatEntry> RemoteChatEntry::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemoteChatEntry", form);
    RemoteChatEntry v;
    v.id = r.string("id");
    v.kind = r.string("kind");
    v.text = r.string("text");
    v.title = r.optionalString("title");
    v.status = r.optionalString("status");
    v.provider = r.optionalString("provider");
    v.attachments = readOptionalList<RemoteChatAttachment>(r, json, "attachments");
    v.createdAt = readTime(r, "createdAt");
    return finished(r, std::move(v), error);
}

void RemoteQueuedPrompt::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("id", id);
    w.text("text", text);
    w.time("createdAt", createdAt);
    w.endObject();
}

std::optional<RemoteQueuedPrompt> RemoteQueuedPrompt::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemoteQueuedPrompt", form);
    RemoteQueuedPrompt v;
    v.id = r.string("id");
    v.text = r.string("text");
    v.createdAt = readTime(r, "createdAt");
    return finished(r, std::move(v), error);
}

void RemoteThread::write(RemoteJsonWriter &w) const
{
    writeKept(w, encoded, *this, 4096);
}

void RemoteThread::writeFields(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("id", id);
    w.text("title", title);
    w.optionalText("sessionID", sessionID);
    w.time("createdAt", createdAt);
    w.time("updatedAt", updatedAt);
    w.records("entries", entries);
    w.records("queuedPrompts", queuedPrompts);
    w.optionalText("workspaceMode", workspaceMode);
    w.optionalInteger("checkpointCount", checkpointCount);
    w.optionalText("preferredProvider", preferredProvider);
    w.optionalBoolean("isPinned", isPinned);
    w.optionalBoolean("isArchived", isArchived);
    w.endObject();
}

std::optional<RemoteThread> RemoteThread::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemoteThread", form);
    RemoteThread v;
    v.id = r.string("id");
    v.title = r.string("title");
    v.sessionID = r.optionalString("sessionID");
    v.createdAt = readTime(r, "createdAt");
    v.updatedAt = readTime(r, "updatedAt");
    v.entries = r.list<RemoteChatEntry>("entries");
    v.queuedPrompts = r.list<RemoteQueuedPrompt>("queuedPrompts");
    v.workspaceMode = r.optionalString("workspaceMode");
    v.checkpointCount = r.optionalInteger("checkpointCount");
    v.preferredProvider = r.optionalString("preferredProvider");
    v.isPinned = readOptionalBool(r, json, "isPinned");
    v.isArchived = readOptionalBool(r, json, "isArchived");
    return finished(r, std::move(v), error);
}

void RemoteWorkspace::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("id", id);
    w.text("name", name);
    w.text("path", path);
    w.optionalBoolean("isGeneral", isGeneral);
    w.optionalBoolean("isPinned", isPinned);
    w.records("threads", threads);
    w.optionalText("projectInstructions", projectInstructions);
    w.optionalText("projectContextSummary", projectContextSummary);
    w.endObject();
}

std::optional<RemoteWorkspace> RemoteWorkspace::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemoteWorkspace", form);
    RemoteWorkspace v;
    v.id = r.string("id");
    v.name = r.string("name");
    v.path = r.string("path");
    v.isGeneral = readOptionalBool(r, json, "isGeneral");
    v.isPinned = readOptionalBool(r, json, "isPinned");
    v.threads = r.list<RemoteThread>("threads");
    v.projectInstructions = r.optionalString("projectInstructions");
    v.projectContextSummary = r.optionalString("projectContextSummary");
    return finished(r, std::move(v), error);
}

void RemoteRunActivity::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("id", id);
    w.text("workspaceID", workspaceID);
    w.text("workspaceName", workspaceName);
    w.text("threadID", threadID);
    w.text("threadTitle", threadTitle);
    w.optionalText("provider", provider);
    w.text("status", status);
    w.text("statusLabel", statusLabel);
    w.optionalText("statusMessage", statusMessage);
    w.time("updatedAt", updatedAt);
    w.optionalTime("startedAt", startedAt);
    w.optionalTime("lastActivityAt", lastActivityAt);
    w.endObject();
}

std::optional<RemoteRunActivity> RemoteRunActivity::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemoteRunActivity", form);
    RemoteRunActivity v;
    v.id = r.string("id");
    v.workspaceID = r.string("workspaceID");
    v.workspaceName = r.string("workspaceName");
    v.threadID = r.string("threadID");
    v.threadTitle = r.string("threadTitle");
    v.provider = r.optionalString("provider");
    v.status = r.string("status");
    v.statusLabel = r.string("statusLabel");
    v.statusMessage = r.optionalString("statusMessage");
    v.updatedAt = readTime(r, "updatedAt");
    v.startedAt = readOptionalTime(r, "startedAt");
    v.lastActivityAt = readOptionalTime(r, "lastActivityAt");
    return finished(r, std::move(v), error);
}

void RemotePermissionOption::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("id", id);
    w.text("name", name);
    w.text("kind", kind);
    w.endObject();
}

std::optional<RemotePermissionOption> RemotePermissionOption::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemotePermissionOption", form);
    RemotePermissionOption v;
    v.id = r.string("id");
    v.name = r.string("name");
    v.kind = r.string("kind");
    return finished(r, std::move(v), error);
}

void RemotePermission::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.integer("requestID", requestID);
    w.text("title", title);
    w.text("detail", detail);
    w.records("options", options);
    w.endObject();
}

std::optional<RemotePermission> RemotePermission::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemotePermission", form);
    RemotePermission v;
    v.requestID = r.integer("requestID");
    v.title = r.string("title");
    v.detail = r.string("detail");
    v.options = r.list<RemotePermissionOption>("options");
    return finished(r, std::move(v), error);
}

void RemoteProviderDescriptor::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("id", id);
    w.text("label", label);
    w.text("shortLabel", shortLabel);
    w.text("category", category);
    w.text("executionLocation", executionLocation);
    w.text("billingMode", billingMode);
    w.boolean("available", available);
    w.boolean("tools", tools);
    w.boolean("reasoningEffort", reasoningEffort);
    w.boolean("usageReporting", usageReporting);
    w.boolean("manualUsageReset", manualUsageReset);
    w.boolean("backgroundExecution", backgroundExecution);
    w.endObject();
}

std::optional<RemoteProviderDescriptor> RemoteProviderDescriptor::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemoteProviderDescriptor", form);
    RemoteProviderDescriptor v;
    v.id = r.string("id");
    v.label = r.string("label");
    v.shortLabel = r.string("shortLabel");
    v.category = r.string("category");
    v.executionLocation = r.string("executionLocation");
    v.billingMode = r.string("billingMode");
    v.available = r.boolean("available");
    v.tools = r.boolean("tools");
    v.reasoningEffort = r.boolean("reasoningEffort");
    v.usageReporting = r.boolean("usageReporting");
    v.manualUsageReset = r.boolean("manualUsageReset");
    v.backgroundExecution = r.boolean("backgroundExecution");
    return finished(r, std::move(v), error);
}

void RemoteRoutingOption::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("id", id);
    w.text("label", label);
    w.text("detail", detail);
    w.boolean("available", available);
    w.endObject();
}

std::optional<RemoteRoutingOption> RemoteRoutingOption::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemoteRoutingOption", form);
    RemoteRoutingOption v;
    v.id = r.string("id");
    v.label = r.string("label");
    v.detail = r.string("detail");
    v.available = r.boolean("available");
    return finished(r, std::move(v), error);
}

void RemoteModelOption::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("id", id);
    w.text("label", label);
    w.text("detail", detail);
    w.boolean("isDefault", isDefault);
    w.endObject();
}

std::optional<RemoteModelOption> RemoteModelOption::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemoteModelOption", form);
    RemoteModelOption v;
    v.id = r.string("id");
    v.label = r.string("label");
    v.detail = r.string("detail");
    v.isDefault = r.boolean("isDefault");
    return finished(r, std::move(v), error);
}

void RemoteEffortOption::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("id", id);
    w.text("label", label);
    w.text("detail", detail);
    w.endObject();
}

std::optional<RemoteEffortOption> RemoteEffortOption::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemoteEffortOption", form);
    RemoteEffortOption v;
    v.id = r.string("id");
    v.label = r.string("label");
    v.detail = r.string("detail");
    return finished(r, std::move(v), error);
}

void RemoteProviderUsage::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("provider", provider);
    w.text("label", label);
    w.optionalNumber("primaryUsedPercent", primaryUsedPercent);
    w.optionalNumber("secondaryUsedPercent", secondaryUsedPercent);
    w.optionalTime("resetsAt", resetsAt);
    w.boolean("exhausted", exhausted);
    w.optionalInteger("manualResetCredits", manualResetCredits);
    w.optionalText("manualResetCreditID", manualResetCreditID);
    w.endObject();
}

std::optional<RemoteProviderUsage> RemoteProviderUsage::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemoteProviderUsage", form);
    RemoteProviderUsage v;
    v.provider = r.string("provider");
    v.label = r.string("label");
    v.primaryUsedPercent = r.optionalNumber("primaryUsedPercent");
    v.secondaryUsedPercent = r.optionalNumber("secondaryUsedPercent");
    v.resetsAt = readOptionalTime(r, "resetsAt");
    v.exhausted = r.boolean("exhausted");
    v.manualResetCredits = r.optionalInteger("manualResetCredits");
    v.manualResetCreditID = r.optionalString("manualResetCreditID");
    return finished(r, std::move(v), error);
}

void RemoteImagineItem::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("id", id);
    w.text("kind", kind);
    w.text("prompt", prompt);
    w.text("fileName", fileName);
    w.time("createdAt", createdAt);
    w.endObject();
}

std::optional<RemoteImagineItem> RemoteImagineItem::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemoteImagineItem", form);
    RemoteImagineItem v;
    v.id = r.string("id");
    v.kind = r.string("kind");
    v.prompt = r.string("prompt");
    v.fileName = r.string("fileName");
    v.createdAt = readTime(r, "createdAt");
    return finished(r, std::move(v), error);
}

void RemoteFleetHost::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("id", id);
    w.text("name", name);
    w.text("platform", platform);
    w.text("status", status);
    w.textList("capabilities", capabilities);
    w.endObject();
}

std::optional<RemoteFleetHost> RemoteFleetHost::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "RemoteFleetHost", form);
    RemoteFleetHost v;
    v.id = r.string("id");
    v.name = r.string("name");
    v.platform = r.string("platform");
    v.status = r.string("status");
    v.capabilities = readTextList(r, "capabilities");
    return finished(r, std::move(v), error);
}

void RemoteSnapshot::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("hostName", hostName);
    w.time("generatedAt", generatedAt);
    w.text("connectionStatus", connectionStatus);
    w.text("connectionLabel", connectionLabel);
    w.optionalText("selectedWorkspaceID", selectedWorkspaceID);
    w.optionalText("selectedThreadID", selectedThreadID);
    w.records("workspaces", workspaces);
    w.optionalRecords("activities", activities);
    w.optionalRecord("permission", permission);
    w.text("permissionMode", permissionMode);
    w.text("permissionModeLabel", permissionModeLabel);
    w.text("providerMode", providerMode);
    w.text("providerModeLabel", providerModeLabel);
    w.optionalText("workflowMode", workflowMode);
    w.optionalText("workflowModeLabel", workflowModeLabel);
    w.optionalText("activeProvider", activeProvider);
    w.text("activeProviderLabel", activeProviderLabel);
    w.optionalText("sessionProvider", sessionProvider);
    w.optionalText("sessionProviderLabel", sessionProviderLabel);
    w.optionalText("sessionModelID", sessionModelID);
    w.optionalText("sessionModelLabel", sessionModelLabel);
    w.optionalRecords("sessionModelOptions", sessionModelOptions);
    w.optionalText("sessionEffort", sessionEffort);
    w.optionalText("sessionEffortLabel", sessionEffortLabel);
    w.optionalRecords("sessionEffortOptions", sessionEffortOptions);
    w.optionalRecords("providers", providers);
    w.optionalRecords("routingOptions", routingOptions);
    w.optionalBoolean("noMeteredAPIs", noMeteredAPIs);
    w.records("providerUsages", providerUsages);
    w.text("imagineStatus", imagineStatus);
    w.text("imagineLabel", imagineLabel);
    w.records("imagineItems", imagineItems);
    if (updateStatus)
        writeUpdateStatus(w, "updateStatus", *updateStatus);
    w.optionalRecords("fleetHosts", fleetHosts);
    w.optionalInteger("automationCount", automationCount);
    w.optionalInteger("diagnosticIssueCount", diagnosticIssueCount);
    w.optionalText("projectContextSummary", projectContextSummary);
    w.optionalText("routingReason", routingReason);
    w.endObject();
}

std::optional<RemoteSnapshot> RemoteSnapshot::fromJson(
    const QJsonValue &json, QString *error, DateForm form)
{
    JsonReader r(json, "snapshot", form);
    RemoteSnapshot v;
    v.hostName = r.string("hostName");
    v.generatedAt = readTime(r, "generatedAt");
    v.connectionStatus = r.string("connectionStatus");
    v.connectionLabel = r.string("connectionLabel");
    v.selectedWorkspaceID = r.optionalString("selectedWorkspaceID");
    v.selectedThreadID = r.optionalString("selectedThreadID");
    v.workspaces = r.list<RemoteWorkspace>("workspaces");
    v.activities = readOptionalList<RemoteRunActivity>(r, json, "activities");
    v.permission = r.optionalRecord<RemotePermission>("permission");
    v.permissionMode = r.string("permissionMode");
    v.permissionModeLabel = r.string("permissionModeLabel");
    v.providerMode = r.string("providerMode");
    v.providerModeLabel = r.string("providerModeLabel");
    v.workflowMode = r.optionalString("workflowMode");
    v.workflowModeLabel = r.optionalString("workflowModeLabel");
    v.activeProvider = r.optionalString("activeProvider");
    v.activeProviderLabel = r.string("activeProviderLabel");
    v.sessionProvider = r.optionalString("sessionProvider");
    v.sessionProviderLabel = r.optionalString("sessionProviderLabel");
    v.sessionModelID = r.optionalString("sessionModelID");
    v.sessionModelLabel = r.optionalString("sessionModelLabel");
    v.sessionModelOptions = readOptionalList<RemoteModelOption>(r, json, "sessionModelOptions");
    v.sessionEffort = r.optionalString("sessionEffort");
    v.sessionEffortLabel = r.optionalString("sessionEffortLabel");
    v.sessionEffortOptions = readOptionalList<RemoteEffortOption>(r, json, "sessionEffortOptions");
    v.providers = readOptionalList<RemoteProviderDescriptor>(r, json, "providers");
    v.routingOptions = readOptionalList<RemoteRoutingOption>(r, json, "routingOptions");
    v.noMeteredAPIs = readOptionalBool(r, json, "noMeteredAPIs");
    v.providerUsages = r.list<RemoteProviderUsage>("providerUsages");
    v.imagineStatus = r.string("imagineStatus");
    v.imagineLabel = r.string("imagineLabel");
    v.imagineItems = r.list<RemoteImagineItem>("imagineItems");
    if (const QJsonValue update = json.toObject().value(QLatin1String("updateStatus"));
        !update.isUndefined() && !update.isNull()) {
        QString updateError;
        v.updateStatus = readUpdateStatus(update, &updateError, form);
        if (!v.updateStatus)
            r.fail("updateStatus", updateError);
    }
    v.fleetHosts = readOptionalList<RemoteFleetHost>(r, json, "fleetHosts");
    v.automationCount = r.optionalInteger("automationCount");
    v.diagnosticIssueCount = r.optionalInteger("diagnosticIssueCount");
    v.projectContextSummary = r.optionalString("projectContextSummary");
    v.routingReason = r.optionalString("routingReason");
    return finished(r, std::move(v), error);
}

} // namespace kestrove::remote
