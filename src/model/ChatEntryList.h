#pragma once

#include "model/ChatEntry.h"

#include <QByteArrayView>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>

namespace kestrove::platform {
class MappedFile;
}

namespace kestrove::model {

// What one load of the stored list shares among its threads' stored transcripts.
struct StoredListState
{
    // Set when a transcript did not decode: the stored list is then kept aside before
    // it is first written over.
    std::atomic<bool> unreadableFound { false };
    std::atomic<bool> keptAside { false };
};

// Stored bytes together with the mapping they lie in, which stays mapped while this lives.
struct StoredBytes
{
    std::shared_ptr<const platform::MappedFile> file;
    QByteArrayView bytes;
};

// A thread's transcript as it lies in the stored list: the bytes of its JSON array, in
// the mapped file, decoded the first time something reads them. Decoding is thread-safe
// and happens once; the result (or the error) is kept for every copy of the thread.
//
// The bytes never change, but where they lie may: when the list is written anew they
// move to the new file, so that the old one, replaced and deleted, no longer holds its
// disk space. A reader holds what bytes() gives for as long as it reads.
class StoredEntries
{
public:
    // `count`, when known (the list's index keeps it), is how many entries the bytes hold:
    // what storedlist::countEntries() gives for them; -1 when not known.
    StoredEntries(std::shared_ptr<const platform::MappedFile> file, const char *begin,
        const char *end, std::shared_ptr<StoredListState> state, qsizetype count = -1);

    StoredBytes bytes() const;
    qsizetype size() const { return m_size; }
    // How many entries the bytes hold, without reading them; -1 when not known.
    qsizetype knownCount() const { return m_count; }
    // Decodes on the first call; empty when the bytes do not decode (see error()).
    const QList<ChatEntry> &entries() const;
    // Empty unless decoding failed. Decodes first if that has not happened yet.
    QString error() const;
    bool isDecoded() const { return m_decoded.load(std::memory_order_acquire); }
    // The same bytes, now at `bytes` in `file`: the file they lay in is let go once
    // nothing reads it. Bytes of another length are not taken.
    void moveTo(std::shared_ptr<const platform::MappedFile> file, QByteArrayView bytes) const;

    // Test hook: how many stored transcripts have been decoded in this process.
    static qint64 decodeCount();

private:
    void decode() const;

    mutable QMutex m_placeMutex; // guards the two below
    mutable std::shared_ptr<const platform::MappedFile> m_file;
    mutable const char *m_begin;
    const qsizetype m_size;
    const qsizetype m_count;
    std::shared_ptr<StoredListState> m_state;
    mutable QMutex m_mutex;
    mutable std::atomic<bool> m_decoded { false };
    mutable QList<ChatEntry> m_entries;
    mutable QString m_error;
};

// The transcript of a thread. Reads like a QList<ChatEntry>; a transcript that came from
// the stored list stays as its stored bytes until it is read (then decoded, once) or
// changed (then it becomes a list of its own). While it has not been changed a save
// copies its stored bytes instead of encoding it again.
//
// Any non-const access (operator[], begin(), append(), ...) counts as a change; read
// through a const reference, or list(), to keep the stored form.
class ChatEntryList
{
public:
    using value_type = ChatEntry;
    using size_type = qsizetype;
    using const_reference = const ChatEntry &;
    using reference = ChatEntry &;
    using const_iterator = QList<ChatEntry>::const_iterator;
    using iterator = QList<ChatEntry>::iterator;

    ChatEntryList() = default;
    ChatEntryList(const QList<ChatEntry> &list)
        : m_list(list)
    {
    }
    ChatEntryList(QList<ChatEntry> &&list)
        : m_list(std::move(list))
    {
    }
    ChatEntryList(std::initializer_list<ChatEntry> list)
        : m_list(list)
    {
    }
    ChatEntryList(const ChatEntryList &other);
    ChatEntryList(ChatEntryList &&other) noexcept;
    ChatEntryList &operator=(const ChatEntryList &other);
    ChatEntryList &operator=(ChatEntryList &&other) noexcept;
    ~ChatEntryList() = default;
    static ChatEntryList fromStored(std::shared_ptr<const StoredEntries> stored);

    // The entries, decoding stored bytes first. An undecodable transcript reads as empty.
    const QList<ChatEntry> &list() const { return m_stored ? m_stored->entries() : m_list; }
    operator const QList<ChatEntry> &() const { return list(); }
    // The list itself, for changes: from here on the transcript is no longer the stored one,
    // and every row counts as changed (see editRows() for a change that says which).
    QList<ChatEntry> &edit();

    // Still the stored bytes, unchanged (decoded or not).
    bool isStored() const { return m_stored != nullptr; }
    // The stored bytes while isStored(), else empty.
    StoredBytes storedBytes() const { return m_stored ? m_stored->bytes() : StoredBytes(); }
    // True unless stored bytes are still waiting to be decoded.
    bool isDecoded() const { return !m_stored || m_stored->isDecoded(); }
    // Why the stored bytes did not decode; empty when they did (or there are none).
    QString decodeError() const { return m_stored ? m_stored->error() : QString(); }
    const StoredEntries *stored() const { return m_stored.get(); }

    qsizetype size() const { return list().size(); }
    qsizetype count() const { return list().size(); }
    qsizetype length() const { return list().size(); }
    bool isEmpty() const { return list().isEmpty(); }
    bool empty() const { return list().isEmpty(); }
    const ChatEntry &at(qsizetype i) const { return list().at(i); }
    const ChatEntry &operator[](qsizetype i) const { return list().at(i); }
    const ChatEntry &first() const { return list().first(); }
    const ChatEntry &last() const { return list().last(); }
    const ChatEntry &constFirst() const { return list().constFirst(); }
    const ChatEntry &constLast() const { return list().constLast(); }
    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    const_iterator cbegin() const { return list().cbegin(); }
    const_iterator cend() const { return list().cend(); }
    const_iterator constBegin() const { return list().constBegin(); }
    const_iterator constEnd() const { return list().constEnd(); }
    QList<ChatEntry> mid(qsizetype pos, qsizetype length = -1) const
    {
        return list().mid(pos, length);
    }
    QList<ChatEntry> first(qsizetype n) const { return list().first(n); }
    QList<ChatEntry> last(qsizetype n) const { return list().last(n); }

    ChatEntry &operator[](qsizetype i) { return changeFrom(i)[i]; }
    ChatEntry &first() { return changeFrom(0).first(); }
    ChatEntry &last() { return changeFrom(size() - 1).last(); }
    iterator begin() { return edit().begin(); }
    iterator end() { return edit().end(); }
    void append(const ChatEntry &entry) { changeFrom(size()).append(entry); }
    void append(ChatEntry &&entry) { changeFrom(size()).append(std::move(entry)); }
    void append(const QList<ChatEntry> &entries) { changeFrom(size()).append(entries); }
    void push_back(const ChatEntry &entry) { changeFrom(size()).append(entry); }
    void prepend(const ChatEntry &entry) { changeFrom(0).prepend(entry); }
    void insert(qsizetype i, const ChatEntry &entry) { changeFrom(i).insert(i, entry); }
    void removeAt(qsizetype i) { changeFrom(i).removeAt(i); }
    void removeFirst() { changeFrom(0).removeFirst(); }
    void removeLast() { changeFrom(size() - 1).removeLast(); }
    ChatEntry takeLast() { return changeFrom(size() - 1).takeLast(); }
    void remove(qsizetype i, qsizetype n = 1) { changeFrom(i).remove(i, n); }
    void resize(qsizetype n) { changeFrom(std::min(n, size())).resize(n); }
    void reserve(qsizetype n) { rows().reserve(n); }
    void clear()
    {
        m_stored.reset();
        m_list.clear();
        lowerUnchanged(0);
    }

    // Changes the list through `apply`, which returns the lowest row it changed (the size
    // when it changed none): unlike edit(), the rows above it still count as unchanged.
    template <typename Apply> void editRows(Apply &&apply)
    {
        QList<ChatEntry> &list = rows();
        lowerUnchanged(apply(list));
    }

    // What a save has already handed over of this list: the mark it was handed under
    // (0 when never) and how many leading rows are as they were then. Copies keep both,
    // so a change made through a copy and assigned back counts from the same mark. A list
    // decoded from stored bytes starts under the stored bytes' own mark (storedMark()).
    struct Handed
    {
        quint64 mark = 0;
        qsizetype unchangedRows = 0;
    };
    Handed handed() const;
    // Notes that the list, as it is now, was handed over under `mark` (an even number).
    // Only the thread that changes the list calls this; others may read the list meanwhile.
    void markHanded(quint64 mark) const;
    // The mark of a list decoded from `stored` (an odd number).
    static quint64 storedMark(const StoredEntries *stored)
    {
        return quint64(reinterpret_cast<quintptr>(stored)) | 1u;
    }
    ChatEntryList &operator<<(const ChatEntry &entry)
    {
        append(entry);
        return *this;
    }
    ChatEntryList &operator+=(const ChatEntry &entry)
    {
        append(entry);
        return *this;
    }

    bool operator==(const ChatEntryList &other) const { return list() == other.list(); }
    friend bool operator==(const ChatEntryList &a, const QList<ChatEntry> &b)
    {
        return a.list() == b;
    }

private:
    // The list for a change that says itself which rows it changes.
    QList<ChatEntry> &rows();
    QList<ChatEntry> &changeFrom(qsizetype row)
    {
        QList<ChatEntry> &list = rows();
        lowerUnchanged(row);
        return list;
    }
    void lowerUnchanged(qsizetype row) const;

    QList<ChatEntry> m_list;
    std::shared_ptr<const StoredEntries> m_stored;
    // Atomic because the writer thread may copy a list (reading both) that the owning thread
    // marks at the same time; each is read and written whole, relaxed.
    mutable std::atomic<quint64> m_handedMark { 0 };
    mutable std::atomic<qsizetype> m_unchangedRows { 0 };
};

} // namespace kestrove::model
