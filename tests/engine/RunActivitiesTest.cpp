/*
 * Checks the list of runs worth a look and the stepping through recent tasks, both derived from
 * the model's workspaces. Run and thread times are set relative to the fixture's clock, so age
 * limits and sort orders can be tested to the second. Workspaces are stored before the model
 * starts; a state that start-up would change, such as a running run, is put in afterwards. For
 * stepping, the selected section decides which workspaces supply the list, and the selected thread
 * decides where a step begins.
 */
#include "PeripheryFixture.h"

#include "engine/RunActivities.h"

namespace kestrove::engine::testing {
namespace {

class RunActivitiesTest : public PeripheryFixture
{
protected:
    // The age counts back from the fixture's clock at the moment of the call, so advancing that
    // clock later makes the run older.
    model::RunRecord runAt(model::RunRecordStatus status, qint64 secondsAgo)
    {
        model::RunRecord run = makeRun(status);
        run.updatedAt = m_clock->now().addSecs(-secondsAgo);
        return run;
    }
};

TEST_F(RunActivitiesTest, ListsTheRunsThatNeedAnEyeInTheirOrder)
{
    model::Workspace alpha = makeWorkspace(QStringLiteral("alpha"), 4);
    model::Workspace beta = makeWorkspace(QStringLiteral("beta"), 3);
    alpha.threads[0].runs = { runAt(model::RunRecordStatus::completed, 10) };
    // An earlier failure does not count: only the last run does.
    alpha.threads[1].runs = { runAt(model::RunRecordStatus::failed, 50),
        runAt(model::RunRecordStatus::cancelled, 5) };
    // An hour old and still listed: the age limit that applies to completed runs does not apply to
    // failures.
    alpha.threads[2].runs = { runAt(model::RunRecordStatus::failed, 3600) };
    alpha.threads[3].isArchived = true;
    // Archiving the thread does not hide its interrupted run from the activities.
    alpha.threads[3].runs = { runAt(model::RunRecordStatus::interrupted, 100) };
    beta.threads[0].runs = { runAt(model::RunRecordStatus::completed, 299) };
    beta.threads[1].runs = { runAt(model::RunRecordStatus::completed, 300) };
    beta.threads[2].runs = { runAt(model::RunRecordStatus::completed, 10) };
    storeWorkspaces({ alpha, beta });
    AppModel &model = startPeriphery();
    // Running runs come back interrupted after a restart; make two live ones now.
    model.updateThread(ThreadExecutionKey { beta.id, beta.threads[2].id },
        [&](model::ChatThread &t) { t.runs.last() = runAt(model::RunRecordStatus::running, 1); });

    // With the ages set above, the interrupted run (100 s) and the failed one (3600 s) lead,
    // followed by the running one (1 s) and the completed ones (10 s and 299 s). Alpha thread 1
    // ends in a cancelled run and beta thread 1 is exactly 300 s old, so neither appears.
    const auto list = model.runActivities().activities();
    QStringList titles;
    for (const auto &activity : list)
        titles << activity.threadTitle;
    // Needs attention first (later first), then the rest (later first); a completed run
    // at 299 s is listed, at 300 s it is not; cancelled never.
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("alpha thread 3"), QStringLiteral("alpha thread 2"),
            QStringLiteral("beta thread 2"), QStringLiteral("alpha thread 0"),
            QStringLiteral("beta thread 0") }));
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list[0].workspaceName, QStringLiteral("alpha"));
    EXPECT_EQ(list[0].workspaceID, alpha.id);

    // Time moves on: the completed runs drop out once 300 s have passed.
    m_clock->advance(1000 * 1000);
    const auto later = model.runActivities().activities();
    // The clock moved by 1000 s, so the completed runs are now 1010 s and 1299 s old. The
    // interrupted, the failed and the running run remain.
    EXPECT_EQ(later.size(), 3);

    // A lookup by thread still reports the cancelled run that the list leaves out, while an
    // unknown thread yields no run.
    EXPECT_EQ(model.runActivities().latestRun(alpha.threads[1].id, alpha.id)->status,
        model::RunRecordStatus::cancelled);
    EXPECT_FALSE(model.runActivities().latestRun(QUuid::createUuid(), alpha.id).has_value());
}

// Three failures of the same age give the sort nothing to decide on, so it has to be stable or the
// list could change order between two calls.
TEST_F(RunActivitiesTest, EqualTimesKeepTheWalkOrder)
{
    model::Workspace alpha = makeWorkspace(QStringLiteral("alpha"), 3);
    for (auto &thread : alpha.threads)
        thread.runs = { runAt(model::RunRecordStatus::failed, 20) };
    storeWorkspaces({ alpha });
    AppModel &model = startPeriphery();
    const auto list = model.runActivities().activities();
    ASSERT_EQ(list.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list[i].threadID, alpha.threads[i].id);
}

TEST_F(RunActivitiesTest, SelectingAnActivityLeavesRemoteAndKeepsBuild)
{
    model::Workspace alpha = makeWorkspace(QStringLiteral("alpha"), 2);
    alpha.threads[1].runs = { runAt(model::RunRecordStatus::failed, 20) };
    storeWorkspaces({ alpha });
    AppModel &model = startPeriphery();
    // Copied out of the temporary list, because the same activity is selected twice, the second
    // time after the selection has moved on.
    const auto activity = model.runActivities().activities().constFirst();

    // The remote section is left for chat when an activity is selected, even though this thread
    // belongs to a project and not to General.
    model.setSelectedSection(model::AppSection::remote);
    model.runActivities().selectActivity(activity);
    EXPECT_EQ(model.selectedSection(), model::AppSection::chat);
    EXPECT_EQ(model.selectedThreadID(), alpha.threads[1].id);

    // Moves the selection off the activity's thread first, so the second call has something to
    // change while the build section stays.
    model.selectThread(alpha.threads[0].id, alpha.id);
    model.setSelectedSection(model::AppSection::build);
    model.runActivities().selectActivity(activity);
    EXPECT_EQ(model.selectedSection(), model::AppSection::build);
    EXPECT_EQ(model.selectedThreadID(), alpha.threads[1].id);
}

TEST_F(RunActivitiesTest, SteppingThroughRecentTasksWrapsAndStaysInTheSection)
{
    model::Workspace general = makeGeneral(2);
    model::Workspace alpha = makeWorkspace(QStringLiteral("alpha"), 2);
    model::Workspace beta = makeWorkspace(QStringLiteral("beta"), 2);
    const QDateTime base = m_clock->now();
    // General's tasks are recent enough to come first and second among the unarchived ones, so
    // they would show up at once if the build list failed to leave General out.
    general.threads[0].updatedAt = base.addSecs(-5);
    general.threads[1].updatedAt = base.addSecs(-1);
    alpha.threads[0].updatedAt = base.addSecs(-40); // oldest project task
    alpha.threads[1].updatedAt = base.addSecs(-10);
    beta.threads[0].updatedAt = base.addSecs(-20);
    beta.threads[1].updatedAt = base.addSecs(-2); // newest, but archived
    beta.threads[1].isArchived = true;
    storeWorkspaces({ general, alpha, beta });
    AppModel &model = startPeriphery();
    RunActivities &recent = model.runActivities();

    // Build: alpha 1 (-10), beta 0 (-20), alpha 0 (-40); the archived one never.
    model.setSelectedSection(model::AppSection::build);
    ASSERT_EQ(recent.recentTaskCount(), 3);
    model.selectThread(general.threads[0].id, general.id); // outside the list
    recent.selectAdjacentRecentTask(+1);
    EXPECT_EQ(model.selectedThreadID(), alpha.threads[1].id);
    recent.selectAdjacentRecentTask(+1);
    EXPECT_EQ(model.selectedThreadID(), beta.threads[0].id);
    // A step into another workspace brings that project's context along, as an ordinary selection
    // does.
    EXPECT_EQ(model.projectContextWorkspaceID(), beta.id);
    recent.selectAdjacentRecentTask(+1);
    EXPECT_EQ(model.selectedThreadID(), alpha.threads[0].id);
    recent.selectAdjacentRecentTask(+1); // wraps to the first
    EXPECT_EQ(model.selectedThreadID(), alpha.threads[1].id);
    recent.selectAdjacentRecentTask(-1); // wraps to the last
    EXPECT_EQ(model.selectedThreadID(), alpha.threads[0].id);

    model.selectThread(general.threads[0].id, general.id);
    recent.selectAdjacentRecentTask(-1); // outside: -1 reaches the oldest
    EXPECT_EQ(model.selectedThreadID(), alpha.threads[0].id);

    // Chat: only the General workspace's threads.
    model.setSelectedSection(model::AppSection::chat);
    ASSERT_EQ(recent.recentTaskCount(), 2);
    // The selection is still alpha's oldest task, which is outside the chat list, so the first
    // step lands on General's newest task (-1 s) and the next on the older one (-5 s).
    recent.selectAdjacentRecentTask(+1);
    EXPECT_EQ(model.selectedThreadID(), general.threads[1].id);
    recent.selectAdjacentRecentTask(+1);
    EXPECT_EQ(model.selectedThreadID(), general.threads[0].id);

    // Imagine and remote: no list, no stepping.
    model.setSelectedSection(model::AppSection::imagine);
    EXPECT_EQ(recent.recentTaskCount(), 0);
    // With an empty list the step must return without touching the selection, which stays where
    // the chat steps left it.
    recent.selectAdjacentRecentTask(+1);
    EXPECT_EQ(model.selectedThreadID(), general.threads[0].id);
}

// The count the menus ask for, up to a limit, is the length of the list stepped through,
// capped: in each section, archived tasks left out.
TEST_F(RunActivitiesTest, RecentTaskCountUpToALimitIsTheListsLengthCapped)
{
    model::Workspace general = makeGeneral(2);
    model::Workspace alpha = makeWorkspace(QStringLiteral("alpha"), 2);
    model::Workspace beta = makeWorkspace(QStringLiteral("beta"), 2);
    // One of the four project tasks is archived, which gives the length 3 expected for the build
    // section below.
    beta.threads[1].isArchived = true;
    storeWorkspaces({ general, alpha, beta });
    AppModel &model = startPeriphery();
    const RunActivities &recent = model.runActivities();

    const struct
    {
        model::AppSection section;
        int length;
    } cases[] = {
        { model::AppSection::build, 3 },
        { model::AppSection::chat, 2 },
        { model::AppSection::imagine, 0 },
        { model::AppSection::remote, 0 },
    };
    for (const auto &[section, length] : cases) {
        model.setSelectedSection(section);
        SCOPED_TRACE(model::rawValue(section).toStdString());
        ASSERT_EQ(recent.recentTaskReferences().size(), length);
        EXPECT_EQ(recent.recentTaskCount(), length);
        // The limits run from below zero to beyond the longest list. For build, with 3 tasks, they
        // give 0, 0, 1, 2, 3 and 3.
        for (const int limit : { -1, 0, 1, 2, 3, 4 })
            EXPECT_EQ(recent.recentTaskCount(limit), std::max(0, std::min(limit, length)))
                << "limit " << limit;
    }
}

TEST_F(RunActivitiesTest, OneReferenceDoesNotStep)
{
    model::Workspace general = makeGeneral(1);
    model::Workspace alpha = makeWorkspace(QStringLiteral("alpha"), 1);
    storeWorkspaces({ general, alpha });
    AppModel &model = startPeriphery();
    model.setSelectedSection(model::AppSection::build);
    // The selection lies outside the one-entry build list. In a longer list a step from outside
    // would enter it; with a single reference the selection stays put.
    model.selectThread(general.threads[0].id, general.id);
    model.runActivities().selectAdjacentRecentTask(+1);
    EXPECT_EQ(model.selectedThreadID(), general.threads[0].id);
}

} // namespace
} // namespace kestrove::engine::testing
