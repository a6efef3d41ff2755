// The remote composer's real QML in an offscreen window, over a client model paired with a
// real host (an application model with a scripted runtime) on 127.0.0.1.

#include "../../remote/RemoteHostFixture.h"
#include "support/FocusSupport.h"
#include "support/RemoteStorage.h"

#include "engine/ThreadManagement.h"
#include "platform/DesktopWords.h"
#include "platform/SpeechDictationController.h"
#include "remote/MacRemoteModel.h"
#include "ui/composer/ComposerController.h"
#include "ui/controls/ShellIcons.h"
#include "ui/remote/RemoteComposerController.h"
#include "ui/shell/ShellState.h"
#include "updates/UpdateController.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace kestrove;
using namespace kestrove::engine::testing;
using kestrove::remote::MacRemoteDraftAttachment;
using kestrove::remote::MacRemoteModel;
using kestrove::remote::testing::RecordingClient;
using kestrove::testing::waitUntil;
using kestrove::ui::remote::RemoteComposerController;
using model::AgentProvider;

namespace {

// A turn that works until it is cancelled, then a turn that answers at once.
QJsonArray turnUntilCancelled()
{
    // The prompt request is captured under the name "prompt", so that ${prompt.id} in the last
    // step answers that same request. The answer stands behind the wait for session/cancel, which
    // keeps the host working for as long as a test needs it busy.
    return script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Working"}}}}},
        {"expect": {"method": "session/cancel"}, "skip": true},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "cancelled"}}}
    ])");
}

// Covers one prompt and waits for nothing after it. A test that wants the runtime to answer
// several prompts passes it several times.
QJsonArray quickTurn()
{
    return script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Done"}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])");
}

// An item by object name through the visual tree (a repeater's rows are not object
// children).
QQuickItem *itemNamed(QQuickItem *under, const QString &name)
{
    if (!under)
        return nullptr;
    // Qt reports an item under a hidden parent as invisible too, so rows inside a closed panel are
    // not found. The tests use this to tell a closed queue from an open one.
    if (under->objectName() == name && under->isVisible())
        return under;
    for (QQuickItem *child : under->childItems()) {
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// Drives the composer from both ends in one process: m_model is the host's application model,
// m_remote is the client's, and keys and clicks go to the QML window. A test calls pairWithHost
// with the runtime's turns and then showComposer. The accessors for items, text and controller
// need the window, so they work only while the view is open.
class RemoteComposerTest : public remote::testing::RemoteHostFixture
{
protected:
    void SetUp() override
    {
        RemoteHostFixture::SetUp();
        // The initializer of a function-local static runs once for the whole program. Qt wants the
        // style chosen before any controls are loaded, so this has to come ahead of the first
        // engine.
        static const bool styled = [] {
            QQuickStyle::setStyle(QStringLiteral("Basic"));
            ui::controls::ShellIcons::installTheme();
            return true;
        }();
        Q_UNUSED(styled);
        // Both files live at fixed paths shared by the tests. A leftover pairing or draft would
        // otherwise be there when the client model starts, and the checks for an empty drafts file
        // would fail.
        QFile::remove(remote::MacRemotePairingStore::defaultFilePath());
        QFile::remove(MacRemoteModel::composerDraftsPath());
    }

    void TearDown() override
    {
        // Users go before what they use: the view reads the shell, and the shell was built on
        // references to the update controller and the remote model.
        closeView();
        m_shell.reset();
        m_updates.reset();
        // Null when the test ended before pairing. Otherwise pending writes finish first, so they
        // cannot land after the next test has cleared the files.
        if (m_remote)
            kestrove::testing::waitForStorage(*m_remote);
        m_remote.reset();
        RemoteHostFixture::TearDown();
    }

    // The host running `steps`, a client paired with it and holding its first snapshot.
    void pairWithHost(const QJsonArray &steps)
    {
        // The session steps come first in the script, so callers pass just the turns.
        installAgent(AgentProvider::grok, concat({ acpNewSession(), steps }));
        startHost();
        const quint16 port = waitListening();
        auto client = std::make_unique<RecordingClient>();
        // Kept before the move, because the model owns the client from then on. The pointer is
        // good until m_remote is reset.
        m_client = client.get();
        m_remote = std::make_unique<MacRemoteModel>(std::move(client), true);
        kestrove::testing::waitForStorage(*m_remote);
        m_remote->setPairingInput(linkFor(port));
        m_remote->connect();
        // Being connected is not enough: the tests dereference the snapshot and the selected
        // task's id without checking them. As an assertion in a helper, a timeout here ends
        // pairWithHost but not the calling test.
        ASSERT_TRUE(waitUntil(
            [&] { return m_remote->hasSnapshot() && m_remote->selectedThreadID(); }, 10000));
    }

    void showComposer()
    {
        // The shell is made once per test and outlives closeView, so a reopened composer meets the
        // same shell and models, and whatever it shows again must have come from them.
        if (!m_shell) {
            m_updates = std::make_unique<updates::UpdateController>(
                updates::UpdateController::Options { {}, m_defaults.get(), {}, {} });
            m_shell = std::make_unique<ui::shell::ShellState>(
                *m_model, *m_remote, *m_updates, *m_defaults);
            // The QML below reads ShellState.remote and ShellState.model, so the instance has to
            // be in place before the component is created.
            ui::shell::ShellState::setInstance(m_shell.get());
        }
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(m_engine.get());
        component.setData(R"(
            import QtQuick
            import QtQuick.Window
            import Kestrove.Remote
            import Kestrove.Shell
            Window {
                width: 900
                height: 640
                visible: true
                RemoteComposer {
                    objectName: "composerUnderTest"
                    remote: ShellState.remote
                    appModel: ShellState.model
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 14
                }
            }
        )",
            QUrl(QStringLiteral("qrc:/remote-composer-test.qml")));
        QObject *object = component.create();
        // create returns null when the QML does not load, for instance when an imported module is
        // not linked in; the error string then names the cause.
        ASSERT_TRUE(object) << component.errorString().toStdString();
        m_window.reset(qobject_cast<QQuickWindow *>(object));
        // Key events and focus checks need a window that is really shown, so the helper waits for
        // exposure before it asks for activation.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->requestActivate();
    }

    // Pictures of the composer for whoever changes it: set KESTROVE_VIEW_PICTURES to a folder.
    void picture(const QString &name)
    {
        const QString folder = qEnvironmentVariable("KESTROVE_VIEW_PICTURES");
        if (folder.isEmpty())
            return;
        // Gives animations and pending frames time to settle before the grab. This cost is paid
        // only when pictures were asked for. The folder must already exist, since saving an image
        // does not create it.
        QTest::qWait(200);
        m_window->grabWindow().save(folder + u'/' + name + QStringLiteral(".png"));
    }

    void closeView()
    {
        // The window goes before the engine that its QML objects run in. Destroying the composer
        // also has an effect the draft test depends on: the text in the field is saved.
        m_window.reset();
        m_engine.reset();
    }

    template <typename T = QQuickItem> T *find(const char *name) const
    {
        // Follows QObject parents and ignores visibility, so a hidden item is found as well. It
        // returns null when nothing matches, and it misses delegates that have no parent object;
        // those need a walk through childItems.
        return m_window->findChild<T *>(QString::fromUtf8(name));
    }
    RemoteComposerController &controller() const
    {
        // The controller belongs to the composer item, so a reference from here must not be kept
        // across closeView.
        return *find<QObject>("composerUnderTest")
                    ->property("controller")
                    .value<RemoteComposerController *>();
    }
    QQuickItem *field() const { return find("composerField"); }
    QString text() const { return field()->property("text").toString(); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Focus is taken first, so the key reaches the field even after a click or a menu has
        // moved it elsewhere.
        field()->forceActiveFocus();
        QTest::keyClick(m_window.get(), key, modifiers);
    }
    void typeText(const QString &text)
    {
        field()->forceActiveFocus();
        // Sends real key events, so the cursor and the key handlers take part. Tests that care
        // just about the content set the text property instead.
        kestrove::testing::typeKeys(m_window.get(), text);
    }
    int sentCount(const QString &type) const
    {
        // Counts from the moment of pairing and is not reset between steps, so the expected
        // numbers in a test add up: 1, 2, 3. Reading it straight after a key press also checks
        // that the command was sent within the key handler.
        return int(std::count_if(m_client->sent.begin(), m_client->sent.end(),
            [&](const remote::RemoteEnvelope &e) { return e.type == type; }));
    }
    QJsonObject draftsOnDisk() const
    {
        QFile file(MacRemoteModel::composerDraftsPath());
        // A missing file and a file holding an empty object both come back as an empty object, so
        // isEmpty means "no drafts" in either case.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // Read from what the runtime recorded, so this shows that a prompt arrived, where sentCount
    // shows that it left the client.
    QStringList hostPrompts() { return acpPromptTexts(record(AgentProvider::grok)); }

    // Members are destroyed last to first, which gives the same order as TearDown: window, engine,
    // shell, update controller, remote model.
    std::unique_ptr<MacRemoteModel> m_remote;
    RecordingClient *m_client = nullptr;
    std::unique_ptr<updates::UpdateController> m_updates;
    std::unique_ptr<ui::shell::ShellState> m_shell;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

TEST_F(RemoteComposerTest, ReturnSendsTheTrimmedPromptAndOtherKeysDoWhatTheySay)
{
    pairWithHost(concat({ quickTurn(), quickTurn() }));
    showComposer();
    QQuickItem *send = find("sendButton");
    EXPECT_EQ(field()->property("placeholderText").toString(),
        QStringLiteral("Ask the host agent anything\u2026"));
    EXPECT_EQ(send->property("help").toString(), QStringLiteral("Send to host"));
    EXPECT_EQ(send->property("symbol").toString(), QStringLiteral("arrow.up"));

    // Blank: dimmed, Return taken, text kept, nothing sent.
    field()->setProperty("text", QStringLiteral("  \n "));
    EXPECT_FALSE(send->isEnabled());
    EXPECT_DOUBLE_EQ(send->opacity(), 0.34);
    press(Qt::Key_Return);
    EXPECT_EQ(text(), QStringLiteral("  \n "));
    EXPECT_EQ(sentCount("prompt"), 0);

    // Shift-Return breaks the line; text being composed keeps Return.
    field()->setProperty("text", QString());
    typeText(QStringLiteral("ab"));
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(text(), QStringLiteral("ab\n"));
    // Puts "ni" in the field as uncommitted text, as an input method does. Return then belongs to
    // the composition and must not send.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(field(), &preedit);
    ASSERT_TRUE(field()->property("inputMethodComposing").toBool());
    press(Qt::Key_Return);
    EXPECT_EQ(sentCount("prompt"), 0);
    QInputMethodEvent commit;
    // An event with an empty preedit and an empty commit string ends the composition without
    // adding text, so the next step starts from a normal field.
    commit.setCommitString(QString());
    QCoreApplication::sendEvent(field(), &commit);

    // A draft of the task, then "  fix it \n" and Return: the runtime gets "fix it".
    field()->setProperty("text", QStringLiteral("  fix it \n"));
    // Saved by hand, because typing does not write a draft. Without it the empty drafts file after
    // sending would prove nothing, as there would have been no draft to remove.
    controller().persistDraft();
    ASSERT_FALSE(draftsOnDisk().isEmpty());
    EXPECT_TRUE(send->isEnabled());
    EXPECT_DOUBLE_EQ(send->opacity(), 1.0);
    press(Qt::Key_Return);
    EXPECT_EQ(sentCount("prompt"), 1);
    EXPECT_EQ(text(), QString());
    EXPECT_TRUE(draftsOnDisk().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return hostPrompts().size() == 1; }, 20000));
    // The host may put instructions ahead of the user's text, hence the two accepted forms. Both
    // fail if the leading spaces survive: "\n  fix it" does not end with "\nfix it".
    EXPECT_TRUE(hostPrompts().last().endsWith(QStringLiteral("\nfix it"))
        || hostPrompts().last() == u"fix it")
        << hostPrompts().last().toStdString();

    // Alt-Return and Ctrl-Return send as well (the second once the host is idle again).
    ASSERT_TRUE(waitUntil([&] { return !m_remote->isHostWorking(); }, 20000));
    field()->setProperty("text", QStringLiteral("again"));
    press(Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(sentCount("prompt"), 2);
    EXPECT_EQ(text(), QString());
    field()->setProperty("text", QStringLiteral("and again"));
    press(Qt::Key_Return, Qt::ControlModifier);
    // The envelope count is all that is checked here, so the test does not wait for the runtime to
    // answer these last prompts.
    EXPECT_EQ(sentCount("prompt"), 3);

    // Disconnected: nothing can be sent, and the text and its draft stay.
    m_remote->disconnect(false);
    // The link's state changes through the event loop, so the checks below would be too early
    // without this wait.
    ASSERT_TRUE(waitUntil([&] { return !m_remote->isConnected(); }));
    field()->setProperty("text", QStringLiteral("later"));
    EXPECT_FALSE(send->isEnabled());
    press(Qt::Key_Return);
    EXPECT_EQ(text(), QStringLiteral("later"));
    EXPECT_EQ(sentCount("prompt"), 3);
}

TEST_F(RemoteComposerTest, AWorkingHostQueuesStopsAndTakesQueueCommands)
{
    // The first turn keeps the host busy while the queue is filled; the quick turns serve queued
    // prompts that get to run afterwards.
    pairWithHost(concat({ turnUntilCancelled(), quickTurn(), quickTurn(), quickTurn() }));
    showComposer();
    field()->setProperty("text", QStringLiteral("long job"));
    press(Qt::Key_Return);
    // Prompts sent from here on are queued because the host is busy, so the client must have seen
    // that first.
    ASSERT_TRUE(waitUntil([&] { return m_remote->isHostWorking(); }, 20000));

    QQuickItem *send = find("sendButton");
    EXPECT_EQ(field()->property("placeholderText").toString(),
        QStringLiteral("Add the next task to the queue\u2026"));
    EXPECT_EQ(send->property("help").toString(), QStringLiteral("Add task to host queue"));
    EXPECT_EQ(send->property("symbol").toString(), QStringLiteral("text.badge.plus"));
    QQuickItem *stop = find("stopButton");
    ASSERT_TRUE(stop->isVisible());
    EXPECT_EQ(stop->property("help").toString(), QStringLiteral("Stop host agent"));

    // One queued prompt: one row and "1 queued task", under a closed disclosure.
    auto &queue = *controller().queue();
    // Checks the model's signals against its rows on every change. In this mode a mismatch is
    // logged as a warning and does not stop the program.
    QAbstractItemModelTester tester(
        &queue, QAbstractItemModelTester::FailureReportingMode::Warning);
    field()->setProperty("text", QStringLiteral("next one"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return queue.rowCount() == 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return find("queueTitle") != nullptr; }));
    EXPECT_EQ(find("queueTitle")->property("text").toString(), QStringLiteral("1 queued task"));
    EXPECT_EQ(itemNamed(m_window->contentItem(), QStringLiteral("queueRowText")), nullptr);

    // One more queued prompt inserts one row; a snapshot that leaves the queue alone
    // touches none.
    QSignalSpy inserted(&queue, &QAbstractItemModel::rowsInserted);
    // The spies start after the first row is in, so an insert count of 1 below stands for the
    // second prompt alone. No reset means that the existing row was kept and not rebuilt.
    QSignalSpy removed(&queue, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&queue, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&queue, &QAbstractItemModel::modelReset);
    field()->setProperty("text", QStringLiteral("and then this"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return queue.rowCount() == 2; }, 10000));
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(removed.size(), 0);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(find("queueTitle")->property("text").toString(), QStringLiteral("2 queued tasks"));
    inserted.clear();
    // Cleared so that the counts below concern the next snapshots alone.
    changed.clear();
    m_client->send(remote::RemoteEnvelope::make(QStringLiteral("refresh")));
    // Waiting for one more snapshot than this makes sure the zero counts are read after an
    // unchanged queue has arrived, and not before anything happened.
    const int snapshots = m_client->receivedCount(QStringLiteral("snapshot"));
    ASSERT_TRUE(waitUntil(
        [&] { return m_client->receivedCount(QStringLiteral("snapshot")) > snapshots; }, 10000));
    EXPECT_EQ(inserted.size(), 0);
    EXPECT_EQ(removed.size(), 0);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(reset.size(), 0);
    // Nor does one that changes another task (a new one on the host).
    const QString task = *m_remote->selectedThreadID();
    // The new task is made directly in the host's model, and the client learns of it through a
    // snapshot. The count going up by one shows that this snapshot was applied, while the selected
    // task stays the same.
    const qsizetype tasks = m_remote->selectedWorkspace()->threads.size();
    m_model->threadManagement().newThread(m_model->selectedWorkspaceID());
    ASSERT_TRUE(waitUntil(
        [&] { return m_remote->selectedWorkspace()->threads.size() == tasks + 1; }, 10000));
    EXPECT_EQ(m_remote->selectedThreadID(), task);
    EXPECT_EQ(inserted.size(), 0);
    EXPECT_EQ(removed.size(), 0);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(reset.size(), 0);

    picture(QStringLiteral("remote-composer-working-queue-closed"));
    // Opened: every prompt with its remove button, then "Run next now" and "Clear queue".
    QQuickItem *disclosure = find("queueDisclosure");
    // A real click, 10 pixels from the left edge and at half the height, converted to window
    // coordinates.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
        disclosure->mapToScene(QPointF(10, disclosure->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] {
        // The rows count once they are visible. On a timeout the message prints whether the panel
        // expanded, which tells a lost click from missing rows.
        return itemNamed(m_window->contentItem(), QStringLiteral("queueRowText")) != nullptr;
    })) << find("promptQueuePanel")->property("expanded").toBool();
    EXPECT_EQ(
        find("runNextNowButton")->property("text").toString(), QStringLiteral("Run next now"));
    picture(QStringLiteral("remote-composer-working-queue"));
    const QString firstID
        = queue.data(queue.index(0), ui::composer::PromptQueueModel::PromptIDRole).toString();
    // Called on the model that the rows come from. It sends a command to the host at once, and the
    // envelope must name both the prompt and the task, since the host may have queues for other
    // tasks.
    queue.remove(firstID);
    ASSERT_EQ(sentCount("queue_remove"), 1);
    EXPECT_EQ(m_client->sent.last().queuePromptID, firstID);
    EXPECT_EQ(m_client->sent.last().threadID, m_remote->selectedThreadID());
    // Invoking the signal by name skips mouse handling, so the result does not depend on where the
    // opening panel has placed the button.
    QMetaObject::invokeMethod(find("runNextNowButton"), "clicked");
    EXPECT_EQ(sentCount("queue_run_next"), 1);
    QMetaObject::invokeMethod(find("clearQueueNowButton"), "clicked");
    EXPECT_EQ(sentCount("queue_clear"), 1);

    // Stop sends "cancel" for the task; the runtime is asked to cancel.
    QMetaObject::invokeMethod(stop, "clicked");
    EXPECT_EQ(sentCount("cancel"), 1);
    EXPECT_EQ(m_client->sent.last().workspaceID, m_remote->selectedWorkspaceID());
    // The first turn answers only after a cancel reaches the runtime, so this wait would time out
    // if none got there.
    ASSERT_TRUE(waitUntil([&] { return !m_remote->isHostWorking(); }, 20000));
}

TEST_F(RemoteComposerTest, DraftsStayWithTheirTaskAcrossSwitchesRestartsAndQuitting)
{
    pairWithHost(quickTurn());
    // Copied out now, because the client's selection changes several times below while the checks
    // still need the original project and task.
    const QString workspace = *m_remote->selectedWorkspaceID();
    const QString a = *m_remote->selectedThreadID();
    // A second task on the host (an empty task is reused, so A has a turn first).
    ASSERT_TRUE(m_remote->sendPrompt(QStringLiteral("hello")));
    ASSERT_TRUE(
        waitUntil([&] { return hostPrompts().size() == 1 && !m_remote->isHostWorking(); }, 20000));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The host being idle does not mean that the client already holds the finished turn,
            // so its own copy of the task is checked too.
            return m_remote->selectedThread() && !m_remote->selectedThread()->entries.isEmpty();
        },
        20000));
    m_remote->newThread(workspace);
    ASSERT_TRUE(waitUntil(
        [&] { return m_remote->selectedThreadID() && *m_remote->selectedThreadID() != a; }, 10000));
    const QString b = *m_remote->selectedThreadID();
    // Task A is selected again before the composer is shown, so the field opens on A and not on
    // the new task.
    m_remote->selectThread(a, workspace);
    showComposer();

    // Typing writes no draft.
    typeText(QStringLiteral("draft A  "));
    EXPECT_TRUE(draftsOnDisk().isEmpty());
    m_remote->selectThread(b, workspace);
    EXPECT_EQ(text(), QString());
    // The switch saved A's text under A, and B, being empty, added no entry. If the text had been
    // stored after the switch it would have shown up in B.
    EXPECT_EQ(draftsOnDisk().size(), 1);
    m_remote->selectThread(a, workspace);
    // The two trailing spaces survive: drafts are kept as typed, and trimming happens when a
    // prompt is sent.
    EXPECT_EQ(text(), QStringLiteral("draft A  "));

    // A new composer (a restart of the view) loads it again; one going away saves.
    field()->setProperty("text", QStringLiteral("draft A, edited "));
    // No explicit save comes before this, so the text can return in the new view only if closing
    // the old one stored it.
    closeView();
    showComposer();
    EXPECT_EQ(text(), QStringLiteral("draft A, edited "));

    // Quitting saves what the field holds.
    field()->setProperty("text", QStringLiteral("before quitting"));
    // Raises the signal without quitting. The direct call runs directly connected handlers before
    // it returns, so the draft can be checked on the next line.
    ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(m_remote->composerDraft(a, workspace), QStringLiteral("before quitting"));
    {
        // A second model knows nothing of the first one's memory, so a draft found here must have
        // been read from storage. The wait lets its loading finish.
        MacRemoteModel reread(std::make_unique<RecordingClient>(), false);
        kestrove::testing::waitForStorage(reread);
        EXPECT_EQ(reread.composerDraft(a, workspace), QStringLiteral("before quitting"));
    }

    // The host moves A to another project: the text follows it there.
    const QString other = QDir::cleanPath(m_root.filePath(QStringLiteral("other")));
    QDir().mkpath(other);
    m_model->addWorkspace(other);
    m_remote->selectThread(a, workspace);
    QString otherID;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The project's id comes from the client's snapshot, matched by path. The path was
            // cleaned above so that the two strings can be compared exactly.
            for (const auto &w : m_remote->snapshot()->workspaces)
                if (w.path == other)
                    otherID = w.id;
            return !otherID.isEmpty();
        },
        10000));
    // Selected again because the selection may have changed while the snapshots came in; the text
    // is then edited with the field surely on A.
    m_remote->selectThread(a, workspace);
    EXPECT_EQ(text(), QStringLiteral("before quitting"));
    field()->setProperty("text", QStringLiteral("moving along"));
    ASSERT_TRUE(m_model->threadManagement().moveThread(a, workspace, otherID));
    ASSERT_TRUE(waitUntil(
        [&] {
            // Either change will do: the client may leave A altogether or follow it to the other
            // project. What matters is that the old pair of task and project is no longer
            // selected.
            return m_remote->selectedThreadID() != a
                || m_remote->selectedWorkspaceID() != workspace;
        },
        10000));
    // Drafts are looked up by task and project together. The latest edit was not saved by hand, so
    // finding it under the new project shows that the move carried it along.
    EXPECT_EQ(m_remote->composerDraft(a, otherID), QStringLiteral("moving along"));
    m_remote->selectThread(a, otherID);
    EXPECT_EQ(text(), QStringLiteral("moving along"));
}

TEST_F(RemoteComposerTest, UploadsShowTheirStateAndJoinThePrompt)
{
    pairWithHost(quickTurn());
    showComposer();
    const QString one = m_root.filePath(QStringLiteral("one.txt"));
    const QString two = m_root.filePath(QStringLiteral("two.txt"));
    const QString huge = m_root.filePath(QStringLiteral("huge.bin"));
    kestrove::testing::writeFile(one, "first\n");
    kestrove::testing::writeFile(two, "second\n");
    // One byte over the limit: 20 × 1024 × 1024 is 20971520, and the file has 20971521 bytes.
    kestrove::testing::writeFile(huge, QByteArray(20971521, 'h'));

    auto &chips = *controller().attachments();
    QAbstractItemModelTester tester(
        &chips, QAbstractItemModelTester::FailureReportingMode::Warning);
    const auto help = [&](int row) {
        return chips.data(chips.index(row), ui::remote::RemoteAttachmentListModel::HelpRole)
            .toString();
    };
    const auto symbol = [&](int row) {
        return chips.data(chips.index(row), ui::remote::RemoteAttachmentListModel::SymbolRole)
            .toString();
    };
    controller().addPaths({ one, two });
    // The chips appear as soon as the paths are added, before any upload has finished, so the
    // uploading text can be read without waiting.
    ASSERT_EQ(chips.rowCount(), 2);
    EXPECT_EQ(help(0),
        kestrove::platform::DesktopWords::say(QStringLiteral("Uploading to the host Mac")));
    EXPECT_EQ(help(1),
        kestrove::platform::DesktopWords::say(QStringLiteral("Uploading to the host Mac")));
    field()->setProperty("text", QStringLiteral("look"));
    // There is text to send, so it is the unfinished uploads that hold the button back.
    EXPECT_FALSE(find("sendButton")->isEnabled());
    ASSERT_TRUE(waitUntil(
        [&] {
            return symbol(0) == u"checkmark.circle.fill" && symbol(1) == u"checkmark.circle.fill";
        },
        10000));
    // After a finished upload the status text holds the file's path on the host. The prompt has to
    // name this path, because the client's own path means nothing to the host.
    const QString path1 = m_remote->draftAttachments()[0].status.text;
    const QString path2 = m_remote->draftAttachments()[1].status.text;
    EXPECT_EQ(help(0), path1);
    EXPECT_EQ(help(1), path2);
    EXPECT_NE(path1, one);
    ASSERT_TRUE(find("sendButton")->isEnabled());
    // A host-bound chip is 25 high with a corner radius of 7.
    const QString chipName
        = QStringLiteral("remoteAttachmentChip_") + m_remote->draftAttachments()[0].id;
    // A list's delegates are found through the item tree: they have no parent object.
    const std::function<QQuickItem *(QQuickItem *)> chipIn = [&](QQuickItem *item) {
        if (item->objectName() == chipName)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = chipIn(child))
                return found;
        }
        // The lambda's return type is deduced, so all its returns must have the same type; a bare
        // nullptr would not compile next to QQuickItem pointers.
        return static_cast<QQuickItem *>(nullptr);
    };
    ASSERT_TRUE(waitUntil([&] { return chipIn(m_window->contentItem()) != nullptr; }));
    QQuickItem *chip = chipIn(m_window->contentItem());
    EXPECT_EQ(chip->height(), 25);
    EXPECT_EQ(chip->property("radius").toReal(), 7);
    picture(QStringLiteral("remote-composer-attachments"));

    // Too large: the chip says why and sending waits until it is removed.
    controller().addPaths({ huge });
    // Row 2 is the third chip, after the two that uploaded. A failed attachment stays in the list
    // and blocks sending by button and by Return until it is removed.
    ASSERT_TRUE(waitUntil([&] { return symbol(2) == u"exclamationmark.triangle.fill"; }, 10000));
    EXPECT_EQ(help(2), QStringLiteral("Attachments are limited to 20 MB each."));
    picture(QStringLiteral("remote-composer-attachment-too-large"));
    EXPECT_FALSE(find("sendButton")->isEnabled());
    press(Qt::Key_Return);
    EXPECT_EQ(sentCount("prompt"), 0);
    QSignalSpy removed(&chips, &QAbstractItemModel::rowsRemoved);
    controller().removeAttachment(m_remote->draftAttachments()[2].id);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_TRUE(find("sendButton")->isEnabled());

    press(Qt::Key_Return);
    ASSERT_EQ(sentCount("prompt"), 1);
    EXPECT_EQ(chips.rowCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return hostPrompts().size() == 1; }, 20000));
    // The text is followed by a blank line, a heading and one "- @path" line per file, in the
    // order in which they were added. Only the end is compared, because instructions may come
    // first.
    EXPECT_TRUE(hostPrompts().last().endsWith(
        QStringLiteral("look\n\nAttached context:\n- @%1\n- @%2").arg(path1, path2)))
        << hostPrompts().last().toStdString();
}

TEST_F(RemoteComposerTest, RunControlsFollowTheHostAndTheLink)
{
    pairWithHost(turnUntilCancelled());
    showComposer();
    picture(QStringLiteral("remote-composer"));
    auto &c = controller();
    // Opens and closes the two panels for the sake of the pictures; nothing is checked here.
    c.setProperty("showRunWith", true);
    picture(QStringLiteral("remote-run-with"));
    c.setProperty("showUsage", true);
    picture(QStringLiteral("remote-usage"));
    c.setProperty("showUsage", false);
    c.setProperty("showRunWith", false);

    // The task-mode and permission menus open above their buttons, leaving them in sight.
    for (const auto &[buttonName, menuName] : { std::pair { "taskModeButton", "taskModeMenu" },
             std::pair { "permissionChip", "permissionMenu" } }) {
        QQuickItem *button = find(buttonName);
        QMetaObject::invokeMethod(button, "clicked");
        // A popup is not a visual item itself, so it is looked up as a plain QObject.
        auto *menu = find<QObject>(menuName);
        ASSERT_TRUE(menu && waitUntil([&] { return menu->property("opened").toBool(); }))
            << menuName;
        // The content item's parent is the popup's own frame, whose height includes the padding
        // around the content. Measuring the content alone would put the bottom edge too high.
        const auto *shown = menu->property("contentItem").value<QQuickItem *>()->parentItem();
        const qreal menuBottom = shown->mapToScene({ 0, shown->height() }).y();
        // Scene y grows downwards, so the menu's bottom must not exceed the button's top. With the
        // button at 600, a menu ending at 596 passes and one ending at 601 covers it.
        EXPECT_LE(menuBottom, button->mapToScene({}).y()) << menuName;
        QMetaObject::invokeMethod(menu, "close");
        // The menu must be gone before the next one is opened, and closing may take a few frames.
        ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
    }

    // The application's request to focus the prompt box reaches it while a task is selected.
    field()->setFocus(false);
    ASSERT_FALSE(field()->hasActiveFocus());
    Q_EMIT m_model->focusComposerRequested();
    EXPECT_TRUE(field()->hasActiveFocus());
    EXPECT_EQ(c.runWithTitle(),
        QStringLiteral("Run with \u00B7 ") + m_remote->snapshot()->providerModeLabel);
    EXPECT_TRUE(c.controlsEnabled());
    EXPECT_TRUE(c.permissionEnabled());
    EXPECT_TRUE(find("instructionsChip")->isVisible());
    EXPECT_EQ(c.instructionsTitle(), m_remote->selectedWorkspaceName());

    // The chooser uploads files only, several at once.
    QMetaObject::invokeMethod(find<QObject>("composerUnderTest"), "chooseAttachments");
    auto *chooser = find<QObject>("attachmentChooser");
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->property("title").toString(),
        kestrove::platform::DesktopWords::say(
            QStringLiteral("Upload photos or files to the host Mac")));
    EXPECT_EQ(chooser->property("acceptText").toString(), QStringLiteral("Upload"));
    EXPECT_TRUE(chooser->property("filesOnly").toBool());
    EXPECT_FALSE(chooser->property("imagesOnly").toBool());
    QMetaObject::invokeMethod(chooser, "close");

    // The General project has no project chip.
    QString general;
    for (const auto &w : m_remote->snapshot()->workspaces)
        if (w.isGeneral.value_or(false))
            general = w.id;
    ASSERT_FALSE(general.isEmpty());
    const QString project = *m_remote->selectedWorkspaceID();
    const QString task = *m_remote->selectedThreadID();
    // "none" is meant to match no task, since the chip depends on the project alone. The real
    // selection is restored right after, because the later steps send a prompt in it.
    m_remote->selectThread(QStringLiteral("none"), general);
    EXPECT_FALSE(find("instructionsChip")->isVisible());
    m_remote->selectThread(task, project);
    EXPECT_TRUE(find("instructionsChip")->isVisible());

    // The host's permission mode, marked and shown as the chip.
    m_model->setPermissionMode(model::GrokPermissionMode::auto_);
    ASSERT_TRUE(waitUntil([&] { return m_remote->snapshot()->permissionMode == u"auto"; }, 10000));
    // The labels follow the host's snapshot, so they are read after it reports the new mode. The
    // tick stands on the current mode's row and the other title stays plain.
    EXPECT_EQ(c.permissionRows()[1].title, QStringLiteral("Auto  \u2713"));
    EXPECT_EQ(c.permissionRows()[0].title, QStringLiteral("Ask"));
    EXPECT_EQ(c.permissionSymbol(), QStringLiteral("checkmark.shield.fill"));
    m_model->setPermissionMode(model::GrokPermissionMode::fullAccess);
    ASSERT_TRUE(
        waitUntil([&] { return m_remote->snapshot()->permissionMode == u"full_access"; }, 10000));
    EXPECT_TRUE(c.permissionWarning());
    EXPECT_EQ(c.permissionSymbol(), QStringLiteral("hand.raised.fill"));
    c.choosePermission(QStringLiteral("ask"));
    EXPECT_EQ(m_client->sent.last().type, QStringLiteral("set_permission_mode"));
    // Choosing a mode sends a command to the host, which holds the setting; the client's rows
    // change when a later snapshot says so.
    EXPECT_EQ(m_client->sent.last().permissionMode, QStringLiteral("ask"));

    // Working: only the permission menu is disabled.
    field()->setProperty("text", QStringLiteral("work"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_remote->isHostWorking(); }, 20000));
    EXPECT_TRUE(find("taskModeButton")->isEnabled());
    EXPECT_TRUE(find("instructionsChip")->isEnabled());
    EXPECT_TRUE(find("runWithChip")->isEnabled());
    EXPECT_FALSE(find("permissionChip")->isEnabled());
    QMetaObject::invokeMethod(find("stopButton"), "clicked");
    // The scripted turn ends when the cancel arrives. The host is idle again before the link is
    // dropped, so the disabled controls below are due to the link and not to a running turn.
    ASSERT_TRUE(waitUntil([&] { return !m_remote->isHostWorking(); }, 20000));

    // Disconnected: all four disabled.
    m_remote->disconnect(false);
    ASSERT_TRUE(waitUntil([&] { return !m_remote->isConnected(); }));
    for (const char *name :
        { "taskModeButton", "instructionsChip", "runWithChip", "permissionChip" })
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    // No snapshot: the fallbacks.
    EXPECT_EQ(c.runWithTitle(), QStringLiteral("Run with \u00B7 Auto"));
    EXPECT_EQ(c.runWithSymbol(), QStringLiteral("arrow.triangle.branch"));
    EXPECT_EQ(c.permissionTitle(), QStringLiteral("Ask"));
    EXPECT_EQ(c.permissionSymbol(), QStringLiteral("hand.raised.fill"));
    // The same hand symbol also marks full access, so this flag is what tells the plain "Ask"
    // fallback from the warning state.
    EXPECT_FALSE(c.permissionWarning());
    EXPECT_EQ(c.instructionsTitle(), QStringLiteral("Host project"));
    EXPECT_EQ(c.instructionsSymbol(), QStringLiteral("folder.fill"));
    // No task selected: the focus request is left alone.
    field()->setFocus(false);
    // Checked beforehand, so that the result below shows the request was ignored and not that the
    // focus had been there all along.
    ASSERT_FALSE(field()->hasActiveFocus());
    Q_EMIT m_model->focusComposerRequested();
    EXPECT_FALSE(field()->hasActiveFocus());
    // With nothing to edit, the instructions sheet does not open.
    c.setShowProjectInstructions(true);
    // The setter refuses the request and the property stays false, since without a snapshot there
    // are no project instructions to load.
    EXPECT_FALSE(c.showProjectInstructions());
}

} // namespace
