/*
 * Creates, moves, archives, pins and deletes conversation threads in the workspace lists, and
 * removes whole workspaces. Most operations copy the list, turn ids into indexes, change the copy,
 * hand it back with `setWorkspaces`, and only then select a thread and save, so that a newly
 * selected id is already in the published list. Renaming and pin toggling change one thread
 * through `updateThreadListing` instead. Operations that take a thread or workspace away first
 * stop the runtimes kept under its key. The text-id overloads at the end parse their ids and
 * forward to the `QUuid` ones.
 */
#include "engine/ThreadManagement.h"

#include "engine/WorkspaceLookup.h"

#include "model/Uuid.h"

namespace kestrove::engine {

namespace {

using Kind = model::ConnectionState::Kind;

// Connecting counts as busy as well as working, so `moveThread` also refuses a thread whose client
// is still starting.
bool isBusy(const model::ConnectionState &state)
{
    return state.kind() == Kind::connecting || state.kind() == Kind::working;
}

} // namespace

ThreadManagement::ThreadManagement(ThreadManagementContext &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

// Names the replacement thread put into a workspace that would otherwise be left without a usable
// one. It goes by the workspace alone, whereas `newThread` also weighs the selected section.
QString ThreadManagement::freshTitle(const model::Workspace &workspace) const
{
    return m_model.isGeneralWorkspace(workspace) ? kNewChatTitle : kNewTaskTitle;
}

void ThreadManagement::stopRuntime(const QUuid &workspaceID, const QUuid &threadID)
{
    // A thread without a runtime is no error: the method then returns with nothing to stop.
    const ThreadExecutionKey key { workspaceID, threadID };
    // The state on screen of a thread that has not run yet becomes its runtime first, so
    // that a client given to it is stopped too.
    if (m_model.shownExecutionKey() == key)
        m_model.attachShownState();
    ThreadExecutionRuntime *runtime = m_model.existingExecution(key);
    if (!runtime)
        return;
    // The client is read out first because `runtime` may dangle once its entry is removed. The
    // entry goes before the client stops, so anything that reacts to the stop finds no runtime
    // under this key.
    const auto client = runtime->client;
    m_model.removeExecution(key);
    if (client)
        client->stop();
}

// ---------------------------------------------------------------------------------------
// New, renamed and moved threads

void ThreadManagement::newThread(const std::optional<QUuid> &workspaceID)
{
    // The section is switched before it is read below, so a thread started from the imagine
    // section is treated like one started from chat.
    if (m_model.selectedSection() == model::AppSection::imagine)
        m_model.setSelectedSection(model::AppSection::chat);
    const model::AppSection section = m_model.selectedSection();
    const QList<model::Workspace> &workspaces = m_model.workspaces();

    std::optional<QUuid> target = workspaceID;
    if (!target) {
        // Chat prefers the general workspace over the selected one, which serves only when there
        // is no general workspace.
        if (section == model::AppSection::chat) {
            if (const auto general = m_model.generalWorkspace())
                target = general->id;
            else
                target = m_model.selectedWorkspaceID();
        } else {
            // Outside chat a thread belongs to a project: the selected workspace if it is not the
            // general one, otherwise the first project in list order. With the general workspace
            // selected and a list of general, A, B, the target is A.
            const auto selected = m_model.selectedWorkspace();
            if (selected && !m_model.isGeneralWorkspace(*selected)) {
                target = selected->id;
            } else {
                for (const auto &workspace : workspaces) {
                    if (!m_model.isGeneralWorkspace(workspace)) {
                        target = workspace.id;
                        break;
                    }
                }
            }
        }
    }

    // No target and an id that matches no workspace both end as -1, and so in the request to
    // choose a project.
    const qsizetype index = target ? lookup::workspaceIndex(workspaces, *target) : -1;
    if (index < 0) {
        Q_EMIT chooseProjectRequested();
        return;
    }

    QList<model::Workspace> list = workspaces;
    model::Workspace &workspace = list[index];
    QString title = kNewChatTitle;
    // The task title needs both a project workspace and a section other than chat. A thread
    // started in a project from the chat section is still titled "New chat".
    if (!m_model.isGeneralWorkspace(workspace) && section != model::AppSection::chat)
        title = kNewTaskTitle;
    const model::ChatThread thread = model::ChatThread::create(title);
    workspace.threads.insert(0, thread);
    // `workspace` refers into `list`, which is moved away on the next line, so the id is copied
    // out first.
    const QUuid targetID = workspace.id;
    m_model.setWorkspaces(std::move(list));

    m_model.selectExecution(targetID, thread.id);
    m_model.saveWorkspaces();
    Q_EMIT focusComposerRequested();
}

void ThreadManagement::renameThread(
    const QUuid &threadID, const QUuid &workspaceID, const QString &title)
{
    // The trimmed text is also what gets stored, so "  Fix login " becomes "Fix login".
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return;
    // Unknown ids stop here, before an update and a save that would have nothing to change.
    if (!lookup::findThread(m_model.workspaces(), workspaceID, threadID))
        return;
    const QDateTime now = m_model.now();
    m_model.updateThreadListing(
        ThreadExecutionKey { workspaceID, threadID }, [&](model::ChatThread &thread) {
            thread.title = trimmed;
            thread.updatedAt = now;
        });
    m_model.saveWorkspaces();
}

bool ThreadManagement::moveThread(
    const QUuid &threadID, const QUuid &sourceID, const QUuid &destinationID)
{
    // Lets each refusal below set its message and return false in one statement.
    const auto refuse = [this](const QString &text) {
        m_model.setErrorMessage(text);
        return false;
    };
    if (sourceID == destinationID)
        return refuse(kMoveUnavailable);

    QList<model::Workspace> list = m_model.workspaces();
    const qsizetype s = lookup::workspaceIndex(list, sourceID);
    const qsizetype d = lookup::workspaceIndex(list, destinationID);
    // The source index is tested before it is used, so an unknown source gives -1 here instead of
    // an out-of-range `at`.
    const qsizetype t = s < 0 ? -1 : lookup::threadIndex(list.at(s), threadID);
    if (s < 0 || d < 0 || t < 0)
        return refuse(kMoveUnavailable);

    const ThreadExecutionKey key { sourceID, threadID };
    // Taken before the runtime is stopped and the screen cleared; the later steps rely on what was
    // selected when the move began.
    const bool wasSelected
        = m_model.selectedWorkspaceID() == sourceID && m_model.selectedThreadID() == threadID;
    // The selected thread's state is the published one, not its runtime's.
    const ThreadExecutionRuntime *runtime = m_model.existingExecution(key);
    const bool busy = wasSelected ? isBusy(m_model.connectionState())
                                  : (runtime && isBusy(runtime->connectionState));
    // A run can show in the thread's own record or only in its connection state, so either one
    // blocks the move. Up to this point nothing has been changed, and a refusal leaves the runtime
    // alone.
    if (lookup::hasActiveRun(list.at(s).threads.at(t)) || busy)
        return refuse(kStopBeforeMoving);

    stopRuntime(sourceID, threadID);
    // The runtime is gone with its key; the screen lets go of it too, so the selection
    // below does not give it back to the old key.
    if (wasSelected)
        m_model.publishExecution(std::nullopt);

    // The two ids differ and both were found, so `s` and `d` name different workspaces and taking
    // a thread from one leaves the other's index valid.
    model::Workspace &source = list[s];
    model::ChatThread moved = source.threads.takeAt(t);
    // Uses the source's path and name as they are before the thread joins the destination's list.
    moved.prepareForWorkspaceMove(source.path, source.name, list.at(d).name);
    list[d].threads.insert(0, moved);
    // Moving the only thread out would leave the source empty, so it gets a fresh one.
    if (source.threads.isEmpty())
        source.threads.append(model::ChatThread::create(freshTitle(source)));
    // Copied before the list is moved away, because reloading the project context below still
    // needs it.
    const model::Workspace destination = list.at(d);
    m_model.setWorkspaces(std::move(list));

    // The selection follows the thread to its new workspace, and the project context and Git state
    // are brought in line with it. Moving a thread that is not selected leaves the screen as it
    // is.
    if (wasSelected) {
        m_model.selectExecution(destinationID, threadID);
        m_model.reloadProjectContext(destination);
        m_model.refreshGitSnapshot();
    }
    // Clears the message an earlier refusal may have left.
    m_model.setErrorMessage(std::nullopt);
    m_model.saveWorkspaces();
    if (m_model.remoteEnabled())
        m_model.broadcastRemoteSnapshot();
    return true;
}

// ---------------------------------------------------------------------------------------
// Pins, archive and removal

void ThreadManagement::setWorkspacePinned(const QUuid &workspaceID, bool pinned)
{
    QList<model::Workspace> list = m_model.workspaces();
    const qsizetype w = lookup::workspaceIndex(list, workspaceID);
    // The general workspace cannot be pinned; such a request is dropped without a message, like an
    // unknown id.
    if (w < 0 || m_model.isGeneralWorkspace(list.at(w)))
        return;
    list[w].isPinned = pinned;
    m_model.setWorkspaces(std::move(list));
    m_model.saveWorkspaces();
}

bool ThreadManagement::archiveWorkspaceThreads(const QUuid &workspaceID)
{
    QList<model::Workspace> list = m_model.workspaces();
    const qsizetype w = lookup::workspaceIndex(list, workspaceID);
    if (w < 0 || m_model.isGeneralWorkspace(list.at(w)))
        return false;

    // The first pass only collects indexes and looks for runs, so one active thread refuses the
    // whole request before any is archived. With three threads of which the second is already
    // archived, `open` holds 0 and 2.
    QList<qsizetype> open;
    bool anyActive = false;
    const auto &threads = list.at(w).threads;
    for (qsizetype i = 0; i < threads.size(); ++i) {
        if (threads.at(i).isArchived)
            continue;
        open.append(i);
        anyActive = anyActive || lookup::hasActiveRun(threads.at(i));
    }
    if (open.isEmpty()) {
        m_model.setErrorMessage(kNothingToArchive);
        return false;
    }
    if (anyActive) {
        m_model.setErrorMessage(kStopBeforeBulkArchive);
        return false;
    }
    m_model.setErrorMessage(std::nullopt);

    model::Workspace &workspace = list[w];
    // Must run before the insertion below, which shifts every thread by one and would make the
    // collected indexes point at the wrong ones.
    for (const qsizetype i : std::as_const(open)) {
        workspace.threads[i].isArchived = true;
        workspace.threads[i].isPinned = false;
    }
    std::optional<QUuid> fresh;
    // In the selected workspace the thread on screen may just have been archived, so a fresh one
    // takes over the selection. Other workspaces get none and can be left with archived threads
    // only.
    if (m_model.selectedWorkspaceID() == workspaceID) {
        const model::ChatThread thread = model::ChatThread::create(kNewTaskTitle);
        workspace.threads.insert(0, thread);
        fresh = thread.id;
    }
    m_model.setWorkspaces(std::move(list));
    if (fresh)
        m_model.selectExecution(workspaceID, *fresh);
    m_model.saveWorkspaces();
    if (m_model.remoteEnabled())
        m_model.broadcastRemoteSnapshot();
    return true;
}

void ThreadManagement::toggleThreadPin(const QUuid &threadID, const QUuid &workspaceID)
{
    if (!lookup::findThread(m_model.workspaces(), workspaceID, threadID))
        return;
    m_model.updateThreadListing(ThreadExecutionKey { workspaceID, threadID },
        [](model::ChatThread &thread) { thread.isPinned = !thread.isPinned; });
    m_model.saveWorkspaces();
}

void ThreadManagement::setThreadArchived(
    const QUuid &threadID, const QUuid &workspaceID, bool archived)
{
    QList<model::Workspace> list = m_model.workspaces();
    const qsizetype w = lookup::workspaceIndex(list, workspaceID);
    const qsizetype t = w < 0 ? -1 : lookup::threadIndex(list.at(w), threadID);
    if (t < 0)
        return;
    // Only archiving is refused during a run; taking a thread out of the archive passes.
    if (archived && lookup::hasActiveRun(list.at(w).threads.at(t))) {
        m_model.setErrorMessage(kStopBeforeArchiving);
        return;
    }

    model::Workspace &workspace = list[w];
    workspace.threads[t].isArchived = archived;
    std::optional<QUuid> nextSelection;
    if (archived) {
        // Archiving drops the pin, and unarchiving does not bring it back.
        workspace.threads[t].isPinned = false;
        if (m_model.selectedWorkspaceID() == workspaceID
            && m_model.selectedThreadID() == threadID) {
            // The flag is already set above, so the thread being archived is skipped. With A
            // archived, B being archived and C open, C is selected.
            for (const auto &thread : std::as_const(workspace.threads)) {
                if (!thread.isArchived) {
                    nextSelection = thread.id;
                    break;
                }
            }
            // With no open thread left, a fresh one is put on top to hold the selection.
            if (!nextSelection) {
                const model::ChatThread fresh = model::ChatThread::create(freshTitle(workspace));
                workspace.threads.insert(0, fresh);
                nextSelection = fresh.id;
            }
        }
    }
    m_model.setWorkspaces(std::move(list));
    if (nextSelection)
        m_model.selectExecution(workspaceID, *nextSelection);
    m_model.saveWorkspaces();
}

void ThreadManagement::deleteThread(const QUuid &threadID, const QUuid &workspaceID)
{
    QList<model::Workspace> list = m_model.workspaces();
    const qsizetype w = lookup::workspaceIndex(list, workspaceID);
    if (w < 0)
        return;
    const bool wasSelected = m_model.selectedThreadID() == threadID;
    stopRuntime(workspaceID, threadID);

    model::Workspace &workspace = list[w];
    // A thread id that is not in this workspace removes nothing.
    workspace.threads.removeIf(
        [&](const model::ChatThread &thread) { return thread.id == threadID; });
    // Also guarantees that `constFirst` below has an element to return.
    if (workspace.threads.isEmpty())
        workspace.threads.append(model::ChatThread::create(freshTitle(workspace)));
    const QUuid first = workspace.threads.constFirst().id;
    m_model.setWorkspaces(std::move(list));

    if (wasSelected) {
        // The screen lets go of the deleted thread's state before the next selection, as in
        // `moveThread`.
        m_model.publishExecution(std::nullopt);
        m_model.selectExecution(workspaceID, first);
    }
    m_model.saveWorkspaces();
}

void ThreadManagement::removeWorkspace(const QUuid &workspaceID)
{
    QList<model::Workspace> list = m_model.workspaces();
    const qsizetype w = lookup::workspaceIndex(list, workspaceID);
    // Only the general workspace is refused. An unknown id goes on, and runtimes still kept under
    // it are stopped.
    if (w >= 0 && m_model.isGeneralWorkspace(list.at(w)))
        return;

    // The shown state has to become a runtime before the keys are read, or the loop below could
    // miss its client.
    if (const auto shown = m_model.shownExecutionKey(); shown && shown->workspaceID == workspaceID)
        m_model.attachShownState();
    // `keys` is a separate list, so `stopRuntime` can remove entries from the hash while the loop
    // runs.
    const auto keys = m_model.executions().keys();
    for (const auto &key : keys) {
        if (key.workspaceID == workspaceID)
            stopRuntime(key.workspaceID, key.threadID);
    }

    list.removeIf([&](const model::Workspace &workspace) { return workspace.id == workspaceID; });
    m_model.setWorkspaces(std::move(list));

    if (m_model.selectedWorkspaceID() == workspaceID) {
        m_model.publishExecution(std::nullopt);
        // Both stay empty when the last workspace was removed, and the selection is then cleared.
        // The list is read again from the model, after the removal has been published.
        std::optional<QUuid> firstWorkspace;
        std::optional<QUuid> firstThread;
        if (!m_model.workspaces().isEmpty()) {
            const auto &first = m_model.workspaces().constFirst();
            firstWorkspace = first.id;
            if (!first.threads.isEmpty())
                firstThread = first.threads.constFirst().id;
        }
        m_model.selectExecution(firstWorkspace, firstThread);
        m_model.refreshGitSnapshot();
    }
    m_model.saveWorkspaces();
}

// ---------------------------------------------------------------------------------------
// Text-id forms

void ThreadManagement::newThread(const QString &workspaceID)
{
    // Empty text means that no workspace was named, so the default choice applies.
    if (workspaceID.isEmpty()) {
        newThread(std::nullopt);
        return;
    }
    // An id that does not parse names no workspace, like an unknown one.
    newThread(std::optional<QUuid>(model::parseUuid(workspaceID).value_or(QUuid())));
}

void ThreadManagement::renameThread(
    const QString &threadID, const QString &workspaceID, const QString &title)
{
    const auto thread = model::parseUuid(threadID);
    const auto workspace = model::parseUuid(workspaceID);
    // The arguments are now `QUuid`s, which picks the other overload and not this one again. The
    // same holds for the forms below.
    if (thread && workspace)
        renameThread(*thread, *workspace, title);
}

bool ThreadManagement::moveThread(
    const QString &threadID, const QString &sourceID, const QString &destinationID)
{
    const auto thread = model::parseUuid(threadID);
    const auto source = model::parseUuid(sourceID);
    const auto destination = model::parseUuid(destinationID);
    // Unlike the other text forms, a failed parse is reported here, with the same message as an id
    // that names nothing.
    if (!thread || !source || !destination) {
        m_model.setErrorMessage(kMoveUnavailable);
        return false;
    }
    return moveThread(*thread, *source, *destination);
}

void ThreadManagement::toggleThreadPin(const QString &threadID, const QString &workspaceID)
{
    const auto thread = model::parseUuid(threadID);
    const auto workspace = model::parseUuid(workspaceID);
    if (thread && workspace)
        toggleThreadPin(*thread, *workspace);
}

void ThreadManagement::setThreadArchived(
    const QString &threadID, const QString &workspaceID, bool archived)
{
    const auto thread = model::parseUuid(threadID);
    const auto workspace = model::parseUuid(workspaceID);
    if (thread && workspace)
        setThreadArchived(*thread, *workspace, archived);
}

void ThreadManagement::deleteThread(const QString &threadID, const QString &workspaceID)
{
    const auto thread = model::parseUuid(threadID);
    const auto workspace = model::parseUuid(workspaceID);
    if (thread && workspace)
        deleteThread(*thread, *workspace);
}

void ThreadManagement::setWorkspacePinned(const QString &workspaceID, bool pinned)
{
    if (const auto id = model::parseUuid(workspaceID))
        setWorkspacePinned(*id, pinned);
}

bool ThreadManagement::archiveWorkspaceThreads(const QString &workspaceID)
{
    const auto id = model::parseUuid(workspaceID);
    // An id that does not parse gives false without setting an error message.
    return id && archiveWorkspaceThreads(*id);
}

void ThreadManagement::removeWorkspace(const QString &workspaceID)
{
    if (const auto id = model::parseUuid(workspaceID))
        removeWorkspace(*id);
}

} // namespace kestrove::engine
