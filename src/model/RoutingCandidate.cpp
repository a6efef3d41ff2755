/*
 * Writes a routing candidate to JSON and reads it back under the same keys, with the usage label
 * as the one field that may be absent.
 */
#include "model/RoutingCandidate.h"

namespace kestrove::model {

// The date form has no name here because no field of a candidate is a date.
QJsonObject RoutingCandidate::toJson(DateForm) const
{
    using K = RoutingCandidateKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::provider), rawValue(provider));
    o.insert(QLatin1String(K::available), available);
    o.insert(QLatin1String(K::exhausted), exhausted);
    o.insert(QLatin1String(K::reason), reason);
    // An empty label is still a label and is written; only an absent one leaves out its key.
    if (usageLabel)
        o.insert(QLatin1String(K::usageLabel), *usageLabel);
    return o;
}

std::optional<RoutingCandidate> RoutingCandidate::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    using K = RoutingCandidateKeys;
    JsonReader r(value, "RoutingCandidate", form);
    RoutingCandidate c;
    c.provider = r.enumeration<AgentProvider>(K::provider);
    c.available = r.boolean(K::available);
    c.exhausted = r.boolean(K::exhausted);
    c.reason = r.string(K::reason);
    c.usageLabel = r.optionalString(K::usageLabel);
    if (!r.finish(error))
        return std::nullopt;
    return c;
}

} // namespace kestrove::model
