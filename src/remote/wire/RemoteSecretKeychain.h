#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace kestrove::remote {

// The Secret Service copy of the host pairing key (through platform::SecretStore). Called
// off the main thread, every call is answered on the main thread and given up after
// `limit`: a keyring that does not answer counts as no item and as a failed write, and
// never holds up the key store. On the main thread nothing waits for the keyring.
class RemoteSecretKeychain
{
public:
    static inline const QString kService = QStringLiteral("com.local.Lumtrace.remote");
    static inline const QString kAccount = QStringLiteral("pairing-secret");
    static constexpr std::chrono::milliseconds kDefaultLimit { 5000 };

    // The item's bytes, of whatever length, or none when there is no item, it cannot be
    // read or the store does not answer in time.
    static std::optional<QByteArray> load(std::chrono::milliseconds limit = kDefaultLimit);
    // True when the item now holds `key`.
    static bool save(const QByteArray &key, std::chrono::milliseconds limit = kDefaultLimit);
    // True when no item is left.
    static bool remove(std::chrono::milliseconds limit = kDefaultLimit);

    // The same calls for any item (the client's saved pairing link is one).
    static std::optional<QByteArray> loadItem(const QString &service, const QString &account,
        std::chrono::milliseconds limit = kDefaultLimit);
    static bool saveItem(const QString &service, const QString &account, const QByteArray &data,
        std::chrono::milliseconds limit = kDefaultLimit);
    static bool removeItem(const QString &service, const QString &account,
        std::chrono::milliseconds limit = kDefaultLimit);
};

} // namespace kestrove::remote
