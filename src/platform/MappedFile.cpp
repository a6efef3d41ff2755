#include "platform/MappedFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove::platform {

namespace {
MappedFile::Identity identityFrom(const struct stat &info)
{
    return { quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
        qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec) };
}
} // namespace

std::optional<MappedFile::Identity> MappedFile::identityOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return identityFrom(info);
}

std::shared_ptr<const MappedFile> MappedFile::open(const QString &path, QString *error)
{
    const auto fail = [&](const char *what) -> std::shared_ptr<const MappedFile> {
        if (error)
            *error
                = QStringLiteral("%1 \"%2\": %3")
                      .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            if (error)
                error->clear();
            return nullptr;
        }
        return fail("Could not open");
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("Could not read the size of");
    }
    if (info.st_size == 0) {
        ::close(fd);
        return std::shared_ptr<const MappedFile>(
            new MappedFile(nullptr, 0, identityFrom(info), -1));
    }
    void *mapped = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    const int saved = errno;
    if (mapped == MAP_FAILED) {
        ::close(fd);
        errno = saved;
        return fail("Could not map");
    }
    // The descriptor stays open with the mapping: a whole rewrite of the list copies the
    // unchanged bytes from it.
    return std::shared_ptr<const MappedFile>(new MappedFile(
        static_cast<const char *>(mapped), qsizetype(info.st_size), identityFrom(info), fd));
}

MappedFile::~MappedFile()
{
    if (m_data)
        ::munmap(const_cast<char *>(m_data), size_t(m_size));
    if (m_fd >= 0)
        ::close(m_fd);
}

void MappedFile::release(const char *from, const char *to) const
{
    if (!m_data || to <= from)
        return;
    // Whole 2 MiB blocks inside the range only: the page cache may back the mapping with
    // huge pages, and giving back part of one splits it, which costs far more than the
    // memory is worth. Bytes shared with a neighbouring range stay.
    constexpr uintptr_t block = uintptr_t(2) << 20;
    const uintptr_t start = (uintptr_t(from) + block - 1) & ~(block - 1);
    const uintptr_t end = uintptr_t(to) & ~(block - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
}

} // namespace kestrove::platform
