#include "platform/KeyringStatus.h"
#include "platform/SecretStore.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kestrove::platform::KeychainSecretStore;
using kestrove::platform::KeyringStatus;
using kestrove::platform::SecretStore;
using kestrove::testing::fixturePath;
using kestrove::testing::waitUntil;

namespace {

// A session bus of the test's own with a stand-in Secret Service on it, so the keyring's
// answers are the stand-in's and no desktop keyring is touched.
class PrivateSecretService
{
public:
    // Runs in stages that build on each other: bus, address, service, connection. A stage that
    // fails returns early and leaves ready() false, which the tests assert before they go on.
    PrivateSecretService(const QString &script, const QString &connectionName)
        : m_connectionName(connectionName)
    {
        const QString config = fixturePath(QStringLiteral("session-bus-without-services.conf"));
        m_bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") });
        if (!readLine(m_bus, &m_address))
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_service.setProcessEnvironment(environment);
        // Keeps the interpreter's warnings out of standard output, where the next line read has to
        // be exactly "ready".
        m_service.setProcessChannelMode(QProcess::SeparateChannels);
        // Debian's interpreter, whose D-Bus bindings scripts/bootstrap installs.
        m_service.start(QStringLiteral("/usr/bin/python3"), { script, recordPath() });
        QString ready;
        if (!readLine(m_service, &ready) || ready != QStringLiteral("ready"))
            return;
        // Qt keeps the connection under this name, and the tests give the same name to the store.
        m_ready = QDBusConnection::connectToBus(m_address, m_connectionName).isConnected();
    }

    // Undoes the constructor in reverse: connection, service, then bus, so the service does not
    // lose its bus before it is told to end. A process that ignores the request for ten seconds is
    // killed. For one that was never started these calls do nothing.
    ~PrivateSecretService()
    {
        QDBusConnection::disconnectFromBus(m_connectionName);
        for (QProcess *process : { &m_service, &m_bus }) {
            process->terminate();
            if (!process->waitForFinished(10000))
                process->kill();
            process->waitForFinished();
        }
    }

    bool ready() const { return m_ready; }
    QString recordPath() const { return m_dir.filePath(QStringLiteral("calls.txt")); }
    // Reads the record afresh each time. A file that cannot be opened gives an empty list, so a
    // test must check for emptiness before it draws conclusions from the entries.
    QStringList calls() const
    {
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    static bool readLine(QProcess &process, QString *line)
    {
        // Output may arrive in pieces, so this waits until a whole line is there. The 15 seconds
        // apply to each wait, not to the sum, and on failure the caller's string is left as it
        // was.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(15000))
                return false;
        }
        *line = QString::fromUtf8(process.readLine()).trimmed();
        return true;
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_service;
    QString m_address;
    QString m_connectionName;
    bool m_ready = false;
};

// Looks for the two programs and no further. Missing D-Bus bindings do not skip a test; they would
// show as a service that is not ready.
bool haveBusTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
        && QFile::exists(QStringLiteral("/usr/bin/python3"));
}

const QString kService = QStringLiteral("com.local.kestrove.test");
const QString kAccount = QStringLiteral("gate");

} // namespace

// A locked keyring is asked only whether it is locked: never to unlock (which raises the
// desktop's password prompt), never to read or write. The store answers "not available"
// at once and says the keyring is locked.
TEST(KeyringGate, ALockedKeyringIsLeftLockedAndCountsAsUnavailable)
{
    if (!haveBusTools())
        GTEST_SKIP() << "needs dbus-daemon and the system's python3 with its D-Bus bindings";
    PrivateSecretService service(
        fixturePath(QStringLiteral("locked_secret_service.py")), QStringLiteral("kestrove-locked"));
    ASSERT_TRUE(service.ready());
    KeychainSecretStore store(KeychainSecretStore::kDefaultDeadline,
        KeychainSecretStore::kDefaultCheckDeadline, QStringLiteral("kestrove-locked"));

    QObject context;
    // An empty optional means that the callback has not run yet, which keeps "no answer" apart
    // from an answer of Failed.
    std::optional<SecretStore::Status> read, written, removed;
    store.readAsync(kService, kAccount, &context,
        [&](SecretStore::Status status, const QByteArray &) { read = status; });
    // The three requests are started without waiting in between, so they are under way together
    // when the keyring turns out to be locked.
    store.writeAsync(kService, kAccount, "secret", &context,
        [&](SecretStore::Status status) { written = status; });
    store.removeAsync(
        kService, kAccount, &context, [&](SecretStore::Status status) { removed = status; });
    ASSERT_TRUE(waitUntil([&] { return read && written && removed; }, 15000));
    EXPECT_EQ(*read, SecretStore::Status::Failed);
    EXPECT_EQ(*written, SecretStore::Status::Failed);
    EXPECT_EQ(*removed, SecretStore::Status::Failed);
    EXPECT_TRUE(KeyringStatus::shared().locked());
    EXPECT_FALSE(KeyringStatus::shared().waiting());

    const QStringList calls = service.calls();
    ASSERT_FALSE(calls.isEmpty());
    // The prefix ends in a space, so it matches the member Get and not GetAll. Any call to unlock,
    // search or store would fail here.
    for (const QString &call : calls)
        EXPECT_TRUE(call.startsWith(QStringLiteral("org.freedesktop.DBus.Properties.Get ")))
            << call.toStdString();
    // The status is shared by the whole process, so the lock seen here is cleared before another
    // test runs.
    KeyringStatus::shared().setLocked(false);
}

// A keyring that takes calls and never answers costs one wait: while it lasts the store
// says it is waiting, and the next calls go straight to "not available" without a second.
TEST(KeyringGate, ASilentKeyringIsWaitedForOnce)
{
    if (!haveBusTools())
        GTEST_SKIP() << "needs dbus-daemon and the system's python3 with its D-Bus bindings";
    PrivateSecretService service(
        fixturePath(QStringLiteral("silent_secret_service.py")), QStringLiteral("kestrove-silent"));
    ASSERT_TRUE(service.ready());
    // The check's deadline is cut to 300 milliseconds so that the silent keyring is given up on
    // soon. The 15 seconds used below are just upper bounds for the test.
    KeychainSecretStore store(KeychainSecretStore::kDefaultDeadline, std::chrono::milliseconds(300),
        QStringLiteral("kestrove-silent"));
    // Attached before the first request, so that it counts the start of the wait as well as its
    // end.
    QSignalSpy waiting(&KeyringStatus::shared(), &KeyringStatus::waitingChanged);

    QObject context;
    std::optional<SecretStore::Status> loaded;
    store.readAsync(kService, kAccount, &context,
        [&](SecretStore::Status status, const QByteArray &) { loaded = status; });
    ASSERT_TRUE(waitUntil([&] { return KeyringStatus::shared().waiting(); }, 15000));
    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }, 15000));
    EXPECT_EQ(*loaded, SecretStore::Status::Failed);
    EXPECT_FALSE(KeyringStatus::shared().waiting());
    // One change to waiting and one back.
    EXPECT_EQ(waiting.count(), 2);

    std::optional<SecretStore::Status> saved;
    store.writeAsync(kService, kAccount, "secret", &context,
        [&](SecretStore::Status status) { saved = status; });
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }, 15000));
    EXPECT_EQ(*saved, SecretStore::Status::Failed);
    // The write must fail without a new wait: a second one would add another two changes and bring
    // the count to 4.
    EXPECT_EQ(waiting.count(), 2) << "the silent keyring was waited for a second time";
}
