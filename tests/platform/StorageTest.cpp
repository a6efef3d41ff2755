/*
 * Exercises the storage classes and the helpers for threads and time. The file tests work in
 * temporary folders of their own and check contents, modes and leftovers on disk after each step.
 * The keyring tests run only when the environment asks for them: one uses blocking calls on a
 * worker thread, the other the asynchronous calls on the main thread, where blocking ones are
 * refused. The last tests cover posting to the main thread and replacing the shared clock.
 */
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrove::platform;
using namespace kestrove::testing;

TEST(AppPaths, FollowTheXdgFolders)
{
    // The expected paths are built from the environment, so they follow whatever folders the run
    // was given. The last check fails if the data folder lies outside the test home.
    EXPECT_EQ(
        AppPaths::dataDir(), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/kestrove"));
    EXPECT_EQ(AppPaths::configDir(),
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/kestrove"));
    EXPECT_TRUE(AppPaths::dataDir().startsWith(testHome()));
}

TEST(AtomicFile, WritesPrivateFilesInPrivateFoldersAndReplacesWhole)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("a/b/data.json"));
    // Neither a nor a/b exists yet, so the write has to create both before it can save.
    ASSERT_TRUE(AtomicFile::write(path, "first"));
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(fileMode(root.filePath(QStringLiteral("a/b"))), 0700);
    ASSERT_TRUE(AtomicFile::write(path, "second"));
    EXPECT_EQ(readFile(path), "second");
    // No temporary files are left behind.
    EXPECT_EQ(
        QDir(root.filePath(QStringLiteral("a/b"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicFile, CrashBeforeRenameLeavesThePreviousValue)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("value"));
    ASSERT_TRUE(AtomicFile::write(path, "kept"));
    // A process killed between writing its temporary file and the rename.
    const int pid = ::fork();
    // The child stops where a killed save would: half the data under a temporary name and the
    // target untouched. It must leave through _exit(), because returning from the test would let
    // its copy of root delete the folder the parent still uses.
    if (pid == 0) {
        const QByteArray tmp = QFile::encodeName(root.filePath(QStringLiteral(".value.tmp-crash")));
        const int fd = ::open(tmp.constData(), O_CREAT | O_WRONLY, 0600);
        (void)!::write(fd, "half", 4);
        ::_exit(0); // dies before rename
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(readFile(path), "kept");

    // And a failed write (folder not writable) leaves it too.
    ::chmod(QFile::encodeName(root.path()).constData(), 0500);
    // Root may write whatever the folder's mode says, so the refusal can only be checked as
    // another user. The mode is put back afterwards, since QTemporaryDir has to empty the folder
    // when it goes.
    if (::geteuid() != 0) {
        EXPECT_FALSE(AtomicFile::write(path, "lost", nullptr, 0600, -1));
    }
    ::chmod(QFile::encodeName(root.path()).constData(), 0700);
    EXPECT_EQ(readFile(path), "kept");
}

// What a kill left in a folder that is never written again goes at start-up; a file of
// another shape, one written while this process runs and one outside the roots stay.
TEST(AtomicFile, LeftoversAreSweptFromEveryFolderUnderTheRoots)
{
    QTemporaryDir root;
    QTemporaryDir outside;
    // Creates a half-written file along with its folders. An old one gets a modification time one
    // day back, which places it before the start of this process.
    const auto make = [](const QString &path, bool old) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, "half");
        if (old) {
            QFile file(path);
            // setFileTime() works only on an open file. ASSERT_TRUE returns from this lambda
            // alone, so a failure here is recorded but the test itself carries on.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(
                QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
        }
    };
    const QString top = root.filePath(QStringLiteral(".defaults.json.tmp-Ab12Cd"));
    const QString deep = root.filePath(QStringLiteral("imagine/.history.json.tmp-x9Y8z7"));
    const QString hidden = root.filePath(QStringLiteral(".cache/a/.b.tmp-QQQQQQ"));
    const QString fresh = root.filePath(QStringLiteral("imagine/.history.json.tmp-new123"));
    // The files meant to stay each break one condition: this one differs from deep only in the
    // missing leading dot, fresh only in being new, and away has the name and age of a leftover
    // but lives outside the root.
    const QString otherShape = root.filePath(QStringLiteral("imagine/history.json.tmp-x9Y8z7"));
    const QString away = outside.filePath(QStringLiteral(".history.json.tmp-x9Y8z7"));
    for (const QString &path : { top, deep, hidden, otherShape, away })
        make(path, true);
    make(fresh, false);
    // The link sits under the root and leads to the folder of away, so a sweep that followed links
    // would delete that file.
    QFile::link(outside.path(), root.filePath(QStringLiteral("link")));

    // hidden lies below a folder whose own name starts with a dot, so the sweep has to enter
    // hidden folders as well.
    AtomicFile::sweepLeftoversUnder({ root.path() });
    EXPECT_FALSE(QFile::exists(top));
    EXPECT_FALSE(QFile::exists(deep));
    EXPECT_FALSE(QFile::exists(hidden));
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(otherShape));
    EXPECT_TRUE(QFile::exists(away));
}

TEST(AtomicFile, MoveAsideKeepsTheCorruptFile)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("list.json"));
    writeFile(path, "{not json");
    // The result is the new path, and an empty string means that nothing was moved.
    const QString aside = AtomicFile::moveAside(path);
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_TRUE(aside.startsWith(path + QStringLiteral(".corrupt-")));
    EXPECT_EQ(readFile(aside), "{not json");
    EXPECT_FALSE(QFile::exists(path));
    // A second corrupt file in the same second does not overwrite the first one.
    writeFile(path, "again");
    const QString second = AtomicFile::moveAside(path);
    EXPECT_NE(second, aside);
    EXPECT_EQ(readFile(aside), "{not json");
    // The second move took the file away, so path no longer exists and there is nothing to set
    // aside.
    EXPECT_TRUE(AtomicFile::moveAside(path).isEmpty());
}

TEST(UserDefaults, TypedValuesOneFilePerKey)
{
    QTemporaryDir root;
    UserDefaults defaults(root.filePath(QStringLiteral("defaults")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("grokPermissionMode.v1")));
    // An absent key yields the fallback passed by the caller.
    EXPECT_EQ(defaults.string(QStringLiteral("grokPermissionMode.v1"), QStringLiteral("ask")),
        QStringLiteral("ask"));
    ASSERT_TRUE(defaults.setValue(QStringLiteral("grokPermissionMode.v1"), QStringLiteral("auto")));
    ASSERT_TRUE(defaults.setValue(QStringLiteral("noMeteredAPIs.v1"), true));
    ASSERT_TRUE(defaults.setValue(QStringLiteral("interfaceScale.v1"), 1.1));
    ASSERT_TRUE(defaults.setData(QStringLiteral("savedWorkspaces.v1"), "[{\"id\":1}]"));

    // A second object over the same folder shows what was really saved, not what the first one may
    // hold in memory.
    UserDefaults reread(root.filePath(QStringLiteral("defaults")));
    EXPECT_EQ(reread.string(QStringLiteral("grokPermissionMode.v1")), QStringLiteral("auto"));
    EXPECT_TRUE(reread.boolean(QStringLiteral("noMeteredAPIs.v1")));
    EXPECT_TRUE(reread.hasBool(QStringLiteral("noMeteredAPIs.v1")));
    // hasBool() looks at the type of the stored value: the key exists, but 1.1 is a number and so
    // does not count.
    EXPECT_FALSE(reread.hasBool(QStringLiteral("interfaceScale.v1")));
    EXPECT_DOUBLE_EQ(reread.number(QStringLiteral("interfaceScale.v1")), 1.1);
    EXPECT_EQ(reread.data(QStringLiteral("savedWorkspaces.v1")).value(), "[{\"id\":1}]");
    EXPECT_EQ(fileMode(reread.pathForKey(QStringLiteral("savedWorkspaces.v1"))), 0600);
    EXPECT_EQ(fileMode(root.filePath(QStringLiteral("defaults"))), 0700);

    // A key cannot name a file outside the folder.
    EXPECT_TRUE(reread.pathForKey(QStringLiteral("../escape"))
                    .startsWith(reread.directory() + QStringLiteral("/")));
    // mid() skips the folder and the slash after it, leaving the bare file name, which must
    // contain no further slash.
    EXPECT_FALSE(reread.pathForKey(QStringLiteral("../escape"))
                     .mid(reread.directory().size() + 1)
                     .contains(QLatin1Char('/')));

    // A corrupt value reads as absent and is moved aside, not overwritten.
    writeFile(reread.pathForKey(QStringLiteral("grokPermissionMode.v1")), "garbage");
    // Reading leaves the bad file where it is; the explicit moveAside() below takes it away with
    // its contents intact.
    EXPECT_FALSE(reread.value(QStringLiteral("grokPermissionMode.v1")).has_value());
    const QString aside = reread.moveAside(QStringLiteral("grokPermissionMode.v1"));
    EXPECT_EQ(readFile(aside), "garbage");
    reread.remove(QStringLiteral("noMeteredAPIs.v1"));
    EXPECT_FALSE(reread.contains(QStringLiteral("noMeteredAPIs.v1")));
}

TEST(SecretStore, MemoryStoreUpdatesInPlaceAndKeepsOldValueOnFailedWrite)
{
    MemorySecretStore store;
    EXPECT_EQ(store.read(QStringLiteral("svc"), QStringLiteral("acct"), nullptr),
        SecretStore::Status::NotFound);
    EXPECT_EQ(
        store.write(QStringLiteral("svc"), QStringLiteral("acct"), "one"), SecretStore::Status::Ok);
    store.setFailWrites(true);
    // The write fails as a whole: a store that dropped the old value before adding the new one
    // would have nothing left to return below.
    EXPECT_EQ(store.write(QStringLiteral("svc"), QStringLiteral("acct"), "two"),
        SecretStore::Status::Failed);
    EXPECT_EQ(store.get(QStringLiteral("svc"), QStringLiteral("acct")).value(), "one");
    // Writes are still set to fail here, which does not affect remove(). A second removal reports
    // NotFound, so callers can tell the two cases apart.
    EXPECT_EQ(store.remove(QStringLiteral("svc"), QStringLiteral("acct")), SecretStore::Status::Ok);
    EXPECT_EQ(
        store.remove(QStringLiteral("svc"), QStringLiteral("acct")), SecretStore::Status::NotFound);
}

TEST(SecretStore, RealKeyringRoundTrip)
{
    if (qEnvironmentVariable("KESTROVE_REAL_KEYRING") != QStringLiteral("1"))
        GTEST_SKIP() << "runs inside the keyring wrapper of the test suite";
    // Blocking keyring calls are for worker threads; the keyring answers on this one.
    kestrove::testing::offMainThread([&] {
        KeychainSecretStore store;
        const QString service = QStringLiteral("com.local.kestrove.test");
        const QString account = QStringLiteral("round-trip");
        // Clears what an interrupted run may have left. The status is ignored because Ok and
        // NotFound are equally good here.
        store.remove(service, account);
        ASSERT_EQ(store.write(service, account, "first-secret"), SecretStore::Status::Ok);
        EXPECT_EQ(store.get(service, account).value_or("<none>"), "first-secret");
        // Writing to the same service and account replaces the value and adds no second entry: one
        // remove() below is enough for read() to find nothing.
        ASSERT_EQ(store.write(service, account, "updated-secret"), SecretStore::Status::Ok);
        EXPECT_EQ(store.get(service, account).value_or("<none>"), "updated-secret");
        EXPECT_EQ(store.remove(service, account), SecretStore::Status::Ok);
        EXPECT_EQ(store.read(service, account, nullptr), SecretStore::Status::NotFound);
        EXPECT_EQ(store.remove(service, account), SecretStore::Status::NotFound);
    });
}

TEST(SecretStore, RealKeyringAnswersTheMainThreadLaterAndNeverMakesItWait)
{
    if (qEnvironmentVariable("KESTROVE_REAL_KEYRING") != QStringLiteral("1"))
        GTEST_SKIP() << "runs inside the keyring wrapper of the test suite";
    KeychainSecretStore store;
    const QString service = QStringLiteral("com.local.kestrove.test");
    const QString account = QStringLiteral("asynchronous");

    // A blocking call here would freeze the window: it is refused at once.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(store.read(service, account, nullptr), SecretStore::Status::Failed);
    // The bound is wide enough for a slow machine and still catches a call that waits for the
    // keyring.
    EXPECT_LT(timer.elapsed(), 1000);

    QObject context;
    // Becomes true only after writeAsync() has come back, so a callback run inside the call would
    // still see false and fail the test.
    bool returned = false;
    // Stays empty until the callback has run, which lets the wait end on any answer, good or bad;
    // the status is checked afterwards.
    std::optional<SecretStore::Status> written;
    store.writeAsync(service, account, "async-secret", &context, [&](SecretStore::Status status) {
        EXPECT_TRUE(returned) << "answered inside the call";
        EXPECT_TRUE(isMainThread());
        written = status;
    });
    returned = true;
    ASSERT_TRUE(waitUntil([&] { return written.has_value(); }, 15000));
    EXPECT_EQ(*written, SecretStore::Status::Ok);

    std::optional<QByteArray> read;
    store.readAsync(
        service, account, &context, [&](SecretStore::Status status, const QByteArray &value) {
            // A failed read becomes a marker text, so the wait still ends and the comparison below
            // fails with something readable.
            read = status == SecretStore::Status::Ok ? value : QByteArray("<failed>");
        });
    ASSERT_TRUE(waitUntil([&] { return read.has_value(); }, 15000));
    EXPECT_EQ(*read, "async-secret");

    // A context gone before the answer gets none.
    bool answeredGone = false;
    {
        // Destroyed at the closing brace, before this thread waits again, so the answer to the
        // read finds its context gone.
        QObject gone;
        store.readAsync(service, account, &gone,
            [&](SecretStore::Status, const QByteArray &) { answeredGone = true; });
    }
    std::optional<SecretStore::Status> removed;
    store.removeAsync(
        service, account, &context, [&](SecretStore::Status status) { removed = status; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }, 15000));
    EXPECT_EQ(*removed, SecretStore::Status::Ok);
    // Checked last, because waiting for the removal has given a stray answer time to arrive.
    EXPECT_FALSE(answeredGone);
}

TEST(MainThread, PostsFromWorkersArriveInOrderOnTheMainThread)
{
    QObject context;
    QList<int> seen;
    bool allOnMain = true;
    QThread *worker = QThread::create([&] {
        for (int i = 0; i < 200; ++i)
            postTo(&context, [&, i] {
                // Runs on the thread of context, so seen and allOnMain need no lock. i is captured
                // by value, as the worker's loop has moved on by the time this runs.
                allOnMain = allOnMain && isMainThread();
                seen << i;
            });
    });
    worker->start();
    // This thread is blocked until the worker ends, so the posts queue up and are delivered during
    // the waitUntil() below, after the worker is gone. The wait must also come before the delete,
    // since destroying a running QThread aborts the program.
    worker->wait();
    delete worker;
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 200; }));
    QList<int> expected;
    for (int i = 0; i < 200; ++i)
        expected << i;
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(allOnMain);
}

TEST(Clock, FakeClockMovesOnlyWhenTold)
{
    auto clock = std::make_shared<FakeClock>();
    const QDateTime start = clock->now();
    // advance() counts in milliseconds: 600 * 1000 moves the clock by the 600 seconds that
    // secsTo() reports.
    clock->advance(600 * 1000);
    EXPECT_EQ(start.secsTo(clock->now()), 600);
    Clock::setShared(clock);
    // Two separate readings can be compared for equality only because the fake clock stands still
    // between them.
    EXPECT_EQ(Clock::shared()->now(), clock->now());
    // Null takes the fake out again; left in place, it would also serve later tests in the same
    // process.
    Clock::setShared(nullptr);
    EXPECT_NE(Clock::shared()->now(), clock->now());
}
