/*
 * Checks the reading of a repository's branch, changed files and diff, first against real
 * repositories and then on hand-written Git output. The snapshot tests bring a GitTestRepo into a
 * known state and compare the whole result. The parser tests feed parseNumstat and parseStatus
 * both the NUL-separated and the line form, and line counts found by the former are passed to the
 * latter by path. The last two tests concern running Git itself: reads must not write the index,
 * and a command that hangs must end.
 */
#include "GitTestRepo.h"

#include "safety/GitRunner.h"
#include "safety/GitWorkspaceService.h"
#include "safety/HandoffCapsule.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace kestrove;
namespace kt = kestrove::testing;
using kestrove::safety::GitWorkspaceService;
using kestrove::testing::GitTestRepo;

namespace {

// Counts left out mean "not counted", which is different from zero: an untracked file has none,
// while a changed binary file has 0 and 0.
model::GitChangedFile changedFile(const QString &path, const QString &status,
    std::optional<qint64> additions = std::nullopt, std::optional<qint64> deletions = std::nullopt)
{
    model::GitChangedFile file;
    file.path = path;
    file.status = status;
    file.additions = additions;
    file.deletions = deletions;
    return file;
}

// A text with NUL characters inside, from a string literal.
template <size_t N> QString z(const char (&text)[N])
{
    // The length comes from the array, less the terminator the compiler adds. Passing the pointer
    // alone would end the text at its first NUL.
    return QString::fromUtf8(text, qsizetype(N - 1));
}

// Used for failure messages, where "-" marks a count that is absent.
std::string describe(const QList<model::GitChangedFile> &files)
{
    std::string text;
    for (const auto &f : files) {
        text += f.path.toStdString() + " [" + f.status.toStdString() + "] "
            + (f.additions ? std::to_string(*f.additions) : "-") + "/"
            + (f.deletions ? std::to_string(*f.deletions) : "-") + "\n";
    }
    return text;
}

} // namespace

TEST(GitWorkspaceService, SnapshotOfAFixtureRepository)
{
    GitTestRepo repo;
    repo.write("file9.txt", "nine\n");
    repo.write("file10.txt", "ten\n");
    repo.write("a.txt", "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\n");
    // The literal is in two pieces because the "b" of "binary" is a hex digit and would be read as
    // part of \x02. The length is 3 + 6 + 1 = 10 bytes, with NULs that make Git treat the file as
    // binary.
    repo.write("bin.dat",
        QByteArray("\x00\x01\x02"
                   "binary\x00",
            10));
    repo.write("conflict.txt", "base\n");
    repo.commitAll("base");
    repo.git({ "checkout", "-q", "-b", "other" });
    repo.write("conflict.txt", "theirs\n");
    repo.commitAll("theirs");
    repo.git({ "checkout", "-q", "main" });
    repo.write("conflict.txt", "ours\n");
    repo.commitAll("ours");
    // Without a branch to name, the snapshot has to show the short commit hash instead.
    repo.git({ "checkout", "-q", "--detach", "main" });
    int mergeStatus = 0;
    // The merge is meant to fail. Taking the exit code keeps git() from reporting that as a test
    // failure, and the check after it makes sure the conflict really happened.
    repo.git({ "merge", "-q", "other" }, &mergeStatus);
    ASSERT_NE(mergeStatus, 0);

    repo.git({ "mv", "a.txt", "b.txt" });
    // Against the six lines of a.txt this replaces one line and adds one, giving 2 additions and 1
    // deletion. Enough is left alike for Git to see a rename.
    repo.write("b.txt", "line 1\nline 2\nline 3 changed\nline 4\nline 5\nline 6\nline 7\n");
    repo.git({ "add", "b.txt" });
    repo.write("file9.txt", "nine\nnine more\n");
    repo.write("file10.txt", "");
    repo.write("bin.dat", QByteArray("\x00\x01\x02other\x00", 9));
    repo.write("new.txt", "untracked\n");

    const auto snapshot = GitWorkspaceService::snapshot(repo.path()).result();
    EXPECT_TRUE(snapshot.isRepository);
    EXPECT_EQ(
        snapshot.branch, QString::fromUtf8(repo.git({ "rev-parse", "--short", "HEAD" })).trimmed());
    EXPECT_FALSE(snapshot.error);
    // Files come in natural order, so file9 precedes file10. In conflict.txt the three marker
    // lines and "theirs" join the existing "ours", which makes 4 additions. The rename appears
    // under its new path alone.
    const QList<model::GitChangedFile> expected {
        changedFile("b.txt", "R ", 2, 1),
        changedFile("bin.dat", " M", 0, 0),
        changedFile("conflict.txt", "UU", 4, 0),
        changedFile("file9.txt", " M", 1, 0),
        changedFile("file10.txt", " M", 0, 1),
        changedFile("new.txt", "??"),
    };
    EXPECT_EQ(snapshot.files, expected) << describe(snapshot.files);
    EXPECT_TRUE(snapshot.diff.startsWith("STAGED CHANGES\n\n")) << snapshot.diff.toStdString();
    EXPECT_TRUE(snapshot.diff.contains("\n\nWORKING CHANGES\n\n"));
    EXPECT_TRUE(snapshot.diff.contains("rename from a.txt\nrename to b.txt\n"));
    EXPECT_TRUE(snapshot.diff.contains("Binary files a/bin.dat and b/bin.dat differ\n"));
}

TEST(GitWorkspaceService, DiffTextIsStagedThenWorking)
{
    GitTestRepo repo;
    repo.write("one.txt", "a\nb\n");
    repo.write("two.txt", "c\n");
    repo.commitAll("base");
    repo.write("one.txt", "a\nB\n");
    repo.git({ "add", "one.txt" });
    repo.write("two.txt", "c\nd\n");

    const auto snapshot = GitWorkspaceService::snapshotNow(repo.path());
    EXPECT_EQ(snapshot.branch, "main");
    // The index lines can be written out because blob hashes depend only on file content. The
    // first section ends with its own newline, followed by a blank line and another before the
    // next title.
    EXPECT_EQ(snapshot.diff.toStdString(),
        "STAGED CHANGES\n\n"
        "diff --git a/one.txt b/one.txt\n"
        "index 422c2b7..55dce13 100644\n"
        "--- a/one.txt\n"
        "+++ b/one.txt\n"
        "@@ -1,2 +1,2 @@\n"
        " a\n"
        "-b\n"
        "+B\n"
        "\n\n"
        "WORKING CHANGES\n\n"
        "diff --git a/two.txt b/two.txt\n"
        "index f2ad6c7..18ebd85 100644\n"
        "--- a/two.txt\n"
        "+++ b/two.txt\n"
        "@@ -1 +1,2 @@\n"
        " c\n"
        "+d\n");

    // Once two.txt is staged the working tree equals the index, so the second section must vanish
    // together with its title.
    repo.git({ "add", "two.txt" });
    const auto stagedOnly = GitWorkspaceService::snapshotNow(repo.path());
    EXPECT_TRUE(stagedOnly.diff.startsWith("STAGED CHANGES\n\n"));
    EXPECT_FALSE(stagedOnly.diff.contains("WORKING CHANGES"));
    // The commit empties the staged side, and the next edit has to appear without a staged title
    // before it.
    repo.git({ "commit", "-q", "-m", "both" });
    repo.write("two.txt", "e\n");
    const auto workingOnly = GitWorkspaceService::snapshotNow(repo.path());
    EXPECT_TRUE(workingOnly.diff.startsWith("WORKING CHANGES\n\ndiff --git a/two.txt b/two.txt\n"));
}

TEST(GitWorkspaceService, CleanRepositoryAndPlainFolder)
{
    GitTestRepo repo;
    repo.write("a.txt", "a\n");
    repo.commitAll("base");
    const auto clean = GitWorkspaceService::snapshotNow(repo.path());
    EXPECT_TRUE(clean.isRepository);
    EXPECT_EQ(clean.branch, "main");
    EXPECT_TRUE(clean.files.isEmpty());
    EXPECT_TRUE(clean.diff.isEmpty());
    EXPECT_FALSE(clean.error);

    QTemporaryDir plain;
    // A folder without a repository gives the fixed "unavailable" value and not an error.
    EXPECT_EQ(
        GitWorkspaceService::snapshotNow(plain.path()), model::GitWorkspaceSnapshot::unavailable());
    EXPECT_FALSE(GitWorkspaceService::isRepository(plain.path()));
}

TEST(GitWorkspaceService, NumstatSumsTwoRecordsAndGivesRenamesTheirCounts)
{
    // Two outputs are joined before parsing, so src/a.c occurs twice and its counts add up: 3 + 2
    // = 5 and 1 + 2 = 3. Git writes "-" for binary files, and these count as 0.
    const QString unstaged = z("3\t1\tsrc/a.c\0-\t-\timage.png\0");
    // A rename record has an empty path, then the old and the new name as separate fields. The
    // literal is split after \0 because a following "4" would make it an octal escape.
    const QString staged = z("2\t2\tsrc/a.c\0"
                             "4\t0\t\0old.txt\0new.txt\0");
    const auto stats = GitWorkspaceService::parseNumstat(unstaged + staged);
    using Counts = GitWorkspaceService::LineCounts;
    EXPECT_EQ(stats.value("src/a.c"), (Counts { 5, 3 }));
    EXPECT_EQ(stats.value("image.png"), (Counts { 0, 0 }));
    EXPECT_EQ(stats.value("new.txt"), (Counts { 4, 0 }));
    EXPECT_FALSE(stats.contains("old.txt"));
    EXPECT_FALSE(stats.contains(""));
    // Neither the old name nor the empty path field may become an entry of its own.
    EXPECT_EQ(stats.size(), 3);

    // Without NULs the records are lines. A line that is no record is skipped and reading goes on
    // with the next.
    const auto lines = GitWorkspaceService::parseNumstat("1\t2\tx.txt\nbroken\n7\t8\ty.txt\n");
    EXPECT_EQ(lines.value("x.txt"), (Counts { 1, 2 }));
    EXPECT_EQ(lines.value("y.txt"), (Counts { 7, 8 }));
    EXPECT_EQ(lines.size(), 2);
}

TEST(GitWorkspaceService, StatusRecords)
{
    QHash<QString, GitWorkspaceService::LineCounts> stats;
    stats.insert("b.txt", { 1, 1 });
    // In this form a rename gives the new path first and the old one as an extra field, which must
    // be consumed and not taken for a record. Counts are looked up under the new path; x has none
    // and stays uncounted.
    const QString nul = z("R  b.txt\0a.txt\0?? file10\0?? File9\0 M x\0");
    const auto files = GitWorkspaceService::parseStatus(nul, stats);
    const QList<model::GitChangedFile> expected { changedFile("b.txt", "R ", 1, 1),
        changedFile("File9", "??"), changedFile("file10", "??"), changedFile("x", " M") };
    EXPECT_EQ(files, expected) << describe(files);

    // In the line form the order is reversed, old before new, with an arrow between. "xy" is too
    // short to hold a status and a path, so it is dropped.
    const auto arrows = GitWorkspaceService::parseStatus("R  a.txt -> b.txt\nxy\n M c\n", stats);
    const QList<model::GitChangedFile> expectedArrows { changedFile("b.txt", "R ", 1, 1),
        changedFile("c", " M") };
    EXPECT_EQ(arrows, expectedArrows) << describe(arrows);
}

TEST(GitWorkspaceService, NaturalOrder)
{
    // Runs of digits compare as numbers, 9 before 10, where plain text order would put "1" before
    // "9".
    EXPECT_LT(GitWorkspaceService::naturalCompare("file9", "file10"), 0);
    EXPECT_LT(GitWorkspaceService::naturalCompare("File9", "file10"), 0);
    EXPECT_GT(GitWorkspaceService::naturalCompare("b", "A"), 0);
    EXPECT_EQ(GitWorkspaceService::naturalCompare("ABC", "abc"), 0);
    // A text that is the beginning of another sorts before it.
    EXPECT_LT(GitWorkspaceService::naturalCompare("a", "a/b"), 0);
}

TEST(GitWorkspaceService, ReadsLeaveTheIndexAlone)
{
    GitTestRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll("first");
    // The same content with another time: a status allowed to take index.lock would
    // refresh the index and write it, racing an agent's own "git commit".
    {
        // The inner block closes the file before Git looks at it. The time is set one hour back so
        // that it no longer matches what the index recorded.
        QFile file(repo.file("a.txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(
            QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    // Taken after the time change and before any read, as the reference for both comparisons
    // below.
    const QByteArray before = kt::readFile(repo.file(".git/index"));
    const auto status = safety::GitRunner::run(repo.path(),
        { QStringLiteral("status"), QStringLiteral("--porcelain=v1"), QStringLiteral("-z") });
    ASSERT_TRUE(status.succeeded());
    EXPECT_EQ(status.output, QByteArray());
    EXPECT_EQ(kt::readFile(repo.file(".git/index")), before);

    // The snapshot and the continuation's repository state read diffs as well.
    const auto snapshot = safety::GitWorkspaceService::snapshotNow(repo.path());
    EXPECT_TRUE(snapshot.isRepository);
    EXPECT_TRUE(snapshot.diff.isEmpty()) << snapshot.diff.toStdString();
    EXPECT_FALSE(safety::HandoffCapsule::repositoryState(repo.path()).contains("a.txt"));
    // Covers the snapshot and the repository state together, since both ran after the previous
    // comparison.
    EXPECT_EQ(kt::readFile(repo.file(".git/index")), before);
}

// A Git command that does not end (here, an editor that never returns) is stopped at its
// time limit and reported, rather than holding its worker thread for good.
TEST(GitWorkspaceService, AGitCommandPastItsTimeLimitIsStoppedAndReported)
{
    GitTestRepo repo;
    safety::GitRunner::Options options;
    options.timeLimitMs = 300;
    // Git hands the editor command to a shell with the message file's path added at the end. The
    // closing ":" takes that path and ignores it, so sleep gets only its 60.
    options.environment.insert(QStringLiteral("GIT_EDITOR"), QStringLiteral("sleep 60; :"));
    QElapsedTimer timer;
    timer.start();
    // No message is given, so Git opens the editor, and --allow-empty lets it get that far in a
    // repository without changes.
    const auto commit = safety::GitRunner::run(
        repo.path(), { QStringLiteral("commit"), QStringLiteral("--allow-empty") }, options);
    // The bound is well above the 300 ms limit, for slow machines, and well below the editor's 60
    // seconds, so passing means the wait was cut short.
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_TRUE(commit.started);
    EXPECT_TRUE(commit.timedOut);
    EXPECT_FALSE(commit.succeeded());
    EXPECT_EQ(commit.message(), QStringLiteral("Git did not finish in time and was stopped."));
}
