#include "model/FleetHost.h"

#include "model/StrictJson.h"
#include "model/Uuid.h"

#include <QJsonArray>

namespace kestrove::model {

FleetHost FleetHost::create(
    const QString &name, FleetPlatform platform, std::optional<QString> endpoint)
{
    FleetHost host;
    host.id = newUuid();
    host.name = name;
    host.platform = platform;
    host.status = FleetHostStatus::offline;
    host.endpoint = std::move(endpoint);
    return host;
}

QJsonObject FleetHost::toJson() const
{
    QJsonObject out {
        { QStringLiteral("id"), uuidText(id) },
        { QStringLiteral("name"), name },
        { QStringLiteral("platform"), rawValue(platform) },
        { QStringLiteral("status"), rawValue(status) },
        { QStringLiteral("capabilities"), QJsonArray::fromStringList(capabilities) },
        { QStringLiteral("workspacePaths"), QJsonArray::fromStringList(workspacePaths) },
        { QStringLiteral("preferred"), preferred },
    };
    if (endpoint)
        out.insert(QStringLiteral("endpoint"), *endpoint);
    if (lastSeenAt)
        out.insert(QStringLiteral("lastSeenAt"), encodeIsoDate(*lastSeenAt));
    return out;
}

std::optional<FleetHost> FleetHost::fromJson(const QJsonValue &value, QString *error)
{
    StrictJsonObject in(value, QStringLiteral("host"));
    FleetHost host;
    host.id = in.uuid(QStringLiteral("id"));
    host.name = in.text(QStringLiteral("name"));
    host.platform
        = in.enumeration<FleetPlatform>(QStringLiteral("platform"), fromRawValue<FleetPlatform>);
    host.status
        = in.enumeration<FleetHostStatus>(QStringLiteral("status"), fromRawValue<FleetHostStatus>);
    host.endpoint = in.optionalText(QStringLiteral("endpoint"));
    host.capabilities = in.textList(QStringLiteral("capabilities"));
    host.workspacePaths = in.textList(QStringLiteral("workspacePaths"));
    host.lastSeenAt = in.optionalDate(QStringLiteral("lastSeenAt"));
    host.preferred = in.boolean(QStringLiteral("preferred"));
    if (!in.finish(error))
        return std::nullopt;
    return host;
}

} // namespace kestrove::model
