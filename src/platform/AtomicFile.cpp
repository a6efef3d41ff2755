#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove::platform {

namespace {

bool writeAll(int fd, const QByteArray &data)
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
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool AtomicFile::ensureDir(const QString &path, int mode)
{
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path))
        return false;
    if (mode >= 0)
        ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
    return true;
}

bool AtomicFile::write(const QString &path, const QByteArray &data, QString *error, int fileMode,
                       int dirMode)
{
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    if (!QDir(dir).exists()) {
        if (!QDir().mkpath(dir)) {
            if (error)
                *error = QStringLiteral("cannot create folder ") + dir;
            return false;
        }
        if (dirMode >= 0)
            ::chmod(QFile::encodeName(dir).constData(), mode_t(dirMode));
    } else if (dirMode >= 0) {
        ::chmod(QFile::encodeName(dir).constData(), mode_t(dirMode));
    }

    QByteArray tmpl = QFile::encodeName(dir + QLatin1Char('/') + QLatin1Char('.')
                                        + info.fileName() + QStringLiteral(".tmp-XXXXXX"));
    // mkstemp creates the file 0600 before we write anything into it.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        if (error)
            *error = describe(QStringLiteral("cannot create temporary file for"), path);
        return false;
    }
    const mode_t mode = fileMode >= 0 ? mode_t(fileMode) : mode_t(0644);
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    if (!ok && error)
        *error = describe(QStringLiteral("cannot write"), path);
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        if (error)
            *error = describe(QStringLiteral("cannot replace"), path);
    }
    if (!ok) {
        ::unlink(tmpl.constData());
        return false;
    }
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

QString AtomicFile::moveAside(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return {};
    return target;
}

} // namespace kestrove::platform
