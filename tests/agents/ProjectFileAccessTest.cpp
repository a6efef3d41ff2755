/*
 * Checks ProjectFileAccess against real files, folders and links in temporary directories. Path
 * resolution and line slicing run as tables of input and expected result. Reads and writes take
 * their parameters as a JSON object and give back either a result object or an ACPClientError, so
 * the tests look at which of the two they hold. The choice between the kernel's lookup and the
 * walk is a static setting shared by the whole process, which is why the tests that turn it off
 * turn it on again at their end.
 */
#include "agents/ProjectFileAccess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>

using namespace kestrove;
using namespace kestrove::testing;
using agents::ProjectFileAccess;

TEST(ProjectFileAccessTest, ResolvesWhereAPathReallyLeads)
{
    QTemporaryDir dir;
    // The temporary folder may itself lie behind a link. Expected paths are compared as text with
    // resolved ones, so they have to start from the canonical path.
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    const QString project = real + QStringLiteral("/project");
    QDir().mkpath(project + QStringLiteral("/src"));
    QDir().mkpath(real + QStringLiteral("/outside"));
    QFile::link(real + QStringLiteral("/outside"), project + QStringLiteral("/out"));
    // The target does not exist, yet the link is still created. Such a link has to be judged by
    // where it would lead, which is outside.
    QFile::link(
        real + QStringLiteral("/outside/nothing-yet"), project + QStringLiteral("/dangling"));
    QFile::link(project + QStringLiteral("/src"), project + QStringLiteral("/src-link"));
    QFile::link(project, real + QStringLiteral("/project-link"));

    // nullopt means the path is refused; relative paths start at the project. "src/new/b.txt"
    // resolves although neither "new" nor the file exists, so a file can be named before it is
    // created. "/project-old" begins with the same characters as "/project", so a comparison of
    // bare prefixes would wrongly let it in.
    const struct
    {
        QString path;
        std::optional<QString> expected;
    } cases[] = {
        { QStringLiteral("a.txt"), project + QStringLiteral("/a.txt") },
        { QStringLiteral("src/new/b.txt"), project + QStringLiteral("/src/new/b.txt") },
        { project, project },
        { project + QStringLiteral("/./a.txt"), project + QStringLiteral("/a.txt") },
        { project + QStringLiteral("/src/../a.txt"), project + QStringLiteral("/a.txt") },
        { QStringLiteral("src-link/c.txt"), project + QStringLiteral("/src/c.txt") },
        { real + QStringLiteral("/project-link/a.txt"), project + QStringLiteral("/a.txt") },
        { QStringLiteral("../outside/a.txt"), std::nullopt },
        { real + QStringLiteral("/project-old/a.txt"), std::nullopt },
        { QStringLiteral("out/a.txt"), std::nullopt },
        { QStringLiteral("out"), std::nullopt },
        { QStringLiteral("dangling"), std::nullopt },
        { QStringLiteral("/etc/passwd"), std::nullopt },
        { QString(), std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProjectFileAccess::resolveInside(project, c.path), c.expected)
            << c.path.toStdString();
    // The project may itself be reached through a link.
    EXPECT_EQ(ProjectFileAccess::resolveInside(
                  real + QStringLiteral("/project-link"), QStringLiteral("a.txt")),
        project + QStringLiteral("/a.txt"));
    // A project folder that does not exist has no inside, so even a plain relative name is
    // refused.
    EXPECT_EQ(ProjectFileAccess::resolveInside(
                  real + QStringLiteral("/missing"), QStringLiteral("a.txt")),
        std::nullopt);
}

TEST(ProjectFileAccessTest, LineWindow)
{
    const QString five = QStringLiteral("1\n2\n3\n4\n5");
    const struct
    {
        QString text;
        std::optional<qint64> line, limit;
        QString expected;
    } cases[] = {
        { five, 2, 2, QStringLiteral("2\n3") },
        { five, 0, std::nullopt, five },
        { five, 9, std::nullopt, QString() },
        { five, 5, 10, QStringLiteral("5") },
        { five, 1, -3, QString() },
        { QStringLiteral("a\r\nb\r\nc"), 2, 1, QStringLiteral("b") },
        { QStringLiteral("a\r\nb\r\n"), 1, std::nullopt, QStringLiteral("a\nb\n") },
        { QStringLiteral("a\rb\nc"), 2, 2, QStringLiteral("b\nc") },
        { QStringLiteral("a\r\rb"), 2, 1, QString() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProjectFileAccess::lineWindow(c.text, c.line, c.limit), c.expected)
            << c.text.toStdString();
}

TEST(ProjectFileAccessTest, ReadsRefuseFoldersAndNonUtf8)
{
    QTemporaryDir dir;
    // The byte E9 opens a multi-byte sequence in UTF-8, and nothing follows it here, so the file
    // cannot be decoded as UTF-8.
    writeFile(dir.filePath(QStringLiteral("latin1.txt")), "caf\xe9");
    QDir().mkpath(dir.filePath(QStringLiteral("folder")));
    const auto latin1 = ProjectFileAccess::readTextFile(
        dir.path(), QJsonObject { { QStringLiteral("path"), QStringLiteral("latin1.txt") } });
    EXPECT_TRUE(std::holds_alternative<agents::ACPClientError>(latin1));
    const auto folder = ProjectFileAccess::readTextFile(
        dir.path(), QJsonObject { { QStringLiteral("path"), QStringLiteral("folder") } });
    EXPECT_TRUE(std::holds_alternative<agents::ACPClientError>(folder));
}

TEST(ProjectFileAccessTest, WriteReplacesTheTargetOfALinkInsideTheProject)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("real.txt")), "old");
    // These flags make mode 0740. The execute bit sets it apart from the usual mode of a new text
    // file, so a replacement that dropped the old mode would show.
    QFile::setPermissions(dir.filePath(QStringLiteral("real.txt")),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup);
    QFile::link(
        dir.filePath(QStringLiteral("real.txt")), dir.filePath(QStringLiteral("alias.txt")));
    const auto written = ProjectFileAccess::writeTextFile(dir.path(),
        QJsonObject { { QStringLiteral("path"), QStringLiteral("alias.txt") },
            { QStringLiteral("content"), QStringLiteral("new") } });
    ASSERT_TRUE(std::holds_alternative<QJsonObject>(written));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("real.txt"))), QByteArray("new"));
    // The alias must still be a link: the new content belongs in its target, and a file renamed
    // over the alias would leave real.txt at "old".
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("alias.txt"))).isSymLink());
    EXPECT_EQ(fileMode(dir.filePath(QStringLiteral("real.txt"))), 0740)
        << "the file keeps its mode";
}

// A folder of the project swapped for a link to an outside folder, back and forth as fast
// as the kernel allows, while the agent reads and writes through it: no read returns the
// outside file and no write lands outside, with the kernel's confined lookup and without.
TEST(ProjectFileAccessTest, AFolderSwappedForALinkNeverLeadsOutside)
{
    for (const bool kernelLookup : { true, false }) {
        SCOPED_TRACE(kernelLookup ? "kernel lookup" : "walk");
        ProjectFileAccess::setKernelLookupEnabled(kernelLookup);
        QTemporaryDir dir;
        const QString project = dir.filePath(QStringLiteral("project"));
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QDir().mkpath(project + QStringLiteral("/sub"));
        QDir().mkpath(outside);
        writeFile(project + QStringLiteral("/sub/f.txt"), "inside");
        writeFile(outside + QStringLiteral("/f.txt"), "secret");
        // An exchange needs both names to exist, so the link has to be there before the swapper
        // starts.
        ASSERT_TRUE(QFile::link(outside, project + QStringLiteral("/link")));

        std::atomic<bool> stop { false };
        const QByteArray sub = QFile::encodeName(project + QStringLiteral("/sub"));
        const QByteArray link = QFile::encodeName(project + QStringLiteral("/link"));
        std::thread swapper([&] {
            // RENAME_EXCHANGE swaps the two names in one step, so "sub" never goes missing: after
            // an odd number of swaps it is the link to the outside, after an even number the real
            // folder.
            while (!stop.load())
                ::renameat2(AT_FDCWD, sub.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE);
        });

        int insideReads = 0;
        int outsideReads = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; timer.elapsed() < 1500; ++i) {
            const auto read = ProjectFileAccess::readTextFile(
                project, QJsonObject { { QStringLiteral("path"), QStringLiteral("sub/f.txt") } });
            // A read refused while "sub" is the link holds an error and counts on neither side.
            if (const auto *result = std::get_if<QJsonObject>(&read)) {
                const QString content = result->value(QStringLiteral("content")).toString();
                ++(content == QLatin1String("secret") ? outsideReads : insideReads);
            }
            // The result is ignored because a refusal is a proper answer here. The names vary so
            // that folders get created during the race as well: i = 7 writes sub/d1/new7.txt.
            ProjectFileAccess::writeTextFile(project,
                QJsonObject { { QStringLiteral("path"),
                                  QStringLiteral("sub/d%1/new%2.txt").arg(i % 3).arg(i % 20) },
                    { QStringLiteral("content"), QStringLiteral("written") } });
        }
        // The thread uses locals of this pass by reference and a joinable std::thread may not be
        // destroyed, so it has to end before the pass does.
        stop = true;
        swapper.join();

        EXPECT_EQ(outsideReads, 0);
        // Without one successful read, a count of zero outside reads would prove nothing.
        EXPECT_GT(insideReads, 0) << "the race never let a read through";
        // Hidden entries and folders are listed too, so a stray temporary file or a created "d0"
        // would also fail the check.
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("f.txt") });
    }
    ProjectFileAccess::setKernelLookupEnabled(true);
}

// Without the race the walk serves what the kernel's lookup serves.
TEST(ProjectFileAccessTest, TheWalkReadsAndWritesLikeTheKernelLookup)
{
    ProjectFileAccess::setKernelLookupEnabled(false);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("src/a.txt")), "a\nb\n");
    QFile::link(dir.filePath(QStringLiteral("src")), dir.filePath(QStringLiteral("src-link")));
    const auto read = ProjectFileAccess::readTextFile(dir.path(),
        QJsonObject { { QStringLiteral("path"), QStringLiteral("src-link/a.txt") },
            { QStringLiteral("line"), 2 } });
    ASSERT_TRUE(std::holds_alternative<QJsonObject>(read));
    EXPECT_EQ(std::get<QJsonObject>(read).value(QStringLiteral("content")).toString(),
        QStringLiteral("b\n"));
    // Neither "new" nor "deep" exists yet; the write creates both, below the folder the link
    // points to.
    const auto written = ProjectFileAccess::writeTextFile(dir.path(),
        QJsonObject { { QStringLiteral("path"), QStringLiteral("src-link/new/deep/c.txt") },
            { QStringLiteral("content"), QStringLiteral("c") } });
    ASSERT_TRUE(std::holds_alternative<QJsonObject>(written));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("src/new/deep/c.txt"))), QByteArray("c"));
    // Only the file itself is left behind, no temporary file beside it.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("src/new/deep")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("c.txt") });
    ProjectFileAccess::setKernelLookupEnabled(true);
}
