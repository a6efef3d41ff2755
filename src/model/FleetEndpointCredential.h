#pragma once

#include "model/RecordKeys.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kestrove::model {

// The keys FleetEndpointCredential is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_FLEET_ENDPOINT_CREDENTIAL_KEYS(X) \
    X(endpoint) X(bearerToken)
// clang-format on
KESTROVE_RECORD_KEYS(FleetEndpointCredential, KESTROVE_FLEET_ENDPOINT_CREDENTIAL_KEYS)

// A fleet host's address with the token sent as bearer authorization to its jobs API.
// Kept only in the secret store.
struct FleetEndpointCredential
{
    QString endpoint;
    std::optional<QString> bearerToken;

    QJsonObject toJson() const;
    static std::optional<FleetEndpointCredential> fromJson(
        const QJsonValue &value, QString *error = nullptr);
    // The form kept in the secret store: compact, "endpoint" first, "bearerToken" only
    // when there is one.
    QByteArray toStoredText() const;
    bool operator==(const FleetEndpointCredential &) const = default;
};

} // namespace kestrove::model
