#include "remote/wire/RemoteSecretKeychain.h"

#include "platform/SecretStore.h"

#include <QCoreApplication>

#include <algorithm>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>

namespace kestrove::remote {

namespace {

// The Secret Service client (libsecret under QtKeychain) binds its connection to the
// event loop of the thread that first used it, and calls from threads that come and go
// never get their answers. So every call runs on the main thread, whose loop always turns;
// a caller off the main thread waits at most `limit` for the answer, and a late answer
// is dropped. On the main thread itself the call simply runs.
template <typename T>
std::optional<T> answerWithin(std::chrono::milliseconds limit, std::function<T()> call)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return call();

    struct Answer
    {
        QMutex mutex;
        QWaitCondition arrived;
        std::optional<T> value;
    };
    auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        app,
        [answer, call = std::move(call)] {
            T value = call();
            QMutexLocker lock(&answer->mutex);
            answer->value = std::move(value);
            answer->arrived.wakeAll();
        },
        Qt::QueuedConnection);
    const QDeadlineTimer deadline(limit);
    QMutexLocker lock(&answer->mutex);
    // A quitting application turns its loop no more: give up at once rather than hold the
    // quit for the whole limit.
    while (!answer->value && !deadline.hasExpired() && !QCoreApplication::closingDown())
        answer->arrived.wait(&answer->mutex, QDeadlineTimer(std::min<qint64>(50, deadline.remainingTime())));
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
    return answerWithin<std::optional<QByteArray>>(limit, [service, account] {
        return platform::SecretStore::shared().get(service, account);
    }).value_or(std::nullopt);
}

bool RemoteSecretKeychain::saveItem(const QString &service, const QString &account,
    const QByteArray &data, std::chrono::milliseconds limit)
{
    return answerWithin<bool>(limit, [service, account, data] {
        return platform::SecretStore::shared().write(service, account, data)
            == platform::SecretStore::Status::Ok;
    }).value_or(false);
}

bool RemoteSecretKeychain::removeItem(
    const QString &service, const QString &account, std::chrono::milliseconds limit)
{
    return answerWithin<bool>(limit, [service, account] {
        return platform::SecretStore::shared().remove(service, account)
            != platform::SecretStore::Status::Failed;
    }).value_or(false);
}

} // namespace kestrove::remote
