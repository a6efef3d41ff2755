#include "remote/wire/RemoteSecretKeychain.h"

#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

#include <functional>
#include <memory>

namespace kestrove::remote {

namespace {

// Runs `call` on a thread of its own and waits at most `limit` for its answer. A late
// answer is dropped; the thread finishes on its own and is then deleted.
template <typename T>
std::optional<T> answerWithin(std::chrono::milliseconds limit, std::function<T()> call)
{
    struct Answer
    {
        QMutex mutex;
        std::optional<T> value;
    };
    auto answer = std::make_shared<Answer>();
    QThread *thread = QThread::create([answer, call = std::move(call)] {
        T value = call();
        QMutexLocker lock(&answer->mutex);
        answer->value = std::move(value);
    });
    thread->start();
    if (!thread->wait(QDeadlineTimer(limit))) {
        // Given up: the main thread deletes it once it ends (a thread that ends in the
        // moment between the wait and the connection is left behind, a few bytes).
        if (QCoreApplication *app = QCoreApplication::instance())
            thread->moveToThread(app->thread());
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        return std::nullopt;
    }
    delete thread;
    QMutexLocker lock(&answer->mutex);
    return answer->value;
}

} // namespace

std::optional<QByteArray> RemoteSecretKeychain::load(std::chrono::milliseconds limit)
{
    return answerWithin<std::optional<QByteArray>>(limit, [] {
               return platform::SecretStore::shared().get(kService, kAccount);
           })
        .value_or(std::nullopt);
}

bool RemoteSecretKeychain::save(const QByteArray &key, std::chrono::milliseconds limit)
{
    return answerWithin<bool>(limit, [key] {
               return platform::SecretStore::shared().write(kService, kAccount, key)
                   == platform::SecretStore::Status::Ok;
           })
        .value_or(false);
}

bool RemoteSecretKeychain::remove(std::chrono::milliseconds limit)
{
    return answerWithin<bool>(limit, [] {
               return platform::SecretStore::shared().remove(kService, kAccount)
                   != platform::SecretStore::Status::Failed;
           })
        .value_or(false);
}

} // namespace kestrove::remote
