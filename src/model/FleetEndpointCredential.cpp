/*
 * Turns a host's address and optional token into JSON and back. toStoredText writes the same
 * fields as toJson, but as compact bytes in a fixed key order; fromJson looks fields up by key, so
 * that order does not matter to it.
 */
#include "model/FleetEndpointCredential.h"

#include "model/StrictJson.h"

namespace kestrove::model {

QJsonObject FleetEndpointCredential::toJson() const
{
    using K = FleetEndpointCredentialKeys;
    QJsonObject out { { QLatin1String(K::endpoint), endpoint } };
    if (bearerToken)
        out.insert(QLatin1String(K::bearerToken), *bearerToken);
    return out;
}

std::optional<FleetEndpointCredential> FleetEndpointCredential::fromJson(
    const QJsonValue &value, QString *error)
{
    using K = FleetEndpointCredentialKeys;
    StrictJsonObject in(value, QStringLiteral("credential"));
    FleetEndpointCredential credential;
    credential.endpoint = in.text(QLatin1String(K::endpoint));
    credential.bearerToken = in.optionalText(QLatin1String(K::bearerToken));
    if (!in.finish(error))
        return std::nullopt;
    return credential;
}

// QJsonObject sorts its keys and would put bearerToken before endpoint. The names are spelled out
// here, so a renamed key must change here as well.
QByteArray FleetEndpointCredential::toStoredText() const
{
    // Written by hand so the keys keep their declaration order.
    QByteArray out = "{\"endpoint\":" + encodeJsonString(endpoint);
    if (bearerToken)
        out += ",\"bearerToken\":" + encodeJsonString(*bearerToken);
    out += '}';
    return out;
}

} // namespace kestrove::model
