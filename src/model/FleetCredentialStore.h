#pragma once

#include "model/FleetEndpointCredential.h"

#include "platform/SecretStore.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::model {

// The secret part of each fleet host, one secret-store item per host, so that the fleet
// file holds no secret. The item holds either a plain value (a Mac host's pairing link)
// or the JSON form of a FleetEndpointCredential.
//
// Every call blocks on the secret store and reports no error: a failed read gives
// nothing, a failed write leaves what was stored. `store` defaults to the process-wide one.
class FleetCredentialStore
{
public:
    static inline const QString kService = QStringLiteral("com.local.kestrove.fleet");

    // The account of a host's item: its id in lower case.
    static QString account(const QUuid &hostID);

    // The stored value, or nothing when there is none or it is not UTF-8 text.
    static std::optional<QString> load(
        const QUuid &hostID, platform::SecretStore &store = platform::SecretStore::shared());
    // The stored credential; a value that is not the JSON form is the endpoint, without token.
    static std::optional<FleetEndpointCredential> loadCredential(
        const QUuid &hostID, platform::SecretStore &store = platform::SecretStore::shared());
    // Stores `value` as the host's item, replacing what was there.
    static void save(const QString &value, const QUuid &hostID,
        platform::SecretStore &store = platform::SecretStore::shared());
    // Stores the JSON form; a token that is blank once trimmed is left out.
    static void save(const QString &endpoint, const std::optional<QString> &bearerToken,
        const QUuid &hostID, platform::SecretStore &store = platform::SecretStore::shared());
    static void remove(
        const QUuid &hostID, platform::SecretStore &store = platform::SecretStore::shared());
};

} // namespace kestrove::model
