/*
 * Saves the uncommitted state of a Git folder, puts it back, and copies it into a detached
 * worktree. That state has three parts: a staged patch, a working patch on top of it, and plain
 * copies of the untracked files. They are put back in that order, because each patch was made
 * against the result of the one before. Archives and worktrees lie under one private support
 * folder, keyed by workspace and thread. The blocking functions do the work, and the QFuture forms
 * run them on workers. The helpers return an optional that holds the error, so an empty one means
 * success.
 */
#include "safety/TaskSafetyService.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "safety/Background.h"
#include "safety/GitRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove::safety {

namespace {

const QString kWorkingPatch = QStringLiteral("working.patch");
const QString kStagedPatch = QStringLiteral("staged.patch");
const QString kUntracked = QStringLiteral("untracked");

// The ids become folder names, so one spelling must hold for the same id across calls.
QString lowerId(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

// Gives an absolute path without "..", "." or a trailing slash, such as "/a/c" for "/a/b/../c/".
// The prefix tests in this file depend on that form. Links are not resolved.
QString standardized(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

// Reads errno, so it must be called straight after the failing call, before a close() or another
// system call can change it.
QString systemError(const QString &what, const QString &path)
{
    return what + QStringLiteral(" \"") + path + QStringLiteral("\": ")
        + QString::fromLocal8Bit(std::strerror(errno));
}

// Something is at `path`, a dangling symbolic link included.
bool occupied(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

std::optional<QString> makePath(const QString &path)
{
    if (QDir().mkpath(path))
        return std::nullopt;
    return QStringLiteral("Could not create the folder \"") + path + QStringLiteral("\".");
}

// Thousands of untracked files usually share a few folders: each folder is made once.
class FolderMaker
{
public:
    // A path is remembered only after it was made, so a failed folder is tried again at the next
    // request.
    std::optional<QString> make(const QString &path)
    {
        if (m_made.contains(path))
            return std::nullopt;
        if (auto error = makePath(path))
            return error;
        m_made.insert(path);
        return std::nullopt;
    }

private:
    QSet<QString> m_made;
};

// A plain file copied with its permission bits into a new file; the kernel moves the
// bytes. A copy that fails half way is removed.
std::optional<QString> copyFile(const QString &source, const QString &target)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    // Non-blocking, so a named pipe that appeared in the project cannot stall the copy.
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return systemError(QStringLiteral("Could not read"), source);
    struct stat st;
    // The checks use the open descriptor, not the path, so the type and mode belong to the very
    // file that is read.
    if (::fstat(in, &st) != 0) {
        // The text is built before close(), which could overwrite errno.
        const auto error = systemError(QStringLiteral("Could not read"), source);
        ::close(in);
        return error;
    }
    if (!S_ISREG(st.st_mode)) {
        // Pipes, sockets and devices hold no content to keep.
        ::close(in);
        return std::nullopt;
    }
    // Drops the file type and keeps the permission, set-id and sticky bits: 0100755 becomes 0755.
    const mode_t mode = st.st_mode & 07777;
    // O_EXCL makes the open fail if anything, even a link, is at the target. Callers that want to
    // replace a file must remove it first.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
        const auto error = systemError(QStringLiteral("Could not create"), target);
        ::close(in);
        return error;
    }
    bool ok = true;
    bool useCopyRange = true;
    char buffer[65536];
    while (ok) {
        ssize_t moved = -1;
        if (useCopyRange) {
            // The null offsets make the kernel advance both descriptors' own positions. Each call
            // moves at most 1 GiB, and the loop goes on until a call returns 0 at the end of the
            // file.
            moved = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (moved < 0
                && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                // These errors mean the kernel cannot copy between these two files this way. The
                // loop goes over to read() and write(), which continue at the positions already
                // reached, so no bytes are lost or doubled.
                useCopyRange = false;
                continue;
            }
        } else {
            moved = ::read(in, buffer, sizeof buffer);
            if (moved > 0) {
                ssize_t written = 0;
                // write() may take fewer bytes than asked. With 65536 read and 40000 written, the
                // next turn writes the remaining 25536.
                while (written < moved) {
                    const ssize_t n = ::write(out, buffer + written, size_t(moved - written));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n < 0)
                        break;
                    written += n;
                }
                // A short count here means write() failed; -1 sends it down the same error path as
                // a failed read.
                if (written < moved)
                    moved = -1;
            }
        }
        // Covers an interrupted copy_file_range() or read(). An interrupted write() is retried in
        // its own loop, where the count of bytes already written is kept.
        if (moved < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and leaves the copy good; a negative value ends the loop as
        // a failure.
        if (moved <= 0)
            ok = moved == 0;
        if (moved == 0)
            break;
    }
    std::optional<QString> error;
    if (!ok)
        error = systemError(QStringLiteral("Could not copy to"), target);
    // The umask may have narrowed the mode given to open().
    if (!error && ::fchmod(out, mode) != 0)
        error = systemError(QStringLiteral("Could not set the permissions of"), target);
    // Some file systems report a failed write only at close(), so its result counts too. An
    // earlier error keeps its own text.
    if (::close(out) != 0 && !error)
        error = systemError(QStringLiteral("Could not write"), target);
    ::close(in);
    if (error)
        ::unlink(to.constData());
    return error;
}

// Copies one item: a file as a file (with its permissions), a symbolic link as a link,
// a folder with everything in it.
std::optional<QString> copyItem(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    // Links are tested first because isDir() follows them: a link to a folder would otherwise be
    // copied as that folder's contents.
    if (info.isSymLink()) {
        const QByteArray from = QFile::encodeName(source);
        QByteArray buffer(4096, '\0');
        const ssize_t size = ::readlink(from.constData(), buffer.data(), size_t(buffer.size()));
        if (size < 0)
            return systemError(QStringLiteral("Could not read the link"), source);
        // readlink() returns the length and adds no terminator, so the buffer is cut to exactly
        // that size.
        buffer.truncate(size);
        // The link's text is copied unchanged, so a relative link is resolved from its new place.
        if (::symlink(buffer.constData(), QFile::encodeName(target).constData()) != 0)
            return systemError(QStringLiteral("Could not create the link"), target);
        return std::nullopt;
    }
    if (info.isDir()) {
        if (auto error = makePath(target))
            return error;
        const QDir dir(source);
        // Hidden entries are included so that dot files are copied. System includes entries such
        // as broken links, which Qt would otherwise leave out.
        const auto names
            = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            if (auto error = copyItem(dir.filePath(name), target + QLatin1Char('/') + name))
                return error;
        }
        return std::nullopt;
    }
    return copyFile(source, target);
}

// Puts an archive's untracked copies back, replacing files of the same name.
std::optional<QString> copyDirectoryContents(const QString &source, const QString &destination)
{
    const QString root = standardized(source);
    FolderMaker folders;
    // Without FollowSymlinks the iterator reports a link to a folder but does not enter it, so the
    // link is restored as one item.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // With root "/a/untracked", the path "/a/untracked/src/x.txt" leaves "/src/x.txt", and
        // removing the slash gives "src/x.txt".
        QString relative = path.mid(root.size());
        while (relative.startsWith(QLatin1Char('/')))
            relative.remove(0, 1);
        while (relative.endsWith(QLatin1Char('/')))
            relative.chop(1);
        if (relative.isEmpty())
            continue;
        const QString target = destination + QLatin1Char('/') + relative;
        // A real folder is only created here; the iterator delivers its contents as later items. A
        // linked folder goes on to be copied as a link.
        if (info.isDir() && !info.isSymLink()) {
            if (auto error = folders.make(target))
                return error;
            continue;
        }
        if (auto error = folders.make(QFileInfo(target).absolutePath()))
            return error;
        // The old item must go first, since neither copyFile() nor symlink() replaces an existing
        // one. A real folder in a file's place is removed with its contents, but a link to a
        // folder is removed only as a link.
        const QFileInfo existing(target);
        if (existing.isDir() && !existing.isSymLink())
            QDir(target).removeRecursively();
        else
            QFile::remove(target);
        if (auto error = copyItem(path, target))
            return error;
    }
    return std::nullopt;
}

// Gives -1 for a missing file, so a test for at least 1 is false for missing and empty files
// alike.
qint64 fileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

TaskSafetyError gitFailure(const GitResult &result, const QString &fallback = {})
{
    // Git's own message wins; the fallback is used only when that message is blank.
    QString text = result.message();
    if (text.trimmed().isEmpty() && !fallback.isEmpty())
        text = fallback;
    return TaskSafetyError::commandFailed(text);
}

// The binary diffs of a work tree: unstaged (work tree against index) and staged (index
// against HEAD, or against the empty tree before the first commit).
struct Patches
{
    QByteArray working;
    QByteArray staged;
};

// Returns both diffs or the first error, with the unstaged diff checked first. An empty diff is a
// valid result and means there is nothing to apply.
TaskSafetyResult<Patches> readPatches(const QString &folder, bool hasHead)
{
    QStringList staged { QStringLiteral("diff") };
    staged << GitRunner::diffFormatArguments() << QStringLiteral("--binary")
           << QStringLiteral("--cached");
    if (hasHead)
        staged << QStringLiteral("HEAD");
    // The two diffs read different things (work tree, index); they run side by side.
    auto stagedRun = std::async(std::launch::async, [&] { return GitRunner::run(folder, staged); });

    // A list of its own, because the other thread reads `staged` by reference; that list must not
    // change after the launch.
    QStringList working { QStringLiteral("diff") };
    working << GitRunner::diffFormatArguments() << QStringLiteral("--binary");
    const GitResult w = GitRunner::run(folder, working);
    // Waits for the second process before either result is checked, so the references held by the
    // other thread stay valid while it runs.
    const GitResult s = stagedRun.get();
    if (!w.succeeded())
        return gitFailure(w, QStringLiteral("Git could not read the unstaged changes."));
    if (!s.succeeded())
        return gitFailure(s, QStringLiteral("Git could not read the staged changes."));
    return Patches { w.output, s.output };
}

} // namespace

// Creates the folder on first use, so callers can build paths below it straight away.
TaskSafetyResult<QString> TaskSafetyService::supportRoot()
{
    const QString root = platform::AppPaths::dataDir() + QStringLiteral("/TaskSafety");
    if (auto error = secureDirectory(root))
        return *error;
    return root;
}

// Creates the path one part at a time, for "/a/b" first "/a" and then "/a/b", so that each new
// folder is private from the start. Parents that already exist keep their mode; the last folder is
// set to 0700 even if it was there before.
std::optional<TaskSafetyError> TaskSafetyService::secureDirectory(const QString &path)
{
    const QString clean = standardized(path);
    QString built;
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        built += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(built);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return TaskSafetyError::fileSystem(
                systemError(QStringLiteral("Could not create the folder"), built));
    }
    // EEXIST is also what mkdir() gives when a plain file has the name, so the final path is
    // checked to be a folder.
    if (!QFileInfo(clean).isDir())
        return TaskSafetyError::fileSystem(
            QStringLiteral("\"") + clean + QStringLiteral("\" is not a folder."));
    ::chmod(QFile::encodeName(clean).constData(), 0700);
    return std::nullopt;
}

namespace {
// Copies `paths` (relative to `projectPath`) into `destination` at the same relative
// paths, skipping any that would leave either folder or that are already there.
std::optional<TaskSafetyError> copyPaths(
    const QString &projectPath, const QStringList &paths, const QString &destination)
{
    // No folder is made for an empty list. An archive without untracked files therefore has no
    // "untracked" folder, which restoreNow() tests for.
    if (paths.isEmpty())
        return std::nullopt;
    if (auto error = TaskSafetyService::secureDirectory(destination))
        return error;

    const QString root = standardized(projectPath);
    const QString target = standardized(destination);
    FolderMaker folders;
    for (const QString &relative : paths) {
        // Cleaned before the test, so with root "/p" the entry "../x" becomes "/x" and is skipped.
        // The slash in the test keeps "/p2/x" from passing as well.
        const QString from = QDir::cleanPath(root + QLatin1Char('/') + relative);
        if (!from.startsWith(root + QLatin1Char('/')))
            continue;
        const QString to = QDir::cleanPath(target + QLatin1Char('/') + relative);
        if (!to.startsWith(target + QLatin1Char('/')))
            continue;
        if (auto error = folders.make(QFileInfo(to).absolutePath()))
            return TaskSafetyError::fileSystem(*error);
        // What is already at the target wins. In a new worktree this keeps a checked-out file, and
        // without the test the exclusive create in copyFile() would fail the whole copy.
        if (occupied(to))
            continue;
        if (auto error = copyItem(from, to))
            return TaskSafetyError::fileSystem(*error);
    }
    return std::nullopt;
}

// What a capture needs to know of the folder, from one `rev-parse`.
struct RepositoryFacts
{
    std::optional<QString> head;
    QString prefix; // of the folder inside its work tree, with a trailing "/" (or empty)
};

// Null when the folder is not inside a Git work tree.
std::optional<RepositoryFacts> repositoryFacts(const QString &folder)
{
    // "--verify -q HEAD" exits with 1 (and prints nothing for it) before the first commit;
    // outside a repository Git stops with 128 before printing anything.
    const GitResult result = GitRunner::run(folder,
        { QStringLiteral("rev-parse"), QStringLiteral("--is-inside-work-tree"),
            QStringLiteral("--show-prefix"), QStringLiteral("--verify"), QStringLiteral("-q"),
            QStringLiteral("HEAD") });
    // Exit code 1 is let through because it means a repository without a commit; any other code
    // but 0 is a failure.
    if (!result.started || result.crashed || (result.exitCode != 0 && result.exitCode != 1))
        return std::nullopt;
    const QStringList lines = result.text().split(QLatin1Char('\n'));
    if (lines.isEmpty()
        || (lines.first() != QLatin1String("true") && lines.first() != QLatin1String("false")))
        return std::nullopt;
    RepositoryFacts facts;
    // The output for a folder "app" is "true", "app/" and the commit, one per line. At the top of
    // the work tree the second line is empty, and value() gives an empty string for a line that is
    // absent.
    facts.prefix = lines.value(1);
    const QString head = lines.value(2).trimmed();
    if (result.exitCode == 0 && !head.isEmpty())
        facts.head = head;
    return facts;
}

// One `status --porcelain=v1 -z -uall`: the number of changed paths of the work tree and
// the untracked, not ignored files inside the folder (relative to it), as
// `ls-files --others --exclude-standard` lists them.
struct StatusListing
{
    qsizetype changedPaths = 0;
    QStringList untracked;
};

// `prefix` must be the folder's place in the work tree as repositoryFacts() gives it, with its
// trailing slash, because the paths in this output count from the top of the work tree.
TaskSafetyResult<StatusListing> readStatus(const QString &folder, const QString &prefix)
{
    const GitResult status = GitRunner::run(folder,
        { QStringLiteral("status"), QStringLiteral("--porcelain=v1"), QStringLiteral("-z"),
            QStringLiteral("-uall") });
    if (!status.succeeded())
        return gitFailure(status, QStringLiteral("Git could not list the changed files."));
    StatusListing listing;
    // With -z each path ends in a NUL and is not quoted, so names with spaces or line breaks
    // arrive unchanged.
    const QList<QByteArray> fields = status.output.split('\0');
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QByteArray &field = fields.at(i);
        // An entry is two status letters, a space and at least one path byte. The empty field
        // after the last NUL is dropped here.
        if (field.size() < 4)
            continue;
        ++listing.changedPaths;
        const char x = field.at(0);
        const char y = field.at(1);
        // A staged rename arrives as "R  new" and then "old". Skipping the second field counts it
        // as one change and keeps "old" from being read as a status entry.
        if (x == 'R' || x == 'C' || y == 'R' || y == 'C')
            ++i; // the path it was renamed or copied from follows as a field of its own
        if (x != '?' || y != '?')
            continue;
        const QString path = QString::fromUtf8(field.mid(3));
        if (path.startsWith(prefix))
            listing.untracked.append(path.mid(prefix.size()));
    }
    return listing;
}
} // namespace

// Lists the untracked files with `ls-files`, which run in a subfolder covers only that subfolder
// and gives paths relative to it, as copyPaths() needs.
TaskSafetyResult<int> TaskSafetyService::copyUntracked(
    const QString &projectPath, const QString &destination)
{
    const GitResult listing = GitRunner::run(projectPath,
        { QStringLiteral("ls-files"), QStringLiteral("--others"),
            QStringLiteral("--exclude-standard"), QStringLiteral("-z") });
    if (!listing.succeeded())
        return gitFailure(listing, QStringLiteral("Git could not list the untracked files."));
    const QStringList paths = listing.text().split(QChar(0), Qt::SkipEmptyParts);
    if (auto error = copyPaths(projectPath, paths, destination))
        return *error;
    // Counts the listed paths, including those that copyPaths() skipped.
    return int(paths.size());
}

// Records the folder's state without changing its files. The repository is checked before any
// folder is made, so a project outside Git leaves no archive behind.
TaskSafetyResult<model::WorkspaceCheckpoint> TaskSafetyService::captureCheckpointNow(
    const CaptureRequest &request)
{
    const QString folder = request.workspacePath;
    // Four Git processes in all: one `rev-parse` for the work tree, HEAD and the folder's
    // place in it, one `status` for the changed and untracked paths, and the two diffs,
    // which run side by side while the untracked files are copied.
    const auto facts = repositoryFacts(folder);
    if (!facts)
        return TaskSafetyError::notRepository();

    const QUuid id = QUuid::createUuid();
    const auto root = supportRoot();
    if (!root.ok())
        return *root.error;
    // The path is checkpoints/<workspace>/<thread>/<checkpoint>. The fresh id gives each capture a
    // folder of its own, so captures of one thread do not overwrite each other.
    const QString archive = *root.value + QStringLiteral("/checkpoints/")
        + lowerId(request.workspaceID) + QLatin1Char('/') + lowerId(request.threadID)
        + QLatin1Char('/') + lowerId(id);
    if (auto error = secureDirectory(archive))
        return *error;

    const std::optional<QString> base = facts->head;
    // The lambda copies the folder and the flag, so the thread does not depend on this function's
    // locals.
    auto patches = std::async(std::launch::async,
        [folder, hasHead = base.has_value()] { return readPatches(folder, hasHead); });
    // The archive is removed again when the capture fails after copying into it.
    const auto failed = [&](const TaskSafetyError &error) {
        patches.wait();
        QDir(archive).removeRecursively();
        return error;
    };

    const auto status = readStatus(folder, facts->prefix);
    if (!status.ok())
        return failed(*status.error);
    if (auto error
        = copyPaths(folder, status.value->untracked, archive + QLatin1Char('/') + kUntracked))
        return failed(*error);

    // A diff that fails must fail the capture: an empty patch would make a checkpoint
    // that silently restores nothing.
    const auto diffs = patches.get();
    if (!diffs.ok())
        return failed(*diffs.error);
    QString writeError;
    if (!platform::AtomicFile::write(archive + QLatin1Char('/') + kWorkingPatch,
            diffs.value->working, &writeError, 0600, 0700))
        return TaskSafetyError::fileSystem(writeError);
    if (!platform::AtomicFile::write(archive + QLatin1Char('/') + kStagedPatch, diffs.value->staged,
            &writeError, 0600, 0700))
        return TaskSafetyError::fileSystem(writeError);

    if (::chmod(QFile::encodeName(archive).constData(), 0700) != 0)
        return TaskSafetyError::fileSystem(
            systemError(QStringLiteral("Could not protect the folder"), archive));

    model::WorkspaceCheckpoint checkpoint;
    checkpoint.id = id;
    checkpoint.label = request.label;
    checkpoint.kind = request.kind;
    checkpoint.createdAt = platform::Clock::shared()->now();
    // Stays empty before the first commit. restoreNow() refuses such a checkpoint, as it has no
    // revision to go back to.
    checkpoint.baseRevision = base;
    checkpoint.archivePath = archive;
    checkpoint.conversationEntryCount = request.entryCount;
    checkpoint.sourceMessageID = request.sourceMessageID;
    // Untracked paths are already among the changed ones, so the counts are not added: three
    // modified and two untracked files give 5 and 2, and the result is 5.
    checkpoint.changedFileCount
        = qMax<qint64>(status.value->untracked.size(), status.value->changedPaths);
    return checkpoint;
}

// Checks the archive, rehearses the patches, resets the folder to the base revision, and then
// applies the staged patch, the working patch and the untracked copies. It returns nothing on
// success. HEAD and the current branch do not move; only the index and files change.
std::optional<TaskSafetyError> TaskSafetyService::restoreNow(
    const model::WorkspaceCheckpoint &checkpoint, const QString &workspacePath)
{
    const QString archive = standardized(checkpoint.archivePath);
    const auto root = supportRoot();
    if (!root.ok())
        return root.error;
    // The archive path comes from the checkpoint record, so it must lie below this folder. It was
    // cleaned above, so ".." parts cannot slip through the text comparison.
    const QString checkpoints = QDir::cleanPath(*root.value + QStringLiteral("/checkpoints"));
    if (!archive.startsWith(checkpoints + QLatin1Char('/')) || !QFileInfo::exists(archive)
        || !checkpoint.baseRevision)
        return TaskSafetyError::invalidArchive();
    const QString base = *checkpoint.baseRevision;
    const QString staged = archive + QLatin1Char('/') + kStagedPatch;
    const QString working = archive + QLatin1Char('/') + kWorkingPatch;
    // `git apply` rejects an empty patch as an error, so a state without staged changes must skip
    // the call.
    const bool applyStaged = fileSize(staged) >= 1;
    const bool applyWorking = fileSize(working) >= 1;

    // Rehearse on a scratch index built from the base revision: the staged patch must
    // apply to the base, the working patch to the result. Only then is the work tree
    // reset, so a broken or foreign archive costs the user nothing.
    {
        // The block's end deletes this folder and the scratch index in it, before the real index
        // is touched.
        QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/kestrove-restore-XXXXXX"));
        if (!scratch.isValid())
            return TaskSafetyError::fileSystem(scratch.errorString());
        // GIT_INDEX_FILE points the commands given these options at the scratch index, so the
        // user's own index stays as it is.
        GitRunner::Options options;
        options.environment.insert(
            QStringLiteral("GIT_INDEX_FILE"), scratch.filePath(QStringLiteral("index")));
        const GitResult readTree = GitRunner::run(workspacePath,
            { QStringLiteral("read-tree"), base + QStringLiteral("^{tree}") }, options);
        if (!readTree.succeeded())
            return gitFailure(readTree);
        if (applyStaged) {
            // Without --check, this writes the staged result into the scratch index. The working
            // patch must be tested against that result, not against the base.
            const GitResult check = GitRunner::run(workspacePath,
                { QStringLiteral("apply"), QStringLiteral("--cached"),
                    QStringLiteral("--whitespace=nowarn"), staged },
                options);
            if (!check.succeeded())
                return gitFailure(check);
        }
        if (applyWorking) {
            const GitResult check = GitRunner::run(workspacePath,
                { QStringLiteral("apply"), QStringLiteral("--cached"), QStringLiteral("--check"),
                    QStringLiteral("--whitespace=nowarn"), working },
                options);
            if (!check.succeeded())
                return gitFailure(check);
        }
    }

    // Sets index and files back to the base. A tracked file that the base does not have is
    // removed. The "." limits this to the workspace folder and what lies below it.
    const GitResult reset = GitRunner::run(workspacePath,
        { QStringLiteral("restore"), QStringLiteral("--source"), base, QStringLiteral("--staged"),
            QStringLiteral("--worktree"), QStringLiteral("--"), QStringLiteral(".") });
    if (!reset.succeeded())
        return gitFailure(reset);
    // Removes untracked files and folders that appeared since, so the result matches the
    // checkpoint. Without -x, ignored files such as build output stay.
    const GitResult clean
        = GitRunner::run(workspacePath, { QStringLiteral("clean"), QStringLiteral("-fd") });
    if (!clean.succeeded())
        return gitFailure(clean);
    if (applyStaged) {
        // With --index the patch goes into both the index and the files, so these changes are
        // staged again and the files are ready for the working patch.
        const GitResult apply = GitRunner::run(workspacePath,
            { QStringLiteral("apply"), QStringLiteral("--index"),
                QStringLiteral("--whitespace=nowarn"), staged });
        if (!apply.succeeded())
            return gitFailure(apply);
    }
    if (applyWorking) {
        // Without --index only the files change, so these edits come back as unstaged.
        const GitResult apply = GitRunner::run(workspacePath,
            { QStringLiteral("apply"), QStringLiteral("--whitespace=nowarn"), working });
        if (!apply.succeeded())
            return gitFailure(apply);
    }
    // Copied last, because the clean step above would delete them again.
    const QString untracked = archive + QLatin1Char('/') + kUntracked;
    if (QFileInfo(untracked).isDir()) {
        if (auto error = copyDirectoryContents(untracked, workspacePath))
            return TaskSafetyError::fileSystem(*error);
    }
    return std::nullopt;
}

// Returns the folder in which the thread should work, which is the worktree itself or the
// project's subfolder in it. The worktree starts at the source's HEAD and then receives its
// staged, unstaged and untracked changes; the source folder's files are only read.
TaskSafetyResult<QString> TaskSafetyService::createIsolatedWorktreeNow(
    const QUuid &workspaceID, const QUuid &threadID, const QString &sourcePath)
{
    const GitResult inside = GitRunner::run(
        sourcePath, { QStringLiteral("rev-parse"), QStringLiteral("--is-inside-work-tree") });
    // The text is compared instead of the exit code, because Git also succeeds, printing "false",
    // inside the .git folder.
    if (inside.text().trimmed() != QStringLiteral("true"))
        return TaskSafetyError::notRepository();

    const auto root = supportRoot();
    if (!root.ok())
        return *root.error;
    const QString workspaceFolder
        = *root.value + QStringLiteral("/worktrees/") + lowerId(workspaceID);
    if (auto error = secureDirectory(workspaceFolder))
        return *error;
    const QString target = workspaceFolder + QLatin1Char('/') + lowerId(threadID);
    // A project in a subfolder of its repository works in the same subfolder of the
    // worktree; Git lists its untracked files relative to that subfolder too.
    const GitResult prefixResult = GitRunner::run(
        sourcePath, { QStringLiteral("rev-parse"), QStringLiteral("--show-prefix") });
    if (!prefixResult.succeeded())
        return gitFailure(prefixResult);
    QString prefix = prefixResult.text();
    // Only the final line break is cut; trimming would damage a folder name that ends in a space.
    if (prefix.endsWith(QLatin1Char('\n')))
        prefix.chop(1);
    // "app/" becomes "app", so the result is <target>/app. At the top of the repository the prefix
    // is empty and the worktree itself is used.
    prefix = QDir::cleanPath(prefix);
    if (prefix == QLatin1String("."))
        prefix.clear();
    if (prefix.startsWith(QLatin1Char('/')) || prefix == QLatin1String("..")
        || prefix.startsWith(QLatin1String("../")))
        return TaskSafetyError::notRepository();
    const QString executionFolder = prefix.isEmpty() ? target : target + QLatin1Char('/') + prefix;
    // A later call for the same thread gets the same folder back, and changes made in the source
    // since then are not copied over.
    if (occupied(target))
        return executionFolder;

    // Read the changes before the worktree exists, so a failing diff leaves nothing behind.
    const auto patches = readPatches(sourcePath, true);
    if (!patches.ok())
        return *patches.error;

    // --detach creates no branch and lets the worktree stand on a commit whose branch is checked
    // out in the source, which Git would otherwise refuse.
    const GitResult add = GitRunner::run(sourcePath,
        { QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--detach"), target,
            QStringLiteral("HEAD") });
    if (!add.succeeded())
        return gitFailure(add, QStringLiteral("Git could not create an isolated worktree."));

    const QString scratch = QDir::tempPath() + QLatin1Char('/')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (auto error = secureDirectory(scratch))
        return *error;
    // Removes the scratch folder on every return from here on, including the early error returns.
    struct Cleanup
    {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup { scratch };

    const QString stagedPath = scratch + QLatin1Char('/') + kStagedPatch;
    const QString workingPath = scratch + QLatin1Char('/') + kWorkingPatch;
    QString writeError;
    if (!platform::AtomicFile::write(stagedPath, patches.value->staged, &writeError)
        || !platform::AtomicFile::write(workingPath, patches.value->working, &writeError))
        return TaskSafetyError::fileSystem(writeError);
    // The order is the same as in a restore: the staged patch goes to index and files, then the
    // working patch to the files alone. Empty patches are skipped because `git apply` rejects
    // them.
    if (!patches.value->staged.isEmpty()) {
        const GitResult apply = GitRunner::run(target,
            { QStringLiteral("apply"), QStringLiteral("--index"),
                QStringLiteral("--whitespace=nowarn"), stagedPath });
        if (!apply.succeeded())
            return gitFailure(apply);
    }
    if (!patches.value->working.isEmpty()) {
        const GitResult apply = GitRunner::run(target,
            { QStringLiteral("apply"), QStringLiteral("--whitespace=nowarn"), workingPath });
        if (!apply.succeeded())
            return gitFailure(apply);
    }
    // A subfolder holding only untracked files is not part of the checkout.
    if (!QDir().mkpath(executionFolder))
        return TaskSafetyError::fileSystem(
            QStringLiteral("Could not create the folder \"") + executionFolder + QLatin1Char('"'));
    // Runs after the checkout and the patches, so a path that they already filled is kept and the
    // source's copy is skipped.
    const auto untracked = copyUntracked(sourcePath, executionFolder);
    if (!untracked.ok())
        return *untracked.error;
    return executionFolder;
}

QFuture<TaskSafetyResult<model::WorkspaceCheckpoint>> TaskSafetyService::captureCheckpoint(
    const CaptureRequest &request)
{
    // The request is copied into the lambda because the work may start after the caller's object
    // is gone.
    return runInBackground(
        [request] { return captureCheckpointNow(request); }, WorkPriority::utility);
}

QFuture<std::optional<TaskSafetyError>> TaskSafetyService::restore(
    const model::WorkspaceCheckpoint &checkpoint, const QString &workspacePath)
{
    // Runs at a higher priority than a capture, and like it holds copies of its arguments.
    return runInBackground(
        [checkpoint, workspacePath] { return restoreNow(checkpoint, workspacePath); },
        WorkPriority::userInitiated);
}

QFuture<TaskSafetyResult<QString>> TaskSafetyService::createIsolatedWorktree(
    const QUuid &workspaceID, const QUuid &threadID, const QString &sourcePath)
{
    return runInBackground(
        [workspaceID, threadID, sourcePath] {
            return createIsolatedWorktreeNow(workspaceID, threadID, sourcePath);
        },
        WorkPriority::userInitiated);
}

} // namespace kestrove::safety
