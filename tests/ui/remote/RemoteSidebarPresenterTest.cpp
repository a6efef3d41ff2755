/*
 * Drives the sidebar presenter and the pairing presenter against a fake transport, and reads the
 * results back through their getters, list models and signal counts. Connection states and
 * snapshots go in through the transport, pass through the remote model and come out as presenter
 * text, rows and row signals. User actions go the other way and are checked as the envelopes left
 * in the transport's sent list. The tests connect the host before they deliver a snapshot, and
 * take references to the list models that must stay valid while later snapshots change their rows.
 */
#include "RemoteSnapshots.h"

#include "platform/DesktopWords.h"
#include "ui/palette/ModelFixture.h"
#include "ui/remote/RemotePairingPresenter.h"
#include "ui/remote/RemoteSidebarPresenter.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace kestrove::ui::testing;
using kestrove::remote::MacRemoteConnectionState;
using kestrove::remote::MacRemoteRoute;
using kestrove::remote::RemoteSnapshot;
using kestrove::ui::remote::RemotePairingPresenter;
using kestrove::ui::remote::RemoteProjectListModel;
using kestrove::ui::remote::RemoteSidebarListModel;
using kestrove::ui::remote::RemoteSidebarPresenter;
using kestrove::ui::remote::RemoteTaskListModel;

namespace {

// Joins a presenter to the base fixture's remote model. The presenter is a member of the derived
// class, so it is destroyed before the members of the base fixture, among them the remote it was
// given.
class RemoteSidebar : public ModelFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first: the next line hands over the remote that the base
        // fixture holds.
        ModelFixture::SetUp();
        m_presenter.setRemote(m_remote.get());
    }

    QStringList sentTypes() const
    {
        // Gives the envelope types in sending order. The transport keeps adding to its list, so a
        // test clears it just before the action whose messages it wants to see alone.
        QStringList types;
        for (const auto &e : m_transport->sent)
            types << e.type;
        return types;
    }

    static QStringList column(const QAbstractItemModel &model, int role)
    {
        // Reads one role from top to bottom as text, so that a whole column compares with one
        // list. A boolean role comes out as "true" or "false", which is how the expanded flags are
        // compared below.
        QStringList list;
        for (int i = 0; i < model.rowCount(); ++i)
            list << model.data(model.index(i, 0), role).toString();
        return list;
    }

    RemoteSidebarPresenter m_presenter;
};

} // namespace

TEST_F(RemoteSidebar, HeaderAndFooterFollowTheLink)
{
    // The expected text goes through the same wording function as the presenter's, so the check
    // holds for whatever words that function gives on the platform the test runs on.
    EXPECT_EQ(
        m_presenter.hostTitle(), kestrove::platform::DesktopWords::say(QStringLiteral("Host Mac")));
    EXPECT_EQ(m_presenter.connectionLabel(), QStringLiteral("Not connected"));
    EXPECT_FALSE(m_presenter.hasSnapshot());
    connectHost();
    EXPECT_EQ(m_presenter.hostTitle(), QStringLiteral("Studio"));
    EXPECT_EQ(m_presenter.routeBadge(), QStringLiteral("LAN"));
    EXPECT_EQ(m_presenter.footerSymbol(), QStringLiteral("lock.fill"));
    // A posted state need not have reached the presenter when this call returns, so the test waits
    // for the badge to change before it reads the other values.
    m_transport->postState(MacRemoteConnectionState::connected(MacRemoteRoute::relay));
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return m_presenter.routeBadge() == u"RELAY"; }));
    EXPECT_EQ(m_presenter.connectionLabel(), QStringLiteral("Secure internet relay"));
    EXPECT_EQ(m_presenter.dotColor(), QStringLiteral("acid"));

    // The snapshot carries its own host name, which replaces the "Studio" shown since connecting.
    // Its only project, Atlas, becomes the target for a new task.
    deliverSnapshot(hostSnapshot(
        { hostProject(QStringLiteral("Atlas"), { hostThread(QStringLiteral("t"), 1) }) },
        QStringLiteral("Big Host")));
    EXPECT_EQ(m_presenter.hostTitle(), QStringLiteral("Big Host"));
    EXPECT_TRUE(m_presenter.newTaskEnabled());
    EXPECT_EQ(m_presenter.newTaskTarget(), QStringLiteral("Atlas"));

    // Emptied so that the size check below counts the refresh alone. The request names no
    // workspace, so it asks for the host as a whole.
    m_transport->sent.clear();
    m_presenter.refresh();
    ASSERT_EQ(m_transport->sent.size(), 1);
    EXPECT_EQ(m_transport->sent.first().type, QStringLiteral("refresh"));
    EXPECT_FALSE(m_transport->sent.first().workspaceID.has_value());

    // A dropped link keeps the last snapshot, without the badge and New task.
    m_transport->postState(MacRemoteConnectionState::reconnecting(QStringLiteral("socket closed")));
    // Once connected() turns false the rest is read without further waiting: badge, label, dot,
    // symbol and the New task flag must change along with it.
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return !m_presenter.connected(); }));
    EXPECT_TRUE(m_presenter.hasSnapshot());
    EXPECT_EQ(m_presenter.routeBadge(), QString());
    EXPECT_EQ(m_presenter.connectionLabel(), QStringLiteral("Reconnecting\u2026"));
    EXPECT_EQ(m_presenter.dotColor(), QStringLiteral("warning"));
    EXPECT_EQ(m_presenter.footerSymbol(), QStringLiteral("link"));
    EXPECT_FALSE(m_presenter.newTaskEnabled());
    // The project row stays although the link is gone, because the rows come from the kept
    // snapshot and not from the connection state.
    EXPECT_EQ(m_presenter.projectList()->count(), 1);
}

TEST_F(RemoteSidebar, ProjectsAndRowsFollowSnapshotsWithRowSignals)
{
    connectHost();
    // The General project is told by its flag, which puts it first in the list below; the host
    // sends it third.
    auto general = hostProject(QStringLiteral("General"), { hostThread(QStringLiteral("g"), 1) });
    general.isGeneral = true;
    auto first = hostThread(
        QStringLiteral("First"), 10, { hostEntry(QStringLiteral("user"), QStringLiteral("x"), 1) });
    // Second has no entries, which gives the "Ready to start" line checked below, and two queued
    // prompts, which give the count of 2. Its time of 20 puts it above First, at 10.
    auto second = hostThread(QStringLiteral("Second"), 20);
    second.queuedPrompts = { { QStringLiteral("Q1"), QStringLiteral("q"), at(0) },
        { QStringLiteral("Q2"), QStringLiteral("q"), at(0) } };
    auto atlas = hostProject(QStringLiteral("Atlas"), { first, second });
    // The host's order is mixed on purpose: Project 10, Atlas, General, project 2. The rows must
    // come out as General, Atlas, project 2, Project 10, with case ignored and 2 before 10 by
    // value. Later lines use workspaces[1] for Atlas, which is its place in this list.
    auto snapshot = hostSnapshot({ hostProject(QStringLiteral("Project 10")), atlas, general,
        hostProject(QStringLiteral("project 2")) });
    deliverSnapshot(snapshot);

    RemoteProjectListModel &projects = *m_presenter.projectList();
    // The tester listens to the model from here on and checks that its row signals agree with its
    // row counts and indexes, so each later snapshot tests the model's contract as well as its
    // content.
    QAbstractItemModelTester projectTester(&projects);
    EXPECT_EQ(column(projects, RemoteProjectListModel::NameRole),
        (QStringList { "General", "Atlas", "project 2", "Project 10" }));
    EXPECT_EQ(column(projects, RemoteProjectListModel::ExpandedRole),
        (QStringList { "false", "false", "false", "false" }));

    // This reference is used until the end of the test, over more than twenty snapshots. The
    // presenter has to update the same model for a project in place; a new model per snapshot
    // would leave the reference and the spies on the old one.
    RemoteTaskListModel &tasks = *m_presenter.tasks(atlas.id, false);
    QAbstractItemModelTester taskTester(&tasks);
    EXPECT_EQ(column(tasks, RemoteTaskListModel::TitleRole), (QStringList { "Second", "First" }));
    EXPECT_EQ(column(tasks, RemoteTaskListModel::SecondLineRole).first(),
        QStringLiteral("Ready to start"));
    EXPECT_EQ(tasks.data(tasks.index(0), RemoteTaskListModel::QueuedCountRole).toInt(), 2);
    EXPECT_EQ(column(tasks, RemoteTaskListModel::StatusRole), (QStringList { "dot", "dot" }));

    // A task selected from elsewhere opens its project once; closed again, it stays closed.
    m_remote->selectThread(first.id, atlas.id);
    EXPECT_TRUE(projects.isExpanded(atlas.id));
    // The task stays selected when its project is closed, so the next snapshot arrives with the
    // same selection. Only a change of selection may open the project, or a user could not keep it
    // closed.
    projects.setExpanded(atlas.id, false);
    deliverSnapshot(snapshot);
    EXPECT_FALSE(projects.isExpanded(atlas.id));

    // Flags hold across twenty snapshots.
    projects.setExpanded(atlas.id, true);
    projects.setShowArchived(atlas.id, true);
    m_presenter.setSearchText(QStringLiteral("zzz"));
    for (int i = 0; i < 20; ++i) {
        // A new time makes each snapshot differ from the one before, so none equals its
        // predecessor while the projects and tasks stay the same.
        snapshot.generatedAt = at(100 + i);
        deliverSnapshot(snapshot);
    }
    EXPECT_TRUE(projects.isExpanded(atlas.id));
    EXPECT_TRUE(projects.showsArchived(atlas.id));
    EXPECT_EQ(m_presenter.searchText(), QStringLiteral("zzz"));
    // Ends the search before the signals are counted, so that the next part runs with the plain
    // lists.
    m_presenter.setSearchText({});

    // One task changing: its row moves and changes, nothing is reset.
    QSignalSpy resets(&tasks, &QAbstractItemModel::modelReset);
    QSignalSpy moves(&tasks, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserts(&tasks, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&tasks, &QAbstractItemModel::dataChanged);
    QSignalSpy projectResets(&projects, &QAbstractItemModel::modelReset);
    // First's time goes from 10 to 30 and passes Second's 20, so its row moves from 1 to 0: one
    // move. The new title, status and second line belong to the same row and must share one
    // dataChanged signal.
    snapshot.workspaces[1].threads[0].updatedAt = at(30);
    snapshot.workspaces[1].threads[0].title = QStringLiteral("First, renamed");
    snapshot.activities = QList { hostActivity(snapshot.workspaces[1],
        snapshot.workspaces[1].threads[0], QStringLiteral("waitingApproval")) };
    deliverSnapshot(snapshot);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(projectResets.count(), 0);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(column(tasks, RemoteTaskListModel::TitleRole),
        (QStringList { "First, renamed", "Second" }));
    EXPECT_EQ(tasks.data(tasks.index(0), RemoteTaskListModel::StatusRole).toString(),
        QStringLiteral("approval"));
    EXPECT_EQ(tasks.data(tasks.index(0), RemoteTaskListModel::SecondLineRole).toString(),
        QStringLiteral("Needs approval"));
    EXPECT_EQ(tasks.data(tasks.index(0), RemoteTaskListModel::SecondLineToneRole).toString(),
        QStringLiteral("warning"));

    // A run waiting for approval blocks move, archive and delete, not rename or pin.
    const QVariantMap menu = m_presenter.threadMenu(first.id, atlas.id);
    EXPECT_FALSE(menu.value("moveEnabled").toBool());
    EXPECT_FALSE(menu.value("archiveEnabled").toBool());
    EXPECT_FALSE(menu.value("deleteEnabled").toBool());
    EXPECT_TRUE(menu.value("showsPin").toBool());
    // Four projects less the task's own leave three destinations. They come in name order,
    // General, project 2, Project 10, and the General project is shown under the label "General
    // chats".
    const QVariantList destinations = menu.value("moveDestinations").toList();
    ASSERT_EQ(destinations.size(), 3);
    EXPECT_EQ(
        destinations.first().toMap().value("label").toString(), QStringLiteral("General chats"));
    EXPECT_EQ(destinations.at(1).toMap().value("label").toString(), QStringLiteral("project 2"));
    // While First waits for approval, archiving is off for its whole project too, though the title
    // for the question is still given. The General project has no menu at all.
    EXPECT_EQ(m_presenter.projectMenu(atlas.id).value("archiveEnabled").toBool(), false);
    EXPECT_EQ(m_presenter.projectMenu(atlas.id).value("archiveTitle").toString(),
        QStringLiteral("Archive conversations in Atlas?"));
    EXPECT_FALSE(m_presenter.projectMenu(general.id).value("hasMenu").toBool());

    m_transport->sent.clear();
    // The delete must send nothing, since First still waits for approval. That is why the list
    // below holds two types for three calls.
    m_presenter.deleteThread(first.id, atlas.id);
    m_presenter.togglePin(second.id, atlas.id);
    m_presenter.moveThread(second.id, atlas.id, general.id);
    ASSERT_EQ(sentTypes(), (QStringList { "set_thread_pinned", "move_thread" }));
    // Second had no pin set, so toggling asks for true. The request's own id must be in upper
    // case, which comparing it with its upper-case form shows.
    EXPECT_EQ(m_transport->sent.at(0).isPinned, std::optional<bool>(true));
    EXPECT_EQ(m_transport->sent.at(1).destinationWorkspaceID, std::optional<QString>(general.id));
    EXPECT_EQ(m_transport->sent.at(1).id, m_transport->sent.at(1).id.toUpper());
}

// A snapshot comes with the selection the client keeps or takes from the host: the rows
// follow both at once, once per snapshot, whichever task and project they select.
TEST_F(RemoteSidebar, ASnapshotAndItsSelectionListTheRowsOnce)
{
    connectHost();
    auto atlas = hostProject(QStringLiteral("Atlas"),
        { hostThread(QStringLiteral("First"), 10), hostThread(QStringLiteral("Second"), 20) });
    auto zulu = hostProject(QStringLiteral("Zulu"), { hostThread(QStringLiteral("Only"), 5) });
    // Zulu is selected though Atlas comes first, so the rows show that the snapshot's selection
    // decides which project opens and not the order of the projects.
    RemoteSnapshot snapshot = hostSnapshot({ atlas, zulu });
    snapshot.selectedWorkspaceID = zulu.id;
    snapshot.selectedThreadID = zulu.threads.first().id;

    auto &rows = *m_presenter.rowList();
    QAbstractItemModelTester tester(&rows);
    // The spies are attached before the first snapshot and never cleared, so the counts further
    // down are running totals over both snapshots.
    QSignalSpy inserts(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy listed(&m_presenter, &RemoteSidebarPresenter::selectedRowListed);
    QSignalSpy arrived(&m_presenter, &RemoteSidebarPresenter::snapshotChanged);
    // Lists a task by its title and any other row by its kind, so one comparison shows both the
    // order of the rows and which project is open.
    const auto kinds = [&] {
        QStringList list;
        for (int i = 0; i < rows.rowCount(); ++i) {
            const QModelIndex at = rows.index(i);
            const QString kind = rows.data(at, RemoteSidebarListModel::KindRole).toString();
            list << (kind == u"task" ? rows.data(at, RemoteSidebarListModel::TitleRole).toString()
                                     : kind);
        }
        return list;
    };

    // The host's selection opens its project: the rows come in one run.
    deliverSnapshot(snapshot);
    // Atlas stays closed, so its two tasks are missing; only Zulu's task follows the project rows.
    // One insert and one selectedRowListed signal show that the snapshot and its selection were
    // applied together and not in two passes.
    EXPECT_EQ(kinds(), (QStringList { "top", "project", "project", "Only" }));
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(listed.count(), 1);
    EXPECT_EQ(arrived.count(), 1);

    // The host lists the selected task no more: the client selects its project's first
    // task, whose project is open already.
    snapshot.workspaces[1].threads = { hostThread(QStringLiteral("Newer"), 30) };
    deliverSnapshot(snapshot);
    EXPECT_EQ(kinds(), (QStringList { "top", "project", "project", "Newer" }));
    EXPECT_EQ(m_remote->selectedThreadIDText(), snapshot.workspaces[1].threads.first().id);
    EXPECT_EQ(inserts.count(), 2);
    EXPECT_EQ(removes.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(listed.count(), 2);
    EXPECT_EQ(arrived.count(), 2);
}

TEST_F(RemoteSidebar, SearchHitsOpenTheirTask)
{
    connectHost();
    // The word "lexer" is in the message only, not in the task's title or the project's name, so
    // the first search can give nothing but a message hit.
    auto task = hostThread(QStringLiteral("Parser"), 10,
        { hostEntry(QStringLiteral("user"), QStringLiteral("the lexer breaks"), 5) });
    auto project = hostProject(QStringLiteral("Atlas"), { task });
    deliverSnapshot(hostSnapshot({ project }));
    m_presenter.setSearchText(QStringLiteral("lexer"));
    EXPECT_EQ(m_presenter.content(), QStringLiteral("results"));
    auto &hits = *m_presenter.hitList();
    ASSERT_EQ(hits.count(), 1);
    EXPECT_EQ(hits.rows().first().tooltip,
        QStringLiteral("Open matching host message for \u2018lexer\u2019"));
    m_transport->sent.clear();
    // Opening a message hit does two things: it selects the task, which sends one select_thread,
    // and it sets the transcript to navigate to the matching entry.
    m_presenter.openHit(hits.rows().first().id);
    EXPECT_EQ(m_remote->selectedThreadIDText(), task.id);
    ASSERT_TRUE(m_remote->transcriptNavigation().has_value());
    EXPECT_EQ(m_remote->transcriptNavigation()->entryID, task.entries.first().id);
    EXPECT_EQ(sentTypes(), QStringList { "select_thread" });

    // "atlas" matches only the project's name, so the hit is the task itself. Opening it must also
    // clear the navigation left by the message hit, or the transcript would still point to the old
    // entry.
    m_presenter.setSearchText(QStringLiteral("atlas"));
    ASSERT_EQ(hits.count(), 1);
    EXPECT_EQ(hits.rows().first().tooltip, QStringLiteral("Open host task"));
    EXPECT_EQ(hits.rows().first().snippet, QStringLiteral("Task on Studio"));
    m_presenter.openHit(hits.rows().first().id);
    EXPECT_FALSE(m_remote->transcriptNavigation().has_value());

    // Snapshots keep the hits unless what the search reads changed.
    auto snapshot = hostSnapshot({ project });
    // Only the snapshot's time differs, and the search does not read it, so the hits must send
    // neither a change nor an insert.
    snapshot.generatedAt = at(500);
    QSignalSpy hitChanges(&hits, &QAbstractItemModel::dataChanged);
    QSignalSpy hitInserts(&hits, &QAbstractItemModel::rowsInserted);
    deliverSnapshot(snapshot);
    EXPECT_EQ(hitChanges.count() + hitInserts.count(), 0);
    snapshot.workspaces[0].threads[0].entries.append(
        hostEntry(QStringLiteral("assistant"), QStringLiteral("Atlas again"), 9));
    deliverSnapshot(snapshot);
    // The task's own hit gives way to its message's.
    ASSERT_EQ(hits.count(), 1);
    EXPECT_TRUE(hits.rows().first().isMessage);
    // A message hit has another id than the task hit it replaces, so the row is exchanged by an
    // insert and not altered in place.
    EXPECT_EQ(hitInserts.count(), 1);

    // Three contents are told apart: a search with hits, a search without, and no search. Text of
    // spaces alone counts as no search, so the lists return.
    m_presenter.setSearchText(QStringLiteral("no such words"));
    EXPECT_EQ(m_presenter.content(), QStringLiteral("noHits"));
    m_presenter.setSearchText(QStringLiteral("   "));
    EXPECT_EQ(m_presenter.content(), QStringLiteral("lists"));
}

TEST_F(RemoteSidebar, PairingFieldMasksTheKey)
{
    RemotePairingPresenter pairing;
    pairing.setRemote(m_remote.get());
    EXPECT_EQ(pairing.connectTitle(),
        kestrove::platform::DesktopWords::say(QStringLiteral("Pair this Mac")));
    EXPECT_FALSE(pairing.connectEnabled());
    EXPECT_FALSE(pairing.showsForget());
    // Spaces count as an entry for the title and for Forget, which can clear them, but not for
    // connecting, which needs more than blanks.
    pairing.edit(QStringLiteral("   "));
    EXPECT_EQ(pairing.connectTitle(),
        kestrove::platform::DesktopWords::say(QStringLiteral("Connect to host Mac")));
    EXPECT_FALSE(pairing.connectEnabled());
    EXPECT_TRUE(pairing.showsForget());
    pairing.edit(QStringLiteral("abcd-efgh"));
    EXPECT_EQ(pairing.fieldText(), QStringLiteral("abcd-efgh"));
    EXPECT_FALSE(pairing.masked());

    // The link carries its key between other parameters, so the check below shows that only the
    // key's value is hidden and that the name after it stays readable.
    const QString link
        = QStringLiteral("kestrove://pair?host=127.0.0.1&port=7420&key=SECRETKEYVALUE&name=Studio");
    // Set on the model and not through edit(), as for a link that comes from elsewhere; such an
    // entry is masked from the start.
    m_remote->setPairingInput(link);
    EXPECT_TRUE(pairing.masked());
    // Eight bullets stand for a key of fourteen characters, so the field does not give away the
    // key's length.
    EXPECT_EQ(pairing.fieldText(),
        QStringLiteral("kestrove://"
                       "pair?host=127.0.0.1&port=7420&key="
                       "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022&name=Studio"));
    // Edits of the masked text never reach the model; a keystroke starts anew.
    pairing.edit(pairing.fieldText() + QStringLiteral("x"));
    EXPECT_EQ(m_remote->pairingInput(), link);
    // The typed letter replaces the whole link. Joining it to the masked text would store bullets
    // in place of the key.
    pairing.typeIntoMasked(QStringLiteral("a"));
    EXPECT_EQ(m_remote->pairingInput(), QStringLiteral("a"));
    // What the user types shows as typed; a paste replaces the whole entry and is masked.
    pairing.edit(link);
    EXPECT_FALSE(pairing.masked());
    // The space in front shows that a paste is stored just as it was on the clipboard, and that
    // masking still finds the key in it.
    QGuiApplication::clipboard()->setText(QStringLiteral(" ") + link);
    pairing.paste();
    EXPECT_EQ(m_remote->pairingInput(), QStringLiteral(" ") + link);
    EXPECT_TRUE(pairing.masked());
    EXPECT_FALSE(pairing.fieldText().contains(QStringLiteral("SECRETKEYVALUE")));

    pairing.forget();
    EXPECT_EQ(m_remote->pairingInput(), QString());
    EXPECT_FALSE(pairing.showsForget());
}
