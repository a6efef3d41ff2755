/*
 * Runs checkpoints, rewinds, worktree isolation and review notes through a live AppModel and
 * checks what ends up in the thread, on disk and in the stored list. Most tests build a one-commit
 * Git repository, store a project on it and then start the model. Checkpoint and isolation work
 * goes on after the call returns, so a test waits for taskSafetyWorking() to drop before it reads
 * the results. Review notes take effect within the call and need no repository.
 */
#include "PeripheryFixture.h"

#include "engine/CheckpointOperations.h"

#include "model/OrchestrationStore.h"

#include "safety/GitTestRepo.h"
#include "safety/TaskCheckpoints.h"

#include <QFileInfo>

namespace kestrove::engine::testing {
namespace {

using model::ChatEntryKind;

class CheckpointOperationsTest : public PeripheryFixture
{
protected:
    // The repository and the stored project must exist before startPeriphery(), because the model
    // loads its projects when it starts. Entries alternate by index, even ones from the user and
    // odd ones from the assistant, so 4 gives user, assistant, user, assistant with the texts
    // "entry 0" to "entry 3".
    AppModel &startInRepository(int entries)
    {
        m_repo.write(QStringLiteral("a.txt"), "one\n");
        m_repo.commitAll(QStringLiteral("first"));
        m_project = model::Workspace::create(m_repo.path());
        for (int i = 0; i < entries; ++i)
            m_project.threads[0].entries.append(
                entry(i % 2 ? ChatEntryKind::assistant : ChatEntryKind::user,
                    QStringLiteral("entry %1").arg(i)));
        storeWorkspaces({ m_project });
        AppModel &model = startPeriphery();
        model.selectThread(m_project.threads[0].id, m_project.id);
        return model;
    }

    ThreadExecutionKey key() const { return { m_project.id, m_project.threads[0].id }; }

    // Returns a copy taken now, so a test must call it again after a change. The optional is
    // dereferenced unchecked, which needs the thread to exist in the model.
    model::ChatThread thread(AppModel &model) { return *model.thread(key()); }

    kestrove::testing::GitTestRepo m_repo;
    model::Workspace m_project;
};

TEST_F(CheckpointOperationsTest, RewindKeepsTheEntriesOfTheCheckpointAndAddsARecoveryCheckpoint)
{
    AppModel &model = startInRepository(4);
    CheckpointOperations &checkpoints = model.checkpoints();

    checkpoints.createCheckpoint(QStringLiteral("four entries"));
    // The flag is already up when the call returns. The waits in these tests rest on that:
    // otherwise they could pass before the work had begun.
    EXPECT_TRUE(model.taskSafetyWorking());
    ASSERT_TRUE(waitUntil([&] { return !model.taskSafetyWorking(); }, 30000));
    ASSERT_EQ(thread(model).checkpoints.size(), 1);
    const model::WorkspaceCheckpoint saved = thread(model).checkpoints[0];
    EXPECT_EQ(saved.label, QStringLiteral("four entries"));
    EXPECT_EQ(saved.kind, model::WorkspaceCheckpointKind::manual);
    EXPECT_EQ(saved.conversationEntryCount, 4);
    EXPECT_EQ(saved.sourceMessageID, thread(model).entries[3].id);

    // Five more entries and a changed file, then the rewind.
    model.updateActiveThread([&](model::ChatThread &t) {
        for (int i = 4; i < 9; ++i)
            t.entries.append(entry(ChatEntryKind::assistant, QStringLiteral("entry %1").arg(i)));
    });
    m_repo.write(QStringLiteral("a.txt"), "two\n");
    // With the clock moved after the entries were added, updatedAt can match now() below only if
    // the rewind itself stamped the thread.
    m_clock->advance(5000);

    checkpoints.restoreCheckpoint(saved);
    ASSERT_TRUE(waitUntil([&] { return !model.taskSafetyWorking(); }, 30000));
    EXPECT_FALSE(model.errorMessage().has_value()) << model.errorMessageText().toStdString();
    const model::ChatThread after = thread(model);
    ASSERT_EQ(after.entries.size(), 4);
    EXPECT_EQ(after.entries[3].text, QStringLiteral("entry 3"));
    EXPECT_EQ(after.updatedAt, m_clock->now());
    EXPECT_EQ(m_repo.read(QStringLiteral("a.txt")), QByteArray("one\n"));
    // The rewind first saves the present state as a checkpoint of its own, which counts nine
    // entries (four plus the five added), and puts it in front of the list. The chosen checkpoint
    // stays unchanged behind it, so neither state is lost.
    ASSERT_EQ(after.checkpoints.size(), 2);
    EXPECT_EQ(after.checkpoints[0].label, QStringLiteral("Before rewind"));
    EXPECT_EQ(after.checkpoints[0].kind, model::WorkspaceCheckpointKind::recovery);
    EXPECT_EQ(after.checkpoints[0].conversationEntryCount, 9);
    EXPECT_EQ(after.checkpoints[1], saved);
}

TEST_F(CheckpointOperationsTest, RewindIsIgnoredWhileWorkingAndFailuresAreReported)
{
    AppModel &model = startInRepository(2);
    CheckpointOperations &checkpoints = model.checkpoints();
    model::WorkspaceCheckpoint bogus;
    bogus.id = QUuid::createUuid();
    bogus.archivePath = QStringLiteral("/tmp/not-ours");
    bogus.baseRevision = QStringLiteral("HEAD");

    model.setConnectionState(model::ConnectionState::working());
    checkpoints.restoreCheckpoint(bogus);
    // An ignored call shows neither the flag nor an error. No wait is needed, since an accepted
    // one raises the flag before it returns.
    EXPECT_FALSE(model.taskSafetyWorking());
    EXPECT_FALSE(model.errorMessage().has_value());

    model.setConnectionState(model::ConnectionState::ready());
    checkpoints.restoreCheckpoint(bogus);
    ASSERT_TRUE(waitUntil([&] { return !model.taskSafetyWorking(); }, 30000));
    EXPECT_EQ(model.errorMessage(),
        QStringLiteral("Could not restore the checkpoint: The checkpoint archive is missing or is "
                       "not owned by kestrove."));
    // The transcript is not cut; the recovery checkpoint is kept.
    EXPECT_EQ(thread(model).entries.size(), 2);
    // The recovery checkpoint comes before the archive check, which is why a refused rewind still
    // leaves one behind.
    ASSERT_EQ(thread(model).checkpoints.size(), 1);
    EXPECT_EQ(thread(model).checkpoints[0].label, QStringLiteral("Before rewind"));
}

TEST_F(CheckpointOperationsTest, RewindIsIgnoredWhileATurnIsStarting)
{
    AppModel &model = startInRepository(2);
    model::WorkspaceCheckpoint bogus;
    bogus.id = QUuid::createUuid();
    bogus.archivePath = QStringLiteral("/tmp/not-ours");

    // Connecting counts as busy just as working does. The empty checkpoint list shows that this
    // refusal comes before a recovery checkpoint is made.
    model.setConnectionState(model::ConnectionState::connecting());
    model.checkpoints().restoreCheckpoint(bogus);
    EXPECT_FALSE(model.taskSafetyWorking());
    EXPECT_FALSE(model.errorMessage().has_value());
    EXPECT_EQ(thread(model).entries.size(), 2);
    EXPECT_TRUE(thread(model).checkpoints.isEmpty());
}

TEST_F(CheckpointOperationsTest, IsolationEndsATurnStillRunningInTheOldFolder)
{
    AppModel &model = startInRepository(1);
    model.execution(key());
    // Unlike a rewind, isolation is not refused in the working state. It carries through, resets
    // the pipeline once for this thread's key and takes the connection down to idle.
    model.setConnectionState(model::ConnectionState::working());
    model.checkpoints().setTaskWorkspaceMode(model::TaskWorkspaceMode::isolated);
    ASSERT_TRUE(waitUntil([&] { return !model.taskSafetyWorking(); }, 30000));
    EXPECT_EQ(thread(model).workspaceMode, model::TaskWorkspaceMode::isolated);
    EXPECT_EQ(m_pipeline->resets, QList<ThreadExecutionKey> { key() });
    EXPECT_EQ(model.connectionState(), model::ConnectionState::idle());
}

TEST_F(CheckpointOperationsTest, SwitchingToIsolatedCreatesTheWorktreeAndNeverGoesBack)
{
    AppModel &model = startInRepository(1);
    CheckpointOperations &checkpoints = model.checkpoints();
    // Git does not track this file, so a bare checkout of the commit would lack it. Finding it in
    // the worktree below proves that untracked files are carried over.
    m_repo.write(QStringLiteral("new.txt"), "untracked\n");

    // The thread is shared already, so this request changes nothing and must not raise an error.
    checkpoints.setTaskWorkspaceMode(model::TaskWorkspaceMode::shared);
    EXPECT_FALSE(model.errorMessage().has_value());

    model.setActiveProvider(model::AgentProvider::codex);
    model.setConnectionState(model::ConnectionState::ready());
    checkpoints.setTaskWorkspaceMode(model::TaskWorkspaceMode::isolated);
    EXPECT_TRUE(model.taskSafetyWorking());
    ASSERT_TRUE(waitUntil([&] { return !model.taskSafetyWorking(); }, 30000));
    EXPECT_FALSE(model.errorMessage().has_value()) << model.errorMessageText().toStdString();
    const model::ChatThread isolated = thread(model);
    EXPECT_EQ(isolated.workspaceMode, model::TaskWorkspaceMode::isolated);
    ASSERT_TRUE(isolated.isolatedWorkspacePath);
    EXPECT_TRUE(isolated.isolatedWorkspacePath->contains(
        QStringLiteral("/kestrove/TaskSafety/worktrees/")));
    EXPECT_EQ(readFile(*isolated.isolatedWorkspacePath + QStringLiteral("/new.txt")),
        QByteArray("untracked\n"));
    // The lookup by key and the one for the selected thread must both lead to the worktree.
    EXPECT_EQ(checkpoints.executionPath(key()), *isolated.isolatedWorkspacePath);
    EXPECT_EQ(model.effectiveWorkspacePath(), *isolated.isolatedWorkspacePath);
    // The runtime was dropped: the next turn starts afresh in the worktree.
    EXPECT_EQ(model.connectionState(), model::ConnectionState::idle());
    EXPECT_FALSE(model.activeProvider().has_value());
    EXPECT_EQ(m_lastSaved, model.workspaces());

    // The refusal comes at once, without background work, so the message can be read without a
    // wait.
    checkpoints.setTaskWorkspaceMode(model::TaskWorkspaceMode::shared);
    EXPECT_EQ(model.errorMessage(), safety::TaskCheckpoints::kStaysIsolatedMessage);
    EXPECT_EQ(thread(model).workspaceMode, model::TaskWorkspaceMode::isolated);
}

TEST_F(CheckpointOperationsTest, IsolationOutsideARepositoryIsReported)
{
    model::Workspace plain = makeWorkspace(QStringLiteral("plain"), 1);
    storeWorkspaces({ plain });
    AppModel &model = startPeriphery();
    model.selectThread(plain.threads[0].id, plain.id);
    model.checkpoints().setTaskWorkspaceMode(model::TaskWorkspaceMode::isolated);
    ASSERT_TRUE(waitUntil([&] { return !model.taskSafetyWorking(); }, 30000));
    EXPECT_EQ(model.errorMessage(),
        QStringLiteral("Could not isolate this task: This project is not a Git repository."));
    EXPECT_EQ(model.selectedThread()->workspaceMode, model::TaskWorkspaceMode::shared);

    // The second failure must replace the text of the first. The cause is the same, but the
    // opening words differ by operation.
    model.checkpoints().createCheckpoint(QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return !model.taskSafetyWorking(); }, 30000));
    EXPECT_EQ(model.errorMessage(),
        QStringLiteral("Could not create a checkpoint: This project is not a Git repository."));
}

TEST_F(CheckpointOperationsTest, ReviewNotesBelongToTheSelectedTask)
{
    model::Workspace alpha = makeWorkspace(QStringLiteral("alpha"), 2);
    storeWorkspaces({ alpha });
    AppModel &model = startPeriphery();
    CheckpointOperations &notes = model.checkpoints();
    model.selectThread(alpha.threads[0].id, alpha.id);
    // The list is shared between tasks and may hold notes already, so the totals are compared with
    // this starting count.
    const qsizetype before = model.reviewAnnotations().size();

    // The text is trimmed at both ends before it is stored. The first note becomes "check the
    // bound"; the second, made of blanks, trims to nothing and is dropped, so one note remains.
    notes.addReviewAnnotation(QStringLiteral("src/a.cpp"), 12,
        QStringLiteral("  check the bound \n"), model::ReviewDecision::rejected);
    notes.addReviewAnnotation(QStringLiteral("src/a.cpp"), std::nullopt, QStringLiteral(" \n "),
        model::ReviewDecision::pending);
    ASSERT_EQ(notes.selectedReviewAnnotations().size(), 1);
    EXPECT_EQ(notes.selectedReviewAnnotations()[0].body, QStringLiteral("check the bound"));
    EXPECT_EQ(model::OrchestrationStore::loadReviewAnnotations().size(), before + 1);

    model.selectThread(alpha.threads[1].id, alpha.id);
    EXPECT_TRUE(notes.selectedReviewAnnotations().isEmpty());
    notes.addReviewAnnotation(
        QStringLiteral("b.cpp"), 0, QStringLiteral("fine"), model::ReviewDecision::accepted);
    // Selecting the other thread hid the first note without removing it: one note is shown here,
    // while the model and the store both hold two more than at the start.
    EXPECT_EQ(notes.selectedReviewAnnotations().size(), 1);
    EXPECT_EQ(model.reviewAnnotations().size(), before + 2);
    EXPECT_EQ(model::OrchestrationStore::loadReviewAnnotations().size(), before + 2);
}

} // namespace
} // namespace kestrove::engine::testing
