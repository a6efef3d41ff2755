#include "remote/wire/RemoteHostUpdateStatus.h"

#include "model/JsonCoding.h"
#include "remote/wire/RemoteJson.h"

#include <limits>

namespace kestrove::remote {

namespace {
// The record keeps counts as int; a larger number on the wire fails the status rather
// than wrapping round.
int countField(model::JsonReader &reader, const char *key)
{
    const qint64 value = reader.integer(key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        reader.fail(key, QStringLiteral("out of range"));
        return 0;
    }
    return int(value);
}
} // namespace

void writeUpdateStatus(RemoteJsonWriter &w, const char *key, const RemoteHostUpdateStatus &status)
{
    w.key(key);
    w.beginObject();
    w.text("phase", model::rawValue(status.phase));
    w.text("label", status.label);
    w.text("message", status.message);
    w.text("currentVersion", status.currentVersion);
    w.optionalText("availableVersion", status.availableVersion);
    w.optionalNumber("progress", status.progress);
    w.boolean("requiresDecision", status.requiresDecision);
    w.integer("activeWorkCount", status.activeWorkCount);
    w.integer("queuedTaskCount", status.queuedTaskCount);
    w.boolean("waitingUntilIdle", status.waitingUntilIdle);
    w.endObject();
}

std::optional<RemoteHostUpdateStatus> readUpdateStatus(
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
    s.activeWorkCount = countField(r, "activeWorkCount");
    s.queuedTaskCount = countField(r, "queuedTaskCount");
    s.waitingUntilIdle = r.boolean("waitingUntilIdle");
    if (!r.finish(error))
        return std::nullopt;
    return s;
}

} // namespace kestrove::remote
