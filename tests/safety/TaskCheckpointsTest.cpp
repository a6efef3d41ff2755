/*
 * Checks the rules around checkpoints that need no Git: how many a list keeps, how labels are
 * shortened, how a conversation is cut back and which folder a task runs in. The list and the
 * entries are changed in place. Only the folder test touches the disk, because the answer depends
 * on whether the worktree exists.
 */
#include "safety/TaskCheckpoints.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrove;
using kestrove::safety::TaskCheckpoints;

TEST(TaskCheckpoints, TheListKeepsTheNewest50)
{
    QList<model::WorkspaceCheckpoint> list;
    // Each insert goes to the front, so the labels run from "49" down to "0". One more insert
    // pushes out "0" and leaves "1" at the end.
    for (int i = 0; i < 50; ++i) {
        model::WorkspaceCheckpoint c;
        c.id = QUuid::createUuid();
        c.label = QString::number(i);
        TaskCheckpoints::insertNewest(list, c);
    }
    ASSERT_EQ(list.size(), 50);
    EXPECT_EQ(list.first().label, "49");
    model::WorkspaceCheckpoint newest;
    newest.label = "new";
    TaskCheckpoints::insertNewest(list, newest);
    ASSERT_EQ(list.size(), 50);
    EXPECT_EQ(list.first().label, "new");
    EXPECT_EQ(list.at(1).label, "49");
    EXPECT_EQ(list.last().label, "1");
}

TEST(TaskCheckpoints, LabelsAndRewind)
{
    EXPECT_EQ(TaskCheckpoints::automaticLabel("Fix it"), "Before: Fix it");
    const QString long60 = QString(60, 'x');
    EXPECT_EQ(TaskCheckpoints::automaticLabel(long60), "Before: " + QString(48, 'x'));
    // Characters are what the user sees: a flag is one.
    const QString flags = QString::fromUtf8("🇩🇪").repeated(50);
    // One flag takes four UTF-16 units in a QString. A cut after 48 units would leave 12 flags,
    // not 48.
    EXPECT_EQ(
        TaskCheckpoints::automaticLabel(flags), "Before: " + QString::fromUtf8("🇩🇪").repeated(48));

    QList<model::ChatEntry> entries(9);
    TaskCheckpoints::rewindEntries(entries, 4);
    EXPECT_EQ(entries.size(), 4);
    // A count beyond the end leaves the list alone; it must not grow to seven.
    TaskCheckpoints::rewindEntries(entries, 7);
    EXPECT_EQ(entries.size(), 4);
}

TEST(TaskCheckpoints, ExecutionPathFollowsAnExistingWorktree)
{
    QTemporaryDir worktree;
    const QString project = "/projects/app";
    EXPECT_EQ(
        TaskCheckpoints::executionPath(project, model::TaskWorkspaceMode::shared, worktree.path()),
        project);
    EXPECT_EQ(TaskCheckpoints::executionPath(
                  project, model::TaskWorkspaceMode::isolated, worktree.path()),
        worktree.path());
    // A recorded worktree that is gone from the disk falls back to the project folder.
    EXPECT_EQ(TaskCheckpoints::executionPath(
                  project, model::TaskWorkspaceMode::isolated, worktree.path() + "/deleted"),
        project);
    EXPECT_EQ(
        TaskCheckpoints::executionPath(project, model::TaskWorkspaceMode::isolated, std::nullopt),
        project);
}
