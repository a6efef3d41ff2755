#pragma once

#include <QString>
#include <QtPlugin>

#include <functional>

namespace kestrove::platform::archive {

// Unpacking update archives (libarchive, with its compression and XML libraries) lives in
// a library of its own, loaded the first time an update is unpacked, so that start-up
// maps none of it.
class Library
{
public:
    virtual ~Library() = default;

    // Writes the archive's entries under the existing folder `staging` (its real path) with
    // the update installer's checks: relative paths without "..", regular files, folders and
    // links that stay inside, permissions at most 0755, nothing overwritten. `total` is
    // the archive's size for `progress` (0 to 1). False with the reason on the first fault.
    virtual bool unpack(const QString &archivePath, const QString &staging, qint64 total,
        const std::function<void(double)> &progress, QString *error)
        = 0;

    // The library, loaded on the first call; null when it cannot be loaded.
    static Library *shared();
};

} // namespace kestrove::platform::archive

#define KestroveArchiveLibrary_iid "org.kestrove.ArchiveLibrary/1"
Q_DECLARE_INTERFACE(kestrove::platform::archive::Library, KestroveArchiveLibrary_iid)
