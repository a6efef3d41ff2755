/*
 * Keeps a transcript as bytes in a mapped file until something needs its entries, then decodes it
 * once and shares the result among all copies. The first change takes the entries into a list of
 * its own and drops the stored form. From then on a mark and a count of leading unchanged rows
 * tell a save how much it has already handed over.
 */
#include "model/ChatEntryList.h"

#include "model/StoredListReader.h"
#include "platform/MappedFile.h"

namespace kestrove::model {

namespace {
std::atomic<qint64> g_decodeCount { 0 };
}

StoredEntries::StoredEntries(std::shared_ptr<const platform::MappedFile> file, const char *begin,
    const char *end, std::shared_ptr<StoredListState> state, qsizetype count)
    : m_file(std::move(file))
    , m_begin(begin)
    , m_size(end - begin)
    , m_count(count)
    , m_state(std::move(state))
{
}

StoredBytes StoredEntries::bytes() const
{
    // File and pointer are copied under one lock, so a concurrent moveTo() cannot pair the new
    // file with the old address. The returned file pointer then keeps the mapping alive.
    QMutexLocker lock(&m_placeMutex);
    return { m_file, QByteArrayView(m_begin, m_size) };
}

void StoredEntries::moveTo(
    std::shared_ptr<const platform::MappedFile> file, QByteArrayView bytes) const
{
    // The size is fixed for the object's life and read without a lock, so bytes of another length
    // are refused and the old place stays.
    if (!file || bytes.size() != m_size)
        return;
    std::shared_ptr<const platform::MappedFile> previous;
    QMutexLocker lock(&m_placeMutex);
    previous = std::exchange(m_file, std::move(file));
    m_begin = bytes.data();
    lock.unlock();
    // `previous` is let go here, outside the lock: the last one unmaps the old file.
}

void StoredEntries::decode() const
{
    if (m_decoded.load(std::memory_order_acquire))
        return;
    QMutexLocker lock(&m_mutex);
    // Checked again because another thread may have finished decoding while this one waited for
    // the lock.
    if (m_decoded.load(std::memory_order_relaxed))
        return;
    QString error;
    // Held in a local until decoding ends, so a moveTo() meanwhile cannot unmap the bytes being
    // read. The place lock is taken inside the decoding lock here; taking them the other way round
    // elsewhere could deadlock.
    const StoredBytes held = bytes();
    if (auto entries = storedlist::decodeEntries(
            held.bytes.data(), held.bytes.data() + held.bytes.size(), &error)) {
        m_entries = std::move(*entries);
    } else {
        // The fallback text keeps the error non-empty, since an empty one means that decoding
        // succeeded.
        m_error = error.isEmpty() ? QStringLiteral("ChatThread.entries: unreadable") : error;
        if (m_state)
            m_state->unreadableFound.store(true);
    }
    g_decodeCount.fetch_add(1);
    // Must come last: the release pairs with the acquire above, so a thread that sees true also
    // sees the finished entries and error. Neither is written again, which lets entries() return a
    // reference without a lock. A failure sets it too and is not retried.
    m_decoded.store(true, std::memory_order_release);
}

const QList<ChatEntry> &StoredEntries::entries() const
{
    decode();
    return m_entries;
}

QString StoredEntries::error() const
{
    decode();
    return m_error;
}

qint64 StoredEntries::decodeCount()
{
    return g_decodeCount.load();
}

ChatEntryList ChatEntryList::fromStored(std::shared_ptr<const StoredEntries> stored)
{
    ChatEntryList list;
    list.m_stored = std::move(stored);
    return list;
}

ChatEntryList::ChatEntryList(const ChatEntryList &other)
    : m_list(other.m_list)
    , m_stored(other.m_stored)
    , m_handedMark(other.m_handedMark.load(std::memory_order_relaxed))
    , m_unchangedRows(other.m_unchangedRows.load(std::memory_order_relaxed))
{
}

ChatEntryList::ChatEntryList(ChatEntryList &&other) noexcept
    : m_list(std::move(other.m_list))
    , m_stored(std::move(other.m_stored))
    , m_handedMark(other.m_handedMark.load(std::memory_order_relaxed))
    , m_unchangedRows(other.m_unchangedRows.load(std::memory_order_relaxed))
{
}

ChatEntryList &ChatEntryList::operator=(const ChatEntryList &other)
{
    if (this != &other) {
        m_list = other.m_list;
        m_stored = other.m_stored;
        m_handedMark.store(
            other.m_handedMark.load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_unchangedRows.store(
            other.m_unchangedRows.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    return *this;
}

ChatEntryList &ChatEntryList::operator=(ChatEntryList &&other) noexcept
{
    if (this != &other) {
        m_list = std::move(other.m_list);
        m_stored = std::move(other.m_stored);
        m_handedMark.store(
            other.m_handedMark.load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_unchangedRows.store(
            other.m_unchangedRows.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    return *this;
}

QList<ChatEntry> &ChatEntryList::rows()
{
    if (m_stored) {
        // Decoded and not yet changed, the rows are the stored bytes' own: a save may
        // hand over only what changes from here on.
        m_list = m_stored->entries();
        // Has to be taken before the reset below, as it is built from the object's address with
        // the lowest bit set: 0x1000 gives 0x1001. Being odd, it cannot equal an even mark given
        // by a save.
        m_handedMark.store(storedMark(m_stored.get()), std::memory_order_relaxed);
        m_unchangedRows.store(m_list.size(), std::memory_order_relaxed);
        m_stored.reset();
    }
    return m_list;
}

QList<ChatEntry> &ChatEntryList::edit()
{
    QList<ChatEntry> &list = rows();
    lowerUnchanged(0);
    return list;
}

void ChatEntryList::lowerUnchanged(qsizetype row) const
{
    // last() and removeLast() on an empty list pass -1, which becomes 0 here.
    row = std::max<qsizetype>(row, 0);
    // The count only goes down: with 10 unchanged rows, a change at row 7 leaves 7, and a later
    // append at row 10 keeps it at 7.
    if (row < m_unchangedRows.load(std::memory_order_relaxed))
        m_unchangedRows.store(row, std::memory_order_relaxed);
}

ChatEntryList::Handed ChatEntryList::handed() const
{
    return { m_handedMark.load(std::memory_order_relaxed),
        m_unchangedRows.load(std::memory_order_relaxed) };
}

void ChatEntryList::markHanded(quint64 mark) const
{
    m_handedMark.store(mark, std::memory_order_relaxed);
    // Reads through list(), so a transcript still in its stored form is decoded by this call.
    m_unchangedRows.store(list().size(), std::memory_order_relaxed);
}

} // namespace kestrove::model
