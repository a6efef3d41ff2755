/*
 * Serves an agent's requests to read and write text files in one project folder, in two stages.
 * The requested path is first resolved by name, links included, and refused unless it lands in the
 * project. The file is then opened relative to a descriptor of the project folder, which checks
 * confinement again in case a link changed in between. That second stage uses the kernel's openat2
 * where it is offered and a folder-by-folder walk otherwise, as one process-wide flag decides.
 * Failures travel through errno, so it must be read before another call can change it.
 */
#include "agents/ProjectFileAccess.h"

#include "model/JsonCoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrove::agents {

namespace {

// Bounds the recursion in realPath, so dangling links that point at each other end in nullopt
// instead of recursing forever.
constexpr int kMaxLinkDepth = 40;

// Resolves the links of a path whose last parts may not exist yet. It climbs to the nearest
// existing ancestor, takes its canonical path and puts the missing names back: for
// /p/link/new/a.txt, where link leads to /p/src and new is missing, the result is
// /p/src/new/a.txt. Expects a cleaned absolute path, since the missing parts are appended as they
// stand.
std::optional<QString> realPath(const QString &absolute, int depth)
{
    QString existing = absolute;
    QStringList rest;
    while (true) {
        // exists() follows links, so a link with a missing target counts as not existing and
        // reaches the isSymLink() branch below.
        const QFileInfo info(existing);
        if (info.exists()) {
            QString real = info.canonicalFilePath();
            if (real.isEmpty())
                return std::nullopt;
            for (const QString &part : std::as_const(rest)) {
                if (!real.endsWith(QLatin1Char('/')))
                    real += QLatin1Char('/');
                real += part;
            }
            return real;
        }
        if (info.isSymLink()) {
            // A dangling link still decides where a write would land.
            if (depth >= kMaxLinkDepth)
                return std::nullopt;
            QString target = info.symLinkTarget();
            if (target.isEmpty())
                return std::nullopt;
            // The parts already climbed over belong below the link's target, so they are added
            // before resolving starts again from there.
            if (!rest.isEmpty())
                target += QLatin1Char('/') + rest.join(QLatin1Char('/'));
            return realPath(QDir::cleanPath(target), depth + 1);
        }
        const QString parent = info.path();
        // The root is its own parent; stopping here keeps the loop from running forever.
        if (parent == existing)
            return std::nullopt;
        // Climbing meets the names from last to first, so prepending keeps them in path order.
        rest.prepend(info.fileName());
        existing = parent;
    }
}

bool isInside(const QString &realProject, const QString &real)
{
    if (real == realProject)
        return true;
    // The slash makes the comparison end at a folder boundary: /home/u/app must not contain
    // /home/u/app2/x. A project at / already ends with one.
    const QString prefix
        = realProject.endsWith(QLatin1Char('/')) ? realProject : realProject + QLatin1Char('/');
    return real.startsWith(prefix);
}

// A whole number within 64 bits; anything else (a fraction, 1e300) counts as absent.
std::optional<qint64> integerParam(const QJsonObject &params, const QString &key)
{
    return model::wholeNumber(params.value(key));
}

// Shared by all requests in the process. Relaxed order is enough because no other data is
// published through the flag.
std::atomic<bool> g_kernelLookup { true };

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A descriptor that is closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    // Copying is deleted because two owners would close the same number twice, and by then it
    // could belong to another file.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor(Descriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        // Without this check a self-move would close the descriptor it is meant to keep.
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Hands the descriptor to the caller, who must close it; the destructor then has nothing left
    // to close.
    int release() { return std::exchange(m_fd, -1); }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// The kernel's own confined lookup: links are followed only while they stay beneath
// `folder`; an absolute link, a ".." above it or a /proc magic link fails with EXDEV.
// Returns -2 when the kernel (or a seccomp filter) does not offer it.
int kernelOpenBeneath(int folder, const QByteArray &relative, int flags, mode_t mode)
{
#ifdef SYS_openat2
    if (!g_kernelLookup.load(std::memory_order_relaxed))
        return -2;
    open_how how;
    // The kernel reads the whole structure by its size, so no field may hold leftover stack bytes.
    std::memset(&how, 0, sizeof how);
    how.flags = quint64(flags | O_CLOEXEC);
    // openat2 rejects a non-zero mode with EINVAL when the flags create nothing, unlike openat,
    // which ignores it.
    how.mode = (flags & O_CREAT) ? quint64(mode) : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    while (true) {
        const long fd = ::syscall(SYS_openat2, folder, relative.constData(), &how, sizeof how);
        if (fd >= 0)
            return int(fd);
        // EAGAIN means the kernel could not rule out an escape because of a rename or mount
        // happening at the same time; the lookup is simply repeated.
        if (errno == EINTR || errno == EAGAIN)
            continue;
        // The value -2 sends openBeneath to the walk, while -1 is a real failure with its reason
        // in errno. A seccomp filter commonly answers EPERM for a call it does not know.
        if (errno == ENOSYS || errno == EPERM)
            return -2;
        return -1;
    }
#else
    Q_UNUSED(folder);
    Q_UNUSED(relative);
    Q_UNUSED(flags);
    Q_UNUSED(mode);
    return -2;
#endif
}

// Without the kernel's lookup: one folder at a time, following no link at all. The path
// was resolved already, so a link met here was put there after the check.
int walkBeneath(int folder, const QByteArray &relative, int flags, mode_t mode)
{
    const QList<QByteArray> parts = relative.split('/');
    // Owns the folder reached so far. The starting folder belongs to the caller, so it is held
    // only in `at` and is not closed here.
    Descriptor current;
    int at = folder;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray &part = parts.at(i);
        const bool last = i == parts.size() - 1;
        if (part == "..") {
            // The same error as the kernel lookup gives for an escape, so callers handle both ways
            // alike. Here every ".." is refused, even one that would stay inside.
            errno = EXDEV;
            return -1;
        }
        if (part.isEmpty() || part == ".") {
            if (!last)
                continue;
            // A trailing slash or "." means the folder reached so far, which is reopened with the
            // caller's flags.
            return ::openat(at, ".", flags | O_CLOEXEC, mode);
        }
        if (last)
            return ::openat(at, part.constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        // O_PATH needs no read permission on the folders passed through; the descriptor serves
        // only as the start of the next step.
        Descriptor next(
            ::openat(at, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return -1;
        // The old folder is closed only now, after the next one has been opened relative to it.
        current = std::move(next);
        at = current.get();
    }
    return ::openat(at, ".", flags | O_CLOEXEC, mode);
}

// Opens `relative` (no leading "/") beneath the open folder `folder`, never outside it.
int openBeneath(int folder, const QByteArray &relative, int flags, mode_t mode = 0)
{
    // An empty path would fail with ENOENT; "." opens the folder itself.
    const QByteArray path = relative.isEmpty() ? QByteArray(".") : relative;
    const int fd = kernelOpenBeneath(folder, path, flags, mode);
    if (fd != -2)
        return fd;
    return walkBeneath(folder, path, flags, mode);
}

// The project folder itself, opened once per request; the user chose it, links and all.
Descriptor openProject(const QString &projectPath)
{
    return Descriptor(
        ::open(QFile::encodeName(projectPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The part of `real` below `realProject` ("" for the project itself).
QByteArray relativeTo(const QString &realProject, const QString &real)
{
    if (real == realProject)
        return {};
    const qsizetype skip
        = realProject.endsWith(QLatin1Char('/')) ? realProject.size() : realProject.size() + 1;
    return QFile::encodeName(real.mid(skip));
}

// Opens (and makes, where missing) the folder `relative` beneath `project`, one folder at a
// time, so that none of them is made or entered outside the project.
int openFolderForWrite(int project, const QByteArray &relative)
{
    if (relative.isEmpty())
        return ::openat(project, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The usual case, where the folder exists, needs one lookup. Only ENOENT leads on to making
    // folders; an escape or a denied permission is returned as it is.
    const int whole = openBeneath(project, relative, O_RDONLY | O_DIRECTORY);
    if (whole >= 0 || errno != ENOENT)
        return whole;
    // Opens the project a second time so that `current` owns a descriptor of its own and the
    // caller's stays open.
    Descriptor current(::openat(project, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid())
        return -1;
    for (const QByteArray &part : relative.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            errno = EXDEV;
            return -1;
        }
        int next = openBeneath(current.get(), part, O_RDONLY | O_DIRECTORY);
        // Another process may make the folder between the failed open and mkdirat, so EEXIST is
        // accepted. The second open then decides whether what is there can be entered beneath the
        // current folder.
        if (next < 0 && errno == ENOENT) {
            // Default attributes, as a folder made by hand would have.
            if (::mkdirat(current.get(), part.constData(), 0777) != 0 && errno != EEXIST)
                return -1;
            next = openBeneath(current.get(), part, O_RDONLY | O_DIRECTORY);
        }
        if (next < 0)
            return -1;
        current = Descriptor(next);
    }
    return current.release();
}

// write() may take only part of the data, so the loop goes on from where it stopped. On failure
// errno still holds the reason for the caller.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// Reads until end of file rather than relying on a size asked for earlier. `ok` tells an empty
// file from a failed read, as both return an empty array.
QByteArray readAll(int fd, bool *ok)
{
    QByteArray bytes;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *ok = false;
            return {};
        }
        if (n == 0)
            break;
        bytes.append(buffer, qsizetype(n));
    }
    *ok = true;
    return bytes;
}

// Covers LF, VT, FF and CR (0x0A to 0x0D), NEL, and the Unicode line and paragraph separators, so
// line numbers count more than "\n" as a break.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

// Affects all later lookups in the process; with false they go straight to walkBeneath.
void ProjectFileAccess::setKernelLookupEnabled(bool enabled)
{
    g_kernelLookup.store(enabled, std::memory_order_relaxed);
}

std::optional<QString> ProjectFileAccess::resolveInside(
    const QString &projectPath, const QString &path)
{
    if (projectPath.isEmpty() || path.isEmpty())
        return std::nullopt;
    // Empty when the project folder does not exist, which refuses every path.
    const QString realProject = QFileInfo(projectPath).canonicalFilePath();
    if (realProject.isEmpty())
        return std::nullopt;
    // A relative path starts at the project and an absolute one is kept. For project /p, "../x"
    // becomes /x, which isInside then refuses.
    const QString absolute = QDir::cleanPath(QDir(projectPath).absoluteFilePath(path));
    const auto real = realPath(absolute, 0);
    if (!real || !isInside(realProject, *real))
        return std::nullopt;
    return real;
}

QString ProjectFileAccess::lineWindow(
    const QString &text, std::optional<qint64> line, std::optional<qint64> limit)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isLineBreak(c))
            continue;
        lines.append(text.mid(start, i - start));
        // CR followed by LF is one break; counting both would add an empty line and shift the
        // numbers after it.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));

    // A missing, zero or negative line starts at the first one.
    const qint64 first = qMax<qint64>(line.value_or(1), 1);
    if (first > lines.size())
        return QString();
    // Starting from the lines that remain and only lowering the count keeps a huge limit harmless;
    // a negative limit gives no lines.
    qint64 count = lines.size() - (first - 1);
    if (limit)
        count = qMin(count, qMax<qint64>(*limit, 0));
    return lines.mid(qsizetype(first - 1), qsizetype(count)).join(QLatin1Char('\n'));
}

ACPResult<QJsonObject> ProjectFileAccess::readTextFile(
    const QString &projectPath, const QJsonObject &params)
{
    const QJsonValue pathValue = params.value(QStringLiteral("path"));
    if (!pathValue.isString())
        return ACPClientError::invalidRequest(QStringLiteral("fs/read_text_file is missing path"));
    const auto real = resolveInside(projectPath, pathValue.toString());
    if (!real) {
        return ACPClientError::invalidRequest(
            QStringLiteral("kestrove only allows file reads inside the selected project."));
    }
    const QString realProject = QFileInfo(projectPath).canonicalFilePath();
    const Descriptor project = openProject(projectPath);
    if (!project.valid())
        return ACPClientError::invalidRequest(systemError(errno));
    const Descriptor file(openBeneath(project.get(), relativeTo(realProject, *real), O_RDONLY));
    if (!file.valid()) {
        // The path passed the check by name, so these errors mean a link was met at opening that
        // leads out or may not be followed. The agent gets the same refusal as for a path outside.
        if (errno == EXDEV || errno == ELOOP) {
            return ACPClientError::invalidRequest(
                QStringLiteral("kestrove only allows file reads inside the selected project."));
        }
        return ACPClientError::invalidRequest(systemError(errno));
    }
    // Asks the open descriptor, not the path, so the answer is about the very file that is read.
    // The check is needed because opening a folder with O_RDONLY succeeds.
    struct stat info;
    if (::fstat(file.get(), &info) != 0)
        return ACPClientError::invalidRequest(systemError(errno));
    if (S_ISDIR(info.st_mode))
        return ACPClientError::invalidRequest(systemError(EISDIR));
    bool readOk = false;
    const QByteArray bytes = readAll(file.get(), &readOk);
    if (!readOk)
        return ACPClientError::invalidRequest(systemError(errno));
    // Stateless makes a sequence cut off at the end of the file an error instead of input kept for
    // a next call. The error flag is set by the conversion to QString, so it is tested afterwards.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return ACPClientError::invalidRequest(QStringLiteral("The file is not valid UTF-8 text."));

    const auto line = integerParam(params, QStringLiteral("line"));
    const auto limit = integerParam(params, QStringLiteral("limit"));
    // Without a window the text keeps its own line breaks; going through lineWindow would turn
    // them all into "\n".
    const QString content = (!line && !limit) ? text : lineWindow(text, line, limit);
    return QJsonObject { { QStringLiteral("content"), content } };
}

ACPResult<QJsonObject> ProjectFileAccess::writeTextFile(
    const QString &projectPath, const QJsonObject &params)
{
    const QJsonValue pathValue = params.value(QStringLiteral("path"));
    const QJsonValue contentValue = params.value(QStringLiteral("content"));
    if (!pathValue.isString() || !contentValue.isString()) {
        return ACPClientError::invalidRequest(
            QStringLiteral("fs/write_text_file is missing path or content"));
    }
    // A link to a file is resolved to its target here, so the write replaces the target and the
    // link stays.
    const auto real = resolveInside(projectPath, pathValue.toString());
    if (!real) {
        return ACPClientError::invalidRequest(
            QStringLiteral("kestrove only allows file writes inside the selected project."));
    }
    const QString realProject = QFileInfo(projectPath).canonicalFilePath();
    const QByteArray relative = relativeTo(realProject, *real);
    const Descriptor project = openProject(projectPath);
    if (!project.valid())
        return ACPClientError::invalidRequest(systemError(errno));
    // The path names the project folder itself, which cannot be replaced by a file.
    if (relative.isEmpty())
        return ACPClientError::invalidRequest(systemError(EISDIR));
    // src/new/a.txt splits into src/new and a.txt. A name without a slash leaves the folder part
    // empty, which opens the project itself.
    const qsizetype slash = relative.lastIndexOf('/');
    const QByteArray folderPart = slash < 0 ? QByteArray() : relative.left(slash);
    const QByteArray name = relative.mid(slash + 1);
    const Descriptor folder(openFolderForWrite(project.get(), folderPart));
    if (!folder.valid()) {
        if (errno == EXDEV || errno == ELOOP) {
            return ACPClientError::invalidRequest(
                QStringLiteral("kestrove only allows file writes inside the selected project."));
        }
        return ACPClientError::invalidRequest(QStringLiteral("Could not create the folder ")
            + QFileInfo(*real).path() + QStringLiteral(": ") + systemError(errno));
    }

    // A file that is replaced keeps its permissions; a new one gets the default ones.
    mode_t mode = 0666;
    struct stat existing;
    if (::fstatat(folder.get(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode))
            return ACPClientError::invalidRequest(systemError(EISDIR));
        if (S_ISREG(existing.st_mode))
            mode = existing.st_mode & 07777;
    }

    // The temporary file lives in the folder already opened, so the rename cannot land
    // anywhere else.
    QByteArray temporary;
    Descriptor file;
    // O_EXCL refuses a name that is already taken, so an existing file is not overwritten; only
    // that case draws a new random name. Other errors would repeat and end the loop at once.
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        temporary = '.' + name + ".tmp-"
            + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        file = Descriptor(::openat(folder.get(), temporary.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file.valid() && errno != EEXIST)
            break;
    }
    if (!file.valid())
        return ACPClientError::invalidRequest(systemError(errno));
    const QByteArray bytes = contentValue.toString().toUtf8();
    // openat reduces the mode by the umask, so a mode other than 0666 is set again with fchmod.
    // fsync comes before the rename so that the new name does not point to content that has not
    // reached the disk.
    bool ok = (mode == 0666 || ::fchmod(file.get(), mode) == 0) && writeAll(file.get(), bytes)
        && ::fsync(file.get()) == 0;
    // Saved now, because the close and unlink calls that follow can overwrite errno.
    int failure = ok ? 0 : errno;
    // Closing can still report a write error, so it is checked before the target is replaced.
    // release() keeps the destructor from closing the number again.
    if (ok && ::close(file.release()) != 0) {
        ok = false;
        failure = errno;
    }
    // The rename swaps the file in one step: a reader opening the name gets the whole old content
    // or the whole new one.
    if (ok
        && ::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0) {
        ok = false;
        failure = errno;
    }
    // On each of these failures the target is still as it was; only the temporary file has to go.
    if (!ok) {
        ::unlinkat(folder.get(), temporary.constData(), 0);
        return ACPClientError::invalidRequest(systemError(failure));
    }
    ::fsync(folder.get());
    return QJsonObject {};
}

} // namespace kestrove::agents
