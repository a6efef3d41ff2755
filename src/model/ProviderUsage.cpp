#include "model/ProviderUsage.h"

#include <cmath>

namespace kestrove::model {

QString ProviderUsage::compactLabel() const
{
    // A percentage that is not a finite number cannot come from a runtime report; it is
    // treated as missing rather than shown.
    if (primaryUsedPercent && std::isfinite(*primaryUsedPercent)) {
        double rounded = std::round(*primaryUsedPercent); // halves away from zero
        if (rounded == 0)
            rounded = 0; // no "-0"
        return QString::number(rounded, 'f', 0) + QStringLiteral("% used");
    }
    if (exhausted)
        return QStringLiteral("Limit reached");
    return QStringLiteral("Usage unavailable");
}

ProviderUsage ProviderUsage::mergingMissingValues(const std::optional<ProviderUsage> &other) const
{
    ProviderUsage merged = *this;
    if (!other)
        return merged;
    if (!merged.manualResetCredits)
        merged.manualResetCredits = other->manualResetCredits;
    if (!merged.manualResetCreditID)
        merged.manualResetCreditID = other->manualResetCreditID;
    return merged;
}

QJsonObject ProviderUsage::toJson(DateForm form) const
{
    QJsonObject o;
    o.insert(QStringLiteral("provider"), rawValue(provider));
    if (primaryUsedPercent)
        o.insert(QStringLiteral("primaryUsedPercent"), *primaryUsedPercent);
    if (secondaryUsedPercent)
        o.insert(QStringLiteral("secondaryUsedPercent"), *secondaryUsedPercent);
    if (resetsAt)
        o.insert(QStringLiteral("resetsAt"), encodeDate(*resetsAt, form));
    if (planType)
        o.insert(QStringLiteral("planType"), *planType);
    o.insert(QStringLiteral("exhausted"), exhausted);
    if (manualResetCredits)
        o.insert(QStringLiteral("manualResetCredits"), *manualResetCredits);
    if (manualResetCreditID)
        o.insert(QStringLiteral("manualResetCreditID"), *manualResetCreditID);
    return o;
}

std::optional<ProviderUsage> ProviderUsage::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    JsonReader r(value, "ProviderUsage", form);
    ProviderUsage usage;
    usage.provider = r.enumeration<AgentProvider>("provider");
    usage.primaryUsedPercent = r.optionalNumber("primaryUsedPercent");
    usage.secondaryUsedPercent = r.optionalNumber("secondaryUsedPercent");
    usage.resetsAt = r.optionalDate("resetsAt");
    usage.planType = r.optionalString("planType");
    usage.exhausted = r.boolean("exhausted");
    usage.manualResetCredits = r.optionalInteger("manualResetCredits");
    usage.manualResetCreditID = r.optionalString("manualResetCreditID");
    if (!r.finish(error))
        return std::nullopt;
    return usage;
}

} // namespace kestrove::model
