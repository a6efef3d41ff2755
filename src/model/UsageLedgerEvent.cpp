/*
 * Makes usage events and carries them to and from JSON. toJson() and fromJson() share the
 * UsageLedgerEventKeys names and must be given the same date form for the dates to read back.
 */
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
    // The time comes from the shared clock, not from the caller, while resetAt is taken as given.
    event.recordedAt = platform::Clock::shared()->now();
    return event;
}

QJsonObject UsageLedgerEvent::toJson(DateForm form) const
{
    using K = UsageLedgerEventKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::id), uuidText(id));
    o.insert(QLatin1String(K::provider), rawValue(provider));
    // An unknown percentage leaves its key out rather than storing 0, which would read as an
    // unused allowance.
    if (usedPercent)
        o.insert(QLatin1String(K::usedPercent), *usedPercent);
    o.insert(QLatin1String(K::exhausted), exhausted);
    if (resetAt)
        o.insert(QLatin1String(K::resetAt), encodeDate(*resetAt, form));
    o.insert(QLatin1String(K::recordedAt), encodeDate(recordedAt, form));
    return o;
}

std::optional<UsageLedgerEvent> UsageLedgerEvent::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    using K = UsageLedgerEventKeys;
    JsonReader r(value, "UsageLedgerEvent", form);
    UsageLedgerEvent e;
    e.id = r.uuid(K::id);
    e.provider = r.enumeration<AgentProvider>(K::provider);
    e.usedPercent = r.optionalNumber(K::usedPercent);
    e.exhausted = r.boolean(K::exhausted);
    e.resetAt = r.optionalDate(K::resetAt);
    e.recordedAt = r.date(K::recordedAt);
    // The fields are read without separate checks; finish() decides once at the end, so a partly
    // filled event is not returned.
    if (!r.finish(error))
        return std::nullopt;
    return e;
}

} // namespace kestrove::model
