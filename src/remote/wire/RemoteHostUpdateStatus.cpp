/*
 * Carries one update status to and from its JSON object on the wire. Writing goes straight through
 * the shared message writer, so a value that cannot be written fails the message it belongs to.
 * Reading fills a fresh record through a strict reader, and that reader's final verdict decides
 * whether the caller gets the record or nothing.
 */
#include "remote/wire/RemoteHostUpdateStatus.h"

#include "model/JsonCoding.h"
#include "remote/wire/RemoteJson.h"
#include "remote/wire/RemoteSnapshotKeys.h"

#include <limits>

namespace kestrove::remote {

namespace {
// The record keeps counts as int; a larger number on the wire fails the status rather
// than wrapping round.
int countField(model::JsonReader &reader, const char *key)
{
    const qint64 value = reader.integer(key);
    // The comparison is made in 64 bits, before the narrowing: 2147483647 still passes, 2147483648
    // fails the reader. The 0 is only a filler, as finish() then refuses the record.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        reader.fail(key, QStringLiteral("out of range"));
        return 0;
    }
    return int(value);
}
} // namespace

void writeUpdateStatus(RemoteJsonWriter &w, const char *key, const RemoteHostUpdateStatus &status)
{
    using K = RemoteHostUpdateStatusKeys;
    w.key(key);
    w.beginObject();
    w.text(K::phase, model::rawValue(status.phase));
    w.text(K::label, status.label);
    w.text(K::message, status.message);
    w.text(K::currentVersion, status.currentVersion);
    w.optionalText(K::availableVersion, status.availableVersion);
    // Progress is a double, but a whole value such as 1.0 goes out as 1; none leaves the key out.
    w.optionalNumber(K::progress, status.progress);
    w.boolean(K::requiresDecision, status.requiresDecision);
    w.integer(K::activeWorkCount, status.activeWorkCount);
    w.integer(K::queuedTaskCount, status.queuedTaskCount);
    w.boolean(K::waitingUntilIdle, status.waitingUntilIdle);
    w.endObject();
}

std::optional<RemoteHostUpdateStatus> readUpdateStatus(
    const QJsonValue &json, QString *error, model::DateForm form)
{
    using K = RemoteHostUpdateStatusKeys;
    model::JsonReader r(json, "updateStatus", form);
    RemoteHostUpdateStatus s;
    s.phase = r.enumeration<HostUpdatePhase>(K::phase);
    s.label = r.string(K::label);
    s.message = r.string(K::message);
    s.currentVersion = r.string(K::currentVersion);
    s.availableVersion = r.optionalString(K::availableVersion);
    s.progress = r.optionalNumber(K::progress);
    s.requiresDecision = r.boolean(K::requiresDecision);
    s.activeWorkCount = countField(r, K::activeWorkCount);
    s.queuedTaskCount = countField(r, K::queuedTaskCount);
    s.waitingUntilIdle = r.boolean(K::waitingUntilIdle);
    // The fields above are read without checks in between, so this is the one place where a
    // failure stops the record.
    if (!r.finish(error))
        return std::nullopt;
    return s;
}

} // namespace kestrove::remote
