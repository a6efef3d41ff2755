#pragma once

#include "model/RecordKeys.h"

#include "model/AgentProvider.h"
#include "model/GrokPermissionMode.h"
#include "model/RawValue.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestrove::gateway {

// Where the listener binds: 127.0.0.1 only, or every interface.
enum class PersonalGatewayListenMode { localhost, privateNetwork };

// The keys PersonalGatewaySiteKey is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PERSONAL_GATEWAY_SITE_KEY_KEYS(X) \
    X(id) X(name) X(secretHash) X(allowedWorkspacePaths) X(allowedProviders) \
    X(maximumPermissionMode) X(createdAt) X(lastUsedAt)
// clang-format on
KESTROVE_RECORD_KEYS(PersonalGatewaySiteKey, KESTROVE_PERSONAL_GATEWAY_SITE_KEY_KEYS)

// One backend's credential and its scope. Only the hash of the secret is kept.
struct PersonalGatewaySiteKey
{
    QUuid id;
    QString name;
    // Standard base64 of the SHA-256 digest of the secret's UTF-8 bytes (44 characters).
    QString secretHash;
    QStringList allowedWorkspacePaths;
    QList<model::AgentProvider> allowedProviders;
    model::GrokPermissionMode maximumPermissionMode = model::GrokPermissionMode::ask;
    QDateTime createdAt;
    std::optional<QDateTime> lastUsedAt;

    bool operator==(const PersonalGatewaySiteKey &) const = default;

    QJsonValue toJson() const;
    static std::optional<PersonalGatewaySiteKey> fromJson(
        const QJsonValue &value, QString *error = nullptr);
};

// The keys PersonalGatewayConfiguration is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PERSONAL_GATEWAY_CONFIGURATION_KEYS(X) \
    X(enabled) X(listenMode) X(port) X(siteKeys)
// clang-format on
KESTROVE_RECORD_KEYS(PersonalGatewayConfiguration, KESTROVE_PERSONAL_GATEWAY_CONFIGURATION_KEYS)

// The gateway's settings, stored whole in "personal-gateway.json".
struct PersonalGatewayConfiguration
{
    static constexpr quint16 kStandardPort = 43767;

    bool enabled = false;
    PersonalGatewayListenMode listenMode = PersonalGatewayListenMode::localhost;
    quint16 port = kStandardPort;
    QList<PersonalGatewaySiteKey> siteKeys;

    bool operator==(const PersonalGatewayConfiguration &) const = default;

    // Gateway off, localhost, port 43767, no site keys.
    static PersonalGatewayConfiguration standard() { return {}; }

    QJsonValue toJson() const;
    static std::optional<PersonalGatewayConfiguration> fromJson(
        const QJsonValue &value, QString *error = nullptr);
};

} // namespace kestrove::gateway

namespace kestrove::model {
KESTROVE_DECLARE_RAW_VALUES(gateway::PersonalGatewayListenMode)
} // namespace kestrove::model
