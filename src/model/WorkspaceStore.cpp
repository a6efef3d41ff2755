#include "model/WorkspaceStore.h"

#include "model/DateCoding.h"
#include "model/JsonTextWriter.h"
#include "model/Uuid.h"
#include "platform/AtomicFile.h"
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
        list("entries", t.entries);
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
        return w.take();
    }

private:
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

QByteArray WorkspaceStore::encodeList(const QList<Workspace> &workspaces)
{
    qsizetype entries = 0;
    for (const auto &workspace : workspaces) {
        for (const auto &thread : workspace.threads)
            entries += thread.entries.size();
    }
    return ListWriter(1024 + entries * 256).take(workspaces);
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
    QList<Workspace> heldBack;
    {
        QMutexLocker lock(&m_mutex);
        heldBack = m_heldBack;
    }
    if (heldBack.isEmpty())
        return encodeList(workspaces);
    // A workspace the caller has again (same id) is written once, as the caller has it.
    QSet<QUuid> present;
    for (const auto &workspace : workspaces)
        present.insert(workspace.id);
    QList<Workspace> all = workspaces;
    for (const auto &workspace : heldBack) {
        if (!present.contains(workspace.id))
            all.append(workspace);
    }
    return encodeList(all);
}

bool WorkspaceStore::saveEncoded(const QByteArray &bytes)
{
    QMutexLocker writeLock(&m_writeMutex);
    {
        QMutexLocker lock(&m_mutex);
        if (m_writesBlocked)
            return false;
    }
    return m_defaults.setData(QString::fromLatin1(kStorageKey), bytes);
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
    return saveEncoded(encode(workspaces));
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
        saveEncoded(encode(snapshot));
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
    if (const auto stored = m_defaults.data(key)) {
        if (auto decoded = decodeList(*stored)) {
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

    if (repaired)
        save(workspaces);
    return workspaces;
}

} // namespace kestrove::model
