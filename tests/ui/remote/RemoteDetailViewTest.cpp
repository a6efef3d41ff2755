/*
 * Exercises the remote detail pane through its built QML items, first over snapshots the test
 * posts itself and then over a real host paired on loopback. In the first setting connectHost and
 * deliver feed the model, showDetail builds the pane, and the checks find items by object name,
 * click them and read what the transport recorded. In the second a scripted agent sits behind the
 * host, so a prompt travels from the pane's model to the agent and its answer comes back in
 * snapshots. Delivery and layout take turns of the event loop, so items are read after a settle or
 * a wait.
 */
#include "RemoteViewFixture.h"

#include "platform/DesktopHandoff.h"
#include "platform/DesktopWords.h"
#include "support/FocusSupport.h"
#include "ui/common/TranscriptListModel.h"
#include "ui/controls/KestroveTheme.h"
#include "ui/remote/RemoteTaskPresenter.h"

#include <QQmlProperty>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kestrove::ui::remote::testing {
namespace {

using engine::testing::acpNewSession;
using engine::testing::script;
using kestrove::remote::testing::RecordingClient;
using kestrove::remote::testing::RemoteHostFixture;
using kestrove::remote::testing::upper;
using kestrove::testing::concat;
using model::AgentProvider;

// Scripts one complete turn for session S1. Naming the expected request "prompt" is what lets the
// last step fill in ${prompt.id}, so the closing result answers the very request that opened the
// turn. The session itself must already exist, so the script goes after acpNewSession.
QJsonArray acpTurn()
{
    return script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Hello"}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])");
}

// The detail pane over a snapshot-fed model.
class RemoteDetailScreensTest : public RemoteSnapshotFixture
{
};

TEST_F(RemoteDetailScreensTest, TheScreenFollowsTheSnapshotAndTheBannerFloatsOverEachOne)
{
    // The pane is built before the host connects, so one pane passes through the pairing, empty
    // and disconnected states in turn.
    ASSERT_TRUE(showDetail(*m_remote));
    connectHost();
    settle();
    // Connected, but the host's first snapshot has not come yet.
    EXPECT_TRUE(shown(QStringLiteral("remotePairingView")));
    EXPECT_FALSE(find(QStringLiteral("remoteEmptyWorkspaceView")));

    // The error is put straight into the model, which raises the banner over the pairing view
    // without a failing command. The expected text goes through the same say call, so the check
    // does not depend on the words it picks.
    m_remote->setErrorMessage(kestrove::platform::DesktopWords::say(
        QStringLiteral("The host Mac could not complete that action.")));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("remoteErrorBanner")));
    EXPECT_EQ(textOf(QStringLiteral("errorBannerText")),
        kestrove::platform::DesktopWords::say(
            QStringLiteral("The host Mac could not complete that action.")));
    // Closing has to clear the model's message and not merely hide the item, or the banner would
    // still have a text to show.
    click(find(QStringLiteral("errorBannerClose")));
    EXPECT_FALSE(m_remote->errorMessage());
    EXPECT_FALSE(shown(QStringLiteral("remoteErrorBanner")));

    // No projects: the empty host with the host's name.
    deliver(hostSnapshot({}));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("remoteEmptyWorkspaceView")));
    EXPECT_EQ(textOf(QStringLiteral("remoteEmptyHostTitle")),
        kestrove::platform::DesktopWords::say(QStringLiteral("No projects on the host Mac")));
    EXPECT_EQ(textOf(QStringLiteral("remoteEmptyHostDetail")),
        QStringLiteral("Open a project on Test Box and it will appear here automatically."));
    click(find(QStringLiteral("remoteEmptyHostRefresh")));
    EXPECT_EQ(m_transport->sentTypes().last(), QStringLiteral("refresh"));

    // Disconnected: refresh sends nothing and the banner says why.
    m_transport->postState(MacRemoteConnectionState::disconnected());
    ASSERT_TRUE(waitUntil([&] { return !m_remote->isConnected(); }));
    // The count is taken after the disconnect. Checking the last type would prove nothing here,
    // because the earlier click already left "refresh" at the end of the list.
    const auto sent = m_transport->sent.size();
    click(find(QStringLiteral("remoteEmptyHostRefresh")));
    EXPECT_EQ(m_transport->sent.size(), sent);
    EXPECT_EQ(textOf(QStringLiteral("errorBannerText")),
        kestrove::platform::DesktopWords::say(
            QStringLiteral("Reconnect to the host Mac before sending commands.")));
    EXPECT_TRUE(shown(QStringLiteral("remoteErrorBanner")));
}

TEST_F(RemoteDetailScreensTest, AnEmptyTaskOffersThreeStartersThatSendTheirTitles)
{
    // The snapshot is in place before the pane is built, so the pane opens directly on the task
    // and not on the pairing view.
    connectHost();
    deliver(
        hostSnapshot({ hostWorkspace(QStringLiteral("W"), { hostThread(QStringLiteral("T")) }) }));
    ASSERT_TRUE(showDetail(*m_remote));
    EXPECT_TRUE(shown(QStringLiteral("remoteWorkspace")));
    EXPECT_EQ(textOf(QStringLiteral("remoteTaskTitle")), QStringLiteral("Fix the parser"));
    EXPECT_TRUE(shown(QStringLiteral("remoteComposer")));
    EXPECT_FALSE(find(QStringLiteral("remotePermissionCard")));
    EXPECT_EQ(
        textOf(QStringLiteral("remoteEmptyTaskEyebrow")), QStringLiteral("HOST PROJECT READY"));
    EXPECT_EQ(textOf(QStringLiteral("remoteEmptyTaskDetail")),
        QStringLiteral("Commands run on Test Box inside atlas."));
    // Each starter's object name ends in its title, so the title both finds the button and is the
    // text expected in the envelope. No snapshot is delivered inside the loop, so the task stays
    // empty and the next starter is still there to click.
    for (const QString &title : { QStringLiteral("Explain this project"),
             QStringLiteral("Find and fix a bug"), QStringLiteral("Run the tests") }) {
        click(find(QStringLiteral("remoteStarter_") + title));
        ASSERT_EQ(m_transport->sentTypes().last(), QStringLiteral("prompt"));
        EXPECT_EQ(m_transport->sent.last().text, title);
    }
}

TEST_F(RemoteDetailScreensTest, ASearchHitCentresAndRingsItsRowAndIsReleasedLaterEvenAfterLeaving)
{
    connectHost();
    QList<RemoteChatEntry> entries;
    // Even numbers are user messages and odd ones assistant messages. e10 is therefore a user row
    // with ten rows before it and sixty-nine after, which leaves something to scroll on both
    // sides.
    for (int i = 0; i < 80; ++i)
        entries << hostEntry(QStringLiteral("e%1").arg(i),
            i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
            QStringLiteral("Line %1").arg(i));
    deliver(hostSnapshot(
        { hostWorkspace(QStringLiteral("W"), { hostThread(QStringLiteral("T"), entries) }) }));

    // The hit is set before the list appears (another section was shown).
    m_remote->setTranscriptNavigation(
        model::TranscriptNavigationRequest::to(QStringLiteral("e10")));
    ASSERT_TRUE(showDetail(*m_remote));
    settle(200);
    auto *row = find(QStringLiteral("messageRow_e10"));
    ASSERT_TRUE(row);
    auto *list = find(QStringLiteral("transcriptListView"));
    // The row's middle is mapped into the list's own coordinates, so the scroll position is
    // already accounted for. The tolerance is a quarter of the height: in a list 600 high, a
    // centre between 150 and 450 passes.
    const QPointF centre = row->mapToItem(list, QPointF(0, row->height() / 2));
    EXPECT_NEAR(centre.y(), list->height() / 2, list->height() / 4);
    auto *ring = row->findChild<QQuickItem *>(QStringLiteral("navigationOutline"));
    ASSERT_TRUE(ring);
    // The soft accent at 90 %.
    EXPECT_TRUE(waitUntil([&] { return qFuzzyCompare(ring->opacity(), 0.9); })) << ring->opacity();
    // QQmlProperty resolves the dotted path into the grouped border property; QObject::property
    // would look for a property literally named "border.color".
    EXPECT_EQ(QQmlProperty::read(ring, QStringLiteral("border.color")).value<QColor>(),
        kestrove::ui::controls::KestroveTheme::acidSoft());

    // Leaving the section does not keep the request.
    delete m_rootItem;
    // Delete leaves the member dangling, so it is nulled before the fixture can use it again.
    m_rootItem = nullptr;
    // One deferred call is still pending although the pane is gone, so the release cannot depend
    // on an item of the pane being alive.
    EXPECT_EQ(runDeferred(RemoteNavigationRelease::kReleaseMs), 1);
    EXPECT_FALSE(m_remote->transcriptNavigation());
}

// One entry of megabytes is drawn in pieces, and only the pieces near the view are built:
// applying and drawing it lays out a bounded amount of text, whatever the entry's length.
TEST_F(RemoteDetailScreensTest, AHugeEntryIsDrawnInPiecesOnlyWhereInView)
{
    connectHost();
    // 15 << 20 is 15,728,640 characters, and QString stores two bytes for each.
    const qsizetype size = qsizetype(15) << 20;
    // Appends whole units until the size is reached, so the result may overshoot by less than one
    // unit; reserving size plus one unit avoids growing the buffer on the way. The 16-character
    // unit fits exactly, 983,040 times.
    const auto repeated = [&](const QString &unit) {
        QString text;
        text.reserve(size + unit.size());
        while (text.size() < size)
            text += unit;
        return text;
    };
    struct Case
    {
        // Serves both as the entry's role and as the trace label that tells which case failed.
        const char *kind;
        QString text;
        // Pieces built: a view's worth (at most 8) where the list opens, then at its end.
        int mostBuilt;
    };
    // The drawn texts differ in where they could be split: the first has line ends, the second
    // only spaces, the third neither. The bound must hold for all three.
    const Case cases[] = {
        { "user", repeated(QStringLiteral("a line of a pasted log, with words\n")), 16 },
        { "assistant", repeated(QStringLiteral("one long paragraph of words ")), 16 },
        { "system", repeated(QStringLiteral("0123456789abcdef")), 16 },
        // Collapsed: nothing of the text is built.
        { "thought", repeated(QStringLiteral("reasoning\n")), 0 },
        { "tool", repeated(QStringLiteral("{\"output\": \"...\"}\n")), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        deliver(hostSnapshot({ hostWorkspace(QStringLiteral("W"),
            { hostThread(QStringLiteral("T"),
                { hostEntry(QStringLiteral("huge"), QString::fromLatin1(c.kind), c.text) }) }) }));
        ASSERT_TRUE(showDetail(*m_remote));
        settle(100);
        // Grabbing the window renders a frame, so the pieces needed for drawing have been built
        // before they are counted.
        ASSERT_FALSE(m_window->grabWindow().isNull());
        ASSERT_TRUE(find(QStringLiteral("messageRow_huge")));

        int built = 0; // pieces built at any time, not only those standing now
        qsizetype longest = 0;
        // A std::function, because the lambda calls itself by name. It follows childItems, the
        // visual tree, since items created by a view need not be QObject children of the item that
        // shows them.
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName() == u"piecedText")
                built += item->property("built").toInt();
            // What a text item lays out (rows and cards also carry the whole text, unlaid).
            if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit"))
                longest = std::max(longest, item->property("text").toString().size());
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(m_rootItem);
        // Checked for the collapsed kinds too: no single text item may hold more than one piece.
        EXPECT_LE(longest, transcript::TranscriptListModel::kPieceLength);
        EXPECT_LE(built, c.mostBuilt);
        // Without a lower bound, a pane that drew nothing would also pass the limits above.
        if (c.mostBuilt > 0) {
            EXPECT_GE(built, 1);
        }
        // A new set of view parts makes the next case count from zero, as "built" includes pieces
        // that no longer stand.
        tearDownParts();
        setUpParts();
    }
#ifdef __GLIBC__
    // The texts' memory goes back, so the tests after this one measure their own.
    malloc_trim(0);
#endif
}

// The pane paired with a real host on loopback.
class RemoteDetailHostTest : public RemoteHostFixture, public RemoteViewParts
{
protected:
    void SetUp() override
    {
        // The base fixture comes first. The saved pairing and drafts are removed before pair()
        // creates a model, so it cannot pick up what an earlier test left on disk.
        RemoteHostFixture::SetUp();
        QFile::remove(MacRemoteModel::savedPairingPath());
        QFile::remove(MacRemoteModel::composerDraftsPath());
        setUpParts();
    }
    void TearDown() override
    {
        // The pane goes before the model it shows, and the model before the host it talks to.
        // Storage work is waited for while the model still exists; m_remote is null when a test
        // ended before pair().
        tearDownParts();
        if (m_remote)
            kestrove::testing::waitForStorage(*m_remote);
        m_remote.reset();
        RemoteHostFixture::TearDown();
    }

    // Needs a started host, since it waits for the listening port to build the link. It returns
    // once a snapshot has arrived and a thread is selected, so callers can send a prompt at once.
    // The wait is an EXPECT because a fatal assertion cannot be used in a function that returns a
    // value; on a timeout the test fails but goes on.
    MacRemoteModel &pair()
    {
        const quint16 port = waitListening();
        auto client = std::make_unique<RecordingClient>();
        // Taken before the move empties the unique_ptr.
        m_client = client.get();
        m_remote = std::make_unique<MacRemoteModel>(std::move(client), true);
        kestrove::testing::waitForStorage(*m_remote);
        m_remote->setPairingInput(linkFor(port));
        m_remote->connect();
        EXPECT_TRUE(waitUntil(
            [&] { return m_remote->hasSnapshot() && m_remote->hasSelectedThread(); }, 10000));
        return *m_remote;
    }

    // Valid only after pair(), which sets m_client.
    QStringList sentTypes() const { return m_client->sentTypes(); }

    std::unique_ptr<MacRemoteModel> m_remote;
    // Borrowed: the model owns the client, so this dangles once m_remote is reset.
    RecordingClient *m_client = nullptr;
};

TEST_F(RemoteDetailHostTest, APermissionAskedOnTheHostIsAnsweredFromTheCard)
{
    // The agent waits for the answer to request 41 before it sends "Listed.", so seeing that text
    // at the end proves the choice travelled all the way back to it.
    installAgent(AgentProvider::grok, concat({ acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "id": 41, "method": "session/request_permission", "params": {"sessionId": "S1",
            "toolCall": {"toolCallId": "t3", "title": "Run ls", "rawInput": {"command": "ls"}},
            "options": [{"optionId": "ok", "name": "Allow", "kind": "allow_once"},
                        {"optionId": "always", "name": "Always allow", "kind": "allow_always"},
                        {"optionId": "no", "name": "Reject", "kind": "reject_once"}]}}},
        {"expect": {"id": 41}, "name": "answer"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1",
            "update": {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Listed."}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])") }));
    startHost();
    MacRemoteModel &remote = pair();
    ASSERT_TRUE(showDetail(remote));
    ASSERT_TRUE(remote.sendPrompt(QStringLiteral("List the files")));
    ASSERT_TRUE(
        waitUntil([&] { return find(QStringLiteral("remotePermissionCard")) != nullptr; }, 10000));
    settle();
    EXPECT_TRUE(find(QStringLiteral("remotePermissionButton_ok")));
    EXPECT_TRUE(find(QStringLiteral("remotePermissionButton_no")));
    // The agent offered this option as well, but the card gives no button for a lasting
    // permission.
    EXPECT_FALSE(find(QStringLiteral("remotePermissionButton_always")));
    // The reject buttons stand out from the card in the raised panel colour.
    EXPECT_EQ(find(QStringLiteral("remotePermissionButton_no"))
                  ->property("background")
                  .value<QQuickItem *>()
                  ->property("color")
                  .value<QColor>(),
        kestrove::ui::controls::KestroveTheme::panelRaised());
    EXPECT_EQ(
        textOf(QStringLiteral("remotePermissionTitle")), remote.snapshot()->permission->title);

    click(find(QStringLiteral("remotePermissionButton_ok")));
    EXPECT_EQ(sentTypes().count(QStringLiteral("permission_response")), 1);
    // Both the envelope and the snapshot's permission are read before the waits below, because the
    // next snapshot no longer carries the permission to compare with.
    const RemoteEnvelope answer = m_client->sent.last();
    EXPECT_EQ(answer.optionID, QStringLiteral("ok"));
    EXPECT_EQ(answer.requestID, remote.snapshot()->permission->requestID);
    // The next snapshot drops the card; the answer streams in.
    ASSERT_TRUE(waitUntil([&] { return !find(QStringLiteral("remotePermissionCard")); }, 10000));
    // The row and the text are awaited together: the entry can exist with other text, and the
    // model can be ahead of the list.
    ASSERT_TRUE(waitUntil(
        [&] {
            return find(QStringLiteral("messageRow_") + remote.entries().constLast().id)
                && remote.entries().constLast().text == QStringLiteral("Listed.");
        },
        10000));
}

TEST_F(RemoteDetailHostTest, TheHeaderCopiesTheConversationAndHandsTheTaskToAnotherProvider)
{
    installAgent(AgentProvider::grok, concat({ acpNewSession(), acpTurn() }));
    engine::AppModel &host = startHost();
    MacRemoteModel &remote = pair();
    ASSERT_TRUE(showDetail(remote));
    EXPECT_EQ(textOf(QStringLiteral("remoteTaskSubtitle")), QStringLiteral("Shared workspace"));
    ASSERT_TRUE(remote.sendPrompt(QStringLiteral("Say hello")));
    // Two entries are the prompt and the reply. The working flag is checked as well, since the
    // reply appears while the turn is still running.
    ASSERT_TRUE(
        waitUntil([&] { return remote.entries().size() >= 2 && !remote.isHostWorking(); }, 10000));
    settle();
    // A copy, so the title compared further down stays the same when later snapshots replace the
    // thread.
    const auto task = *remote.selectedThread();
    EXPECT_EQ(textOf(QStringLiteral("remoteTaskTitle")), task.title);

    auto *presenter = m_rootItem->findChild<RemoteTaskPresenter *>();
    ASSERT_TRUE(presenter);
    presenter->copyConversation();
    EXPECT_EQ(m_clipboard->text(), presenter->conversationMarkdown());
    EXPECT_TRUE(m_clipboard->text()->startsWith(
        QStringLiteral("# ") + task.title + QStringLiteral("\n\n_Workspace: ")));
    EXPECT_TRUE(m_clipboard->text()->contains(QStringLiteral("## You\n\nSay hello")));
    EXPECT_EQ(presenter->copyTitle(), QStringLiteral("Copied"));
    // Each copy schedules its own reset of the title, so two calls are pending and both run; the
    // title ends up back at its normal wording.
    presenter->copyConversation();
    EXPECT_EQ(runDeferred(RemoteTaskPresenter::kCopiedResetMs), 2);
    EXPECT_EQ(presenter->copyTitle(), QStringLiteral("Copy conversation"));

    // Sharing hands the task's title and text on; where nothing takes them, the pane says so.
    auto sharing = std::make_shared<platform::RecordingDesktopHandoff>();
    // The recorder is shared only around the two calls and removed before the checks. With sharing
    // set to false it refuses, yet it still records the call, hence two equal entries in the list.
    platform::DesktopHandoff::setShared(sharing);
    presenter->shareConversation();
    EXPECT_EQ(presenter->errorMessage(), QString());
    sharing->sharing = false;
    presenter->shareConversation();
    platform::DesktopHandoff::setShared(nullptr);
    EXPECT_EQ(sharing->calls(), QStringList(2, QStringLiteral("share:") + task.title));
    EXPECT_EQ(presenter->errorMessage(), platform::DesktopHandoff::shareRefusedMessage());

    presenter->handoff(QStringLiteral("claude"), QStringLiteral("continue_task"));
    // Copied out at once, because the rename below becomes the last envelope.
    const RemoteEnvelope handoff = m_client->sent.last();
    EXPECT_EQ(handoff.type, QStringLiteral("provider_handoff"));
    EXPECT_EQ(handoff.providerMode, QStringLiteral("claude"));
    EXPECT_EQ(handoff.handoffScope, QStringLiteral("continue_task"));

    // Renaming by keys alone: the name is selected in the field, typing replaces it and
    // Return renames.
    presenter->setRenaming(true);
    QQuickItem *field = nullptr;
    // The field appears and takes focus some time after renaming is set, so it is looked up again
    // on each pass. Keys typed before it has active focus would go elsewhere.
    ASSERT_TRUE(waitUntil([&] {
        field = find(QStringLiteral("remoteRenameField"));
        return field && field->hasActiveFocus();
    }));
    kestrove::testing::typeKeys(m_window, QStringLiteral("Greeting"));
    QTest::keyClick(m_window, Qt::Key_Return);
    EXPECT_EQ(m_client->sent.last().type, QStringLiteral("rename_thread"));
    EXPECT_EQ(m_client->sent.last().text, QStringLiteral("Greeting"));
    EXPECT_FALSE(presenter->renaming());
    Q_UNUSED(host);
}

} // namespace
} // namespace kestrove::ui::remote::testing
