#include "remote/wire/RemoteSecretKeychain.h"

#include "platform/SecretStore.h"

#include <QCoreApplication>

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <algorithm>

#include <functional>
#include <memory>

namespace kestrove::remote {

namespace {

// The store's asynchronous calls answer on the main thread (the keyring's client lives
// there); a caller off the main thread waits on its own thread for at most `limit`, and a
// late answer is dropped. On the main thread nothing waits: the store's blocking form
// answers at once (the keyring refuses it there, so the window never freezes).
template <typename T>
std::optional<T> answerWithin(std::chrono::milliseconds limit,
    const std::function<void(platform::SecretStore &, std::function<void(T)>)> &start,
    const std::function<T(platform::SecretStore &)> &onMainThread)
{
    const std::shared_ptr<platform::SecretStore> store = platform::SecretStore::sharedPointer();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return onMainThread(*store);

    struct Answer
    {
        QMutex mutex;
        QWaitCondition arrived;
        std::optional<T> value;
    };
    auto answer = std::make_shared<Answer>();
    start(*store, [answer](T value) {
        QMutexLocker lock(&answer->mutex);
        answer->value = std::move(value);
        answer->arrived.wakeAll();
    });
    const QDeadlineTimer deadline(limit);
    QMutexLocker lock(&answer->mutex);
    // A quitting application turns its loop no more: give up at once rather than hold the
    // quit for the whole limit.
    while (!answer->value && !deadline.hasExpired() && !QCoreApplication::closingDown())
        answer->arrived.wait(
            &answer->mutex, QDeadlineTimer(std::min<qint64>(50, deadline.remainingTime())));
    return answer->value;
}

} // namespace

std::optional<QByteArray> RemoteSecretKeychain::load(std::chrono::milliseconds limit)
{
    return loadItem(kService, kAccount, limit);
}

bool RemoteSecretKeychain::save(const QByteArray &key, std::chrono::milliseconds limit)
{
    return saveItem(kService, kAccount, key, limit);
}

bool RemoteSecretKeychain::remove(std::chrono::milliseconds limit)
{
    return removeItem(kService, kAccount, limit);
}

std::optional<QByteArray> RemoteSecretKeychain::loadItem(
    const QString &service, const QString &account, std::chrono::milliseconds limit)
{
    using Item = std::optional<QByteArray>;
    return answerWithin<Item>(
        limit,
        [&](platform::SecretStore &store, std::function<void(Item)> done) {
            store.readAsync(service, account, nullptr,
                [done](platform::SecretStore::Status status, const QByteArray &value) {
                    done(status == platform::SecretStore::Status::Ok ? Item(value) : Item());
                });
        },
        [&](platform::SecretStore &store) { return store.get(service, account); })
        .value_or(std::nullopt);
}

bool RemoteSecretKeychain::saveItem(const QString &service, const QString &account,
    const QByteArray &data, std::chrono::milliseconds limit)
{
    using Status = platform::SecretStore::Status;
    return answerWithin<bool>(
        limit,
        [&](platform::SecretStore &store, std::function<void(bool)> done) {
            store.writeAsync(service, account, data, nullptr,
                [done](Status status) { done(status == Status::Ok); });
        },
        [&](platform::SecretStore &store) {
            return store.write(service, account, data) == Status::Ok;
        })
        .value_or(false);
}

bool RemoteSecretKeychain::removeItem(
    const QString &service, const QString &account, std::chrono::milliseconds limit)
{
    using Status = platform::SecretStore::Status;
    return answerWithin<bool>(
        limit,
        [&](platform::SecretStore &store, std::function<void(bool)> done) {
            store.removeAsync(service, account, nullptr,
                [done](Status status) { done(status != Status::Failed); });
        },
        [&](platform::SecretStore &store) {
            return store.remove(service, account) != Status::Failed;
        })
        .value_or(false);
}

} // namespace kestrove::remote
