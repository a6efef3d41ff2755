#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestrove::platform {

// Files that hold user data are replaced whole: a temporary file is created with its
// final mode before the first byte, filled, flushed to disk and renamed over the old
// one. A crash at any point leaves either the old or the new content, never a mix.
class AtomicFile
{
public:
    static constexpr int kPrivateFileMode = 0600;
    static constexpr int kPrivateDirMode = 0700;

    // Writes `data` to `path`. Creates the parent folder (mode `dirMode`, or left to the
    // umask when negative). Returns false and leaves the old file untouched on failure.
    static bool write(const QString &path, const QByteArray &data, QString *error = nullptr,
        int fileMode = kPrivateFileMode, int dirMode = kPrivateDirMode);

    // Creates `path` and missing parents; the last folder gets `mode`.
    static bool ensureDir(const QString &path, int mode = kPrivateDirMode);

    // Reads a whole file; nullopt-like empty result with ok=false when missing/unreadable.
    static QByteArray read(const QString &path, bool *ok = nullptr);

    // A stored file that failed to decode is kept beside the original as
    // "<name>.corrupt-<yyyyMMdd-HHmmss>" before anything is written over it.
    // Returns the new path, or an empty string when there was nothing to move.
    static QString moveAside(const QString &path);
    // The same name for a file that stays in place and is about to be replaced whole: the
    // content it has now is kept there too. Empty when nothing could be kept.
    static QString keepAside(const QString &path);

    // Removes the temporary files that killed earlier processes left in `roots` and every
    // folder below them (symbolic links are not followed). Folders are otherwise swept
    // only when first written to, so one that is never written again would keep its
    // leftovers for good. Blocking: for a worker thread.
    static void sweepLeftoversUnder(const QStringList &roots);

    // A file written piece by piece and put in place whole, as `write` does at once: the
    // pieces go into a temporary file beside the destination, and `commit` flushes it to
    // disk and renames it over `name` inside the folder that was open when the writer
    // began (so a folder swapped for a link meanwhile is not followed). Dropped without
    // `commit`, the temporary file is removed. Used on one thread at a time.
    class Writer
    {
    public:
        // Opens a temporary file for `name` (a plain file name) in the existing folder
        // `folder`, with the final `fileMode`. Returns none, with `error` set, on failure.
        static std::unique_ptr<Writer> open(const QString &folder, const QString &name,
            QString *error = nullptr, int fileMode = kPrivateFileMode);
        ~Writer();
        Writer(const Writer &) = delete;
        Writer &operator=(const Writer &) = delete;

        bool append(QByteArrayView bytes, QString *error = nullptr);
        // Appends `length` bytes of the open file `fd` from `offset`, copied by the system
        // (without passing through this process where the file system allows).
        bool appendCopy(int fd, qint64 offset, qint64 length, QString *error = nullptr);
        bool commit(QString *error = nullptr);

    private:
        Writer() = default;
        int m_dirFd = -1;
        int m_fd = -1;
        QByteArray m_tempName;
        QByteArray m_name;
        QString m_path;
    };
};

} // namespace kestrove::platform
