#include "model/WorkspaceStore.h"

#include "model/DateCoding.h"
#include "model/JsonTextWriter.h"
#include "model/StoredKeys.h"
#include "model/StoredListIndex.h"
#include "model/StoredListReader.h"
#include "model/StoredListRecords.h"
#include "model/Uuid.h"
#include "platform/AtomicFile.h"
#include "platform/HeapWarming.h"
#include "platform/KeptAside.h"
#include "platform/MappedFile.h"
#include "platform/UserDefaults.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <future>
#include <utility>

namespace kestrove::model {

namespace {
QString standardized(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Stored transcripts a whole write copied as their bytes, and where they landed.
using MovedTranscripts = std::vector<std::pair<const StoredEntries *, storedlist::EntriesSpan>>;

// The list is written straight to text: it is saved after every change and can hold
// tens of megabytes of transcript, so no JSON object tree is built for it. The keys
// and value forms are those of the records' toJson(); a test holds the two together.
class ListWriter
{
public:
    explicit ListWriter(qsizetype reserve)
        : w(reserve)
    {
    }
    ListWriter(QByteArray &&buffer, qsizetype reserve)
        : w(std::move(buffer), reserve)
    {
    }

    void text(const char *key, const QString &value)
    {
        w.key(key);
        w.string(value);
    }
    void text(const char *key, const std::optional<QString> &value)
    {
        if (value)
            text(key, *value);
    }
    void flag(const char *key, bool value)
    {
        w.key(key);
        w.boolean(value);
    }
    void uuid(const char *key, const QUuid &value) { text(key, uuidText(value)); }
    void date(const char *key, const QDateTime &value)
    {
        w.key(key);
        w.number(toReferenceSeconds(value));
    }
    void date(const char *key, const std::optional<QDateTime> &value)
    {
        if (value)
            date(key, *value);
    }
    template <typename E> void enumeration(const char *key, E value) { text(key, rawValue(value)); }
    template <typename E> void enumeration(const char *key, const std::optional<E> &value)
    {
        if (value)
            text(key, rawValue(*value));
    }
    template <typename T> void list(const char *key, const QList<T> &items)
    {
        w.key(key);
        w.beginArray();
        for (const T &item : items)
            write(item);
        w.endArray();
    }

    void write(const ChatAttachment &a)
    {
        using K = ChatAttachmentKeys;
        w.beginObject();
        uuid(K::id, a.id);
        text(K::displayName, a.displayName);
        text(K::path, a.path);
        enumeration(K::kind, a.kind);
        text(K::contentType, a.contentType);
        if (a.byteCount) {
            w.key(K::byteCount);
            w.integer(*a.byteCount);
        }
        w.endObject();
    }
    void write(const ChatEntry &e)
    {
        using K = ChatEntryKeys;
        w.beginObject();
        text(K::id, e.id);
        enumeration(K::kind, e.kind);
        text(K::text, e.text);
        text(K::title, e.title);
        text(K::status, e.status);
        enumeration(K::provider, e.provider);
        list(K::attachments, e.attachments);
        date(K::createdAt, e.createdAt);
        w.endObject();
    }
    void write(const QueuedPrompt &p)
    {
        using K = QueuedPromptKeys;
        w.beginObject();
        uuid(K::id, p.id);
        text(K::text, p.text);
        list(K::attachments, p.attachments);
        date(K::createdAt, p.createdAt);
        w.endObject();
    }
    void write(const RunRecord &r)
    {
        using K = RunRecordKeys;
        w.beginObject();
        uuid(K::id, r.id);
        text(K::prompt, r.prompt);
        enumeration(K::provider, r.provider);
        text(K::modelID, r.modelID);
        text(K::effort, r.effort);
        enumeration(K::status, r.status);
        text(K::statusMessage, r.statusMessage);
        text(K::routingReason, r.routingReason);
        date(K::startedAt, r.startedAt);
        date(K::updatedAt, r.updatedAt);
        date(K::lastActivityAt, r.lastActivityAt);
        date(K::completedAt, r.completedAt);
        w.endObject();
    }
    void write(const WorkspaceCheckpoint &c)
    {
        using K = WorkspaceCheckpointKeys;
        w.beginObject();
        uuid(K::id, c.id);
        text(K::label, c.label);
        enumeration(K::kind, c.kind);
        date(K::createdAt, c.createdAt);
        text(K::baseRevision, c.baseRevision);
        text(K::archivePath, c.archivePath);
        w.key(K::conversationEntryCount);
        w.integer(c.conversationEntryCount);
        text(K::sourceMessageID, c.sourceMessageID);
        w.key(K::changedFileCount);
        w.integer(c.changedFileCount);
        w.endObject();
    }
    void write(const ImportedSessionReference &r)
    {
        using K = ImportedSessionReferenceKeys;
        w.beginObject();
        enumeration(K::provider, r.provider);
        text(K::sessionID, r.sessionID);
        text(K::sourceLabel, r.sourceLabel);
        enumeration(K::activity, r.activity);
        date(K::importedAt, r.importedAt);
        date(K::lastSeenAt, r.lastSeenAt);
        w.endObject();
    }
    void write(const ChatThread &t)
    {
        using K = ChatThreadKeys;
        w.beginObject();
        uuid(K::id, t.id);
        text(K::title, t.title);
        text(K::sessionId, t.sessionId);
        textMap(K::providerSessionIDs, t.providerSessionIDs);
        textMap(K::providerModelIDs, t.providerModelIDs);
        textMap(K::providerEfforts, t.providerEfforts);
        enumeration(K::lastProvider, t.lastProvider);
        if (t.importedSession) {
            w.key(K::importedSession);
            write(*t.importedSession);
        }
        text(K::draftText, t.draftText);
        list(K::draftAttachments, t.draftAttachments);
        enumeration(K::workspaceMode, t.workspaceMode);
        text(K::isolatedWorkspacePath, t.isolatedWorkspacePath);
        list(K::checkpoints, t.checkpoints);
        enumeration(K::preferredProvider, t.preferredProvider);
        enumeration(K::nextMessageProvider, t.nextMessageProvider);
        if (t.comparisonGroupID)
            uuid(K::comparisonGroupID, *t.comparisonGroupID);
        entries(t.entries);
        list(K::queuedPrompts, t.queuedPrompts);
        list(K::runs, t.runs);
        date(K::createdAt, t.createdAt);
        date(K::updatedAt, t.updatedAt);
        flag(K::isPinned, t.isPinned);
        flag(K::isArchived, t.isArchived);
        w.endObject();
    }
    void write(const Workspace &ws)
    {
        using K = WorkspaceKeys;
        w.beginObject();
        uuid(K::id, ws.id);
        text(K::name, ws.name);
        text(K::path, ws.path);
        list(K::threads, ws.threads);
        flag(K::isPinned, ws.isPinned);
        w.endObject();
    }

    // A thread whose transcript is written as `entries` in place of its own.
    void write(const ChatThread &t, const QList<ChatEntry> &entries)
    {
        m_entriesInstead = &entries;
        write(t);
        m_entriesInstead = nullptr;
    }
    JsonTextWriter &out() { return w; }

    QByteArray take(const QList<Workspace> &workspaces)
    {
        w.beginArray();
        for (const auto &workspace : workspaces)
            write(workspace);
        w.endArray();
        releaseCopied();
        return w.take();
    }

    // Writes the list in pieces to `sink` instead of into one buffer, so a list of hundreds
    // of megabytes never sits in memory whole: stored transcripts go from the mapped file
    // straight to the sink. `spans` gets where each "entries" array landed, and `moved`
    // where each stored transcript copied as its bytes did.
    // `copy`, when set, writes stored bytes that lie in a mapped file in its place (the
    // system copies them from the file).
    bool stream(const QList<Workspace> &workspaces, const std::function<bool(QByteArrayView)> &sink,
        const std::function<bool(const platform::MappedFile &, QByteArrayView)> &copy,
        std::vector<storedlist::EntriesSpan> *spans, MovedTranscripts *moved,
        std::vector<qsizetype> *counts = nullptr)
    {
        m_sink = &sink;
        m_copy = copy ? &copy : nullptr;
        m_spans = spans;
        m_moved = moved;
        m_counts = counts;
        w.beginArray();
        for (const auto &workspace : workspaces)
            write(workspace);
        w.endArray();
        drain();
        releaseCopied();
        m_sink = nullptr;
        m_copy = nullptr;
        m_spans = nullptr;
        m_moved = nullptr;
        m_counts = nullptr;
        return !m_sinkFailed;
    }

private:
    // A transcript still as it was loaded is copied as its stored bytes, never decoded
    // and encoded again (an unreadable one is so kept as the user had it).
    void entries(const ChatEntryList &entries)
    {
        if (m_entriesInstead) {
            list(ChatThreadKeys::entries, *m_entriesInstead);
            return;
        }
        const StoredEntries *stored = entries.stored();
        if (stored && m_sink) {
            w.key(ChatThreadKeys::entries);
            w.raw({});
            drain();
            const qint64 begin = m_written;
            const StoredBytes held = stored->bytes();
            const platform::MappedFile *file = held.file.get();
            if (!m_sinkFailed) {
                const bool ok = m_copy && file && file->descriptor() >= 0
                    ? (*m_copy)(*file, held.bytes)
                    : (*m_sink)(held.bytes);
                m_sinkFailed = !ok;
            }
            m_written += held.bytes.size();
            copied(held);
            if (m_spans)
                m_spans->emplace_back(begin, m_written);
            if (m_counts)
                m_counts->push_back(stored->knownCount());
            if (m_moved)
                m_moved->emplace_back(stored, storedlist::EntriesSpan(begin, m_written));
            return;
        }
        if (stored) {
            const StoredBytes held = stored->bytes();
            w.key(ChatThreadKeys::entries);
            w.raw(held.bytes);
            copied(held);
            return;
        }
        w.key(ChatThreadKeys::entries);
        const qint64 begin = m_written + w.size();
        w.beginArray();
        for (const ChatEntry &entry : entries.list())
            write(entry);
        w.endArray();
        if (m_spans)
            m_spans->emplace_back(begin, m_written + w.size());
        // One array element for each entry written.
        if (m_counts)
            m_counts->push_back(entries.list().size());
        if (m_sink && w.size() >= kPieceBytes)
            drain();
    }

    // What is buffered goes to the sink, the buffer keeping its allocation.
    void drain()
    {
        if (!m_sink || w.size() == 0)
            return;
        m_written += w.size();
        if (!m_sinkFailed && !(*m_sink)(w.view()))
            m_sinkFailed = true;
        w.clear();
    }

    // The mapped bytes already copied go back to the page cache in large runs, so a save
    // does not hold the whole stored list resident next to its copy.
    void copied(const StoredBytes &held)
    {
        if (!held.file)
            return;
        const QByteArrayView bytes = held.bytes;
        if (held.file != m_file || bytes.data() < m_copiedBegin) {
            releaseCopied();
            m_file = held.file;
            m_copiedBegin = bytes.data();
        }
        m_copiedEnd = bytes.data() + bytes.size();
        if (m_copiedEnd - m_copiedBegin >= (qsizetype(64) << 20))
            releaseCopied();
    }
    void releaseCopied()
    {
        if (m_file)
            m_file->release(m_copiedBegin, m_copiedEnd);
        m_file.reset();
        m_copiedBegin = m_copiedEnd = nullptr;
    }

    void textMap(const char *key, const std::optional<QMap<QString, QString>> &value)
    {
        if (!value)
            return;
        w.key(key);
        w.beginObject();
        for (auto it = value->constBegin(); it != value->constEnd(); ++it) {
            w.textKey(it.key());
            w.string(it.value());
        }
        w.endObject();
    }

    static constexpr qsizetype kPieceBytes = qsizetype(4) << 20;

    JsonTextWriter w;
    const std::function<bool(QByteArrayView)> *m_sink = nullptr;
    const std::function<bool(const platform::MappedFile &, QByteArrayView)> *m_copy = nullptr;
    std::vector<storedlist::EntriesSpan> *m_spans = nullptr;
    // How many entries the transcript at each span holds, -1 when not known.
    std::vector<qsizetype> *m_counts = nullptr;
    MovedTranscripts *m_moved = nullptr;
    qint64 m_written = 0; // bytes handed to the sink so far
    bool m_sinkFailed = false;
    const QList<ChatEntry> *m_entriesInstead = nullptr;
    std::shared_ptr<const platform::MappedFile> m_file; // held while its run is released
    const char *m_copiedBegin = nullptr;
    const char *m_copiedEnd = nullptr;
};
} // namespace

namespace {
// The write-ahead journal beside the stored list. Each record holds what changed since
// the one before: the threads that changed, each as its fields and its transcript after
// the entries it keeps from its previous state, and the workspaces with their threads'
// order when that changed. Replaying every record over the stored list gives the last
// state journaled; since the list is only rewritten with a state that was journaled
// first, replaying over a list rewritten just before a crash gives that same state.
namespace journal {

// A record: the workspaces (when their structure changed) and the threads that changed,
// each change the count of entries it keeps and the thread.
#define KESTROVE_JOURNAL_RECORD_KEYS(X) X(workspaces) X(threads)
KESTROVE_RECORD_KEYS(JournalRecord, KESTROVE_JOURNAL_RECORD_KEYS)
#define KESTROVE_JOURNAL_CHANGE_KEYS(X) X(keep) X(thread)
KESTROVE_RECORD_KEYS(JournalChange, KESTROVE_JOURNAL_CHANGE_KEYS)

bool sameExceptEntries(const ChatThread &a, const ChatThread &b)
{
    ChatThread x = a;
    ChatThread y = b;
    x.entries = ChatEntryList();
    y.entries = ChatEntryList();
    return x == y;
}

// -1 when the two transcripts are equal, else how many leading entries they share.
qsizetype sharedPrefix(const ChatEntryList &before, const ChatEntryList &after)
{
    if (before.stored() && before.stored() == after.stored())
        return -1;
    const QList<ChatEntry> &a = before.list();
    const QList<ChatEntry> &b = after.list();
    if (a.size() == b.size() && a.constData() == b.constData())
        return -1;
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a.at(i) == b.at(i))
        ++i;
    if (i == a.size() && i == b.size())
        return -1;
    return i;
}

// Lets go of the pages of the mapping that hold [begin, end): the page cache may back the
// mapping with blocks of 2 MiB, each mapped whole on its first read, so counting a few
// hundred transcripts spread over the list would otherwise keep most of it resident. Pages
// read again later are only mapped again.
void releaseAround(const StoredBytes &held, const char *begin, const char *end)
{
    if (!held.file || !held.file->data())
        return;
    constexpr uintptr_t block = uintptr_t(2) << 20;
    const char *data = held.file->data();
    const uintptr_t low = uintptr_t(data);
    const uintptr_t high = low + uintptr_t(held.file->size());
    const uintptr_t from = std::max(low, uintptr_t(begin) & ~(block - 1));
    const uintptr_t to = std::min(high, (uintptr_t(end) + block - 1) & ~(block - 1));
    if (to > from)
        held.file->release(data + (from - low), data + (to - low));
}

// Both transcripts are the same stored bytes, not yet decoded.
bool unchangedStored(const ChatEntryList &before, const ChatEntryList &after)
{
    return before.stored() && before.stored() == after.stored() && !after.isDecoded();
}

bool sameStructure(const QList<Workspace> &a, const QList<Workspace> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const Workspace &x = a.at(i);
        const Workspace &y = b.at(i);
        if (x.id != y.id || x.name != y.name || x.path != y.path || x.isPinned != y.isPinned
            || x.threads.size() != y.threads.size())
            return false;
        for (qsizetype t = 0; t < x.threads.size(); ++t) {
            if (x.threads.at(t).id != y.threads.at(t).id)
                return false;
        }
    }
    return true;
}

bool hasActiveRun(const QList<Workspace> &list)
{
    for (const auto &workspace : list) {
        for (const auto &thread : workspace.threads) {
            for (const auto &run : thread.runs) {
                if (isActive(run.status))
                    return true;
            }
        }
    }
    return false;
}

// The record that turns `before` into `after`; nothing when they are equal. A thread named
// in `keptRows` holds in `after` only its rows after the ones it keeps of `before`.
// Threads of `before` named in `asStored` stand there as the thread it gives.
std::optional<QByteArray> record(const QList<Workspace> &before, const QList<Workspace> &after,
    const QHash<QUuid, qsizetype> &keptRows = {},
    const QHash<QUuid, const ChatThread *> &asStored = {})
{
    QHash<QUuid, const ChatThread *> previous;
    for (const auto &workspace : before) {
        for (const auto &thread : workspace.threads)
            previous.insert(thread.id, &thread);
    }
    for (auto stored = asStored.cbegin(); stored != asStored.cend(); ++stored)
        previous.insert(stored.key(), stored.value());
    const bool structureChanged = !sameStructure(before, after);
    ListWriter writer(4096);
    JsonTextWriter &w = writer.out();
    bool any = structureChanged;
    w.beginObject();
    if (structureChanged) {
        w.key(JournalRecordKeys::workspaces);
        w.beginArray();
        for (const auto &workspace : after) {
            w.beginObject();
            writer.uuid(WorkspaceKeys::id, workspace.id);
            writer.text(WorkspaceKeys::name, workspace.name);
            writer.text(WorkspaceKeys::path, workspace.path);
            writer.flag(WorkspaceKeys::isPinned, workspace.isPinned);
            w.key(WorkspaceKeys::threads);
            w.beginArray();
            for (const auto &thread : workspace.threads)
                w.string(uuidText(thread.id));
            w.endArray();
            w.endObject();
        }
        w.endArray();
    }
    w.key(JournalRecordKeys::threads);
    w.beginArray();
    for (const auto &workspace : after) {
        for (const auto &thread : workspace.threads) {
            const ChatThread *old = previous.value(thread.id);
            if (const auto kept = keptRows.constFind(thread.id); old && kept != keptRows.cend()) {
                if (*kept == old->entries.size() && thread.entries.isEmpty()
                    && sameExceptEntries(*old, thread))
                    continue;
                any = true;
                w.beginObject();
                w.key(JournalChangeKeys::keep);
                w.integer(*kept);
                w.key(JournalChangeKeys::thread);
                writer.write(thread, thread.entries.list());
                w.endObject();
                continue;
            }
            qsizetype keep = 0;
            if (old && unchangedStored(old->entries, thread.entries)) {
                // Only the thread's other fields changed (a run marked, a title): its
                // transcript is not decoded, since the record holds none of its entries, and
                // only counted from its stored bytes when the list's index did not keep its
                // count.
                if (sameExceptEntries(*old, thread))
                    continue;
                qsizetype count = thread.entries.stored()->knownCount();
                if (count < 0) {
                    const StoredBytes held = thread.entries.storedBytes();
                    const char *begin = held.bytes.data();
                    const char *end = begin + held.bytes.size();
                    count = storedlist::countEntries(begin, end);
                    if (count >= 0)
                        releaseAround(held, begin, end);
                }
                if (count >= 0) {
                    any = true;
                    w.beginObject();
                    w.key(JournalChangeKeys::keep);
                    w.integer(count);
                    w.key(JournalChangeKeys::thread);
                    writer.write(thread, QList<ChatEntry>());
                    w.endObject();
                    continue;
                }
            }
            if (old) {
                keep = sharedPrefix(old->entries, thread.entries);
                if (keep < 0 && sameExceptEntries(*old, thread))
                    continue;
                if (keep < 0)
                    keep = thread.entries.size();
            }
            any = true;
            w.beginObject();
            w.key(JournalChangeKeys::keep);
            w.integer(keep);
            w.key(JournalChangeKeys::thread);
            writer.write(thread, thread.entries.list().mid(keep));
            w.endObject();
        }
    }
    w.endArray();
    w.endObject();
    if (!any)
        return std::nullopt;
    return w.take();
}

// Replays records over a decoded list. A record is checked whole before any of it is
// applied, so one that does not decode changes nothing. Records that only change threads
// (most of them: a start marking the runs the last quit cut off writes one per thread) are
// applied where each thread stands, so a replay costs what its records hold, not what the
// list holds; the first record that reorders the workspaces moves every thread into a table
// by id, as does a list that names a thread twice.
class Replay
{
public:
    explicit Replay(QList<Workspace> list)
        : m_structure(std::move(list))
    {
        qsizetype count = 0;
        for (const auto &workspace : std::as_const(m_structure))
            count += workspace.threads.size();
        m_places.reserve(count);
        for (qsizetype w = 0; w < m_structure.size(); ++w) {
            const QList<ChatThread> &threads = std::as_const(m_structure).at(w).threads;
            for (qsizetype t = 0; t < threads.size(); ++t) {
                Place &place = m_places[threads.at(t).id];
                if (place.workspace >= 0) {
                    intoTable();
                    return;
                }
                place = { w, t };
            }
        }
    }

    bool apply(const QByteArray &payload)
    {
        QJsonParseError parseError {};
        const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return false;
        const QJsonObject object = document.object();
        std::optional<QList<Workspace>> structure;
        if (object.contains(QLatin1String(JournalRecordKeys::workspaces))) {
            const QJsonValue value = object.value(QLatin1String(JournalRecordKeys::workspaces));
            if (!value.isArray())
                return false;
            structure.emplace();
            for (const QJsonValue &item : value.toArray()) {
                const QJsonObject o = item.toObject();
                Workspace workspace;
                const auto id = parseUuid(o.value(QLatin1String(WorkspaceKeys::id)).toString());
                const QJsonValue threads = o.value(QLatin1String(WorkspaceKeys::threads));
                if (!id || !o.value(QLatin1String(WorkspaceKeys::name)).isString()
                    || !o.value(QLatin1String(WorkspaceKeys::path)).isString()
                    || !threads.isArray())
                    return false;
                workspace.id = *id;
                workspace.name = o.value(QLatin1String(WorkspaceKeys::name)).toString();
                workspace.path = o.value(QLatin1String(WorkspaceKeys::path)).toString();
                workspace.isPinned = o.value(QLatin1String(WorkspaceKeys::isPinned)).toBool();
                for (const QJsonValue &threadID : threads.toArray()) {
                    const auto parsed = parseUuid(threadID.toString());
                    if (!parsed)
                        return false;
                    workspace.threads.append(idOnly(*parsed));
                }
                structure->append(std::move(workspace));
            }
        }
        struct Change
        {
            qsizetype keep;
            ChatThread thread;
        };
        QList<Change> changes;
        const QJsonValue threads = object.value(QLatin1String(JournalRecordKeys::threads));
        if (!threads.isArray())
            return false;
        for (const QJsonValue &item : threads.toArray()) {
            const QJsonObject o = item.toObject();
            const QJsonValue keep = o.value(QLatin1String(JournalChangeKeys::keep));
            if (!keep.isDouble() || keep.toDouble() < 0)
                return false;
            auto thread = ChatThread::fromJson(o.value(QLatin1String(JournalChangeKeys::thread)),
                nullptr, DateForm::referenceSeconds);
            if (!thread)
                return false;
            changes.append({ qsizetype(keep.toDouble()), std::move(*thread) });
        }

        if (structure) {
            intoTable();
            m_structure = std::move(*structure);
        }
        for (auto &change : changes) {
            ChatThread *current = find(change.thread.id);
            if (change.keep > 0 && current && change.thread.entries.isEmpty()
                && keepsWhole(current->entries, change.keep)) {
                // Only the thread's other fields changed: its transcript stays the stored
                // bytes, undecoded, as the record's writer left it.
                change.thread.entries = current->entries;
                put(current, std::move(change.thread));
                continue;
            }
            QList<ChatEntry> entries;
            if (change.keep > 0 && current)
                entries
                    = current->entries.list().first(std::min(change.keep, current->entries.size()));
            entries.append(change.thread.entries.list());
            change.thread.entries = ChatEntryList(std::move(entries));
            put(current, std::move(change.thread));
        }
        return true;
    }

    // The replayed list, once: the threads are moved out. A thread the list names twice is
    // copied for each place but its last.
    QList<Workspace> result() &&
    {
        if (!m_inTable)
            return std::move(m_structure);
        QHash<QUuid, qsizetype> places;
        places.reserve(m_threads.size());
        for (const auto &workspace : std::as_const(m_structure)) {
            for (const auto &thread : workspace.threads)
                ++places[thread.id];
        }
        QList<Workspace> list = std::move(m_structure);
        for (auto &workspace : list) {
            QList<ChatThread> threads;
            threads.reserve(workspace.threads.size());
            for (const auto &thread : std::as_const(workspace.threads)) {
                const auto it = m_threads.find(thread.id);
                if (it == m_threads.end())
                    continue;
                if (--places[thread.id] > 0)
                    threads.append(*it);
                else
                    threads.append(std::move(*it));
            }
            workspace.threads = std::move(threads);
        }
        return list;
    }

private:
    struct Place
    {
        qsizetype workspace = -1;
        qsizetype thread = -1;
    };

    // Every thread of the list, and those records named that it does not hold (a later
    // record's workspaces may place them), into the table by id; the list keeps its
    // structure with each thread standing by its id alone. The last of the threads that
    // share an id stands for all of them.
    void intoTable()
    {
        if (m_inTable)
            return;
        m_inTable = true;
        m_threads.reserve(m_places.size() + m_unplaced.size());
        m_places = {};
        for (auto &workspace : m_structure) {
            for (auto &thread : workspace.threads) {
                const QUuid id = thread.id;
                m_threads.insert(id, std::move(thread));
                thread = idOnly(id);
            }
        }
        for (auto it = m_unplaced.begin(); it != m_unplaced.end(); ++it)
            m_threads.insert(it.key(), std::move(*it));
        m_unplaced = {};
    }

    ChatThread *find(const QUuid &id)
    {
        if (m_inTable) {
            const auto it = m_threads.find(id);
            return it == m_threads.end() ? nullptr : &*it;
        }
        if (const auto place = m_places.constFind(id); place != m_places.cend())
            return &m_structure[place->workspace].threads[place->thread];
        const auto it = m_unplaced.find(id);
        return it == m_unplaced.end() ? nullptr : &*it;
    }

    // `thread` in its place: over `current` (what `find` gave for its id) when there is one.
    void put(ChatThread *current, ChatThread &&thread)
    {
        if (current) {
            *current = std::move(thread);
            return;
        }
        const QUuid id = thread.id;
        (m_inTable ? m_threads : m_unplaced).insert(id, std::move(thread));
    }

    // Whether keeping `keep` entries keeps every one of `entries`, told without decoding
    // stored bytes whose count the list's index kept.
    static bool keepsWhole(const ChatEntryList &entries, qsizetype keep)
    {
        if (const StoredEntries *stored = entries.stored(); stored && !stored->isDecoded())
            return stored->knownCount() >= 0 && keep >= stored->knownCount();
        return keep >= entries.size();
    }

    static ChatThread idOnly(const QUuid &id)
    {
        ChatThread thread;
        thread.id = id;
        return thread;
    }

    QList<Workspace> m_structure;
    // Where each thread stands in `m_structure`, until the threads move into `m_threads`.
    QHash<QUuid, Place> m_places;
    // Threads records named that the list does not hold, while the list holds the others.
    QHash<QUuid, ChatThread> m_unplaced;
    bool m_inTable = false;
    QHash<QUuid, ChatThread> m_threads;
};

} // namespace journal

// While agents stream, the list is rewritten at most this often, and only once the
// journal has grown past a share of the list: each rewrite costs the whole list.
constexpr qint64 kCompactionIntervalMs = 60 * 1000;
constexpr qint64 kCompactionMinimumBytes = qint64(16) << 20;
// Shorter transcripts are handed over whole: copying them when the caller next changes
// them costs less than tracking their rows.
constexpr qsizetype kHandedRowsMinimum = 64;
// Quitting folds the journal only into a list this small: a larger one costs a whole
// rewrite, seconds for hundreds of megabytes, where the next start replays the journal in
// milliseconds and the next turn's end folds it in the background.
constexpr qint64 kQuitFoldMaximumBytes = qint64(32) << 20;
} // namespace

WorkspaceStore::WorkspaceStore(platform::UserDefaults &defaults)
    : m_defaults(defaults)
    , m_journal(defaults.pathForKey(QString::fromLatin1(kJournalKey)))
{
    m_sinceWholeWrite.start();
}

WorkspaceStore::~WorkspaceStore()
{
    {
        QMutexLocker lock(&m_mutex);
        m_writerHeld = false;
        if (hasBackgroundWork())
            startWriter();
        m_stopping = true;
        m_work.wakeAll();
    }
    if (m_writer.joinable())
        m_writer.join();
    // Quitting: the next start reads one list, not a list and its journal, where that
    // rewrite is cheap or the journal is due to be folded anyway.
    QMutexLocker writeLock(&m_writeMutex);
    restoreSettled();
    const bool foldDue = m_lastSize <= kQuitFoldMaximumBytes
        || m_journal.size() >= std::max(kCompactionMinimumBytes, qint64(m_lastSize / 2));
    if (const QList<Workspace> *state = journaledState(); state && m_journal.size() > 0 && foldDue)
        writeSnapshot(*state, {}, true);
}

QString WorkspaceStore::generalWorkspacePath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return QDir::cleanPath(base + QStringLiteral("/kestrove/General Chats"));
}

namespace {
// A guess at the encoded size, from the stored bytes and the number of decoded entries.
qsizetype estimatedSize(const QList<Workspace> &workspaces)
{
    qsizetype size = 1024;
    for (const auto &workspace : workspaces) {
        for (const auto &thread : workspace.threads) {
            if (const StoredEntries *stored = thread.entries.stored())
                size += stored->size() + 512;
            else
                size += thread.entries.size() * 256 + 512;
        }
    }
    return size;
}
} // namespace

QByteArray WorkspaceStore::encodeList(const QList<Workspace> &workspaces)
{
    return ListWriter(estimatedSize(workspaces)).take(workspaces);
}

QByteArray WorkspaceStore::encodeList(
    const QList<Workspace> &workspaces, QByteArray &&buffer, qsizetype reserve)
{
    return ListWriter(std::move(buffer), qMax(reserve, estimatedSize(workspaces))).take(workspaces);
}

std::optional<QList<Workspace>> WorkspaceStore::decodeList(const QByteArray &bytes, QString *error)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    if (!document.isArray()) {
        if (error)
            *error = QStringLiteral("expected an array of workspaces");
        return std::nullopt;
    }
    return listFromJson<Workspace>(QJsonValue(document.array()), error, DateForm::referenceSeconds);
}

QByteArray WorkspaceStore::encode(const QList<Workspace> &workspaces) const
{
    return encode(workspaces, QByteArray(), 0);
}

QList<Workspace> WorkspaceStore::withHeldBack(const QList<Workspace> &workspaces) const
{
    QList<Workspace> heldBack;
    {
        QMutexLocker lock(&m_mutex);
        heldBack = m_heldBack;
    }
    if (heldBack.isEmpty())
        return workspaces;
    // A workspace the caller has again (same id) is written once, as the caller has it.
    QSet<QUuid> present;
    for (const auto &workspace : workspaces)
        present.insert(workspace.id);
    QList<Workspace> all = workspaces;
    for (const auto &workspace : heldBack) {
        if (!present.contains(workspace.id))
            all.append(workspace);
    }
    return all;
}

QByteArray WorkspaceStore::encode(
    const QList<Workspace> &workspaces, QByteArray &&buffer, qsizetype reserve) const
{
    return encodeList(withHeldBack(workspaces), std::move(buffer), reserve);
}

bool WorkspaceStore::saveEncoded(const QByteArray &bytes)
{
    {
        // The caller's list is newer than any snapshot still waiting (load()'s repair,
        // say): that one must not land after it.
        QMutexLocker lock(&m_mutex);
        m_pending.clear();
        while (m_writing)
            m_idle.wait(&m_mutex);
    }
    QMutexLocker writeLock(&m_writeMutex);
    if (!writeEncoded(bytes))
        return false;
    // What the bytes hold is not known here: the journal must not be replayed over them,
    // and the next background save hands and writes the whole list again.
    m_journaled.reset();
    m_journaledIsHanded = false;
    m_handed.reset();
    m_settled.clear();
    m_handedLost = true;
    m_journal.clear();
    return true;
}

bool WorkspaceStore::readyForWholeWrite()
{
    std::shared_ptr<StoredListState> loaded;
    {
        QMutexLocker lock(&m_mutex);
        if (m_writesBlocked)
            return false;
        loaded = m_loaded;
    }
    const QString key = QString::fromLatin1(kStorageKey);
    // A transcript that did not decode is written again as its bytes while its thread is
    // unchanged; the list it came from is still kept aside, once, before the first write,
    // so a later change to that thread cannot cost the user the only copy.
    if (loaded && loaded->unreadableFound.load() && !loaded->keptAside.exchange(true)) {
        if (m_defaults.contains(key) && m_defaults.moveAside(key).isEmpty()) {
            loaded->keptAside.store(false);
            return false;
        }
    }
    return true;
}

bool WorkspaceStore::writeEncoded(const QByteArray &bytes)
{
    if (!readyForWholeWrite())
        return false;
    if (!m_defaults.setData(QString::fromLatin1(kStorageKey), bytes))
        return false;
    ++m_counts.wholeWrites;
    m_counts.wholeBytes += bytes.size();
    m_lastSize = bytes.size();
    return true;
}

namespace {
std::function<void(WorkspaceStore::WriteStep)> &writeStepHook()
{
    static std::function<void(WorkspaceStore::WriteStep)> hook;
    return hook;
}
void reached(WorkspaceStore::WriteStep step)
{
    if (const auto &hook = writeStepHook())
        hook(step);
}
} // namespace

void WorkspaceStore::setWriteStepHook(std::function<void(WriteStep)> hook)
{
    writeStepHook() = std::move(hook);
}

bool WorkspaceStore::writeWhole(const QList<Workspace> &all)
{
    if (!readyForWholeWrite())
        return false;
    const QFileInfo path(m_defaults.pathForKey(QString::fromLatin1(kStorageKey)));
    platform::AtomicFile::ensureDir(path.absolutePath()); // an error shows in open()
    QString error;
    const auto out
        = platform::AtomicFile::Writer::open(path.absolutePath(), path.fileName(), &error);
    if (!out) {
        qDebug() << "the workspace list could not be written:" << error;
        return false;
    }
    qint64 size = 0;
    const std::function<bool(QByteArrayView)> sink = [&](QByteArrayView piece) {
        const bool first = size == 0;
        size += piece.size();
        const bool ok = out->append(piece, &error);
        if (first)
            reached(WriteStep::listPartlyWritten);
        return ok;
    };
    const std::function<bool(const platform::MappedFile &, QByteArrayView)> copy
        = [&](const platform::MappedFile &file, QByteArrayView bytes) {
              size += bytes.size();
              return out->appendCopy(
                  file.descriptor(), bytes.data() - file.data(), bytes.size(), &error);
          };
    std::vector<storedlist::EntriesSpan> spans;
    std::vector<qsizetype> counts;
    MovedTranscripts moved;
    if (!ListWriter(qsizetype(1) << 20).stream(all, sink, copy, &spans, &moved, &counts)) {
        qDebug() << "the workspace list could not be written:" << error;
        return false;
    }
    reached(WriteStep::listWritten);
    if (!out->commit(&error)) {
        qDebug() << "the workspace list could not be written:" << error;
        return false;
    }
    ++m_counts.wholeWrites;
    m_counts.wholeBytes += size;
    m_lastSize = size;
    reached(WriteStep::listReplaced);
    // The transcripts copied from the file just replaced read the new one from here on:
    // the old one, deleted by the rename, then gives its disk space back once nothing
    // reads it, instead of holding it for as long as the program runs.
    const auto file = platform::MappedFile::open(path.filePath());
    const bool whole = file && file->size() == size;
    if (whole) {
        for (const auto &[stored, span] : moved) {
            stored->moveTo(
                file, QByteArrayView(file->data() + span.first, span.second - span.first));
        }
    }
    {
        QMutexLocker lock(&m_mutex);
        m_pendingIndex.reset(); // the loaded list's index, superseded by this one
    }
    // The index of the list just written, with its records, so the next start need not
    // read the list. Not written, or written for another list, it only costs that start
    // its speed.
    if (whole)
        m_defaults.setData(QString::fromLatin1(storedlistindex::kStorageKey),
            storedlistindex::encode(file, spans, counts));
    reached(WriteStep::indexWritten);
    return true;
}

void WorkspaceStore::restoreSettled()
{
    if (m_handed) {
        for (Settled &settled : m_settled)
            (*m_handed)[settled.workspace].threads[settled.thread] = std::move(settled.stored);
    }
    m_settled.clear();
}

const QList<Workspace> *WorkspaceStore::journaledState() const
{
    if (m_journaledIsHanded)
        return m_handed ? &*m_handed : nullptr;
    return m_journaled ? &*m_journaled : nullptr;
}

namespace {
// Where each thread of `keptRows` lies in `handed`, when each lies there once and holds
// at least the rows it keeps.
std::optional<QHash<QUuid, std::pair<qsizetype, qsizetype>>> keptPlaces(
    const QList<Workspace> &handed, const QHash<QUuid, qsizetype> &keptRows)
{
    QHash<QUuid, std::pair<qsizetype, qsizetype>> places;
    for (qsizetype w = 0; w < handed.size(); ++w) {
        const auto &threads = handed.at(w).threads;
        for (qsizetype t = 0; t < threads.size(); ++t) {
            const auto kept = keptRows.constFind(threads.at(t).id);
            if (kept == keptRows.cend())
                continue;
            if (places.contains(threads.at(t).id) || threads.at(t).entries.size() < *kept)
                return std::nullopt;
            places.insert(threads.at(t).id, { w, t });
        }
    }
    if (places.size() != keptRows.size())
        return std::nullopt;
    return places;
}
} // namespace

void WorkspaceStore::restoreKeptRows(
    QList<Workspace> &all, const QHash<QUuid, qsizetype> &keptRows, const KeptPlaces &places)
{
    if (keptRows.isEmpty())
        return;
    for (qsizetype w = 0; w < all.size(); ++w) {
        for (qsizetype t = 0; t < all.at(w).threads.size(); ++t) {
            const QUuid id = all.at(w).threads.at(t).id;
            const auto kept = keptRows.constFind(id);
            if (kept == keptRows.cend())
                continue;
            const auto [hw, ht] = places.value(id);
            // The writer's own copy is changed in place: taken out of the state it is
            // about to replace, it is shared with nobody unless the journal still needs it.
            ChatEntryList whole = std::move((*m_handed)[hw].threads[ht].entries);
            ChatEntryList &target = all[w].threads[t].entries;
            const QList<ChatEntry> changed = target.list();
            QList<ChatEntry> &rows = whole.edit();
            rows.resize(*kept);
            rows.append(changed);
            target = std::move(whole);
        }
    }
}

bool WorkspaceStore::writeSnapshot(
    QList<Workspace> all, const QHash<QUuid, qsizetype> &keptRows, bool whole)
{
    bool blocked = false;
    {
        QMutexLocker lock(&m_mutex);
        blocked = m_writesBlocked;
    }
    // Changed rows that cannot be made whole (the writer's state was lost meanwhile) are
    // not written: the caller hands its whole list next time.
    KeptPlaces places;
    if (!keptRows.isEmpty()) {
        const auto found = m_handed ? keptPlaces(*m_handed, keptRows) : std::nullopt;
        if (!found) {
            m_handedLost = true;
            return false;
        }
        places = *found;
    }
    // While the journal holds the writer's last state, a long transcript's record is
    // written from its changed rows as they came; otherwise it is made whole first.
    const bool fromRows = !keptRows.isEmpty() && m_journaledIsHanded;
    if (!fromRows)
        restoreKeptRows(all, keptRows, places);
    // The change goes to the journal first, even when the whole list follows: a crash
    // between the list's replacement and the journal's emptying then replays records
    // whose last state is the one the new list holds.
    bool journaled = false;
    bool noRoom = false;
    if (const QList<Workspace> *before = journaledState(); before && !blocked) {
        // The threads load() settled are compared as stored, without copying the lists
        // they stand in.
        QHash<QUuid, const ChatThread *> asStored;
        if (m_journaledIsHanded) {
            for (const Settled &settled : std::as_const(m_settled))
                asStored.insert(settled.stored.id, &settled.stored);
        }
        const auto record = journal::record(
            *before, all, fromRows ? keptRows : QHash<QUuid, qsizetype>(), asStored);
        if (!record) {
            journaled = true;
        } else if (m_journal.append(*record)) {
            journaled = true;
            ++m_counts.journalRecords;
            m_counts.journalBytes += WorkspaceJournal::framedSize(record->size());
        } else {
            const int error = m_journal.lastError();
            noRoom = error == ENOSPC || error == EDQUOT || error == EFBIG;
        }
    }
    // The journal still holds the last state it held: that state stays apart from the
    // one handed now.
    if (!journaled && m_journaledIsHanded) {
        restoreSettled();
        m_journaled = m_handed;
        m_journaledIsHanded = false;
    }
    if (fromRows)
        restoreKeptRows(all, keptRows, places);
    m_handed = all;
    m_settled.clear();
    if (blocked)
        return false;
    const bool running = journal::hasActiveRun(all);
    const bool turnEnded = m_journaledRunning && !running;
    m_journaledRunning = running;
    if (journaled) {
        m_journaled.reset();
        m_journaledIsHanded = true;
        if (!whole && m_journal.size() > 0) {
            const qint64 share = std::max(kCompactionMinimumBytes, qint64(m_lastSize / 2));
            whole = turnEnded
                || (m_sinceWholeWrite.hasExpired(kCompactionIntervalMs)
                    && m_journal.size() >= share);
        }
        if (!whole || m_journal.size() == 0)
            return true; // with an empty journal the list already holds this state
    }
    // A failed append leaves the list and the journal holding the state journaled last, so
    // the next save's record carries this change too. With no room for one record there
    // is none for the whole list either: encoding it would only keep a core busy until
    // the disk has room again.
    if (noRoom)
        return false;
    // Written in pieces straight to the file: a list of hundreds of megabytes is never
    // held in memory whole, next to the running app's own copy.
    const bool written = writeWhole(all);
    if (!written)
        return journaled; // the journal still holds what it held: the next save appends again
    m_sinceWholeWrite.restart();
    m_journaled.reset();
    // Records left over: only a whole write may follow them.
    m_journaledIsHanded = m_journal.clear();
    return true;
}

bool WorkspaceStore::save(const QList<Workspace> &workspaces)
{
    {
        // An older snapshot still waiting for the writer must not land after this one.
        QMutexLocker lock(&m_mutex);
        m_pending.clear();
        while (m_writing)
            m_idle.wait(&m_mutex);
    }
    QMutexLocker writeLock(&m_writeMutex);
    return writeSnapshot(withHeldBack(workspaces), {}, true);
}

void WorkspaceStore::saveInBackground(const QList<Workspace> &workspaces)
{
    // Only a reference to the implicitly shared list changes hands here; the caller's
    // later changes detach its own copy and never reach this snapshot. A long transcript
    // handed before goes as its rows changed since: the writer then never holds the
    // caller's buffer, whose next change would otherwise copy every row.
    if (m_handedLost.exchange(false))
        m_handedMarks.clear();
    Handover handover { workspaces, {} };
    struct Place
    {
        qsizetype workspace;
        qsizetype thread;
        qsizetype kept;
    };
    QList<Place> changed;
    QSet<QUuid> ids;
    for (qsizetype w = 0; w < workspaces.size(); ++w) {
        const auto &threads = workspaces.at(w).threads;
        for (qsizetype t = 0; t < threads.size(); ++t) {
            const ChatThread &thread = threads.at(t);
            if (thread.entries.isStored() || thread.entries.size() < kHandedRowsMinimum)
                continue;
            const ChatEntryList::Handed handed = thread.entries.handed();
            const auto known = m_handedMarks.constFind(thread.id);
            // Past half the rows changed, the whole transcript goes as it is.
            if (handed.mark != 0 && known != m_handedMarks.cend() && *known == handed.mark
                && handed.unchangedRows >= thread.entries.size() / 2) {
                changed.append({ w, t, handed.unchangedRows });
                ids.insert(thread.id);
            }
            m_lastMark += 2;
            thread.entries.markHanded(m_lastMark);
            m_handedMarks.insert(thread.id, m_lastMark);
        }
    }
    if (!changed.isEmpty()) {
        // The writer finds a transcript by its thread's id: an id that names two threads
        // goes whole.
        QSet<QUuid> repeated;
        QSet<QUuid> seen;
        for (const auto &workspace : workspaces) {
            for (const auto &thread : workspace.threads) {
                if (!ids.contains(thread.id))
                    continue;
                if (seen.contains(thread.id))
                    repeated.insert(thread.id);
                seen.insert(thread.id);
            }
        }
        for (const Place &place : std::as_const(changed)) {
            ChatThread &thread = handover.workspaces[place.workspace].threads[place.thread];
            if (repeated.contains(thread.id))
                continue;
            handover.keptRows.insert(thread.id, place.kept);
            thread.entries = ChatEntryList(thread.entries.list().mid(place.kept));
        }
    }
    QMutexLocker lock(&m_mutex);
    // A snapshot without changed rows holds everything: those still waiting need not be
    // written. One with them applies over the ones before it, so they all stay.
    if (handover.keptRows.isEmpty())
        m_pending.clear();
    m_pending.append(std::move(handover));
    startWriter();
}

void WorkspaceStore::setValueInBackground(
    const QString &key, const std::optional<QJsonValue> &value)
{
    QMutexLocker lock(&m_mutex);
    const auto waiting = std::find_if(m_pendingValues.begin(), m_pendingValues.end(),
        [&](const auto &pending) { return pending.first == key; });
    if (waiting != m_pendingValues.end())
        waiting->second = value;
    else
        m_pendingValues.append({ key, value });
    startWriter();
}

void WorkspaceStore::startWriter()
{
    if (m_writerHeld)
        return;
    if (!m_writer.joinable())
        m_writer = std::thread([this] { writerLoop(); });
    m_work.wakeOne();
}

// A long transcript handed over whole still shares its rows with the caller's list, and the
// writer keeps it as its last state: the caller's next change (a streamed chunk) would then
// copy every row on the caller's thread. The writer copies them for itself instead, as soon
// as it takes the handover, so that the caller goes on changing a list it alone holds.
void WorkspaceStore::takeOwnRows(QList<Workspace> &all, const QHash<QUuid, qsizetype> &keptRows)
{
    for (qsizetype w = 0; w < all.size(); ++w) {
        const auto &threads = std::as_const(all).at(w).threads;
        for (qsizetype t = 0; t < threads.size(); ++t) {
            const ChatEntryList &entries = threads.at(t).entries;
            if (entries.isStored() || entries.size() < kHandedRowsMinimum
                || keptRows.contains(threads.at(t).id))
                continue;
            // The rows are shared through the lists around them (each level counts its
            // own references), so the path to them is made the writer's first. A level
            // nothing else holds any more is not copied. Copying the rows changes none of
            // them: their handed marks stay.
            all[w].threads[t].entries.editRows([](QList<ChatEntry> &rows) {
                rows.detach();
                return rows.size();
            });
        }
    }
}

void WorkspaceStore::writerLoop()
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        while (m_pending.isEmpty() && m_pendingValues.isEmpty() && !m_pendingIndex && !m_stopping)
            m_work.wait(&m_mutex);
        if (m_pending.isEmpty() && m_pendingValues.isEmpty() && !m_pendingIndex)
            return; // stopping, nothing left to write
        // Snapshots that arrived meanwhile collapsed to the newest whole one and those after.
        QList<Handover> handovers = std::exchange(m_pending, {});
        const auto values = std::exchange(m_pendingValues, {});
        const auto index = std::exchange(m_pendingIndex, std::nullopt);
        m_writing = true;
        lock.unlock();
        if (index) {
            // Written by the list's own writer, so it never lands after a newer list's.
            QMutexLocker writeLock(&m_writeMutex);
            const QString listPath = m_defaults.pathForKey(QString::fromLatin1(kStorageKey));
            if (platform::MappedFile::identityOf(listPath) == index->file->identity())
                m_defaults.setData(QString::fromLatin1(storedlistindex::kStorageKey),
                    storedlistindex::encode(index->file, index->spans));
        }
        // The settings first: each is one small file, and a list write may take long.
        for (const auto &[key, value] : values) {
            if (value)
                m_defaults.setValue(key, *value);
            else
                m_defaults.remove(key);
        }
        if (!handovers.isEmpty()) {
            QMutexLocker writeLock(&m_writeMutex);
            for (Handover &handover : handovers) {
                // Let go of the handover's own reference first: the writer then changes
                // the lists it holds in place.
                QList<Workspace> all = withHeldBack(handover.workspaces);
                handover.workspaces = {};
                takeOwnRows(all, handover.keptRows);
                writeSnapshot(std::move(all), handover.keptRows, false);
                handover = {};
            }
        }
        lock.relock();
        m_writing = false;
        m_idle.wakeAll();
    }
}

WorkspaceStore::WriteCounts WorkspaceStore::writeCounts() const
{
    QMutexLocker writeLock(&m_writeMutex);
    return m_counts;
}

void WorkspaceStore::holdWriter()
{
    QMutexLocker lock(&m_mutex);
    m_writerHeld = true;
}

void WorkspaceStore::releaseWriter()
{
    QMutexLocker lock(&m_mutex);
    m_writerHeld = false;
    if (hasBackgroundWork())
        startWriter();
}

bool WorkspaceStore::hasBackgroundWork() const
{
    return !m_pending.isEmpty() || !m_pendingValues.isEmpty() || m_pendingIndex;
}

void WorkspaceStore::flush()
{
    QMutexLocker lock(&m_mutex);
    // What waits for a held writer is written now; with nothing waiting the hold stays.
    if (m_writerHeld && hasBackgroundWork()) {
        m_writerHeld = false;
        startWriter();
    }
    while (!m_pending.isEmpty() || !m_pendingValues.isEmpty() || m_pendingIndex || m_writing)
        m_idle.wait(&m_mutex);
}

std::optional<WorkspaceStore::UnreadableList> WorkspaceStore::unreadableList() const
{
    QMutexLocker lock(&m_mutex);
    return m_unreadable;
}

QList<Workspace> WorkspaceStore::heldBack() const
{
    QMutexLocker lock(&m_mutex);
    return m_heldBack;
}

namespace {
// The stored list as read before the journal is replayed over it: its mapping (or why it
// could not be mapped), the identity of the index read beside it, and the list decoded.
struct ListRead
{
    std::shared_ptr<const platform::MappedFile> file;
    QString mapError;
    std::optional<platform::MappedFile::Identity> indexIdentity;
    std::shared_ptr<StoredListState> state = std::make_shared<StoredListState>();
    std::optional<QList<Workspace>> decoded;
    QString decodeError;
    bool fromRecords = false; // read from the index's packed records, so indexed already
    std::vector<storedlist::EntriesSpan> found; // where the transcripts lie, when not
};

// Any thread: it touches nothing but the two files.
ListRead readList(const QString &listPath, const QString &indexPath)
{
    ListRead read;
    // The file is mapped, not read: the transcripts stay in it until they are opened,
    // and a save replaces the file by rename, so the mapping keeps the bytes loaded here.
    read.file = platform::MappedFile::open(listPath, &read.mapError);
    const auto &file = read.file;
    if (!file)
        return read;
    // With a valid index beside the list its records are read from the index and the list
    // itself is not read; with an index that keeps no records (or whose records do not
    // read) the transcripts are stepped over unread; without one (or when it misleads) the
    // list is read whole. The list is then indexed anew, records and all, on the writer
    // thread.
    const auto indexFile = platform::MappedFile::open(indexPath);
    if (indexFile)
        read.indexIdentity = indexFile->identity();
    auto known = indexFile
        ? storedlistindex::readContents(QByteArrayView(indexFile->data(), indexFile->size()), *file)
        : std::nullopt;
    auto &state = read.state;
    auto &decoded = read.decoded;
    QString &decodeError = read.decodeError;
    if (known && !known->records.isEmpty()) {
        decoded = known->packed
            ? storedlist::unpackRecords(file, state, known->records, known->spans)
            : storedlist::decodeRecords(
                file, state, known->records, known->spans, &decodeError, &read.found);
        // Records kept as text, by an earlier build, are packed anew.
        read.fromRecords = decoded.has_value() && known->packed;
        if (!decoded) {
            state = std::make_shared<StoredListState>();
            decodeError.clear();
        }
    }
    if (!decoded && known) {
        decoded = storedlist::decode(file, state, &decodeError, &known->spans, &read.found);
        if (!decoded) {
            state = std::make_shared<StoredListState>();
            decodeError.clear();
        }
    }
    if (!decoded)
        decoded = storedlist::decode(file, state, &decodeError, nullptr, &read.found);
    return read;
}
} // namespace

// Warmed heap per byte of the index: a little under what decoding its records takes.
constexpr std::size_t kDecodedPerIndexByte = 3;
// Bytes of the index per byte of heap that loading the list takes on the thread that loads
// it, with what the window then makes of the conversations (as measured: the window's start
// on a long history writes about half the index's size more of its heap).
constexpr std::size_t kIndexPerLoadedByte = 2;

// The list read on a thread of its own from the moment it is made; take() waits for it.
class StoredListReadAhead
{
public:
    StoredListReadAhead(QString listPath, QString indexPath, std::size_t indexBytes)
        : m_result(std::async(std::launch::async,
            [listPath = std::move(listPath), indexPath = std::move(indexPath), indexBytes] {
                // The threads decoded from the index's records take about three and a half
                // times its size of this thread's heap, page after fresh page; the start
                // waits for them. The warm-up goes on to a huge page's edge, within what
                // they take.
                platform::warmHeap(
                    indexBytes * kDecodedPerIndexByte, {}, platform::WarmUpEnd::hugePageEdge);
                return readList(listPath, indexPath);
            }))
    {
    }
    // What was read, once; none after that.
    std::optional<ListRead> take()
    {
        if (!m_result.valid())
            return std::nullopt;
        return m_result.get();
    }

private:
    std::future<ListRead> m_result;
};

namespace {
// The size of the stored list's index at `indexPath`; 0 without one.
std::size_t indexBytes(const QString &indexPath)
{
    return std::size_t(std::max<qint64>(0, QFileInfo(indexPath).size()));
}
} // namespace

std::shared_ptr<StoredListReadAhead> WorkspaceStore::readAhead(
    const platform::UserDefaults &defaults)
{
    const QString indexPath
        = defaults.pathForKey(QString::fromLatin1(storedlistindex::kStorageKey));
    return std::make_shared<StoredListReadAhead>(
        defaults.pathForKey(QString::fromLatin1(kStorageKey)), indexPath, indexBytes(indexPath));
}

std::size_t WorkspaceStore::loadHeapBytes(const platform::UserDefaults &defaults)
{
    return indexBytes(defaults.pathForKey(QString::fromLatin1(storedlistindex::kStorageKey)))
        / kIndexPerLoadedByte;
}

QList<Workspace> WorkspaceStore::load(
    const Settle &settle, const std::shared_ptr<StoredListReadAhead> &ahead)
{
    flush();
    const QString generalPath = generalWorkspacePath();
    platform::AtomicFile::ensureDir(generalPath); // an error is ignored: loading goes on

    QList<Workspace> workspaces;
    QList<Workspace> heldBack;
    bool keptAsideFailed = false;
    std::optional<UnreadableList> unreadable;
    QString decodeError;
    // The stored list is written back only when loading repaired it: rewriting an
    // unchanged list of hundreds of megabytes would cost the start-up seconds.
    bool repaired = true;
    const QString key = QString::fromLatin1(kStorageKey);
    const QString indexPath
        = m_defaults.pathForKey(QString::fromLatin1(storedlistindex::kStorageKey));
    // What was read ahead is taken while the list and its index are still the files it read
    // (a save in between replaces them): the mappings hold the bytes it decoded.
    std::optional<ListRead> read = ahead ? ahead->take() : std::nullopt;
    if (read
        && (!read->file
            || platform::MappedFile::identityOf(m_defaults.pathForKey(key))
                != read->file->identity()
            || platform::MappedFile::identityOf(indexPath) != read->indexIdentity))
        read.reset();
    if (!read)
        read = readList(m_defaults.pathForKey(key), indexPath);
    const auto &file = read->file;
    const QString &mapError = read->mapError;
    auto state = read->state;
    QMutexLocker writeLock(&m_writeMutex);
    bool damaged = false;
    const QList<QByteArray> records = m_journal.readAll(nullptr, &damaged);
    m_journaled.reset();
    m_journaledIsHanded = false;
    m_handed.reset();
    m_settled.clear();
    m_journaledRunning = false;
    std::optional<QList<Workspace>> stored;
    QList<Settled> settledHere;
    if (file || !mapError.isEmpty() || !records.isEmpty()) {
        std::optional<QList<Workspace>> decoded;
        if (file) {
            decoded = std::move(read->decoded);
            decodeError = read->decodeError;
            if (decoded && !read->fromRecords) {
                QMutexLocker lock(&m_mutex);
                m_pendingIndex = PendingIndex { file, std::move(read->found) };
            }
        } else if (mapError.isEmpty())
            decoded.emplace(); // no list yet, only what the journal holds
        if (decoded && !records.isEmpty()) {
            journal::Replay replay(std::move(*decoded));
            // A record that does not decode is passed over like damaged bytes: each
            // record names the whole threads it changed, so the ones after it still hold
            // every later answer; at worst a transcript misses what the lost record added.
            QList<QByteArray> applied;
            for (const QByteArray &record : records) {
                if (replay.apply(record))
                    applied.append(record);
            }
            damaged = damaged || applied.size() < records.size();
            decoded = std::move(replay).result();
            if (damaged) {
                const QString kept = m_journal.keepAsideAndRewrite(applied);
                platform::KeptAside::report(
                    QStringLiteral("Some recent changes to your conversations"), kept,
                    QStringLiteral("a damaged record was passed over"));
            }
        }
        if (decoded) {
            repaired = false;
            // The General folder is ours and was just created; a missing project folder
            // (unmounted disk, renamed folder) must not cost its conversations.
            QList<bool> loaded;
            loaded.reserve(decoded->size());
            for (const auto &workspace : std::as_const(*decoded))
                loaded.append(standardized(workspace.path) == generalPath
                    || QFileInfo::exists(workspace.path));
            // Settled while this list alone holds its records: nothing is copied.
            for (qsizetype w = 0; settle && w < decoded->size(); ++w) {
                if (!loaded.at(w))
                    continue;
                const QList<ChatThread> &threads = std::as_const(*decoded).at(w).threads;
                for (qsizetype t = 0; t < threads.size(); ++t) {
                    std::optional<ChatThread> settled = settle(threads.at(t));
                    if (!settled)
                        continue;
                    ChatThread &place = (*decoded)[w].threads[t];
                    settledHere.append({ w, t, std::move(place) });
                    place = std::move(*settled);
                }
            }
            stored = *decoded;
            for (qsizetype w = 0; w < decoded->size(); ++w)
                (loaded.at(w) ? workspaces : heldBack).append(std::as_const(*decoded).at(w));
        } else {
            // Keep what the user had before the General-only list is written over it;
            // the journal's records belong to that list and go aside with it.
            const QString kept = m_defaults.contains(key) ? m_defaults.moveAside(key) : QString();
            keptAsideFailed = kept.isEmpty() && m_defaults.contains(key);
            unreadable = UnreadableList { kept, decodeError.isEmpty() ? mapError : decodeError };
            if (!records.isEmpty())
                m_journal.moveAside();
        }
    }
    {
        QMutexLocker lock(&m_mutex);
        m_heldBack = heldBack;
        m_writesBlocked = keptAsideFailed;
        m_unreadable = unreadable;
        m_loaded = state;
        m_lastSize = file ? file->size() : 0;
    }

    qsizetype generalIndex = -1;
    for (qsizetype i = 0; i < workspaces.size(); ++i) {
        if (standardized(workspaces.at(i).path) == generalPath) {
            generalIndex = i;
            break;
        }
    }
    if (generalIndex >= 0) {
        if (generalIndex != 0 || workspaces.at(generalIndex).name != QStringLiteral("General"))
            repaired = true;
        Workspace general = workspaces.takeAt(generalIndex);
        general.name = QStringLiteral("General");
        workspaces.prepend(std::move(general));
    } else {
        repaired = true;
        Workspace general = Workspace::create(generalPath);
        general.name = QStringLiteral("General");
        general.threads = { ChatThread::create(QStringLiteral("New chat")) };
        workspaces.prepend(std::move(general));
    }

    // The repaired list goes to the writer thread: the caller is starting up, and the
    // list can be hundreds of megabytes. Until it is written the snapshot is pending, so
    // the next save (or flush()) still supersedes or writes it.
    // A replayed journal stays as it is and the next saves append to it: rewriting a list
    // of hundreds of megabytes first would keep every save after a crash waiting for it,
    // and a second crash meanwhile would lose them all. A list repaired here is written
    // whole, once.
    if (!repaired) {
        m_handed = stored;
        m_journaledIsHanded = true;
        m_settled = std::move(settledHere);
    }
    // A transcript still as stored is one the writer holds as well: once decoded and
    // changed, only its changed rows need handing over.
    m_handedLost = false;
    m_handedMarks.clear();
    // Sized once: grown an insertion at a time it would be rehashed over and over on a
    // history of thousands of conversations.
    qsizetype threads = 0;
    for (const auto &workspace : std::as_const(workspaces))
        threads += workspace.threads.size();
    m_handedMarks.reserve(threads);
    for (const auto &workspace : std::as_const(workspaces)) {
        for (const auto &thread : workspace.threads) {
            if (const StoredEntries *entries = thread.entries.stored())
                m_handedMarks.insert(thread.id, ChatEntryList::storedMark(entries));
        }
    }
    m_sinceWholeWrite.restart();
    writeLock.unlock();
    if (repaired) {
        saveInBackground(workspaces);
    } else {
        QMutexLocker lock(&m_mutex);
        if (m_pendingIndex)
            startWriter();
    }
    return workspaces;
}

std::optional<Workspace> WorkspaceStore::takeHeldBack(const QString &path)
{
    const QString wanted = standardized(path);
    QMutexLocker lock(&m_mutex);
    for (qsizetype i = 0; i < m_heldBack.size(); ++i) {
        if (standardized(m_heldBack.at(i).path) == wanted)
            return m_heldBack.takeAt(i);
    }
    return std::nullopt;
}

} // namespace kestrove::model
