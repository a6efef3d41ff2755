#include "engine/DraftsAndNavigation.h"

#include "engine/AppModel.h"
#include "engine/WorkspaceLookup.h"

#include "model/TranscriptNavigationRequest.h"
#include "model/Uuid.h"

namespace kestrove::engine {

DraftsAndNavigation::DraftsAndNavigation(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

QString DraftsAndNavigation::composerDraft(const QUuid &threadID, const QUuid &workspaceID) const
{
    const model::ChatThread *thread
        = lookup::findThread(m_model.workspaces(), workspaceID, threadID);
    return thread ? thread->draftText.value_or(QString()) : QString();
}

QList<model::ChatAttachment> DraftsAndNavigation::composerDraftAttachments(
    const QUuid &threadID, const QUuid &workspaceID) const
{
    const model::ChatThread *thread
        = lookup::findThread(m_model.workspaces(), workspaceID, threadID);
    return thread ? thread->draftAttachments : QList<model::ChatAttachment>();
}

void DraftsAndNavigation::saveComposerDraft(const QString &text,
    const QList<model::ChatAttachment> &attachments, const QUuid &threadID,
    const QUuid &workspaceID)
{
    const model::ChatThread *thread
        = lookup::findThread(m_model.workspaces(), workspaceID, threadID);
    if (!thread)
        return;
    // Whitespace is text the user typed; only a truly empty composer has no draft.
    const std::optional<QString> draft
        = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    if (thread->draftText == draft && thread->draftAttachments == attachments)
        return;
    m_model.updateThread(
        ThreadExecutionKey { workspaceID, threadID }, [&](model::ChatThread &stored) {
            stored.draftText = draft;
            stored.draftAttachments = attachments;
        });
    m_model.saveWorkspaces();
}

void DraftsAndNavigation::openSearchResult(
    const QUuid &workspaceID, const QUuid &threadID, const QString &entryID)
{
    const auto section = m_model.selectedSection();
    if (section == model::AppSection::imagine || section == model::AppSection::remote)
        m_model.setSelectedSection(model::AppSection::chat);
    m_model.selectExecution(workspaceID, threadID);
    if (const auto workspace = m_model.workspace(ThreadExecutionKey { workspaceID, threadID }))
        m_model.reloadProjectContext(*workspace);
    m_model.setTranscriptNavigation(model::TranscriptNavigationRequest::to(entryID));
    m_model.refreshGitSnapshot();
}

void DraftsAndNavigation::finishTranscriptNavigation(const QUuid &requestID)
{
    const auto &current = m_model.transcriptNavigation();
    if (current && current->id == requestID)
        m_model.setTranscriptNavigation(std::nullopt);
}

QString DraftsAndNavigation::composerDraft(
    const QString &threadID, const QString &workspaceID) const
{
    const auto thread = model::parseUuid(threadID);
    const auto workspace = model::parseUuid(workspaceID);
    return thread && workspace ? composerDraft(*thread, *workspace) : QString();
}

void DraftsAndNavigation::saveComposerDraft(
    const QString &text, const QString &threadID, const QString &workspaceID)
{
    const auto thread = model::parseUuid(threadID);
    const auto workspace = model::parseUuid(workspaceID);
    if (thread && workspace)
        saveComposerDraft(text, composerDraftAttachments(*thread, *workspace), *thread, *workspace);
}

void DraftsAndNavigation::openSearchResult(
    const QString &workspaceID, const QString &threadID, const QString &entryID)
{
    const auto thread = model::parseUuid(threadID);
    const auto workspace = model::parseUuid(workspaceID);
    if (thread && workspace)
        openSearchResult(*workspace, *thread, entryID);
}

void DraftsAndNavigation::finishTranscriptNavigation(const QString &requestID)
{
    if (const auto id = model::parseUuid(requestID))
        finishTranscriptNavigation(*id);
}

} // namespace kestrove::engine
