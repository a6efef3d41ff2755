#pragma once

#include "engine/ThreadManagementContext.h"
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::model {
struct Workspace;
}

namespace kestrove::engine {

// The operations that change the thread lists of the workspaces: new, renamed and moved
// threads, pins, archiving, deleting a thread and removing a project. Each one edits the
// model's list in place, keeps the selection on a thread that still exists, and saves the
// whole list. Refusals are published as the model's error message. Main thread only.
class ThreadManagement : public QObject
{
    Q_OBJECT
public:
    static inline const QString kNewChatTitle = QStringLiteral("New chat");
    static inline const QString kNewTaskTitle = QStringLiteral("New task");
    static inline const QString kStopBeforeMoving
        = QStringLiteral("Stop this conversation before moving it to another project.");
    static inline const QString kMoveUnavailable
        = QStringLiteral("That conversation or destination project is no longer available.");
    static inline const QString kNothingToArchive
        = QStringLiteral("This project has no active conversations to archive.");
    static inline const QString kStopBeforeBulkArchive
        = QStringLiteral("Stop active tasks before archiving this project's conversations.");
    static inline const QString kStopBeforeArchiving
        = QStringLiteral("Stop this conversation before archiving it.");

    explicit ThreadManagement(ThreadManagementContext &model, QObject *parent = nullptr);

    // A new chat or task at the top of the target workspace, selected. Without a
    // workspace to put it in, the folder chooser is asked for instead.
    void newThread(const std::optional<QUuid> &workspaceID);
    // Ignores titles that are blank after trimming and ids that name nothing.
    void renameThread(const QUuid &threadID, const QUuid &workspaceID, const QString &title);
    // True when the thread was moved; a refusal sets the error message.
    bool moveThread(const QUuid &threadID, const QUuid &sourceID, const QUuid &destinationID);

    void setWorkspacePinned(const QUuid &workspaceID, bool pinned);
    bool archiveWorkspaceThreads(const QUuid &workspaceID);
    void toggleThreadPin(const QUuid &threadID, const QUuid &workspaceID);
    void setThreadArchived(const QUuid &threadID, const QUuid &workspaceID, bool archived);
    void deleteThread(const QUuid &threadID, const QUuid &workspaceID);
    void removeWorkspace(const QUuid &workspaceID);

    // Text-id forms for the views; ids that do not parse are ignored.
    Q_INVOKABLE void newThread(const QString &workspaceID);
    Q_INVOKABLE void renameThread(
        const QString &threadID, const QString &workspaceID, const QString &title);
    Q_INVOKABLE bool moveThread(
        const QString &threadID, const QString &sourceID, const QString &destinationID);
    Q_INVOKABLE void toggleThreadPin(const QString &threadID, const QString &workspaceID);
    Q_INVOKABLE void setThreadArchived(
        const QString &threadID, const QString &workspaceID, bool archived);
    Q_INVOKABLE void deleteThread(const QString &threadID, const QString &workspaceID);
    Q_INVOKABLE void setWorkspacePinned(const QString &workspaceID, bool pinned);
    Q_INVOKABLE bool archiveWorkspaceThreads(const QString &workspaceID);
    Q_INVOKABLE void removeWorkspace(const QString &workspaceID);

Q_SIGNALS:
    // The composer should take the keyboard focus.
    void focusComposerRequested();
    // No workspace can take a new thread: the folder chooser should open.
    void chooseProjectRequested();

private:
    QString freshTitle(const model::Workspace &workspace) const;
    void stopRuntime(const QUuid &workspaceID, const QUuid &threadID);

    ThreadManagementContext &m_model;
};

} // namespace kestrove::engine
