/*
 * Reads and writes the unsent composer content on the thread itself, and turns a search hit into a
 * selection plus a scroll request held by the model. The text forms parse their ids and pass on to
 * the QUuid forms, doing nothing when an id does not parse. A thread is looked up again on each
 * call, so a draft follows its conversation between workspaces. Draft changes go through
 * updateThread() and are then saved, while a scroll request stays set until it is finished by its
 * own id.
 */
#include "engine/DraftsAndNavigation.h"

#include "engine/WorkspaceLookup.h"

#include "model/TranscriptNavigationRequest.h"
#include "model/Uuid.h"

#include <QDir>

namespace kestrove::engine {

DraftsAndNavigation::DraftsAndNavigation(DraftsAndNavigationContext &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

namespace {

// The thread with the id wherever it lives now: a draft belongs to its conversation, not
// to the project the conversation was in when the composer loaded it.
const model::ChatThread *findDraftThread(const QList<model::Workspace> &workspaces,
    const QUuid &threadID, qsizetype *workspace = nullptr)
{
    // The index is handed out even when it is negative, so a caller that asks for it must check
    // the returned pointer before using it.
    const qsizetype w = lookup::workspaceIndexOfThread(workspaces, threadID);
    if (workspace)
        *workspace = w;
    if (w < 0)
        return nullptr;
    // Points into the list that was passed in, so it must not be used after that list has changed.
    return &workspaces.at(w).threads.at(lookup::threadIndex(workspaces.at(w), threadID));
}

} // namespace

QString DraftsAndNavigation::composerDraft(const QUuid &threadID, const QUuid &) const
{
    const model::ChatThread *thread = findDraftThread(m_model.workspaces(), threadID);
    return thread ? thread->draftText.value_or(QString()) : QString();
}

QList<model::ChatAttachment> DraftsAndNavigation::composerDraftAttachments(
    const QUuid &threadID, const QUuid &) const
{
    const model::ChatThread *thread = findDraftThread(m_model.workspaces(), threadID);
    return thread ? thread->draftAttachments : QList<model::ChatAttachment>();
}

void DraftsAndNavigation::saveComposerDraft(const QString &text,
    const QList<model::ChatAttachment> &attachments, const QUuid &threadID,
    const QUuid &workspaceID)
{
    const QList<model::Workspace> &workspaces = m_model.workspaces();
    // The workspace that holds the thread now, which may differ from workspaceID, where the draft
    // was composed.
    qsizetype holder = -1;
    const model::ChatThread *thread = findDraftThread(workspaces, threadID, &holder);
    if (!thread)
        return;
    // A draft composed before its conversation moved to another project: relative paths
    // named files of the old folder, so they become absolute there, as the move does for
    // the stored draft.
    QList<model::ChatAttachment> stored = attachments;
    // Negative when the composing workspace is no longer listed; the paths then stay as given,
    // since there is no folder to resolve them against.
    const qsizetype composedIn = lookup::workspaceIndex(workspaces, workspaceID);
    if (composedIn >= 0 && composedIn != holder) {
        const QString folder = workspaces.at(composedIn).path;
        for (auto &attachment : stored) {
            // With the old folder /p/one, img/a.png becomes /p/one/img/a.png, while a path that
            // starts with a slash is kept.
            if (!attachment.path.startsWith(QLatin1Char('/')))
                attachment.path = QDir::cleanPath(folder + QLatin1Char('/') + attachment.path);
        }
    }
    // Whitespace is text the user typed; only a truly empty composer has no draft.
    const std::optional<QString> draft
        = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    // Compared after the paths were rebased, so the test is against exactly what would be stored,
    // and an unchanged draft costs no save.
    if (thread->draftText == draft && thread->draftAttachments == stored)
        return;
    // The key names the holder, not workspaceID, because the update must reach the thread where it
    // lives now.
    m_model.updateThread(
        ThreadExecutionKey { workspaces.at(holder).id, threadID }, [&](model::ChatThread &target) {
            target.draftText = draft;
            target.draftAttachments = stored;
        });
    m_model.saveWorkspaces();
}

void DraftsAndNavigation::openSearchResult(
    const QUuid &workspaceID, const QUuid &threadID, const QString &entryID)
{
    const auto section = m_model.selectedSection();
    // These two sections are left for the chat; in other sections the selection changes in place.
    if (section == model::AppSection::imagine || section == model::AppSection::remote)
        m_model.setSelectedSection(model::AppSection::chat);
    m_model.selectExecution(workspaceID, threadID);
    if (const auto workspace = m_model.workspace(ThreadExecutionKey { workspaceID, threadID }))
        m_model.reloadProjectContext(*workspace);
    // Set after the thread was selected, so the request is made with the hit's thread already
    // chosen.
    m_model.setTranscriptNavigation(model::TranscriptNavigationRequest::to(entryID));
    m_model.refreshGitSnapshot();
}

void DraftsAndNavigation::finishTranscriptNavigation(const QUuid &requestID)
{
    const auto &current = m_model.transcriptNavigation();
    // A late finish of an older request must not clear the one that replaced it, hence the
    // comparison by id.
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
    // This form carries text only, so the stored attachments are read and passed back; an empty
    // list here would erase them.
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
