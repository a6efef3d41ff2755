#pragma once

#include "model/RecordKeys.h"

#include "model/AgentProvider.h"
#include "model/JsonCoding.h"

namespace kestrove::model {

// The keys UsageLedgerEvent is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_USAGE_LEDGER_EVENT_KEYS(X) \
    X(id) X(provider) X(usedPercent) X(exhausted) X(resetAt) X(recordedAt)
// clang-format on
KESTROVE_RECORD_KEYS(UsageLedgerEvent, KESTROVE_USAGE_LEDGER_EVENT_KEYS)

// One observation of a provider's allowance.
struct UsageLedgerEvent
{
    QUuid id;
    AgentProvider provider = AgentProvider::grok;
    std::optional<double> usedPercent;
    bool exhausted = false;
    std::optional<QDateTime> resetAt;
    QDateTime recordedAt;

    // A new event: a fresh id, recorded now (the shared clock).
    static UsageLedgerEvent create(AgentProvider provider, std::optional<double> usedPercent,
        bool exhausted, std::optional<QDateTime> resetAt);

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<UsageLedgerEvent> fromJson(const QJsonValue &value,
        QString *error = nullptr, DateForm form = DateForm::referenceSeconds);
    bool operator==(const UsageLedgerEvent &) const = default;
};

} // namespace kestrove::model
