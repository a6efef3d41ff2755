/*
 * Opens a regular file once and reads it in numbered chunks through the descriptor it keeps, so
 * renaming or replacing the path later does not change which file is read. open records the size,
 * and read uses that size both to cut the last chunk and to notice that the file has changed.
 * Failures come back as a null pointer or false, with a text for the user in *error.
 */
#include "remote/RemoteUploadFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove::remote {

namespace {
QString changedText(const QString &name)
{
    return QStringLiteral("The file “%1” changed while it was being uploaded. Attach it again.")
        .arg(name);
}
} // namespace

RemoteUploadFile::RemoteUploadFile(int fd, qint64 size, QString name)
    : m_fd(fd)
    , m_size(size)
    , m_name(std::move(name))
{
}

RemoteUploadFile::~RemoteUploadFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::shared_ptr<RemoteUploadFile> RemoteUploadFile::open(
    const QString &path, qint64 maximumSize, const QString &tooLargeText, QString *error)
{
    const QString name = QFileInfo(path).fileName();
    const QByteArray native = QFile::encodeName(path);
    const auto notRegular = [&] {
        *error
            = QStringLiteral("The file “%1” couldn’t be attached because it isn’t a regular file.")
                  .arg(name);
        return nullptr;
    };
    // Looked at before it is opened, and again once open (the name may have been swapped
    // meanwhile): opening a FIFO for reading waits for a writer, for ever if none comes.
    struct stat info
    {
    };
    // A failing stat is not reported here; open then fails too or succeeds, and its errno gives
    // the message.
    if (::stat(native.constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return notRegular();
    // O_NONBLOCK keeps the call from waiting if a FIFO took the name after the check above.
    // O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ENOENT
            ? QStringLiteral("The file “%1” couldn’t be opened because there is no such file.")
                  .arg(name)
            : QStringLiteral("The file “%1” couldn’t be opened: %2")
                  .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    // The object owns the descriptor from here on, so each early return below closes it through
    // the destructor.
    std::shared_ptr<RemoteUploadFile> file(new RemoteUploadFile(fd, 0, name));
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return notRegular();
    if (info.st_size > maximumSize) {
        *error = tooLargeText;
        return nullptr;
    }
    file->m_size = qint64(info.st_size);
    return file;
}

// Chunks are appended as they are read, so after a false result the list may already hold some of
// them and must not be sent.
bool RemoteUploadFile::read(qint64 first, qint64 count, qsizetype chunkSize,
    QList<QByteArray> *chunks, QString *error) const
{
    for (qint64 i = first; i < first + count; ++i) {
        const qint64 from = i * chunkSize;
        // With a size of 2,500 and chunks of 1,000, chunk 2 starts at 2,000 and gets 500 bytes;
        // chunk 3 starts past the end and is empty.
        const qsizetype want
            = qsizetype(std::min<qint64>(chunkSize, std::max<qint64>(0, m_size - from)));
        QByteArray bytes(want, Qt::Uninitialized);
        qsizetype got = 0;
        while (got < want) {
            // pread may deliver less than asked, hence the loop, and it leaves the descriptor's
            // file position alone.
            const ssize_t n
                = ::pread(m_fd, bytes.data() + got, size_t(want - got), off_t(from + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *error = QStringLiteral("The file “%1” couldn’t be read: %2")
                             .arg(m_name, QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            if (n == 0) {
                *error = changedText(m_name); // shorter than it was
                return false;
            }
            got += n;
        }
        chunks->append(std::move(bytes));
    }
    // A file that grew, or was cut and written again, is no longer the file being sent.
    struct stat info
    {
    };
    if (::fstat(m_fd, &info) != 0 || qint64(info.st_size) != m_size) {
        *error = changedText(m_name);
        return false;
    }
    return true;
}

} // namespace kestrove::remote
