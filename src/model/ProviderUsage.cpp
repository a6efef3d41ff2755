/*
 * Turns one provider's usage state into a short label, fills gaps in it from another usage, and
 * stores it as JSON. A value that is not known stays an empty optional throughout, distinct from
 * zero, and is left out of the stored object.
 */
#include "model/ProviderUsage.h"

#include <cmath>

namespace kestrove::model {

// A usable percentage wins over the exhausted flag: 100 with the flag set reads "100% used".
// "Limit reached" appears only when there is no such percentage.
QString ProviderUsage::compactLabel() const
{
    // A percentage that is not a finite number cannot come from a runtime report; it is
    // treated as missing rather than shown.
    if (primaryUsedPercent && std::isfinite(*primaryUsedPercent)) {
        // 99.5 becomes 100 and 12.4 becomes 12. The value is not clamped, so 104.6 reads "105%
        // used".
        double rounded = std::round(*primaryUsedPercent); // halves away from zero
        // Rounding -0.3 gives negative zero, which compares equal to 0 and would otherwise print
        // with its sign.
        if (rounded == 0)
            rounded = 0; // no "-0"
        return QString::number(rounded, 'f', 0) + QStringLiteral("% used");
    }
    if (exhausted)
        return QStringLiteral("Limit reached");
    return QStringLiteral("Usage unavailable");
}

// Only the two manual-reset fields are ever taken from the other usage; percentages, reset time,
// plan and the exhausted flag stay as they are here, even when absent.
ProviderUsage ProviderUsage::mergingMissingValues(const std::optional<ProviderUsage> &other) const
{
    ProviderUsage merged = *this;
    if (!other)
        return merged;
    // Zero credits count as a known value and are kept; only an empty optional is filled.
    if (!merged.manualResetCredits)
        merged.manualResetCredits = other->manualResetCredits;
    if (!merged.manualResetCreditID)
        merged.manualResetCreditID = other->manualResetCreditID;
    return merged;
}

QJsonObject ProviderUsage::toJson(DateForm form) const
{
    using K = ProviderUsageKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::provider), rawValue(provider));
    // An absent value writes no key at all, rather than null or 0.
    if (primaryUsedPercent)
        o.insert(QLatin1String(K::primaryUsedPercent), *primaryUsedPercent);
    if (secondaryUsedPercent)
        o.insert(QLatin1String(K::secondaryUsedPercent), *secondaryUsedPercent);
    if (resetsAt)
        o.insert(QLatin1String(K::resetsAt), encodeDate(*resetsAt, form));
    if (planType)
        o.insert(QLatin1String(K::planType), *planType);
    o.insert(QLatin1String(K::exhausted), exhausted);
    if (manualResetCredits)
        o.insert(QLatin1String(K::manualResetCredits), *manualResetCredits);
    if (manualResetCreditID)
        o.insert(QLatin1String(K::manualResetCreditID), *manualResetCreditID);
    return o;
}

std::optional<ProviderUsage> ProviderUsage::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    using K = ProviderUsageKeys;
    JsonReader r(value, "ProviderUsage", form);
    ProviderUsage usage;
    usage.provider = r.enumeration<AgentProvider>(K::provider);
    // The optional readers match the keys that toJson may leave out; provider and exhausted are
    // written every time.
    usage.primaryUsedPercent = r.optionalNumber(K::primaryUsedPercent);
    usage.secondaryUsedPercent = r.optionalNumber(K::secondaryUsedPercent);
    usage.resetsAt = r.optionalDate(K::resetsAt);
    usage.planType = r.optionalString(K::planType);
    usage.exhausted = r.boolean(K::exhausted);
    usage.manualResetCredits = r.optionalInteger(K::manualResetCredits);
    usage.manualResetCreditID = r.optionalString(K::manualResetCreditID);
    if (!r.finish(error))
        return std::nullopt;
    return usage;
}

} // namespace kestrove::model
