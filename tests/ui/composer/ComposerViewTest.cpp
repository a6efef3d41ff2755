/*
 * Drives the composer with key presses, clicks and controller calls, then checks the QML items,
 * the application model and, where it matters, what the scripted agent received. A test that needs
 * an agent installs its script before startView(), so the script is there when the model starts.
 * Agents and QML layout work asynchronously, so results that depend on them are awaited with
 * waitUntil or waitForRun, while checks without a wait state that the effect is immediate.
 */
#include "ComposerFixture.h"

#include "engine/DraftsAndNavigation.h"
#include "engine/SessionControls.h"
#include "engine/ThreadManagement.h"
#include "model/WorkspaceStore.h"
#include "support/AttachedFile.h"

#include <QAbstractItemModelTester>
#include <QInputMethodEvent>
#include <QSignalSpy>

// These macros refer to the plugins of statically linked QML modules. Without such a reference the
// linker may drop them, and the imports in the fixture's QML would not resolve.
Q_IMPORT_QML_PLUGIN(Kestrove_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_CommonPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_SidebarPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ComposerPlugin)

using namespace kestrove;
using namespace kestrove::engine;
using namespace kestrove::ui::composer;
using kestrove::ui::common::RunControls;
using namespace kestrove::ui::composer::testing;
using namespace kestrove::engine::testing;
using kestrove::testing::attachedFile;
using kestrove::testing::waitUntil;

namespace {

// One turn that answers at once.
QJsonArray quickTurn()
{
    // There is no session setup in this script, so callers put acpNewSession() in front. The id in
    // the last message comes from the request captured as "prompt", which makes the result answer
    // that very call.
    return script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Done."}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])");
}

// A turn that works until it is cancelled.
QJsonArray turnUntilCancelled()
{
    // Unlike quickTurn(), this brings its own session setup. The prompt's result comes only after
    // session/cancel, so the turn stays at work for as long as a test needs it.
    return concat({ script(R"([{"ignoreTerm": true}])"), acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Working"}}}}},
        {"expect": {"method": "session/cancel"}, "skip": true},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "cancelled"}}}
    ])") });
}

class ComposerViewTest : public ComposerFixture
{
};

// The symbol a button draws.
QQuickItem *symbolOf(QQuickItem *button)
{
    // A symbol is recognised by having an iconName property, and the first such descendant is
    // taken. Null means the button has none.
    for (QQuickItem *child : button->findChildren<QQuickItem *>())
        if (child->property("iconName").isValid())
            return child;
    return nullptr;
}

TEST_F(ComposerViewTest, ReturnSendsTheTrimmedPromptAndEmptiesFieldStripAndDraft)
{
    installAgent(AgentProvider::grok, concat({ acpNewSession(), quickTurn() }));
    AppModel &model = startView();
    // This is a copy, so the checks after sending ask about the same thread and project.
    const auto key = *model.selectedKey();
    // A stored draft with an attachment, loaded into the field.
    model.drafts().saveComposerDraft(QStringLiteral("old"),
        { attachedFile(QStringLiteral("README.md")) }, key.threadID, key.workspaceID);
    // The draft was written straight to the model, so the controller is told to read it into the
    // field and the strip.
    controller().loadSelectedDraft();
    ASSERT_EQ(controller().attachments()->count(), 1);
    EXPECT_TRUE(find("attachmentStrip")->isVisible());

    // This replaces "old" but keeps the attachment. The spaces in front and the line breaks behind
    // must be gone from the request the agent gets.
    field()->setProperty("text", QStringLiteral("  fix the build\n\n"));
    press(Qt::Key_Return);

    // Waiting for the run to complete makes sure that the prompt is in the agent's record before
    // it is read.
    ASSERT_TRUE(waitForRun(RunRecordStatus::completed, 15000));
    const QStringList sent = acpPromptTexts(record(AgentProvider::grok));
    ASSERT_EQ(sent.size(), 1);
    // Wrapped for the mode, with the attachment named after the prompt.
    EXPECT_TRUE(sent.first().contains(
        QStringLiteral("\nUSER REQUEST:\nfix the build\n\nAttached context:\n- @README.md")))
        << sent.first().toStdString();
    EXPECT_EQ(field()->property("text").toString(), QString());
    EXPECT_EQ(controller().attachments()->count(), 0);
    EXPECT_FALSE(find("attachmentStrip")->isVisible());
    // The stored draft has to go as well as the field's text, or coming back to the thread would
    // bring up a prompt that was already sent.
    EXPECT_EQ(model.drafts().composerDraft(key.threadID, key.workspaceID), QString());
    EXPECT_TRUE(model.drafts().composerDraftAttachments(key.threadID, key.workspaceID).isEmpty());
    // The attachment went out with the prompt.
    EXPECT_EQ(thread()->entries.first().attachments.size(), 1);
}

// The strip's chips are made for the attachments there are, the first one included, and a
// chip's remove button takes its attachment out of the composer.
TEST_F(ComposerViewTest, TheStripMakesAChipPerAttachmentAndItsRemoveButtonRemovesIt)
{
    installAgent(AgentProvider::grok, acpNewSession());
    AppModel &model = startView();
    const auto key = *model.selectedKey();
    model.drafts().saveComposerDraft(QStringLiteral("old"),
        { attachedFile(QStringLiteral("README.md")), attachedFile(QStringLiteral("notes.md")) },
        key.threadID, key.workspaceID);
    controller().loadSelectedDraft();
    ASSERT_EQ(controller().attachments()->count(), 2);

    // The chips are the strip's items (a list's delegates are not its QObject children).
    const auto removeButtons = [&] {
        // Walks the visual tree through childItems(), with pending as a stack. The order in which
        // buttons turn up says nothing about where they stand, so the test compares their
        // positions below.
        QList<QQuickItem *> buttons;
        QList<QQuickItem *> pending { find("attachmentStrip") };
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeLast();
            if (item->objectName() == QLatin1String("removeAttachmentButton"))
                buttons.append(item);
            pending.append(item->childItems());
        }
        return buttons;
    };
    // A list makes its delegates when it lays itself out, which can be after the model has its
    // rows.
    ASSERT_TRUE(waitUntil([&] { return removeButtons().size() == 2; }));
    QQuickItem *first = removeButtons().first();
    // Finds the leftmost button, which belongs to README.md as the first attachment. That is why
    // notes.md must be the one left after the click.
    for (QQuickItem *button : removeButtons()) {
        if (button->mapToScene(QPointF()).x() < first->mapToScene(QPointF()).x())
            first = button;
    }
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
        first->mapToScene(QPointF(first->width() / 2, first->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return controller().attachments()->count() == 1; }));
    EXPECT_EQ(controller().attachments()->items().first().displayName, QStringLiteral("notes.md"));
}

// A click on the card between its controls puts the keys in the prompt; a click on one of
// its controls stays that control's.
TEST_F(ComposerViewTest, AClickOnTheCardBesideItsControlsFocusesThePrompt)
{
    installAgent(AgentProvider::grok, acpNewSession());
    startView();
    auto *card = find("composerCard");
    auto *attach = find("attachButton");
    ASSERT_TRUE(card && attach);
    // Another item to hold the focus, so that the field gaining it can be seen. Its parent, the
    // window's content item, owns it and deletes it with the window.
    auto *outside = new QQuickItem(m_window->contentItem());
    outside->setActiveFocusOnTab(true);
    outside->forceActiveFocus();
    ASSERT_FALSE(field()->hasActiveFocus());

    // The card's top margin, above the field.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
        card->mapToScene(QPointF(card->width() / 2, 4)).toPoint());
    EXPECT_TRUE(waitUntil([&] { return field()->hasActiveFocus(); }));

    // The first click left the focus in the field, so it is moved away again; otherwise the last
    // check could not tell whether this click had put it there.
    outside->forceActiveFocus();
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
        attach->mapToScene(QPointF(attach->width() / 2, attach->height() / 2)).toPoint());
    EXPECT_FALSE(field()->hasActiveFocus());
}

TEST_F(ComposerViewTest, ReturnWhileTheTurnWorksQueuesAndRunNextWaitsForTheTurn)
{
    installAgent(AgentProvider::grok, turnUntilCancelled());
    AppModel &model = startView();
    // A hidden button's symbol is not drawn until the button shows.
    QQuickItem *stopSymbol = symbolOf(find("stopButton"));
    ASSERT_NE(stopSymbol, nullptr);
    EXPECT_TRUE(stopSymbol->property("source").toUrl().isEmpty());
    typeText(QStringLiteral("first job"));
    press(Qt::Key_Return);
    // Return queues a prompt only while a turn is at work, so that state must be reached before
    // the second prompt is typed.
    ASSERT_TRUE(waitUntil(
        [&] { return model.connectionState().kind() == model::ConnectionState::Kind::working; },
        15000));
    ASSERT_TRUE(waitUntil([&] { return find("stopButton")->isVisible(); }));
    enum { Ready = 1 }; // Image.Ready
    // A visible button could still have an empty picture. The status shows that the image has
    // loaded, and the painted width that it takes up room.
    EXPECT_EQ(stopSymbol->property("status").toInt(), Ready)
        << stopSymbol->property("source").toUrl().toString().toStdString();
    EXPECT_GT(stopSymbol->property("paintedWidth").toReal(), 0);

    typeText(QStringLiteral("then the tests"));
    press(Qt::Key_Return);
    auto *queueButton = find("queueButton");
    ASSERT_TRUE(waitUntil([&] { return queueButton->isVisible(); }));
    EXPECT_EQ(find("queueCount")->property("text").toString(), QStringLiteral("1"));
    EXPECT_EQ(queueButton->property("help").toString(), QStringLiteral("1 queued task"));
    EXPECT_EQ(field()->property("text").toString(), QString());
    // Opens the queue, whose buttons can then be checked. With the turn still working, clearing is
    // offered but running the next prompt is not.
    controller().setProperty("showQueue", true);
    ASSERT_TRUE(waitUntil([&] { return find("clearQueueButton")->isVisible(); }));
    EXPECT_FALSE(find("runNextButton")->isVisible());
    EXPECT_TRUE(find("stopButton")->isVisible());
    // The send button stays in place during a turn, and its help text tells that it now adds to
    // the queue.
    EXPECT_EQ(find("sendButton")->property("help").toString(), QStringLiteral("Add task to queue"));

    // The turn ends (stopped): the prompt still waits, and now it can run next.
    controller().stopAgent();
    ASSERT_TRUE(waitUntil([&] { return find("runNextButton")->isVisible(); }));
    // Stopping doesn't start the waiting prompt: it is still the one entry in the queue and needs
    // the user to run it.
    EXPECT_EQ(thread()->queuedPrompts.size(), 1);
    EXPECT_FALSE(find("stopButton")->isVisible());
}

TEST_F(ComposerViewTest, ShiftReturnBreaksTheLineCtrlReturnSendsAndAPreeditKeepsReturn)
{
    installAgent(AgentProvider::grok, concat({ acpNewSession(), quickTurn() }));
    AppModel &model = startView();

    typeText(QStringLiteral("line one"));
    press(Qt::Key_Return, Qt::ShiftModifier);
    typeText(QStringLiteral("two"));
    EXPECT_EQ(field()->property("text").toString(), QStringLiteral("line one\ntwo"));
    // No run means that Shift+Return only edited the text.
    EXPECT_TRUE(thread()->runs.isEmpty());

    // Text being composed by the input method: Return belongs to it alone, no line break
    // and no send.
    field()->forceActiveFocus();
    // The first argument is preedit text, which the field shows but leaves out of its text
    // property. That is why the text checked after Return is still the two typed lines.
    QInputMethodEvent preedit(QStringLiteral("にほん"), {});
    QCoreApplication::sendEvent(field(), &preedit);
    ASSERT_TRUE(field()->property("inputMethodComposing").toBool());
    press(Qt::Key_Return);
    // Work queued by the key press gets its chance to run here, so the checks that nothing was
    // sent aren't made too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(field()->property("text").toString(), QStringLiteral("line one\ntwo"));
    EXPECT_TRUE(thread()->runs.isEmpty());
    EXPECT_TRUE(thread()->queuedPrompts.isEmpty());
    // Committing ends the composition and puts the final characters at the cursor, which shows
    // that the ignored Return did not disturb the input method.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QCoreApplication::sendEvent(field(), &commit);
    EXPECT_EQ(field()->property("text").toString(), QStringLiteral("line one\ntwo日本"));

    field()->setProperty("text", QStringLiteral("ship it"));
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitForRun(RunRecordStatus::completed, 15000));
    // Only the end is compared, because the prompt is wrapped in text for the mode before it goes
    // out.
    EXPECT_TRUE(
        acpPromptTexts(record(AgentProvider::grok)).first().endsWith(QStringLiteral("ship it")));
    // The thread has a single run in all, so none of the earlier Return presses started one.
    EXPECT_EQ(model.selectedThread()->runs.size(), 1);
}

TEST_F(ComposerViewTest, ADraftComesBackAfterAVisitARestartAndAMove)
{
    AppModel &model = startView();
    const QUuid workspaceP = *model.selectedWorkspaceID();
    const QUuid threadA = *model.selectedThreadID();
    // The new thread becomes the selected one, which is how its ID is read. Thread A has to be
    // selected again before typing.
    model.threadManagement().newThread(workspaceP);
    const QUuid threadB = *model.selectedThreadID();
    ASSERT_NE(threadA, threadB);
    model.selectThread(threadA, workspaceP);

    // Typing writes nothing to the model.
    QSignalSpy changes(&model, &AppModel::threadChanged);
    // The two trailing spaces show that a draft is kept untrimmed, unlike a sent prompt. They also
    // bring the text to nine characters, the cursor position expected after the visit.
    typeText(QStringLiteral("draft A  "));
    EXPECT_EQ(changes.count(), 0);

    // A visit to B stops a running dictation and shows B's own (empty) draft.
    controller().toggleDictation();
    // Listening starts asynchronously, so it is awaited; stopping is checked straight after the
    // change of thread, with no wait.
    ASSERT_TRUE(waitUntil([&] { return controller().listening(); }));
    model.selectThread(threadB, workspaceP);
    EXPECT_FALSE(controller().listening());
    EXPECT_EQ(field()->property("text").toString(), QString());
    model.selectThread(threadA, workspaceP);
    EXPECT_EQ(field()->property("text").toString(), QStringLiteral("draft A  "));
    // The cursor comes back after the draft, so typing goes on from there.
    EXPECT_EQ(field()->property("cursorPosition").toInt(), 9);

    // Quitting stores the field before the model's last save, while the view still stands.
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    // The signal was invoked directly, so its direct connections have already run, and the test
    // goes on because nothing really quits.
    EXPECT_EQ(model.drafts().composerDraft(threadA, workspaceP), QStringLiteral("draft A  "));

    // A restart: the view goes, the model's last save, a new model from the stored list.
    closeView();
    // Follows the order of TearDown. With m_remote empty, startView() builds a new shell state
    // over the new model and registers it.
    m_shell.reset();
    m_updates.reset();
    m_remote.reset();
    // The last use of this reference: the next line destroys the model it refers to, and from
    // there on only restarted may be used.
    model.flushWorkspaceSaves();
    m_model.reset();
    AppModel &restarted = startView();
    restarted.selectThread(threadA, workspaceP);
    EXPECT_EQ(field()->property("text").toString(), QStringLiteral("draft A  "));

    // A move to another project, with the field's text not yet stored.
    const QString otherFolder = m_root.filePath(QStringLiteral("other"));
    QDir().mkpath(otherFolder);
    restarted.addWorkspace(otherFolder);
    // Adding a project also selects it, so the test goes back to thread A in the first project
    // before it edits the field.
    const QUuid workspaceQ = *restarted.selectedWorkspaceID();
    restarted.selectThread(threadA, workspaceP);
    field()->setProperty("text", QStringLiteral("draft A  !"));
    // The edit above exists only in the field, so the move has to store it first and carry it to
    // the other project. The checks below find it both in the field and under the new project's
    // key.
    ASSERT_TRUE(restarted.threadManagement().moveThread(threadA, workspaceP, workspaceQ));
    EXPECT_EQ(*restarted.selectedWorkspaceID(), workspaceQ);
    EXPECT_EQ(field()->property("text").toString(), QStringLiteral("draft A  !"));
    EXPECT_EQ(restarted.drafts().composerDraft(threadA, workspaceQ), QStringLiteral("draft A  !"));
}

TEST_F(ComposerViewTest, AttachmentsAreRelativeInsideTheProjectOnceEachAndLinksAreRefused)
{
    const QString p = m_project;
    QDir().mkpath(p + QStringLiteral("/docs"));
    kestrove::testing::writeFile(p + QStringLiteral("/docs/notes.md"), "notes\n");
    // This folder's name begins with the project's full path, yet it lies beside the project, so
    // its file must keep an absolute path.
    const QString pfoo = m_project + QStringLiteral("foo");
    QDir().mkpath(pfoo);
    kestrove::testing::writeFile(pfoo + QStringLiteral("/x"), "x\n");
    startView();
    ComposerController &composer = controller();
    // Checks the rules of Qt's item models, such as matching begin and end signals, each time the
    // attachments change below.
    QAbstractItemModelTester tester(composer.attachments());

    // Four paths give three attachments, since the last repeats the first. The project folder
    // itself is kept as a directory with its absolute path.
    composer.addPaths({ p + QStringLiteral("/docs/notes.md"), pfoo + QStringLiteral("/x"), p,
        p + QStringLiteral("/docs/notes.md") });
    const auto items = composer.attachments()->items();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].path, QStringLiteral("docs/notes.md"));
    EXPECT_EQ(items[0].kind, model::ChatAttachmentKind::file);
    EXPECT_EQ(items[1].path, pfoo + QStringLiteral("/x"));
    EXPECT_EQ(items[2].path, p);
    EXPECT_EQ(items[2].kind, model::ChatAttachmentKind::directory);
    EXPECT_TRUE(items[2].contentType.has_value());

    // A drop: the same file again adds nothing; a web link is refused.
    EXPECT_TRUE(composer.acceptDroppedURIList(
        QUrl::fromLocalFile(p + QStringLiteral("/docs/notes.md")).toString()
        + QStringLiteral("\r\n")));
    EXPECT_FALSE(composer.acceptDroppedURIList(QStringLiteral("https://example.com/notes.md\r\n")));
    // The path in this link looks like that of a local file, but the scheme decides, so it is
    // refused as well.
    EXPECT_FALSE(
        composer.acceptDroppedURLs({ QUrl(QStringLiteral("http://127.0.0.1/p/docs/notes.md")) }));
    EXPECT_EQ(composer.attachments()->count(), 3);
    EXPECT_TRUE(find("attachmentStrip")->isVisible());

    // Removing one chip removes only that one.
    composer.removeAttachment(items[1].id.toString());
    // items is a copy taken before the removal, so its second entry still gives the ID to remove.
    // The folder then moves up from index 2 to index 1.
    ASSERT_EQ(composer.attachments()->count(), 2);
    EXPECT_EQ(composer.attachments()->items()[1].path, p);
}

TEST_F(ComposerViewTest, GeneralHasNoInstructionsChipAndFullAccessAsksFirst)
{
    AppModel &model = startView();
    model.setSelectedSection(model::AppSection::build);
    EXPECT_TRUE(find("instructionsChip")->isVisible());
    model.selectWorkspace(model.generalWorkspace()->id);
    // Lets pending QML updates run before visibility is read, which matters most for the chip that
    // must have gone.
    QCoreApplication::processEvents();
    EXPECT_FALSE(find("instructionsChip")->isVisible());
    EXPECT_TRUE(find("providerChip")->isVisible());
    EXPECT_TRUE(find("permissionButton")->isVisible());
    EXPECT_EQ(
        find("permissionButton")->property("help").toString(), QStringLiteral("Permissions: Ask"));

    // Choosing full access only raises the confirmation. The mode stays at Ask while the dialog is
    // open and after it is rejected.
    controller().choosePermission(QStringLiteral("full_access"));
    // Looked up as a QObject because a Qt Quick dialog is a popup, not an item.
    auto *dialog = find<QObject>("fullAccessDialog");
    ASSERT_TRUE(controller().showFullAccessConfirmation());
    ASSERT_TRUE(waitUntil([&] { return dialog->property("visible").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Enable Full Access?"));
    EXPECT_EQ(model.permissionMode(), model::GrokPermissionMode::ask);
    QMetaObject::invokeMethod(dialog, "reject");
    ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    // The dialog's rejection has to clear the controller's flag too, or the flag and the dialog
    // would disagree about whether a question is open.
    EXPECT_FALSE(controller().showFullAccessConfirmation());
    EXPECT_EQ(model.permissionMode(), model::GrokPermissionMode::ask);

    // "Auto" changes at once and moves the check mark.
    controller().choosePermission(QStringLiteral("auto"));
    EXPECT_EQ(model.permissionMode(), model::GrokPermissionMode::auto_);
    EXPECT_EQ(controller().permissionRows()[1].title, QStringLiteral("Auto  \u2713"));
}

TEST_F(ComposerViewTest, CodexUsageAndAConfirmedResetThatRunsOnce)
{
    // The pause before the reply keeps the reset in progress while the second call and the checks
    // on its title and button are made. After the reset the script expects the limits to be read
    // again.
    installAgent(AgentProvider::codex, concat({ codexHandshake(), script(R"([
        {"expect": {"method": "account/rateLimitResetCredit/consume"}},
        {"sleep": 0.3},
        {"reply": {"outcome": "reset"}},
        {"expect": {"method": "account/rateLimits/read"}},
        {"reply": {"rateLimits": {"primary": {"usedPercent": 0}}}}
    ])") }));
    AppModel &model = startView();
    model.setRoutingMode(model::ProviderRoutingMode::codex);
    model::ProviderUsage usage;
    usage.provider = AgentProvider::codex;
    // A value halfway between two whole numbers, so the popover and the meter must both round it
    // to 50.
    usage.primaryUsedPercent = 49.5;
    usage.manualResetCredits = 1;
    model.setProviderUsage({ { AgentProvider::codex, usage } });
    RunControls &controls = *controller().runControls();

    // The run-with popover and its usage popover are built when they first open.
    EXPECT_EQ(find("usageRowLabel"), nullptr);
    // The flags are set from the outside in, as the usage popover belongs to the run-with popover.
    controller().setProperty("showRunWith", true);
    controller().setProperty("showUsage", true);
    QCoreApplication::processEvents();
    EXPECT_EQ(find("usageRowLabel")->property("text").toString(), QStringLiteral("50% used"));
    EXPECT_EQ(find("creditLine")->property("text").toString(),
        QStringLiteral("1 reset credit available"));
    // Only the primary percentage was given, so there is one meter.
    ASSERT_EQ(controls.meters().size(), 1);
    EXPECT_EQ(controls.meters()[0].label, QStringLiteral("50% used"));

    controls.setConfirmReset(true);
    // The first call lowers the confirmation flag and starts the reset, which leaves the second
    // with nothing to do. The count of consume requests further down proves that one credit was
    // spent, not two.
    controls.confirmResetUsage();
    controls.confirmResetUsage(); // a second press while the first runs does nothing
    EXPECT_FALSE(controls.confirmReset());
    EXPECT_EQ(controls.resetTitle(), QStringLiteral("Resetting\u2026"));
    EXPECT_FALSE(controls.resetEnabled());
    ASSERT_TRUE(waitUntil([&] { return !model.usageResetInProgress(); }, 15000));
    EXPECT_EQ(receivedMethods(AgentProvider::codex)
                  .count(QStringLiteral("account/rateLimitResetCredit/consume")),
        1);

    // Without credits there is no reset row.
    usage.manualResetCredits.reset();
    // The credits now hold no value at all, which is not the same as a count of zero.
    model.setProviderUsage({ { AgentProvider::codex, usage } });
    EXPECT_FALSE(controls.showsResetRow());
    EXPECT_FALSE(find("resetRow")->property("visible").toBool());
}

TEST_F(ComposerViewTest, StreamedChunksResetNoComposerModel)
{
    installAgent(AgentProvider::grok, turnUntilCancelled());
    AppModel &model = startView();
    typeText(QStringLiteral("first"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return model.connectionState().kind() == model::ConnectionState::Kind::working; },
        15000));
    // The first turn is still at work, so this prompt goes into the queue. Together with the
    // attachment added below, both models have a row that a needless reset would disturb.
    typeText(QStringLiteral("second"));
    press(Qt::Key_Return);
    ComposerController &composer = controller();
    composer.addPaths({ m_project + QStringLiteral("/README.md") });
    // The spies are made after the queue and the attachments are filled, so those changes aren't
    // counted.
    QSignalSpy queueResets(composer.queue(), &QAbstractItemModel::modelReset);
    QSignalSpy queueRows(composer.queue(), &QAbstractItemModel::dataChanged);
    QSignalSpy attachmentResets(composer.attachments(), &QAbstractItemModel::modelReset);

    // Streamed answer chunks change the conversation, not the queue.
    const auto key = *model.selectedKey();
    // Appends to the last entry directly, in place of five streamed chunks. Each update changes
    // the thread that the queue model also watches.
    for (int i = 0; i < 5; ++i) {
        model.updateThread(key, [&](model::ChatThread &thread) {
            thread.entries.last().text += QStringLiteral(" more");
        });
    }
    // A reset would make the views rebuild their rows on every chunk, so neither a reset nor a
    // changed row is allowed here.
    EXPECT_EQ(queueResets.count(), 0);
    EXPECT_EQ(queueRows.count(), 0);
    EXPECT_EQ(attachmentResets.count(), 0);
    EXPECT_EQ(composer.queue()->rowCount(), 1);
    // The scripted turn ends only on a cancel, so the test stops it itself.
    model.stopWorking();
}

TEST_F(ComposerViewTest, TheQueueModelMovesRowsByPromptID)
{
    AppModel &model = startView();
    PromptQueueModel &queue = *controller().queue();
    QAbstractItemModelTester tester(&queue);
    QSignalSpy resets(&queue, &QAbstractItemModel::modelReset);
    const auto key = *model.selectedKey();
    QList<model::QueuedPrompt> prompts;
    // The line break in front of each task lets the preview role show that it skips empty lines.
    for (int i = 1; i <= 6; ++i)
        prompts.append({ QUuid::createUuid(), QStringLiteral("\ntask %1").arg(i), {}, {} });
    // The whole list is replaced in one go, and the model has to work out the row changes by
    // itself.
    model.updateThread(key, [&](model::ChatThread &thread) { thread.queuedPrompts = prompts; });

    // The model shows four rows at most here, while total() counts the six prompts. The two left
    // over give "+2 more".
    ASSERT_EQ(queue.rowCount(), 4);
    EXPECT_EQ(queue.total(), 6);
    EXPECT_EQ(queue.overflow(), QStringLiteral("+2 more"));
    EXPECT_EQ(queue.header(), QStringLiteral("6 queued"));
    EXPECT_EQ(queue.data(queue.index(0), PromptQueueModel::PreviewRole).toString(),
        QStringLiteral("task 1"));
    // The first row is at the front already, so it doesn't offer the move.
    EXPECT_FALSE(queue.data(queue.index(0), PromptQueueModel::MovesToFrontRole).toBool());

    QSignalSpy moves(&queue, &QAbstractItemModel::rowsMoved);
    // Task 3 goes from row 2 to row 0, so the order becomes 3, 1, 2, 4, with 5 and 6 beyond the
    // shown rows. Views are told of a single move.
    queue.moveToFront(prompts[2].id.toString());
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(queue.data(queue.index(0), PromptQueueModel::PreviewRole).toString(),
        QStringLiteral("task 3"));
    // Positions count from one, so row 1 says 2.
    EXPECT_EQ(queue.data(queue.index(1), PromptQueueModel::PositionRole).toInt(), 2);
    EXPECT_EQ(queue.data(queue.index(2), PromptQueueModel::PreviewRole).toString(),
        QStringLiteral("task 2"));

    // Removing task 1 leaves 3, 2, 4, 5 and 6. Task 5 moves up out of the overflow into the last
    // shown row.
    queue.remove(prompts[0].id.toString());
    EXPECT_EQ(queue.total(), 5);
    EXPECT_EQ(queue.data(queue.index(3), PromptQueueModel::PreviewRole).toString(),
        QStringLiteral("task 5"));
    queue.clear();
    EXPECT_EQ(queue.rowCount(), 0);
    // Filling, moving, removing and clearing were all done through row changes. With a reset, a
    // view would lose track of which row is which.
    EXPECT_EQ(resets.count(), 0);
}

} // namespace
