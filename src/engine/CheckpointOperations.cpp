/*
 * Captures and restores checkpoints of a chat thread's folder, moves a thread into its own
 * worktree, and adds review notes for the selected thread. Each operation reads the thread from
 * the model by key, hands the slow work to the task safety service, and finishes in a continuation
 * that writes the result back under the same key. In those continuations the thread is updated
 * before the workspaces are saved. Operations started from the selection also raise the model's
 * working flag, and their callbacks lower it on success and on failure.
 */
#include "engine/CheckpointOperations.h"
#include "engine/TurnPipelineShare.h"

#include "model/Uuid.h"

#include "safety/ReviewAnnotations.h"
#include "safety/TaskCheckpoints.h"
#include "safety/TaskSafetyService.h"

#include <QPointer>

namespace kestrove::engine {

CheckpointOperations::CheckpointOperations(CheckpointOperationsContext &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

// Needs both the workspace and the thread, because the folder depends on the thread's mode and
// isolated path as well as the workspace's own path. If either lookup fails the answer is empty,
// and callers must stop there.
std::optional<QString> CheckpointOperations::executionPath(const ThreadExecutionKey &key) const
{
    const auto workspace = m_model.workspace(key);
    if (!workspace)
        return std::nullopt;
    const auto thread = m_model.thread(key);
    if (!thread)
        return std::nullopt;
    return safety::TaskCheckpoints::executionPath(
        workspace->path, thread->workspaceMode, thread->isolatedWorkspacePath);
}

// The shared capture step behind manual checkpoints and the recovery checkpoint taken before a
// restore. It leaves the working flag and error messages to the caller, which learns the outcome
// through done.
void CheckpointOperations::captureCheckpoint(const ThreadExecutionKey &key, const QString &label,
    model::WorkspaceCheckpointKind kind, std::function<void(const CheckpointResult &)> done)
{
    const auto path = executionPath(key);
    const auto thread = m_model.thread(key);
    if (!path || !thread) {
        // Reported like the other steps: on the main thread, after this call returns.
        QMetaObject::invokeMethod(
            this, [done] { done(CheckpointResult(safety::TaskSafetyError::invalidArchive())); },
            Qt::QueuedConnection);
        return;
    }
    safety::TaskSafetyService::CaptureRequest request;
    request.workspaceID = key.workspaceID;
    request.threadID = key.threadID;
    request.workspacePath = *path;
    request.label = label;
    request.kind = kind;
    // The count and the last entry's id are read now, so they describe the transcript when the
    // capture was requested, even if entries are added while it runs. A thread with no entries
    // sends a count of 0 and leaves sourceMessageID as it was, since constLast() must not be
    // called on an empty list.
    request.entryCount = thread->entries.size();
    if (!thread->entries.isEmpty())
        request.sourceMessageID = thread->entries.constLast().id;

    safety::TaskSafetyService::captureCheckpoint(request).then(
        this, [this, key, done = std::move(done)](const CheckpointResult &result) {
            // The value may be read only when the result is ok. A failed capture changes no thread
            // and saves nothing, but done still runs. On success the checkpoint is already stored
            // and saved when done is called, so the caller can build on it.
            if (result.ok()) {
                m_model.updateThread(key, [&](model::ChatThread &stored) {
                    safety::TaskCheckpoints::insertNewest(stored.checkpoints, *result.value);
                });
                m_model.saveWorkspaces();
            }
            done(result);
        });
}

void CheckpointOperations::createCheckpoint(const QString &label)
{
    const auto key = m_model.selectedKey();
    if (!key)
        return;
    // Raised only after the key is known: the early return above has no callback that would lower
    // it again.
    m_model.setTaskSafetyWorking(true);
    captureCheckpoint(*key, label, model::WorkspaceCheckpointKind::manual,
        [this](const CheckpointResult &result) {
            if (!result.ok()) {
                m_model.setErrorMessage(
                    safety::TaskCheckpoints::kCreateFailedPrefix + result.error->description());
            }
            m_model.setTaskSafetyWorking(false);
        });
}

// Restores in two steps: first a recovery checkpoint of the present state, then the chosen one.
// The files are restored before the transcript is rewound, so a failure in either step leaves the
// conversation entries as they were.
void CheckpointOperations::restoreCheckpoint(const model::WorkspaceCheckpoint &checkpoint)
{
    const auto key = m_model.selectedKey();
    if (!key)
        return;
    const auto path = executionPath(*key);
    if (!path)
        return;
    // The selected thread's run state is the one the model shows.
    const model::ConnectionState state = m_model.shownExecutionKey() == *key
        ? m_model.connectionState()
        : (m_model.existingExecution(*key) ? m_model.existingExecution(*key)->connectionState
                                           : model::ConnectionState::idle());
    // A starting turn is as live as a running one: rewinding under it would cut the
    // transcript it is about to extend.
    if (state.kind() == model::ConnectionState::Kind::working
        || state.kind() == model::ConnectionState::Kind::connecting)
        return;

    m_model.setTaskSafetyWorking(true);
    // Shared by both steps' failures. It is copied into each callback because this function has
    // returned by the time they run.
    const auto fail = [this](const safety::TaskSafetyError &error) {
        m_model.setErrorMessage(
            safety::TaskCheckpoints::kRestoreFailedPrefix + error.description());
        m_model.setTaskSafetyWorking(false);
    };
    captureCheckpoint(*key, safety::TaskCheckpoints::kRecoveryLabel,
        model::WorkspaceCheckpointKind::recovery,
        [this, key = *key, checkpoint, folder = *path, fail](const CheckpointResult &recovery) {
            if (!recovery.ok()) {
                fail(*recovery.error);
                return;
            }
            safety::TaskSafetyService::restore(checkpoint, folder)
                .then(this,
                    [this, key, checkpoint, fail](
                        const std::optional<safety::TaskSafetyError> &error) {
                        if (error) {
                            fail(*error);
                            return;
                        }
                        const QDateTime now = m_model.now();
                        m_model.updateThread(key, [&](model::ChatThread &thread) {
                            safety::TaskCheckpoints::rewindEntries(
                                thread.entries.edit(), checkpoint.conversationEntryCount);
                            thread.updatedAt = now;
                        });
                        m_model.saveWorkspaces();
                        // The restore has changed files in the folder, so the Git snapshot taken
                        // earlier no longer describes it.
                        m_model.refreshGitSnapshot();
                        m_model.setTaskSafetyWorking(false);
                    });
        });
}

void CheckpointOperations::setTaskWorkspaceMode(model::TaskWorkspaceMode mode)
{
    const auto key = m_model.selectedKey();
    if (!key)
        return;
    const auto workspace = m_model.workspace(*key);
    if (!workspace)
        return;
    const auto thread = m_model.thread(*key);
    // Asking for the mode the thread already has does nothing. A shared thread asked for shared
    // returns here silently, while an isolated thread asked for shared goes on to the message
    // below.
    if (thread && thread->workspaceMode == mode)
        return;
    if (mode == model::TaskWorkspaceMode::shared) {
        m_model.setErrorMessage(safety::TaskCheckpoints::kStaysIsolatedMessage);
        return;
    }

    m_model.setTaskSafetyWorking(true);
    safety::TaskSafetyService::createIsolatedWorktree(
        key->workspaceID, key->threadID, workspace->path)
        .then(this, [this, key = *key](const safety::TaskSafetyResult<QString> &result) {
            if (!result.ok()) {
                m_model.setErrorMessage(
                    safety::TaskCheckpoints::kIsolateFailedPrefix + result.error->description());
                m_model.setTaskSafetyWorking(false);
                return;
            }
            // The running client works in the old folder: it ends, and the next turn
            // starts a new one in the worktree.
            if (m_model.shownExecutionKey() == key)
                m_model.attachShownState();
            // The order matters: the pipeline is told while the execution still exists, and the
            // client is copied out before removeExecution(), since runtime must not be used
            // afterwards. The client is then stopped through that copy. A thread with no execution
            // skips all of this.
            if (ThreadExecutionRuntime *runtime = m_model.existingExecution(key)) {
                // A turn still running in the old folder ends as cancelled, as a reset
                // of the connection ends it.
                m_model.turnPipeline().connectionWillReset(key);
                const auto client = runtime->client;
                m_model.removeExecution(key);
                if (client)
                    client->stop();
            }
            // The mode and the path are set in one update, because executionPath() reads both to
            // choose the folder for later checkpoints.
            m_model.updateThread(key, [&](model::ChatThread &thread) {
                thread.workspaceMode = model::TaskWorkspaceMode::isolated;
                thread.isolatedWorkspacePath = *result.value;
            });
            m_model.saveWorkspaces();
            // Only the shown thread's state is published; a thread the user has left in
            // the meantime leaves the screen as it is.
            if (m_model.shownExecutionKey() == key)
                m_model.publishExecution(key);
            m_model.refreshGitSnapshot();
            m_model.setTaskSafetyWorking(false);
        });
}

void CheckpointOperations::restoreCheckpoint(const QString &checkpointID)
{
    const auto id = model::parseUuid(checkpointID);
    const auto thread = m_model.selectedThread();
    if (!id || !thread)
        return;
    // The id is looked up only among the selected thread's checkpoints. A malformed id, or one
    // belonging to another thread, does nothing and shows no message.
    for (const auto &checkpoint : thread->checkpoints) {
        if (checkpoint.id == *id) {
            restoreCheckpoint(checkpoint);
            return;
        }
    }
}

void CheckpointOperations::setTaskWorkspaceMode(const QString &mode)
{
    // A string that matches no mode is ignored, leaving the thread unchanged.
    if (const auto value = model::fromRawValue<model::TaskWorkspaceMode>(mode))
        setTaskWorkspaceMode(*value);
}

// ---------------------------------------------------------------------------------------
// Review notes

QList<model::ReviewAnnotation> CheckpointOperations::selectedReviewAnnotations() const
{
    return safety::ReviewAnnotations::selected(
        m_model.reviewAnnotations(), m_model.selectedWorkspaceID(), m_model.selectedThreadID());
}

void CheckpointOperations::addReviewAnnotation(const QString &filePath, std::optional<qint64> line,
    const QString &body, model::ReviewDecision decision)
{
    // Edits a copy of the full list, covering more than the selected thread, and hands it back
    // only when add() accepts the note. A rejected note therefore never reaches the model.
    QList<model::ReviewAnnotation> all = m_model.reviewAnnotations();
    if (!safety::ReviewAnnotations::add(all, m_model.selectedWorkspaceID(),
            m_model.selectedThreadID(), filePath, line, body, decision))
        return;
    m_model.setReviewAnnotations(std::move(all));
}

} // namespace kestrove::engine
