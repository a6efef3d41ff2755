#include "model/WorkspaceStore.h"

#include "model/DateCoding.h"
#include "model/JsonTextWriter.h"
#include "model/StoredListReader.h"
#include "model/Uuid.h"
#include "platform/AtomicFile.h"
#include "platform/MappedFile.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStandardPaths>

namespace kestrove::model {

namespace {
QString standardized(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The list is written straight to text: it is saved after every change and can hold
// tens of megabytes of transcript, so no JSON object tree is built for it. The keys
// and value forms are those of the records' toJson(); a test holds the two together.
class ListWriter
{
public:
    explicit ListWriter(qsizetype reserve) : w(reserve) {}
    ListWriter(QByteArray &&buffer, qsizetype reserve) : w(std::move(buffer), reserve) {}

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
    template <typename E>
    void enumeration(const char *key, E value)
    {
        text(key, rawValue(value));
    }
    template <typename E>
    void enumeration(const char *key, const std::optional<E> &value)
    {
        if (value)
            text(key, rawValue(*value));
    }
    template <typename T>
    void list(const char *key, const QList<T> &items)
    {
        w.key(key);
        w.beginArray();
        for (const T &item : items)
            write(item);
        w.endArray();
    }

    void write(const ChatAttachment &a)
    {
        w.beginObject();
        uuid("id", a.id);
        text("displayName", a.displayName);
        text("path", a.path);
        enumeration("kind", a.kind);
        text("contentType", a.contentType);
        if (a.byteCount) {
            w.key("byteCount");
            w.integer(*a.byteCount);
        }
        w.endObject();
    }
    void write(const ChatEntry &e)
    {
        w.beginObject();
        text("id", e.id);
        enumeration("kind", e.kind);
        text("text", e.text);
        text("title", e.title);
        text("status", e.status);
        enumeration("provider", e.provider);
        list("attachments", e.attachments);
        date("createdAt", e.createdAt);
        w.endObject();
    }
    void write(const QueuedPrompt &p)
    {
        w.beginObject();
        uuid("id", p.id);
        text("text", p.text);
        list("attachments", p.attachments);
        date("createdAt", p.createdAt);
        w.endObject();
    }
    void write(const RunRecord &r)
    {
        w.beginObject();
        uuid("id", r.id);
        text("prompt", r.prompt);
        enumeration("provider", r.provider);
        text("modelID", r.modelID);
        text("effort", r.effort);
        enumeration("status", r.status);
        text("statusMessage", r.statusMessage);
        text("routingReason", r.routingReason);
        date("startedAt", r.startedAt);
        date("updatedAt", r.updatedAt);
        date("lastActivityAt", r.lastActivityAt);
        date("completedAt", r.completedAt);
        w.endObject();
    }
    void write(const WorkspaceCheckpoint &c)
    {
        w.beginObject();
        uuid("id", c.id);
        text("label", c.label);
        enumeration("kind", c.kind);
        date("createdAt", c.createdAt);
        text("baseRevision", c.baseRevision);
        text("archivePath", c.archivePath);
        w.key("conversationEntryCount");
        w.integer(c.conversationEntryCount);
        text("sourceMessageID", c.sourceMessageID);
        w.key("changedFileCount");
        w.integer(c.changedFileCount);
        w.endObject();
    }
    void write(const ImportedSessionReference &r)
    {
        w.beginObject();
        enumeration("provider", r.provider);
        text("sessionID", r.sessionID);
        text("sourceLabel", r.sourceLabel);
        enumeration("activity", r.activity);
        date("importedAt", r.importedAt);
        date("lastSeenAt", r.lastSeenAt);
        w.endObject();
    }
    void write(const ChatThread &t)
    {
        w.beginObject();
        uuid("id", t.id);
        text("title", t.title);
        text("sessionId", t.sessionId);
        textMap("providerSessionIDs", t.providerSessionIDs);
        textMap("providerModelIDs", t.providerModelIDs);
        textMap("providerEfforts", t.providerEfforts);
        enumeration("lastProvider", t.lastProvider);
        if (t.importedSession) {
            w.key("importedSession");
            write(*t.importedSession);
        }
        text("draftText", t.draftText);
        list("draftAttachments", t.draftAttachments);
        enumeration("workspaceMode", t.workspaceMode);
        text("isolatedWorkspacePath", t.isolatedWorkspacePath);
        list("checkpoints", t.checkpoints);
        enumeration("preferredProvider", t.preferredProvider);
        enumeration("nextMessageProvider", t.nextMessageProvider);
        if (t.comparisonGroupID)
            uuid("comparisonGroupID", *t.comparisonGroupID);
        entries(t.entries);
        list("queuedPrompts", t.queuedPrompts);
        list("runs", t.runs);
        date("createdAt", t.createdAt);
        date("updatedAt", t.updatedAt);
        flag("isPinned", t.isPinned);
        flag("isArchived", t.isArchived);
        w.endObject();
    }
    void write(const Workspace &ws)
    {
        w.beginObject();
        uuid("id", ws.id);
        text("name", ws.name);
        text("path", ws.path);
        list("threads", ws.threads);
        flag("isPinned", ws.isPinned);
        w.endObject();
    }

    QByteArray take(const QList<Workspace> &workspaces)
    {
        w.beginArray();
        for (const auto &workspace : workspaces)
            write(workspace);
        w.endArray();
        releaseCopied();
        return w.take();
    }

private:
    // A transcript still as it was loaded is copied as its stored bytes, never decoded
    // and encoded again (an unreadable one is so kept as the user had it).
    void entries(const ChatEntryList &entries)
    {
        if (const StoredEntries *stored = entries.stored()) {
            w.key("entries");
            w.raw(stored->bytes());
            copied(stored->file(), stored->bytes());
            return;
        }
        list("entries", entries.list());
    }

    // The mapped bytes already copied go back to the page cache in large runs, so a save
    // does not hold the whole stored list resident next to its copy.
    void copied(const platform::MappedFile *file, QByteArrayView bytes)
    {
        if (!file)
            return;
        if (file != m_file || bytes.data() < m_copiedBegin) {
            releaseCopied();
            m_file = file;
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
        m_file = nullptr;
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

    JsonTextWriter w;
    const platform::MappedFile *m_file = nullptr;
    const char *m_copiedBegin = nullptr;
    const char *m_copiedEnd = nullptr;
};
} // namespace

WorkspaceStore::WorkspaceStore(platform::UserDefaults &defaults) : m_defaults(defaults) {}

WorkspaceStore::~WorkspaceStore()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_work.wakeAll();
    }
    if (m_writer.joinable())
        m_writer.join();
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
                size += stored->bytes().size() + 512;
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

QByteArray WorkspaceStore::encodeList(const QList<Workspace> &workspaces, QByteArray &&buffer,
                                      qsizetype reserve)
{
    return ListWriter(std::move(buffer), qMax(reserve, estimatedSize(workspaces))).take(workspaces);
}

std::optional<QList<Workspace>> WorkspaceStore::decodeList(const QByteArray &bytes, QString *error)
{
    QJsonParseError parseError{};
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

QByteArray WorkspaceStore::encode(const QList<Workspace> &workspaces, QByteArray &&buffer,
                                  qsizetype reserve) const
{
    QList<Workspace> heldBack;
    {
        QMutexLocker lock(&m_mutex);
        heldBack = m_heldBack;
    }
    if (heldBack.isEmpty())
        return encodeList(workspaces, std::move(buffer), reserve);
    // A workspace the caller has again (same id) is written once, as the caller has it.
    QSet<QUuid> present;
    for (const auto &workspace : workspaces)
        present.insert(workspace.id);
    QList<Workspace> all = workspaces;
    for (const auto &workspace : heldBack) {
        if (!present.contains(workspace.id))
            all.append(workspace);
    }
    return encodeList(all, std::move(buffer), reserve);
}

bool WorkspaceStore::saveEncoded(const QByteArray &bytes)
{
    {
        // The caller's list is newer than any snapshot still waiting (load()'s repair,
        // say): that one must not land after it.
        QMutexLocker lock(&m_mutex);
        m_pending.reset();
        while (m_writing)
            m_idle.wait(&m_mutex);
    }
    return writeEncoded(bytes);
}

bool WorkspaceStore::writeEncoded(const QByteArray &bytes)
{
    QMutexLocker writeLock(&m_writeMutex);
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
    return m_defaults.setData(key, bytes);
}

bool WorkspaceStore::save(const QList<Workspace> &workspaces)
{
    {
        // An older snapshot still waiting for the writer must not land after this one.
        QMutexLocker lock(&m_mutex);
        m_pending.reset();
        while (m_writing)
            m_idle.wait(&m_mutex);
    }
    QByteArray bytes = encode(workspaces);
    return writeEncoded(bytes);
}

void WorkspaceStore::saveInBackground(const QList<Workspace> &workspaces)
{
    // Only a reference to the implicitly shared list changes hands here; the caller's
    // later changes detach its own copy and never reach this snapshot.
    QMutexLocker lock(&m_mutex);
    m_pending = workspaces;
    if (!m_writer.joinable())
        m_writer = std::thread([this] { writerLoop(); });
    m_work.wakeOne();
}

void WorkspaceStore::writerLoop()
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        while (!m_pending && !m_stopping)
            m_work.wait(&m_mutex);
        if (!m_pending)
            return;   // stopping, nothing left to write
        // Snapshots that arrived meanwhile collapse to the newest.
        QList<Workspace> snapshot = std::move(*m_pending);
        m_pending.reset();
        m_writing = true;
        lock.unlock();
        // One buffer serves every background save: it is sized by the last one, so a
        // list of hundreds of megabytes is not grown piece by piece on every save.
        m_buffer = encode(snapshot, std::move(m_buffer), m_lastSize);
        m_lastSize = m_buffer.size();
        writeEncoded(m_buffer);
        snapshot = {};
        lock.relock();
        m_writing = false;
        m_idle.wakeAll();
    }
}

void WorkspaceStore::flush()
{
    QMutexLocker lock(&m_mutex);
    while (m_pending || m_writing)
        m_idle.wait(&m_mutex);
}

QList<Workspace> WorkspaceStore::heldBack() const
{
    QMutexLocker lock(&m_mutex);
    return m_heldBack;
}

QList<Workspace> WorkspaceStore::load()
{
    flush();
    const QString generalPath = generalWorkspacePath();
    platform::AtomicFile::ensureDir(generalPath);   // an error is ignored: loading goes on

    QList<Workspace> workspaces;
    QList<Workspace> heldBack;
    bool keptAsideFailed = false;
    // The stored list is written back only when loading repaired it: rewriting an
    // unchanged list of hundreds of megabytes would cost the start-up seconds.
    bool repaired = true;
    const QString key = QString::fromLatin1(kStorageKey);
    auto state = std::make_shared<StoredListState>();
    // The file is mapped, not read: the transcripts stay in it until they are opened,
    // and a save replaces the file by rename, so the mapping keeps the bytes loaded here.
    QString mapError;
    const auto file = platform::MappedFile::open(m_defaults.pathForKey(key), &mapError);
    if (file || !mapError.isEmpty()) {
        std::optional<QList<Workspace>> decoded;
        if (file)
            decoded = storedlist::decode(file, state);
        if (decoded) {
            repaired = false;
            for (auto &workspace : *decoded) {
                // The General folder is ours and was just created; a missing project
                // folder (unmounted disk, renamed folder) must not cost its conversations.
                if (standardized(workspace.path) == generalPath || QFileInfo::exists(workspace.path))
                    workspaces.append(std::move(workspace));
                else
                    heldBack.append(std::move(workspace));
            }
        } else {
            // Keep what the user had before the General-only list is written over it.
            keptAsideFailed = m_defaults.moveAside(key).isEmpty() && m_defaults.contains(key);
        }
    }
    {
        QMutexLocker lock(&m_mutex);
        m_heldBack = heldBack;
        m_writesBlocked = keptAsideFailed;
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
        general.threads = {ChatThread::create(QStringLiteral("New chat"))};
        workspaces.prepend(std::move(general));
    }

    // The repaired list goes to the writer thread: the caller is starting up, and the
    // list can be hundreds of megabytes. Until it is written the snapshot is pending, so
    // the next save (or flush()) still supersedes or writes it.
    if (repaired)
        saveInBackground(workspaces);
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
