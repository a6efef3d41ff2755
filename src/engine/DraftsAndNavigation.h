#pragma once

#include "engine/DraftsAndNavigationContext.h"
#include "model/ChatAttachment.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace kestrove::engine {

// The composer's unsent text and attachments, kept per thread and stored with the
// workspace list, and the transcript's scroll-to-entry requests that search hits make.
// Main thread only.
class DraftsAndNavigation : public QObject
{
    Q_OBJECT
public:
    explicit DraftsAndNavigation(DraftsAndNavigationContext &model, QObject *parent = nullptr);

    // Drafts are found by the thread id alone, in whichever workspace holds the thread now;
    // the workspace id names where the draft was composed (relative attachment paths are
    // rebased from that folder when the thread has moved since).
    // The empty text / list when the thread is not found or has no draft.
    QString composerDraft(const QUuid &threadID, const QUuid &workspaceID) const;
    QList<model::ChatAttachment> composerDraftAttachments(
        const QUuid &threadID, const QUuid &workspaceID) const;
    // Stores the draft (an empty text as none) and saves, unless nothing changed. The
    // thread's update time is left alone, so a draft never reorders the recent tasks.
    void saveComposerDraft(const QString &text, const QList<model::ChatAttachment> &attachments,
        const QUuid &threadID, const QUuid &workspaceID);

    // Opens the thread of a search hit and asks the transcript to scroll to the entry.
    void openSearchResult(const QUuid &workspaceID, const QUuid &threadID, const QString &entryID);
    // Clears the request, unless a newer one has replaced it.
    void finishTranscriptNavigation(const QUuid &requestID);

    Q_INVOKABLE QString composerDraft(const QString &threadID, const QString &workspaceID) const;
    Q_INVOKABLE void saveComposerDraft(
        const QString &text, const QString &threadID, const QString &workspaceID);
    Q_INVOKABLE void openSearchResult(
        const QString &workspaceID, const QString &threadID, const QString &entryID);
    Q_INVOKABLE void finishTranscriptNavigation(const QString &requestID);

private:
    DraftsAndNavigationContext &m_model;
};

} // namespace kestrove::engine
