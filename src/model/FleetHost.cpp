/*
 * Creates fleet host records and converts them to JSON and back. Enumerations travel as their raw
 * texts, the id through uuidText and the last-seen time as an ISO date. The two optional fields
 * are written only when set and read through the optional readers.
 */
#include "model/FleetHost.h"

#include "model/StrictJson.h"
#include "model/Uuid.h"

#include <QJsonArray>

namespace kestrove::model {

FleetHost FleetHost::create(
    const QString &name, FleetPlatform platform, std::optional<QString> endpoint)
{
    FleetHost host;
    // The random id tells two hosts of the same name apart, and the host's secret is stored under
    // it, so changing it later would cut the host off from its secret.
    host.id = newUuid();
    host.name = name;
    host.platform = platform;
    host.status = FleetHostStatus::offline;
    host.endpoint = std::move(endpoint);
    return host;
}

QJsonObject FleetHost::toJson() const
{
    using K = FleetHostKeys;
    QJsonObject out {
        { QLatin1String(K::id), uuidText(id) },
        { QLatin1String(K::name), name },
        { QLatin1String(K::platform), rawValue(platform) },
        { QLatin1String(K::status), rawValue(status) },
        { QLatin1String(K::capabilities), QJsonArray::fromStringList(capabilities) },
        { QLatin1String(K::workspacePaths), QJsonArray::fromStringList(workspacePaths) },
        { QLatin1String(K::preferred), preferred },
    };
    // An endpoint that is set but empty is still written; only an unset one is left out.
    if (endpoint)
        out.insert(QLatin1String(K::endpoint), *endpoint);
    if (lastSeenAt)
        out.insert(QLatin1String(K::lastSeenAt), encodeIsoDate(*lastSeenAt));
    return out;
}

std::optional<FleetHost> FleetHost::fromJson(const QJsonValue &value, QString *error)
{
    using K = FleetHostKeys;
    StrictJsonObject in(value, QStringLiteral("host"));
    FleetHost host;
    host.id = in.uuid(QLatin1String(K::id));
    host.name = in.text(QLatin1String(K::name));
    host.platform
        = in.enumeration<FleetPlatform>(QLatin1String(K::platform), fromRawValue<FleetPlatform>);
    host.status
        = in.enumeration<FleetHostStatus>(QLatin1String(K::status), fromRawValue<FleetHostStatus>);
    host.endpoint = in.optionalText(QLatin1String(K::endpoint));
    host.capabilities = in.textList(QLatin1String(K::capabilities));
    host.workspacePaths = in.textList(QLatin1String(K::workspacePaths));
    host.lastSeenAt = in.optionalDate(QLatin1String(K::lastSeenAt));
    host.preferred = in.boolean(QLatin1String(K::preferred));
    // The fields are judged together here, so a caller gets either a host that finish() accepted
    // or nothing.
    if (!in.finish(error))
        return std::nullopt;
    return host;
}

} // namespace kestrove::model
