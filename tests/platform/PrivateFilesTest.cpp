// Saves under hostile conditions: processes killed mid-save, a permissive umask, a runtime
// that never stops writing to standard error.

#include "platform/AtomicFile.h"
#include "platform/TextTail.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrove::platform;
using namespace kestrove::testing;

namespace {

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Dates a file back to an hour ago, as if an earlier run of the program had left it.
void ageByAnHour(const QString &path)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

class Umask
{
public:
    explicit Umask(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

// Savers killed with SIGKILL at random points leave temporary files; the next save in the
// folder by a later process removes them, and the file holds one whole save, never a mix.
TEST(AtomicFile, TheNextSaveRemovesWhatKilledSavesLeft)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("defaults"));
    const QString path = folder + QStringLiteral("/savedWorkspaces.v1");
    // Written by hand: this process's first save in the folder is the one that sweeps.
    QDir().mkpath(folder);
    writeFile(path, QByteArray(1 << 20, 'a'));
    for (int kill = 0; kill < 20; ++kill) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const QByteArray payload(1 << 20, char('b' + kill % 20));
            while (true)
                AtomicFile::write(path, payload);
        }
        ::usleep(useconds_t(QRandomGenerator::global()->bounded(1000, 20000)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    QStringList left = entries(folder);
    left.removeAll(QStringLiteral("savedWorkspaces.v1"));
    for (const QString &name : std::as_const(left)) {
        EXPECT_TRUE(name.startsWith(QStringLiteral(".savedWorkspaces.v1.tmp-")))
            << name.toStdString();
        ageByAnHour(folder + QLatin1Char('/') + name);
    }

    // One that is old but still held by a live writer stays, as does one newer than us.
    const QString held = folder + QStringLiteral("/.other.tmp-HELD01");
    const QString fresh = folder + QStringLiteral("/.other.tmp-FRESH1");
    writeFile(held, "busy");
    writeFile(fresh, "new");
    ageByAnHour(held);
    const int heldFd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);

    ASSERT_TRUE(AtomicFile::write(path, QByteArray(1 << 20, 'z')));
    EXPECT_EQ(entries(folder),
        (QStringList { QStringLiteral(".other.tmp-FRESH1"), QStringLiteral(".other.tmp-HELD01"),
            QStringLiteral("savedWorkspaces.v1") }));
    EXPECT_EQ(readFile(path), QByteArray(1 << 20, 'z'));
    ::close(heldFd);
}

TEST(AtomicFile, EveryFolderMadeIsPrivateUnderAnOpenUmask)
{
    const Umask open(0);
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("a/b/c/file"));
    ASSERT_TRUE(AtomicFile::write(path, "x"));
    for (const char *folder : { "a", "a/b", "a/b/c" })
        EXPECT_EQ(fileMode(root.filePath(QString::fromLatin1(folder))), 0700) << folder;
    EXPECT_EQ(fileMode(path), 0600);
    ASSERT_TRUE(AtomicFile::ensureDir(root.filePath(QStringLiteral("d/e"))));
    EXPECT_EQ(fileMode(root.filePath(QStringLiteral("d"))), 0700);
    EXPECT_EQ(fileMode(root.filePath(QStringLiteral("d/e"))), 0700);
}

TEST(UserDefaults, AStandInNeverDropsTheProcessInstance)
{
    UserDefaults &own = UserDefaults::shared();
    QTemporaryDir root;
    UserDefaults standIn(root.path());
    UserDefaults::setShared(&standIn);
    EXPECT_EQ(&UserDefaults::shared(), &standIn);
    UserDefaults::setShared(nullptr);
    EXPECT_EQ(&UserDefaults::shared(), &own);
}

TEST(TextTail, KeepsOnlyTheNewestText)
{
    const struct
    {
        qsizetype limit;
        QStringList pieces;
        QString expected;
    } cases[] = {
        { 4, { QStringLiteral("ab"), QStringLiteral("cd") }, QStringLiteral("abcd") },
        { 4, { QStringLiteral("ab"), QStringLiteral("cde") }, QStringLiteral("bcde") },
        { 4, { QStringLiteral("abcdefgh") }, QStringLiteral("efgh") },
        { 3,
            { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g") },
            QStringLiteral("efg") },
        // A cut through a surrogate pair drops its orphaned low half.
        { 2, { QStringLiteral("x\U0001F600y") }, QStringLiteral("y") },
        { 3, { QStringLiteral("x\U0001F600y") }, QStringLiteral("\U0001F600y") },
    };
    for (const auto &c : cases) {
        TextTail tail(c.limit);
        for (const QString &piece : c.pieces)
            tail.append(piece);
        EXPECT_EQ(tail.text(), c.expected) << c.pieces.join(QLatin1Char('|')).toStdString();
    }
    // Memory stays bounded however much arrives.
    TextTail tail;
    for (int i = 0; i < 10000; ++i)
        tail.append(QString(1000, QLatin1Char('x')) + QString::number(i));
    EXPECT_EQ(tail.text().size(), TextTail::kRuntimeErrorLimit);
    EXPECT_TRUE(tail.text().endsWith(QStringLiteral("x9999")));
}
