/*
 * Drives the thread and workspace commands (create, rename, move, pin, archive, delete, remove)
 * and checks their effect on the model. Each test seeds workspaces, stores them and starts the
 * model from that store, so the seeding has to be finished before startPeriphery is called. The
 * seeded copies then serve for ids and old values, while current state is read again through
 * workspaceWithID. Refusals show up as an error text or a signal, and the save count tells whether
 * a command reached the store.
 */
#include "PeripheryFixture.h"

#include "engine/ThreadManagement.h"

#include "model/ProviderRegistry.h"

#include <QSignalSpy>

namespace kestrove::engine::testing {
namespace {

// Holds a seeded layout that tests may use as it stands or replace with their own before the model
// starts.
class ThreadManagementTest : public PeripheryFixture
{
protected:
    // General (two chats), alpha (two tasks), beta (one task); alpha's first selected.
    AppModel &startWithProjects()
    {
        m_general = makeGeneral(2);
        m_alpha = makeWorkspace(QStringLiteral("alpha"), 2);
        m_beta = makeWorkspace(QStringLiteral("beta"), 1);
        storeWorkspaces({ m_general, m_alpha, m_beta });
        // The workspaces must be stored by now, because the model takes its content from the store
        // when it starts.
        AppModel &model = startPeriphery();
        model.selectThread(m_alpha.threads[0].id, m_alpha.id);
        // Zeroed last, so that a test counts its own saves and none made while starting or
        // selecting.
        m_saveCount = 0;
        return model;
    }

    // Copies from before the start: their ids stay valid for lookups, but titles, flags and
    // positions in the model move away from them as commands run.
    model::Workspace m_general;
    model::Workspace m_alpha;
    model::Workspace m_beta;
};

// One model goes through all the cases in turn, so each step starts from the selection and threads
// the previous one left behind.
TEST_F(ThreadManagementTest, NewThreadTitlesAndTargetsFollowTheSection)
{
    AppModel &model = startWithProjects();
    ThreadManagement &threads = model.threadManagement();
    QSignalSpy focus(&threads, &ThreadManagement::focusComposerRequested);

    // Chat section without an id: a "New chat" at the top of General, selected.
    model.setSelectedSection(model::AppSection::chat);
    // Without an id the section alone decides the workspace and the title.
    threads.newThread(std::nullopt);
    const auto &general = workspaceWithID(model, m_general.id);
    // Two seeded chats plus the new one make three, with the new one at index 0.
    ASSERT_EQ(general.threads.size(), 3);
    EXPECT_EQ(general.threads[0].title, QStringLiteral("New chat"));
    EXPECT_EQ(model.selectedWorkspaceID(), m_general.id);
    EXPECT_EQ(model.selectedThreadID(), general.threads[0].id);
    EXPECT_EQ(focus.count(), 1);
    // Creating, selecting and focusing together cost a single save.
    EXPECT_EQ(m_saveCount, 1);

    // Build section with General selected: the first project gets a "New task".
    model.setSelectedSection(model::AppSection::build);
    // General is still selected from the step above, yet it must not receive a task; alpha is the
    // first workspace after it and goes from two threads to three.
    threads.newThread(std::nullopt);
    const auto &alpha = workspaceWithID(model, m_alpha.id);
    ASSERT_EQ(alpha.threads.size(), 3);
    EXPECT_EQ(alpha.threads[0].title, QStringLiteral("New task"));
    EXPECT_EQ(model.selectedThreadID(), alpha.threads[0].id);

    // A project's id while in chat: "New chat" in that project.
    model.setSelectedSection(model::AppSection::chat);
    // An explicit id wins over the section's usual target, while the section still picks the
    // title.
    threads.newThread(m_beta.id);
    EXPECT_EQ(workspaceWithID(model, m_beta.id).threads[0].title, QStringLiteral("New chat"));

    // Imagine switches to chat and uses General.
    model.setSelectedSection(model::AppSection::imagine);
    threads.newThread(std::nullopt);
    EXPECT_EQ(model.selectedSection(), model::AppSection::chat);
    EXPECT_EQ(model.selectedWorkspaceID(), m_general.id);

    // An id that names no workspace asks for the folder chooser and creates nothing.
    QSignalSpy choose(&threads, &ThreadManagement::chooseProjectRequested);
    // Remembered here because the earlier steps have already saved; the unknown id must add
    // nothing to it.
    const int saves = m_saveCount;
    threads.newThread(QUuid::createUuid());
    EXPECT_EQ(choose.count(), 1);
    EXPECT_EQ(m_saveCount, saves);
}

TEST_F(ThreadManagementTest, NewThreadInBuildWithoutProjectsOpensTheChooser)
{
    // With General as the sole workspace there is no project that could take a task.
    storeWorkspaces({ makeGeneral(1) });
    AppModel &model = startPeriphery();
    model.setSelectedSection(model::AppSection::build);
    QSignalSpy choose(&model.threadManagement(), &ThreadManagement::chooseProjectRequested);
    model.threadManagement().newThread(std::nullopt);
    EXPECT_EQ(choose.count(), 1);
    // General keeps its one seeded chat, so the command does not fall back to creating the thread
    // there.
    EXPECT_EQ(model.workspaces().constFirst().threads.size(), 1);
}

TEST_F(ThreadManagementTest, RenameTrimsIgnoresBlankTitlesAndTouchesTheThread)
{
    AppModel &model = startWithProjects();
    const QUuid id = m_alpha.threads[1].id;
    // Moves the clock away from the time of seeding, so that a touched updatedAt can be told from
    // an untouched one.
    m_clock->advance(60000);

    // Trimming leaves an empty string, which is dropped before anything is changed or saved.
    model.threadManagement().renameThread(id, m_alpha.id, QStringLiteral(" \n\t "));
    EXPECT_EQ(workspaceWithID(model, m_alpha.id).threads[1].title, m_alpha.threads[1].title);
    EXPECT_EQ(m_saveCount, 0);

    model.threadManagement().renameThread(id, m_alpha.id, QStringLiteral("  Fix the parser \n"));
    const auto &renamed = workspaceWithID(model, m_alpha.id).threads[1];
    EXPECT_EQ(renamed.title, QStringLiteral("Fix the parser"));
    // The exact comparison works because the test controls the clock and does not advance it after
    // the rename.
    EXPECT_EQ(renamed.updatedAt, m_clock->now());
    EXPECT_EQ(m_saveCount, 1);

    // Ids that name nothing are ignored.
    model.threadManagement().renameThread(QUuid::createUuid(), m_alpha.id, QStringLiteral("x"));
    EXPECT_EQ(m_saveCount, 1);
}

// Each refusal is checked for its return value, its text and the absence of any change to the
// workspaces or the store.
TEST_F(ThreadManagementTest, MoveRefusesWithTheTextsAndChangesNothing)
{
    m_alpha = makeWorkspace(QStringLiteral("alpha"), 2);
    m_alpha.threads[1].runs.append(makeRun(model::RunRecordStatus::completed));
    // The waiting run is appended last, since the lambda below reaches it through runs.last().
    m_alpha.threads[1].runs.append(makeRun(model::RunRecordStatus::waitingApproval));
    m_beta = makeWorkspace(QStringLiteral("beta"), 1);
    storeWorkspaces({ makeGeneral(1), m_alpha, m_beta });
    AppModel &model = startPeriphery();
    // The restart marks the waiting run interrupted; make it active again in memory.
    model.updateThread(
        ThreadExecutionKey { m_alpha.id, m_alpha.threads[1].id }, [](model::ChatThread &t) {
            t.runs.last().status = model::RunRecordStatus::waitingApproval;
        });
    // Reset after the start and the status change, so that the zero expected below covers the move
    // attempts alone.
    m_saveCount = 0;
    ThreadManagement &threads = model.threadManagement();

    struct Case
    {
        QUuid thread, source, destination;
        QString text;
    };
    // In order: a thread with an active run, a move into its own workspace, an unknown thread, and
    // an unknown destination. The last three share one text.
    const QList<Case> cases = {
        { m_alpha.threads[1].id, m_alpha.id, m_beta.id, ThreadManagement::kStopBeforeMoving },
        { m_alpha.threads[0].id, m_alpha.id, m_alpha.id, ThreadManagement::kMoveUnavailable },
        { QUuid::createUuid(), m_alpha.id, m_beta.id, ThreadManagement::kMoveUnavailable },
        { m_alpha.threads[0].id, m_alpha.id, QUuid::createUuid(),
            ThreadManagement::kMoveUnavailable },
    };
    // A copy by value, so that the comparison after the loop is against the state before the first
    // attempt.
    const auto before = model.workspaces();
    for (const auto &c : cases) {
        // Cleared for each case; otherwise the text left by the previous one could satisfy the
        // check, as consecutive cases expect the same message.
        model.setErrorMessage(std::nullopt);
        EXPECT_FALSE(threads.moveThread(c.thread, c.source, c.destination));
        EXPECT_EQ(model.errorMessage(), c.text);
    }
    EXPECT_EQ(model.workspaces(), before);
    EXPECT_EQ(m_saveCount, 0);

    // A working runtime blocks as well.
    const ThreadExecutionKey busy { m_alpha.id, m_alpha.threads[0].id };
    // This thread has no active run, so the refusal can come only from the connection state of its
    // runtime, which is kept apart from the stored thread.
    model.execution(busy).connectionState = model::ConnectionState::working();
    EXPECT_FALSE(threads.moveThread(busy.threadID, m_alpha.id, m_beta.id));
    EXPECT_EQ(model.errorMessage(), ThreadManagement::kStopBeforeMoving);
}

// Combines the two special cases of a move: the source would be left empty, and the selection has
// to follow the thread to its new workspace.
TEST_F(ThreadManagementTest, MovingTheSelectedOnlyThreadKeepsItSelectedAndLeavesAFreshTask)
{
    m_alpha = makeWorkspace(QStringLiteral("alpha"), 1);
    // A provider session belongs to the old project folder, so the move must drop this id; the
    // check on beta's first thread relies on it being set here.
    m_alpha.threads[0].setSessionID(QStringLiteral("S1"), model::AgentProvider::codex);
    m_beta = makeWorkspace(QStringLiteral("beta"), 1);
    storeWorkspaces({ makeGeneral(1), m_alpha, m_beta });
    AppModel &model = startPeriphery();
    const QUuid id = m_alpha.threads[0].id;
    model.selectThread(id, m_alpha.id);
    // A leftover message, set to show that a successful move clears it.
    model.setErrorMessage(QStringLiteral("earlier"));
    m_saveCount = 0;

    ASSERT_TRUE(model.threadManagement().moveThread(id, m_alpha.id, m_beta.id));
    const auto &alpha = workspaceWithID(model, m_alpha.id);
    const auto &beta = workspaceWithID(model, m_beta.id);
    // The source had one thread and still has one: the moved thread is replaced by a new one, so a
    // workspace is not left without threads.
    ASSERT_EQ(alpha.threads.size(), 1);
    EXPECT_EQ(alpha.threads[0].title, QStringLiteral("New task"));
    ASSERT_EQ(beta.threads.size(), 2);
    // The moved thread keeps its id and goes in at the top, above beta's own.
    EXPECT_EQ(beta.threads[0].id, id);
    EXPECT_FALSE(beta.threads[0].sessionID(model::AgentProvider::codex));
    EXPECT_EQ(beta.threads[0].entries.constLast().text,
        QStringLiteral("Moved from alpha to beta. Future turns start a fresh provider session in "
                       "the new project folder."));
    EXPECT_EQ(model.selectedWorkspaceID(), m_beta.id);
    EXPECT_EQ(model.selectedThreadID(), id);
    EXPECT_EQ(model.projectContextWorkspaceID(), m_beta.id);
    EXPECT_FALSE(model.errorMessage().has_value());
    // Both workspaces, the note and the selection are written by one save.
    EXPECT_EQ(m_saveCount, 1);
    // No runtime is left under the old key.
    EXPECT_EQ(model.existingExecution(ThreadExecutionKey { m_alpha.id, id }), nullptr);
}

// The counterpart to the previous test: the moved chat is not the selected one, so the selection
// must stay where it was.
TEST_F(ThreadManagementTest, MovingTheOnlyGeneralChatLeavesANewChatAndKeepsTheSelection)
{
    const model::Workspace general = makeGeneral(1);
    m_beta = makeWorkspace(QStringLiteral("beta"), 1);
    storeWorkspaces({ general, m_beta });
    AppModel &model = startPeriphery();
    model.selectThread(m_beta.threads[0].id, m_beta.id);

    ASSERT_TRUE(model.threadManagement().moveThread(general.threads[0].id, general.id, m_beta.id));
    // The replacement in General is a chat, whereas a project gets a "New task".
    EXPECT_EQ(workspaceWithID(model, general.id).threads[0].title, QStringLiteral("New chat"));
    EXPECT_EQ(model.selectedThreadID(), m_beta.threads[0].id);
}

TEST_F(ThreadManagementTest, PinsAndWorkspacePins)
{
    AppModel &model = startWithProjects();
    ThreadManagement &threads = model.threadManagement();
    threads.toggleThreadPin(m_alpha.threads[1].id, m_alpha.id);
    EXPECT_TRUE(workspaceWithID(model, m_alpha.id).threads[1].isPinned);
    threads.toggleThreadPin(m_alpha.threads[1].id, m_alpha.id);
    EXPECT_FALSE(workspaceWithID(model, m_alpha.id).threads[1].isPinned);

    threads.setWorkspacePinned(m_alpha.id, true);
    EXPECT_TRUE(workspaceWithID(model, m_alpha.id).isPinned);
    // General cannot be pinned. The request is ignored silently: no flag, no save and no error
    // text.
    const int saves = m_saveCount;
    threads.setWorkspacePinned(m_general.id, true);
    EXPECT_FALSE(workspaceWithID(model, m_general.id).isPinned);
    EXPECT_EQ(m_saveCount, saves);
    EXPECT_FALSE(model.errorMessage().has_value());
}

TEST_F(ThreadManagementTest, ArchivingOneThreadMovesTheSelectionOrAddsAFreshOne)
{
    m_alpha = makeWorkspace(QStringLiteral("alpha"), 2);
    // With the second thread already archived, archiving the first leaves nothing open, which is
    // what forces a fresh thread.
    m_alpha.threads[1].isArchived = true;
    m_alpha.threads[0].isPinned = true;
    storeWorkspaces({ makeGeneral(1), m_alpha });
    AppModel &model = startPeriphery();
    model.selectThread(m_alpha.threads[0].id, m_alpha.id);
    ThreadManagement &threads = model.threadManagement();

    threads.setThreadArchived(m_alpha.threads[0].id, m_alpha.id, true);
    const auto &alpha = workspaceWithID(model, m_alpha.id);
    // Two seeded threads plus the fresh one. The fresh one goes in at index 0, so the thread just
    // archived has moved from index 0 to 1.
    ASSERT_EQ(alpha.threads.size(), 3);
    EXPECT_EQ(alpha.threads[0].title, QStringLiteral("New task"));
    EXPECT_TRUE(alpha.threads[1].isArchived);
    // Archiving also takes the pin away, and restoring does not bring it back.
    EXPECT_FALSE(alpha.threads[1].isPinned);
    EXPECT_EQ(model.selectedThreadID(), alpha.threads[0].id);

    // Restoring clears the flag only: not re-pinned, not selected.
    threads.setThreadArchived(m_alpha.threads[0].id, m_alpha.id, false);
    EXPECT_FALSE(workspaceWithID(model, m_alpha.id).threads[1].isArchived);
    EXPECT_FALSE(workspaceWithID(model, m_alpha.id).threads[1].isPinned);
    EXPECT_NE(model.selectedThreadID(), m_alpha.threads[0].id);

    // An active thread is refused.
    model.updateThread(ThreadExecutionKey { m_alpha.id, m_alpha.threads[0].id },
        [](model::ChatThread &t) { t.runs.append(makeRun(model::RunRecordStatus::running)); });
    // The appended run is the thread's last one and is running, so the archive is refused and the
    // flag stays clear.
    threads.setThreadArchived(m_alpha.threads[0].id, m_alpha.id, true);
    EXPECT_EQ(model.errorMessage(), ThreadManagement::kStopBeforeArchiving);
    EXPECT_FALSE(workspaceWithID(model, m_alpha.id).threads[1].isArchived);
}

TEST_F(ThreadManagementTest, BulkArchiveIsAllOrNothing)
{
    m_alpha = makeWorkspace(QStringLiteral("alpha"), 3);
    m_alpha.threads[0].isPinned = true;
    m_alpha.threads[2].runs.append(makeRun(model::RunRecordStatus::running));
    m_alpha.threads[2].runs.append(makeRun(model::RunRecordStatus::completed));
    m_beta = makeWorkspace(QStringLiteral("beta"), 2);
    // Gives the thread a run whose status the test can switch to an active one after the start.
    m_beta.threads[1].runs.append(makeRun(model::RunRecordStatus::completed));
    const model::Workspace general = makeGeneral(1);
    storeWorkspaces({ general, m_alpha, m_beta });
    AppModel &model = startPeriphery();
    model.selectThread(m_alpha.threads[1].id, m_alpha.id);
    ThreadManagement &threads = model.threadManagement();

    // One active thread among the open ones refuses the whole archive.
    model.updateThread(ThreadExecutionKey { m_beta.id, m_beta.threads[1].id },
        [](model::ChatThread &t) { t.runs.last().status = model::RunRecordStatus::starting; });
    EXPECT_FALSE(threads.archiveWorkspaceThreads(m_beta.id));
    EXPECT_EQ(model.errorMessage(), ThreadManagement::kStopBeforeBulkArchive);
    // This thread is idle and could have been archived alone; it stays open because its neighbour
    // blocks the whole request.
    EXPECT_FALSE(workspaceWithID(model, m_beta.id).threads[0].isArchived);

    // The selected project: all archived (a completed last run is not active), pins
    // cleared, and a fresh "New task" on top, selected.
    QSignalSpy changed(&model, &AppModel::errorMessageChanged);
    EXPECT_TRUE(threads.archiveWorkspaceThreads(m_alpha.id));
    // The refusal for beta left a message, and the successful archive has removed it.
    EXPECT_FALSE(model.errorMessage().has_value());
    const auto &alpha = workspaceWithID(model, m_alpha.id);
    // Three archived threads plus the fresh one at index 0, so the old ones are at 1 to 3.
    ASSERT_EQ(alpha.threads.size(), 4);
    EXPECT_EQ(alpha.threads[0].title, QStringLiteral("New task"));
    EXPECT_FALSE(alpha.threads[0].isArchived);
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(alpha.threads[i].isArchived);
        EXPECT_FALSE(alpha.threads[i].isPinned);
    }
    EXPECT_EQ(model.selectedThreadID(), alpha.threads[0].id);

    // Nothing open left in a project that is not selected: refused with its text.
    model.selectThread(general.threads[0].id, general.id);
    threads.archiveWorkspaceThreads(m_alpha.id); // archives the fresh task, adds none
    EXPECT_EQ(workspaceWithID(model, m_alpha.id).threads.size(), 4);
    // The call above archived the last open thread, so this one finds nothing to do.
    EXPECT_FALSE(threads.archiveWorkspaceThreads(m_alpha.id));
    EXPECT_EQ(model.errorMessage(), ThreadManagement::kNothingToArchive);

    // General: false, no message.
    model.setErrorMessage(std::nullopt);
    // General is turned down without a text, unlike a project that has nothing open.
    EXPECT_FALSE(threads.archiveWorkspaceThreads(general.id));
    EXPECT_FALSE(model.errorMessage().has_value());
}

TEST_F(ThreadManagementTest, DeleteStopsTheClientAndSelectsTheFirstThread)
{
    m_alpha = makeWorkspace(QStringLiteral("alpha"), 2);
    m_alpha.threads[0].isArchived = true;
    storeWorkspaces({ makeGeneral(1), m_alpha });
    AppModel &model = startPeriphery();
    const QUuid doomed = m_alpha.threads[1].id;
    model.selectThread(doomed, m_alpha.id);
    // Marks the thread as working. Moving or archiving would be refused in this state, but
    // deleting goes ahead and discards the runtime.
    model.setConnectionState(model::ConnectionState::working());

    model.threadManagement().deleteThread(doomed, m_alpha.id);
    const auto &alpha = workspaceWithID(model, m_alpha.id);
    ASSERT_EQ(alpha.threads.size(), 1);
    // The first thread is taken whatever its archive flag.
    EXPECT_EQ(model.selectedThreadID(), m_alpha.threads[0].id);
    // The state now shown is that of the newly selected thread, not the working state of the
    // deleted one.
    EXPECT_EQ(model.connectionState(), model::ConnectionState::idle());
    EXPECT_EQ(model.existingExecution(ThreadExecutionKey { m_alpha.id, doomed }), nullptr);

    // Deleting the only thread leaves a fresh one, selected.
    model.threadManagement().deleteThread(m_alpha.threads[0].id, m_alpha.id);
    // Deleting the last thread puts a new one in its place, so the count remains one.
    ASSERT_EQ(workspaceWithID(model, m_alpha.id).threads.size(), 1);
    EXPECT_EQ(workspaceWithID(model, m_alpha.id).threads[0].title, QStringLiteral("New task"));
    EXPECT_EQ(model.selectedThreadID(), workspaceWithID(model, m_alpha.id).threads[0].id);
    EXPECT_FALSE(model.errorMessage().has_value());
}

TEST_F(ThreadManagementTest, RemoveWorkspaceSelectsTheFirstAndSparesGeneral)
{
    AppModel &model = startWithProjects();
    ThreadManagement &threads = model.threadManagement();
    // A runtime on a thread that is not selected, to show that removing a project drops the
    // runtimes of its other threads too.
    const ThreadExecutionKey other { m_alpha.id, m_alpha.threads[1].id };
    model.execution(other).connectionState = model::ConnectionState::ready();

    // General cannot be removed, so all three workspaces remain.
    threads.removeWorkspace(m_general.id);
    EXPECT_EQ(model.workspaces().size(), 3);

    // Removing an unselected project leaves the selection.
    threads.removeWorkspace(m_beta.id);
    EXPECT_EQ(model.workspaces().size(), 2);
    EXPECT_EQ(model.selectedWorkspaceID(), m_alpha.id);

    // Removing the selected project moves the selection to the first remaining workspace and its
    // first thread.
    threads.removeWorkspace(m_alpha.id);
    ASSERT_EQ(model.workspaces().size(), 1);
    EXPECT_EQ(model.selectedWorkspaceID(), m_general.id);
    EXPECT_EQ(model.selectedThreadID(), m_general.threads[0].id);
    EXPECT_EQ(model.existingExecution(other), nullptr);
    // The path shows up in gitPaths only after a while, so the test waits for it instead of
    // checking at once.
    EXPECT_TRUE(waitUntil([&] { return gitPaths().contains(m_general.path); }));

    // An unknown id removes nothing but still saves.
    const int saves = m_saveCount;
    threads.removeWorkspace(QUuid::createUuid());
    EXPECT_EQ(model.workspaces().size(), 1);
    EXPECT_EQ(m_saveCount, saves + 1);
}

} // namespace
} // namespace kestrove::engine::testing
