/*
 * Copies a conversation into new threads and, for branches and comparisons, starts a turn in each
 * copy. A copy gets fresh entry ids, goes to the top of its workspace and is saved before any
 * worktree is made for it. Sending is asynchronous: a queued call asks for an isolated worktree,
 * its result is recorded on the thread, and only then does the turn pipeline get the prompt.
 * Between these steps just the thread's key is carried, and the thread or workspace is looked up
 * again. A branch falls back to the shared folder when isolation fails, whereas a comparison stops
 * with a note in the transcript.
 */
#include "engine/ForkAndCompare.h"
#include "engine/TurnPipelineShare.h"

#include "engine/WorkspaceLookup.h"

#include "model/ProviderRegistry.h"
#include "model/Uuid.h"

#include "safety/GitWorkspaceService.h"
#include "safety/TaskSafetyService.h"

#include <QHash>

namespace kestrove::engine {

ForkAndCompare::ForkAndCompare(ForkAndCompareContext &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

// Gives each entry a new id, so that a copy and its source never share one, and moves the
// checkpoints' message references along using the old-to-new map. It must run after entries and
// checkpoints are in place. A reference to an entry that is not in this thread is left as it was.
void ForkAndCompare::renewEntryIDs(model::ChatThread &thread)
{
    QHash<QString, QString> renewed;
    for (auto &entry : thread.entries) {
        const QString fresh = model::uuidText(model::newUuid());
        renewed.insert(entry.id, fresh);
        entry.id = fresh;
    }
    for (auto &checkpoint : thread.checkpoints) {
        if (checkpoint.sourceMessageID && renewed.contains(*checkpoint.sourceMessageID))
            checkpoint.sourceMessageID = renewed.value(*checkpoint.sourceMessageID);
    }
}

// Works on a copy of the list and hands the whole list back, so a pointer into the model's earlier
// list, such as a caller's source thread, must not be used afterwards. An unknown workspace leaves
// the model unchanged.
void ForkAndCompare::insertAtTop(const QUuid &workspaceID, const model::ChatThread &thread)
{
    QList<model::Workspace> list = m_model.workspaces();
    const qsizetype w = lookup::workspaceIndex(list, workspaceID);
    if (w < 0)
        return;
    list[w].threads.insert(0, thread);
    m_model.setWorkspaces(std::move(list));
}

// ---------------------------------------------------------------------------------------
// Fork

std::optional<QUuid> ForkAndCompare::forkThread(const QUuid &threadID, const QUuid &workspaceID,
    const std::optional<QString> &throughEntryID, bool select)
{
    const model::ChatThread *source
        = lookup::findThread(m_model.workspaces(), workspaceID, threadID);
    if (!source)
        return std::nullopt;

    model::ChatThread fork = model::ChatThread::create(source->title + kForkSuffix);
    // The full transcript is the default and also what remains when throughEntryID matches no
    // entry.
    fork.entries = source->entries;
    if (throughEntryID) {
        for (qsizetype i = 0; i < source->entries.size(); ++i) {
            if (source->entries.at(i).id == *throughEntryID) {
                // The named entry is included: a match at index 2 keeps three entries.
                fork.entries = source->entries.mid(0, i + 1);
                break;
            }
        }
    }
    // Fields are copied one by one, and those not listed, such as the draft, stay as create() left
    // them. No provider session is copied, so needsContinuation() can find that the fork has to be
    // given its conversation.
    fork.lastProvider = source->lastProvider;
    fork.providerModelIDs = source->providerModelIDs;
    fork.providerEfforts = source->providerEfforts;
    fork.preferredProvider = source->preferredProvider;
    fork.checkpoints = source->checkpoints;
    renewEntryIDs(fork);
    const QUuid forkID = fork.id;

    insertAtTop(workspaceID, fork);
    if (select) {
        m_model.selectExecution(workspaceID, forkID);
        m_model.saveWorkspaces();
        Q_EMIT focusComposerRequested();
    } else {
        m_model.saveWorkspaces();
    }
    return forkID;
}

// ---------------------------------------------------------------------------------------
// Branch and send

void ForkAndCompare::branchAndSend(const QString &fromEntryID, const QString &prompt,
    const std::optional<model::AgentProvider> &provider)
{
    const QString text = prompt.trimmed();
    if (text.isEmpty())
        return;
    const auto workspaceID = m_model.selectedWorkspaceID();
    const auto threadID = m_model.selectedThreadID();
    if (!workspaceID || !threadID)
        return;
    const model::ChatThread *source
        = lookup::findThread(m_model.workspaces(), *workspaceID, *threadID);
    if (!source)
        return;

    qsizetype index = -1;
    for (qsizetype i = 0; i < source->entries.size(); ++i) {
        if (source->entries.at(i).id == fromEntryID) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    // Walks back to the user message that the chosen entry answers. With user, assistant, user,
    // assistant and the last entry chosen, the cut is 2: the branch keeps entries 0 and 1, and the
    // new prompt takes the place of entry 2.
    qsizetype cut = -1;
    for (qsizetype i = index; i >= 0; --i) {
        if (source->entries.at(i).kind == model::ChatEntryKind::user) {
            cut = i;
            break;
        }
    }
    // No user message at or before the chosen entry means there is no prompt to replace.
    if (cut < 0)
        return;

    model::ChatThread branch = model::ChatThread::create(source->title + kBranchSuffix);
    // The cut itself is excluded, since its replacement is sent as a new turn. Unlike a fork, a
    // branch takes no checkpoints along.
    branch.entries = source->entries.mid(0, cut);
    branch.providerModelIDs = source->providerModelIDs;
    branch.providerEfforts = source->providerEfforts;
    branch.lastProvider = source->lastProvider;
    branch.preferredProvider = provider ? provider : source->preferredProvider;
    renewEntryIDs(branch);
    // The replaced message's attachments go with the new prompt. They are copied here because
    // insertAtTop() replaces the list that source points into.
    const QList<model::ChatAttachment> attachments = source->entries.at(cut).attachments;
    const ThreadExecutionKey key { *workspaceID, branch.id };

    insertAtTop(*workspaceID, branch);
    m_model.saveWorkspaces();
    m_model.selectExecution(key.workspaceID, key.threadID);

    // The rest runs once the current call has returned, like any task the model starts.
    QMetaObject::invokeMethod(
        this, [this, key, text, attachments] { isolateAndSendBranch(key, text, attachments); },
        Qt::QueuedConnection);
}

// Sends in the shared folder at once when the project is no Git repository, else after the attempt
// to make a worktree. Each path that gets past the workspace lookup ends in one sendNow(). The
// continuations are bound to this object, so they do not run once it is destroyed.
void ForkAndCompare::isolateAndSendBranch(const ThreadExecutionKey &key, const QString &prompt,
    const QList<model::ChatAttachment> &attachments)
{
    const auto workspace = m_model.workspace(key);
    if (!workspace)
        return;
    const QString path = workspace->path;
    safety::GitWorkspaceService::snapshot(path).then(
        this, [this, key, prompt, attachments, path](const model::GitWorkspaceSnapshot &snapshot) {
            if (!snapshot.isRepository) {
                m_model.turnPipeline().sendNow(prompt, attachments, key);
                return;
            }
            safety::TaskSafetyService::createIsolatedWorktree(key.workspaceID, key.threadID, path)
                .then(this,
                    [this, key, prompt, attachments](
                        const safety::TaskSafetyResult<QString> &result) {
                        // A branch that cannot be isolated still runs, in the
                        // shared folder.
                        if (result.ok())
                            becomeIsolated(key, *result.value);
                        // Comes after becomeIsolated(), so the thread already names its worktree
                        // when the turn starts.
                        m_model.turnPipeline().sendNow(prompt, attachments, key);
                    });
        });
}

// ---------------------------------------------------------------------------------------
// Compare

void ForkAndCompare::compareNextPrompt(
    const QString &prompt, const QList<model::AgentProvider> &providers)
{
    const QString text = prompt.trimmed();
    if (text.isEmpty())
        return;
    const auto workspaceID = m_model.selectedWorkspaceID();
    const auto threadID = m_model.selectedThreadID();
    if (!workspaceID || !threadID)
        return;

    // Availability is checked before the list is cut to two: if the first of three providers is
    // unavailable, the second and third are compared. With fewer than two left, the error is shown
    // and nothing is forked.
    QList<model::AgentProvider> chosen;
    for (const auto provider : providers) {
        if (m_model.turnPipeline().providerAvailable(provider))
            chosen.append(provider);
    }
    if (chosen.size() > 2)
        chosen = chosen.mid(0, 2);
    if (chosen.size() != 2) {
        m_model.setErrorMessage(kChooseTwoProviders);
        return;
    }

    // One id shared by the forks, which marks them as belonging to the same comparison.
    const QUuid comparisonID = model::newUuid();
    QList<ThreadExecutionKey> forks;
    for (const auto provider : std::as_const(chosen)) {
        // The source is looked up by id on each pass, because the fork before it has replaced the
        // workspace list. Not selecting keeps the source thread selected until all forks exist.
        const auto forkID = forkThread(*threadID, *workspaceID, std::nullopt, false);
        if (!forkID)
            continue;
        const ThreadExecutionKey key { *workspaceID, *forkID };
        const QString label = model::ProviderRegistry::descriptor(provider).shortLabel;
        m_model.updateThread(key, [&](model::ChatThread &fork) {
            // Replaces the fork suffix with the provider's label. Each occurrence is removed,
            // including one the source title already had.
            fork.title.remove(kForkSuffix);
            fork.title += kCompareSeparator + label;
            fork.preferredProvider = provider;
            fork.comparisonGroupID = comparisonID;
        });
        forks.append(key);
    }
    // forkThread() saved before the title, provider and group were set, so the list is saved
    // again.
    m_model.saveWorkspaces();
    if (forks.isEmpty())
        return;

    m_model.selectExecution(forks.constFirst().workspaceID, forks.constFirst().threadID);
    // Queued separately, so each fork gets its own worktree and a failure in one does not hold
    // back the other.
    for (const auto &key : std::as_const(forks)) {
        QMetaObject::invokeMethod(
            this, [this, key, text] { isolateAndSendCompare(key, text); }, Qt::QueuedConnection);
    }
}

// Unlike a branch, a comparison is not sent without its own worktree, because two agents in one
// folder would mix their changes. The failure is written into the fork it concerns, and the prompt
// is not sent there.
void ForkAndCompare::isolateAndSendCompare(const ThreadExecutionKey &key, const QString &prompt)
{
    const auto workspace = m_model.workspace(key);
    if (!workspace)
        return;
    safety::TaskSafetyService::createIsolatedWorktree(
        key.workspaceID, key.threadID, workspace->path)
        .then(this, [this, key, prompt](const safety::TaskSafetyResult<QString> &result) {
            if (!result.ok()) {
                const QString why = result.error ? result.error->description() : QString();
                appendSystemEntry(kCompareWorktreeFailed + why, key);
                return;
            }
            becomeIsolated(key, *result.value);
            m_model.turnPipeline().sendNow(prompt, {}, key);
        });
}

// Mode and path are set in one update, so no reader sees an isolated thread without its new
// folder.
void ForkAndCompare::becomeIsolated(const ThreadExecutionKey &key, const QString &path)
{
    m_model.updateThread(key, [&](model::ChatThread &thread) {
        thread.workspaceMode = model::TaskWorkspaceMode::isolated;
        thread.isolatedWorkspacePath = path;
    });
    m_model.saveWorkspaces();
}

void ForkAndCompare::appendSystemEntry(const QString &text, const ThreadExecutionKey &key)
{
    // The worktree result arrives later, and the thread may have been removed by then.
    if (!m_model.thread(key))
        return;
    const QDateTime now = m_model.now();
    model::ChatEntry entry;
    entry.id = model::uuidText(model::newUuid());
    // A system entry is not counted by hasEarlierConversation(), so this note alone never causes a
    // continuation.
    entry.kind = model::ChatEntryKind::system;
    entry.text = text;
    entry.createdAt = now;
    m_model.updateThread(key, [&](model::ChatThread &thread) {
        thread.entries.append(entry);
        thread.updatedAt = now;
    });
    m_model.saveWorkspaces();
}

// ---------------------------------------------------------------------------------------
// Text forms

QString ForkAndCompare::forkThread(
    const QString &threadID, const QString &workspaceID, const QString &throughEntryID, bool select)
{
    const auto thread = model::parseUuid(threadID);
    const auto workspace = model::parseUuid(workspaceID);
    if (!thread || !workspace)
        return {};
    // An empty entry id stands for no cut, which forks the whole transcript.
    const auto entry
        = throughEntryID.isEmpty() ? std::nullopt : std::optional<QString>(throughEntryID);
    const auto fork = forkThread(*thread, *workspace, entry, select);
    return fork ? model::uuidText(*fork) : QString();
}

void ForkAndCompare::branchAndSend(
    const QString &fromEntryID, const QString &prompt, const QString &provider)
{
    // A text that names no provider becomes an empty choice, and the branch then keeps the
    // source's preferred provider.
    branchAndSend(fromEntryID, prompt, model::fromRawValue<model::AgentProvider>(provider));
}

void ForkAndCompare::compareNextPrompt(const QString &prompt, const QStringList &providers)
{
    QList<model::AgentProvider> list;
    for (const auto &raw : providers) {
        // Unrecognised names are dropped, which can leave fewer than two and so end in the error
        // message.
        if (const auto provider = model::fromRawValue<model::AgentProvider>(raw))
            list.append(*provider);
    }
    compareNextPrompt(prompt, list);
}

} // namespace kestrove::engine
