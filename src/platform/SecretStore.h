#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrove::platform {

// Generic passwords by service and account.
//
// The desktop's keyring answers asynchronously, and may answer late or never (a locked
// keyring waiting for its password prompt, a service that takes calls and hangs). So the
// store has two forms:
// - the asynchronous calls start the work and return at once; the answer comes later on
//   the thread of `context`, which must be the main thread's (or the answer's own thread
//   for stores that answer at once), and is dropped when `context` is gone first;
// - the blocking calls are for worker threads: they wait on the calling thread only, for
//   at most the store's deadline, and count a late answer as a failure. The main thread
//   never waits on the keyring.
class SecretStore
{
public:
    enum class Status { Ok, NotFound, Failed };
    using ReadDone = std::function<void(Status, const QByteArray &)>;
    using Done = std::function<void(Status)>;

    virtual ~SecretStore() = default;

    virtual Status read(const QString &service, const QString &account, QByteArray *secret) = 0;
    // Adds the item, or updates it in place when it exists: the old value is never
    // deleted first, so a failed write leaves it as it was.
    virtual Status write(const QString &service, const QString &account, const QByteArray &secret)
        = 0;
    // NotFound when there was nothing to delete.
    virtual Status remove(const QString &service, const QString &account) = 0;

    // The same three calls, answered later on `context`'s thread. By default they run the
    // blocking form at once (right for stores that never wait) and post the answer.
    virtual void readAsync(
        const QString &service, const QString &account, QObject *context, ReadDone done);
    virtual void writeAsync(const QString &service, const QString &account,
        const QByteArray &secret, QObject *context, Done done);
    virtual void removeAsync(
        const QString &service, const QString &account, QObject *context, Done done);

    std::optional<QByteArray> get(const QString &service, const QString &account)
    {
        QByteArray value;
        if (read(service, account, &value) == Status::Ok)
            return value;
        return std::nullopt;
    }

    // The process-wide store: the system keyring unless a test installed another.
    static SecretStore &shared();
    static std::shared_ptr<SecretStore> sharedPointer();
    static void setShared(std::shared_ptr<SecretStore> store);
};

// The desktop's Secret Service (GNOME Keyring, KWallet) through QtKeychain. Every job is
// started and finished on the main thread, whose event loop serves the keyring's client,
// and answers within the deadline: after it the job counts as failed and its late result
// is dropped. Once the application starts to quit, pending jobs are abandoned (answered
// as failed at once) and no new one starts.
//
// Before a job it asks the default collection whether it is locked (a question that never
// raises the desktop's unlock prompt, which a read or write into a locked collection
// would): a locked keyring, one that is not there and one that does not answer within
// `checkDeadline` all count as not available now, and the job fails at once. A keyring that
// left a question unanswered is not asked again for a minute. `connectionName` names the
// bus of that question (a QDBusConnection's name; the session bus when empty).
class KeychainSecretStore final : public SecretStore
{
public:
    static constexpr std::chrono::milliseconds kDefaultDeadline { 10000 };
    static constexpr std::chrono::milliseconds kDefaultCheckDeadline { 3000 };

    explicit KeychainSecretStore(std::chrono::milliseconds deadline = kDefaultDeadline,
        std::chrono::milliseconds checkDeadline = kDefaultCheckDeadline,
        QString connectionName = {});

    // Blocking forms. On the main thread they do not wait: they fail at once (and say so
    // in the log), since waiting there would freeze the window.
    Status read(const QString &service, const QString &account, QByteArray *secret) override;
    Status write(const QString &service, const QString &account, const QByteArray &secret) override;
    Status remove(const QString &service, const QString &account) override;

    void readAsync(
        const QString &service, const QString &account, QObject *context, ReadDone done) override;
    void writeAsync(const QString &service, const QString &account, const QByteArray &secret,
        QObject *context, Done done) override;
    void removeAsync(
        const QString &service, const QString &account, QObject *context, Done done) override;

private:
    std::chrono::milliseconds m_deadline;
    std::chrono::milliseconds m_checkDeadline;
    QString m_connectionName;
};

// Whether an item is stored, noted beside the settings (never the secret itself), so that
// start-up asks the keyring only for the items that are there: with nothing switched on,
// starting the program makes no keyring call at all.
class SecretPresence
{
public:
    // Said by the composition root before anything is loaded: no settings existed before
    // this start, so no item can be stored yet.
    static void setFirstStart(bool firstStart);
    // False when the item is known to be absent, true when known to be stored, none when
    // only the keyring can tell (an install from before the notes).
    static std::optional<bool> known(const QString &service, const QString &account);
    static void note(const QString &service, const QString &account, bool stored);
};

// For unit tests: lives in memory, can be told to fail writes.
class MemorySecretStore final : public SecretStore
{
public:
    Status read(const QString &service, const QString &account, QByteArray *secret) override;
    Status write(const QString &service, const QString &account, const QByteArray &secret) override;
    Status remove(const QString &service, const QString &account) override;

    void setFailWrites(bool fail);
    int itemCount() const;

private:
    mutable QMutex m_mutex;
    QHash<QString, QByteArray> m_items;
    bool m_failWrites = false;
};

} // namespace kestrove::platform
