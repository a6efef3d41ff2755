/*
 * Checks the sidebar's list models, menu states and presenter against a live application model.
 * Most tests build threads or projects through the shared fixture, attach a list model to its
 * m_model, change that model and then read roles back from the rows. Signal spies count resets,
 * moves, inserts and changes, so a list that ends up right by rebuilding itself still fails. Plain
 * TEST cases need no application model: they exercise day grouping, menu parsing, the activity
 * list and the row limit on their own.
 */
#include "ui/palette/ModelFixture.h"

#include "engine/ThreadManagement.h"
#include "platform/DesktopWords.h"
#include "ui/common/ActivityListModel.h"
#include "ui/common/FirstRowsModel.h"
#include "ui/common/SidebarMenus.h"
#include "ui/sidebar/SidebarLists.h"
#include "ui/sidebar/SidebarPresenter.h"
#include "ui/sidebar/SidebarProjectListModel.h"
#include "ui/sidebar/SidebarThreadListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>

#include <functional>

using kestrove::model::AppSection;
using kestrove::ui::sidebar::SidebarPresenter;
using kestrove::ui::sidebar::SidebarProjectListModel;
using kestrove::ui::sidebar::SidebarThreadListModel;
namespace lists = kestrove::ui::sidebar::SidebarLists;

namespace {

// Adds a presenter wired to the fixture's local and remote models, plus a helper for reading one
// role down a whole list.
class Sidebar : public kestrove::ui::testing::ModelFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the next line takes raw pointers out of
        // m_model and m_remote.
        ModelFixture::SetUp();
        m_presenter.setModels(m_model.get(), m_remote.get());
    }

    // Reads one role from each top-level row, top to bottom, as strings. An empty model gives an
    // empty list, so one comparison covers row count, order and content together.
    static QStringList column(const QAbstractItemModel &model, int role)
    {
        QStringList list;
        for (int i = 0; i < model.rowCount(); ++i)
            list.append(model.data(model.index(i, 0), role).toString());
        return list;
    }

    SidebarPresenter m_presenter;
};

} // namespace

// Threads are spaced nine hours apart, so a calendar day always catches at least two of them and
// no day group in between is skipped, whatever the time of day the test runs.
TEST_F(Sidebar, RecentListShowsThirtyUnderDayGroups)
{
    QList<kestrove::model::ChatThread> threads;
    const QDateTime now = QDateTime::currentDateTime();
    // i runs to 30, which makes 31 threads, one more than the list shows. The oldest, "chat 30",
    // lies 270 hours back and must be the one dropped; "chat 29", at 261 hours or almost eleven
    // days, stays and supplies the "Older" group.
    for (int i = 0; i < 31; ++i)
        threads.append(thread(QStringLiteral("chat %1").arg(i), now.addSecs(-i * 3600 * 9)));
    setThreads(generalID(), threads);
    SidebarThreadListModel recent;
    recent.setModel(m_model.get());
    // The tester stays connected for the rest of the test and checks the model's indexes and
    // signals for consistency whenever the model changes.
    QAbstractItemModelTester tester(&recent);
    ASSERT_EQ(recent.rowCount(), 30);
    EXPECT_FALSE(
        column(recent, SidebarThreadListModel::TitleRole).contains(QStringLiteral("chat 30")));
    // Only rows that start a group have GroupHeaderRole set, so this collects each group's name
    // once, in list order.
    QStringList headers;
    for (int i = 0; i < recent.rowCount(); ++i) {
        if (recent.data(recent.index(i), SidebarThreadListModel::GroupHeaderRole).toBool())
            headers.append(
                recent.data(recent.index(i), SidebarThreadListModel::GroupRole).toString());
    }
    // An ASSERT rather than an EXPECT, since first(), at(1) and last() below need the entries to
    // exist.
    ASSERT_GE(headers.size(), 3);
    EXPECT_EQ(headers.first(), QStringLiteral("Today"));
    EXPECT_EQ(headers.at(1), QStringLiteral("Yesterday"));
    EXPECT_EQ(headers.last(), QStringLiteral("Older"));
    EXPECT_TRUE(recent.data(recent.index(0), SidebarThreadListModel::FirstGroupRole).toBool());
}

// Group borders are local midnights and not multiples of 24 hours back from now. The time and zone
// are passed in, so the result doesn't depend on the machine's clock or zone.
TEST(SidebarDayGroups, StepByCalendarDays)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    // The Monday after the spring change: Sunday had 23 hours.
    const QDateTime now(QDate(2026, 3, 30), QTime(12, 0), berlin);
    // Going back 24 hours from this midnight lands on 28 March at 23:00, not on the start of the
    // 29th. Subtracting seconds would therefore count the last hour of Saturday as "Yesterday".
    const QDateTime midnight(QDate(2026, 3, 30), QTime(0, 0), berlin);
    // Seven calendar days before today's midnight, but only 167 hours, because of the short
    // Sunday. It is the first moment that still belongs to "Previous 7 days".
    const QDateTime weekStart(QDate(2026, 3, 23), QTime(0, 0), berlin);
    struct Case
    {
        QDateTime date;
        const char *group;
    };
    // Each border is tried on the midnight itself and one second before it, so the midnight
    // belongs to the later group. A date in the future, here two days ahead, counts as "Today".
    const Case cases[] = {
        { now.addDays(2), "Today" },
        { midnight, "Today" },
        { midnight.addSecs(-1), "Yesterday" },
        { QDateTime(QDate(2026, 3, 29), QTime(0, 0), berlin), "Yesterday" },
        { QDateTime(QDate(2026, 3, 29), QTime(0, 0), berlin).addSecs(-1), "Previous 7 days" },
        { weekStart, "Previous 7 days" },
        { weekStart.addSecs(-1), "Older" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(lists::dayGroup(c.date, now, berlin), QString::fromLatin1(c.group))
            << c.date.toString(Qt::ISODate).toStdString();
}

// A project's list made while another project's conversation is changing (its draft saved
// as the Code section opens) still lists the project's conversations.
TEST_F(Sidebar, AProjectListMadeDuringAnotherConversationsChangeListsItsOwn)
{
    const QUuid web = addProject(QStringLiteral("Website"));
    const QUuid other = addProject(QStringLiteral("Other"));
    auto first = kestrove::model::ChatThread::create(QStringLiteral("first"));
    auto second = kestrove::model::ChatThread::create(QStringLiteral("second"));
    auto elsewhere = kestrove::model::ChatThread::create(QStringLiteral("elsewhere"));
    // The loop edits a local copy; the threads reach the model only through setWorkspaces() below.
    auto list = m_model->workspaces();
    for (auto &workspace : list) {
        if (workspace.id == web)
            workspace.threads = { first, second };
        if (workspace.id == other)
            workspace.threads = { elsewhere };
    }
    m_model->setWorkspaces(list);

    // Starts out empty and is filled from inside the signal handler, so that the list is built
    // while updateThread() is still at work on the other project.
    std::unique_ptr<SidebarThreadListModel> project;
    const auto made
        = QObject::connect(m_model.get(), &kestrove::engine::AppModel::threadChanged, [&] {
              // threadChanged may come more than once; only the first emission builds the list,
              // and later ones leave it to follow the model by itself.
              if (project)
                  return;
              project = std::make_unique<SidebarThreadListModel>();
              project->setModel(m_model.get());
              project->setKindText(QStringLiteral("project"));
              project->setWorkspaceID(kestrove::model::uuidText(web));
          });
    // Changes the conversation of "Other", not of "Website". The new list thus first loads during
    // a change that concerns none of its own rows.
    m_model->updateThread({ other, elsewhere.id },
        [](kestrove::model::ChatThread &thread) { thread.draftText = QStringLiteral("draft"); });
    // The handler refers to local variables of this test, so it is cut off once it has served.
    QObject::disconnect(made);
    // Fails if the signal never fired, in which case there would be no list to read.
    ASSERT_TRUE(project);
    EXPECT_EQ(column(*project, SidebarThreadListModel::TitleRole),
        (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
}

// "zeta" would come last by name and leads only because it is pinned. The rest ignore case and
// compare digits as numbers: 2 comes before 10, where a plain character comparison would put
// "Project 10" ahead of "project 2".
TEST_F(Sidebar, ProjectsListPinnedFirstThenNaturalNameOrder)
{
    addProject(QStringLiteral("Project 10"));
    addProject(QStringLiteral("project 2"));
    const QUuid zeta = addProject(QStringLiteral("zeta"));
    addProject(QStringLiteral("Alpha"));
    m_model->threadManagement().setWorkspacePinned(zeta, true);
    SidebarProjectListModel projects;
    projects.setModel(m_model.get());
    QAbstractItemModelTester tester(&projects);
    EXPECT_EQ(column(projects, SidebarProjectListModel::NameRole),
        (QStringList { QStringLiteral("zeta"), QStringLiteral("Alpha"), QStringLiteral("project 2"),
            QStringLiteral("Project 10") }));
}

TEST_F(Sidebar, RowMenusNameTheSectionsItemAndOfferGeneralFirst)
{
    const QUuid web = addProject(QStringLiteral("Website"));
    addProject(QStringLiteral("api"));
    const auto chat = thread(QStringLiteral("a chat"), QDateTime::currentDateTime());
    setThreads(web, { chat });
    const QString tid = kestrove::model::uuidText(chat.id);
    const QString wid = kestrove::model::uuidText(web);
    // The wording follows the selected section and not the conversation: the same ids give "Pin
    // Chat" here and "Pin Task" after the switch to build.
    m_model->setSelectedSection(AppSection::chat);
    EXPECT_EQ(m_presenter.threadMenu(tid, wid).value(QStringLiteral("pinTitle")),
        QStringLiteral("Pin Chat"));
    m_model->setSelectedSection(AppSection::build);
    const QVariantMap menu = m_presenter.threadMenu(tid, wid);
    EXPECT_EQ(menu.value(QStringLiteral("pinTitle")), QStringLiteral("Pin Task"));
    EXPECT_EQ(menu.value(QStringLiteral("renameTitle")), QStringLiteral("Rename Task\u2026"));
    const QVariantList destinations = menu.value(QStringLiteral("moveDestinations")).toList();
    // Three places exist, General, Website and api, but the conversation already sits in Website,
    // so that one is not offered.
    ASSERT_EQ(destinations.size(), 2);
    EXPECT_EQ(
        destinations.at(0).toMap().value(QStringLiteral("label")), QStringLiteral("General chats"));
    EXPECT_EQ(destinations.at(1).toMap().value(QStringLiteral("label")), QStringLiteral("api"));
}

// The row's menu reads the presenters' descriptions as typed values: what a description
// leaves out takes the local sidebar's choice.
TEST(SidebarMenuStates, ReadTheDescriptionAndFillWhatItLeavesOut)
{
    using kestrove::ui::sidebar::ProjectMenuState;
    using kestrove::ui::sidebar::ThreadMenuState;
    // An empty description yields the defaults: forking is shown, pinning is not, and deleting
    // asks for no confirmation.
    const ThreadMenuState bare = ThreadMenuState::fromMenu({});
    EXPECT_TRUE(bare.showsFork);
    EXPECT_FALSE(bare.showsPin);
    EXPECT_FALSE(bare.confirmsDelete());
    EXPECT_EQ(bare.renameMessage, QStringLiteral("Use a short name that describes the outcome."));
    EXPECT_TRUE(bare.moveDestinations.isEmpty());

    // Each key given here differs from its default, so a key that was ignored would show up below.
    // Supplying deleteConfirmTitle is what turns confirmsDelete() on.
    const ThreadMenuState host = ThreadMenuState::fromMenu({
        { QStringLiteral("showsFork"), false },
        { QStringLiteral("showsPin"), true },
        { QStringLiteral("pinAfterRename"), true },
        { QStringLiteral("renameMessage"), QStringLiteral("Rename this task on the host.") },
        { QStringLiteral("deleteConfirmTitle"), QStringLiteral("Delete it?") },
        { QStringLiteral("moveDestinations"),
            QVariantList { QVariantMap { { QStringLiteral("id"), QStringLiteral("w2") },
                { QStringLiteral("label"), QStringLiteral("api") } } } },
    });
    EXPECT_FALSE(host.showsFork);
    EXPECT_TRUE(host.showsPin && host.pinAfterRename);
    EXPECT_TRUE(host.confirmsDelete());
    EXPECT_EQ(host.renameMessage, QStringLiteral("Rename this task on the host."));
    ASSERT_EQ(host.moveDestinations.size(), 1);
    EXPECT_EQ(host.moveDestinations.at(0).id, QStringLiteral("w2"));
    EXPECT_EQ(host.moveDestinations.at(0).label, QStringLiteral("api"));

    // A description with only a title still counts as a menu: hasMenu defaults to true and has to
    // be switched off explicitly, as the next case does. Archiving is the reverse, off unless the
    // description enables it.
    const ProjectMenuState local = ProjectMenuState::fromMenu(
        { { QStringLiteral("pinTitle"), QStringLiteral("Pin Project") } });
    EXPECT_TRUE(local.hasMenu && local.instructionsEnabled && local.showsRemove);
    EXPECT_FALSE(local.archiveEnabled);
    EXPECT_TRUE(local.archiveMessage.startsWith(QStringLiteral("Finished conversations")));
    const ProjectMenuState general
        = ProjectMenuState::fromMenu({ { QStringLiteral("hasMenu"), false } });
    EXPECT_FALSE(general.hasMenu);
}

// One run waiting for approval is enough to mark the conversation's row and to block moving,
// archiving and deleting it. The block reaches up to the project, whose own archive item is
// disabled too.
TEST_F(Sidebar, RowAwaitingApprovalShowsTheWarningAndDisablesDestructiveItems)
{
    const QUuid web = addProject(QStringLiteral("Website"));
    auto waiting = thread(QStringLiteral("waiting"), QDateTime::currentDateTime());
    kestrove::model::RunRecord run;
    run.id = kestrove::model::newUuid();
    run.status = kestrove::model::RunRecordStatus::waitingApproval;
    run.startedAt = QDateTime::currentDateTimeUtc();
    run.updatedAt = run.startedAt;
    waiting.runs.append(run);
    waiting.lastProvider = kestrove::model::AgentProvider::codex;
    setThreads(web, { waiting });
    SidebarThreadListModel recent;
    recent.setModel(m_model.get());
    // The status check below reads row 0, so the waiting conversation must be there first.
    ASSERT_EQ(
        column(recent, SidebarThreadListModel::TitleRole).indexOf(QStringLiteral("waiting")), 0);
    EXPECT_EQ(recent.data(recent.index(0), SidebarThreadListModel::StatusRole),
        QStringLiteral("approval"));
    const QVariantMap menu = m_presenter.threadMenu(
        kestrove::model::uuidText(waiting.id), kestrove::model::uuidText(web));
    EXPECT_FALSE(menu.value(QStringLiteral("moveEnabled")).toBool());
    EXPECT_FALSE(menu.value(QStringLiteral("archiveEnabled")).toBool());
    EXPECT_FALSE(menu.value(QStringLiteral("deleteEnabled")).toBool());
    EXPECT_FALSE(m_presenter.projectMenu(kestrove::model::uuidText(web))
                     .value(QStringLiteral("archiveEnabled"))
                     .toBool());
}

// Follows one conversation through two updates that must be told apart: new content at the same
// time is a dataChanged, a newer time is a rowsMoved. A reset or a layoutChanged would count as a
// failure in both.
TEST_F(Sidebar, AStreamedChunkChangesOrMovesOneRowAndNeverResets)
{
    const QDateTime now = QDateTime::currentDateTime();
    QList<kestrove::model::ChatThread> threads;
    // The threads lie one to five minutes back, so "t0" is on top and "t2", the one updated below,
    // sits in the middle at three minutes.
    for (int i = 0; i < 5; ++i)
        threads.append(thread(QStringLiteral("t%1").arg(i), now.addSecs(-60 * (i + 1)),
            { entry(kestrove::model::ChatEntryKind::user, QStringLiteral("hi"), now) }));
    setThreads(generalID(), threads);
    SidebarThreadListModel recent;
    recent.setModel(m_model.get());
    QAbstractItemModelTester tester(&recent);
    // The spies are attached after setModel(), so the first load is not counted.
    QSignalSpy resets(&recent, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&recent, &QAbstractItemModel::layoutChanged);
    QSignalSpy changes(&recent, &QAbstractItemModel::dataChanged);
    QSignalSpy moves(&recent, &QAbstractItemModel::rowsMoved);
    const kestrove::engine::ThreadExecutionKey key { generalID(), threads.at(2).id };

    // Text streams in without touching the time: one row changes, nothing moves.
    m_model->updateThread(key, [](kestrove::model::ChatThread &t) {
        t.entries.edit().append(entry(kestrove::model::ChatEntryKind::assistant,
            QStringLiteral("x"), QDateTime::currentDateTime()));
        t.title = QStringLiteral("renamed");
    });
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(moves.size(), 0);
    // The time moves on: the row moves to the top.
    m_model->updateThread(
        key, [](kestrove::model::ChatThread &t) { t.updatedAt = QDateTime::currentDateTime(); });
    // "t2" passes "t0", which is a minute old, in a single move. The count is a total since the
    // spy was attached, so it also shows that the first update moved nothing.
    EXPECT_EQ(moves.size(), 1);
    EXPECT_EQ(
        recent.data(recent.index(0), SidebarThreadListModel::TitleRole), QStringLiteral("renamed"));
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(layouts.size(), 0);
}

// A streamed chunk remakes only its conversation's row while the list keeps its order.
// Wherever the conversation stands (on top, in the middle, tied with the row above, moving
// into today's group, to the top, beyond the recent list's end, pinned), each list then
// reads as one built afresh, and none is reset.
TEST_F(Sidebar, ListsFollowingAStreamReadAsListsBuiltAfresh)
{
    using kestrove::model::ChatThread;
    const QDateTime now = QDateTime::currentDateTime();
    // Two days back, so that every conversation starts outside today's group and a new time can
    // carry it in.
    const QDateTime start = now.addDays(-2);
    QList<ChatThread> threads;
    // 34 conversations two hours apart exceed the recent list's 30 rows. "t33" is the oldest and
    // starts out past its end, even with the two pinned ones set aside.
    for (int i = 0; i < 34; ++i)
        threads.append(thread(QStringLiteral("t%1").arg(i), start.addSecs(-7200 * i),
            { entry(kestrove::model::ChatEntryKind::user, QStringLiteral("hi"), start) }));
    // Gives "t3" the time of "t2", four hours before start instead of six. The order of the two
    // then rests on the tie rule, which a following list and a fresh one must apply alike.
    threads[3].updatedAt = threads[2].updatedAt;
    threads[5].isPinned = true;
    threads[6].isPinned = true;
    setThreads(generalID(), threads);

    // Builds the long-lived lists and the fresh ones to compare them with in the same way, so a
    // difference can come only from how a list followed the updates.
    const auto make = [&](SidebarThreadListModel::Kind kind) {
        auto list = std::make_unique<SidebarThreadListModel>();
        list->setKind(kind);
        list->setWorkspaceID(kestrove::model::uuidText(generalID()));
        list->setModel(m_model.get());
        return list;
    };
    using Kind = SidebarThreadListModel::Kind;
    const QList<Kind> kinds { Kind::recent, Kind::pinned, Kind::project };
    std::vector<std::unique_ptr<SidebarThreadListModel>> following;
    // A QSignalSpy can't be copied or moved into a vector, hence the pointers. resets[k] belongs
    // to following[k].
    std::vector<std::unique_ptr<QSignalSpy>> resets;
    for (Kind kind : kinds) {
        following.push_back(make(kind));
        resets.push_back(
            std::make_unique<QSignalSpy>(following.back().get(), &QAbstractItemModel::modelReset));
    }
    // Flattens a list into "role=value" strings over all its roles, so that headers and group
    // names are compared as well as titles. Values pass through toString(), so a role whose type
    // has no text form shows as empty.
    const auto rows = [](const SidebarThreadListModel &list) {
        QStringList all;
        const QHash<int, QByteArray> roles = list.roleNames();
        for (int i = 0; i < list.rowCount(); ++i) {
            for (auto role = roles.begin(); role != roles.end(); ++role)
                all.append(QString::fromUtf8(role.value()) + QLatin1Char('=')
                    + list.data(list.index(i), role.key()).toString());
        }
        return all;
    };

    // The steps build on each other. The new times rise from 1 to 5 seconds, so each conversation
    // that moves is newer than all those moved before it and truly goes to the top; reordering the
    // steps would break that.
    const struct
    {
        int thread;
        int secondsAfterNow; // the conversation's new time; 0: its time stays
    } streams[] = {
        { 0, 0 }, // on top, its time unchanged
        { 0, 1 }, // on top, into today's group
        { 0, 2 }, // on top, today
        { 3, 0 }, // tied with the row above
        { 20, 0 }, // in the middle
        { 10, 3 }, // to the top
        { 33, 4 }, // beyond the recent list's end, into it
        { 6, 5 }, // pinned, to the top of the pinned list
    };
    for (const auto &stream : streams) {
        SCOPED_TRACE(stream.thread);
        const kestrove::engine::ThreadExecutionKey key { generalID(),
            threads.at(stream.thread).id };
        m_model->updateThread(
            key,
            [&](ChatThread &t) {
                // A chunk is appended on every step, so the steps marked 0 still change the
                // conversation although its time stays.
                t.entries.edit().append(
                    entry(kestrove::model::ChatEntryKind::assistant, QStringLiteral("x"), now));
                if (stream.secondsAfterNow > 0)
                    t.updatedAt = now.addSecs(stream.secondsAfterNow);
            },
            kestrove::engine::EntriesChange::announcedByRow);
        // All three lists are checked after every step, including those the conversation doesn't
        // appear in, which must come through untouched and without a reset.
        for (qsizetype k = 0; k < kinds.size(); ++k) {
            const auto fresh = make(kinds.at(k));
            EXPECT_EQ(rows(*following.at(size_t(k))), rows(*fresh)) << int(kinds.at(k));
            EXPECT_EQ(resets.at(size_t(k))->size(), 0);
        }
    }
}

TEST(SidebarActivities, ARefreshChangesTheRowsThatChangedAndNeverResets)
{
    using kestrove::ui::sidebar::ActivityListModel;
    using kestrove::ui::sidebar::ActivityRow;
    // The title derives from the id, so two rows with the same id can differ only in detail and
    // quiet.
    const auto row = [](const char *id, const char *detail, bool quiet = false) {
        return ActivityRow { QString::fromLatin1(id),
            QStringLiteral("Task ") + QString::fromLatin1(id), QString::fromLatin1(detail), quiet,
            QStringLiteral("spinner") };
    };
    ActivityListModel inbox;
    QAbstractItemModelTester tester(&inbox);
    QSignalSpy resets(&inbox, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&inbox, &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(&inbox, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&inbox, &QAbstractItemModel::rowsRemoved);
    QSignalSpy counts(&inbox, &ActivityListModel::countChanged);

    inbox.setRows({ row("a", "P, running, 5s"), row("b", "P, running, 9s") });
    // Rows are inserted one by one, giving two insert signals, while the count is announced once
    // for the whole call.
    EXPECT_EQ(inserts.size(), 2);
    EXPECT_EQ(counts.size(), 1);
    // The clock moves on for one run: one row changes, the other is left alone.
    inbox.setRows({ row("a", "P, running, 6s"), row("b", "P, running, 9s") });
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<QModelIndex>().row(), 0);
    // Still 1: two rows before and two after, so the count is not announced again.
    EXPECT_EQ(counts.size(), 1);
    // The same list again changes nothing.
    inbox.setRows({ row("a", "P, running, 6s"), row("b", "P, running, 9s") });
    EXPECT_EQ(changes.size(), 1);
    // A run leaves the inbox.
    inbox.setRows({ row("b", "P, running, 10s", true) });
    EXPECT_EQ(removals.size(), 1);
    // One row fewer, so the count is announced a second time. "b" was also changed in the same
    // call and is now row 0, as the reads below rely on.
    EXPECT_EQ(counts.size(), 2);
    EXPECT_EQ(resets.size(), 0);

    // Delegates read a row whole through "modelData", or one role at a time.
    const auto names = inbox.roleNames();
    EXPECT_EQ(names.value(ActivityListModel::RowRole), QByteArray("modelData"));
    const QModelIndex first = inbox.index(0);
    EXPECT_EQ(inbox.data(first, ActivityListModel::RowRole).value<ActivityRow>(),
        row("b", "P, running, 10s", true));
    EXPECT_EQ(inbox.data(first, ActivityListModel::DetailRole).toString(),
        QStringLiteral("P, running, 10s"));
    EXPECT_TRUE(inbox.data(first, ActivityListModel::QuietRole).toBool());
}

// A list limited to its first rows lists exactly those, in order, whatever the source does
// above or below the limit, and lifting the limit adds the rest after them.
TEST(SidebarFirstRows, ListTheSourcesFirstRowsThroughItsChanges)
{
    using kestrove::ui::common::FirstRowsModel;
    QStringListModel source(QStringList { "a", "b", "c", "d", "e" });
    FirstRowsModel first;
    QAbstractItemModelTester tester(&first);
    // The limit is set before there is a source, and must still apply once one arrives.
    first.setLimit(3);
    first.setSourceModel(&source);
    // Reads through the limited model's own indexes with the default display role, so it lists
    // what a view would show.
    const auto rows = [&] {
        QStringList listed;
        for (int row = 0; row < first.rowCount(); ++row)
            listed << first.index(row, 0).data().toString();
        return listed;
    };
    // Each step starts from the state the previous one left, so the order matters. "listed" and
    // "hidden" together always add up to the source's row count, as in the second step: 3 listed
    // plus 3 hidden for 6 rows.
    const struct
    {
        const char *step;
        std::function<void()> change;
        QStringList listed;
        int hidden;
    } steps[] = {
        { "limited", [] {}, { "a", "b", "c" }, 2 },
        { "insert above the limit",
            [&] {
                // insertRows() first adds an empty row, and setData() then fills it. The limited
                // model sees two separate changes: "c" is pushed out by the first, and "z" appears
                // with the second.
                source.insertRows(0, 1);
                source.setData(source.index(0), QStringLiteral("z"));
            },
            { "z", "a", "b" }, 3 },
        { "remove above the limit", [&] { source.removeRows(0, 2); }, { "b", "c", "d" }, 1 },
        { "change a listed row", [&] { source.setData(source.index(1), QStringLiteral("C")); },
            { "b", "C", "d" }, 1 },
        { "lower the limit", [&] { first.setLimit(1); }, { "b" }, 3 },
        { "lift the limit", [&] { first.setLimit(-1); }, { "b", "C", "d", "e" }, 0 },
        { "reset",
            [&] {
                source.setStringList({ "x", "y" });
            },
            { "x", "y" }, 0 },
        { "limit to none", [&] { first.setLimit(0); }, {}, 2 },
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.step);
        step.change();
        EXPECT_EQ(rows(), step.listed);
        EXPECT_EQ(first.hiddenRows(), step.hidden);
    }

    // Lifting the limit adds the rows after those already listed; it rebuilds nothing.
    source.setStringList({ "a", "b", "c" });
    // Leaves "a" listed and "b" and "c" hidden, and comes before the spies so that only lifting
    // the limit is recorded.
    first.setLimit(1);
    QSignalSpy resets(&first, &QAbstractItemModel::modelReset);
    QSignalSpy removals(&first, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserts(&first, &QAbstractItemModel::rowsInserted);
    first.setLimit(-1);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(removals.size(), 0);
    ASSERT_EQ(inserts.size(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row: "b" and "c" arrive
    // together as rows 1 to 2, and "a" keeps row 0.
    EXPECT_EQ(inserts.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserts.at(0).at(2).toInt(), 2);
}

TEST_F(Sidebar, ArchivedAndPinnedListsAndImagineLines)
{
    auto pinned = thread(QStringLiteral("pinned"), QDateTime::currentDateTime());
    pinned.isPinned = true;
    auto archived = thread(QStringLiteral("archived"), QDateTime::currentDateTime());
    archived.isArchived = true;
    // Pinned as well as archived, to show that archiving wins: this conversation must be missing
    // from the pinned list and present only in the archived one.
    archived.isPinned = true;
    setThreads(generalID(),
        { pinned, archived, thread(QStringLiteral("open"), QDateTime::currentDateTime()) });
    m_model->setSelectedSection(AppSection::chat);
    SidebarThreadListModel pins;
    pins.setKind(SidebarThreadListModel::Kind::pinned);
    pins.setModel(m_model.get());
    EXPECT_EQ(
        column(pins, SidebarThreadListModel::TitleRole), QStringList { QStringLiteral("pinned") });
    m_model->setSelectedSection(AppSection::build);
    // The same list object empties itself when the section changes, without being given the model
    // again.
    EXPECT_EQ(pins.rowCount(), 0); // General's pins stay in Chat
    // Made while build is selected, yet it lists a conversation from General: unlike the pinned
    // list, the archive isn't narrowed by section.
    SidebarThreadListModel archive;
    archive.setKind(SidebarThreadListModel::Kind::archived);
    archive.setModel(m_model.get());
    EXPECT_EQ(column(archive, SidebarThreadListModel::TitleRole),
        QStringList { QStringLiteral("archived") });

    // The expected text goes through the same DesktopWords::say() as a user-facing line would, so
    // the check doesn't hang on the literal's own wording.
    EXPECT_EQ(m_presenter.imagineCountLine(),
        kestrove::platform::DesktopWords::say(QStringLiteral("0 items on this Mac")));
    m_model->setImagineState(kestrove::model::ConnectionState::failed(QStringLiteral("x")));
    EXPECT_EQ(m_presenter.imagineStatusLabel(), QStringLiteral("Needs attention"));
    EXPECT_EQ(m_presenter.imagineStatusColor(), QStringLiteral("red"));
}

// Imagine holds no chats, so newChat() leaves that section and selects the chat it made. In the
// remote section the command depends on the host: disabled before connectHost(), enabled after it.
TEST_F(Sidebar, NewChatInImagineSwitchesToChatAndIsDisabledForADisconnectedHost)
{
    m_model->setSelectedSection(AppSection::imagine);
    m_presenter.newChat();
    EXPECT_EQ(m_model->selectedSection(), AppSection::chat);
    EXPECT_EQ(m_model->selectedThread()->title, QStringLiteral("New chat"));
    m_model->setSelectedSection(AppSection::remote);
    EXPECT_FALSE(m_presenter.newChatEnabled());
    connectHost();
    EXPECT_TRUE(m_presenter.newChatEnabled());
}

// Spaces and line breaks are cut at both ends only; the space inside "Use tabs." stays.
TEST_F(Sidebar, ProjectInstructionsAreStoredTrimmed)
{
    const QUuid web = addProject(QStringLiteral("Website"));
    const QString wid = kestrove::model::uuidText(web);
    m_presenter.saveProjectInstructions(QStringLiteral("  Use tabs.  \n"), wid);
    EXPECT_EQ(m_presenter.projectInstructions(wid), QStringLiteral("Use tabs."));
}

// Selecting a conversation of a closed project opens it; closed again over its selected
// conversation, the project says it holds the selection, and only the rows concerned change.
TEST_F(Sidebar, ASelectedConversationIsRevealedInItsProject)
{
    const QUuid alpha = addProject(QStringLiteral("Alpha"));
    const QUuid beta = addProject(QStringLiteral("Beta"));
    const auto task = thread(QStringLiteral("Fix the parser"), QDateTime::currentDateTimeUtc());
    setThreads(beta, { task });
    SidebarProjectListModel projects;
    projects.setModel(m_model.get());
    QAbstractItemModelTester tester(&projects);
    // Finds a project's row by its id instead of assuming a position, giving -1 if it isn't
    // listed.
    const auto rowOf = [&](const QUuid &id) {
        for (int i = 0; i < projects.rowCount(); ++i) {
            if (projects.data(projects.index(i), SidebarProjectListModel::WorkspaceIdRole)
                == kestrove::model::uuidText(id))
                return i;
        }
        return -1;
    };
    const auto value = [&](const QUuid &id, int role) {
        return projects.data(projects.index(rowOf(id)), role).toBool();
    };
    // Moves the selection to Alpha, with no conversation chosen, so that Beta can be closed
    // without holding it.
    m_model->selectExecution(alpha, std::nullopt);
    projects.setExpanded(kestrove::model::uuidText(beta), false);
    ASSERT_FALSE(value(beta, SidebarProjectListModel::ExpandedRole));
    ASSERT_FALSE(value(beta, SidebarProjectListModel::HoldsSelectionRole));

    // Attached after the set-up above, so it records only what selecting the conversation causes.
    QSignalSpy changes(&projects, &QAbstractItemModel::dataChanged);
    m_model->selectThread(task.id, beta);
    EXPECT_TRUE(value(beta, SidebarProjectListModel::ExpandedRole));
    EXPECT_TRUE(value(beta, SidebarProjectListModel::HoldsSelectionRole));
    EXPECT_FALSE(value(alpha, SidebarProjectListModel::HoldsSelectionRole));
    EXPECT_FALSE(value(alpha, SidebarProjectListModel::ExpandedRole));
    // Every change announced so far must start at Beta's row; a signal for Alpha would mean that
    // rows were refreshed needlessly.
    for (const auto &change : changes)
        EXPECT_EQ(change.at(0).value<QModelIndex>().row(), rowOf(beta));

    // Closing Beta by hand must stick although its conversation is still selected: only a new
    // selection opens a project, not the one already in place.
    projects.setExpanded(kestrove::model::uuidText(beta), false);
    EXPECT_FALSE(value(beta, SidebarProjectListModel::ExpandedRole));
    EXPECT_TRUE(value(beta, SidebarProjectListModel::HoldsSelectionRole));

    m_model->selectExecution(alpha, std::nullopt);
    EXPECT_FALSE(value(beta, SidebarProjectListModel::HoldsSelectionRole));
}
