#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace kestrove::model {

// An append-only file of records beside the stored workspace list. Each record is framed
// as a header line ("KJ1 <length> <checksum>\n", both in hexadecimal) and its payload
// followed by "\n", so a record cut off by a crash, or one whose bytes were damaged, is
// told from a whole one. Appends are flushed to disk before they count as written.
//
// Not thread-safe: the workspace store calls it under its write lock.
class WorkspaceJournal
{
public:
    explicit WorkspaceJournal(QString path);
    ~WorkspaceJournal();
    WorkspaceJournal(const WorkspaceJournal &) = delete;
    WorkspaceJournal &operator=(const WorkspaceJournal &) = delete;

    QString path() const { return m_path; }

    // Appends one record and waits until it is on disk. False when it could not be
    // written whole; the file is then cut back to the records before it.
    bool append(const QByteArray &payload);

    // The payloads of the whole records in the file, in order. Damaged bytes between
    // whole records are passed over (`damaged` then says so); a tail that is not a whole
    // record (a write cut off, damaged bytes) is cut from the file, so the next append
    // follows the last whole record.
    // `ends`, when given, receives the offset at which each of those records ends.
    QList<QByteArray> readAll(QList<qint64> *ends = nullptr, bool *damaged = nullptr);

    // Keeps the file as it is aside ("<name>.corrupt-<time>") and puts `payloads` in its
    // place, framed: what could not be read stays with the user, and the next start does
    // not meet it again. Returns where the file was kept (empty when it could not be; the
    // file is then left as it is).
    QString keepAsideAndRewrite(const QList<QByteArray> &payloads);

    // The errno of the last append that failed (0 after one that succeeded).
    int lastError() const { return m_lastError; }

    // Cuts the file to `size` bytes (a record found unusable by its reader, say).
    bool truncate(qint64 size);
    // Empties the file once its records are in the stored list.
    bool clear() { return truncate(0); }

    // Keeps the file aside ("<name>.corrupt-<time>") with the list it belongs to; the
    // next append starts a new file.
    void moveAside();

    // Bytes in the file as last written or read.
    qint64 size() const { return m_size; }

    // The framed form of one payload, as append() writes it.
    static QByteArray frame(const QByteArray &payload);
    // The size of that form, without making it (its header holds a checksum of the payload).
    static qint64 framedSize(qsizetype payloadSize);
    // The offsets at which each whole record of `bytes` ends, in order.
    // Damaged bytes between whole records are passed over and set `damaged`.
    static QList<qint64> recordEnds(
        const QByteArray &bytes, QList<QByteArray> *payloads = nullptr, bool *damaged = nullptr);

private:
    bool open();
    void close();

    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    int m_lastError = 0;
};

} // namespace kestrove::model
