#include "remote/wire/RemoteHostConfiguration.h"
#include "remote/wire/RemoteSecretFile.h"
#include "remote/wire/RemoteSecretKeychain.h"

#include "platform/AppPaths.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using kestrove::platform::KeychainSecretStore;
using kestrove::platform::MemorySecretStore;
using kestrove::platform::SecretStore;
using kestrove::platform::UserDefaults;
using kestrove::remote::RemoteHostConfiguration;
using kestrove::remote::RemoteKeyStores;
using kestrove::remote::RemoteSecretFile;
using kestrove::remote::RemoteSecretKeychain;
using kestrove::testing::fileMode;
using kestrove::testing::readFile;
using kestrove::testing::writeFile;

namespace {

const QString &legacyKey()
{
    return RemoteHostConfiguration::kLegacyDefaultsKey;
}

// Stores in memory, with the key file in a temporary folder.
struct MemoryStores
{
    QTemporaryDir dir;
    UserDefaults defaults { dir.path() + QStringLiteral("/defaults") };
    std::optional<QByteArray> item;
    bool keychainWorks = true;
    bool removalWorks = true;
    int removals = 0;
    int saves = 0;

    RemoteKeyStores stores(const QString &filePath)
    {
        RemoteKeyStores s;
        s.filePath = filePath;
        s.keychainLoad = [this] { return item; };
        s.keychainSave = [this](const QByteArray &key) {
            ++saves;
            if (keychainWorks)
                item = key;
            return keychainWorks;
        };
        s.keychainRemove = [this] {
            ++removals;
            if (removalWorks)
                item.reset();
            return removalWorks;
        };
        s.defaults = &defaults;
        return s;
    }
    QString keyPath() const
    {
        return dir.path() + QStringLiteral("/data/kestrove/remote-pairing.key");
    }
    // Under a regular file: the folder can never be made.
    QString unwritablePath()
    {
        writeFile(dir.path() + QStringLiteral("/plain"), "x");
        return dir.path() + QStringLiteral("/plain/kestrove/remote-pairing.key");
    }
};

} // namespace

TEST(RemoteKeyStore, FileThenItemThenOldDefaultsCopyThenNewKey)
{
    MemoryStores m;
    const QByteArray fileKey(32, 'f'), itemKey(32, 'i'), oldKey(32, 'd');

    // The old clear copy is the last store read before a new key; once the file holds
    // it, the copy goes.
    m.defaults.setData(legacyKey(), oldKey);
    m.keychainWorks = false;
    EXPECT_EQ(RemoteHostConfiguration::loadOrCreateSecret(m.stores(m.keyPath())), oldKey);
    EXPECT_EQ(readFile(m.keyPath()), oldKey);
    EXPECT_FALSE(m.defaults.contains(legacyKey()));

    // A Secret Service item comes before it; a 16-byte item is not a key.
    m.keychainWorks = true;
    QFile::remove(m.keyPath());
    m.defaults.setData(legacyKey(), oldKey);
    m.item = itemKey;
    EXPECT_EQ(RemoteHostConfiguration::loadOrCreateSecret(m.stores(m.keyPath())), itemKey);
    EXPECT_FALSE(m.defaults.contains(legacyKey()));
    QFile::remove(m.keyPath());
    m.item = QByteArray(16, 's');
    const QByteArray fresh = RemoteHostConfiguration::loadOrCreateSecret(m.stores(m.keyPath()));
    EXPECT_EQ(fresh.size(), 32);
    EXPECT_EQ(m.item, fresh);
    EXPECT_EQ(readFile(m.keyPath()), fresh);

    // The file comes first of all, and is copied into the item.
    writeFile(m.keyPath(), fileKey);
    m.item = itemKey;
    EXPECT_EQ(RemoteHostConfiguration::loadOrCreateSecret(m.stores(m.keyPath())), fileKey);
    EXPECT_EQ(m.item, fileKey);
}

// A start that finds the key where it left it writes nothing into the keyring: the item is
// written only when it lacks the key or holds another.
TEST(RemoteKeyStore, TheItemIsWrittenOnlyWhenItDoesNotHoldTheKey)
{
    MemoryStores m;
    const QByteArray fileKey(32, 'f'), itemKey(32, 'i');
    struct Case
    {
        const char *name;
        std::optional<QByteArray> file;
        std::optional<QByteArray> item;
        QByteArray loaded; // empty: a new key
        int saves;
    };
    const Case cases[] = {
        { "file and the same item", fileKey, fileKey, fileKey, 0 },
        { "file and another item", fileKey, itemKey, fileKey, 1 },
        { "file and no item", fileKey, std::nullopt, fileKey, 1 },
        { "item only", std::nullopt, itemKey, itemKey, 0 },
        { "nothing", std::nullopt, std::nullopt, {}, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m.keyPath());
        if (c.file) {
            ASSERT_TRUE(RemoteSecretFile::save(*c.file, m.keyPath()));
        }
        m.item = c.item;
        m.saves = 0;
        const QByteArray key = RemoteHostConfiguration::loadOrCreateSecret(m.stores(m.keyPath()));
        if (!c.loaded.isEmpty()) {
            EXPECT_EQ(key, c.loaded);
        }
        EXPECT_EQ(m.saves, c.saves);
        EXPECT_EQ(m.item, key);
        EXPECT_EQ(readFile(m.keyPath()), key);
    }
}

TEST(RemoteKeyStore, TheKeyIsNeverWrittenToTheUserDefaults)
{
    MemoryStores m;
    m.keychainWorks = false;
    const RemoteKeyStores stores = m.stores(m.unwritablePath());
    const QByteArray key = RemoteHostConfiguration::loadOrCreateSecret(stores);
    EXPECT_EQ(key.size(), 32);
    EXPECT_FALSE(m.defaults.contains(legacyKey()));
    EXPECT_FALSE(QFile::exists(m.defaults.pathForKey(legacyKey())));
    ASSERT_TRUE(RemoteHostConfiguration::rotateSecret(stores).has_value());
    EXPECT_FALSE(m.defaults.contains(legacyKey()));

    // An old copy found there is used while no protected store takes the key, and kept
    // (unchanged) so the next start finds the same key.
    const QByteArray oldKey(32, 'd');
    m.defaults.setData(legacyKey(), oldKey);
    EXPECT_EQ(RemoteHostConfiguration::loadOrCreateSecret(stores), oldKey);
    EXPECT_EQ(RemoteHostConfiguration::loadOrCreateSecret(stores), oldKey);
    EXPECT_EQ(m.defaults.data(legacyKey()), oldKey);
    // Once the Secret Service takes it, the copy goes.
    m.keychainWorks = true;
    EXPECT_EQ(RemoteHostConfiguration::loadOrCreateSecret(stores), oldKey);
    EXPECT_FALSE(m.defaults.contains(legacyKey()));
    EXPECT_EQ(m.item, oldKey);
}

TEST(RemoteKeyStore, RotationLeavesTheOldKeyInNoStore)
{
    MemoryStores m;
    const RemoteKeyStores stores = m.stores(m.keyPath());
    const QByteArray first = RemoteHostConfiguration::loadOrCreateSecret(stores);
    m.defaults.setData(legacyKey(), first);

    const auto rotated = RemoteHostConfiguration::rotateSecret(stores);
    ASSERT_TRUE(rotated);
    EXPECT_NE(*rotated, first);
    EXPECT_EQ(readFile(m.keyPath()), *rotated);
    EXPECT_EQ(m.item, *rotated);
    EXPECT_FALSE(m.defaults.contains(legacyKey()));
    EXPECT_EQ(RemoteHostConfiguration::loadOrCreateSecret(stores), *rotated);

    // An item the new key cannot be written to is removed, not left with the old key.
    m.keychainWorks = false;
    const auto again = RemoteHostConfiguration::rotateSecret(stores);
    ASSERT_TRUE(again);
    EXPECT_EQ(m.removals, 1);
    EXPECT_FALSE(m.item.has_value());
    EXPECT_EQ(readFile(m.keyPath()), *again);

    // Neither the file nor the item takes the new key, and the old item cannot be
    // removed: the old key would come back, so the rotation fails.
    m.item = *again;
    m.removalWorks = false;
    const RemoteKeyStores stuck = m.stores(m.unwritablePath());
    EXPECT_FALSE(RemoteHostConfiguration::rotateSecret(stuck).has_value());
    EXPECT_EQ(RemoteHostConfiguration::loadOrCreateSecret(stuck), *again);
}

TEST(RemoteKeyStore, KeyFileRefusesLinksOtherKindsAndOtherLengths)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/remote-pairing.key");
    const QString target = dir.path() + QStringLiteral("/real.key");
    writeFile(target, QByteArray(32, 'k'));
    EXPECT_EQ(RemoteSecretFile::load(target), QByteArray(32, 'k'));

    ASSERT_TRUE(QFile::link(target, path));
    EXPECT_FALSE(RemoteSecretFile::load(path).has_value());
    QFile::remove(path);
    for (const int size : { 0, 31, 33 }) {
        writeFile(path, QByteArray(size, 'k'));
        EXPECT_FALSE(RemoteSecretFile::load(path).has_value()) << size;
    }
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkdir(path));
    EXPECT_FALSE(RemoteSecretFile::load(path).has_value());
    EXPECT_FALSE(RemoteSecretFile::save(QByteArray(31, 'k'), target));
    EXPECT_EQ(readFile(target), QByteArray(32, 'k'));
}

namespace {

using kestrove::testing::offMainThread;

} // namespace

TEST(RemoteKeyStore, AKeyringThatDoesNotAnswerCountsAsNoItem)
{
    const auto memory = std::make_shared<MemorySecretStore>();
    SecretStore::setShared(memory);
    memory->write(
        RemoteSecretKeychain::kService, RemoteSecretKeychain::kAccount, QByteArray(32, 'k'));

    // The main thread does not turn while it waits here, so nothing can answer.
    std::optional<QByteArray> loaded = QByteArray("unset");
    bool saved = true;
    QElapsedTimer timer;
    timer.start();
    QThread *thread = QThread::create([&] {
        loaded = RemoteSecretKeychain::load(std::chrono::milliseconds(100));
        saved = RemoteSecretKeychain::save(QByteArray(32, 'n'), std::chrono::milliseconds(100));
    });
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_FALSE(loaded.has_value());
    EXPECT_FALSE(saved);
    EXPECT_LT(timer.elapsed(), 3000);
    QCoreApplication::processEvents(); // the late calls run and are dropped

    // With the main thread turning, the same calls answer.
    memory->write(
        RemoteSecretKeychain::kService, RemoteSecretKeychain::kAccount, QByteArray(32, 'k'));
    EXPECT_EQ(offMainThread([] { return RemoteSecretKeychain::load(); }), QByteArray(32, 'k'));
    EXPECT_TRUE(offMainThread([] { return RemoteSecretKeychain::remove(); }));
    EXPECT_FALSE(offMainThread([] { return RemoteSecretKeychain::load(); }).has_value());
    SecretStore::setShared(nullptr);
}

// The real Secret Service, in the temporary HOME the test runs in.
class RemoteKeyStoreKeyring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("KESTROVE_REAL_KEYRING") != QStringLiteral("1"))
            GTEST_SKIP() << "needs the Secret Service (run under tests/support/with-keyring.sh)";
        SecretStore::setShared(nullptr);
        keyPath = RemoteSecretFile::defaultPath();
        QDir(kestrove::platform::AppPaths::dataDir()).removeRecursively();
        ASSERT_TRUE(offMainThread([] { return RemoteSecretKeychain::remove(); }));
    }

    std::optional<QByteArray> item()
    {
        return offMainThread([] {
            return KeychainSecretStore().get(
                RemoteSecretKeychain::kService, RemoteSecretKeychain::kAccount);
        });
    }

    QTemporaryDir configDir;
    UserDefaults defaults { configDir.path() };
    QString keyPath;
};

TEST_F(RemoteKeyStoreKeyring, FirstLoadMakesAPrivateFileAndTheSameItem)
{
    const QByteArray key
        = offMainThread([&] { return RemoteHostConfiguration::loadOrCreateSecret(defaults); });
    ASSERT_EQ(key.size(), 32);
    EXPECT_EQ(
        keyPath, kestrove::platform::AppPaths::dataDir() + QStringLiteral("/remote-pairing.key"));
    EXPECT_EQ(fileMode(kestrove::platform::AppPaths::dataDir()), 0700);
    EXPECT_EQ(fileMode(keyPath), 0600);
    EXPECT_EQ(readFile(keyPath), key);
    EXPECT_EQ(item(), key);
    EXPECT_FALSE(defaults.contains(RemoteHostConfiguration::kLegacyDefaultsKey));
    EXPECT_EQ(
        offMainThread([&] { return RemoteHostConfiguration::loadOrCreateSecret(defaults); }), key);
}

TEST_F(RemoteKeyStoreKeyring, BadFileLinkAndShortItemAreIgnoredAndOverwritten)
{
    // A 33-byte file and a 16-byte item: neither is a key.
    writeFile(keyPath, QByteArray(33, 'x'));
    ASSERT_EQ(offMainThread([] {
        return KeychainSecretStore().write(
            RemoteSecretKeychain::kService, RemoteSecretKeychain::kAccount, QByteArray(16, 's'));
    }),
        SecretStore::Status::Ok);
    const QByteArray first
        = offMainThread([&] { return RemoteHostConfiguration::loadOrCreateSecret(defaults); });
    EXPECT_EQ(first.size(), 32);
    EXPECT_NE(first.left(16), QByteArray(16, 's'));
    EXPECT_EQ(readFile(keyPath), first);
    EXPECT_EQ(item(), first);

    // A link to a valid key: refused, and replaced by a regular file (the key then comes
    // from the item).
    const QString elsewhere = configDir.path() + QStringLiteral("/valid.key");
    writeFile(elsewhere, QByteArray(32, 'v'));
    QFile::remove(keyPath);
    ASSERT_TRUE(QFile::link(elsewhere, keyPath));
    EXPECT_EQ(offMainThread([&] { return RemoteHostConfiguration::loadOrCreateSecret(defaults); }),
        first);
    EXPECT_FALSE(QFileInfo(keyPath).isSymLink());
    EXPECT_EQ(readFile(keyPath), first);
    EXPECT_EQ(readFile(elsewhere), QByteArray(32, 'v'));
}

// Run only as the second process of the test below.
TEST(RemoteKeyStoreChild, DISABLED_PrintsTheLoadedKey)
{
    const QByteArray data = qgetenv("KESTROVE_CHILD_DATA_HOME");
    ASSERT_FALSE(data.isEmpty());
    qputenv("XDG_DATA_HOME", data);
    QTemporaryDir config;
    UserDefaults defaults(config.path());
    const QByteArray key
        = offMainThread([&] { return RemoteHostConfiguration::loadOrCreateSecret(defaults); });
    std::printf("KEY:%s\n", key.toHex().constData());
}

TEST_F(RemoteKeyStoreKeyring, ASecondProcessLoadsTheSameKey)
{
    const QByteArray key
        = offMainThread([&] { return RemoteHostConfiguration::loadOrCreateSecret(defaults); });
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTROVE_CHILD_DATA_HOME"), qEnvironmentVariable("XDG_DATA_HOME"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=RemoteKeyStoreChild.*") });
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_NE(out.indexOf("KEY:" + key.toHex()), -1) << out.toStdString();
}

namespace {

// Writes to regular files fail with EFBIG while this lives (the old file can still be
// unlinked): the key file cannot be written, for real.
class NoFileWrites
{
public:
    NoFileWrites()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none { 0, m_saved.rlim_max };
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoFileWrites()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
};

} // namespace

TEST_F(RemoteKeyStoreKeyring, ARotationWhoseFileWriteFailsRemovesTheOldFile)
{
    const QByteArray old
        = offMainThread([&] { return RemoteHostConfiguration::loadOrCreateSecret(defaults); });
    std::optional<QByteArray> rotated;
    {
        NoFileWrites limit;
        rotated = offMainThread([&] { return RemoteHostConfiguration::rotateSecret(defaults); });
    }
    ASSERT_TRUE(rotated);
    EXPECT_NE(*rotated, old);
    EXPECT_FALSE(QFile::exists(keyPath));
    EXPECT_EQ(item(), *rotated);
    EXPECT_FALSE(defaults.contains(RemoteHostConfiguration::kLegacyDefaultsKey));
    // The next start does not bring the old key back.
    EXPECT_EQ(offMainThread([&] { return RemoteHostConfiguration::loadOrCreateSecret(defaults); }),
        *rotated);
    EXPECT_EQ(readFile(keyPath), *rotated);
}

TEST_F(RemoteKeyStoreKeyring, ARotationFailsWhenTheOldFileCanBeNeitherReplacedNorRemoved)
{
    const QByteArray old
        = offMainThread([&] { return RemoteHostConfiguration::loadOrCreateSecret(defaults); });
    // A folder with something in it at the key file's path: rename and unlink both fail.
    QFile::remove(keyPath);
    ASSERT_TRUE(QDir().mkpath(keyPath + QStringLiteral("/inside")));
    EXPECT_FALSE(
        offMainThread([&] { return RemoteHostConfiguration::rotateSecret(defaults); }).has_value());
    EXPECT_EQ(item(), old);
}
