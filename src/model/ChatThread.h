#pragma once

#include "model/AgentProvider.h"
#include "model/ChatAttachment.h"
#include "model/ChatEntry.h"
#include "model/ChatEntryList.h"
#include "model/ImportedSessionReference.h"
#include "model/JsonCoding.h"
#include "model/QueuedPrompt.h"
#include "model/RunRecord.h"
#include "model/TaskWorkspaceMode.h"
#include "model/WorkspaceCheckpoint.h"

namespace kestrove::model {

// One conversation of a workspace. It keeps a separate agent session, model choice and
// reasoning effort per provider (keyed by the provider's raw value), so the conversation
// survives a change of provider. Plain value: copies are independent (and cheap, the
// lists are implicitly shared).
struct ChatThread
{
    QUuid id;
    QString title;
    std::optional<QString> sessionId;
    std::optional<QMap<QString, QString>> providerSessionIDs;
    std::optional<QMap<QString, QString>> providerModelIDs;
    std::optional<QMap<QString, QString>> providerEfforts;
    std::optional<AgentProvider> lastProvider;
    std::optional<ImportedSessionReference> importedSession;
    std::optional<QString> draftText;
    QList<ChatAttachment> draftAttachments;
    TaskWorkspaceMode workspaceMode = TaskWorkspaceMode::shared;
    std::optional<QString> isolatedWorkspacePath;
    QList<WorkspaceCheckpoint> checkpoints;
    std::optional<AgentProvider> preferredProvider;
    std::optional<AgentProvider> nextMessageProvider;
    std::optional<QUuid> comparisonGroupID;
    ChatEntryList entries;
    QList<QueuedPrompt> queuedPrompts;
    QList<RunRecord> runs;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool isPinned = false;
    bool isArchived = false;

    // A new, empty thread with a fresh id, created now (the shared clock).
    static ChatThread create(const QString &title);

    std::optional<QString> sessionID(AgentProvider provider) const;
    // Stores the session id (also in the legacy field for Grok) and sets lastProvider;
    // updatedAt is not touched.
    void setSessionID(const QString &sessionID, AgentProvider provider);
    std::optional<QString> modelID(AgentProvider provider) const;
    // An absent, empty or exactly "default" value clears the choice. Touches updatedAt.
    void setModelID(const std::optional<QString> &modelID, AgentProvider provider);
    std::optional<QString> effort(AgentProvider provider) const;
    void setEffort(const std::optional<QString> &effort, AgentProvider provider);
    // Rebases relative attachment paths onto the source folder, forgets everything bound
    // to the old folder and sessions, and leaves a system note about the move.
    void prepareForWorkspaceMove(
        const QString &sourcePath, const QString &sourceName, const QString &destinationName);
    void moveQueuedPromptToFront(const QUuid &id);

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<ChatThread> fromJson(const QJsonValue &value, QString *error = nullptr,
        DateForm form = DateForm::referenceSeconds);
    bool operator==(const ChatThread &) const = default;
};

} // namespace kestrove::model
