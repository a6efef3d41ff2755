#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kestrove::platform {
class UserDefaults;
}

namespace kestrove::remote {

// Where the pairing key is kept. The default form uses the key file in the data folder,
// the Secret Service item and the user defaults; tests hand in their own.
struct RemoteKeyStores
{
    QString filePath;
    std::function<std::optional<QByteArray>()> keychainLoad;
    std::function<bool(const QByteArray &)> keychainSave;
    std::function<bool()> keychainRemove;
    platform::UserDefaults *defaults = nullptr;

    static RemoteKeyStores standard(platform::UserDefaults &defaults);
};

// One IPv4 or IPv6 address of a network interface, in the system's order.
struct InterfaceAddress
{
    QString interfaceName;
    QHostAddress address;
    bool isLoopback = false;
};

// The host pairing key and the address advertised in the pairing link. Keeps nothing in
// memory; the key operations block on the file system and the keyring, so callers run
// them off the main thread.
class RemoteHostConfiguration
{
public:
    // Read, never written: an older build kept a clear copy of the key in the user
    // defaults. A 32-byte value found there is still used, copied into the key file or the
    // Secret Service, and removed once one of them holds it.
    static inline const QString kLegacyDefaultsKey = QStringLiteral("remoteHostSecret.v1");

    // The key: from the key file, else the Secret Service item, else the old user-defaults
    // copy, else a new one; a key from a later store is written into the earlier ones. The
    // item is written only when it does not hold the key already. Never fails.
    static QByteArray loadOrCreateSecret(platform::UserDefaults &defaults);
    static QByteArray loadOrCreateSecret(const RemoteKeyStores &stores);

    // Makes and stores a new key. The old key must never come back: a store that does not
    // take the new key loses the old one. None when the old key file can be neither
    // replaced nor removed (the old key would be loaded again at the next start).
    static std::optional<QByteArray> rotateSecret(platform::UserDefaults &defaults);
    static std::optional<QByteArray> rotateSecret(const RemoteKeyStores &stores);

    // The IPv4 address to advertise: the first one beginning with "100.", else the first of
    // the default route's interface, else the first at all, else "127.0.0.1". Loopback
    // interfaces never count.
    static QString suggestedAddress();
    static QString suggestedAddress(
        const QList<InterfaceAddress> &addresses, const QString &primaryInterface);

    // The system's interface addresses, in its order.
    static QList<InterfaceAddress> interfaceAddresses();
    // The interface of the default IPv4 route, from /proc/net/route ("" when none).
    static QString defaultRouteInterface();
    static QString defaultRouteInterface(const QByteArray &procNetRoute);
};

} // namespace kestrove::remote
