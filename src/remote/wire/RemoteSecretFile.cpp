#include "remote/wire/RemoteSecretFile.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "remote/wire/RemoteCrypto.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove::remote {

QString RemoteSecretFile::defaultPath()
{
    return platform::AppPaths::dataPath(QStringLiteral("remote-pairing.key"));
}

std::optional<QByteArray> RemoteSecretFile::load(const QString &path)
{
    // O_NOFOLLOW refuses a link at the path; O_NONBLOCK keeps a FIFO there from stalling
    // the open. The kind is then checked on the open descriptor, so nothing can be swapped
    // in between the check and the read.
    const int fd = ::open(QFile::encodeName(path).constData(),
        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {
    };
    std::optional<QByteArray> key;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
        && info.st_size == RemoteCrypto::kKeySize) {
        // One byte more than a key, so a file that grew after fstat is still refused.
        QByteArray bytes(RemoteCrypto::kKeySize + 1, Qt::Uninitialized);
        qsizetype total = 0;
        bool failed = false;
        while (total < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            total += n;
        }
        if (!failed && total == RemoteCrypto::kKeySize) {
            bytes.truncate(total);
            key = bytes;
        }
    }
    ::close(fd);
    return key;
}

bool RemoteSecretFile::save(const QByteArray &key, const QString &path)
{
    if (key.size() != RemoteCrypto::kKeySize)
        return false;
    const QString folder = QFileInfo(path).absolutePath();
    if (!platform::AtomicFile::ensureDir(folder, platform::AtomicFile::kPrivateDirMode))
        return false;
    if (::chmod(QFile::encodeName(folder).constData(), platform::AtomicFile::kPrivateDirMode) != 0)
        return false;
    return platform::AtomicFile::write(path, key, nullptr, platform::AtomicFile::kPrivateFileMode,
        platform::AtomicFile::kPrivateDirMode);
}

RemoteSecretFile::RemoveResult RemoteSecretFile::remove(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return RemoveResult::removed;
    // No such file, or a folder on the way that is not one: either way no old key there.
    return errno == ENOENT || errno == ENOTDIR ? RemoveResult::absent : RemoveResult::failed;
}

} // namespace kestrove::remote
