/*
 * Keeps one secret-store item per fleet host, under a fixed service name and an account made from
 * the host's id. The save that takes an endpoint and a token builds a FleetEndpointCredential and
 * hands its text to the plain save; loadCredential goes the other way through load, trying the
 * JSON form before the bare text. Reading, writing and removing must agree on account(), or an
 * item can no longer be found.
 */
#include "model/FleetCredentialStore.h"

#include "model/StrictJson.h"

#include <QLoggingCategory>
#include <QStringDecoder>

namespace kestrove::model {

Q_LOGGING_CATEGORY(lcFleetCredentials, "kestrove.fleet.credentials")

QString FleetCredentialStore::account(const QUuid &hostID)
{
    return hostID.toString(QUuid::WithoutBraces).toLower();
}

std::optional<QString> FleetCredentialStore::load(const QUuid &hostID, platform::SecretStore &store)
{
    QByteArray data;
    if (store.read(kService, account(hostID), &data) != platform::SecretStore::Status::Ok)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end of the data an error instead of input awaiting
    // a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy result; converting it to QString is what runs the decoder, so
    // hasError() means something only after this line.
    const QString text = decoder.decode(data);
    if (decoder.hasError()) {
        qCDebug(lcFleetCredentials) << "stored fleet credential is not UTF-8 text";
        return std::nullopt;
    }
    return text;
}

std::optional<FleetEndpointCredential> FleetCredentialStore::loadCredential(
    const QUuid &hostID, platform::SecretStore &store)
{
    const std::optional<QString> value = load(hostID, store);
    if (!value)
        return std::nullopt;
    if (const std::optional<QJsonValue> document = parseDocument(value->toUtf8())) {
        if (std::optional<FleetEndpointCredential> credential
            = FleetEndpointCredential::fromJson(*document))
            return credential;
    }
    // A pairing link, or anything else that is not the JSON form, is the address itself.
    return FleetEndpointCredential { *value, std::nullopt };
}

void FleetCredentialStore::save(
    const QString &value, const QUuid &hostID, platform::SecretStore &store)
{
    // The log names the account only, since the value is a secret.
    if (store.write(kService, account(hostID), value.toUtf8()) != platform::SecretStore::Status::Ok)
        qCDebug(lcFleetCredentials) << "cannot store the fleet credential of" << account(hostID);
}

void FleetCredentialStore::save(const QString &endpoint, const std::optional<QString> &bearerToken,
    const QUuid &hostID, platform::SecretStore &store)
{
    FleetEndpointCredential credential { endpoint, std::nullopt };
    if (bearerToken) {
        const QString token = bearerToken->trimmed();
        if (!token.isEmpty())
            credential.bearerToken = token;
    }
    save(QString::fromUtf8(credential.toStoredText()), hostID, store);
}

void FleetCredentialStore::remove(const QUuid &hostID, platform::SecretStore &store)
{
    store.remove(kService, account(hostID));
}

} // namespace kestrove::model
