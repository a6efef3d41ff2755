#include "platform/SecretStore.h"

#include "platform/KeyringStatus.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <QWaitCondition>

#include <qt6keychain/keychain.h>

#include <atomic>

namespace kestrove::platform {

Q_LOGGING_CATEGORY(lcSecrets, "kestrove.secrets")

namespace {

QMutex g_sharedMutex;
std::shared_ptr<SecretStore> g_shared;

// Set once the application starts to quit: pending keyring jobs are answered as failed and
// no new one starts, so nothing holds the quit.
std::atomic<bool> g_abandoned { false };

using Answer = std::function<void(SecretStore::Status, const QByteArray &)>;

// How one store reaches the keyring: the bus it asks (the session bus unless named) and how
// long each question may take.
struct KeyringAccess
{
    std::chrono::milliseconds deadline;
    std::chrono::milliseconds checkDeadline;
    QString connectionName;
};

// A keyring that left a question unanswered is not asked again for this long: the callers
// go straight to their fallback instead of waiting on it once more.
constexpr std::chrono::seconds kSilenceRemembered { 60 };

SecretStore::Status statusOf(const QKeychain::Job &job)
{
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

// Owns the keyring jobs in flight. It lives on the main thread: the Secret Service's
// client (libsecret under QtKeychain) answers on the event loop of the thread that first
// used it, so every job starts and finishes there, and nothing on that thread waits.
class KeychainJobs final : public QObject
{
public:
    static KeychainJobs *instance()
    {
        static QMutex mutex;
        static KeychainJobs *jobs = nullptr;
        static QPointer<QCoreApplication> servedApp;
        QMutexLocker lock(&mutex);
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return nullptr;
        if (!jobs) {
            jobs = new KeychainJobs;
            jobs->moveToThread(app->thread());
        }
        if (servedApp != app) {
            // A new application object (tests make one after another): serve it afresh.
            servedApp = app;
            g_abandoned.store(false);
            QObject::connect(app, &QCoreApplication::aboutToQuit, jobs, &KeychainJobs::abandonAll,
                Qt::DirectConnection);
        }
        return jobs;
    }

    // From any thread. `make` runs on the main thread and returns the job to start;
    // `answer` runs there exactly once: with the job's result, or failed at the deadline
    // or when the application quits.
    void post(std::function<QKeychain::Job *()> make, KeyringAccess access, Answer answer)
    {
        QMetaObject::invokeMethod(
            this,
            [this, make = std::move(make), access, answer = std::move(answer)]() mutable {
                whenOpen(access,
                    [this, make = std::move(make), deadline = access.deadline,
                        answer = std::move(answer)](bool open) mutable {
                        if (open)
                            start(make(), deadline, std::move(answer));
                        else
                            answer(SecretStore::Status::Failed, {});
                    });
            },
            Qt::QueuedConnection);
    }

private:
    // One bus's keyring, as the last questions found it.
    struct Gate
    {
        bool checking = false;
        QList<std::function<void(bool)>> waiters;
        bool silent = false;
        QDeadlineTimer silentUntil;
    };

    // Calls `proceed(true)` once the keyring is known to be there and unlocked, else
    // `proceed(false)`. It asks only the collection's `Locked` property, which never raises
    // the desktop's unlock prompt (a read or write into a locked collection would). The
    // question is asked once for all the jobs that arrive while it is out.
    void whenOpen(const KeyringAccess &access, std::function<void(bool)> proceed)
    {
        Gate &gate = m_gates[access.connectionName];
        if (gate.silent && !gate.silentUntil.hasExpired()) {
            qCDebug(lcSecrets)
                << "the keyring did not answer a moment ago; not asking it again yet";
            proceed(false);
            return;
        }
        gate.silent = false;
        gate.waiters.append(std::move(proceed));
        if (gate.checking)
            return;
        gate.checking = true;
        updateWaiting();
        const QDBusConnection bus = access.connectionName.isEmpty()
            ? QDBusConnection::sessionBus()
            : QDBusConnection(access.connectionName);
        QDBusMessage call
            = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        auto *watcher = new QDBusPendingCallWatcher(
            bus.asyncCall(call, int(access.checkDeadline.count())), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, name = access.connectionName](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                settle(name, QDBusPendingReply<QDBusVariant>(*finished));
            });
    }

    void settle(const QString &connectionName, const QDBusPendingReply<QDBusVariant> &reply)
    {
        Gate &gate = m_gates[connectionName];
        gate.checking = false;
        bool open = false;
        if (reply.isError()) {
            const QDBusError::ErrorType type = reply.error().type();
            if (type == QDBusError::NoReply || type == QDBusError::Timeout) {
                qCWarning(lcSecrets) << "the keyring did not answer; it is not asked again for"
                                     << kSilenceRemembered.count() << "s";
                gate.silent = true;
                gate.silentUntil = QDeadlineTimer(kSilenceRemembered);
            } else {
                qCDebug(lcSecrets) << "no keyring to ask:" << reply.error().message();
            }
        } else if (const QVariant locked = reply.value().variant();
                   locked.typeId() == QMetaType::Bool) {
            KeyringStatus::shared().setLocked(locked.toBool());
            if (locked.toBool())
                qCDebug(lcSecrets) << "the keyring is locked; it is left locked";
            open = !locked.toBool();
        }
        const auto waiters = std::exchange(gate.waiters, {});
        updateWaiting();
        for (const auto &proceed : waiters)
            proceed(open);
    }

    void updateWaiting()
    {
        bool checking = false;
        for (const Gate &gate : std::as_const(m_gates))
            checking = checking || gate.checking;
        KeyringStatus::shared().setWaiting(checking || !m_pending.isEmpty());
    }

    void start(QKeychain::Job *job, std::chrono::milliseconds deadline, Answer answer)
    {
        if (g_abandoned.load()) {
            delete job;
            answer(SecretStore::Status::Failed, {});
            return;
        }
        const quint64 id = ++m_nextID;
        m_pending.insert(id, std::move(answer));
        updateWaiting();
        // The job frees itself once it has finished; one that never finishes is left to
        // the keyring's client, which may still call back into it.
        job->setAutoDelete(true);
        // Never fall back to a plain-text settings file: a secret that cannot be kept in the
        // keyring is not kept at all.
        job->setInsecureFallback(false);
        connect(job, &QKeychain::Job::finished, this, [this, id](QKeychain::Job *finished) {
            const Answer answer = m_pending.take(id);
            if (!answer)
                return; // answered at its deadline already: the late result is dropped
            updateWaiting();
            QByteArray data;
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                data = read->binaryData();
            answer(statusOf(*finished), data);
        });
        QTimer::singleShot(deadline, this, [this, id, deadline] {
            const Answer answer = m_pending.take(id);
            if (!answer)
                return;
            // The jobs go over the session bus: its keyring counts as silent from now on.
            Gate &gate = m_gates[QString()];
            gate.silent = true;
            gate.silentUntil = QDeadlineTimer(kSilenceRemembered);
            updateWaiting();
            qCWarning(lcSecrets).noquote()
                << QStringLiteral("the keyring did not answer within %1 ms").arg(deadline.count());
            answer(SecretStore::Status::Failed, {});
        });
        job->start();
    }

    void abandonAll()
    {
        g_abandoned.store(true);
        const auto pending = std::exchange(m_pending, {});
        QList<std::function<void(bool)>> waiters;
        for (Gate &gate : m_gates)
            waiters.append(std::exchange(gate.waiters, {}));
        for (const Answer &answer : pending)
            answer(SecretStore::Status::Failed, {});
        for (const auto &proceed : waiters)
            proceed(false);
    }

    QHash<quint64, Answer> m_pending;
    QHash<QString, Gate> m_gates;
    quint64 m_nextID = 0;
};

void startJob(std::function<QKeychain::Job *()> make, const KeyringAccess &access, Answer answer)
{
    KeychainJobs *jobs = g_abandoned.load() ? nullptr : KeychainJobs::instance();
    if (!jobs) {
        // Answered later all the same, so a caller never sees its answer inside its call.
        if (QCoreApplication *app = QCoreApplication::instance())
            postTo(app, [answer] { answer(SecretStore::Status::Failed, {}); });
        else
            answer(SecretStore::Status::Failed, {});
        return;
    }
    jobs->post(std::move(make), access, std::move(answer));
}

void startRead(
    const QString &service, const QString &account, const KeyringAccess &access, Answer answer)
{
    startJob(
        [service, account] {
            auto *job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        },
        access, std::move(answer));
}

void startWrite(const QString &service, const QString &account, const QByteArray &secret,
    const KeyringAccess &access, Answer answer)
{
    // The Secret Service replaces an item with the same attributes in place.
    startJob(
        [service, account, secret] {
            auto *job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            job->setBinaryData(secret);
            return job;
        },
        access, std::move(answer));
}

void startRemove(
    const QString &service, const QString &account, const KeyringAccess &access, Answer answer)
{
    // Read first: the Secret Service reports no difference between deleting an item and
    // deleting nothing.
    startRead(service, account, access,
        [service, account, access, answer](SecretStore::Status found, const QByteArray &) {
            if (found != SecretStore::Status::Ok) {
                answer(found, {});
                return;
            }
            startJob(
                [service, account] {
                    auto *job = new QKeychain::DeletePasswordJob(service);
                    job->setKey(account);
                    return job;
                },
                access, answer);
        });
}

// Answers on the main thread go to `context` there, and nowhere once it is gone.
Answer deliverTo(
    QObject *context, std::function<void(SecretStore::Status, const QByteArray &)> done)
{
    return [guard = QPointer<QObject>(context), hadContext = context != nullptr,
               done = std::move(done)](SecretStore::Status status, const QByteArray &data) {
        if (hadContext && !guard)
            return;
        if (done)
            done(status, data);
    };
}

// A worker's blocking call: it waits on its own thread, never past the deadline (with a
// little slack for the hop to the main thread) and never once the application quits.
SecretStore::Status waitFor(
    const std::function<void(Answer)> &start, std::chrono::milliseconds deadline, QByteArray *out)
{
    if (isMainThread()) {
        qCWarning(lcSecrets) << "a blocking keyring call on the main thread was refused";
        return SecretStore::Status::Failed;
    }
    struct Waiter
    {
        QMutex mutex;
        QWaitCondition answered;
        bool done = false;
        SecretStore::Status status = SecretStore::Status::Failed;
        QByteArray data;
    };
    auto waiter = std::make_shared<Waiter>();
    start([waiter](SecretStore::Status status, const QByteArray &data) {
        QMutexLocker lock(&waiter->mutex);
        waiter->status = status;
        waiter->data = data;
        waiter->done = true;
        waiter->answered.wakeAll();
    });
    const QDeadlineTimer limit(deadline + std::chrono::seconds(1));
    QMutexLocker lock(&waiter->mutex);
    while (!waiter->done && !limit.hasExpired() && !g_abandoned.load()
        && !QCoreApplication::closingDown()) {
        waiter->answered.wait(&waiter->mutex, QDeadlineTimer(50));
    }
    if (!waiter->done)
        return SecretStore::Status::Failed;
    if (out)
        *out = waiter->data;
    return waiter->status;
}

QString itemKey(const QString &service, const QString &account)
{
    return service + QChar(0x1f) + account;
}

} // namespace

// ---- SecretStore ----

void SecretStore::readAsync(
    const QString &service, const QString &account, QObject *context, ReadDone done)
{
    QByteArray value;
    const Status status = read(service, account, &value);
    const QPointer<QObject> guard(context);
    postTo(context ? context : QCoreApplication::instance(), [guard, context, status, value, done] {
        if ((!context || guard) && done)
            done(status, value);
    });
}

void SecretStore::writeAsync(const QString &service, const QString &account,
    const QByteArray &secret, QObject *context, Done done)
{
    const Status status = write(service, account, secret);
    const QPointer<QObject> guard(context);
    postTo(context ? context : QCoreApplication::instance(), [guard, context, status, done] {
        if ((!context || guard) && done)
            done(status);
    });
}

void SecretStore::removeAsync(
    const QString &service, const QString &account, QObject *context, Done done)
{
    const Status status = remove(service, account);
    const QPointer<QObject> guard(context);
    postTo(context ? context : QCoreApplication::instance(), [guard, context, status, done] {
        if ((!context || guard) && done)
            done(status);
    });
}

SecretStore &SecretStore::shared()
{
    return *sharedPointer();
}

std::shared_ptr<SecretStore> SecretStore::sharedPointer()
{
    QMutexLocker lock(&g_sharedMutex);
    if (!g_shared)
        g_shared = std::make_shared<KeychainSecretStore>();
    return g_shared;
}

void SecretStore::setShared(std::shared_ptr<SecretStore> store)
{
    QMutexLocker lock(&g_sharedMutex);
    g_shared = std::move(store);
}

// ---- KeychainSecretStore ----

KeychainSecretStore::KeychainSecretStore(std::chrono::milliseconds deadline,
    std::chrono::milliseconds checkDeadline, QString connectionName)
    : m_deadline(deadline)
    , m_checkDeadline(checkDeadline)
    , m_connectionName(std::move(connectionName))
{
}

namespace {

KeyringAccess keyringAccess(std::chrono::milliseconds deadline,
    std::chrono::milliseconds checkDeadline, const QString &connectionName)
{
    return { deadline, checkDeadline, connectionName };
}

} // namespace

SecretStore::Status KeychainSecretStore::read(
    const QString &service, const QString &account, QByteArray *secret)
{
    const KeyringAccess access = keyringAccess(m_deadline, m_checkDeadline, m_connectionName);
    return waitFor([&](Answer answer) { startRead(service, account, access, std::move(answer)); },
        m_checkDeadline + m_deadline, secret);
}

SecretStore::Status KeychainSecretStore::write(
    const QString &service, const QString &account, const QByteArray &secret)
{
    const KeyringAccess access = keyringAccess(m_deadline, m_checkDeadline, m_connectionName);
    return waitFor(
        [&](Answer answer) { startWrite(service, account, secret, access, std::move(answer)); },
        m_checkDeadline + m_deadline, nullptr);
}

SecretStore::Status KeychainSecretStore::remove(const QString &service, const QString &account)
{
    // Two jobs, one after the other: each has its own deadline.
    const KeyringAccess access = keyringAccess(m_deadline, m_checkDeadline, m_connectionName);
    return waitFor([&](Answer answer) { startRemove(service, account, access, std::move(answer)); },
        2 * (m_checkDeadline + m_deadline), nullptr);
}

void KeychainSecretStore::readAsync(
    const QString &service, const QString &account, QObject *context, ReadDone done)
{
    startRead(service, account, keyringAccess(m_deadline, m_checkDeadline, m_connectionName),
        deliverTo(context, std::move(done)));
}

void KeychainSecretStore::writeAsync(const QString &service, const QString &account,
    const QByteArray &secret, QObject *context, Done done)
{
    startWrite(service, account, secret,
        keyringAccess(m_deadline, m_checkDeadline, m_connectionName),
        deliverTo(context, [done](Status status, const QByteArray &) {
            if (done)
                done(status);
        }));
}

void KeychainSecretStore::removeAsync(
    const QString &service, const QString &account, QObject *context, Done done)
{
    startRemove(service, account, keyringAccess(m_deadline, m_checkDeadline, m_connectionName),
        deliverTo(context, [done](Status status, const QByteArray &) {
            if (done)
                done(status);
        }));
}

// ---- SecretPresence ----

namespace {

std::atomic<bool> g_firstStart { false };

QString presenceKey(const QString &service, const QString &account)
{
    return QStringLiteral("secretStored.") + service + QLatin1Char('.') + account;
}

} // namespace

void SecretPresence::setFirstStart(bool firstStart)
{
    g_firstStart.store(firstStart);
}

std::optional<bool> SecretPresence::known(const QString &service, const QString &account)
{
    const std::optional<QJsonValue> value
        = UserDefaults::shared().value(presenceKey(service, account));
    if (value && value->isBool())
        return value->toBool();
    if (g_firstStart.load())
        return false;
    return std::nullopt;
}

void SecretPresence::note(const QString &service, const QString &account, bool stored)
{
    UserDefaults::shared().setValue(presenceKey(service, account), stored);
}

// ---- MemorySecretStore ----

SecretStore::Status MemorySecretStore::read(
    const QString &service, const QString &account, QByteArray *secret)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_items.constFind(itemKey(service, account));
    if (it == m_items.cend())
        return Status::NotFound;
    if (secret)
        *secret = *it;
    return Status::Ok;
}

SecretStore::Status MemorySecretStore::write(
    const QString &service, const QString &account, const QByteArray &secret)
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
