/*
 * Tests how the model moves its selection between workspaces and threads, and what has to move
 * along: a thread's run state, the stored selection keys, the project context and the git
 * snapshot. Workspaces are stored first and a model is started over them, with the fixture
 * recording saves and git calls. Git snapshots come from pool threads and selection keys from a
 * writer thread, so tests wait, settle, flush or destroy the model before they look at either.
 * Further tests cover adding workspaces, recognising General and the signals of a thread update,
 * and the last one uses a real repository.
 */
#include "EngineFixture.h"

#include "engine/SettingsKeys.h"

#include "model/OrchestrationStore.h"
#include "model/Uuid.h"
#include "model/WorkspaceStore.h"

#include "support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>

namespace kestrove::engine::testing {
namespace {

using kestrove::testing::waitUntil;

class SelectionTest : public EngineFixture
{
protected:
    // Writes the file without going through the model, so a test can also change it while the
    // model runs and see whether it is read again.
    void storeContext(const QUuid &workspaceID, const QString &instructions)
    {
        auto profile = model::ProjectContextProfile::createEmpty(QDateTime::currentDateTimeUtc());
        profile.setInstructions(instructions, QDateTime::currentDateTimeUtc());
        model::OrchestrationStore::saveProjectContext(profile, workspaceID);
    }

    const model::Workspace &workspaceNamed(AppModel &model, const QString &name)
    {
        for (const auto &workspace : model.workspaces()) {
            if (workspace.name == name)
                return workspace;
        }
        static model::Workspace none;
        ADD_FAILURE() << "no workspace " << name.toStdString();
        return none;
    }
};

TEST_F(SelectionTest, SwitchingThreadsSwapsTheirRunStateWithoutMixingThem)
{
    const model::Workspace w = makeWorkspace(QStringLiteral("alpha"), 2);
    storeWorkspaces({ w });
    AppModel &model = start();
    const QUuid a = w.threads[0].id;
    const QUuid b = w.threads[1].id;

    // The setters that follow act on whichever thread is selected, so this selection makes thread
    // a the owner of the state.
    model.selectThread(a, w.id);
    // Gives thread a a distinct value for each kind of run state checked below, so a value that
    // leaks into thread b is noticed.
    model.setConnectionState(model::ConnectionState::working());
    model.setActiveProvider(model::AgentProvider::codex);
    model.setPlan({ model::PlanEntry { QStringLiteral("plan-0"), QStringLiteral("Read"),
        QStringLiteral("pending"), QStringLiteral("medium") } });
    model.setPermissionRequest(model::PermissionRequest { 7, QStringLiteral("Run ls?"), {}, {} });
    model.setErrorMessage(QStringLiteral("A failed once"));
    model.setCliLog(QStringLiteral("a log"));
    const QString fallbackA = model.fallbackMessageID();
    // The label is built from the active provider together with the connection state, so it must
    // change when either is swapped.
    EXPECT_EQ(model.connectionLabel(), QStringLiteral("Codex is working"));

    model.selectThread(b, w.id);
    EXPECT_EQ(model.connectionState(), model::ConnectionState::idle());
    EXPECT_FALSE(model.activeProvider().has_value());
    EXPECT_TRUE(model.plan().isEmpty());
    EXPECT_FALSE(model.permissionRequest().has_value());
    EXPECT_FALSE(model.errorMessage().has_value());
    EXPECT_TRUE(model.cliLog().isEmpty());
    // The fallback message id belongs to the thread as well; sharing one would let output of two
    // threads meet under the same id.
    EXPECT_NE(model.fallbackMessageID(), fallbackA);
    EXPECT_EQ(model.connectionLabel(), QStringLiteral("Not connected"));
    // B has never run: publishing it created no runtime.
    EXPECT_EQ(model.existingExecution(ThreadExecutionKey { w.id, b }), nullptr);

    // Thread b had no runtime up to here. State set while it is selected has to be kept in one of
    // its own once the selection leaves.
    model.setConnectionState(model::ConnectionState::failed(QStringLiteral("B broke")));
    model.setCliLog(QStringLiteral("b log"));

    // Coming back must restore what a had, not the defaults and not the failure just set on b.
    model.selectThread(a, w.id);
    EXPECT_EQ(model.connectionState(), model::ConnectionState::working());
    EXPECT_EQ(model.activeProvider(), model::AgentProvider::codex);
    ASSERT_EQ(model.plan().size(), 1);
    EXPECT_EQ(model.permissionRequest()->id, 7);
    EXPECT_EQ(model.errorMessage(), QStringLiteral("A failed once"));
    EXPECT_EQ(model.cliLog(), QStringLiteral("a log"));
    EXPECT_EQ(model.fallbackMessageID(), fallbackA);

    // Read without selecting b: its runtime now exists and holds the failure and log set on it,
    // with no trace of a's permission request or plan.
    const ThreadExecutionRuntime *runtimeB
        = model.existingExecution(ThreadExecutionKey { w.id, b });
    ASSERT_NE(runtimeB, nullptr);
    EXPECT_EQ(runtimeB->connectionState, model::ConnectionState::failed(QStringLiteral("B broke")));
    EXPECT_EQ(runtimeB->cliLog, QStringLiteral("b log"));
    EXPECT_FALSE(runtimeB->permissionRequest.has_value());
    EXPECT_TRUE(runtimeB->plan.isEmpty());

    model.selectThread(b, w.id);
    EXPECT_EQ(model.connectionLabel(), QStringLiteral("Needs attention"));
    EXPECT_EQ(model.cliLog(), QStringLiteral("b log"));
}

TEST_F(SelectionTest, AnImagineRequestNeverEntersAThreadsRuntime)
{
    const model::Workspace w = makeWorkspace(QStringLiteral("alpha"), 2);
    storeWorkspaces({ w });
    AppModel &model = start();
    model.selectThread(w.threads[0].id, w.id);
    // Marks the published request as Imagine's. It is on show while a thread is selected but does
    // not belong to that thread, so leaving the thread must not save it there.
    model.setPermissionOwner(PermissionOwner::imagine);
    model.setPermissionRequest(model::PermissionRequest { 3, QStringLiteral("Imagine?"), {}, {} });

    model.selectThread(w.threads[1].id, w.id);
    const auto *left = model.existingExecution(ThreadExecutionKey { w.id, w.threads[0].id });
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(left->permissionRequest.has_value());
    // The runtime that was left keeps build as its owner; taking over imagine without the request
    // would describe a prompt the thread never had.
    EXPECT_EQ(left->permissionOwner, PermissionOwner::build);
    EXPECT_FALSE(model.permissionRequest().has_value());
}

TEST_F(SelectionTest, SelectionChangesAreStoredAndEachKeyRemovedWhenNone)
{
    const model::Workspace w = makeWorkspace(QStringLiteral("alpha"), 1);
    const model::Workspace empty = makeWorkspace(QStringLiteral("empty"), 0);
    storeWorkspaces({ w, empty });
    AppModel &model = start();

    // Selecting a workspace alone also selects its first thread, which is why both keys are
    // expected.
    model.selectWorkspace(w.id);
    model.flushWorkspaceSaves();
    EXPECT_EQ(m_defaults->string(keys::selectedWorkspace), model::uuidText(w.id));
    EXPECT_EQ(m_defaults->string(keys::selectedThread), model::uuidText(w.threads[0].id));

    model.selectWorkspace(empty.id);
    model.flushWorkspaceSaves();
    EXPECT_EQ(m_defaults->string(keys::selectedWorkspace), model::uuidText(empty.id));
    // The key has to be removed and not just left alone, or the thread of alpha would stay stored
    // beside a workspace that does not contain it.
    EXPECT_FALSE(m_defaults->contains(keys::selectedThread));
    EXPECT_FALSE(model.selectedThreadID().has_value());
}

// The selection is written by the store's writer thread; however quickly it changes, the
// stored one is the last, once the writes are flushed and when the model goes at quit.
TEST_F(SelectionTest, TheLastOfManyQuickSelectionsIsStoredAndSurvivesQuit)
{
    const model::Workspace a = makeWorkspace(QStringLiteral("alpha"), 3);
    const model::Workspace b = makeWorkspace(QStringLiteral("beta"), 2);
    const model::Workspace empty = makeWorkspace(QStringLiteral("empty"), 0);
    storeWorkspaces({ a, b, empty });
    struct Step
    {
        QUuid workspace;
        std::optional<QUuid> thread; // none: the workspace alone
    };
    // Mixes steps with and without a thread, so removals of the thread key are interleaved with
    // writes of it and a late write of either kind would show.
    const QList<Step> steps {
        { a.id, a.threads[0].id },
        { b.id, b.threads[1].id },
        { empty.id, std::nullopt },
        { a.id, a.threads[2].id },
        { b.id, b.threads[0].id },
    };
    struct Case
    {
        const char *name;
        int selections;
        bool quit; // the model goes instead of a flush
    };
    // The counts pick the final step by remainder: 500 ends at index 4 (beta, thread 0), 503 at
    // index 2 (the empty workspace) and 499 at index 3 (alpha, thread 2).
    for (const Case &c :
        { Case { "flushed", 500, false }, Case { "flushed, ends without thread", 503, false },
            Case { "at quit", 499, true }, Case { "at quit, ends without thread", 503, true } }) {
        SCOPED_TRACE(c.name);
        AppModel &model = start();
        for (int i = 0; i < c.selections; ++i) {
            const Step &step = steps.at(i % steps.size());
            if (step.thread)
                model.selectThread(*step.thread, step.workspace);
            else
                model.selectWorkspace(step.workspace);
        }
        const Step &last = steps.at((c.selections - 1) % steps.size());
        // Destroying the model must finish the pending writes by itself. From here on the model
        // reference may dangle, so the checks read the defaults alone.
        if (c.quit)
            m_model.reset();
        else
            model.flushWorkspaceSaves();
        EXPECT_EQ(m_defaults->string(keys::selectedWorkspace), model::uuidText(last.workspace));
        if (last.thread) {
            EXPECT_EQ(m_defaults->string(keys::selectedThread), model::uuidText(*last.thread));
        } else {
            EXPECT_FALSE(m_defaults->contains(keys::selectedThread));
        }
        // In the flushed cases the model is still alive and has to go before the next start; after
        // a quit it is already gone and this does nothing.
        m_model.reset();
        // The next start restores exactly that selection.
        AppModel &next = start();
        EXPECT_EQ(next.selectedWorkspaceID(), last.workspace);
        if (last.thread) {
            EXPECT_EQ(next.selectedThreadID(), last.thread);
        }
        m_model.reset();
    }
}

TEST_F(SelectionTest, SelectingTheSelectedWorkspaceAgainChangesNothing)
{
    const model::Workspace w = makeWorkspace(QStringLiteral("alpha"), 2);
    storeWorkspaces({ w });
    AppModel &model = start();
    // The second thread is chosen on purpose: selecting a workspace afresh picks its first thread,
    // so a repeated selection that was not ignored would show here.
    model.selectThread(w.threads[1].id, w.id);
    // The start-up snapshot may land late on a slow machine: it is not this test's count.
    settleBackgroundWork();
    const int gitCalls = gitPaths().size();
    QSignalSpy contextSpy(&model, &AppModel::projectContextChanged);

    model.selectWorkspace(w.id);
    // Gives a snapshot that was wrongly started time to be recorded before the calls are compared.
    settleBackgroundWork();
    EXPECT_EQ(model.selectedThreadID(), w.threads[1].id);
    EXPECT_EQ(contextSpy.count(), 0);
    EXPECT_EQ(gitPaths().size(), gitCalls);
}

TEST_F(SelectionTest, AddingAWorkspaceStandardizesItsPathAndRefusesDuplicates)
{
    AppModel &model = start();
    const qsizetype before = model.workspaces().size();
    const QString base = makeFolder(QStringLiteral("a"));
    makeFolder(QStringLiteral("q"));
    const QString expected = QDir::cleanPath(base + QStringLiteral("/../q"));
    QSignalSpy rows(model.workspaceList(), &QAbstractItemModel::rowsInserted);
    // Checks the list model's signals and indexes as the rows are inserted, and logs a broken rule
    // as a warning instead of aborting.
    QAbstractItemModelTester tester(
        model.workspaceList(), QAbstractItemModelTester::FailureReportingMode::Warning);

    // The folder p is never created, so the path has to be resolved by its text: a/p/.. is a, the
    // next .. is its parent, and q follows; the doubled slash and the final dot drop out.
    model.addWorkspace(base + QStringLiteral("/p/..//../q/."));
    ASSERT_EQ(model.workspaces().size(), before + 1);
    // A copy, because the list behind it is used and may change in the calls below while these ids
    // are still needed.
    const model::Workspace added = model.workspaces().last();
    EXPECT_EQ(added.path, expected);
    EXPECT_EQ(added.name, QStringLiteral("q"));
    EXPECT_FALSE(added.isPinned);
    ASSERT_EQ(added.threads.size(), 1);
    EXPECT_EQ(added.threads[0].title, QStringLiteral("New task"));
    EXPECT_EQ(model.selectedWorkspaceID(), added.id);
    EXPECT_EQ(model.selectedThreadID(), added.threads[0].id);
    // Adding and then selecting the new workspace together cost a single save.
    EXPECT_EQ(m_saveCount, 1);
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(model.workspaceList()->rowCount(), model.workspaces().size());

    // The same folder, written differently, only selects the listed workspace.
    model.selectWorkspace(model.workspaces().first().id);
    model.addWorkspace(expected + QStringLiteral("/"));
    model.addWorkspace(expected);
    EXPECT_EQ(model.workspaces().size(), before + 1);
    EXPECT_EQ(model.selectedWorkspaceID(), added.id);
    // Still the one save from the first add: selecting a workspace that is already listed does not
    // write the list.
    EXPECT_EQ(m_saveCount, 1);

    // An empty path adds nothing.
    model.addWorkspace(QString());
    EXPECT_EQ(model.workspaces().size(), before + 1);
}

TEST_F(SelectionTest, AddingTheFolderOfAHeldBackWorkspaceBringsThatWorkspaceBack)
{
    model::Workspace gone = makeWorkspace(QStringLiteral("gone"), 2);
    // Gives the second thread some history, so that a fresh workspace for the same folder could
    // not pass for the old one in the comparison below.
    gone.threads[1].entries.append(model::ChatEntry { QStringLiteral("E1"),
        model::ChatEntryKind::user, QStringLiteral("kept"), std::nullopt, std::nullopt,
        std::nullopt, {}, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC) });
    storeWorkspaces({ gone });
    ASSERT_TRUE(QDir(gone.path).removeRecursively()); // an unmounted disk, say
    // Counts by path, since a second entry for the same folder is the mistake to catch and might
    // carry another id or name.
    const auto countAt = [&](const QList<model::Workspace> &list) {
        return std::count_if(list.begin(), list.end(),
            [&](const model::Workspace &w) { return w.path == gone.path; });
    };

    AppModelEnvironment env = environment();
    env.saveWorkspaces = nullptr; // the real store writes
    AppModel &model = start(env);
    // A workspace whose folder is missing at start-up is kept out of the list, though its data
    // must not be lost.
    ASSERT_EQ(countAt(model.workspaces()), 0);

    makeFolder(QStringLiteral("gone"));
    model.addWorkspace(gone.path);
    ASSERT_EQ(countAt(model.workspaces()), 1);
    const model::Workspace back = model.workspaces().last();
    // Compares the whole workspace, so ids, threads and the kept entry must come back and no "New
    // task" may replace them.
    EXPECT_EQ(back, gone);
    EXPECT_EQ(model.selectedWorkspaceID(), gone.id);
    EXPECT_EQ(model.selectedThreadID(), gone.threads[0].id);

    // Stored once, so a restart lists the folder once.
    model.flushWorkspaceSaves();
    m_model.reset();
    AppModelEnvironment again = environment();
    again.saveWorkspaces = nullptr;
    AppModel &restarted = start(again);
    ASSERT_EQ(countAt(restarted.workspaces()), 1);
    EXPECT_EQ(restarted.workspaces().last(), gone);
}

TEST_F(SelectionTest, SelectionChangesReloadTheContextAndSnapshotGitOffTheMainThread)
{
    const model::Workspace a = makeWorkspace(QStringLiteral("alpha"), 2);
    const model::Workspace b = makeWorkspace(QStringLiteral("beta"), 1);
    storeWorkspaces({ a, b });
    storeContext(a.id, QStringLiteral("Alpha rules"));
    storeContext(b.id, QStringLiteral("Beta rules"));
    AppModel &model = start();

    model.selectWorkspace(b.id);
    EXPECT_EQ(model.projectContext().instructions, QStringLiteral("Beta rules"));
    // The context is there as soon as the selection returns, while the git snapshot is still under
    // way and has to be waited for.
    EXPECT_TRUE(model.gitRefreshing());
    ASSERT_TRUE(waitUntil([&] { return !model.gitRefreshing(); }));
    // The fixture's snapshot reports the folder's path as its branch, so the branch tells which
    // folder a snapshot was taken of.
    EXPECT_EQ(model.gitSnapshot().branch, b.path);
    EXPECT_FALSE(m_gitOnMainThread);

    model.selectThread(a.threads[1].id, a.id);
    EXPECT_EQ(model.projectContext().instructions, QStringLiteral("Alpha rules"));
    ASSERT_TRUE(waitUntil([&] { return model.gitSnapshot().branch == a.path; }));

    // A change of thread within the workspace reloads the context from disk again.
    storeContext(a.id, QStringLiteral("Alpha rules, edited"));
    model.selectThread(a.threads[0].id, a.id);
    EXPECT_EQ(model.projectContext().instructions, QStringLiteral("Alpha rules, edited"));
    EXPECT_FALSE(m_gitOnMainThread);
}

TEST_F(SelectionTest, TheContextAlwaysBelongsToTheSelectedWorkspace)
{
    const model::Workspace a = makeWorkspace(QStringLiteral("alpha"), 1);
    const model::Workspace b = makeWorkspace(QStringLiteral("beta"), 1);
    storeWorkspaces({ a, b });
    storeContext(a.id, QStringLiteral("Alpha rules"));
    storeContext(b.id, QStringLiteral("Beta rules"));
    AppModel &model = start();
    model.selectWorkspace(a.id);
    ASSERT_EQ(model.projectContext().instructions, QStringLiteral("Alpha rules"));

    // Operations that move the selection through the funnel alone (a new thread, a move,
    // an archive or a delete) also bring the new workspace's context.
    model.selectExecution(b.id, b.threads[0].id);
    EXPECT_EQ(model.projectContext().instructions, QStringLiteral("Beta rules"));
    EXPECT_EQ(model.projectContextWorkspaceID(), b.id);

    // A selection that names no workspace publishes no project's context.
    model.selectWorkspace(QUuid::createUuid());
    // An unknown id must clear the context, or Beta's rules would stay published, and could be
    // edited, with no workspace selected.
    EXPECT_TRUE(model.projectContext().instructions.isEmpty());
    EXPECT_FALSE(model.projectContextWorkspaceID().has_value());
    EXPECT_FALSE(model.selectedWorkspace().has_value());
}

TEST_F(SelectionTest, ALateSnapshotOfAFolderTheSelectionLeftIsDropped)
{
    const model::Workspace a = makeWorkspace(QStringLiteral("alpha"), 1);
    const model::Workspace b = makeWorkspace(QStringLiteral("beta"), 1);
    storeWorkspaces({ a, b });
    // Starts with no permits, so acquire() blocks until the test releases some. It is shared
    // because the snapshot function runs on a pool thread.
    auto release = std::make_shared<QSemaphore>();
    AppModelEnvironment env = environment();
    const QString slowPath = a.path;
    env.gitSnapshot = [release, slowPath](const QString &path) {
        // Holds up alpha's folder alone; beta's snapshot passes straight through and can finish
        // first.
        if (path == slowPath)
            release->acquire();
        model::GitWorkspaceSnapshot snapshot;
        snapshot.isRepository = true;
        snapshot.branch = path;
        return snapshot;
    };
    // The second folder's snapshot runs beside the first one's, held. Whatever fails, the
    // held one is let go before the pool is waited for.
    const kestrove::testing::PoolThreadsAtLeast twoThreads(2);
    // Runs on an early return from a failed assertion too, when a thread still stuck in acquire()
    // would make waiting for the pool hang. Ten permits leave room for more than one snapshot of
    // alpha.
    const auto letGo = qScopeGuard([&] {
        release->release(10);
        QThreadPool::globalInstance()->waitForDone();
    });
    AppModel &model = start(env);
    // The order matters: alpha's snapshot is requested and held, then the selection moves on,
    // which makes alpha's result outdated before it arrives.
    model.selectWorkspace(a.id);
    model.selectWorkspace(b.id);
    ASSERT_TRUE(waitUntil([&] { return model.gitSnapshot().branch == b.path; }));
    // Lets the held snapshot finish, waits for its thread and then runs the event loop, so a
    // result handed to the main thread is delivered. Checking earlier would pass before the late
    // result had a chance to do harm.
    release->release(10);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.gitSnapshot().branch, b.path);
    // Dropping the outdated result must not leave the model looking as if a refresh were still
    // running.
    EXPECT_FALSE(model.gitRefreshing());
}

TEST_F(SelectionTest, EffectivePathIsTheWorktreeOnlyWhileItExists)
{
    const model::Workspace w = makeWorkspace(QStringLiteral("alpha"), 1);
    storeWorkspaces({ w });
    AppModel &model = start();
    model.selectWorkspace(w.id);
    const QString worktree = makeFolder(QStringLiteral("worktree"));
    // The thread needs both the isolated mode and a path before its worktree stands in for the
    // project folder.
    model.updateActiveThread([&](model::ChatThread &thread) {
        thread.workspaceMode = model::TaskWorkspaceMode::isolated;
        thread.isolatedWorkspacePath = worktree;
    });
    EXPECT_EQ(model.effectiveWorkspacePath(), worktree);
    // The thread still names the worktree afterwards. The path is looked up on disk at each call,
    // so the project folder takes over with no further update.
    QDir(worktree).removeRecursively();
    EXPECT_EQ(model.effectiveWorkspacePath(), w.path);
}

TEST_F(SelectionTest, TheGeneralWorkspaceIsRecognisedByItsStandardPath)
{
    // No workspace is stored here, yet start-up provides General and lists it first.
    AppModel &model = start();
    const auto general = model.generalWorkspace();
    ASSERT_TRUE(general.has_value());
    EXPECT_EQ(general->name, QStringLiteral("General"));
    EXPECT_EQ(model.workspaces().first().id, general->id);
}

// The model reads the General folder once, as it starts: a model started after the data
// folder moved finds General in the new folder and takes the old one for a project's.
TEST_F(SelectionTest, TheGeneralWorkspaceFollowsTheDataFolderTheModelStartsWith)
{
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    // Puts the variable back on an early return as well, since other tests in the same process use
    // the data folder too.
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", data); });
    const QString before = model::WorkspaceStore::generalWorkspacePath();
    // Has to be changed before start(), because a model that is already running keeps the folder
    // it read.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("moved"))));
    const QString after = model::WorkspaceStore::generalWorkspacePath();
    ASSERT_NE(after, before);
    AppModel &model = start();
    const auto general = model.generalWorkspace();
    ASSERT_TRUE(general.has_value());
    EXPECT_EQ(general->path, after);
    EXPECT_TRUE(model.isGeneralWorkspace(*general));
    // Same id, name and threads, with just the path changed, which shows that the path alone makes
    // a workspace General.
    model::Workspace old = *general;
    old.path = before;
    EXPECT_FALSE(model.isGeneralWorkspace(old));
}

TEST_F(SelectionTest, UpdatingADeletedThreadChangesNothing)
{
    const model::Workspace w = makeWorkspace(QStringLiteral("alpha"), 1);
    storeWorkspaces({ w });
    AppModel &model = start();
    QSignalSpy spy(&model, &AppModel::threadChanged);
    bool called = false;
    // The workspace exists but the thread id does not. The edit function takes a reference to a
    // thread, so with none to pass it must not be called at all.
    model.updateThread(ThreadExecutionKey { w.id, QUuid::createUuid() },
        [&](model::ChatThread &) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(spy.count(), 0);
    model.updateThread(ThreadExecutionKey { w.id, w.threads[0].id },
        [&](model::ChatThread &thread) { thread.title = QStringLiteral("Renamed"); });
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(model.thread(ThreadExecutionKey { w.id, w.threads[0].id })->title,
        QStringLiteral("Renamed"));

    // The change names its conversation, and is no change of the list's shape; replacing
    // the list names no conversation.
    QSignalSpy named(&model, &AppModel::threadChanged);
    QSignalSpy shape(&model, &AppModel::workspacesChanged);
    std::optional<ThreadExecutionKey> during;
    // The handler writes to a local by reference, so it is disconnected again as soon as the
    // update has been observed.
    const auto c = QObject::connect(
        &model, &AppModel::threadChanged, [&](const QUuid &workspaceID, const QUuid &threadID) {
            during = ThreadExecutionKey { workspaceID, threadID };
        });
    // The edit does nothing, yet the signal is expected once: an update is announced because it
    // was made, without comparing before and after.
    model.updateThread(ThreadExecutionKey { w.id, w.threads[0].id }, [](model::ChatThread &) {});
    QObject::disconnect(c);
    ASSERT_EQ(named.count(), 1);
    EXPECT_EQ(named.at(0).at(1).toUuid(), w.threads[0].id);
    EXPECT_EQ(during, (ThreadExecutionKey { w.id, w.threads[0].id }));
    EXPECT_EQ(shape.count(), 0);
    model.setWorkspaces(model.workspaces());
    // Replacing the list, even with an equal one, must not be reported as a change of a
    // conversation, so the count stays at 1.
    EXPECT_EQ(named.count(), 1);
}

} // namespace
} // namespace kestrove::engine::testing

namespace kestrove::engine::testing {
namespace {

// Adds nothing to the fixture but a suite name of its own, by which the test that needs a git
// installation can be filtered.
class GitSelectionTest : public EngineFixture
{
};

TEST_F(GitSelectionTest, TheSelectedProjectsRepositoryIsSnapshotted)
{
    // A machine without git skips the test instead of failing it. The path is the same one that is
    // started below.
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/git")))
        GTEST_SKIP() << "git is not installed";
    const model::Workspace w = makeWorkspace(QStringLiteral("repo"), 1);
    QProcess git;
    git.setWorkingDirectory(w.path);
    // Naming the first branch keeps the result independent of the default branch configured on the
    // machine. No commit follows, so the branch has to be reported even while it has none.
    git.start(QStringLiteral("/usr/bin/git"),
        { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"),
            QStringLiteral("trunk") });
    ASSERT_TRUE(git.waitForFinished(10000));
    // An untracked file is the repository's one change, so exactly one entry is expected in the
    // snapshot.
    kestrove::testing::writeFile(w.path + QStringLiteral("/new.txt"), "hello\n");
    storeWorkspaces({ w });

    AppModelEnvironment env = environment();
    env.gitSnapshot = nullptr; // the real service
    AppModel &model = start(env);
    model.selectWorkspace(w.id);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return !model.gitRefreshing(); }, 10000));
    EXPECT_TRUE(model.gitSnapshot().isRepository);
    EXPECT_EQ(model.gitSnapshot().branch, QStringLiteral("trunk"));
    ASSERT_EQ(model.gitSnapshot().files.size(), 1);
    EXPECT_EQ(model.gitSnapshot().files[0].path, QStringLiteral("new.txt"));
}

} // namespace
} // namespace kestrove::engine::testing
