/*
 * Exercises the command palette's result list against a model with local projects and a paired
 * host whose transport records sent envelopes. Tests arrange conversations or deliver a host
 * snapshot, set a query, then read rows from the list or run one and check the state of the model,
 * the host side and the panels. The fixture wires one CommandPaletteResults to all three, and it
 * must be wired before any rows are asked for. Rows are identified by string ids such as
 * "message:" or "remote-task:" followed by their origin, so most checks compare ids and order.
 * Actions are fetched as a list that reflects the state at that moment, so tests fetch it again
 * after changing anything.
 */
#include "ModelFixture.h"

#include "engine/DraftsAndNavigation.h"
#include "platform/DesktopWords.h"
#include "platform/MessageSpeechController.h"
#include "ui/common/WindowPanels.h"
#include "ui/palette/CommandPaletteCommands.h"
#include "ui/palette/CommandPaletteResults.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using kestrove::model::AppSection;
using kestrove::model::ChatEntryKind;
using kestrove::ui::palette::CommandPaletteResult;
using kestrove::ui::palette::CommandPaletteResults;

namespace {

// Adds a wired result list to the shared model fixture. The list is given raw pointers to the
// model, the host side and the panels, so those have to outlive it.
class CommandPalette : public kestrove::ui::testing::ModelFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the pointers handed over below come from it.
        ModelFixture::SetUp();
        m_results = std::make_unique<CommandPaletteResults>();
        m_results->setModels(m_model.get(), m_remote.get());
        m_results->setPanels(&m_panels);
    }
    void TearDown() override
    {
        // Destroyed before the base tears down, so the list never holds pointers to a model that
        // is already gone.
        m_results.reset();
        ModelFixture::TearDown();
    }

    QStringList ids() { return idsOf(m_results->results()); }
    // Static and separate from ids() so the host-only lists can be compared the same way as the
    // full one.
    static QStringList idsOf(const QList<CommandPaletteResult> &rows)
    {
        QStringList list;
        for (const auto &row : rows)
            list.append(row.id);
        return list;
    }
    // Collects the category of each row that the model marks as starting a section. A category
    // that comes back after another one is therefore listed twice. Upper-casing happens here, so
    // "Commands" in a row is compared as "COMMANDS".
    QStringList headers()
    {
        QStringList list;
        const auto &rows = m_results->results();
        for (int i = 0; i < rows.size(); ++i) {
            if (m_results->data(m_results->index(i), CommandPaletteResults::HeaderRole).toBool())
                list.append(rows.at(i).category.toUpper());
        }
        return list;
    }
    const CommandPaletteResult *row(const QString &id)
    {
        for (const auto &r : m_results->results()) {
            if (r.id == id)
                return &r;
        }
        return nullptr;
    }

    kestrove::ui::common::WindowPanels m_panels;
    std::unique_ptr<CommandPaletteResults> m_results;
};

// Counts backwards from now: at(5) is older than at(1). Each call reads the clock again, so two
// calls with the same argument can differ slightly and should not be relied on as an exact tie.
QDateTime at(int minutesAgo)
{
    return QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
}

} // namespace

// The pin command exists for projects other than General and sits at index 2, pushing "Stop
// current task" from 2 to 3 and the total from 20 to 21.
TEST_F(CommandPalette, CommandTableHasTwentyRowsForGeneralAndPinsAnyOtherProject)
{
    m_model->selectWorkspace(generalID());
    auto actions = m_results->actions();
    EXPECT_EQ(actions.size(), 20);
    EXPECT_EQ(actions.at(2).title, QStringLiteral("Stop current task"));

    const QUuid website = addProject(QStringLiteral("Website"));
    m_model->selectWorkspace(website);
    // The earlier list was built while General was selected, so it has to be fetched again to see
    // the new row.
    actions = m_results->actions();
    ASSERT_EQ(actions.size(), 21);
    EXPECT_EQ(actions.at(2).title, QStringLiteral("Pin current project"));
    EXPECT_EQ(
        actions.at(2).detail, QStringLiteral("Keep Website near the top of the project list."));
    EXPECT_EQ(actions.at(2).icon, QStringLiteral("pin"));
    EXPECT_EQ(actions.at(3).title, QStringLiteral("Stop current task"));
    EXPECT_TRUE(actions.at(0).accent);
    EXPECT_FALSE(actions.at(1).accent);
    EXPECT_EQ(actions.at(0).shortcut, QStringLiteral("Ctrl+N"));

    // Performing the action changes the model, but the title in this copy stays "Pin"; the toggled
    // wording shows up in the next fetch.
    actions.at(2).perform();
    EXPECT_TRUE(m_model->selectedWorkspace()->isPinned);
    actions = m_results->actions();
    EXPECT_EQ(actions.at(2).title, QStringLiteral("Unpin current project"));
    EXPECT_EQ(
        actions.at(2).detail, QStringLiteral("Keep Website in its normal alphabetical position."));
}

// Running the refresh command has two effects: one envelope goes to the host, and the app moves to
// the remote section.
TEST_F(CommandPalette, RefreshPairedMacSendsOneRefreshEnvelope)
{
    connectHost();
    const auto actions = m_results->actions();
    const auto refresh = std::find_if(actions.begin(), actions.end(), [](const auto &a) {
        // The expected title goes through say() as well, so the lookup follows whatever wording
        // the platform mapping gives instead of a fixed literal.
        return a.title
            == kestrove::platform::DesktopWords::say(QStringLiteral("Refresh paired Mac"));
    });
    ASSERT_NE(refresh, actions.end());
    EXPECT_EQ(refresh->icon, QStringLiteral("arrow.clockwise"));
    EXPECT_TRUE(refresh->enabled);
    refresh->perform();
    // Stops here on any other count, since first() below needs an element.
    ASSERT_EQ(m_transport->sent.size(), 1);
    const auto &sent = m_transport->sent.first();
    EXPECT_EQ(sent.type, QStringLiteral("refresh"));
    EXPECT_EQ(sent.version, 1);
    EXPECT_TRUE(kestrove::model::parseUuid(sent.id).has_value());
    // The id must parse as a UUID and also be in upper case, which parsing alone would not show.
    EXPECT_EQ(sent.id, sent.id.toUpper());
    // Fields that belong to other commands stay unset rather than being sent with a default; a pin
    // envelope, by contrast, fills both of these.
    EXPECT_FALSE(sent.workspaceID.has_value());
    EXPECT_FALSE(sent.isPinned.has_value());
    EXPECT_EQ(m_model->selectedSection(), AppSection::remote);
}

// connectHost() is not called here, so the host side has to refuse: nothing reaches the transport
// and the reason is left in errorMessage().
TEST_F(CommandPalette, DisconnectedHostRefusesCommands)
{
    m_remote->send(kestrove::remote::RemoteEnvelope::make(QStringLiteral("refresh")));
    EXPECT_TRUE(m_transport->sent.isEmpty());
    EXPECT_EQ(m_remote->errorMessage(),
        kestrove::platform::DesktopWords::say(
            QStringLiteral("Reconnect to the host Mac before sending commands.")));
    // Without a connection the command's title is "Reconnect paired Mac" instead of "Refresh
    // paired Mac", and the row stays in the table but disabled.
    const auto actions = m_results->actions();
    EXPECT_TRUE(std::any_of(actions.begin(), actions.end(), [](const auto &a) {
        return a.title
            == kestrove::platform::DesktopWords::say(QStringLiteral("Reconnect paired Mac"))
            && !a.enabled;
    }));
}

// Review needs a permission mode change as well as a send, so being able to send is not enough to
// enable it.
TEST_F(CommandPalette, ReviewRunsOnlyWhenReviewModeCanHold)
{
    m_changedFiles = 2;
    const QUuid project = addProject(QStringLiteral("api"));
    m_model->selectWorkspace(project);
    // The git snapshot arrives some time after the project is selected, so the test waits for it
    // before looking at the command.
    ASSERT_TRUE(
        kestrove::testing::waitUntil([&] { return !m_model->gitSnapshot().files.isEmpty(); }));
    // Fetches the table on each call and returns a copy, so every use sees the enabled state for
    // the model as it is then.
    auto review = [&] {
        for (const auto &a : m_results->actions()) {
            if (a.title == QLatin1String("Review current changes"))
                return a;
        }
        return kestrove::ui::palette::CommandPaletteAction {};
    };
    EXPECT_TRUE(review().enabled);
    // Imagine working: sending is possible, changing the mode is not.
    m_model->setImagineState(kestrove::model::ConnectionState::working());
    ASSERT_TRUE(m_model->canSend());
    ASSERT_FALSE(m_model->canChangePermissionMode());
    EXPECT_FALSE(review().enabled);
    const auto before = m_model->selectedThread()->entries.size();
    auto action = review();
    // Calls the disabled action directly, which shows that the action itself holds back: the mode
    // remains build and no entry is added to the conversation.
    action.perform();
    EXPECT_EQ(m_model->workflowMode(), kestrove::model::TaskWorkflowMode::build);
    EXPECT_EQ(m_model->selectedThread()->entries.size(), before);
}

// The first command gets a section of its own above the recent conversations, and the remaining
// commands follow them, which is why COMMANDS appears twice.
TEST_F(CommandPalette, EmptyQueryListsFirstCommandRecentThenCommands)
{
    m_model->selectWorkspace(generalID());
    // Given oldest first, so finding "two" ahead of "one" below proves that the list sorts by time
    // rather than keeping the given order.
    setThreads(generalID(),
        { thread(QStringLiteral("one"), at(5)), thread(QStringLiteral("two"), at(1)) });
    m_results->appear();
    // Stays alive until the test ends, so it also checks the model's signals and indexes while the
    // query changes further down.
    QAbstractItemModelTester tester(m_results.get());
    EXPECT_EQ(headers(),
        (QStringList {
            QStringLiteral("COMMANDS"), QStringLiteral("RECENT"), QStringLiteral("COMMANDS") }));
    const auto &rows = m_results->results();
    EXPECT_EQ(rows.at(0).id, QStringLiteral("command:New chat"));
    EXPECT_EQ(rows.at(1).title, QStringLiteral("two"));
    EXPECT_EQ(rows.at(2).title, QStringLiteral("one"));
    EXPECT_EQ(m_results->selectedResultID(), QStringLiteral("command:New chat"));

    // A query of spaces lists the same rows.
    m_results->setQuery(QStringLiteral("   "));
    m_results->refresh();
    EXPECT_EQ(headers().size(), 3);
}

// The categories have a fixed order whatever the dates. Locally, a conversation with matching
// messages still gets its own task row when its title matches, unlike on the host.
TEST_F(CommandPalette, SearchListsMessagesNewestFirstThenTasksProjectsAndCommands)
{
    const QUuid project = addProject(QStringLiteral("needle-project"));
    // Puts the match at character 100 of 307, far enough from both ends that the excerpt has to be
    // cut on each side.
    const QString long100 = QString(100, QLatin1Char('x')) + QStringLiteral("needle ")
        + QString(200, QLatin1Char('y'));
    setThreads(project,
        {
            thread(QStringLiteral("needle task"), at(30),
                {
                    entry(ChatEntryKind::user, QStringLiteral("old needle"), at(40)),
                    entry(ChatEntryKind::assistant, long100, at(20)),
                    entry(ChatEntryKind::thought, QStringLiteral("needle thought"), at(10)),
                    entry(ChatEntryKind::tool, QStringLiteral("needle tool"), at(10)),
                }),
        });
    m_results->appear();
    m_results->setQuery(QStringLiteral("  needle  "));
    m_results->refresh();
    const auto &rows = m_results->results();
    ASSERT_GE(rows.size(), 4);
    EXPECT_EQ(rows.at(0).category, QStringLiteral("Messages"));
    EXPECT_EQ(rows.at(0).icon, QStringLiteral("sparkles"));
    // The excerpt starts 45 characters before the match (100 - 45 = 55) and runs for 160, ending
    // at 215 of 307. Text is left out at both ends, hence two ellipses; the short "old needle"
    // below gets none.
    EXPECT_EQ(rows.at(0).detail,
        QStringLiteral("\u2026") + long100.mid(55, 160) + QStringLiteral("\u2026"));
    EXPECT_EQ(rows.at(1).category, QStringLiteral("Messages"));
    EXPECT_EQ(rows.at(1).detail, QStringLiteral("old needle"));
    EXPECT_EQ(rows.at(2).category, QStringLiteral("Tasks"));
    EXPECT_EQ(rows.at(3).category, QStringLiteral("Projects"));
    EXPECT_TRUE(rows.at(3).detail.endsWith(QStringLiteral("needle-project")));
    for (int i = 4; i < rows.size(); ++i)
        EXPECT_EQ(rows.at(i).category, QStringLiteral("Commands"));
    EXPECT_EQ(m_results->selectedResultID(), rows.at(0).id);
}

// Opening a message hit closes the palette, switches to chat, selects the conversation and asks
// the transcript to go to the matching entry.
TEST_F(CommandPalette, ReturnOpensTheHitsEntryAndLeavesImagineForChat)
{
    const QUuid project = addProject(QStringLiteral("api"));
    const auto hit = entry(ChatEntryKind::user, QStringLiteral("find the needle"), at(3));
    const auto target = thread(QStringLiteral("target"), at(3), { hit });
    // The conversation without a match is the newer one, so simply opening the most recent one
    // would fail the test.
    setThreads(project, { thread(QStringLiteral("other"), at(1)), target });
    m_model->setSelectedSection(AppSection::imagine);
    m_panels.setCommandPaletteVisible(true);
    m_results->appear();
    m_results->setQuery(QStringLiteral("needle"));
    // No refresh() comes between the query and this call, so it has to act on the rows for
    // "needle" and not on those appear() listed.
    m_results->runSelectedResult();
    EXPECT_FALSE(m_panels.commandPaletteVisible());
    EXPECT_EQ(m_model->selectedSection(), AppSection::chat);
    EXPECT_EQ(m_model->selectedThreadID(), target.id);
    ASSERT_TRUE(m_model->transcriptNavigation().has_value());
    EXPECT_EQ(m_model->transcriptNavigation()->entryID, hit.id);
}

// Entry ids can repeat between conversations of one project, while row ids must be unique for
// selection. Both colliding rows get the conversation id appended, the first as well as the
// second.
TEST_F(CommandPalette, RepeatedEntryIDsGetTheirConversationAppended)
{
    const QUuid project = addProject(QStringLiteral("api"));
    const auto a = thread(QStringLiteral("a"), at(3),
        { entry(
            ChatEntryKind::user, QStringLiteral("shared needle"), at(3), QStringLiteral("E1")) });
    const auto b = thread(QStringLiteral("b"), at(2),
        { entry(
            ChatEntryKind::user, QStringLiteral("shared needle"), at(2), QStringLiteral("E1")) });
    setThreads(project, { a, b });
    m_results->setQuery(QStringLiteral("shared"));
    const QStringList list = ids();
    const QString base
        = QStringLiteral("message:") + kestrove::model::uuidText(project) + QStringLiteral(":E1");
    EXPECT_TRUE(list.contains(base + QLatin1Char(':') + kestrove::model::uuidText(a.id)));
    EXPECT_TRUE(list.contains(base + QLatin1Char(':') + kestrove::model::uuidText(b.id)));
    // Covers every row in the list, not just the two messages: a duplicate anywhere would make the
    // set smaller than the list.
    EXPECT_EQ(QSet<QString>(list.begin(), list.end()).size(), list.size());
}

// Selection moves between enabled rows, stops at the first one instead of wrapping round, and
// ignores hovering over a disabled row.
TEST_F(CommandPalette, KeyboardSkipsDisabledRowsAndEscapeRunsNothing)
{
    // No project selected: "New chat" is disabled, so the first enabled row leads.
    m_model->selectExecution(std::nullopt, std::nullopt);
    m_results->appear();
    const auto &rows = m_results->results();
    ASSERT_FALSE(rows.at(0).enabled);
    QString firstEnabled;
    QString secondEnabled;
    for (const auto &r : rows) {
        if (!r.enabled)
            continue;
        if (firstEnabled.isEmpty())
            firstEnabled = r.id;
        else if (secondEnabled.isEmpty())
            secondEnabled = r.id;
    }
    EXPECT_EQ(m_results->selectedResultID(), firstEnabled);
    m_results->moveSelection(-1);
    EXPECT_EQ(m_results->selectedResultID(), firstEnabled);
    m_results->moveSelection(1);
    EXPECT_EQ(m_results->selectedResultID(), secondEnabled);
    m_results->hover(rows.at(0).id); // disabled: no highlight
    EXPECT_EQ(m_results->selectedResultID(), secondEnabled);

    const auto workspaces = m_model->workspaces();
    m_panels.setCommandPaletteVisible(true);
    m_results->dismiss();
    EXPECT_FALSE(m_panels.commandPaletteVisible());
    // Dismissing changes panel visibility alone; unchanged projects and section show that the
    // highlighted row was not run.
    EXPECT_EQ(m_model->workspaces(), workspaces);
    EXPECT_EQ(m_model->selectedSection(), AppSection::chat);
}

namespace {

// Builds a host with two projects. T1 has a matching message and a matching title, T2 is archived,
// and T3 matches through nothing but its project's name, "needle docs".
kestrove::remote::RemoteSnapshot hostSnapshot()
{
    using namespace kestrove::remote;
    RemoteSnapshot snapshot;
    snapshot.hostName = QStringLiteral("Studio");
    RemoteWorkspace web;
    web.id = QStringLiteral("W1");
    web.name = QStringLiteral("Website");
    RemoteWorkspace docs;
    docs.id = QStringLiteral("W2");
    docs.name = QStringLiteral("needle docs");
    auto threadOf = [](const QString &id, const QString &title, int minutesAgo) {
        RemoteThread thread;
        thread.id = id;
        thread.title = title;
        thread.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        return thread;
    };
    RemoteThread withMessage = threadOf(QStringLiteral("T1"), QStringLiteral("needle title"), 5);
    RemoteChatEntry message;
    message.id = QStringLiteral("E1");
    message.kind = QStringLiteral("assistant");
    message.text = QStringLiteral("the needle is here");
    message.provider = QStringLiteral("claude");
    message.createdAt = withMessage.updatedAt;
    withMessage.entries.append(message);
    // Copied from the message, so its text contains the search word too; its kind is the one thing
    // that can keep it out of the results.
    RemoteChatEntry tool = message;
    tool.id = QStringLiteral("E2");
    tool.kind = QStringLiteral("tool");
    withMessage.entries.append(tool);
    // Not a provider name the test expects anywhere: the row for T1's message must show claude,
    // taken from the message itself.
    withMessage.preferredProvider = QStringLiteral("nonsense");
    // One minute old, so it would lead the recent list if archived conversations were not filtered
    // out.
    RemoteThread archived = threadOf(QStringLiteral("T2"), QStringLiteral("archived"), 1);
    archived.isArchived = true;
    web.threads = { withMessage, archived };
    docs.threads = { threadOf(QStringLiteral("T3"), QStringLiteral("plain"), 10) };
    snapshot.workspaces = { web, docs };
    return snapshot;
}

} // namespace

// Checks the host-only lists first, then that running a host row opens it in the remote section
// and that the pin command follows the selection there.
TEST_F(CommandPalette, HostRowsComeAfterLocalOnesAndOpenOnTheHost)
{
    connectHost();
    deliverSnapshot(hostSnapshot());
    // Empty query: the host's recent tasks leave archived conversations out.
    const QStringList recent = idsOf(m_results->remoteRecentResults());
    EXPECT_EQ(recent,
        (QStringList {
            QStringLiteral("remote-recent:W1:T1"), QStringLiteral("remote-recent:W2:T3") }));

    m_results->setQuery(QStringLiteral("needle"));
    const auto hosts = m_results->remoteSearchResults();
    ASSERT_EQ(hosts.size(), 2);
    EXPECT_EQ(hosts.at(0).id, QStringLiteral("remote-message:W1:T1:E1"));
    EXPECT_EQ(hosts.at(0).detail, QStringLiteral("Website \u00b7 the needle is here"));
    EXPECT_EQ(hosts.at(0).provider, kestrove::model::AgentProvider::claude);
    // A matching message keeps its conversation from being a task hit; a project name match
    // makes one for a conversation without matching messages.
    EXPECT_EQ(hosts.at(1).id, QStringLiteral("remote-task:W2:T3"));
    EXPECT_EQ(hosts.at(1).detail, QStringLiteral("Studio \u00b7 needle docs"));
    EXPECT_FALSE(hosts.at(1).provider.has_value());

    m_results->runResult(QStringLiteral("remote-message:W1:T1:E1"));
    EXPECT_EQ(m_model->selectedSection(), AppSection::remote);
    EXPECT_EQ(m_remote->selectedThreadID(), QStringLiteral("T1"));
    ASSERT_TRUE(m_remote->transcriptNavigation().has_value());
    EXPECT_EQ(m_remote->transcriptNavigation()->entryID, QStringLiteral("E1"));
    // The tool entry is left out of search but still belongs to the opened transcript, so both
    // entries are present.
    EXPECT_EQ(m_remote->entries().size(), 2);

    // The host project is selected and not General: the pin command acts on the host.
    const auto actions = m_results->actions();
    ASSERT_EQ(actions.at(2).title, QStringLiteral("Pin current project"));
    EXPECT_EQ(actions.at(2).detail,
        kestrove::platform::DesktopWords::say(
            QStringLiteral("Keep Website near the top of the paired Mac project list.")));
    // Drops whatever earlier steps sent, so the count below covers the pin command alone.
    m_transport->sent.clear();
    actions.at(2).perform();
    ASSERT_EQ(m_transport->sent.size(), 1);
    EXPECT_EQ(m_transport->sent.first().type, QStringLiteral("set_workspace_pinned"));
    EXPECT_EQ(m_transport->sent.first().workspaceID, QStringLiteral("W1"));
    EXPECT_EQ(m_transport->sent.first().isPinned, true);
}

// A host with more matching messages than the list holds: the newest 48, ties in their
// order on the host, whatever order the conversations were searched in.
TEST_F(CommandPalette, HostSearchKeepsTheNewestMessagesInHostOrder)
{
    using namespace kestrove::remote;
    connectHost();
    RemoteSnapshot snapshot;
    snapshot.hostName = QStringLiteral("Studio");
    // A fixed time instead of the clock, so entries given the same minute tie exactly.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    struct Expected
    {
        qint64 date;
        int workspace;
        int thread;
        int entry;
        QString id;
    };
    QList<Expected> expected;
    for (int w = 0; w < 3; ++w) {
        RemoteWorkspace workspace;
        workspace.id = QStringLiteral("W%1").arg(w);
        workspace.name = QStringLiteral("project %1").arg(w);
        for (int t = 0; t < 8; ++t) {
            RemoteThread thread;
            thread.id = QStringLiteral("T%1").arg(t);
            thread.title = QStringLiteral("conversation");
            // The same for every conversation, so it says nothing about which one holds the newest
            // messages.
            thread.updatedAt = base;
            for (int e = 0; e < 12; ++e) {
                RemoteChatEntry entry;
                entry.id = QStringLiteral("E%1").arg(e);
                // Entries 3, 7 and 11 are tools and the odd ones contain the word, leaving 1, 5
                // and 9 as hits: 3 per conversation, 72 over 3 projects of 8.
                entry.kind = e % 4 == 3 ? QStringLiteral("tool") : QStringLiteral("user");
                entry.text = e % 2 ? QStringLiteral("a needle here") : QStringLiteral("hay");
                // Spreads the messages over seven minutes so that every conversation mixes old and
                // new hits. Minutes 6 to 3 hold 41 hits and minute 2 holds 11, so the limit of 48
                // falls inside a tie and host order decides which 7 of those stay.
                entry.createdAt = base.addSecs(60 * ((e + t * 3 + w) % 7));
                thread.entries.append(entry);
                if (entry.kind == u"user" && e % 2)
                    expected.append({ entry.createdAt.toMSecsSinceEpoch(), w, t, e,
                        QStringLiteral("remote-message:W%1:T%2:E%3").arg(w).arg(t).arg(e) });
            }
            workspace.threads.append(thread);
        }
        snapshot.workspaces.append(workspace);
    }
    deliverSnapshot(snapshot);
    // Must be stable: hits were appended in project, conversation and entry order, and the
    // comparison looks at the date alone, so ties keep that order.
    std::stable_sort(expected.begin(), expected.end(),
        [](const Expected &a, const Expected &b) { return a.date > b.date; });
    QStringList newest;
    for (qsizetype i = 0; i < std::min<qsizetype>(48, expected.size()); ++i)
        newest << expected.at(i).id;
    // Makes sure the limit really cuts something off; with 48 hits or fewer the test would prove
    // nothing about it.
    ASSERT_GT(expected.size(), 48);
    // Each query matches the same messages, so the answer must not change as the word grows. "n"
    // also occurs in the title "conversation", but every conversation has a matching message, so
    // no task rows join the list.
    for (const char *query : { "n", "ne", "needle" }) {
        m_results->setQuery(QString::fromLatin1(query));
        EXPECT_EQ(idsOf(m_results->remoteSearchResults()), newest) << query;
    }
}
