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
    return answerWithin<std::optional<QByteArray>>(limit, [] {
        return platform::SecretStore::shared().get(kService, kAccount);
    }).value_or(std::nullopt);
}

bool RemoteSecretKeychain::save(const QByteArray &key, std::chrono::milliseconds limit)
{
    return answerWithin<bool>(limit, [key] {
        return platform::SecretStore::shared().write(kService, kAccount, key)
            == platform::SecretStore::Status::Ok;
    }).value_or(false);
}

bool RemoteSecretKeychain::remove(std::chrono::milliseconds limit)
{
    return answerWithin<bool>(limit, [] {
        return platform::SecretStore::shared().remove(kService, kAccount)
            != platform::SecretStore::Status::Failed;
    }).value_or(false);
}

} // namespace kestrove::remote
