#include "remote/wire/RemoteHostUpdateStatus.h"

#include "model/JsonCoding.h"
#include "remote/wire/RemoteJson.h"

#include <QCoreApplication>

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<remote::HostUpdatePhase> phaseRows[] = {
    { remote::HostUpdatePhase::idle, "idle" },
    { remote::HostUpdatePhase::checking, "checking" },
    { remote::HostUpdatePhase::available, "available" },
    { remote::HostUpdatePhase::waiting, "waiting" },
    { remote::HostUpdatePhase::downloading, "downloading" },
    { remote::HostUpdatePhase::extracting, "extracting" },
    { remote::HostUpdatePhase::ready, "ready" },
    { remote::HostUpdatePhase::installing, "installing" },
    { remote::HostUpdatePhase::upToDate, "upToDate" },
    { remote::HostUpdatePhase::failed, "failed" },
};
const rawvalue_detail::RawValueRow<remote::HostUpdateDecision> decisionRows[] = {
    { remote::HostUpdateDecision::updateAnyway, "update_anyway" },
    { remote::HostUpdateDecision::waitUntilIdle, "wait_until_idle" },
    { remote::HostUpdateDecision::notNow, "not_now" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(remote::HostUpdatePhase, phaseRows)
KESTROVE_DEFINE_RAW_VALUES(remote::HostUpdateDecision, decisionRows)

} // namespace kestrove::model

namespace kestrove::remote {

RemoteHostUpdateStatus RemoteHostUpdateStatus::idle()
{
    RemoteHostUpdateStatus status;
    status.phase = HostUpdatePhase::idle;
    status.label = QStringLiteral("Mac is up to date");
    status.message = QStringLiteral("Check for a signed kestrove update.");
    const QString version = QCoreApplication::applicationVersion();
    status.currentVersion = version.isEmpty() ? QStringLiteral("Unknown") : version;
    return status;
}

void RemoteHostUpdateStatus::write(RemoteJsonWriter &w) const
{
    w.beginObject();
    w.text("phase", model::rawValue(phase));
    w.text("label", label);
    w.text("message", message);
    w.text("currentVersion", currentVersion);
    w.optionalText("availableVersion", availableVersion);
    w.optionalNumber("progress", progress);
    w.boolean("requiresDecision", requiresDecision);
    w.integer("activeWorkCount", activeWorkCount);
    w.integer("queuedTaskCount", queuedTaskCount);
    w.boolean("waitingUntilIdle", waitingUntilIdle);
    w.endObject();
}

std::optional<RemoteHostUpdateStatus> RemoteHostUpdateStatus::fromJson(
    const QJsonValue &json, QString *error, model::DateForm form)
{
    model::JsonReader r(json, "updateStatus", form);
    RemoteHostUpdateStatus s;
    s.phase = r.enumeration<HostUpdatePhase>("phase");
    s.label = r.string("label");
    s.message = r.string("message");
    s.currentVersion = r.string("currentVersion");
    s.availableVersion = r.optionalString("availableVersion");
    s.progress = r.optionalNumber("progress");
    s.requiresDecision = r.boolean("requiresDecision");
    s.activeWorkCount = r.integer("activeWorkCount");
    s.queuedTaskCount = r.integer("queuedTaskCount");
    s.waitingUntilIdle = r.boolean("waitingUntilIdle");
    if (!r.finish(error))
        return std::nullopt;
    return s;
}

} // namespace kestrove::remote
