/*
 * Derives the run list and the recent-task list from the model's workspaces each time they are
 * asked for, and turns a pick from either into a selection on the model. The run queries look only
 * at the last run of a thread. The recent-task queries share one filtered walk, so the count and
 * the list agree on which threads qualify. The context is held by reference and must outlive this
 * object.
 */
#include "engine/RunActivities.h"

#include "engine/WorkspaceLookup.h"

#include <algorithm>

namespace kestrove::engine {

RunActivities::RunActivities(RunActivitiesContext &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

QList<model::RunActivity> RunActivities::activities() const
{
    const QDateTime now = m_model.now();
    // A completed run stays listed while it is younger than the limit: QDateTime::msecsTo(),
    // with the clock's side read once rather than for each of a long history's runs.
    const bool nowValid = now.isValid();
    const qint64 nowMs = nowValid ? now.toMSecsSinceEpoch() : 0;
    QList<model::RunActivity> list;
    for (const auto &workspace : m_model.workspaces()) {
        for (const auto &thread : workspace.threads) {
            if (thread.runs.isEmpty())
                continue;
            // Only the last run counts, so a new run in a thread hides an earlier failure.
            const model::RunRecord &run = thread.runs.constLast();
            bool listed = false;
            switch (run.status) {
            case model::RunRecordStatus::starting:
            case model::RunRecordStatus::running:
            case model::RunRecordStatus::waitingApproval:
            case model::RunRecordStatus::failed:
            case model::RunRecordStatus::interrupted:
                listed = true;
                break;
            // Completed runs are the ones that age out: one updated 299 seconds ago is listed, one
            // updated 300 seconds ago is not. Failed and interrupted runs stay until a newer run
            // follows them.
            case model::RunRecordStatus::completed:
                // (msecsTo() is 0 when either time is invalid.)
                listed = !nowValid || !run.updatedAt.isValid()
                    || nowMs - run.updatedAt.toMSecsSinceEpoch() < kCompletedVisibleSeconds * 1000;
                break;
            case model::RunRecordStatus::cancelled:
                break;
            }
            if (listed)
                list.append({ workspace.id, workspace.name, thread.id, thread.title, run });
        }
    }
    std::stable_sort(
        list.begin(), list.end(), [](const model::RunActivity &a, const model::RunActivity &b) {
            // When just one of the two needs attention it goes first, however old it is; otherwise
            // the newer update leads. The stable sort keeps workspace order for equal times.
            const bool attentionA = model::needsAttention(a.run.status);
            const bool attentionB = model::needsAttention(b.run.status);
            if (attentionA != attentionB)
                return attentionA;
            return a.run.updatedAt > b.run.updatedAt;
        });
    return list;
}

std::optional<model::RunRecord> RunActivities::latestRun(
    const QUuid &threadID, const QUuid &workspaceID) const
{
    const model::ChatThread *thread
        = lookup::findThread(m_model.workspaces(), workspaceID, threadID);
    if (!thread || thread->runs.isEmpty())
        return std::nullopt;
    // The record is returned as a copy, so it stays usable after the workspace list changes.
    return thread->runs.constLast();
}

void RunActivities::selectActivity(const model::RunActivity &activity)
{
    const auto section = m_model.selectedSection();
    // Only these two sections are left for chat; any other section stays selected.
    if (section == model::AppSection::imagine || section == model::AppSection::remote)
        m_model.setSelectedSection(model::AppSection::chat);
    m_model.selectThread(activity.threadID, activity.workspaceID);
}

template <typename Visit> void RunActivities::forEachRecentTask(Visit visit) const
{
    const auto section = m_model.selectedSection();
    if (section != model::AppSection::chat && section != model::AppSection::build)
        return;
    const bool chat = section == model::AppSection::chat;
    for (const auto &workspace : m_model.workspaces()) {
        // Chat takes the general workspaces and build takes the others, which this one comparison
        // covers for both.
        if (m_model.isGeneralWorkspace(workspace) != chat)
            continue;
        for (const auto &thread : workspace.threads) {
            // Archived threads are skipped before the visitor is called, so they do not use up a
            // limit. A false from the visitor ends the whole walk, not just this workspace.
            if (!thread.isArchived && !visit(workspace, thread))
                return;
        }
    }
}

QList<RunActivities::RecentTask> RunActivities::recentTaskReferences() const
{
    QList<RecentTask> list;
    forEachRecentTask([&](const model::Workspace &workspace, const model::ChatThread &thread) {
        list.append({ workspace.id, thread.id, thread.updatedAt });
        return true;
    });
    std::stable_sort(list.begin(), list.end(),
        [](const RecentTask &a, const RecentTask &b) { return a.updatedAt > b.updatedAt; });
    return list;
}

int RunActivities::recentTaskCount(int limit) const
{
    // Counted, not listed: the order does not change how many there are, and sorting every
    // conversation of a long history only to count it would cost each change of the list.
    // A caller asking whether there are a few stops the walk once it found them.
    int count = 0;
    // The visitor counts before it compares, so a limit of 0 would otherwise report 1.
    if (limit <= 0)
        return count;
    forEachRecentTask(
        [&](const model::Workspace &, const model::ChatThread &) { return ++count < limit; });
    return count;
}

void RunActivities::selectAdjacentRecentTask(int offset)
{
    const QList<RecentTask> list = recentTaskReferences();
    const qsizetype count = list.size();
    if (count < 2 || offset == 0)
        return;
    // These starting points serve a selection that is not in the list: a step of +1 goes from -1
    // to the first task, and a step of -1 goes from 0 to the last.
    qsizetype current = offset > 0 ? -1 : 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (list.at(i).workspaceID == m_model.selectedWorkspaceID()
            && list.at(i).threadID == m_model.selectedThreadID()) {
            current = i;
            break;
        }
    }
    // The remainder of a negative number is negative in C++, so count is added before a second
    // remainder. With 3 tasks, stepping -1 from 0 gives -1, then 2, the last task.
    const qsizetype target = ((current + offset) % count + count) % count;
    m_model.selectThread(list.at(target).threadID, list.at(target).workspaceID);
}

} // namespace kestrove::engine
