#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMutex>

#include <qt6keychain/keychain.h>

namespace kestrove::platform {

Q_LOGGING_CATEGORY(lcSecrets, "kestrove.secrets")

namespace {

QMutex g_sharedMutex;
std::shared_ptr<SecretStore> g_shared;

// QtKeychain jobs are asynchronous; the callers of the secret store expect an answer,
// so each call runs its job in a local event loop on the calling thread.
SecretStore::Status runJob(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    // Never fall back to a plain-text settings file: a secret that cannot be kept in the
    // keyring is not kept at all.
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    switch (job.error()) {
    case QKeychain::NoError:
        return SecretStore::Status::Ok;
    case QKeychain::EntryNotFound:
        return SecretStore::Status::NotFound;
    default:
        qCDebug(lcSecrets) << "keyring job failed:" << job.errorString();
        return SecretStore::Status::Failed;
    }
}

QString itemKey(const QString &service, const QString &account)
{
    return service + QChar(0x1f) + account;
}

} // namespace

SecretStore &SecretStore::shared()
{
    QMutexLocker lock(&g_sharedMutex);
    if (!g_shared)
        g_shared = std::make_shared<KeychainSecretStore>();
    return *g_shared;
}

void SecretStore::setShared(std::shared_ptr<SecretStore> store)
{
    QMutexLocker lock(&g_sharedMutex);
    g_shared = std::move(store);
}

SecretStore::Status KeychainSecretStore::read(const QString &service, const QString &account,
                                              QByteArray *secret)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    const Status status = runJob(job);
    if (status == Status::Ok && secret)
        *secret = job.binaryData();
    return status;
}

SecretStore::Status KeychainSecretStore::write(const QString &service, const QString &account,
                                               const QByteArray &secret)
{
    // The Secret Service replaces an item with the same attributes in place.
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setBinaryData(secret);
    return runJob(job);
}

SecretStore::Status KeychainSecretStore::remove(const QString &service, const QString &account)
{
    QByteArray existing;
    const Status found = read(service, account, &existing);
    if (found != Status::Ok)
        return found;
    QKeychain::DeletePasswordJob job(service);
    job.setKey(account);
    return runJob(job);
}

SecretStore::Status MemorySecretStore::read(const QString &service, const QString &account,
                                            QByteArray *secret)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_items.constFind(itemKey(service, account));
    if (it == m_items.cend())
        return Status::NotFound;
    if (secret)
        *secret = *it;
    return Status::Ok;
}

SecretStore::Status MemorySecretStore::write(const QString &service, const QString &account,
                                             const QByteArray &secret)
{
    QMutexLocker lock(&m_mutex);
    if (m_failWrites)
        return Status::Failed;
    m_items.insert(itemKey(service, account), secret);
    return Status::Ok;
}

SecretStore::Status MemorySecretStore::remove(const QString &service, const QString &account)
{
    QMutexLocker lock(&m_mutex);
    return m_items.remove(itemKey(service, account)) ? Status::Ok : Status::NotFound;
}

void MemorySecretStore::setFailWrites(bool fail)
{
    QMutexLocker lock(&m_mutex);
    m_failWrites = fail;
}

int MemorySecretStore::itemCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_items.size());
}

} // namespace kestrove::platform
