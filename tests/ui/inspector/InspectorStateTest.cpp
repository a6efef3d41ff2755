/*
 * Checks the inspector in two layers. The first tests call the pure rules with hand-made threads,
 * hunks and states; the later ones drive InspectorState over the fixture's real model and
 * repository, and read the outcome from its rows and badges, the thread, the files on disk and the
 * recorded prompts. Most of those write their files before start(), so that the first Git snapshot
 * includes them. Checkpoint, isolation and preview work finishes later, so a test waits before it
 * reads the result.
 */
#include "InspectorFixture.h"

#include "engine/CheckpointOperations.h"
#include "model/Uuid.h"
#include "ui/inspector/InspectorRules.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>

namespace kestrove::ui::inspector::testing {
namespace {

namespace Rules = InspectorRules;
using model::ConnectionState;

// Zero gives an empty text, which leaves nothing to show. 99 is the last number written out; from
// 100 on the text stays the same width.
TEST(InspectorRulesTest, BadgesShowTheCountUpTo99)
{
    const struct
    {
        int count;
        const char *text;
    } cases[]
        = { { 0, "" }, { 1, "1" }, { 4, "4" }, { 99, "99" }, { 100, "99+" }, { 2500, "99+" } };
    for (const auto &c : cases)
        EXPECT_EQ(Rules::badgeText(c.count), QString::fromLatin1(c.text)) << c.count;
}

// The table shows three separate reasons for a disabled button: the agent is connecting or
// working, a safety operation is running, or an isolated task is asked to go back to shared. A
// failed or idle agent blocks nothing, and without a thread the shared button stays on.
TEST(InspectorRulesTest, ModeButtonsStopWhileTheAgentStartsOrWorks)
{
    model::ChatThread shared = model::ChatThread::create(QStringLiteral("t"));
    model::ChatThread isolated = shared;
    isolated.workspaceMode = model::TaskWorkspaceMode::isolated;
    using M = model::TaskWorkspaceMode;
    const struct
    {
        // The thread pointers refer to the two locals above, and a null one stands for no selected
        // thread.
        ConnectionState state;
        bool safety;
        const model::ChatThread *thread;
        M mode;
        bool enabled;
    } cases[] = {
        { ConnectionState::idle(), false, &shared, M::shared, true },
        { ConnectionState::failed(QStringLiteral("x")), false, &shared, M::isolated, true },
        { ConnectionState::connecting(), false, &shared, M::isolated, false },
        { ConnectionState::working(), false, &shared, M::shared, false },
        { ConnectionState::ready(), true, &shared, M::isolated, false },
        { ConnectionState::ready(), false, &isolated, M::shared, false },
        { ConnectionState::ready(), false, &isolated, M::isolated, true },
        { ConnectionState::idle(), false, nullptr, M::shared, true },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Rules::modeButtonEnabled(c.mode, c.thread, c.safety, c.state), c.enabled)
            << model::rawValue(c.mode).toStdString() << " " << int(c.state.kind());
}

// A note belongs to a hunk when the path matches and its body begins with the hunk's header; a
// comment adds its text on the next line.
TEST(InspectorRulesTest, NoteStatusFollowsTheNewestNoteOfTheHunk)
{
    model::DiffHunk hunk { QStringLiteral("a.txt"), QStringLiteral("@@ -1 +1 @@"), {}, 1, 1 };
    model::ReviewAnnotation approve;
    approve.filePath = hunk.filePath;
    approve.body = hunk.header;
    approve.decision = model::ReviewDecision::accepted;
    // Copied from the approval, so the two notes differ only in body and decision, and their place
    // in the list decides which one is newer.
    model::ReviewAnnotation comment = approve;
    comment.body = hunk.header + QStringLiteral("\nlooks off");
    comment.decision = model::ReviewDecision::rejected;
    model::ReviewAnnotation other = approve;
    other.filePath = QStringLiteral("b.txt");
    EXPECT_EQ(Rules::noteStatus({}, hunk), QString());
    // The same header in another file must not match: short headers such as this one easily occur
    // in several files.
    EXPECT_EQ(Rules::noteStatus({ other }, hunk), QString());
    EXPECT_EQ(Rules::noteStatus({ approve }, hunk), QStringLiteral("Approved"));
    // The last two checks use the same notes in opposite order, so the later one wins whether it
    // approves or comments.
    EXPECT_EQ(Rules::noteStatus({ approve, comment }, hunk), QStringLiteral("Reviewed"));
    EXPECT_EQ(Rules::noteStatus({ comment, approve }, hunk), QStringLiteral("Approved"));
}

TEST(InspectorRulesTest, CountsOfTheThread)
{
    model::ChatThread thread = model::ChatThread::create(QStringLiteral("t"));
    EXPECT_EQ(Rules::sessionCount(nullptr), 0);
    EXPECT_EQ(Rules::sessionCount(&thread), 0);
    thread.sessionId = QStringLiteral("legacy");
    // A present but empty map still falls back to the single older session id, which counts as
    // one.
    thread.providerSessionIDs = QMap<QString, QString>();
    EXPECT_EQ(Rules::sessionCount(&thread), 1);
    thread.providerSessionIDs
        = QMap<QString, QString> { { QStringLiteral("codex"), QStringLiteral("a") },
              { QStringLiteral("grok"), QStringLiteral("b") } };
    // Once the map has entries they alone are counted: two, not three with the older id.
    EXPECT_EQ(Rules::sessionCount(&thread), 2);

    for (int i = 0; i < 41; ++i) {
        model::ChatEntry entry;
        entry.id = QString::number(i);
        // Even numbers become tool entries and odd ones answers, so 0, 2 and so on up to 40 make
        // 21 tool entries.
        entry.kind = i % 2 ? model::ChatEntryKind::assistant : model::ChatEntryKind::tool;
        entry.status = i == 0 ? QStringLiteral("Completed") : QStringLiteral("completed");
        thread.entries.append(entry);
    }
    const QList<model::PlanEntry> plan { { QStringLiteral("1"), QStringLiteral("a"),
                                             QStringLiteral("completed"), {} },
        { QStringLiteral("2"), QStringLiteral("b"), QStringLiteral("COMPLETED"), {} } };
    // 21 tool entries, one of them "Completed" in other letters, plus one plan step.
    EXPECT_EQ(Rules::completedTaskCount(plan, &thread), 21);
    EXPECT_EQ(Rules::completedTaskCount(plan, nullptr), 1);
    // Of the 21 tool entries the newest 20 are kept in their old order, so entry 0 falls out and
    // the list runs from 2 to 40.
    const auto recent = Rules::recentToolEntries(thread.entries.list(), 20);
    ASSERT_EQ(recent.size(), 20);
    EXPECT_EQ(recent.first().id, QStringLiteral("2"));
    EXPECT_EQ(recent.last().id, QStringLiteral("40"));
    // A working agent counts as one background item even without a thread; a connecting one does
    // not count yet.
    EXPECT_EQ(Rules::backgroundBadge(nullptr, ConnectionState::working()), 1);
    EXPECT_EQ(Rules::backgroundBadge(nullptr, ConnectionState::connecting()), 0);
}

// The rules return names for colours and icons as plain strings, so they can be checked without a
// window. R stands for a letter that gets the muted colour.
TEST(InspectorRulesTest, StatusLettersAndRoutingTiles)
{
    EXPECT_EQ(Rules::statusColor(QStringLiteral("A")), QStringLiteral("acidSoft"));
    EXPECT_EQ(Rules::statusColor(QStringLiteral("D")), QStringLiteral("red"));
    EXPECT_EQ(Rules::statusColor(QStringLiteral("U")), QStringLiteral("warning"));
    EXPECT_EQ(Rules::statusColor(QStringLiteral("R")), QStringLiteral("muted"));
    EXPECT_EQ(
        Rules::routingTitle(model::ProviderRoutingMode::localFirst), QStringLiteral("Local first"));
    EXPECT_EQ(Rules::routingTitle(model::ProviderRoutingMode::glm), QStringLiteral("GLM"));
    EXPECT_EQ(Rules::routingIcon(model::ProviderRoutingMode::automatic),
        QStringLiteral("arrow.triangle.branch"));
    EXPECT_EQ(Rules::hookEventLabel(model::ProjectHookEvent::taskFailed),
        QStringLiteral("When task fails"));
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class InspectorStateTest : public InspectorFixture
{
};

TEST_F(InspectorStateTest, ChangedFilesAndBackgroundWorkShowOnTheBadges)
{
    // The number is padded to three digits, as in file-007.txt. The files stay uncommitted, so
    // each is one change.
    for (int i = 0; i < 100; ++i)
        m_repo.write(QStringLiteral("file-%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x\n");
    engine::AppModel &model = start();
    ASSERT_EQ(model.gitSnapshot().files.size(), 100);
    // The cap applies to the badge text alone; the rows below still list all 100 files.
    EXPECT_EQ(m_state->changesBadge(), QStringLiteral("99+"));
    EXPECT_EQ(m_state->fileRows()->rowCount(), 100);

    EXPECT_EQ(m_state->backgroundBadge(), QString());
    // Queued prompts and the running agent share one badge: three prompts show 3, and a working
    // agent makes it 4.
    model.updateActiveThread([](model::ChatThread &t) {
        for (int i = 0; i < 3; ++i)
            t.queuedPrompts.append(
                { QUuid::createUuid(), QStringLiteral("later %1").arg(i), {}, {} });
    });
    EXPECT_EQ(m_state->backgroundBadge(), QStringLiteral("3"));
    model.setConnectionState(ConnectionState::working());
    EXPECT_EQ(m_state->backgroundBadge(), QStringLiteral("4"));
    // The running turn adds no queue row; it is announced by the working title instead.
    EXPECT_EQ(m_state->queueRows()->rowCount(), 3);
    EXPECT_FALSE(m_state->backgroundEmpty());
    EXPECT_EQ(m_state->workingTitle(), QStringLiteral("Agent is working"));
}

TEST_F(InspectorStateTest, IsolationMovesTheTaskAndACheckpointHeadsTheHistory)
{
    engine::AppModel &model = start();
    EXPECT_EQ(m_state->projectPath(), m_repo.path());
    EXPECT_TRUE(m_state->sharedEnabled());
    EXPECT_EQ(
        m_state->modeDescription(), QStringLiteral("Work directly in the project you opened."));

    // This returns before the worktree exists. Until the operation ends, both the shared button
    // and the checkpoint button must be off, so that a second operation cannot start in between.
    m_state->setWorkspaceMode(QStringLiteral("isolated"));
    EXPECT_FALSE(m_state->sharedEnabled());
    EXPECT_FALSE(m_state->checkpointEnabled());
    ASSERT_TRUE(waitUntil([&] { return !model.taskSafetyWorking(); }, 30000));
    waitForSnapshot();
    const auto worktree = thread().isolatedWorkspacePath;
    // An ASSERT, because the path is dereferenced below.
    ASSERT_TRUE(worktree);
    EXPECT_EQ(m_state->workspaceMode(), QStringLiteral("isolated"));
    EXPECT_EQ(m_state->projectPath(), *worktree);
    // Still off, but now for another reason: the operation is over and an isolated task cannot
    // return to shared.
    EXPECT_FALSE(m_state->sharedEnabled());
    EXPECT_TRUE(m_state->isolatedEnabled());

    m_state->createCheckpoint();
    ASSERT_TRUE(waitUntil([&] { return !model.taskSafetyWorking(); }, 30000));
    // Asks for at least one row and then reads row 0, where the newest checkpoint stands, so the
    // test does not depend on the length of the history.
    ASSERT_GE(m_state->checkpointRows()->rowCount(), 1);
    EXPECT_EQ(m_state->checkpointRows()->get(0).value(QStringLiteral("label")),
        QStringLiteral("Manual checkpoint"));
    EXPECT_EQ(m_state->checkpointRows()->get(0).value(QStringLiteral("symbol")),
        QStringLiteral("bookmark.fill"));

    // A busy agent locks the mode but not the checkpoints: the user can still save a state during
    // a turn.
    for (const auto &state : { ConnectionState::connecting(), ConnectionState::working() }) {
        model.setConnectionState(state);
        EXPECT_FALSE(m_state->isolatedEnabled());
        EXPECT_TRUE(m_state->checkpointEnabled());
    }
    model.setConnectionState(ConnectionState::ready());
    EXPECT_TRUE(m_state->isolatedEnabled());
}

TEST_F(InspectorStateTest, InstructionsHooksAndAnotherProject)
{
    // A plain folder beside the repository. The path is cleaned because it is handed over as the
    // project's path.
    const QString other = QDir::cleanPath(m_root.filePath(QStringLiteral("other")));
    QDir().mkpath(other);
    engine::AppModel &model = start(other);
    m_state->setInstructionsDraft(QStringLiteral("Use tabs."));
    m_state->saveInstructions();
    // Kept now, because adding the next workspace moves the selection away from this one.
    const QUuid otherID = *model.selectedWorkspaceID();

    model.addWorkspace(m_repo.path());
    // The new project has no instructions, so the text of the previous project must not remain in
    // the editor.
    EXPECT_EQ(m_state->instructionsDraft(), QString());
    m_state->setInstructionsDraft(QStringLiteral("  Prefer small commits.\n\n"));
    m_state->saveInstructions();
    // Saving trims what is stored but leaves the draft as typed; otherwise the text would jump
    // under the user's cursor.
    EXPECT_EQ(model.projectContext().instructions, QStringLiteral("Prefer small commits."));
    EXPECT_EQ(m_state->instructionsDraft(), QStringLiteral("  Prefer small commits.\n\n"));

    // An absolute path is refused with a message, and no row may appear for it.
    m_state->addHook(QStringLiteral("/usr/bin/evil"), QStringLiteral("afterTask"));
    EXPECT_EQ(model.errorMessageText(),
        QStringLiteral(
            "Hooks must be executable files inside the project, using a relative path."));
    EXPECT_EQ(m_state->hookRows()->rowCount(), 0);
    // The blanks around the path are dropped. The test never creates this file, so adding a hook
    // does not require it to exist yet.
    m_state->addHook(QStringLiteral("  .kestrove/hooks/after  "), QStringLiteral("taskFailed"));
    ASSERT_EQ(m_state->hookRows()->rowCount(), 1);
    EXPECT_EQ(m_state->hookRows()->get(0).value(QStringLiteral("path")),
        QStringLiteral(".kestrove/hooks/after"));
    EXPECT_EQ(m_state->hookRows()->get(0).value(QStringLiteral("event")),
        QStringLiteral("When task fails"));

    // Selecting the other project loads its text into the editor, dropping the edit.
    m_state->setInstructionsDraft(QStringLiteral("unsaved"));
    model.selectWorkspace(otherID);
    EXPECT_EQ(m_state->instructionsDraft(), QStringLiteral("Use tabs."));
    EXPECT_EQ(model.projectContext().instructions, QStringLiteral("Use tabs."));
}

TEST_F(InspectorStateTest, HandoffAppendsItsEntryAndAutoRoutingClearsBoth)
{
    engine::AppModel &model = start();
    // The entry count is taken first, so the checks compare growth and do not rely on how many
    // entries a new thread has.
    const qsizetype before = thread().entries.size();
    // The scope picks the field: next_message sets the provider for one message, while
    // continue_task sets the preferred provider of the thread.
    m_state->handoff(QStringLiteral("codex"), QStringLiteral("next_message"));
    ASSERT_EQ(thread().entries.size(), before + 1);
    EXPECT_EQ(thread().entries.last().text,
        QStringLiteral("Next turn will continue with Codex \u00b7 Next message only."));
    EXPECT_EQ(thread().nextMessageProvider, AgentProvider::codex);
    EXPECT_EQ(m_state->routeTitle(), QStringLiteral("Codex"));
    m_state->handoff(QStringLiteral("claude"), QStringLiteral("continue_task"));
    EXPECT_EQ(thread().preferredProvider, AgentProvider::claude);

    // Going back to automatic routing clears both fields without writing an entry, unlike a
    // handoff.
    const qsizetype handed = thread().entries.size();
    m_state->followAutoRouting();
    EXPECT_FALSE(thread().preferredProvider.has_value());
    EXPECT_FALSE(thread().nextMessageProvider.has_value());
    EXPECT_EQ(thread().entries.size(), handed);

    // Grok is not available: its submenu is off and a handoff to it changes nothing.
    m_state->handoff(QStringLiteral("grok"), QStringLiteral("next_message"));
    EXPECT_EQ(thread().entries.size(), handed);
    // Row 0 is Grok, which the fixture leaves unavailable; row 1 is a provider that can be used.
    EXPECT_FALSE(m_state->providerRows()->get(0).value(QStringLiteral("usable")).toBool());
    EXPECT_TRUE(m_state->providerRows()->get(1).value(QStringLiteral("usable")).toBool());
    Q_UNUSED(model)
}

TEST_F(InspectorStateTest, RestoreAsksFirstAndLeavesARecoveryCheckpoint)
{
    engine::AppModel &model = start();
    model.checkpoints().createCheckpoint(QStringLiteral("Start"));
    ASSERT_TRUE(waitUntil([&] { return !model.taskSafetyWorking(); }, 30000));
    // Written after the checkpoint, so the restore has something to undo and a restore that did
    // nothing would be noticed.
    m_repo.write(QStringLiteral("README.md"), "# Changed\n");
    const QString id = m_state->checkpointRows()->get(0).value(QStringLiteral("key")).toString();

    // Asking only marks the restore as pending. After a cancel, both the file and the number of
    // checkpoints must be as before.
    m_state->requestRestore(id);
    EXPECT_TRUE(m_state->restorePending());
    m_state->cancelRestore();
    EXPECT_FALSE(m_state->restorePending());
    EXPECT_EQ(m_repo.read(QStringLiteral("README.md")), QByteArray("# Changed\n"));
    EXPECT_EQ(thread().checkpoints.size(), 1);

    m_state->requestRestore(id);
    m_state->confirmRestore();
    // The question closes at once, while the restore itself is still running and is awaited next.
    EXPECT_FALSE(m_state->restorePending());
    ASSERT_TRUE(waitUntil([&] { return !model.taskSafetyWorking(); }, 30000));
    EXPECT_EQ(m_repo.read(QStringLiteral("README.md")), QByteArray("# Project\n"));
    // The restore saves the current state first, so there are now two checkpoints and the new one
    // stands in front. The changed README.md can be brought back from it.
    ASSERT_EQ(thread().checkpoints.size(), 2);
    EXPECT_EQ(thread().checkpoints[0].label, QStringLiteral("Before rewind"));
    // The restore changed files in the project, so the Git state is left to settle before the rows
    // are read.
    waitForSnapshot();
    EXPECT_EQ(m_state->checkpointRows()->get(0).value(QStringLiteral("label")),
        QStringLiteral("Before rewind"));
}

TEST_F(InspectorStateTest, ReviewSendsThePromptAndNotesMarkTheirHunks)
{
    QByteArray lines;
    for (int i = 0; i < 400; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    m_repo.write(QStringLiteral("long.txt"), lines);
    // Committed first, so the later edits appear as hunks in a known file and not as one new file.
    m_repo.commitAll(QStringLiteral("long"));
    QByteArray changed = lines;
    // 31 changes far enough apart to make 31 hunks.
    for (int i = 0; i < 31; ++i)
        changed.replace("line " + QByteArray::number(i * 12 + 5) + "\n",
            "edited " + QByteArray::number(i) + "\n");
    m_repo.write(QStringLiteral("long.txt"), changed);
    engine::AppModel &model = start();
    ASSERT_TRUE(m_state->hasDiff());
    // One fewer than the 31 hunks in the diff: the list stops at 30.
    EXPECT_EQ(m_state->hunkRows()->rowCount(), 30);

    m_state->review();
    ASSERT_EQ(m_sent.size(), 1);
    EXPECT_EQ(m_sent[0].text, InspectorState::kReviewPrompt);
    // The recorded mode proves that review mode was set before the prompt went out, not after it.
    EXPECT_EQ(m_sent[0].mode, model::TaskWorkflowMode::review);

    // Notes are addressed by the row's key, so the key is read from the row and not put together
    // here.
    const QString key = m_state->hunkRows()->get(2).value(QStringLiteral("key")).toString();
    m_state->approveHunk(key);
    EXPECT_EQ(
        m_state->hunkRows()->get(2).value(QStringLiteral("status")), QStringLiteral("Approved"));
    // Commenting takes two steps: this call opens the note field for the hunk, and addHunkNote()
    // stores the draft and closes the field.
    m_state->commentHunk(key);
    EXPECT_EQ(m_state->annotatingHunk(), key);
    m_state->setAnnotationDraft(QStringLiteral("Check the bound"));
    m_state->addHunkNote();
    EXPECT_EQ(m_state->annotatingHunk(), QString());
    // The comment is newer than the approval of the same hunk and replaces it as the shown status.
    EXPECT_EQ(
        m_state->hunkRows()->get(2).value(QStringLiteral("status")), QStringLiteral("Reviewed"));
    // The neighbour is in the same file but has a different header, so it must stay unmarked.
    EXPECT_EQ(m_state->hunkRows()->get(1).value(QStringLiteral("status")), QString());

    // Review with another provider hands it the next message first.
    m_state->reviewWith(QStringLiteral("claude"));
    EXPECT_EQ(thread().nextMessageProvider, AgentProvider::claude);
    EXPECT_EQ(m_sent.size(), 2);
    Q_UNUSED(model)
}

TEST_F(InspectorStateTest, TheCompareSheetMakesTwoForks)
{
    engine::AppModel &model = start();
    // Three reasons to refuse, one at a time: an empty prompt, the same provider twice, and a
    // provider that is not available.
    EXPECT_FALSE(
        m_state->comparisonEnabled(QString(), QStringLiteral("codex"), QStringLiteral("claude")));
    EXPECT_FALSE(m_state->comparisonEnabled(
        QStringLiteral("Go"), QStringLiteral("codex"), QStringLiteral("codex")));
    EXPECT_FALSE(m_state->comparisonEnabled(
        QStringLiteral("Go"), QStringLiteral("grok"), QStringLiteral("claude")));
    EXPECT_EQ(
        m_state->providerOption(QStringLiteral("grok")), QStringLiteral("Grok \u00b7 unavailable"));
    EXPECT_EQ(m_state->providerOption(QStringLiteral("codex")), QStringLiteral("Codex"));
    ASSERT_TRUE(m_state->comparisonEnabled(
        QStringLiteral(" Add tests \n"), QStringLiteral("codex"), QStringLiteral("claude")));

    m_state->setShowCompare(true);
    // Counted before the run, because the comparison adds its threads to this same workspace.
    const qsizetype threads = model.selectedWorkspace()->threads.size();
    m_state->runComparison(
        QStringLiteral(" Add tests \n"), QStringLiteral("codex"), QStringLiteral("claude"));
    EXPECT_FALSE(m_state->showCompare());
    const auto workspace = *model.selectedWorkspace();
    ASSERT_EQ(workspace.threads.size(), threads + 2);
    QStringList titles;
    // The two forks are placed in front of the older threads. Their order is left open, so the
    // titles are joined and searched for both names.
    for (const auto &t : workspace.threads.mid(0, 2))
        titles << t.title;
    EXPECT_TRUE(titles.join(QLatin1Char('|')).contains(QStringLiteral("Codex")));
    EXPECT_TRUE(titles.join(QLatin1Char('|')).contains(QStringLiteral("Claude")));
    // The turns start after runComparison() has returned, so the test waits until both prompts
    // have been recorded.
    ASSERT_TRUE(waitUntil([&] { return m_sent.size() == 2; }, 30000));
    EXPECT_EQ(m_sent[0].text, QStringLiteral("Add tests"));
}

TEST_F(InspectorStateTest, PreviewShowsTextImagesAndHtmlSource)
{
    m_repo.write(QStringLiteral("index.html"), "<h1>Hi</h1>\n");
    // A real image is encoded, so the file holds valid PNG data and not just the right ending.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(m_repo.file(QStringLiteral("shot.png"))));
    start();
    waitForPreview();
    // index.html sorts first among README.md, index.html and shot.png (a change).
    EXPECT_EQ(m_state->previewFileName(), QStringLiteral("index.html"));
    // An HTML file is offered as its source text, which must reach the preview unchanged.
    EXPECT_EQ(m_state->previewKind(), QStringLiteral("html"));
    EXPECT_EQ(m_state->previewText(), QStringLiteral("<h1>Hi</h1>\n"));

    m_state->selectPreview(m_repo.file(QStringLiteral("README.md")));
    waitForPreview();
    EXPECT_EQ(m_state->previewKind(), QStringLiteral("markdown"));
    EXPECT_EQ(m_state->previewText(), QStringLiteral("# Project\n"));
    // The Markdown is also split into blocks; a file with a single heading line must give exactly
    // one.
    ASSERT_EQ(m_state->previewBlocks()->rowCount(), 1);
    EXPECT_EQ(m_state->previewBlocks()->block(0)[QStringLiteral("type")].toString(),
        QStringLiteral("heading"));

    // An artifact row opens the Preview tab on its file.
    ASSERT_EQ(m_state->artifactCount(), 2);
    m_state->showArtifact(m_repo.file(QStringLiteral("shot.png")));
    waitForPreview();
    // The tab is read from the shared panels object, which shows that the request reached the
    // window's state.
    EXPECT_EQ(m_panels.inspectorTab(), model::InspectorTab::preview);
    EXPECT_EQ(m_state->previewFileName(), QStringLiteral("shot.png"));
    EXPECT_EQ(m_state->previewKind(), QStringLiteral("image"));

    // The chooser is answered by the test.
    m_state->setFileChooser(
        [&](const QString &folder, std::function<void(const std::optional<QString> &)> done) {
            EXPECT_EQ(folder, m_repo.path());
            done(m_repo.file(QStringLiteral("README.md")));
        });
    m_state->choosePreviewFile();
    waitForPreview();
    EXPECT_EQ(m_state->previewFileName(), QStringLiteral("README.md"));
}

TEST_F(InspectorStateTest, PreviewReadsAtMost256KiBAndRefusesBinary)
{
    // 300 KiB is above the limit. The letters are single bytes, so the length of the shown text
    // equals the number of bytes read.
    m_repo.write(QStringLiteral("big.txt"), QByteArray(300 * 1024, 'a'));
    // The length is given because the data contains a zero byte; without it QByteArray would stop
    // after the first byte.
    m_repo.write(QStringLiteral("blob.bin"), QByteArray("\x01\x00\x02", 3));
    start();
    m_state->selectPreview(m_repo.file(QStringLiteral("big.txt")));
    waitForPreview();
    EXPECT_EQ(m_state->previewKind(), QStringLiteral("text"));
    EXPECT_EQ(m_state->previewText().size(), 256 * 1024);
    m_state->selectPreview(m_repo.file(QStringLiteral("blob.bin")));
    waitForPreview();
    // The kind must settle on none and not stay on loading, or the wait above would time out.
    EXPECT_EQ(m_state->previewKind(), QStringLiteral("none"));
}

TEST_F(InspectorStateTest, OpenRevealsWhatCouldRun)
{
    m_repo.write(QStringLiteral("notes.md"), "# Notes\n");
    m_repo.write(QStringLiteral("run.sh"), "#!/bin/sh\necho hi\n");
    m_repo.write(QStringLiteral("app.desktop"), "[Desktop Entry]\n");
    start();
    // Opening depends on the kind of file: the note is opened, while the script and the desktop
    // entry are only shown in their folder, because opening them could start them.
    m_state->openArtifact(m_repo.file(QStringLiteral("notes.md")));
    m_state->openArtifact(m_repo.file(QStringLiteral("run.sh")));
    m_state->openArtifact(m_repo.file(QStringLiteral("app.desktop")));
    m_state->revealArtifact(m_repo.file(QStringLiteral("notes.md")));
    // The recorder keeps the order of the calls. The last one shows that an explicit reveal does
    // not turn into an open, even for a harmless type.
    EXPECT_EQ(m_handoff->calls(),
        QStringList({ QStringLiteral("open:") + m_repo.file(QStringLiteral("notes.md")),
            QStringLiteral("reveal:") + m_repo.file(QStringLiteral("run.sh")),
            QStringLiteral("reveal:") + m_repo.file(QStringLiteral("app.desktop")),
            QStringLiteral("reveal:") + m_repo.file(QStringLiteral("notes.md")) }));
    EXPECT_FALSE(m_model->errorMessage());
    // Nothing on the desktop opens it: the user is told which file.
    m_handoff->opening = false;
    m_state->openArtifact(m_repo.file(QStringLiteral("notes.md")));
    // The message names the file without its folder.
    EXPECT_EQ(m_model->errorMessage(),
        QStringLiteral("No application on this desktop opens \u201Cnotes.md\u201D."));
}

TEST_F(InspectorStateTest, AgentFilesAreArtifactsAndStreamedChunksUpdateRows)
{
    m_repo.write(QStringLiteral("out/report.md"), "done\n");
    // Committed so that the report is not a Git change; it can become an artifact only through the
    // agent's output.
    m_repo.commitAll(QStringLiteral("report"));
    engine::AppModel &model = start();
    waitForArtifacts();
    EXPECT_EQ(m_state->artifactCount(), 0);

    // Both spies are set up before the entry arrives. One insertion and no reset lets a view keep
    // its place in the list.
    QSignalSpy resets(m_state->activityRows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(m_state->activityRows(), &QAbstractItemModel::rowsInserted);
    model.updateActiveThread([&](model::ChatThread &t) {
        t.entries.append(
            toolEntry(QStringLiteral("tool-1"), QStringLiteral(R"({"path": "out/report.md"})")));
    });
    EXPECT_EQ(m_state->activityRows()->rowCount(), 1);
    EXPECT_EQ(inserted.size(), 1);
    waitForArtifacts();
    // The tool entry names a relative path inside its JSON text, which discovery finds and matches
    // to the file in the project.
    ASSERT_EQ(m_state->artifactCount(), 1);
    EXPECT_EQ(m_state->artifactsBadge(), QStringLiteral("1"));
    EXPECT_EQ(m_state->artifactRows()->get(0).value(QStringLiteral("sourceLabel")),
        QStringLiteral("Agent output"));

    // A chunk streamed into an answer changes no activity row.
    QSignalSpy changed(m_state->activityRows(), &QAbstractItemModel::dataChanged);
    model::ChatEntry answer;
    answer.id = QStringLiteral("answer");
    answer.kind = model::ChatEntryKind::assistant;
    model.updateActiveThread([&](model::ChatThread &t) { t.entries.append(answer); });
    // Each pass appends one letter to the last entry, as a streamed answer would. The activity
    // rows must not be touched by it.
    for (int i = 0; i < 5; ++i)
        model.updateActiveThread(
            [&](model::ChatThread &t) { t.entries.edit().last().text += "x"; });
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(m_state->messageCount(), 2);
    // The completed tool entry is the one that counts; the answer was given no status.
    EXPECT_EQ(m_state->doneCount(), 1);
}

} // namespace
} // namespace kestrove::ui::inspector::testing
