#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace kestrove::platform {

// A whole file mapped read-only into memory. The mapping keeps the bytes the file had
// when it was opened for as long as it lives: files we replace are replaced by rename,
// so the old inode, and the mapping over it, stays intact.
class MappedFile
{
public:
    // Which file version was mapped: another file, or this one rewritten, differs in at
    // least one of these (files we replace are replaced by rename, so by inode).
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Identity &) const = default;
    };
    // The identity of the file at `path` now; none when it cannot be read.
    static std::optional<Identity> identityOf(const QString &path);

    // Null when the file does not exist or cannot be mapped; `error` then says why (and
    // stays empty for a file that does not exist). An empty file maps to zero bytes.
    static std::shared_ptr<const MappedFile> open(const QString &path, QString *error = nullptr);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    const char *data() const { return m_data; }
    qsizetype size() const { return m_size; }
    const Identity &identity() const { return m_identity; }
    // The file's descriptor, open for reading as long as the mapping lives (for copies
    // the system makes from it); -1 for an empty file.
    int descriptor() const { return m_fd; }

    // Returns the pages of [from, to) to the page cache (they are read again on the next
    // access): a long sequential scan then does not hold the whole file resident. Works
    // in blocks of 2 MiB; call it for large ranges.
    void release(const char *from, const char *to) const;

private:
    MappedFile(const char *data, qsizetype size, const Identity &identity, int fd)
        : m_data(data)
        , m_size(size)
        , m_identity(identity)
        , m_fd(fd)
    {
    }

    const char *m_data = nullptr;
    qsizetype m_size = 0;
    Identity m_identity;
    int m_fd = -1;
};

} // namespace kestrove::platform
