/*
 * Creates, edits and serializes the record of one conversation. Values kept per provider live in
 * optional string maps, which the getters read through one helper, while the model and effort
 * setters write through another. A Grok session is also kept in sessionId, so code that sets or
 * clears sessions has to treat both places together. toJson and fromJson are a pair over the same
 * keys: a field added to one needs its counterpart in the other, or it is lost when a thread is
 * saved and loaded.
 */
#include "model/ChatThread.h"

#include "model/StoredKeys.h"
#include "model/Uuid.h"
#include "platform/Clock.h"

#include <QDir>

namespace kestrove::model {

namespace {
QDateTime now()
{
    return platform::Clock::shared()->now();
}

// Sets or clears one provider's entry; an empty map is stored as absent.
void setChoice(std::optional<QMap<QString, QString>> &map, const std::optional<QString> &value,
    AgentProvider provider)
{
    // Works on a copy, so a map that was absent and one that was present take the same path.
    QMap<QString, QString> updated = map.value_or(QMap<QString, QString>());
    // The comparison is case-sensitive: "default" removes the entry, while "Default" is stored as
    // a choice.
    if (value && !value->isEmpty() && *value != QLatin1String("default"))
        updated.insert(rawValue(provider), *value);
    else
        updated.remove(rawValue(provider));
    // Clearing the sole entry resets the optional, so toJson leaves the key out and the thread
    // compares equal to one where no choice was ever made.
    if (updated.isEmpty())
        map.reset();
    else
        map = std::move(updated);
}

// An absent map and a map without this provider both give nullopt. An entry that exists is
// returned as it is, even when its text is empty.
std::optional<QString> choice(
    const std::optional<QMap<QString, QString>> &map, AgentProvider provider)
{
    if (!map)
        return std::nullopt;
    const auto it = map->constFind(rawValue(provider));
    if (it == map->constEnd())
        return std::nullopt;
    return it.value();
}

// Makes relative paths absolute and tidies them: with source folder "/work/app", "docs/../a.txt"
// becomes "/work/app/a.txt". Paths that already start with a slash are left untouched, so a second
// move does not rebase them again.
void rebase(QList<ChatAttachment> &attachments, const QString &sourceFolder)
{
    for (auto &attachment : attachments) {
        if (!attachment.path.startsWith(QLatin1Char('/')))
            attachment.path = QDir::cleanPath(sourceFolder + QLatin1Char('/') + attachment.path);
    }
}
} // namespace

ChatThread ChatThread::create(const QString &title)
{
    ChatThread thread;
    thread.id = newUuid();
    thread.title = title;
    thread.createdAt = now();
    // Copied instead of read from the clock again, so a new thread starts with two equal dates.
    thread.updatedAt = thread.createdAt;
    return thread;
}

std::optional<QString> ChatThread::sessionID(AgentProvider provider) const
{
    // This tests for presence, not for content: an empty id stored in the map still wins over the
    // fallback below.
    if (const auto id = choice(providerSessionIDs, provider))
        return id;
    // sessionId belongs to Grok alone. Returning it for another provider would hand that provider
    // a session it did not start.
    if (provider == AgentProvider::grok)
        return sessionId;
    return std::nullopt;
}

void ChatThread::setSessionID(const QString &sessionID, AgentProvider provider)
{
    // Does not go through setChoice, because an id is stored literally: an empty one or the word
    // "default" must not remove the entry here.
    QMap<QString, QString> map = providerSessionIDs.value_or(QMap<QString, QString>());
    map.insert(rawValue(provider), sessionID);
    providerSessionIDs = std::move(map);
    if (provider == AgentProvider::grok)
        sessionId = sessionID;
    lastProvider = provider;
}

std::optional<QString> ChatThread::modelID(AgentProvider provider) const
{
    return choice(providerModelIDs, provider);
}

void ChatThread::setModelID(const std::optional<QString> &modelID, AgentProvider provider)
{
    setChoice(providerModelIDs, modelID, provider);
    updatedAt = now();
}

std::optional<QString> ChatThread::effort(AgentProvider provider) const
{
    return choice(providerEfforts, provider);
}

// Follows the same clearing rules as setModelID, and likewise stamps updatedAt even when the
// stored value does not change.
void ChatThread::setEffort(const std::optional<QString> &effort, AgentProvider provider)
{
    setChoice(providerEfforts, effort, provider);
    updatedAt = now();
}

void ChatThread::prepareForWorkspaceMove(
    const QString &sourcePath, const QString &sourceName, const QString &destinationName)
{
    // Relative paths were meant against the old folder, so history, draft and queue are all
    // rebased while that folder is still known. Left relative, they would be resolved against the
    // new project.
    for (auto &entry : entries)
        rebase(entry.attachments, sourcePath);
    rebase(draftAttachments, sourcePath);
    for (auto &prompt : queuedPrompts)
        rebase(prompt.attachments, sourcePath);

    // Both session stores must go: with the map alone cleared, sessionID() would still return the
    // old Grok session through its fallback. Model and effort choices and lastProvider stay, as
    // they do not depend on the folder.
    sessionId.reset();
    providerSessionIDs.reset();
    importedSession.reset();
    // Mode and path are reset together, so the thread does not claim an isolated workspace without
    // a path, or keep a path while shared.
    workspaceMode = TaskWorkspaceMode::shared;
    isolatedWorkspacePath.reset();
    checkpoints.clear();
    comparisonGroupID.reset();

    // Added after the rebasing loop and at the end of the entries, so the note follows the history
    // it refers to. Each call adds another note.
    ChatEntry note;
    note.id = uuidText(newUuid());
    note.kind = ChatEntryKind::system;
    note.text = QStringLiteral("Moved from ") + sourceName + QStringLiteral(" to ")
        + destinationName
        + QStringLiteral(
            ". Future turns start a fresh provider session in the new project folder.");
    note.title = QStringLiteral("Moved to ") + destinationName;
    note.createdAt = now();
    entries.append(note);
    updatedAt = now();
}

// Moves one prompt and keeps the order of the rest: asking for C in [A, B, C] gives [C, A, B].
void ChatThread::moveQueuedPromptToFront(const QUuid &id)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < queuedPrompts.size(); ++i) {
        if (queuedPrompts.at(i).id == id) {
            index = i;
            break;
        }
    }
    // Covers both an unknown id (-1) and a prompt already in front (0). Neither changes the queue,
    // so updatedAt keeps its value.
    if (index <= 0)
        return;
    queuedPrompts.move(index, 0);
    updatedAt = now();
}

// Absent optionals leave their key out, while lists, flags and dates are written even when empty
// or false. The date form is handed down to the nested records, so one document uses a single form
// throughout.
QJsonObject ChatThread::toJson(DateForm form) const
{
    using K = ChatThreadKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::id), uuidText(id));
    o.insert(QLatin1String(K::title), title);
    if (sessionId)
        o.insert(QLatin1String(K::sessionId), *sessionId);
    if (providerSessionIDs)
        o.insert(QLatin1String(K::providerSessionIDs), stringMapToJson(*providerSessionIDs));
    if (providerModelIDs)
        o.insert(QLatin1String(K::providerModelIDs), stringMapToJson(*providerModelIDs));
    if (providerEfforts)
        o.insert(QLatin1String(K::providerEfforts), stringMapToJson(*providerEfforts));
    if (lastProvider)
        o.insert(QLatin1String(K::lastProvider), rawValue(*lastProvider));
    if (importedSession)
        o.insert(QLatin1String(K::importedSession), importedSession->toJson(form));
    if (draftText)
        o.insert(QLatin1String(K::draftText), *draftText);
    o.insert(QLatin1String(K::draftAttachments), toJsonArray(draftAttachments, form));
    o.insert(QLatin1String(K::workspaceMode), rawValue(workspaceMode));
    if (isolatedWorkspacePath)
        o.insert(QLatin1String(K::isolatedWorkspacePath), *isolatedWorkspacePath);
    o.insert(QLatin1String(K::checkpoints), toJsonArray(checkpoints, form));
    if (preferredProvider)
        o.insert(QLatin1String(K::preferredProvider), rawValue(*preferredProvider));
    if (nextMessageProvider)
        o.insert(QLatin1String(K::nextMessageProvider), rawValue(*nextMessageProvider));
    if (comparisonGroupID)
        o.insert(QLatin1String(K::comparisonGroupID), uuidText(*comparisonGroupID));
    o.insert(QLatin1String(K::entries), toJsonArray(entries.list(), form));
    o.insert(QLatin1String(K::queuedPrompts), toJsonArray(queuedPrompts, form));
    o.insert(QLatin1String(K::runs), toJsonArray(runs, form));
    o.insert(QLatin1String(K::createdAt), encodeDate(createdAt, form));
    o.insert(QLatin1String(K::updatedAt), encodeDate(updatedAt, form));
    o.insert(QLatin1String(K::isPinned), isPinned);
    o.insert(QLatin1String(K::isArchived), isArchived);
    return o;
}

// The form must be the one the thread was written with. Fields are read without individual checks,
// and the outcome is decided once at the end.
std::optional<ChatThread> ChatThread::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    using K = ChatThreadKeys;
    JsonReader r(value, "ChatThread", form);
    ChatThread t;
    t.id = r.uuid(K::id);
    t.title = r.string(K::title);
    t.sessionId = r.optionalString(K::sessionId);
    t.providerSessionIDs = r.optionalStringMap(K::providerSessionIDs);
    t.providerModelIDs = r.optionalStringMap(K::providerModelIDs);
    t.providerEfforts = r.optionalStringMap(K::providerEfforts);
    t.lastProvider = r.optionalEnumeration<AgentProvider>(K::lastProvider);
    t.importedSession = r.optionalRecord<ImportedSessionReference>(K::importedSession);
    t.draftText = r.optionalString(K::draftText);
    t.draftAttachments = r.listOrEmpty<ChatAttachment>(K::draftAttachments);
    t.workspaceMode
        = r.enumerationOr<TaskWorkspaceMode>(K::workspaceMode, TaskWorkspaceMode::shared);
    t.isolatedWorkspacePath = r.optionalString(K::isolatedWorkspacePath);
    t.checkpoints = r.listOrEmpty<WorkspaceCheckpoint>(K::checkpoints);
    t.preferredProvider = r.optionalEnumeration<AgentProvider>(K::preferredProvider);
    t.nextMessageProvider = r.optionalEnumeration<AgentProvider>(K::nextMessageProvider);
    t.comparisonGroupID = r.optionalUuid(K::comparisonGroupID);
    // Read with list, unlike the other lists, which use listOrEmpty; toJson writes this key even
    // for a thread without entries.
    t.entries = r.list<ChatEntry>(K::entries);
    t.queuedPrompts = r.listOrEmpty<QueuedPrompt>(K::queuedPrompts);
    t.runs = r.listOrEmpty<RunRecord>(K::runs);
    t.createdAt = r.date(K::createdAt);
    t.updatedAt = r.date(K::updatedAt);
    t.isPinned = r.booleanOr(K::isPinned, false);
    t.isArchived = r.booleanOr(K::isArchived, false);
    // Until this succeeds the thread may be only partly filled, so on failure it is dropped whole
    // and the caller gets nullopt.
    if (!r.finish(error))
        return std::nullopt;
    return t;
}

} // namespace kestrove::model
