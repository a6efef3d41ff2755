/*
 * Turns an envelope into compact JSON bytes and back. Going out, encode() sizes a writer, has
 * write() put the fields into it, and takes the bytes only if the writer reports no error. Coming
 * in, decode() parses the bytes to a JSON object and fromJson() picks the fields out by key. The
 * two field lists have to agree on every key and type. The only state shared between calls is the
 * size of the last snapshot message, which affects how much room is reserved and not what is
 * written.
 */
#include "remote/wire/RemoteEnvelope.h"

#include "model/JsonCoding.h"
#include "model/Uuid.h"
#include "remote/wire/RemoteJson.h"

#include <algorithm>
#include <atomic>

namespace kestrove::remote {

// Only the id and type are set here; version comes from its member default, and the optional
// fields stay empty, so they are left out of the JSON until the caller fills them.
RemoteEnvelope RemoteEnvelope::make(const QString &type)
{
    RemoteEnvelope envelope;
    envelope.id = model::uuidText(model::newUuid());
    envelope.type = type;
    return envelope;
}

// The order of these calls is the key order on the wire. A new field needs a line here and one in
// fromJson(): since unknown keys are ignored on reading, a field missing there would be dropped
// without an error.
void RemoteEnvelope::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.integer("version", version);
    w.text("id", id);
    w.text("type", type);
    w.optionalText("workspaceID", workspaceID);
    w.optionalText("threadID", threadID);
    w.optionalText("destinationWorkspaceID", destinationWorkspaceID);
    w.optionalInteger("requestID", requestID);
    w.optionalText("text", text);
    w.optionalText("entryID", entryID);
    w.optionalText("providerID", providerID);
    w.optionalBoolean("isPinned", isPinned);
    w.optionalBoolean("isArchived", isArchived);
    w.optionalText("optionID", optionID);
    w.optionalText("permissionMode", permissionMode);
    w.optionalText("providerMode", providerMode);
    w.optionalText("modelID", modelID);
    w.optionalText("effort", effort);
    w.optionalText("workflowMode", workflowMode);
    w.optionalText("workspaceMode", workspaceMode);
    w.optionalText("handoffScope", handoffScope);
    w.optionalText("mediaID", mediaID);
    w.optionalText("queuePromptID", queuePromptID);
    w.optionalText("mediaKind", mediaKind);
    w.optionalText("mimeType", mimeType);
    w.optionalText("fileName", fileName);
    w.optionalInteger("chunkIndex", chunkIndex);
    w.optionalInteger("chunkCount", chunkCount);
    w.optionalText("data", data);
    w.optionalText("eventKind", eventKind);
    w.optionalText("title", title);
    w.optionalText("acknowledgesID", acknowledgesID);
    w.optionalRecord("snapshot", snapshot);
    w.endObject();
}

std::optional<RemoteEnvelope> RemoteEnvelope::fromJson(const QJsonValue &json, QString *error)
{
    model::JsonReader r(json, "envelope", model::DateForm::referenceSeconds);
    RemoteEnvelope v;
    v.version = r.integer("version");
    v.id = r.string("id");
    v.type = r.string("type");
    v.workspaceID = r.optionalString("workspaceID");
    v.threadID = r.optionalString("threadID");
    v.destinationWorkspaceID = r.optionalString("destinationWorkspaceID");
    v.requestID = r.optionalInteger("requestID");
    v.text = r.optionalString("text");
    v.entryID = r.optionalString("entryID");
    v.providerID = r.optionalString("providerID");
    v.isPinned = readOptionalBool(r, json, "isPinned");
    v.isArchived = readOptionalBool(r, json, "isArchived");
    v.optionID = r.optionalString("optionID");
    v.permissionMode = r.optionalString("permissionMode");
    v.providerMode = r.optionalString("providerMode");
    v.modelID = r.optionalString("modelID");
    v.effort = r.optionalString("effort");
    v.workflowMode = r.optionalString("workflowMode");
    v.workspaceMode = r.optionalString("workspaceMode");
    v.handoffScope = r.optionalString("handoffScope");
    v.mediaID = r.optionalString("mediaID");
    v.queuePromptID = r.optionalString("queuePromptID");
    v.mediaKind = r.optionalString("mediaKind");
    v.mimeType = r.optionalString("mimeType");
    v.fileName = r.optionalString("fileName");
    v.chunkIndex = r.optionalInteger("chunkIndex");
    v.chunkCount = r.optionalInteger("chunkCount");
    v.data = r.optionalString("data");
    v.eventKind = r.optionalString("eventKind");
    v.title = r.optionalString("title");
    v.acknowledgesID = r.optionalString("acknowledgesID");
    // The snapshot's times are seconds since 1970, read by its own records; the date
    // form handed down is not used on the wire.
    v.snapshot = r.optionalRecord<RemoteSnapshot>("snapshot");
    // The reads above do not return early on a bad field, so v may be incomplete until this check
    // passes.
    if (!r.finish(error))
        return std::nullopt;
    return v;
}

namespace {
// A host's snapshots are much the same size from one to the next: each is written into
// room for the last one and a little more, not grown by doubling from a small start (a
// state of several megabytes would otherwise be copied and its pages touched twice over).
std::atomic<qsizetype> g_lastSnapshotSize { 64 * 1024 };
} // namespace

std::optional<QByteArray> RemoteEnvelope::encode(QString *error) const
{
    // A last size of 65536 reserves 65536 + 4096 = 69632 bytes. Relaxed order is enough because
    // the number guards no other data; a stale value only makes the reservation fit less well.
    const qsizetype last = g_lastSnapshotSize.load(std::memory_order_relaxed);
    RemoteJsonWriter writer(snapshot ? last + last / 16 : 256);
    write(writer);
    // write() returns nothing, so its failure shows only here. Leaving at this point also keeps
    // the remembered size unchanged.
    if (!writer.ok()) {
        if (error)
            *error = writer.error();
        return std::nullopt;
    }
    QByteArray json = writer.take();
    // Messages without a snapshot are skipped, so small ones do not shrink the hint. It follows
    // the latest snapshot down as well as up, but not below 64 KiB: a 10000-byte one stores 65536.
    if (snapshot)
        g_lastSnapshotSize.store(
            std::max<qsizetype>(64 * 1024, json.size()), std::memory_order_relaxed);
    return json;
}

std::optional<RemoteEnvelope> RemoteEnvelope::decode(const QByteArray &json, QString *error)
{
    const std::optional<QJsonValue> object = parseWireObject(json, error);
    if (!object)
        return std::nullopt;
    return fromJson(*object, error);
}

} // namespace kestrove::remote
