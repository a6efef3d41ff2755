#include "platform/MappedFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove::platform {

std::shared_ptr<const MappedFile> MappedFile::open(const QString &path, QString *error)
{
    const auto fail = [&](const char *what) -> std::shared_ptr<const MappedFile> {
        if (error)
            *error = QStringLiteral("%1 \"%2\": %3")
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
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("Could not read the size of");
    }
    if (info.st_size == 0) {
        ::close(fd);
        return std::shared_ptr<const MappedFile>(new MappedFile(nullptr, 0));
    }
    void *mapped = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    const int saved = errno;
    ::close(fd);   // the mapping holds the file on its own
    if (mapped == MAP_FAILED) {
        errno = saved;
        return fail("Could not map");
    }
    return std::shared_ptr<const MappedFile>(
        new MappedFile(static_cast<const char *>(mapped), qsizetype(info.st_size)));
}

MappedFile::~MappedFile()
{
    if (m_data)
        ::munmap(const_cast<char *>(m_data), size_t(m_size));
}

void MappedFile::release(const char *from, const char *to) const
{
    if (!m_data || to <= from)
        return;
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    // Whole pages inside the range only: a page shared with bytes still to be read stays.
    const uintptr_t start = (uintptr_t(from) + page - 1) & ~(page - 1);
    const uintptr_t end = uintptr_t(to) & ~(page - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
}

} // namespace kestrove::platform
