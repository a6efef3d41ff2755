#pragma once

#include "model/RecordKeys.h"

#include "model/AgentProvider.h"
#include "model/JsonCoding.h"

namespace kestrove::model {

// The keys ProviderUsage is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PROVIDER_USAGE_KEYS(X) \
    X(provider) X(primaryUsedPercent) X(secondaryUsedPercent) X(resetsAt) X(planType) \
    X(exhausted) X(manualResetCredits) X(manualResetCreditID)
// clang-format on
KESTROVE_RECORD_KEYS(ProviderUsage, KESTROVE_PROVIDER_USAGE_KEYS)

// The allowance state of one provider's subscription.
struct ProviderUsage
{
    AgentProvider provider = AgentProvider::grok;
    std::optional<double> primaryUsedPercent;
    std::optional<double> secondaryUsedPercent;
    std::optional<QDateTime> resetsAt;
    std::optional<QString> planType;
    bool exhausted = false;
    std::optional<qint64> manualResetCredits;
    std::optional<QString> manualResetCreditID;

    // A short usage text for chips and menus.
    QString compactLabel() const;
    // A copy in which the manual-reset fields this usage lacks come from `other`.
    ProviderUsage mergingMissingValues(const std::optional<ProviderUsage> &other) const;

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<ProviderUsage> fromJson(const QJsonValue &value, QString *error = nullptr,
        DateForm form = DateForm::referenceSeconds);
    bool operator==(const ProviderUsage &) const = default;
};

} // namespace kestrove::model
