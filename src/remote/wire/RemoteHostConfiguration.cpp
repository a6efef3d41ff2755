#include "remote/wire/RemoteHostConfiguration.h"

#include "platform/UserDefaults.h"
#include "remote/wire/RemoteCrypto.h"
#include "remote/wire/RemoteSecretFile.h"
#include "remote/wire/RemoteSecretKeychain.h"

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkInterface>

namespace kestrove::remote {

Q_LOGGING_CATEGORY(lcRemoteKey, "kestrove.remote.key")

RemoteKeyStores RemoteKeyStores::standard(platform::UserDefaults &defaults)
{
    RemoteKeyStores stores;
    stores.filePath = RemoteSecretFile::defaultPath();
    stores.keychainLoad = [] { return RemoteSecretKeychain::load(); };
    stores.keychainSave = [](const QByteArray &key) { return RemoteSecretKeychain::save(key); };
    stores.keychainRemove = [] { return RemoteSecretKeychain::remove(); };
    stores.defaults = &defaults;
    return stores;
}

namespace {

std::optional<QByteArray> legacyDefaultsKey(const RemoteKeyStores &stores)
{
    if (!stores.defaults)
        return std::nullopt;
    const std::optional<QByteArray> value
        = stores.defaults->data(RemoteHostConfiguration::kLegacyDefaultsKey);
    if (value && value->size() == RemoteCrypto::kKeySize)
        return value;
    return std::nullopt;
}

void removeLegacyDefaultsKey(const RemoteKeyStores &stores)
{
    if (stores.defaults && stores.defaults->contains(RemoteHostConfiguration::kLegacyDefaultsKey))
        stores.defaults->remove(RemoteHostConfiguration::kLegacyDefaultsKey);
}

bool keychainSave(const RemoteKeyStores &stores, const QByteArray &key)
{
    return stores.keychainSave && stores.keychainSave(key);
}

} // namespace

QByteArray RemoteHostConfiguration::loadOrCreateSecret(platform::UserDefaults &defaults)
{
    return loadOrCreateSecret(RemoteKeyStores::standard(defaults));
}

QByteArray RemoteHostConfiguration::loadOrCreateSecret(const RemoteKeyStores &stores)
{
    // The item is read once and written only when it does not hold the key already: a
    // start that finds the key where it was changes nothing in the keyring.
    const std::optional<QByteArray> item
        = stores.keychainLoad ? stores.keychainLoad() : std::optional<QByteArray>();
    if (const std::optional<QByteArray> fromFile = RemoteSecretFile::load(stores.filePath)) {
        if (item != fromFile)
            keychainSave(stores, *fromFile);
        removeLegacyDefaultsKey(stores);
        return *fromFile;
    }

    std::optional<QByteArray> key;
    if (item && item->size() == RemoteCrypto::kKeySize)
        key = item;
    if (!key)
        key = legacyDefaultsKey(stores);
    if (!key)
        key = RemoteCrypto::makeKey();

    // The old clear copy in the user defaults goes as soon as a protected store holds the
    // key; while neither does, it stays (it is never written), so the next start still
    // finds the same key.
    const bool inFile = RemoteSecretFile::save(*key, stores.filePath);
    const bool inKeychain = item == key || keychainSave(stores, *key);
    if (!inFile)
        qCDebug(lcRemoteKey) << "the pairing key file could not be written";
    if (!inKeychain)
        qCDebug(lcRemoteKey) << "the Secret Service did not take the pairing key";
    if (inFile || inKeychain)
        removeLegacyDefaultsKey(stores);
    return *key;
}

std::optional<QByteArray> RemoteHostConfiguration::rotateSecret(platform::UserDefaults &defaults)
{
    return rotateSecret(RemoteKeyStores::standard(defaults));
}

std::optional<QByteArray> RemoteHostConfiguration::rotateSecret(const RemoteKeyStores &stores)
{
    const QByteArray key = RemoteCrypto::makeKey();
    const bool inFile = RemoteSecretFile::save(key, stores.filePath);
    if (!inFile) {
        // The old key file would be loaded first at the next start and the rotated key
        // would come back; it has to go. If it can be neither replaced nor removed the
        // rotation has not happened.
        if (RemoteSecretFile::remove(stores.filePath) == RemoteSecretFile::RemoveResult::failed) {
            qCDebug(lcRemoteKey) << "the old pairing key file can be neither replaced nor removed";
            return std::nullopt;
        }
        qCDebug(lcRemoteKey)
            << "the new pairing key file could not be written; the old one is gone";
    }
    if (!keychainSave(stores, key)) {
        // Likewise the item: an old key left there would be loaded when the file is gone.
        qCDebug(lcRemoteKey) << "the Secret Service did not take the new pairing key";
        const bool removed = stores.keychainRemove && stores.keychainRemove();
        if (!removed && !inFile) {
            qCDebug(lcRemoteKey) << "the old pairing key item could not be removed either";
            return std::nullopt;
        }
    }
    removeLegacyDefaultsKey(stores);
    return key;
}

QString RemoteHostConfiguration::suggestedAddress()
{
    return suggestedAddress(interfaceAddresses(), defaultRouteInterface());
}

QString RemoteHostConfiguration::suggestedAddress(
    const QList<InterfaceAddress> &addresses, const QString &primaryInterface)
{
    QList<const InterfaceAddress *> kept;
    for (const InterfaceAddress &entry : addresses) {
        if (entry.isLoopback || entry.address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        kept.append(&entry);
    }
    for (const InterfaceAddress *entry : kept) {
        const QString text = entry->address.toString();
        if (text.startsWith(QLatin1String("100.")))
            return text;
    }
    if (!primaryInterface.isEmpty()) {
        for (const InterfaceAddress *entry : kept) {
            if (entry->interfaceName == primaryInterface)
                return entry->address.toString();
        }
    }
    if (!kept.isEmpty())
        return kept.first()->address.toString();
    return QStringLiteral("127.0.0.1");
}

QList<InterfaceAddress> RemoteHostConfiguration::interfaceAddresses()
{
    QList<InterfaceAddress> out;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const bool loopback = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries)
            out.append({ interface.name(), entry.ip(), loopback || entry.ip().isLoopback() });
    }
    return out;
}

QString RemoteHostConfiguration::defaultRouteInterface()
{
    QFile file(QStringLiteral("/proc/net/route"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return defaultRouteInterface(file.readAll());
}

QString RemoteHostConfiguration::defaultRouteInterface(const QByteArray &procNetRoute)
{
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ... (hexadecimal).
    // The default route has destination and mask 0 and is up; the lowest metric wins.
    constexpr unsigned kRouteUp = 0x1;
    QString best;
    qint64 bestMetric = -1;
    const QList<QByteArray> lines = procNetRoute.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        if (fields.size() < 8)
            continue;
        bool okDestination = false, okFlags = false, okMetric = false, okMask = false;
        const uint destination = fields.at(1).toUInt(&okDestination, 16);
        const uint flags = fields.at(3).toUInt(&okFlags, 16);
        const qint64 metric = fields.at(6).toLongLong(&okMetric, 10);
        const uint mask = fields.at(7).toUInt(&okMask, 16);
        if (!okDestination || !okFlags || !okMetric || !okMask)
            continue;
        if (destination != 0 || mask != 0 || !(flags & kRouteUp))
            continue;
        if (bestMetric < 0 || metric < bestMetric) {
            best = QString::fromLatin1(fields.at(0));
            bestMetric = metric;
        }
    }
    return best;
}

} // namespace kestrove::remote
