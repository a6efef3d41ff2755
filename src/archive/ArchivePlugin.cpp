/*
 * Unpacks an update archive (tar or zip, behind a compression filter libarchive knows) into a
 * staging folder, as a Qt plugin behind the platform's archive interface. Each entry passes from a
 * libarchive reader through checks on its name, file type and link target, has its path moved
 * under the staging folder and its permissions cut down, and is then written by a libarchive disk
 * writer. The first failure ends the run with a message in the caller's string; entries written
 * before it stay on disk, so the staging folder belongs to the caller to clear.
 */
#include "platform/ArchiveLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

namespace kestrove::archive {

namespace {

// A path inside the archive that stays inside the staging folder: relative, no "..".
bool safeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    // The comparison is by whole component: "lib/a..b" passes, while "lib/../a" is refused
    // although it would resolve inside the folder.
    for (const QString &part : parts) {
        if (part == QStringLiteral(".."))
            return false;
    }
    return true;
}

QString archiveError(struct archive *a)
{
    // libarchive returns null when the handle has no error recorded, and QString must not hide
    // that as an empty message.
    const char *text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

} // namespace

// The root of the unpacking library.
class ArchivePlugin final : public QObject, public platform::archive::Library
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KestroveArchiveLibrary_iid)
    Q_INTERFACES(kestrove::platform::archive::Library)
public:
    bool unpack(const QString &archivePath, const QString &staging, qint64 total,
        const std::function<void(double)> &progress, QString *error) override;
};

bool ArchivePlugin::unpack(const QString &archivePath, const QString &staging, qint64 total,
    const std::function<void(double)> &progress, QString *error)
{
    // `error` is written without a null check, so the caller must pass a string.
    struct archive *reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_tar(reader);
    archive_read_support_format_zip(reader);
    struct archive *writer = archive_write_disk_new();
    archive_write_disk_set_options(writer,
        ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS
            | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    // Both handles are freed on each way out. Messages must be built before this runs, because the
    // error text belongs to the handle.
    auto finish = [&](bool ok) {
        archive_read_free(reader);
        archive_write_free(writer);
        return ok;
    };
    if (archive_read_open_filename(reader, QFile::encodeName(archivePath).constData(), 64 * 1024)
        != ARCHIVE_OK) {
        *error = QStringLiteral("Could not open the update archive: %1").arg(archiveError(reader));
        return finish(false);
    }
    // Entries are written under the staging folder's real path (checked relative first),
    // so that no link along it is mistaken for one planted by the archive.
    const QString root = QFileInfo(staging).canonicalFilePath();
    // canonicalFilePath() gives an empty string when the folder does not exist, so staging must
    // have been created before the call.
    if (root.isEmpty()) {
        *error = QStringLiteral("Could not prepare the update folder %1.").arg(staging);
        return finish(false);
    }
    struct archive_entry *entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            break;
        // A warning still delivers a usable header, so the entry is kept; any status below it ends
        // the unpacking.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            *error = QStringLiteral("The update archive is damaged: %1").arg(archiveError(reader));
            return finish(false);
        }
        const QString path = QString::fromUtf8(archive_entry_pathname_utf8(entry)
                ? archive_entry_pathname_utf8(entry)
                : archive_entry_pathname(entry));
        if (!safeRelativePath(path)) {
            *error = QStringLiteral("The update archive holds an unsafe path: %1").arg(path);
            return finish(false);
        }
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            *error
                = QStringLiteral("The update archive holds a device or special file: %1").arg(path);
            return finish(false);
        }
        if (type == AE_IFLNK) {
            const QString target = QString::fromUtf8(archive_entry_symlink(entry));
            const QString parent = QFileInfo(path).path();
            // A link target is relative to the folder of the link. For "bin/tool" pointing to
            // "../lib/x" this gives "lib/x", which passes; "../../x" gives "../x", which is
            // refused.
            const QString resolved = QDir::cleanPath(parent + QLatin1Char('/') + target);
            if (target.isEmpty() || target.startsWith(QLatin1Char('/'))
                || !safeRelativePath(resolved)) {
                *error = QStringLiteral("The update archive holds a link that leaves it: %1")
                             .arg(path);
                return finish(false);
            }
        }
        if (const char *link = archive_entry_hardlink(entry)) {
            const QString target = QString::fromUtf8(link);
            if (!safeRelativePath(target)) {
                *error = QStringLiteral("The update archive holds a link that leaves it: %1")
                             .arg(path);
                return finish(false);
            }
            // A hard link's target is named from the archive's root, not from the entry's folder,
            // so it gets the same prefix as the entry's own path.
            archive_entry_set_hardlink(
                entry, QFile::encodeName(root + QLatin1Char('/') + target).constData());
        }
        archive_entry_set_pathname(
            entry, QFile::encodeName(root + QLatin1Char('/') + path).constData());
        // Drops the set-id and sticky bits and write access for group and others: 04777 becomes
        // 0755, while 0600 stays 0600.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(writer, entry) != ARCHIVE_OK) {
            *error = QStringLiteral("Could not unpack %1: %2").arg(path, archiveError(writer));
            return finish(false);
        }
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int read = archive_read_data_block(reader, &block, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read != ARCHIVE_OK) {
                *error
                    = QStringLiteral("The update archive is damaged: %1").arg(archiveError(reader));
                return finish(false);
            }
            // The offset is passed on with the block because a sparse file's blocks need not
            // follow one another.
            if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
                *error = QStringLiteral("Could not unpack %1: %2").arg(path, archiveError(writer));
                return finish(false);
            }
        }
        if (archive_write_finish_entry(writer) != ARCHIVE_OK) {
            *error = QStringLiteral("Could not unpack %1: %2").arg(path, archiveError(writer));
            return finish(false);
        }
        // Counts the raw bytes read from the archive file, so `total` has to be the archive's own
        // size rather than the unpacked size: 5 MB read of 20 MB reports 0.25. The report comes
        // once per entry, so one large file is a single step.
        if (progress)
            progress(double(archive_filter_bytes(reader, -1)) / double(total));
    }
    // libarchive leaves some work, such as folders' times and permissions, until the close, so its
    // result counts as part of the unpacking.
    if (archive_write_close(writer) != ARCHIVE_OK) {
        *error = QStringLiteral("Could not unpack the update: %1").arg(archiveError(writer));
        return finish(false);
    }
    return finish(true);
}

} // namespace kestrove::archive

#include "ArchivePlugin.moc"
