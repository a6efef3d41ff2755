#pragma once

#include "model/AgentProvider.h"
#include "model/JsonCoding.h"

namespace kestrove::model {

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
