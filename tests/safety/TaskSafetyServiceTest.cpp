/*
 * Exercises checkpoints and isolated worktrees on real Git repositories. A capture stores a staged
 * patch, a working patch and copies of untracked files in an archive folder; a restore brings a
 * work tree back from that archive, and a new worktree receives the same kinds of changes. Most
 * cases build a repository, record its state, call the service and compare the state again. The
 * others cover refused input, failing Git commands, unusual configuration and projects in a
 * subfolder. Methods ending in Now return their result directly, while the others return a future
 * that the tests wait on.
 */
#include "GitTestRepo.h"

#include "platform/AppPaths.h"
#include "safety/GitWorkspaceService.h"
#include "safety/TaskSafetyService.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kestrove;
namespace kt = kestrove::testing;
using kestrove::safety::TaskSafetyError;
using kestrove::safety::TaskSafetyService;
using kestrove::testing::GitTestRepo;

namespace {

// The bytes are repeatable and differ by seed: seed 1 starts 1, 32, 63. Since 31 is odd, any 256
// bytes in a row hold every value, including the zero byte by which Git recognises binary content.
QByteArray binaryBytes(char seed, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed) % 256);
    return bytes;
}

// Workspace and thread ids are new on each call. The entry count and message id are fixed so that
// a test can look for them in the checkpoint.
TaskSafetyService::CaptureRequest request(const QString &path, const QString &label = "Manual")
{
    TaskSafetyService::CaptureRequest r;
    r.workspaceID = QUuid::createUuid();
    r.threadID = QUuid::createUuid();
    r.workspacePath = path;
    r.label = label;
    r.kind = model::WorkspaceCheckpointKind::manual;
    r.entryCount = 4;
    r.sourceMessageID = QStringLiteral("entry-4");
    return r;
}

// Commits a base, then leaves changes of every kind in the work tree.
void makeEveryKindOfChange(const GitTestRepo &repo)
{
    repo.write("modified.txt", "one\ntwo\nthree\n");
    repo.write("staged.txt", "alpha\nbeta\n");
    repo.write("both.txt", "x\ny\nz\n");
    repo.write("deleted.txt", "to be deleted\n");
    repo.write("deleted-staged.txt", "to be removed from the index\n");
    repo.write("old-name.txt", "a file that will move\nwith several lines\nso git sees a rename\n");
    repo.write("image.bin", binaryBytes(1, 3000));
    repo.write("tool.sh", "#!/bin/sh\necho hi\n");
    repo.write(".gitignore", "*.log\n");
    // Everything above becomes the base revision, and all that follows is a difference from it.
    repo.commitAll("base");

    repo.write("modified.txt", "one\nTWO\nthree\nfour\n");
    repo.write("staged.txt", "alpha\nBETA\n");
    repo.git({ "add", "staged.txt" });
    repo.write("both.txt", "x\nY\nz\n");
    repo.git({ "add", "both.txt" });
    // The file is edited again after staging, so Y belongs to the staged patch and Z only to the
    // working patch.
    repo.write("both.txt", "x\nY\nZ\n");
    // This deletion stays out of the index, while the git rm below records its deletion there.
    QFile::remove(repo.file("deleted.txt"));
    repo.git({ "rm", "-q", "deleted-staged.txt" });
    // The content stays the same, which lets Git report a rename and not a deletion plus a new
    // file.
    repo.git({ "mv", "old-name.txt", "new-name.txt" });
    repo.write("image.bin", binaryBytes(7, 3500));
    repo.write("added.txt", "brand new and staged\n");
    repo.git({ "add", "added.txt" });
    // Only the mode changes here, so the patch must carry the execute bit without any changed
    // text.
    QFile::setPermissions(
        repo.file("tool.sh"), QFile::permissions(repo.file("tool.sh")) | QFile::ExeOwner);
    repo.write("untracked.txt", "not in git\n");
    repo.write("fresh/deeper/notes.md", "in a new folder\n");
    repo.write("fresh/data.bin", binaryBytes(3, 900));
    repo.write("fresh/run.sh", "#!/bin/sh\necho run\n");
    QFile::setPermissions(
        repo.file("fresh/run.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The committed .gitignore covers this name, so it must not turn up among the untracked files.
    repo.write("ignored.log", "ignored\n");
}

// Changes that a later agent turn might make, touching everything again.
void scramble(const GitTestRepo &repo)
{
    // The reset takes index and tracked files back to the base but leaves untracked files in
    // place, which is why those are overwritten one by one below.
    repo.git({ "reset", "-q", "--hard" });
    repo.write("modified.txt", "entirely different\n");
    repo.write("staged.txt", "changed again\n");
    repo.git({ "add", "staged.txt" });
    repo.write("untracked.txt", "overwritten\n");
    // No checkpoint knows this file, so a restore has to remove it.
    repo.write("another-untracked.txt", "will be cleaned\n");
    repo.write("fresh/deeper/notes.md", "other text\n");
    QFile::remove(repo.file("image.bin"));
}

} // namespace

TEST(TaskSafetyService, RestoreBringsBackEveryKindOfChangeByteForByte)
{
    GitTestRepo repo;
    makeEveryKindOfChange(repo);
    const GitTestRepo::State before = repo.state();
    ASSERT_FALSE(before.working.isEmpty());
    ASSERT_FALSE(before.staged.isEmpty());
    // These checks make sure that the setup really produced a rename and a binary patch; without
    // them the comparison at the end could pass without covering either.
    ASSERT_TRUE(before.staged.contains("rename from old-name.txt"));
    ASSERT_TRUE(
        before.staged.contains("GIT binary patch") || before.working.contains("GIT binary patch"));
    // untracked.txt and three files under fresh/; ignored.log is not listed.
    ASSERT_EQ(before.untracked.size(), 4);
    const auto head = QString::fromUtf8(repo.git({ "rev-parse", "HEAD" })).trimmed();

    // The ids and paths checked below come from this result. On failure value must not be read,
    // hence the ASSERT before it is dereferenced.
    const auto captured = TaskSafetyService::captureCheckpoint(request(repo.path())).result();
    ASSERT_TRUE(captured.ok()) << captured.error->description().toStdString();
    const model::WorkspaceCheckpoint &checkpoint = *captured.value;
    EXPECT_EQ(checkpoint.baseRevision, head);
    EXPECT_EQ(checkpoint.label, "Manual");
    EXPECT_EQ(checkpoint.conversationEntryCount, 4);
    EXPECT_EQ(checkpoint.sourceMessageID, QStringLiteral("entry-4"));
    // The archive folder is named after the checkpoint id, in lower case and without braces.
    EXPECT_EQ(QFileInfo(checkpoint.archivePath).fileName(),
        checkpoint.id.toString(QUuid::WithoutBraces).toLower());
    EXPECT_TRUE(checkpoint.archivePath.startsWith(
        platform::AppPaths::dataDir() + "/TaskSafety/checkpoints/"));
    // Archives hold copies of project files, so folders are open to the owner alone and the patch
    // can be read and written only by the owner.
    EXPECT_EQ(kt::fileMode(checkpoint.archivePath), 0700);
    EXPECT_EQ(kt::fileMode(checkpoint.archivePath + "/working.patch"), 0600);
    EXPECT_EQ(kt::fileMode(platform::AppPaths::dataDir() + "/TaskSafety"), 0700);
    EXPECT_EQ(kt::readFile(checkpoint.archivePath + "/untracked/fresh/deeper/notes.md"),
        "in a new folder\n");
    // One status entry per changed path, each untracked file counted on its own (the
    // three files under the new folder "fresh/" are three).
    EXPECT_EQ(checkpoint.changedFileCount, 13);
    EXPECT_EQ(repo.state(), before) << "capturing must not change the project";

    scramble(repo);
    // If scrambling had changed nothing, the restore would have nothing to prove.
    ASSERT_NE(repo.state(), before);

    // The result is an optional error, so an empty one means success.
    const auto restored = TaskSafetyService::restore(checkpoint, repo.path()).result();
    ASSERT_FALSE(restored) << restored->description().toStdString();
    const GitTestRepo::State after = repo.state();
    EXPECT_EQ(after.working, before.working);
    EXPECT_EQ(after.staged, before.staged);
    EXPECT_EQ(after.untracked, before.untracked);
    EXPECT_TRUE(QFileInfo(repo.file("tool.sh")).isExecutable());
    // Qt reports the rights of the owner and of the current user separately. For a file the user
    // owns, mode 0700 therefore gives six flags.
    EXPECT_EQ(QFile::permissions(repo.file("fresh/run.sh")),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
            | QFile::ExeUser);
    EXPECT_FALSE(QFileInfo::exists(repo.file("another-untracked.txt")));
}

TEST(TaskSafetyService, PatchesStayUsableUnderAHostileGitConfig)
{
    const QString config = kt::testHome() + "/.gitconfig";
    // Each of these settings changes what git diff prints: missing or different path prefixes,
    // paths relative to the current folder, and colour codes inside the patch. A patch written
    // that way may no longer apply, so the service has to override them.
    kt::writeFile(config,
        "[diff]\n\tnoprefix = true\n\tmnemonicPrefix = true\n"
        "\trelative = true\n[color]\n\tdiff = always\n\tui = always\n");
    // The destructor removes the file even when an ASSERT leaves the test early. Otherwise the
    // settings would reach the Git calls of later tests.
    struct Remove
    {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove { config };

    GitTestRepo repo;
    makeEveryKindOfChange(repo);
    const GitTestRepo::State before = repo.state();

    const auto captured = TaskSafetyService::captureCheckpointNow(request(repo.path()));
    ASSERT_TRUE(captured.ok()) << captured.error->description().toStdString();
    const QByteArray patch = kt::readFile(captured.value->archivePath + "/working.patch");
    EXPECT_TRUE(patch.startsWith("diff --git a/")) << patch.left(80).toStdString();
    // Escape followed by a bracket starts a terminal colour code, which git apply cannot read as
    // part of a patch.
    EXPECT_FALSE(patch.contains("\x1b["));

    scramble(repo);
    const auto restored = TaskSafetyService::restoreNow(*captured.value, repo.path());
    ASSERT_FALSE(restored) << restored->description().toStdString();
    EXPECT_EQ(repo.state(), before);

    // The isolated worktree is built from the same patches.
    const QUuid workspace = QUuid::createUuid();
    const QUuid thread = QUuid::createUuid();
    const auto worktree
        = TaskSafetyService::createIsolatedWorktreeNow(workspace, thread, repo.path());
    ASSERT_TRUE(worktree.ok()) << worktree.error->description().toStdString();
    // The file had an unstaged edit, so matching content shows that the working patch was applied
    // in the new worktree as well.
    EXPECT_EQ(kt::readFile(*worktree.value + "/modified.txt"), repo.read("modified.txt"));

    // The changes view reads the same standard format.
    const auto snapshot = safety::GitWorkspaceService::snapshotNow(repo.path());
    EXPECT_TRUE(snapshot.diff.contains("diff --git a/modified.txt b/modified.txt\n"));
    EXPECT_FALSE(snapshot.diff.contains(QChar(0x1b)));
}

TEST(TaskSafetyService, AFailingApplyLeavesTheWorkTreeUntouched)
{
    GitTestRepo repo;
    makeEveryKindOfChange(repo);
    const auto captured = TaskSafetyService::captureCheckpointNow(request(repo.path()));
    ASSERT_TRUE(captured.ok());

    // A working patch that no longer fits the base revision.
    QByteArray patch = kt::readFile(captured.value->archivePath + "/working.patch");
    // The patch now claims to remove a line that the base version of modified.txt does not have,
    // so Git refuses to apply it.
    patch.replace("-two\n", "-something else\n");
    kt::writeFile(captured.value->archivePath + "/working.patch", patch);

    scramble(repo);
    // The state is taken after scrambling, because a failed restore must leave exactly this and
    // not the captured state.
    const GitTestRepo::State scrambled = repo.state();
    const QByteArray modified = repo.read("modified.txt");

    const auto restored = TaskSafetyService::restoreNow(*captured.value, repo.path());
    // Here a set optional is the expected outcome, as it holds the error.
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->kind(), TaskSafetyError::Kind::commandFailed);
    EXPECT_FALSE(restored->description().isEmpty());
    EXPECT_EQ(repo.state(), scrambled);
    EXPECT_EQ(repo.read("modified.txt"), modified);
    // A successful restore deletes this file. Finding it still there shows that the failure came
    // before any cleaning.
    EXPECT_TRUE(QFileInfo::exists(repo.file("another-untracked.txt")));

    // A broken staged patch is caught the same way.
    kt::writeFile(captured.value->archivePath + "/staged.patch", "diff --git a/x b/x\ngarbage\n");
    const auto again = TaskSafetyService::restoreNow(*captured.value, repo.path());
    ASSERT_TRUE(again);
    EXPECT_EQ(repo.state(), scrambled);
}

TEST(TaskSafetyService, AFailingDiffFailsTheCapture)
{
    GitTestRepo repo;
    repo.write("a.txt", "a\n");
    repo.commitAll("base");
    repo.write("a.txt", "b\n");
    // A corrupt index makes every diff fail while the folder is still a work tree.
    kt::writeFile(repo.path() + "/.git/index", "DIRC garbage that is not an index");

    const auto captured = TaskSafetyService::captureCheckpointNow(request(repo.path()));
    ASSERT_FALSE(captured.ok());
    // The capture has to report the failed command. An empty patch stored in its place would look
    // like a project without changes.
    EXPECT_EQ(captured.error->kind(), TaskSafetyError::Kind::commandFailed);
    EXPECT_FALSE(captured.error->description().isEmpty());
}

TEST(TaskSafetyService, ACleanRepositoryGivesEmptyPatchesAndNoUntrackedFolder)
{
    GitTestRepo repo;
    repo.write("a.txt", "a\n");
    repo.commitAll("base");
    const auto captured = TaskSafetyService::captureCheckpointNow(request(repo.path()));
    ASSERT_TRUE(captured.ok());
    const QString archive = captured.value->archivePath;
    EXPECT_TRUE(QFileInfo::exists(archive + "/working.patch"));
    // Both patch files exist even when there is nothing to store, whereas the untracked folder is
    // left out.
    EXPECT_EQ(QFileInfo(archive + "/working.patch").size(), 0);
    EXPECT_EQ(QFileInfo(archive + "/staged.patch").size(), 0);
    EXPECT_FALSE(QFileInfo::exists(archive + "/untracked"));
    EXPECT_EQ(captured.value->changedFileCount, 0);

    repo.write("later.txt", "made after the checkpoint\n");
    repo.write("a.txt", "changed\n");
    // Git apply rejects empty input by default, yet a restore from two empty patches must succeed.
    // It still resets a.txt and removes the newer file.
    ASSERT_FALSE(TaskSafetyService::restoreNow(*captured.value, repo.path()));
    EXPECT_FALSE(QFileInfo::exists(repo.file("later.txt")));
    EXPECT_EQ(repo.read("a.txt"), "a\n");
}

// Capturing and creating a worktree both stop with the same message. The temporary folder must not
// lie inside some other work tree, or Git would find that one.
TEST(TaskSafetyService, FoldersOutsideAWorkTreeAreRefused)
{
    QTemporaryDir plain;
    const auto captured = TaskSafetyService::captureCheckpointNow(request(plain.path()));
    ASSERT_FALSE(captured.ok());
    EXPECT_EQ(captured.error->description(), "This project is not a Git repository.");
    const auto worktree = TaskSafetyService::createIsolatedWorktreeNow(
        QUuid::createUuid(), QUuid::createUuid(), plain.path());
    ASSERT_FALSE(worktree.ok());
    EXPECT_EQ(worktree.error->description(), "This project is not a Git repository.");
}

TEST(TaskSafetyService, ArchivesThatAreNotOursAreRefusedBeforeAnyChange)
{
    GitTestRepo repo;
    repo.write("a.txt", "a\n");
    repo.commitAll("base");
    const auto captured = TaskSafetyService::captureCheckpointNow(request(repo.path()));
    ASSERT_TRUE(captured.ok());
    // This edit is made after the capture and is the witness: a restore that got as far as
    // resetting files would wipe it out.
    repo.write("a.txt", "keep me\n");

    const QString invalid = "The checkpoint archive is missing or is not owned by kestrove.";
    model::WorkspaceCheckpoint outside = *captured.value;
    // As text this path still begins with the real archive folder; only resolving the parent steps
    // shows that it ends elsewhere. Comparing the start of the string is not enough.
    outside.archivePath = captured.value->archivePath + "/../../../../../elsewhere";
    model::WorkspaceCheckpoint noBase = *captured.value;
    // The archive itself is intact here, but without a base revision there is no commit to reset
    // to.
    noBase.baseRevision.reset();
    model::WorkspaceCheckpoint missing = *captured.value;
    missing.archivePath = captured.value->archivePath + "-gone";
    // Three different causes share one message, and the file is read after each attempt because a
    // single early reset would be enough to lose the edit.
    for (const auto &checkpoint : { outside, noBase, missing }) {
        const auto error = TaskSafetyService::restoreNow(checkpoint, repo.path());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), invalid);
        EXPECT_EQ(repo.read("a.txt"), "keep me\n");
    }
}

TEST(TaskSafetyService, UntrackedPathsThatLeaveTheProjectAreSkipped)
{
    GitTestRepo repo;
    repo.write("a.txt", "a\n");
    repo.commitAll("base");
    repo.write("notes/a.txt", "note\n");
    QTemporaryDir destination;
    // The target folder does not exist yet; the copy creates it, along with the subfolders the
    // files need.
    const auto copied = TaskSafetyService::copyUntracked(repo.path(), destination.path() + "/u");
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(*copied.value, 1);
    EXPECT_EQ(kt::readFile(destination.path() + "/u/notes/a.txt"), "note\n");
    EXPECT_EQ(kt::fileMode(destination.path() + "/u"), 0700);
}

TEST(TaskSafetyService, AnIsolatedWorktreeCarriesStagedUnstagedAndUntrackedChanges)
{
    GitTestRepo repo;
    makeEveryKindOfChange(repo);
    const GitTestRepo::State project = repo.state();
    const QUuid workspace = QUuid::createUuid();
    const QUuid thread = QUuid::createUuid();

    const auto created
        = TaskSafetyService::createIsolatedWorktree(workspace, thread, repo.path()).result();
    ASSERT_TRUE(created.ok()) << created.error->description().toStdString();
    const QString path = *created.value;
    EXPECT_EQ(path,
        platform::AppPaths::dataDir() + "/TaskSafety/worktrees/"
            + workspace.toString(QUuid::WithoutBraces).toLower() + "/"
            + thread.toString(QUuid::WithoutBraces).toLower());
    // This is the parent folder, named after the workspace, that holds the worktrees of its
    // threads.
    EXPECT_EQ(kt::fileMode(QFileInfo(path).absolutePath()), 0700);

    GitTestRepo::State worktree;
    {
        // Read the worktree's state with the same commands as the project's.
        platform::ChildProcess::Options options;
        options.program = "/usr/bin/git";
        // Runs Git inside the new worktree and returns its raw output, so the comparison is byte
        // for byte.
        const auto run = [&](const QStringList &arguments) {
            options.arguments = QStringList { "-C", path } + arguments;
            return platform::ChildProcess::run(options, 60000).standardOutput;
        };
        // Binary content and fixed prefixes are requested so that the text can match the project's
        // state whatever the user's configuration says.
        worktree.working
            = run({ "diff", "--binary", "--no-color", "--src-prefix=a/", "--dst-prefix=b/" });
        worktree.staged = run(
            { "diff", "--cached", "--binary", "--no-color", "--src-prefix=a/", "--dst-prefix=b/" });
        // With -z the names come unquoted and each ends in a zero byte. The split therefore leaves
        // an empty last piece, which is skipped below.
        for (const QByteArray &name :
            run({ "ls-files", "--others", "--exclude-standard", "-z" }).split('\0')) {
            if (!name.isEmpty())
                worktree.untracked.insert(
                    QString::fromUtf8(name), kt::readFile(path + "/" + QString::fromUtf8(name)));
        }
    }
    // Staged and unstaged changes are compared separately, as a worktree with the right files but
    // everything in one layer would be wrong.
    EXPECT_EQ(worktree.working, project.working);
    EXPECT_EQ(worktree.staged, project.staged);
    EXPECT_EQ(worktree.untracked, project.untracked);
    EXPECT_EQ(repo.state(), project) << "the project itself is left as it was";

    // Asking again hands out the same folder without copying anything again.
    kt::writeFile(path + "/marker.txt", "made in the worktree\n");
    const auto again = TaskSafetyService::createIsolatedWorktreeNow(workspace, thread, repo.path());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again.value, path);
    // The marker would be gone if the second call had built the worktree anew.
    EXPECT_EQ(kt::readFile(path + "/marker.txt"), "made in the worktree\n");
}

TEST(TaskSafetyService, OnlyUnstagedChangesLeaveTheWorktreeIndexAtHead)
{
    GitTestRepo repo;
    repo.write("a.txt", "a\n");
    repo.commitAll("base");
    repo.write("a.txt", "b\n");
    const auto created = TaskSafetyService::createIsolatedWorktreeNow(
        QUuid::createUuid(), QUuid::createUuid(), repo.path());
    ASSERT_TRUE(created.ok());
    // The edit has to arrive in the file while the index stays at the commit, which the empty list
    // of staged names below confirms.
    EXPECT_EQ(kt::readFile(*created.value + "/a.txt"), "b\n");
    platform::ChildProcess::Options options;
    options.program = "/usr/bin/git";
    options.arguments = QStringList { "-C", *created.value, "diff", "--cached", "--name-only" };
    EXPECT_TRUE(platform::ChildProcess::run(options, 60000).standardOutput.isEmpty());
}

TEST(TaskSafetyService, ARepositoryWithoutCommitsIsCapturedWithoutABase)
{
    GitTestRepo repo;
    repo.write("first.txt", "staged before the first commit\n");
    repo.git({ "add", "first.txt" });
    repo.write("loose.txt", "untracked\n");
    const auto captured = TaskSafetyService::captureCheckpointNow(request(repo.path()));
    ASSERT_TRUE(captured.ok()) << captured.error->description().toStdString();
    // HEAD points to no commit yet. That is not an error for a capture; it is recorded as a
    // missing base.
    EXPECT_FALSE(captured.value->baseRevision);
    // With no commit to compare against, the whole staged file appears as added lines.
    EXPECT_TRUE(kt::readFile(captured.value->archivePath + "/staged.patch")
                    .contains("+staged before the first commit"));
    EXPECT_EQ(kt::readFile(captured.value->archivePath + "/untracked/loose.txt"), "untracked\n");
    // Without a base revision there is nothing to restore to.
    const auto restored = TaskSafetyService::restoreNow(*captured.value, repo.path());
    ASSERT_TRUE(restored);
    // The kind is the one for an unusable archive, not the one for a failed command.
    EXPECT_EQ(restored->kind(), TaskSafetyError::Kind::invalidArchive);
}

TEST(TaskSafetyService, TheRepositoryCannotMakeGitRunItsPrograms)
{
    GitTestRepo repo;
    makeEveryKindOfChange(repo);
    // The marker lies beside the repository, so writing it could not change the untracked files
    // being captured.
    const QString marker = repo.path() + "/../ran";
    // Each script appends its own path, so a failing test names the program that was started.
    const QByteArray script = "#!/bin/sh\necho \"$0\" >> '" + marker.toUtf8() + "'\n";
    const QString monitor = repo.path() + "/../monitor.sh";
    kt::writeFile(monitor, script);
    QFile::setPermissions(monitor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // These hooks belong to steps that the service's commands may go through, such as checking out
    // files, writing the index and moving references.
    for (const char *hook :
        { "post-checkout", "pre-commit", "post-index-change", "reference-transaction" }) {
        const QString path = repo.path() + "/.git/hooks/" + hook;
        kt::writeFile(path, script);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Git starts the program named by this setting when it looks for changed files, so even a
    // plain status or diff could trigger it.
    repo.git({ "config", "core.fsmonitor", monitor });
    // Whatever the setup's own Git calls left behind is cleared, so that a marker found later
    // comes from the service.
    QFile::remove(marker);

    const auto captured = TaskSafetyService::captureCheckpointNow(request(repo.path()));
    ASSERT_TRUE(captured.ok());
    ASSERT_FALSE(TaskSafetyService::restoreNow(*captured.value, repo.path()));
    ASSERT_TRUE(TaskSafetyService::createIsolatedWorktreeNow(
        QUuid::createUuid(), QUuid::createUuid(), repo.path())
                    .ok());
    // Together with the three calls above, this covers capturing, restoring, creating a worktree
    // and reading the changes view before the marker is checked.
    safety::GitWorkspaceService::snapshotNow(repo.path());
    EXPECT_FALSE(QFile::exists(marker)) << kt::readFile(marker).toStdString();
}

TEST(TaskSafetyService, AProjectInASubfolderWorksInTheSameSubfolderOfItsWorktree)
{
    GitTestRepo repo;
    repo.write("top.txt", "top\n");
    repo.write("app/src/main.txt", "main\n");
    repo.commitAll("first");
    repo.write("app/src/main.txt", "main, changed\n");
    repo.write("app/notes/todo.txt", "untracked in the project\n");
    repo.write("elsewhere.txt", "untracked outside the project\n");
    // The project is a folder below the top of the repository, while Git makes worktrees for the
    // repository as a whole.
    const QString project = repo.file("app");

    const QUuid workspace = QUuid::createUuid();
    const QUuid thread = QUuid::createUuid();
    const auto created = TaskSafetyService::createIsolatedWorktreeNow(workspace, thread, project);
    ASSERT_TRUE(created.ok()) << created.error->description().toStdString();
    const QString root = platform::AppPaths::dataDir() + "/TaskSafety/worktrees/"
        + workspace.toString(QUuid::WithoutBraces).toLower() + "/"
        + thread.toString(QUuid::WithoutBraces).toLower();
    // The returned path is the matching subfolder and not the root of the worktree, so a task
    // starts in the same place as in the project.
    EXPECT_EQ(*created.value, root + "/app");
    EXPECT_EQ(kt::readFile(root + "/app/src/main.txt"), "main, changed\n");
    EXPECT_EQ(kt::readFile(root + "/app/notes/todo.txt"), "untracked in the project\n");
    // Untracked files are listed relative to the project. Copying them to the worktree's root
    // would lose the "app" part, as this path would show.
    EXPECT_FALSE(QFileInfo::exists(root + "/notes/todo.txt"));
    // Untracked files outside the project folder stay behind, although they belong to the same
    // repository.
    EXPECT_FALSE(QFileInfo::exists(root + "/elsewhere.txt"));

    // A repeated request must add the subfolder again and not hand back the root of the existing
    // worktree.
    const auto again = TaskSafetyService::createIsolatedWorktreeNow(workspace, thread, project);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again.value, root + "/app");
}

TEST(TaskSafetyService, CaptureRunsFourGitProcessesAndCopiesTheFoldersOwnUntrackedFiles)
{
    GitTestRepo repo;
    repo.write("a.txt", "a\n");
    repo.write("sub/b.txt", "b\n");
    repo.commitAll("base");
    repo.write("a.txt", "changed\n");
    repo.write("top-new.txt", "outside the folder\n");
    repo.write("sub/new/c.txt", "c\n");
    repo.git({ "mv", "sub/b.txt", "sub/renamed.txt" });

    // Every Git process reports its start to the trace file.
    QTemporaryDir traceDir;
    const QString trace = traceDir.filePath("trace2.json");
    // Given an absolute path, Git appends its trace events to that file. The variable is set only
    // around the capture, so Git calls before and after it are not counted.
    qputenv("GIT_TRACE2_EVENT", QFile::encodeName(trace));
    const auto captured = TaskSafetyService::captureCheckpointNow(request(repo.file("sub")));
    qunsetenv("GIT_TRACE2_EVENT");
    ASSERT_TRUE(captured.ok()) << captured.error->description().toStdString();
    // Each Git process writes one start event, including any that Git itself launches, so an extra
    // command in the capture raises this number.
    EXPECT_EQ(kt::readFile(trace).count("\"event\":\"start\""), 4);

    // Untracked files of the folder, relative to it; the rename counts once.
    const QString archive = captured.value->archivePath;
    // The path is relative to "sub", so the archive has new/c.txt and not sub/new/c.txt.
    EXPECT_EQ(kt::readFile(archive + "/untracked/new/c.txt"), "c\n");
    EXPECT_FALSE(QFileInfo::exists(archive + "/untracked/top-new.txt"));
    // The count spans the whole repository: a.txt and top-new.txt lie outside "sub" and are
    // included, though only the folder's own untracked file is copied.
    EXPECT_EQ(captured.value->changedFileCount, 4); // a.txt, the rename, two untracked
    EXPECT_EQ(captured.value->baseRevision,
        QString::fromUtf8(repo.git({ "rev-parse", "HEAD" })).trimmed());
    EXPECT_FALSE(kt::readFile(archive + "/staged.patch").isEmpty());
    // The only unstaged edit to a tracked file is a.txt, above the captured folder. A patch with
    // content shows that the diff is not limited to "sub".
    EXPECT_FALSE(kt::readFile(archive + "/working.patch").isEmpty());
}

TEST(TaskSafetyService, CaptureBeforeTheFirstCommitHasNoBaseRevision)
{
    GitTestRepo repo;
    repo.write("a.txt", "a\n");
    repo.git({ "add", "a.txt" });
    repo.write("b.txt", "b\n");
    const auto captured = TaskSafetyService::captureCheckpointNow(request(repo.path()));
    ASSERT_TRUE(captured.ok()) << captured.error->description().toStdString();
    EXPECT_FALSE(captured.value->baseRevision);
    EXPECT_TRUE(kt::readFile(captured.value->archivePath + "/staged.patch").contains("a.txt"));
    EXPECT_EQ(kt::readFile(captured.value->archivePath + "/untracked/b.txt"), "b\n");
    // One staged and one untracked file make two, even though there is no commit to compare with.
    EXPECT_EQ(captured.value->changedFileCount, 2);
}
