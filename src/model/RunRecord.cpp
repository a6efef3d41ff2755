#include "model/RunRecord.h"

#include "model/Uuid.h"

namespace kestrove::model {

namespace {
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
    return status == RunRecordStatus::waitingApproval || status == RunRecordStatus::failed
        || status == RunRecordStatus::interrupted;
}

QJsonObject RunRecord::toJson(DateForm form) const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("prompt"), prompt);
    if (provider)
        o.insert(QStringLiteral("provider"), rawValue(*provider));
    if (modelID)
        o.insert(QStringLiteral("modelID"), *modelID);
    if (effort)
        o.insert(QStringLiteral("effort"), *effort);
    o.insert(QStringLiteral("status"), rawValue(status));
    if (statusMessage)
        o.insert(QStringLiteral("statusMessage"), *statusMessage);
    if (routingReason)
        o.insert(QStringLiteral("routingReason"), *routingReason);
    o.insert(QStringLiteral("startedAt"), encodeDate(startedAt, form));
    o.insert(QStringLiteral("updatedAt"), encodeDate(updatedAt, form));
    if (lastActivityAt)
        o.insert(QStringLiteral("lastActivityAt"), encodeDate(*lastActivityAt, form));
    if (completedAt)
        o.insert(QStringLiteral("completedAt"), encodeDate(*completedAt, form));
    return o;
}

std::optional<RunRecord> RunRecord::fromJson(const QJsonValue &value, QString *error, DateForm form)
{
    JsonReader r(value, "RunRecord", form);
    RunRecord run;
    run.id = r.uuid("id");
    run.prompt = r.string("prompt");
    run.provider = r.optionalEnumeration<AgentProvider>("provider");
    run.modelID = r.optionalString("modelID");
    run.effort = r.optionalString("effort");
    run.status = r.enumeration<RunRecordStatus>("status");
    run.statusMessage = r.optionalString("statusMessage");
    run.routingReason = r.optionalString("routingReason");
    run.startedAt = r.date("startedAt");
    run.updatedAt = r.date("updatedAt");
    run.lastActivityAt = r.optionalDate("lastActivityAt");
    run.completedAt = r.optionalDate("completedAt");
    if (!r.finish(error))
        return std::nullopt;
    return run;
}

} // namespace kestrove::model
