/*
 * Keeps a log file of payloads, each framed with its length and checksum so that reading can tell
 * a whole record from a damaged or cut-off one. append() writes and syncs one record at m_size,
 * the end of the file as this object knows it. readAll() scans the file with recordEnds() and cuts
 * off what follows the last whole record. open() takes the end from the file's length alone, so a
 * cut-off tail goes only when the file is read before it is appended to.
 */
#include "model/WorkspaceJournal.h"

#include "platform/AtomicFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <QByteArrayView>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove::model {

namespace {
constexpr char kMagic[] = "KJ1 ";
constexpr qsizetype kMagicSize = 4;
// "KJ1 " + 16 hex digits of length + " " + 16 hex digits of checksum + "\n".
constexpr qsizetype kHeaderSize = kMagicSize + 16 + 1 + 16 + 1;

// The first 8 of SHA-1's 20 bytes as a number, first byte highest, which fits the header's 16 hex
// digits.
quint64 checksum(QByteArrayView payload)
{
    const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(digest.at(i));
    return value;
}

// The 16 digits the header gives each number hold 64 bits, so the value cannot overflow.
bool parseHex(QByteArrayView text, quint64 *value)
{
    bool ok = false;
    *value = QByteArray(text.data(), text.size()).toULongLong(&ok, 16);
    return ok;
}

// write() may take fewer bytes than asked, so each round goes on where the last one stopped. A
// call interrupted by a signal is repeated.
bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Syncing a file need not make its directory entry durable, so the folder is synced too. This is
// best effort: a failure is not reported.
void syncFolderOf(const QString &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
} // namespace

WorkspaceJournal::WorkspaceJournal(QString path)
    : m_path(std::move(path))
{
}

WorkspaceJournal::~WorkspaceJournal()
{
    close();
}

// For the payload "{}" the length field is fifteen zeros and a 2, and the frame takes 38 + 2 + 1 =
// 41 bytes. The padding keeps the header at a fixed size, which recordEndAt() needs to slice it.
QByteArray WorkspaceJournal::frame(const QByteArray &payload)
{
    QByteArray out;
    out.reserve(kHeaderSize + payload.size() + 1);
    out += kMagic;
    out += QByteArray::number(quint64(payload.size()), 16).rightJustified(16, '0');
    out += ' ';
    out += QByteArray::number(checksum(payload), 16).rightJustified(16, '0');
    out += '\n';
    out += payload;
    out += '\n';
    return out;
}

qint64 WorkspaceJournal::framedSize(qsizetype payloadSize)
{
    return kHeaderSize + payloadSize + 1;
}

namespace {
// The end of the whole record that starts at `at`, or -1 when none starts there.
qsizetype recordEndAt(const QByteArray &bytes, qsizetype at, QByteArrayView *payload)
{
    if (bytes.size() - at < kHeaderSize)
        return -1;
    const QByteArrayView header(bytes.constData() + at, kHeaderSize);
    // Offsets in the header: magic 0 to 3, length 4 to 19, space 20, checksum 21 to 36, line break
    // 37.
    if (!header.startsWith(QByteArrayView(kMagic, kMagicSize)) || header.at(kMagicSize + 16) != ' '
        || header.at(kHeaderSize - 1) != '\n')
        return -1;
    quint64 length = 0;
    quint64 sum = 0;
    if (!parseHex(header.sliced(kMagicSize, 16), &length)
        || !parseHex(header.sliced(kMagicSize + 17, 16), &sum))
        return -1;
    const qsizetype payloadAt = at + kHeaderSize;
    if (length > quint64(bytes.size() - payloadAt - 1))
        return -1;
    *payload = QByteArrayView(bytes.constData() + payloadAt, qsizetype(length));
    if (bytes.at(payloadAt + qsizetype(length)) != '\n' || checksum(*payload) != sum)
        return -1;
    return payloadAt + qsizetype(length) + 1;
}
} // namespace

// Two records with 2-byte payloads give the ends 41 and 82.
QList<qint64> WorkspaceJournal::recordEnds(
    const QByteArray &bytes, QList<QByteArray> *payloads, bool *damaged)
{
    QList<qint64> ends;
    if (damaged)
        *damaged = false;
    qsizetype at = 0;
    while (at < bytes.size()) {
        QByteArrayView payload;
        qsizetype end = recordEndAt(bytes, at, &payload);
        if (end < 0) {
            // Damaged bytes are passed over to the next whole record: a payload is compact
            // JSON, which holds no line break, so no header hides inside one. With no whole
            // record after them they are a write cut off, not damage.
            qsizetype next = at;
            while (end < 0) {
                // Starting one byte on avoids finding the same failed magic again. The next magic
                // may head a damaged record too, so the search goes on until a record is whole.
                next = bytes.indexOf(QByteArrayView(kMagic, kMagicSize), next + 1);
                if (next < 0)
                    break;
                end = recordEndAt(bytes, next, &payload);
            }
            if (end < 0)
                break;
            if (damaged)
                *damaged = true;
        }
        if (payloads)
            payloads->append(payload.toByteArray());
        at = end;
        ends.append(at);
    }
    return ends;
}

bool WorkspaceJournal::open()
{
    if (m_fd >= 0)
        return true;
    // Must be asked before O_CREAT makes the file.
    const bool existed = QFileInfo::exists(m_path);
    platform::AtomicFile::ensureDir(QFileInfo(m_path).absolutePath());
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
        platform::AtomicFile::kPrivateFileMode);
    if (m_fd < 0)
        return false;
    struct stat info
    {
    };
    if (::fstat(m_fd, &info) != 0) {
        close();
        return false;
    }
    // Taken afresh at each real opening, so a size left from before close() does not matter.
    m_size = qint64(info.st_size);
    // A new file's name must survive a power loss as its first record does.
    if (!existed)
        syncFolderOf(m_path);
    return true;
}

void WorkspaceJournal::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool WorkspaceJournal::append(const QByteArray &payload)
{
    m_lastError = 0;
    if (!open()) {
        m_lastError = errno;
        return false;
    }
    const QByteArray framed = frame(payload);
    const qint64 before = m_size;
    // The descriptor is not opened with O_APPEND, so the position is set for every record.
    const bool ok = ::lseek(m_fd, before, SEEK_SET) == before
        && writeAll(m_fd, framed.constData(), framed.size()) && ::fdatasync(m_fd) == 0;
    if (!ok) {
        // Saved first, because the calls below may overwrite errno.
        m_lastError = errno;
        // What part of the record did land is no record: the next one must follow the
        // last whole record, not the fragment.
        if (::ftruncate(m_fd, before) == 0)
            ::fdatasync(m_fd);
        return false;
    }
    // Moves on only once the record is synced, so a failed append leaves the old end in place.
    m_size = before + framed.size();
    return true;
}

QList<QByteArray> WorkspaceJournal::readAll(QList<qint64> *ends, bool *damaged)
{
    QList<QByteArray> payloads;
    if (damaged)
        *damaged = false;
    QFile file(m_path);
    if (!file.exists()) {
        m_size = 0;
        return payloads;
    }
    if (!file.open(QIODevice::ReadOnly))
        return payloads;
    const QByteArray bytes = file.readAll();
    file.close();
    const QList<qint64> found = recordEnds(bytes, &payloads, damaged);
    // With ends 41 and 82 in a file of 100 bytes, the last 18 are cut off. Damaged bytes before 82
    // stay in the file.
    const qint64 whole = found.isEmpty() ? 0 : found.constLast();
    if (ends)
        *ends = found;
    // truncate() compares with m_size when the file is already open, so it must hold the length
    // just read.
    m_size = bytes.size();
    if (whole < bytes.size())
        truncate(whole);
    return payloads;
}

QString WorkspaceJournal::keepAsideAndRewrite(const QList<QByteArray> &payloads)
{
    // Without a name for the kept file nothing is rewritten, and the journal stays as it was.
    const QString kept = platform::AtomicFile::keepAside(m_path);
    if (kept.isEmpty())
        return {};
    QByteArray bytes;
    for (const QByteArray &payload : payloads)
        bytes += frame(payload);
    close(); // the file is replaced: the next append opens the new one
    if (!platform::AtomicFile::write(m_path, bytes))
        return kept;
    m_size = bytes.size();
    return kept;
}

void WorkspaceJournal::moveAside()
{
    // An open descriptor would follow the moved file, and later records would land there.
    close();
    platform::AtomicFile::moveAside(m_path);
    m_size = 0;
}

bool WorkspaceJournal::truncate(qint64 size)
{
    // Cutting a missing file to nothing succeeds here without open(), which would create it.
    if (!QFileInfo::exists(m_path) && size == 0) {
        m_size = 0;
        return true;
    }
    if (!open())
        return false;
    if (m_size == size)
        return true;
    const bool ok = ::ftruncate(m_fd, size) == 0 && ::fdatasync(m_fd) == 0;
    if (ok)
        m_size = size;
    return ok;
}

} // namespace kestrove::model
