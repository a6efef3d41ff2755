#pragma once

#include "model/RecordKeys.h"

#include "model/FleetHostStatus.h"
#include "model/FleetPlatform.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestrove::model {

// The keys FleetHost is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_FLEET_HOST_KEYS(X) \
    X(id) X(name) X(platform) X(status) X(capabilities) X(workspacePaths) X(preferred) \
    X(endpoint) X(lastSeenAt)
// clang-format on
KESTROVE_RECORD_KEYS(FleetHost, KESTROVE_FLEET_HOST_KEYS)

// Another machine that can take tasks. Its secret (pairing link or jobs-API token) is
// never part of this record: it lives in the secret store under the host's id.
struct FleetHost
{
    QUuid id;
    QString name;
    FleetPlatform platform = FleetPlatform::macOS;
    FleetHostStatus status = FleetHostStatus::offline;
    // "keychain://<id in lower case>" for a paired host, the http(s) base address of a
    // jobs-API host.
    std::optional<QString> endpoint;
    QStringList capabilities;
    QStringList workspacePaths;
    std::optional<QDateTime> lastSeenAt;
    bool preferred = false;

    // A newly registered host: random id, offline, nothing reported yet.
    static FleetHost create(const QString &name, FleetPlatform platform,
        std::optional<QString> endpoint = std::nullopt);

    QJsonObject toJson() const;
    static std::optional<FleetHost> fromJson(const QJsonValue &value, QString *error = nullptr);
    bool operator==(const FleetHost &) const = default;
};

} // namespace kestrove::model
