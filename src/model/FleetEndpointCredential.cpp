#include "model/FleetEndpointCredential.h"

#include "model/StrictJson.h"

namespace kestrove::model {

QJsonObject FleetEndpointCredential::toJson() const
{
    QJsonObject out { { QStringLiteral("endpoint"), endpoint } };
    if (bearerToken)
        out.insert(QStringLiteral("bearerToken"), *bearerToken);
    return out;
}

std::optional<FleetEndpointCredential> FleetEndpointCredential::fromJson(
    const QJsonValue &value, QString *error)
{
    StrictJsonObject in(value, QStringLiteral("credential"));
    FleetEndpointCredential credential;
    credential.endpoint = in.text(QStringLiteral("endpoint"));
    credential.bearerToken = in.optionalText(QStringLiteral("bearerToken"));
    if (!in.finish(error))
        return std::nullopt;
    return credential;
}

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
