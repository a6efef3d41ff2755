/*
 * Gives run statuses their stored text, sorts them into active ones and ones needing attention,
 * and carries run records to and from JSON. The status table feeds the conversions that toJson and
 * fromJson rely on. Optional fields are left out of the object when absent and read back through
 * the reader's optional calls, so absence survives the round trip.
 */
#include "model/RunRecord.h"

#include "model/StoredKeys.h"
#include "model/Uuid.h"

namespace kestrove::model {

namespace {
// These texts go into stored runs through toJson, so changing one would cut existing records off
// from their status. A new status needs a row here, and a decision in both isActive and
// needsAttention, which return false for a status they don't list.
const rawvalue_detail::RawValueRow<RunRecordStatus> kRunRecordStatusRows[] = {
    { RunRecordStatus::starting, "starting" },
    { RunRecordStatus::running, "running" },
    { RunRecordStatus::waitingApproval, "waitingApproval" },
    { RunRecordStatus::completed, "completed" },
    { RunRecordStatus::failed, "failed" },
    { RunRecordStatus::cancelled, "cancelled" },
    { RunRecordStatus::interrupted, "interrupted" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(RunRecordStatus, kRunRecordStatusRows)

bool isActive(RunRecordStatus status)
{
    return status == RunRecordStatus::starting || status == RunRecordStatus::running
        || status == RunRecordStatus::waitingApproval;
}

bool needsAttention(RunRecordStatus status)
{
    // Overlaps with isActive in waitingApproval alone, a run that is still going but held up;
    // completed and cancelled are in neither group.
    return status == RunRecordStatus::waitingApproval || status == RunRecordStatus::failed
        || status == RunRecordStatus::interrupted;
}

QJsonObject RunRecord::toJson(DateForm form) const
{
    using K = RunRecordKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::id), uuidText(id));
    o.insert(QLatin1String(K::prompt), prompt);
    if (provider)
        o.insert(QLatin1String(K::provider), rawValue(*provider));
    if (modelID)
        o.insert(QLatin1String(K::modelID), *modelID);
    if (effort)
        o.insert(QLatin1String(K::effort), *effort);
    o.insert(QLatin1String(K::status), rawValue(status));
    if (statusMessage)
        o.insert(QLatin1String(K::statusMessage), *statusMessage);
    if (routingReason)
        o.insert(QLatin1String(K::routingReason), *routingReason);
    o.insert(QLatin1String(K::startedAt), encodeDate(startedAt, form));
    o.insert(QLatin1String(K::updatedAt), encodeDate(updatedAt, form));
    if (lastActivityAt)
        o.insert(QLatin1String(K::lastActivityAt), encodeDate(*lastActivityAt, form));
    // Stored on its own, without a check against the status: a completed run lacking this time is
    // written without the key.
    if (completedAt)
        o.insert(QLatin1String(K::completedAt), encodeDate(*completedAt, form));
    return o;
}

std::optional<RunRecord> RunRecord::fromJson(const QJsonValue &value, QString *error, DateForm form)
{
    using K = RunRecordKeys;
    JsonReader r(value, "RunRecord", form);
    RunRecord run;
    run.id = r.uuid(K::id);
    run.prompt = r.string(K::prompt);
    run.provider = r.optionalEnumeration<AgentProvider>(K::provider);
    run.modelID = r.optionalString(K::modelID);
    run.effort = r.optionalString(K::effort);
    run.status = r.enumeration<RunRecordStatus>(K::status);
    run.statusMessage = r.optionalString(K::statusMessage);
    run.routingReason = r.optionalString(K::routingReason);
    run.startedAt = r.date(K::startedAt);
    run.updatedAt = r.date(K::updatedAt);
    run.lastActivityAt = r.optionalDate(K::lastActivityAt);
    run.completedAt = r.optionalDate(K::completedAt);
    // Checked once for all the fields above; on failure the half-read run is dropped and the
    // caller gets no record.
    if (!r.finish(error))
        return std::nullopt;
    return run;
}

} // namespace kestrove::model
