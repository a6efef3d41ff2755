#pragma once

#include "model/RecordKeys.h"

#include "model/AgentProvider.h"
#include "model/JsonCoding.h"

namespace kestrove::model {

// The keys RoutingCandidate is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_ROUTING_CANDIDATE_KEYS(X) \
    X(provider) X(available) X(exhausted) X(reason) X(usageLabel)
// clang-format on
KESTROVE_RECORD_KEYS(RoutingCandidate, KESTROVE_ROUTING_CANDIDATE_KEYS)

// One provider as the routing preview sees it.
struct RoutingCandidate
{
    AgentProvider provider = AgentProvider::grok;
    bool available = false;
    bool exhausted = false;
    QString reason;
    std::optional<QString> usageLabel;

    QString id() const { return rawValue(provider); }

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<RoutingCandidate> fromJson(const QJsonValue &value,
        QString *error = nullptr, DateForm form = DateForm::referenceSeconds);
    bool operator==(const RoutingCandidate &) const = default;
};

} // namespace kestrove::model
