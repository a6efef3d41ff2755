#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace kestrove::remote {

// A file the remote composer sends, read piece by piece with pread on a worker thread. It
// is never mapped: a file that shrinks while it is sent (an editor's save, a rotated log)
// then reads short, which fails that one file, where a mapping would kill the program.
// Only regular files are opened for reading: a FIFO or a device could block a reader, and
// with it the thread pool the application waits for when it quits.
class RemoteUploadFile
{
public:
    // Opens `path` without blocking; none, with `error` set for the user, when the file is
    // missing, is not a regular file, or is larger than `maximumSize` (then `error` is
    // `tooLargeText`). Blocking: for a worker thread.
    static std::shared_ptr<RemoteUploadFile> open(
        const QString &path, qint64 maximumSize, const QString &tooLargeText, QString *error);
    ~RemoteUploadFile();
    RemoteUploadFile(const RemoteUploadFile &) = delete;
    RemoteUploadFile &operator=(const RemoteUploadFile &) = delete;

    qint64 size() const { return m_size; }

    // The bytes of chunks [first, first + count) of `chunkSize` bytes each (the last may be
    // shorter). False, with `error` set, when the file no longer has the size it was opened
    // with or cannot be read. Any thread; blocking.
    bool read(qint64 first, qint64 count, qsizetype chunkSize, QList<QByteArray> *chunks,
        QString *error) const;

private:
    RemoteUploadFile(int fd, qint64 size, QString name);

    int m_fd = -1;
    qint64 m_size = 0;
    QString m_name;
};

} // namespace kestrove::remote
