#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

namespace kestrove::platform {

// Generic passwords by service and account. The calls block until the store answers,
// so call them off the main thread where a wait matters.
class SecretStore
{
public:
    enum class Status { Ok, NotFound, Failed };

    virtual ~SecretStore() = default;

    virtual Status read(const QString &service, const QString &account, QByteArray *secret) = 0;
    // Adds the item, or updates it in place when it exists: the old value is never
    // deleted first, so a failed write leaves it as it was.
    virtual Status write(const QString &service, const QString &account,
                         const QByteArray &secret) = 0;
    // NotFound when there was nothing to delete.
    virtual Status remove(const QString &service, const QString &account) = 0;

    std::optional<QByteArray> get(const QString &service, const QString &account)
    {
        QByteArray value;
        if (read(service, account, &value) == Status::Ok)
            return value;
        return std::nullopt;
    }

    // The process-wide store: the system keyring unless a test installed another.
    static SecretStore &shared();
    static void setShared(std::shared_ptr<SecretStore> store);
};

// The desktop's Secret Service (GNOME Keyring, KWallet) through QtKeychain.
class KeychainSecretStore final : public SecretStore
{
public:
    Status read(const QString &service, const QString &account, QByteArray *secret) override;
    Status write(const QString &service, const QString &account,
                 const QByteArray &secret) override;
    Status remove(const QString &service, const QString &account) override;
};

// For unit tests: lives in memory, can be told to fail writes.
class MemorySecretStore final : public SecretStore
{
public:
    Status read(const QString &service, const QString &account, QByteArray *secret) override;
    Status write(const QString &service, const QString &account,
                 const QByteArray &secret) override;
    Status remove(const QString &service, const QString &account) override;

    void setFailWrites(bool fail);
    int itemCount() const;

private:
    mutable QMutex m_mutex;
    QHash<QString, QByteArray> m_items;
    bool m_failWrites = false;
};

} // namespace kestrove::platform
