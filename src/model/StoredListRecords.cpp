/*
 * Turns the workspace list into a compact run of little-endian bytes and back, leaving out the
 * transcripts, which stay as spans of the mapped list file. Packing walks workspaces, their
 * threads and the threads' records depth first, appending to one buffer; unpacking reads the same
 * fields in the same order, so each pack function and its unpack counterpart must change together,
 * as nothing in the bytes names a field. Both sides keep a sticky `ok` flag that is looked at once
 * more at the end, and a failure gives no partial result. Threads are matched to transcript spans
 * purely by their order in the walk.
 */
#include "model/StoredListRecords.h"

#include "platform/MappedFile.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace kestrove::model::storedlist {

namespace {

// Text is copied as raw UTF-16 units in the machine's own byte order, so packing and unpacking
// both decline to run on a big-endian machine rather than swap each unit.
constexpr bool kLittleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
// Stands in the length field of a text to mark a null string, which keeps it apart from an empty
// one (length 0). Real lengths must therefore stay below it.
constexpr quint32 kNullText = 0xffffffffu;
// The tags of a date and of an optional value.
constexpr quint8 kNullDate = 0;
constexpr quint8 kUtcDate = 1;
// Differs from both date tags, so an optional date needs a single tag byte: 0 null, 1 UTC, 2
// absent. For the other optional values, 1 means present.
constexpr quint8 kAbsent = 2;
// Takes the place of the value's own byte, so an optional enumeration is one byte long with no
// separate tag.
constexpr quint8 kAbsentEnumeration = 0xff;

// Appends values to `out`. A value the format cannot hold clears `ok` but writing goes on, so the
// bytes mean something only if `ok` is still true at the end.
class Packer
{
public:
    QByteArray out;
    bool ok = true;
    // How many entries each transcript holds, in the order of the index's spans (-1, or
    // none at all, when not known).
    const std::vector<qsizetype> *counts = nullptr;
    // Index into `counts` of the next thread's transcript. It runs across all workspaces and is
    // not reset between them.
    size_t nextCount = 0;

    void bytes(const void *p, qsizetype n) { out.append(static_cast<const char *>(p), n); }
    void u8(quint8 value) { out.append(char(value)); }
    void u32(quint32 value)
    {
        value = qToLittleEndian(value);
        bytes(&value, 4);
    }
    void i64(qint64 value)
    {
        value = qToLittleEndian(value);
        bytes(&value, 8);
    }
    void boolean(bool value) { u8(value ? 1 : 0); }
    // Writes the length of a text, list or map. A length of 0xffffffff or more would be cut short
    // or read as the null mark, so it fails the packing.
    void count(qsizetype n)
    {
        if (n >= qsizetype(kNullText))
            ok = false;
        u32(quint32(n));
    }
    // Layout is a four-byte count of UTF-16 units, then two bytes for each unit: "ab" takes 4 + 4
    // = 8 bytes, while a null or empty string takes 4.
    void text(const QString &s)
    {
        if (s.isNull())
            return u32(kNullText);
        count(s.size());
        bytes(s.utf16(), s.size() * 2);
    }
    // The tag comes before the text's own length, so absent, null and empty remain three different
    // states.
    void text(const std::optional<QString> &s)
    {
        u8(s ? 1 : kAbsent);
        if (s)
            text(*s);
    }
    // Always 16 bytes with no tag: 4 + 2 + 2 for the numeric parts, then the last 8 bytes as they
    // are. The lower bounds of 16 used when reading lists rest on this.
    void uuid(const QUuid &id)
    {
        u32(id.data1);
        const quint16 words[2] = { qToLittleEndian(id.data2), qToLittleEndian(id.data3) };
        bytes(words, 4);
        bytes(id.data4, 8);
    }
    void uuid(const std::optional<QUuid> &id)
    {
        u8(id ? 1 : kAbsent);
        if (id)
            uuid(*id);
    }
    void date(const QDateTime &d)
    {
        if (d.isNull())
            return u8(kNullDate);
        // Only milliseconds since the epoch are written, so a date in another time spec would come
        // back as UTC. Such a date, or an invalid one that is not null, fails the packing instead.
        if (!d.isValid() || d.timeSpec() != Qt::UTC)
            ok = false;
        u8(kUtcDate);
        i64(d.toMSecsSinceEpoch());
    }
    void date(const std::optional<QDateTime> &d)
    {
        if (!d)
            return u8(kAbsent);
        date(*d);
    }
    void integer(const std::optional<qint64> &n)
    {
        u8(n ? 1 : kAbsent);
        if (n)
            i64(*n);
    }
    // One byte for each value. 0xff is refused along with anything larger, because it already
    // means an absent optional enumeration.
    template <typename E> void enumeration(E value)
    {
        const auto raw = qint64(value);
        if (raw < 0 || raw >= kAbsentEnumeration)
            ok = false;
        u8(quint8(raw));
    }
    template <typename E> void enumeration(const std::optional<E> &value)
    {
        if (!value)
            return u8(kAbsentEnumeration);
        enumeration(*value);
    }
    void map(const std::optional<QMap<QString, QString>> &m)
    {
        u8(m ? 1 : kAbsent);
        if (!m)
            return;
        count(m->size());
        for (auto it = m->cbegin(); it != m->cend(); ++it) {
            text(it.key());
            text(it.value());
        }
    }
    // Writes the count first, then hands this same packer to `each` for every item, so nested
    // lists land inside their parent's bytes.
    template <typename T, typename Each> void list(const QList<T> &items, Each each)
    {
        count(items.size());
        for (const T &item : items)
            each(*this, item);
    }
};

void packAttachment(Packer &p, const ChatAttachment &a)
{
    p.uuid(a.id);
    p.text(a.displayName);
    p.text(a.path);
    p.enumeration(a.kind);
    p.text(a.contentType);
    p.integer(a.byteCount);
}

void packCheckpoint(Packer &p, const WorkspaceCheckpoint &c)
{
    p.uuid(c.id);
    p.text(c.label);
    p.enumeration(c.kind);
    p.date(c.createdAt);
    p.text(c.baseRevision);
    p.text(c.archivePath);
    p.i64(c.conversationEntryCount);
    p.text(c.sourceMessageID);
    p.i64(c.changedFileCount);
}

void packQueuedPrompt(Packer &p, const QueuedPrompt &q)
{
    p.uuid(q.id);
    p.text(q.text);
    p.list(q.attachments, packAttachment);
    p.date(q.createdAt);
}

void packRun(Packer &p, const RunRecord &r)
{
    p.uuid(r.id);
    p.text(r.prompt);
    p.enumeration(r.provider);
    p.text(r.modelID);
    p.text(r.effort);
    p.enumeration(r.status);
    p.text(r.statusMessage);
    p.text(r.routingReason);
    p.date(r.startedAt);
    p.date(r.updatedAt);
    p.date(r.lastActivityAt);
    p.date(r.completedAt);
}

// The order here is the format: unpackThread() reads these fields in exactly this sequence.
// Optional parts are announced by a tag, so a thread without an imported session spends one byte
// on it.
void packThread(Packer &p, const ChatThread &t)
{
    p.uuid(t.id);
    p.text(t.title);
    p.text(t.sessionId);
    p.map(t.providerSessionIDs);
    p.map(t.providerModelIDs);
    p.map(t.providerEfforts);
    p.enumeration(t.lastProvider);
    p.u8(t.importedSession ? 1 : kAbsent);
    if (const auto &s = t.importedSession) {
        p.enumeration(s->provider);
        p.text(s->sessionID);
        p.text(s->sourceLabel);
        p.enumeration(s->activity);
        p.date(s->importedAt);
        p.date(s->lastSeenAt);
    }
    p.text(t.draftText);
    p.list(t.draftAttachments, packAttachment);
    p.enumeration(t.workspaceMode);
    p.text(t.isolatedWorkspacePath);
    p.list(t.checkpoints, packCheckpoint);
    p.enumeration(t.preferredProvider);
    p.enumeration(t.nextMessageProvider);
    p.uuid(t.comparisonGroupID);
    // The transcript is the index's next span, as every transcript decodeRecords() gives
    // is one of the list file's: nothing of it is kept here.
    if (!t.entries.isStored())
        p.ok = false;
    // Moves on for each thread even when no count is known, so that later threads still meet their
    // own. A missing or negative count is written as absent.
    const size_t at = p.nextCount++;
    const qsizetype count = p.counts && at < p.counts->size() ? (*p.counts)[at] : -1;
    p.integer(count >= 0 ? std::optional<qint64>(count) : std::nullopt);
    p.list(t.queuedPrompts, packQueuedPrompt);
    p.list(t.runs, packRun);
    p.date(t.createdAt);
    p.date(t.updatedAt);
    p.boolean(t.isPinned);
    p.boolean(t.isArchived);
}

// The values an enumeration has, as a mask of their numbers: any other number is damage.
template <typename E> quint64 validMask()
{
    // Built once for each enumeration type. Values numbered 0, 1 and 2 give the mask 0b111, so a
    // stored 3 finds its bit clear and is refused.
    static const quint64 mask = [] {
        quint64 bits = 0;
        for (const E value : allCases<E>()) {
            const auto raw = qint64(value);
            if (raw >= 0 && raw < 64)
                bits |= quint64(1) << raw;
        }
        return bits;
    }();
    return mask;
}

// Reads forward from `p` towards `end`. Once `ok` is false, has() refuses every request, so later
// reads return zero or empty values without moving; callers can read a whole record and check `ok`
// afterwards.
class Unpacker
{
public:
    const char *p;
    const char *end;
    bool ok = true;

    // Must come before any read through `p`. It compares the bytes left with `n` instead of
    // forming `p + n`, which could point far beyond the buffer.
    bool has(qint64 n)
    {
        if (ok && end - p >= n)
            return true;
        ok = false;
        return false;
    }
    quint8 u8() { return has(1) ? quint8(*p++) : 0; }
    quint32 u32()
    {
        if (!has(4))
            return 0;
        const quint32 value = qFromLittleEndian<quint32>(p);
        p += 4;
        return value;
    }
    qint64 i64()
    {
        if (!has(8))
            return 0;
        const qint64 value = qFromLittleEndian<qint64>(p);
        p += 8;
        return value;
    }
    bool boolean()
    {
        const quint8 value = u8();
        if (value > 1)
            ok = false;
        return value == 1;
    }
    // A count of items each at least `least` bytes long.
    qsizetype count(qint64 least = 1)
    {
        const quint32 n = u32();
        if (!has(qint64(n) * least))
            return 0;
        return qsizetype(n);
    }
    // The tag of an optional value: whether it is there.
    bool present()
    {
        const quint8 tag = u8();
        if (tag != 1 && tag != kAbsent)
            ok = false;
        return tag == 1;
    }
    // The null mark is tested before the length check, as it stands for no bytes at all. Otherwise
    // the units are checked to be there before the string is allocated.
    QString text()
    {
        const quint32 n = u32();
        if (n == kNullText || !has(qint64(n) * 2))
            return {};
        QString s(qsizetype(n), Qt::Uninitialized);
        std::memcpy(s.data(), p, size_t(n) * 2);
        p += qint64(n) * 2;
        return s;
    }
    std::optional<QString> optionalText()
    {
        if (!present())
            return std::nullopt;
        return text();
    }
    QUuid uuid()
    {
        if (!has(16))
            return {};
        const quint32 l = qFromLittleEndian<quint32>(p);
        const quint16 w1 = qFromLittleEndian<quint16>(p + 4);
        const quint16 w2 = qFromLittleEndian<quint16>(p + 6);
        const auto *b = reinterpret_cast<const uchar *>(p + 8);
        p += 16;
        return QUuid(l, w1, w2, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    }
    std::optional<QUuid> optionalUuid()
    {
        if (!present())
            return std::nullopt;
        return uuid();
    }
    // Made the way fromReferenceSeconds() makes the dates read from the list's text.
    QDateTime dateAfter(quint8 tag)
    {
        if (tag == kNullDate)
            return {};
        if (tag != kUtcDate) {
            ok = false;
            return {};
        }
        static const QDateTime utc = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        QDateTime date = utc;
        date.setMSecsSinceEpoch(i64());
        return date;
    }
    QDateTime date() { return dateAfter(u8()); }
    std::optional<QDateTime> optionalDate()
    {
        const quint8 tag = u8();
        if (tag == kAbsent)
            return std::nullopt;
        return dateAfter(tag);
    }
    std::optional<qint64> optionalInteger()
    {
        if (!present())
            return std::nullopt;
        return i64();
    }
    // Accepts only numbers that the enumeration really has. The test for 64 comes first because
    // shifting a 64-bit value by 64 or more is undefined.
    template <typename E> E enumeration()
    {
        const quint8 raw = u8();
        if (raw >= 64 || !(validMask<E>() & (quint64(1) << raw))) {
            ok = false;
            return E {};
        }
        return E(raw);
    }
    template <typename E> std::optional<E> optionalEnumeration()
    {
        // Looks at the byte without consuming it, since any value but the absent mark is the
        // enumeration itself and is read again by enumeration().
        if (has(1) && quint8(*p) == kAbsentEnumeration) {
            ++p;
            return std::nullopt;
        }
        return enumeration<E>();
    }
    std::optional<QMap<QString, QString>> map()
    {
        if (!present())
            return std::nullopt;
        QMap<QString, QString> m;
        // Each pair takes at least 8 bytes: two texts of nothing but their four-byte lengths.
        const qsizetype n = count(8);
        for (qsizetype i = 0; i < n && ok; ++i) {
            QString key = text();
            QString value = text();
            // Written in the map's order, so each goes after the last.
            m.insert(m.cend(), std::move(key), std::move(value));
        }
        return m;
    }
    // `least` is the smallest size of one item, which bounds the memory reserved for a damaged
    // count. The loop stops at the first item that fails, and the short list is dropped later with
    // the rest of the result.
    template <typename T, typename Each> QList<T> list(qint64 least, Each each)
    {
        const qsizetype n = count(least);
        QList<T> items;
        if (n == 0)
            return items;
        items.reserve(n);
        for (qsizetype i = 0; i < n && ok; ++i)
            items.append(each(*this));
        return items;
    }
};

// Mirrors packAttachment(). The fields are read as separate statements because their order must
// match the bytes.
ChatAttachment unpackAttachment(Unpacker &u)
{
    ChatAttachment a;
    a.id = u.uuid();
    a.displayName = u.text();
    a.path = u.text();
    a.kind = u.enumeration<ChatAttachmentKind>();
    a.contentType = u.optionalText();
    a.byteCount = u.optionalInteger();
    return a;
}

WorkspaceCheckpoint unpackCheckpoint(Unpacker &u)
{
    WorkspaceCheckpoint c;
    c.id = u.uuid();
    c.label = u.text();
    c.kind = u.enumeration<WorkspaceCheckpointKind>();
    c.createdAt = u.date();
    c.baseRevision = u.optionalText();
    c.archivePath = u.text();
    c.conversationEntryCount = u.i64();
    c.sourceMessageID = u.optionalText();
    c.changedFileCount = u.i64();
    return c;
}

QueuedPrompt unpackQueuedPrompt(Unpacker &u)
{
    QueuedPrompt q;
    q.id = u.uuid();
    q.text = u.text();
    q.attachments = u.list<ChatAttachment>(16, unpackAttachment);
    q.createdAt = u.date();
    return q;
}

RunRecord unpackRun(Unpacker &u)
{
    RunRecord r;
    r.id = u.uuid();
    r.prompt = u.text();
    r.provider = u.optionalEnumeration<AgentProvider>();
    r.modelID = u.optionalText();
    r.effort = u.optionalText();
    r.status = u.enumeration<RunRecordStatus>();
    r.statusMessage = u.optionalText();
    r.routingReason = u.optionalText();
    r.startedAt = u.date();
    r.updatedAt = u.date();
    r.lastActivityAt = u.optionalDate();
    r.completedAt = u.optionalDate();
    return r;
}

// What unpackThread() needs for handing out transcripts. It holds references, so it must not
// outlive the arguments of unpackRecords(); `next` is shared by the threads of all workspaces.
struct Transcripts
{
    const std::shared_ptr<const platform::MappedFile> &file;
    const std::shared_ptr<StoredListState> &state;
    const std::vector<EntriesSpan> &spans;
    size_t next = 0;
};

ChatThread unpackThread(Unpacker &u, Transcripts &transcripts)
{
    ChatThread t;
    t.id = u.uuid();
    t.title = u.text();
    t.sessionId = u.optionalText();
    t.providerSessionIDs = u.map();
    t.providerModelIDs = u.map();
    t.providerEfforts = u.map();
    t.lastProvider = u.optionalEnumeration<AgentProvider>();
    if (u.present()) {
        ImportedSessionReference s;
        s.provider = u.enumeration<AgentProvider>();
        s.sessionID = u.text();
        s.sourceLabel = u.text();
        s.activity = u.enumeration<ExternalSessionActivity>();
        s.importedAt = u.date();
        s.lastSeenAt = u.date();
        t.importedSession = std::move(s);
    }
    t.draftText = u.optionalText();
    t.draftAttachments = u.list<ChatAttachment>(16, unpackAttachment);
    t.workspaceMode = u.enumeration<TaskWorkspaceMode>();
    t.isolatedWorkspacePath = u.optionalText();
    t.checkpoints = u.list<WorkspaceCheckpoint>(16, unpackCheckpoint);
    t.preferredProvider = u.optionalEnumeration<AgentProvider>();
    t.nextMessageProvider = u.optionalEnumeration<AgentProvider>();
    t.comparisonGroupID = u.optionalUuid();
    // Takes a span only while the thread has read well so far. Running out of spans means that the
    // records hold more threads than the index has transcripts, which fails the list.
    if (u.ok) {
        if (transcripts.next >= transcripts.spans.size()) {
            u.ok = false;
        } else {
            const EntriesSpan &span = transcripts.spans[transcripts.next++];
            const char *data = transcripts.file->data();
            // An array of n entries is at least 2n + 1 bytes long ("[1,2]"): a count it
            // cannot hold is damage.
            const std::optional<qint64> count = u.optionalInteger();
            // For "[1,2]" the span is 5 bytes, so at most (5 - 1) / 2 = 2 entries; for "[]" it is
            // (2 - 1) / 2 = 0.
            if (count && (*count < 0 || *count > (span.second - span.first - 1) / 2))
                u.ok = false;
            // Only pointers into the mapped file are made here; no byte of the transcript is read.
            // A count of -1 stands for one that is not known.
            t.entries = ChatEntryList::fromStored(
                std::make_shared<StoredEntries>(transcripts.file, data + span.first,
                    data + span.second, transcripts.state, count ? qsizetype(*count) : -1));
        }
    }
    t.queuedPrompts = u.list<QueuedPrompt>(16, unpackQueuedPrompt);
    t.runs = u.list<RunRecord>(16, unpackRun);
    t.createdAt = u.date();
    t.updatedAt = u.date();
    t.isPinned = u.boolean();
    t.isArchived = u.boolean();
    return t;
}

} // namespace

// An empty result means failure. It cannot be confused with an empty list, which packs to the four
// bytes of its zero count.
QByteArray packRecords(const QList<Workspace> &list, const std::vector<qsizetype> &counts)
{
    if constexpr (!kLittleEndian)
        return {};
    Packer p;
    p.counts = &counts;
    p.count(list.size());
    for (const Workspace &w : list) {
        p.uuid(w.id);
        p.text(w.name);
        p.text(w.path);
        p.list(w.threads, packThread);
        p.boolean(w.isPinned);
    }
    if (!p.ok)
        return {};
    return p.out;
}

std::optional<QList<Workspace>> unpackRecords(
    const std::shared_ptr<const platform::MappedFile> &file,
    const std::shared_ptr<StoredListState> &state, QByteArrayView packed,
    const std::vector<EntriesSpan> &spans)
{
    if constexpr (!kLittleEndian)
        return std::nullopt;
    // The spans are trusted only within the file.
    const bool usable = file && std::all_of(spans.begin(), spans.end(), [&](const EntriesSpan &s) {
        // Two bytes is the least an array can take, "[]". The offsets become pointers in
        // unpackThread() without a further check, so a span outside the file has to be refused
        // here.
        return s.first >= 0 && s.second - s.first >= 2 && s.second <= file->size();
    });
    if (!usable)
        return std::nullopt;
    Unpacker u { packed.data(), packed.data() + packed.size() };
    Transcripts transcripts { file, state, spans };
    QList<Workspace> workspaces;
    // Every workspace starts with its 16-byte id, so the count, and with it the memory reserved
    // below, cannot exceed a sixteenth of the bytes left.
    const qsizetype count = u.count(16);
    workspaces.reserve(count);
    for (qsizetype i = 0; i < count && u.ok; ++i) {
        Workspace w;
        w.id = u.uuid();
        w.name = u.text();
        w.path = u.text();
        w.threads
            = u.list<ChatThread>(16, [&](Unpacker &in) { return unpackThread(in, transcripts); });
        w.isPinned = u.boolean();
        workspaces.append(std::move(w));
    }
    // Bytes left over, or a transcript of the index no thread stands for: not this list's.
    if (!u.ok || u.p != u.end || transcripts.next != spans.size())
        return std::nullopt;
    return workspaces;
}

} // namespace kestrove::model::storedlist
