#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

namespace kestrove::remote {

// The ids of the messages the host accepted lately, so that a frame recorded off the
// network and sent again is not run twice. The memory holds at most 2,048 ids; the one
// that would make it 2,049 cuts it back to the newest 1,024. The newest 2,048 ids are also
// kept in a file (mode 0600) so that a restart of the host does not forget them; it is
// written on a pool thread, so neither the main thread nor the network thread waits for
// the disk. A file that cannot be read as such a list is logged, set aside and replaced,
// and the memory starts empty. Not thread-safe: the server uses it on its own thread only.
class RemoteRecentIDs
{
public:
    static constexpr int kLimit = 2048;
    static constexpr int kKeep = 1024;
    static constexpr int kStored = 2048;

    // Loads the ids kept at `path`; an empty path keeps them in memory only.
    explicit RemoteRecentIDs(QString path = {});
    // Waits for the write in flight, so that a host that stops and starts again reads the
    // ids it accepted last, and no pool thread writes into a folder after its owner is gone.
    ~RemoteRecentIDs();
    RemoteRecentIDs(RemoteRecentIDs &&) = default;
    RemoteRecentIDs &operator=(RemoteRecentIDs &&other);

    // Records the id and returns true when it was not known; false for a repeat.
    bool insert(const QString &id);
    bool contains(const QString &id) const;
    int size() const { return int(m_order.size()); }

    // Hands the newest ids, when they changed since the last call, to a writer on a pool
    // thread; returns at once. Writes that pile up while one runs collapse into the last.
    void save();
    // Blocks until every handed-over write is on disk.
    void waitUntilWritten();

    // What the file holds, oldest first (tests).
    static QStringList readStored(const QString &path, QString *problem = nullptr);

private:
    // Ids are kept as sent up to 64 characters, longer ones as a digest, so the file has
    // a fixed bound whatever a client sends.
    static QString key(const QString &id);

    struct Writer;

    QString m_path;
    std::shared_ptr<Writer> m_writer;
    std::deque<QString> m_order;
    QSet<QString> m_set;
    std::deque<QString> m_stored;
    bool m_dirty = false;
};

} // namespace kestrove::remote
