/*
 * Drives the remote presenters with hand-made snapshots and checks what they show and send. A test
 * typically connects the fixture, delivers a snapshot and binds a presenter to the model, then
 * reads list roles, action maps or header text. Later steps edit the local list or snapshot and
 * deliver it again; deliver() waits until the model holds an equal snapshot, so checks can follow
 * directly. Outgoing requests are read from the transport's sent list, and timed steps wait in
 * m_deferred until a test runs them. The Markdown export works on bare threads and needs no
 * connection.
 */
#include "RemoteViewFixture.h"

#include "ui/common/TranscriptListModel.h"
#include "ui/remote/RemoteConversationMarkdown.h"
#include "ui/remote/RemoteTaskEntriesSource.h"
#include "ui/remote/RemoteTaskPresenter.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace kestrove::ui::remote::testing {
namespace {

using transcript::TranscriptListModel;

// Ids are short fixed strings here, so an expectation can name an entry or a task directly. The
// fixture's builders stamp a constant time, so two snapshots built from the same list hold an
// equal T, and a redelivery changes just what the test changed.
class RemoteTranscriptTest : public RemoteSnapshotFixture
{
protected:
    // Project W with tasks T (the shown one) and U, and a second project V.
    RemoteSnapshot base(QList<RemoteChatEntry> shown, QList<RemoteChatEntry> other = {})
    {
        // hostSnapshot() selects the first project and its first task, so T is the shown one
        // because W and T come first; reordering them would change what the tests look at. V's
        // single task X is reached as workspaces[1].threads[0].
        return hostSnapshot({ hostWorkspace(QStringLiteral("W"),
                                  { hostThread(QStringLiteral("T"), shown),
                                      hostThread(QStringLiteral("U"), other) }),
            hostWorkspace(QStringLiteral("V"), { hostThread(QStringLiteral("X")) },
                QStringLiteral("beacon")) });
    }
    static QList<RemoteChatEntry> conversation()
    {
        // The thought e4 stands between the prompt e3 and its answer e5, so a search back from e5
        // for its prompt has to pass over another kind of entry. e5 comes last, which makes it the
        // row that streamed text lands on, and is the one entry that names a provider.
        return { hostEntry("e1", "user", "Explain the parser"),
            hostEntry("e2", "assistant", "It reads **tokens**."),
            hostEntry("e3", "user", "And the lexer?"), hostEntry("e4", "thought", "thinking"),
            hostEntry("e5", "assistant", "It splits text.", std::nullopt, std::nullopt,
                QStringLiteral("codex")) };
    }

    QVariant role(TranscriptListModel &items, int row, int role)
    {
        return items.data(items.index(row), role);
    }
};

TEST_F(RemoteTranscriptTest, TheListFollowsTheShownTaskRowByRowAndResetsOnlyForAnotherTask)
{
    connectHost();
    auto list = conversation();
    deliver(base(list));
    RemoteTranscriptPresenter presenter;
    presenter.setRemote(m_remote.get());
    TranscriptListModel &items = *presenter.items();
    // In Warning mode the tester logs a broken model contract and does not fail the test, so its
    // findings show up in the output alone.
    QAbstractItemModelTester tester(
        &items, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_EQ(items.rowCount(), 5);
    // A baseline taken after the first fill; the later checks measure conversions relative to it.
    const qsizetype conversions = presenter.source()->conversions();

    // The spies are attached after the first snapshot has filled the list, so that fill is not
    // counted.
    QSignalSpy changed(&items, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&items, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&items, &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(&items, &QAbstractItemModel::modelReset);
    QSignalSpy tail(&items, &TranscriptListModel::tailChanged);

    // Another task's change and another project's: nothing, and nothing converted.
    deliver(base(list, { hostEntry("u1", "user", "elsewhere") }));
    // Keeps u1 from the delivery before and adds x1 in V, so this step differs from the last one
    // by the other project's entry alone.
    auto other = base(list, { hostEntry("u1", "user", "elsewhere") });
    other.workspaces[1].threads[0].entries.append(hostEntry("x1", "user", "far away"));
    deliver(other);
    // Sizes cannot be negative, so a sum of zero proves that none of the five signals fired.
    EXPECT_EQ(changed.size() + inserted.size() + removed.size() + resets.size() + tail.size(), 0);
    EXPECT_EQ(presenter.source()->conversions(), conversions);

    // A streamed chunk: one dataChanged of the last row, one entry converted.
    list.last().text += QStringLiteral(" Then it stops.");
    deliver(base(list));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 4);
    EXPECT_EQ(inserted.size() + removed.size() + resets.size(), 0);
    // The whole snapshot was sent again, yet the count rises by one: e1 to e4 are unchanged and
    // must not be converted a second time.
    EXPECT_EQ(presenter.source()->conversions(), conversions + 1);
    EXPECT_EQ(role(items, 4, TranscriptListModel::TextRole).toString(),
        QStringLiteral("It splits text. Then it stops."));

    // A lone tool call is a row of its own; a like one after it folds both into one group,
    // which replaces that one row.
    list.append(
        hostEntry("t1", "tool", "ls -la", QStringLiteral("Run ls"), QStringLiteral("in_progress")));
    deliver(base(list));
    ASSERT_EQ(items.rowCount(), 6);
    EXPECT_EQ(role(items, 5, TranscriptListModel::ItemIDRole).toString(), QStringLiteral("t1"));
    // Adding t1 left its own signals in the spies. Without clearing them, the counts of one below
    // would not isolate the folding step.
    changed.clear();
    inserted.clear();
    removed.clear();
    list.append(
        hostEntry("t2", "tool", "ls src", QStringLiteral("Run ls"), QStringLiteral("completed")));
    deliver(base(list));
    // Seven entries now give six rows: e1 to e5 at 0 to 4, and the group of t1 and t2 at 5. The
    // row count stays the same, so the removal and the insertion are what show the replacement.
    ASSERT_EQ(items.rowCount(), 6);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(inserted.size(), 1);
    // The group's id is built from its first call, so it differs from the lone row's id "t1".
    EXPECT_EQ(role(items, 5, TranscriptListModel::ItemIDRole).toString(),
        QStringLiteral("tool-group-t1"));
    // This spy was not cleared along the way, so the zero covers every delivery since it was
    // attached.
    EXPECT_EQ(resets.size(), 0);

    // Another task: one reset.
    m_remote->selectThread(QStringLiteral("U"), QStringLiteral("W"));
    // No wait stands between the selection and this check, so the list has to switch tasks within
    // selectThread() itself. U came without entries in the last snapshot, hence no rows.
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(items.rowCount(), 0);
}

TEST_F(RemoteTranscriptTest, TheEndIsFollowedByCountIdAndTextSoALikeEmptyToolCallIsNotMissed)
{
    connectHost();
    QList<RemoteChatEntry> list { hostEntry(
        "t1", "tool", "", QStringLiteral("Read"), QStringLiteral("completed")) };
    deliver(base(list));
    RemoteTranscriptPresenter presenter;
    // The snapshot is already in the model, so binding has to fill the list from it without a
    // further delivery. The spy comes afterwards and misses that first fill.
    presenter.setRemote(m_remote.get());
    QSignalSpy tail(presenter.items(), &TranscriptListModel::tailChanged);
    // A new last entry with the same (empty) text as the one before it.
    list.append(hostEntry("t2", "tool", "", QStringLiteral("Edit"), QStringLiteral("completed")));
    // Comparing the last texts would find "" on both sides and see no change. The entry count
    // going from 1 to 2 and the last id from t1 to t2 are what reveal the new end.
    deliver(base(list));
    EXPECT_EQ(tail.size(), 1);
}

TEST_F(RemoteTranscriptTest, HostRowsNameTheHostsToolsModelAndFiles)
{
    connectHost();
    auto prompt = hostEntry("p1", "user", "Look at these");
    // The three attachments cover the wordings of the detail line: a folder shows no size although
    // it has one, a file shows its size, and an image without a size falls back to the plain text.
    RemoteChatAttachment folder { QStringLiteral("0E3A1C56-0000-4000-8000-000000000001"),
        QStringLiteral("src"), QStringLiteral("/host/atlas/src"), QStringLiteral("directory"),
        std::nullopt, 4096 };
    RemoteChatAttachment file { QStringLiteral("0E3A1C56-0000-4000-8000-000000000002"),
        QStringLiteral("log.txt"), QStringLiteral("/host/log.txt"), QStringLiteral("file"),
        std::nullopt, 1500000 };
    RemoteChatAttachment image { QStringLiteral("0E3A1C56-0000-4000-8000-000000000003"),
        QStringLiteral("shot.png"), QStringLiteral("/host/shot.png"), QStringLiteral("image"),
        QStringLiteral("image/png"), std::nullopt };
    prompt.attachments = QList<RemoteChatAttachment> { folder, file, image };
    // The assistant entries keep the tool calls apart, so these do not fold into a group and land
    // on rows 2, 4 and 6. t1 has neither title nor status, to bring out the fallbacks for both.
    deliver(base({ prompt, hostEntry("a1", "assistant", "Done"),
        hostEntry("t1", "tool", "cat log.txt", std::nullopt, std::nullopt),
        hostEntry("a2", "assistant", "ok"),
        hostEntry("t2", "tool", "x", QStringLiteral("Edit"), QStringLiteral("completed")),
        hostEntry("a3", "assistant", "ok"),
        hostEntry("t3", "tool", "y", QStringLiteral("Build"), QStringLiteral("in_progress")) }));
    RemoteTranscriptPresenter presenter;
    presenter.setRemote(m_remote.get());
    TranscriptListModel &items = *presenter.items();

    QStringList details;
    for (const auto &a : role(items, 0, TranscriptListModel::AttachmentsRole)
                             .value<QList<transcript::TranscriptAttachment>>())
        details << a.detail;
    // Sizes are counted in decimal units: 1500000 / 1000000 gives 1.5 MB.
    EXPECT_EQ(details, (QStringList { "Folder on host", "1.5 MB · Host file", "File on host" }));
    // a1 names no provider. The row then says "Host model" and does not borrow the snapshot's
    // active provider label, which is "Codex".
    EXPECT_EQ(role(items, 1, TranscriptListModel::ProviderNameRole).toString(),
        QStringLiteral("Host model"));

    struct Case
    {
        int row;
        const char *title;
        const char *icon;
        const char *color;
        const char *word;
    };
    // A missing status reads as "Pending" and shares the icon and colour of a call in progress, so
    // the word is what tells rows 2 and 6 apart.
    for (const Case &c : { Case { 2, "Host tool", "wrench.and.screwdriver", "warning", "Pending" },
             Case { 4, "Edit", "checkmark.circle.fill", "acid", "Completed" },
             Case { 6, "Build", "wrench.and.screwdriver", "warning", "In Progress" } }) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(role(items, c.row, TranscriptListModel::ToolTitleRole).toString(),
            QLatin1String(c.title));
        EXPECT_EQ(role(items, c.row, TranscriptListModel::StatusIconRole).toString(),
            QLatin1String(c.icon));
        EXPECT_EQ(role(items, c.row, TranscriptListModel::StatusColorRole).toString(),
            QLatin1String(c.color));
        EXPECT_EQ(role(items, c.row, TranscriptListModel::StatusWordRole).toString(),
            QLatin1String(c.word));
    }
    // Nothing of the host's files is looked up or shown here.
    EXPECT_TRUE(presenter.attachmentLocation(QStringLiteral("/host/log.txt")).isEmpty());
    EXPECT_TRUE(presenter.attachmentImageURL(QStringLiteral("/host/shot.png")).isEmpty());
}

// Collects the labels of action maps in their given order, so a comparison checks the order too.
// With enabledOnly, a map without an "enabled" key is dropped as well, since an absent value
// converts to false.
QStringList actionsOf(const QVariantList &items, bool enabledOnly = false)
{
    QStringList list;
    for (const QVariant &item : items) {
        const QVariantMap map = item.toMap();
        if (!enabledOnly || map.value(QStringLiteral("enabled")).toBool())
            list << map.value(QStringLiteral("label")).toString();
    }
    return list;
}

TEST_F(RemoteTranscriptTest, ActionsRetryTheNearestPromptOnTheHostAndWaitWhileItWorks)
{
    connectHost();
    auto snapshot = base(conversation());
    // The last flag is false for claude and true for the other two, yet the menu below offers
    // Codex alone: claude drops out with its flag off, and "someone" in spite of its flag being
    // on.
    snapshot.providers = QList<kestrove::remote::RemoteProviderDescriptor> {
        { QStringLiteral("codex"), QStringLiteral("Codex"), QStringLiteral("Codex"), {}, {}, {},
            true },
        { QStringLiteral("claude"), QStringLiteral("Claude"), QStringLiteral("Claude"), {}, {}, {},
            false },
        { QStringLiteral("someone"), QStringLiteral("Other"), QStringLiteral("Other"), {}, {}, {},
            true },
    };
    deliver(snapshot);
    RemoteTranscriptPresenter presenter;
    presenter.setRemote(m_remote.get());

    EXPECT_EQ(actionsOf(presenter.actionItems(QStringLiteral("e1"), false)),
        (QStringList { "Copy", "Edit and branch", "Retry on host",
            "Retry with another host provider", "Branch here" }));
    EXPECT_EQ(actionsOf(presenter.actionItems(QStringLiteral("e2"), false)),
        (QStringList { "Copy", "Read aloud", "Retry on host", "Retry with another host provider",
            "Branch here" }));
    // Separators are turned into a dash, so the list comparison checks their position along with
    // the titles.
    QStringList menu;
    for (const QVariant &item : presenter.providerMenu())
        menu << (item.toMap().value(QStringLiteral("separator")).toBool()
                ? QStringLiteral("—")
                : item.toMap().value(QStringLiteral("title")).toString());
    EXPECT_EQ(menu, (QStringList { "Same route", "—", "Retry with Codex" }));

    // The answer after the second prompt retries that prompt, not the first.
    m_transport->sent.clear();
    presenter.retry(QStringLiteral("e5"));
    presenter.retryWith(QStringLiteral("e5"), QStringLiteral("codex"));
    ASSERT_EQ(m_transport->sent.size(), 2);
    for (const auto &e : m_transport->sent) {
        EXPECT_EQ(e.type, QStringLiteral("branch_and_send"));
        // The text is that of e3, found by going back from e5 past the thought e4, while the entry
        // id stays that of the row the retry was asked for.
        EXPECT_EQ(e.text, QStringLiteral("And the lexer?"));
        EXPECT_EQ(e.entryID, QStringLiteral("e5"));
    }
    // A plain retry names no provider; the field is filled when one was picked from the menu.
    EXPECT_FALSE(m_transport->sent[0].providerID);
    EXPECT_EQ(m_transport->sent[1].providerID, QStringLiteral("codex"));

    // While the host works only copy and read-aloud stay usable.
    snapshot.connectionStatus = QStringLiteral("working");
    deliver(snapshot);
    EXPECT_EQ(actionsOf(presenter.actionItems(QStringLiteral("e5"), false), true),
        (QStringList { "Copy", "Read aloud" }));
    // e3 is a prompt, and prompts have no read-aloud action, so copying is all that remains.
    EXPECT_EQ(actionsOf(presenter.actionItems(QStringLiteral("e3"), false), true),
        (QStringList { "Copy" }));
    EXPECT_EQ(presenter.workingLine().title, QStringLiteral("Codex is working on the host…"));
}

TEST_F(
    RemoteTranscriptTest, CopiedMarksAndNavigationReleasesRunOnTheirOwnScheduleAfterTheViewIsGone)
{
    connectHost();
    deliver(base(conversation()));
    // Held by pointer so that the test can destroy the presenter while a timed release is still
    // waiting.
    auto presenter = std::make_unique<RemoteTranscriptPresenter>();
    presenter->setRemote(m_remote.get());

    // Two copies: the first reset clears the mark.
    EXPECT_TRUE(presenter->copyEntry(QStringLiteral("e2")));
    // The Markdown source is copied as it stands, asterisks included.
    EXPECT_EQ(m_clipboard->text(), QStringLiteral("It reads **tokens**."));
    EXPECT_EQ(actionsOf(presenter->actionItems(QStringLiteral("e2"), false)).first(),
        QStringLiteral("Copied"));
    presenter->copyEntry(QStringLiteral("e2"));
    // Both copies scheduled a reset, and both steps run here since the presenter is still alive.
    // The second finds the mark already cleared and has to cope with that.
    EXPECT_EQ(runDeferred(RemoteTranscriptPresenter::kCopiedResetMs), 2);
    EXPECT_TRUE(presenter->copiedEntryIDs().isEmpty());

    // A request set while no list is shown is released 2.4 s after it was set, also once
    // the presenter is gone; a later request is not released by the earlier timer.
    m_remote->setTranscriptNavigation(model::TranscriptNavigationRequest::to(QStringLiteral("e3")));
    const auto first = *m_remote->transcriptNavigation();
    // Destroyed between the two requests: the first release is already scheduled, and the second
    // must get scheduled with no presenter around.
    presenter.reset();
    m_remote->setTranscriptNavigation(model::TranscriptNavigationRequest::to(QStringLiteral("e1")));
    const auto second = *m_remote->transcriptNavigation();
    ASSERT_EQ(m_deferred.size(), 2u);
    // Called directly, because runDeferred() would run both releases together and skip one whose
    // context object is gone. This is the timer of the request for e3; it must leave the newer one
    // for e1 in place.
    m_deferred[0].step();
    EXPECT_EQ(m_remote->transcriptNavigation(), second);
    m_deferred[1].step();
    EXPECT_FALSE(m_remote->transcriptNavigation());
    Q_UNUSED(first);
}

TEST_F(RemoteTranscriptTest, TheMarkdownExportLabelsHostKindsAsTheHostNamesThem)
{
    // Eleven entries give seven sections. Thoughts and tool calls are left out, as are a text of
    // blanks and the kind "User", because kinds are matched by exact case. An assistant's heading
    // is its provider with a capital, "glm" becoming "Glm", or "Assistant" without one. A title
    // that is present replaces the heading of an error or status entry, even when it is empty.
    RemoteThread thread = hostThread(QStringLiteral("T"),
        {
            hostEntry("1", "user", "  Fix it  \n"),
            hostEntry(
                "2", "assistant", "Done", std::nullopt, std::nullopt, QStringLiteral("claude")),
            hostEntry("3", "assistant", "Also", std::nullopt, std::nullopt, QStringLiteral("glm")),
            hostEntry("4", "assistant", "Plain"),
            hostEntry("5", "system", "Stopped"),
            hostEntry("6", "error", "Broke", QStringLiteral("Failure")),
            hostEntry("7", "status", "Quiet", QStringLiteral("")),
            hostEntry("8", "thought", "hmm"),
            hostEntry("9", "tool", "ls"),
            hostEntry("10", "User", "case"),
            hostEntry("11", "user", " \n "),
        },
        QStringLiteral("Parser"));
    // Entry 1 also shows that text is trimmed: "  Fix it  \n" comes out as "Fix it". One newline
    // ends the document.
    EXPECT_EQ(RemoteConversationMarkdown::render(QStringLiteral("atlas"), thread),
        QStringLiteral("# Parser\n\n_Workspace: atlas_\n\n## You\n\nFix it\n\n## "
                       "Claude\n\nDone\n\n## Glm\n\nAlso\n\n"
                       "## Assistant\n\nPlain\n\n## Status\n\nStopped\n\n## Failure\n\nBroke\n\n## "
                       "\n\nQuiet\n"));
    EXPECT_EQ(RemoteConversationMarkdown::render(
                  QString(), hostThread(QStringLiteral("T"), {}, QString())),
        QStringLiteral("# \n"));
    // Without a workspace name the "_Workspace: …_" line is left out, and a thread without entries
    // ends after its heading.
    EXPECT_EQ(RemoteConversationMarkdown::render(
                  std::nullopt, hostThread(QStringLiteral("T"), {}, QStringLiteral("A"))),
        QStringLiteral("# A\n"));
}

TEST_F(RemoteTranscriptTest, TheHeaderAndPermissionCardReadTheSnapshot)
{
    connectHost();
    RemoteTaskPresenter presenter;
    // Bound before a snapshot arrives, so the header has to follow later deliveries and cannot
    // rely on what it read while binding.
    presenter.setRemote(m_remote.get());
    auto snapshot = base(conversation());
    snapshot.routingReason = QString();
    // With a capital letter this is not the isolated mode: the header reads "Shared workspace" and
    // moving stays enabled. The lower-case "isolated" further down is what switches both.
    snapshot.workspaces[0].threads[0].workspaceMode = QStringLiteral("Isolated");
    snapshot.workspaces[0].threads[0].checkpointCount = 0;
    deliver(snapshot);
    EXPECT_EQ(presenter.title(), QStringLiteral("Fix the parser"));
    EXPECT_EQ(presenter.subtitle(), QStringLiteral("Shared workspace"));
    EXPECT_TRUE(presenter.routingReason().isEmpty());
    EXPECT_EQ(presenter.checkpointCount(), 0);
    EXPECT_TRUE(presenter.moveEnabled());
    EXPECT_EQ(presenter.pinTitle(), QStringLiteral("Pin task"));

    snapshot.workspaces[0].threads[0].workspaceMode = QStringLiteral("isolated");
    snapshot.workspaces[0].threads[0].checkpointCount = 1;
    snapshot.workspaces[0].threads[0].isPinned = true;
    snapshot.routingReason = QStringLiteral("Cheapest route");
    // The four options differ in kind, which decides whether a button appears: allow_always is
    // withheld, while reject_always is kept. The remaining buttons follow the order of the
    // options.
    snapshot.permission = kestrove::remote::RemotePermission { 7, QStringLiteral("Run ls"),
        QStringLiteral("ls -la"),
        { { QStringLiteral("a"), QStringLiteral("Allow"), QStringLiteral("allow_once") },
            { QStringLiteral("b"), QStringLiteral("Always"), QStringLiteral("allow_always") },
            { QStringLiteral("c"), QStringLiteral("Reject"), QStringLiteral("reject_once") },
            { QStringLiteral("d"), QStringLiteral("Never"), QStringLiteral("reject_always") } } };
    deliver(snapshot);
    EXPECT_EQ(presenter.subtitle(), QStringLiteral("Isolated worktree"));
    EXPECT_FALSE(presenter.moveEnabled());
    EXPECT_EQ(presenter.routingReason(), QStringLiteral("Cheapest route"));
    EXPECT_EQ(presenter.checkpointCount(), 1);
    EXPECT_EQ(presenter.pinTitle(), QStringLiteral("Unpin task"));
    QStringList buttons;
    for (const auto &b : presenter.permissionButtons())
        buttons << b.name;
    EXPECT_EQ(buttons, (QStringList { "Allow", "Reject", "Never" }));

    presenter.togglePin();
    // Connecting may have sent messages of its own, so the last one is examined and not a fixed
    // index.
    ASSERT_EQ(m_transport->sentTypes().last(), QStringLiteral("set_thread_pinned"));
    // The snapshot says the task is pinned, so toggling asks the host for the opposite, false.
    EXPECT_EQ(m_transport->sent.last().isPinned, false);

    // No task: the header's fallbacks and a disabled menu.
    m_remote->selectThread(QString(), QStringLiteral("V"));
    // V is workspaces[1]; clearing it takes away X, the one task it could show.
    snapshot.workspaces[1].threads.clear();
    deliver(snapshot);
    // The delivered snapshot still names W and T as selected, so the selection is made again after
    // it, with an id that V does not contain. No task can be found for it, which brings out the
    // fallbacks.
    m_remote->selectThread(QStringLiteral("none"), QStringLiteral("V"));
    EXPECT_EQ(presenter.title(), QStringLiteral("Host task"));
    EXPECT_EQ(presenter.subtitle(), QStringLiteral("Shared workspace"));
    EXPECT_FALSE(presenter.menuEnabled());
}

} // namespace
} // namespace kestrove::ui::remote::testing
