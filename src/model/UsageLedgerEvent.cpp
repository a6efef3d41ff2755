#include "model/UsageLedgerEvent.h"

#include "model/Uuid.h"
#include "platform/Clock.h"

namespace kestrove::model {

UsageLedgerEvent UsageLedgerEvent::create(AgentProvider provider, std::optional<double> usedPercent,
    bool exhausted, std::optional<QDateTime> resetAt)
{
    UsageLedgerEvent event;
    event.id = newUuid();
    event.provider = provider;
    event.usedPercent = usedPercent;
    event.exhausted = exhausted;
    event.resetAt = std::move(resetAt);
    event.recordedAt = platform::Clock::shared()->now();
    return event;
}

QJsonObject UsageLedgerEvent::toJson(DateForm form) const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("provider"), rawValue(provider));
    if (usedPercent)
        o.insert(QStringLiteral("usedPercent"), *usedPercent);
    o.insert(QStringLiteral("exhausted"), exhausted);
    if (resetAt)
        o.insert(QStringLiteral("resetAt"), encodeDate(*resetAt, form));
    o.insert(QStringLiteral("recordedAt"), encodeDate(recordedAt, form));
    return o;
}

std::optional<UsageLedgerEvent> UsageLedgerEvent::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    JsonReader r(value, "UsageLedgerEvent", form);
    UsageLedgerEvent e;
    e.id = r.uuid("id");
    e.provider = r.enumeration<AgentProvider>("provider");
    e.usedPercent = r.optionalNumber("usedPercent");
    e.exhausted = r.boolean("exhausted");
    e.resetAt = r.optionalDate("resetAt");
    e.recordedAt = r.date("recordedAt");
    if (!r.finish(error))
        return std::nullopt;
    return e;
}

} // namespace kestrove::model
