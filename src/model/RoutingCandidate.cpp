#include "model/RoutingCandidate.h"

namespace kestrove::model {

QJsonObject RoutingCandidate::toJson(DateForm) const
{
    QJsonObject o;
    o.insert(QStringLiteral("provider"), rawValue(provider));
    o.insert(QStringLiteral("available"), available);
    o.insert(QStringLiteral("exhausted"), exhausted);
    o.insert(QStringLiteral("reason"), reason);
    if (usageLabel)
        o.insert(QStringLiteral("usageLabel"), *usageLabel);
    return o;
}

std::optional<RoutingCandidate> RoutingCandidate::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    JsonReader r(value, "RoutingCandidate", form);
    RoutingCandidate c;
    c.provider = r.enumeration<AgentProvider>("provider");
    c.available = r.boolean("available");
    c.exhausted = r.boolean("exhausted");
    c.reason = r.string("reason");
    c.usageLabel = r.optionalString("usageLabel");
    if (!r.finish(error))
        return std::nullopt;
    return c;
}

} // namespace kestrove::model
