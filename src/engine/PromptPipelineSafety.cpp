// The project-safety steps of a turn on one thread: the folder it works in, the checkpoint
// taken before it, the project's hooks and its context.

#include "engine/PromptPipeline.h"

#include "engine/CheckpointOperations.h"
#include "engine/ThreadExecutionRuntime.h"

#include "model/OrchestrationStore.h"
#include "model/Uuid.h"
#include "safety/Background.h"
#include "safety/ProjectHookService.h"
#include "safety/TaskCheckpoints.h"
#include "safety/TaskSafetyService.h"

#include <QFileInfo>

namespace kestrove::engine {

// The folder rule and the checkpoint capture are the model's checkpoint operations; a
// turn's automatic checkpoint is one more caller of them.
std::optional<QString> PromptPipeline::executionPath(const ThreadExecutionKey &key) const
{
    return m_model.checkpoints().executionPath(key);
}

void PromptPipeline::captureCheckpoint(const ThreadExecutionKey &key, const QString &label,
    model::WorkspaceCheckpointKind kind, std::function<void(const CheckpointResult &)> done)
{
    m_model.checkpoints().captureCheckpoint(key, label, kind, std::move(done));
}

// Answers through done, either before returning (no workspace, or the selected one) or later from
// a background load. Callers must cope with both orders, and done is not called if the pipeline is
// destroyed while the load runs.
void PromptPipeline::loadProjectContext(
    const ThreadExecutionKey &key, std::function<void(const model::ProjectContextProfile &)> done)
{
    const auto workspace = m_model.workspace(key);
    if (!workspace) {
        done(model::ProjectContextProfile::createEmpty(now()));
        return;
    }
    // The profile the model holds belongs to the selected workspace, so it serves only when the
    // ids match.
    if (m_model.selectedWorkspaceID() == workspace->id) {
        done(m_model.projectContext());
        return;
    }
    // Plain copies go to the background task, which therefore never touches the model from another
    // thread.
    const QUuid id = workspace->id;
    const QString path = workspace->path;
    QPointer<PromptPipeline> self(this);
    safety::runInBackground([id, path] {
        model::ProjectContextProfile profile
            = model::OrchestrationStore::loadStoredProjectContext(id);
        // Sources are scanned afresh from the folder and replace whatever list the stored profile
        // carried.
        profile.discoveredSources = model::OrchestrationStore::discoverContextSources(path);
        return profile;
    }).then(this, [self, done = std::move(done)](const model::ProjectContextProfile &profile) {
        if (self)
            done(profile);
    });
}

// Runs the enabled hooks for the event strictly one after another, then saves, publishes and calls
// done. With two hooks, step(0) and step(1) each run one and step(2) finishes; with none, step(0)
// finishes at once.
void PromptPipeline::runProjectHooks(
    model::ProjectHookEvent event, const ThreadExecutionKey &key, std::function<void()> done)
{
    const auto workspace = m_model.workspace(key);
    const auto path = executionPath(key);
    // Without a workspace or folder no hook can run, but done is still called so the caller's turn
    // can go on.
    if (!workspace || !path) {
        if (done)
            done();
        return;
    }
    const QString folder = *path;
    QPointer<PromptPipeline> self(this);
    loadProjectContext(key,
        [self, event, key, folder, done = std::move(done)](
            const model::ProjectContextProfile &profile) mutable {
            if (!self)
                return;
            auto hooks = std::make_shared<QList<model::ProjectHook>>(profile.enabledHooks(event));
            // The function holds itself only weakly, since a strong capture would form a cycle and
            // never be freed.
            auto step = std::make_shared<std::function<void(qsizetype)>>();
            *step = [self, key, folder, hooks, done, weakStep = std::weak_ptr(step)](
                        qsizetype index) mutable {
                if (!self)
                    return;
                if (index >= hooks->size()) {
                    self->m_saves->requestSave();
                    self->m_model.publishExecutionIfSelected(key);
                    if (done)
                        done();
                    return;
                }
                const model::ProjectHook hook = hooks->at(index);
                // Taken while the step is still alive, this strong reference passes to the
                // continuation and carries the chain to the next index.
                auto next = weakStep.lock();
                safety::ProjectHookService::run(hook, folder)
                    .then(self, [self, key, hook, index, next](const QString &outcome) {
                        if (!self)
                            return;
                        // The outcome is recorded in the thread but not examined, so the next hook
                        // runs whatever this one reported.
                        self->appendEntry(
                            safety::ProjectHookService::outcomeEntry(hook, outcome), key);
                        if (next)
                            (*next)(index + 1);
                    });
            };
            // The chain keeps itself alive through the pending hook's continuation.
            auto first = step;
            (*first)(0);
        });
}

} // namespace kestrove::engine
