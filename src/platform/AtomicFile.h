#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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

    // Removes the temporary files that killed earlier processes left in `roots` and every
    // folder below them (symbolic links are not followed). Folders are otherwise swept
    // only when first written to, so one that is never written again would keep its
    // leftovers for good. Blocking: for a worker thread.
    static void sweepLeftoversUnder(const QStringList &roots);
};

} // namespace kestrove::platform
