#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove::platform {

namespace {

bool writeAll(int fd, QByteArrayView data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QString describe(const QString &what, const QString &path)
{
    return QStringLiteral("%1 %2: %3")
        .arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// When this process began, near enough: a temporary file last changed before it was left
// by an earlier process.
const timespec g_processStart = [] {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

bool before(const timespec &a, const timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Creates `path` and every missing parent; each folder made here gets `mode` (the umask
// does not get a say), or the umask's default when `mode` is negative.
bool makeFolders(const QString &path, int mode)
{
    QStringList missing;
    QString current = QDir::cleanPath(QDir(path).absolutePath());
    while (true) {
        struct stat st;
        if (::stat(QFile::encodeName(current).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
            break;
        }
        if (errno != ENOENT)
            return false;
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(folder);
        if (::mkdir(native.constData(), mode >= 0 ? mode_t(mode) : mode_t(0777)) != 0) {
            if (errno != EEXIST)
                return false;
            continue; // someone else made it meanwhile: theirs keeps its mode
        }
        if (mode >= 0)
            ::chmod(native.constData(), mode_t(mode));
    }
    return true;
}

QMutex g_sweptMutex;
QSet<QString> g_swept;

// Removes what a killed earlier process left of its saves in `dir`: our temporary files
// (".<name>.tmp-XXXXXX") last changed before this process began and locked by nobody. A
// live writer holds a lock on its temporary file for as long as it writes, so its file is
// never taken away. Files left while this process runs are newer than it, so each folder
// is swept once.
void sweepLeftovers(const QString &dir)
{
    {
        QMutexLocker lock(&g_sweptMutex);
        if (g_swept.contains(dir))
            return;
        g_swept.insert(dir);
    }
    static const QRegularExpression ours(QStringLiteral("^\\..+\\.tmp-[A-Za-z0-9]{6}$"));
    const int dirFd
        = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR *listing = ::fdopendir(::dup(dirFd));
    if (!listing) {
        ::close(dirFd);
        return;
    }
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (ours.match(QFile::decodeName(name)).hasMatch())
            names.append(name);
    }
    ::closedir(listing);
    for (const QByteArray &name : std::as_const(names)) {
        const int fd
            = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && before(st.st_mtim, g_processStart) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(dirFd, name.constData(), 0);
        }
        ::close(fd);
    }
    ::close(dirFd);
}

// Makes a rename in `dir` survive a power loss.
void syncFolder(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void AtomicFile::sweepLeftoversUnder(const QStringList &roots)
{
    for (const QString &root : roots) {
        if (!QFileInfo(root).isDir())
            continue;
        sweepLeftovers(QDir(root).absolutePath());
        QDirIterator folders(root,
            QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
            QDirIterator::Subdirectories);
        while (folders.hasNext())
            sweepLeftovers(QDir(folders.next()).absolutePath());
    }
}

bool AtomicFile::ensureDir(const QString &path, int mode)
{
    if (!makeFolders(path, mode))
        return false;
    if (mode >= 0)
        ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
    return true;
}

bool AtomicFile::write(
    const QString &path, const QByteArray &data, QString *error, int fileMode, int dirMode)
{
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    if (!ensureDir(dir, dirMode)) {
        if (error)
            *error = QStringLiteral("cannot create folder ") + dir;
        return false;
    }
    sweepLeftovers(dir);

    QByteArray tmpl = QFile::encodeName(dir + QLatin1Char('/') + QLatin1Char('.') + info.fileName()
        + QStringLiteral(".tmp-XXXXXX"));
    // mkostemp creates the file 0600 before we write anything into it; close-on-exec keeps
    // a child started meanwhile from holding it (and its lock) open.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = describe(QStringLiteral("cannot create temporary file for"), path);
        return false;
    }
    // Held until the file is in place: the lock tells a sweeping process that this
    // temporary file is still being written.
    ::flock(fd, LOCK_EX);
    const mode_t mode = fileMode >= 0 ? mode_t(fileMode) : mode_t(0644);
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    if (!ok && error)
        *error = describe(QStringLiteral("cannot write"), path);
    if (ok && ::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        if (error)
            *error = describe(QStringLiteral("cannot replace"), path);
    }
    if (!ok)
        ::unlink(tmpl.constData());
    ::close(fd);
    if (!ok)
        return false;
    syncFolder(dir);
    return true;
}

QByteArray AtomicFile::read(const QString &path, bool *ok)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (ok)
            *ok = false;
        return {};
    }
    if (ok)
        *ok = true;
    return file.readAll();
}

namespace {
QString asideName(const QString &path)
{
    const QString stamp
        = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    return target;
}
} // namespace

QString AtomicFile::moveAside(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    const QString target = asideName(path);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return {};
    return target;
}

QString AtomicFile::keepAside(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    const QString target = asideName(path);
    // A second name for the same file costs nothing, and stays the old content once the
    // original is replaced by rename; a copy only where links are not possible.
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0
        && !QFile::copy(path, target))
        return {};
    syncFolder(QFileInfo(target).absolutePath());
    return target;
}

std::unique_ptr<AtomicFile::Writer> AtomicFile::Writer::open(
    const QString &folder, const QString &name, QString *error, int fileMode)
{
    const QString path = QDir(folder).filePath(name);
    std::unique_ptr<Writer> writer(new Writer);
    writer->m_path = path;
    writer->m_name = QFile::encodeName(name);
    writer->m_dirFd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (writer->m_dirFd < 0) {
        if (error)
            *error = describe(QStringLiteral("cannot open folder"), folder);
        return nullptr;
    }
    sweepLeftovers(QDir(folder).absolutePath());
    // The same temporary name as `write`, so a killed process's leftovers are swept alike.
    for (int attempt = 0; attempt < 100 && writer->m_fd < 0; ++attempt) {
        QByteArray suffix(6, Qt::Uninitialized);
        static const char kLetters[]
            = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (char &c : suffix)
            c = kLetters[QRandomGenerator::global()->bounded(62)];
        writer->m_tempName = '.' + writer->m_name + ".tmp-" + suffix;
        writer->m_fd = ::openat(writer->m_dirFd, writer->m_tempName.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (writer->m_fd < 0 && errno != EEXIST)
            break;
    }
    if (writer->m_fd < 0) {
        if (error)
            *error = describe(QStringLiteral("cannot create temporary file for"), path);
        writer->m_tempName.clear();
        return nullptr;
    }
    ::flock(writer->m_fd, LOCK_EX);
    if (::fchmod(writer->m_fd, fileMode >= 0 ? mode_t(fileMode) : mode_t(0644)) != 0) {
        if (error)
            *error = describe(QStringLiteral("cannot write"), path);
        return nullptr;
    }
    return writer;
}

AtomicFile::Writer::~Writer()
{
    if (m_fd >= 0) {
        ::unlinkat(m_dirFd, m_tempName.constData(), 0);
        ::close(m_fd);
    }
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

bool AtomicFile::Writer::append(QByteArrayView bytes, QString *error)
{
    if (m_fd < 0 || !writeAll(m_fd, bytes)) {
        if (error)
            *error = describe(QStringLiteral("cannot write"), m_path);
        return false;
    }
    return true;
}

bool AtomicFile::Writer::appendCopy(int fd, qint64 offset, qint64 length, QString *error)
{
    const auto fail = [&] {
        if (error)
            *error = describe(QStringLiteral("cannot write"), m_path);
        return false;
    };
    if (m_fd < 0)
        return fail();
    loff_t from = offset;
    qint64 left = length;
    while (left > 0) {
        const ssize_t copied = ::copy_file_range(fd, &from, m_fd, nullptr, size_t(left), 0);
        if (copied > 0) {
            left -= copied;
            continue;
        }
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied == 0
            || (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL))
            return fail();
        // A file system that cannot copy between these files: read and write.
        QByteArray piece(qsizetype(std::min<qint64>(left, qint64(1) << 20)), Qt::Uninitialized);
        while (left > 0) {
            const ssize_t got
                = ::pread(fd, piece.data(), size_t(std::min<qint64>(left, piece.size())), from);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || !writeAll(m_fd, QByteArrayView(piece.constData(), got)))
                return fail();
            from += got;
            left -= got;
        }
    }
    return true;
}

bool AtomicFile::Writer::commit(QString *error)
{
    if (m_fd < 0 || ::fsync(m_fd) != 0) {
        if (error)
            *error = describe(QStringLiteral("cannot write"), m_path);
        return false;
    }
    if (::renameat(m_dirFd, m_tempName.constData(), m_dirFd, m_name.constData()) != 0) {
        if (error)
            *error = describe(QStringLiteral("cannot replace"), m_path);
        return false;
    }
    ::close(m_fd);
    m_fd = -1;
    ::fsync(m_dirFd);
    return true;
}

} // namespace kestrove::platform
