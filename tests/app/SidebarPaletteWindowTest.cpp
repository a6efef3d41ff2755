// The sidebar and the command palette in the real window, offscreen.
#include "FakeUpdateFramework.h"
#include "FirstStart.h"
#include "app/KestroveApp.h"
#include "engine/AppModel.h"
#include "engine/ProjectContextOperations.h"
#include "engine/ThreadManagement.h"
#include "model/Uuid.h"
#include "model/WorkspaceStore.h"
#include "platform/UserDefaults.h"
#include "support/FocusRingProbe.h"
#include "support/TestSupport.h"
#include "ui/shell/ShellState.h"

#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>

using kestrove::app::KestroveApp;
using kestrove::model::AppSection;
using kestrove::model::ChatEntryKind;

namespace {

// Starts a fresh app for each fixture test, seeds projects and conversations through the model,
// then drives the window with keys, clicks and invoked QML methods and checks both the items and
// the model. Visual items are looked up by object name in the item tree, while menus and dialogs
// are reached as QObject children of the row or section that owns them. Items are built and laid
// out over later event-loop turns, so lookups are polled before their pointers are used. The
// first-frame test stands outside the fixture because its stored conversations must exist before
// the app starts.
class SidebarPaletteWindow : public ::testing::Test
{
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs; it copes with a null
    // m_app. The first start has to be prepared before the app is constructed.
    void SetUp() override
    {
        kestrove::testing::prepareFirstStart();
        m_app = std::make_unique<KestroveApp>(std::make_unique<FakeUpdateFramework>());
        ASSERT_TRUE(m_app->start());
        m_window = qobject_cast<QQuickWindow *>(m_app->mainWindow());
        ASSERT_NE(m_window, nullptr);
        m_window->requestActivate();
        // Active focus exists only inside an active window, and many tests compare
        // hasActiveFocus(), so none may begin before activation has arrived.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    }
    // The app goes first, then the global thread pool is drained in slices of 20 ms. Events are
    // processed between the slices, so that work which posts back to this thread is delivered
    // rather than carried over into the next test.
    void TearDown() override
    {
        m_app.reset();
        while (!QThreadPool::globalInstance()->waitForDone(20))
            QCoreApplication::processEvents();
    }

    kestrove::engine::AppModel &model() { return m_app->model(); }

    // Walks the item tree depth first, a parent before its children and siblings in childItems()
    // order, so the results come in tree order. Hidden items are gathered too unless the match
    // tests isVisible(). A null item adds nothing.
    static void collect(QQuickItem *item, const std::function<bool(QQuickItem *)> &match,
        QList<QQuickItem *> &found)
    {
        if (!item)
            return;
        if (match(item))
            found.append(item);
        for (QQuickItem *child : item->childItems())
            collect(child, match, found);
    }
    // A null `under` means the whole window. A call such as find(name, sidebar()) therefore
    // searches everything while the sidebar column does not exist yet.
    QList<QQuickItem *> all(
        const std::function<bool(QQuickItem *)> &match, QQuickItem *under = nullptr)
    {
        QList<QQuickItem *> found;
        collect(under ? under : m_window->contentItem(), match, found);
        return found;
    }
    // Returns the first match in tree order, or null when there is none. Hidden items count as
    // found, so a null result means that the item is not built, which is stronger than not being
    // shown.
    QQuickItem *find(const QString &name, QQuickItem *under = nullptr)
    {
        const auto found = all([&](QQuickItem *i) { return i->objectName() == name; }, under);
        return found.isEmpty() ? nullptr : found.first();
    }
    QQuickItem *sidebar() { return find(QStringLiteral("sidebarColumn")); }
    // isVisible() is the effective visibility, so rows under a hidden parent are left out. A row
    // that is merely scrolled out of view still counts.
    QList<QQuickItem *> visibleRows(QQuickItem *under)
    {
        return all(
            [](QQuickItem *i) {
                return i->objectName().startsWith(QLatin1String("threadRow:")) && i->isVisible();
            },
            under);
    }
    // Waits for what the window does next; the limit only ends a test that is already failing.
    static bool waitFor(const std::function<bool()> &condition)
    {
        return kestrove::testing::waitUntil(condition, 30000);
    }
    // Looks the item up again on each call, so it can be polled while the item is still to be
    // built and gives false until then.
    bool hasFocus(const QString &name)
    {
        QQuickItem *item = find(name);
        return item && item->hasActiveFocus();
    }

    // The "Website" project's section, the row of one of its conversations and the section's
    // header, once they are laid out; null where one did not come.
    struct ProjectParts
    {
        QQuickItem *section = nullptr;
        QQuickItem *row = nullptr;
        QQuickItem *header = nullptr;
    };
    // The row must have a height as well as be visible, because callers click its centre and
    // compare its edges. A timeout is not reported here: the parts stay as the last poll left
    // them, so callers assert on them. The section is found by name, so the project has to be
    // called "Website".
    ProjectParts websiteParts(const QUuid &threadID)
    {
        ProjectParts parts;
        const QString rowName = QStringLiteral("threadRow:") + kestrove::model::uuidText(threadID);
        waitFor([&] {
            parts.section = find(QStringLiteral("workspaceSection:Website"), sidebar());
            parts.row = find(rowName, sidebar());
            return parts.section && parts.row && parts.row->isVisible() && parts.row->height() > 0;
        });
        if (parts.section)
            parts.header = find(QStringLiteral("workspaceExpandButton"), parts.section);
        return parts;
    }

    // Creates a real folder under the temporary root and adds it as a workspace. The ID is then
    // found by name, which relies on the workspace taking the folder's name. Gives a null UUID
    // when no workspace has that name.
    QUuid addProject(const QString &name)
    {
        const QString path = m_root.filePath(name);
        QDir().mkpath(path);
        model().addWorkspace(path);
        for (const auto &w : model().workspaces()) {
            if (w.name == name)
                return w.id;
        }
        return {};
    }
    // Replaces the workspace's whole conversation list rather than adding to it: the workspaces
    // are copied, the one with this ID is changed and the list is handed back. An unknown ID
    // leaves the contents as they were.
    void setThreads(const QUuid &workspaceID, const QList<kestrove::model::ChatThread> &threads)
    {
        auto list = model().workspaces();
        for (auto &w : list) {
            if (w.id == workspaceID)
                w.threads = threads;
        }
        model().setWorkspaces(std::move(list));
    }

    // The "Website" project with the conversations "open" (selected, in the Code section)
    // and "other", and the parts of the latter's row.
    ProjectParts openAndOther(kestrove::model::ChatThread *open = nullptr)
    {
        const QUuid web = addProject(QStringLiteral("Website"));
        auto first = kestrove::model::ChatThread::create(QStringLiteral("open"));
        auto other = kestrove::model::ChatThread::create(QStringLiteral("other"));
        setThreads(web, { first, other });
        model().setSelectedSection(AppSection::build);
        model().selectThread(first.id, web);
        if (open)
            *open = first;
        return websiteParts(other.id);
    }

    // Declared before m_app, so the project folders outlive the app even when the members are
    // destroyed in the ordinary order. The folder is removed with the fixture.
    QTemporaryDir m_root;
    std::unique_ptr<KestroveApp> m_app;
    // Not owned by the fixture, and not to be used once TearDown has reset the app.
    QQuickWindow *m_window = nullptr;
};

} // namespace

// The selected result is "New chat", so an Escape that ran it would add a conversation. Comparing
// the workspaces with the copy taken at the start shows that nothing was run.
TEST_F(SidebarPaletteWindow, CtrlKFocusesTheSearchAndEscapeRunsNothing)
{
    const auto before = model().workspaces();
    QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return m_app->shell().panels().commandPaletteVisible(); }));
    EXPECT_TRUE(waitFor([&] { return hasFocus(QStringLiteral("paletteSearchField")); }));
    auto *results = m_window->findChild<QObject *>(QStringLiteral("commandPaletteResults"));
    ASSERT_NE(results, nullptr);
    // General is selected: "New chat" is the first enabled row.
    EXPECT_TRUE(waitFor([&] {
        return results->property("selectedResultID").toString()
            == QStringLiteral("command:New chat");
    })) << results->property("selectedResultID").toString().toStdString();
    // The headers of an empty query.
    QStringList headers;
    ASSERT_TRUE(waitFor([&] {
        // The list is cleared on each poll, otherwise headers from an earlier attempt would be
        // counted twice.
        headers.clear();
        for (auto *header : all([](QQuickItem *i) {
                 return i->objectName() == QLatin1String("paletteHeader") && i->isVisible();
             }))
            headers.append(header->property("text").toString());
        return !headers.isEmpty();
    }));
    // The headers were gathered in tree order, so the first one stands for the first group of the
    // list.
    EXPECT_EQ(headers.first(), QStringLiteral("COMMANDS"));
    EXPECT_TRUE(headers.contains(QStringLiteral("RECENT")));

    QTest::keyClick(m_window, Qt::Key_Down);
    // Read without waiting: the key is handled inside keyClick, so the selection has to have moved
    // by the time it returns.
    EXPECT_NE(results->property("selectedResultID").toString(), QStringLiteral("command:New chat"));
    QTest::keyClick(m_window, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !m_app->shell().panels().commandPaletteVisible(); }));
    EXPECT_EQ(model().workspaces(), before);
}

// Follows one search hit from the typed query to the open conversation. The matching conversation
// is second in its project and another section is selected first, so neither the right section nor
// the right conversation can come from a default.
TEST_F(SidebarPaletteWindow, TypingSearchesAndReturnOpensTheEntryInChat)
{
    const QUuid project = addProject(QStringLiteral("api"));
    auto target = kestrove::model::ChatThread::create(QStringLiteral("target"));
    kestrove::model::ChatEntry hit;
    hit.id = QStringLiteral("HIT-1");
    hit.kind = ChatEntryKind::user;
    // The match begins at index 100, far enough in for the row's detail to be cut at the front.
    hit.text = QString(100, QLatin1Char('x')) + QStringLiteral("needle here");
    hit.createdAt = QDateTime::currentDateTimeUtc();
    target.entries = QList<kestrove::model::ChatEntry> { hit };
    setThreads(project, { kestrove::model::ChatThread::create(QStringLiteral("other")), target });
    model().setSelectedSection(AppSection::imagine);
    m_app->shell().panels().setCommandPaletteVisible(true);
    ASSERT_TRUE(waitFor([&] { return hasFocus(QStringLiteral("paletteSearchField")); }));
    // The query is typed with spaces around it, and the entry holds no such run of spaces, so a
    // hit shows that they do not take part in the match.
    for (const char c : std::string("  needle  "))
        QTest::keyClick(m_window, c);
    auto *results = m_window->findChild<QObject *>(QStringLiteral("commandPaletteResults"));
    ASSERT_NE(results, nullptr);
    // A message result is identified by the project's ID and the entry's ID. The conversation's ID
    // is not part of it, so the check on the selected conversation below is a separate one.
    const QString expectedID = QStringLiteral("message:") + kestrove::model::uuidText(project)
        + QStringLiteral(":HIT-1");
    EXPECT_TRUE(waitFor([&] {
        return results->property("selectedResultID").toString() == expectedID;
    })) << results->property("selectedResultID").toString().toStdString();
    QQuickItem *row = nullptr;
    ASSERT_TRUE(waitFor(
        [&] { return (row = find(QStringLiteral("paletteRow:") + expectedID)) != nullptr; }));
    // The detail starts 45 characters before the match, 100 - 45 = 55, behind an ellipsis. The
    // text has 111 characters, so mid(55, 160) yields the remaining 56: 45 times "x" and then
    // "needle here". The end of the text is reached, so no second ellipsis is expected.
    EXPECT_EQ(row->property("detail").toString(), QStringLiteral("\u2026") + hit.text.mid(55, 160));
    QTest::keyClick(m_window, Qt::Key_Return);
    // Closing, switching section and selecting happen within the key press, hence no waiting from
    // here on.
    EXPECT_FALSE(m_app->shell().panels().commandPaletteVisible());
    EXPECT_EQ(model().selectedSection(), AppSection::chat);
    EXPECT_EQ(model().selectedThreadID(), target.id);
    // Asserted because the next line dereferences the optional.
    ASSERT_TRUE(model().transcriptNavigation().has_value());
    EXPECT_EQ(model().transcriptNavigation()->entryID, QStringLiteral("HIT-1"));
}

// One conversation more than the list shows is stored, so the count of 30 proves the limit and not
// just that the rows were built.
TEST_F(SidebarPaletteWindow, ChatSidebarListsThirtyUnderDayHeaders)
{
    QList<kestrove::model::ChatThread> threads;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 31; ++i) {
        auto t = kestrove::model::ChatThread::create(QStringLiteral("chat %1").arg(i));
        // Steps of nine hours put at least two conversations into yesterday at whatever time the
        // test runs. Started at 10:00, the first two fall on today (10:00 and 01:00), the next two
        // on yesterday (16:00 and 07:00), and the fifth on the day before.
        t.updatedAt = now.addSecs(-i * 3600 * 9);
        threads.append(t);
    }
    setThreads(model().generalWorkspace()->id, threads);
    model().setSelectedSection(AppSection::chat);
    QQuickItem *recent = nullptr;
    ASSERT_TRUE(waitFor(
        [&] { return (recent = find(QStringLiteral("recentBlock"), sidebar())) != nullptr; }));
    EXPECT_TRUE(waitFor([&] { return visibleRows(recent).size() == 30; }))
        << visibleRows(recent).size();
    auto *today = find(QStringLiteral("dayHeader:Today"), sidebar());
    ASSERT_NE(today, nullptr);
    EXPECT_TRUE(today->isVisible());
    auto *yesterday = find(QStringLiteral("dayHeader:Yesterday"), sidebar());
    ASSERT_NE(yesterday, nullptr);
    EXPECT_TRUE(yesterday->isVisible());
}

// The Chat section's pinned and archived blocks exist only while they have a conversation to
// show: a first start's first frame builds neither (nor the inbox), pinning builds the pinned
// block above the recent conversations, archiving builds the archived block below them, and
// each goes again when its last conversation leaves it.
TEST_F(SidebarPaletteWindow, PinnedAndArchivedBlocksAreBuiltWhileTheyHaveConversations)
{
    // Waits for a drawn frame first, so the absence of the blocks is checked on a window that has
    // been shown and not on one still being put together.
    QSignalSpy drawn(m_window, &QQuickWindow::frameSwapped);
    ASSERT_TRUE(drawn.wait(5000));
    model().setSelectedSection(AppSection::chat);
    QQuickItem *recent = nullptr;
    // The recent block has to be there before the three null checks. Without it they would also
    // pass on a sidebar that had not been built.
    ASSERT_TRUE(waitFor(
        [&] { return (recent = find(QStringLiteral("recentBlock"), sidebar())) != nullptr; }));
    EXPECT_EQ(find(QStringLiteral("activityInbox"), sidebar()), nullptr);
    EXPECT_EQ(find(QStringLiteral("pinnedSection"), sidebar()), nullptr);
    EXPECT_EQ(find(QStringLiteral("archivedBlock"), sidebar()), nullptr);

    const auto general = model().generalWorkspace()->id;
    auto pinnedOne = kestrove::model::ChatThread::create(QStringLiteral("pinned one"));
    auto archivedOne = kestrove::model::ChatThread::create(QStringLiteral("archived one"));
    setThreads(general,
        { pinnedOne, archivedOne, kestrove::model::ChatThread::create(QStringLiteral("other")) });
    // The flags are set through the operations rather than on the stored conversations, so the
    // blocks have to appear in answer to a change in a running window.
    auto &threads = model().threadManagement();
    threads.toggleThreadPin(pinnedOne.id, general);
    threads.setThreadArchived(archivedOne.id, general, true);

    QQuickItem *pinned = nullptr;
    QQuickItem *archived = nullptr;
    ASSERT_TRUE(waitFor([&] {
        pinned = find(QStringLiteral("pinnedSection"), sidebar());
        archived = find(QStringLiteral("archivedBlock"), sidebar());
        return pinned && archived && pinned->isVisible() && archived->isVisible()
            && pinned->height() > 0 && archived->height() > 0;
    }));
    // In the navigator's column, in their places and as wide as the recent block.
    QQuickItem *column = recent->parentItem();
    // Both blocks must share the recent block's parent. Otherwise y() and width() would be in
    // different coordinates, and indexOf() would give -1 for a missing block, which would pass as
    // "before recent".
    ASSERT_EQ(pinned->parentItem(), column);
    ASSERT_EQ(archived->parentItem(), column);
    const QList<QQuickItem *> order = column->childItems();
    EXPECT_LT(order.indexOf(pinned), order.indexOf(recent));
    EXPECT_GT(order.indexOf(archived), order.indexOf(recent));
    // The child order is fixed once the blocks are built, but their positions follow with the
    // layout, so these are polled.
    EXPECT_TRUE(waitFor([&] {
        return pinned->y() + pinned->height() <= recent->y()
            && archived->y() >= recent->y() + recent->height();
    }));
    EXPECT_DOUBLE_EQ(pinned->width(), recent->width());
    EXPECT_DOUBLE_EQ(archived->width(), recent->width());
    EXPECT_EQ(visibleRows(pinned).size(), 1);
    EXPECT_NE(find(QStringLiteral("archivedToggle"), archived), nullptr);

    // The pin call is a toggle, so repeating it undoes the pin, while archiving takes the wanted
    // state. Once the blocks are gone, `pinned` and `archived` must not be used again.
    threads.toggleThreadPin(pinnedOne.id, general);
    threads.setThreadArchived(archivedOne.id, general, false);
    EXPECT_TRUE(waitFor([&] {
        return find(QStringLiteral("pinnedSection"), sidebar()) == nullptr
            && find(QStringLiteral("archivedBlock"), sidebar()) == nullptr;
    }));
}

// The footer's "Open project" is built while the Code section shows, above "Settings".
TEST_F(SidebarPaletteWindow, OpenProjectIsBuiltWhileTheCodeSectionShows)
{
    model().setSelectedSection(AppSection::chat);
    QQuickItem *settings = nullptr;
    // "Settings" is awaited first, so that the missing "Open project" below is missing from a
    // footer that exists.
    ASSERT_TRUE(waitFor([&] {
        return (settings = find(QStringLiteral("sidebarSettings"), sidebar())) != nullptr;
    }));
    EXPECT_EQ(find(QStringLiteral("sidebarOpenProject"), sidebar()), nullptr);

    model().setSelectedSection(AppSection::build);
    QQuickItem *open = nullptr;
    ASSERT_TRUE(waitFor([&] {
        open = find(QStringLiteral("sidebarOpenProject"), sidebar());
        return open && open->isVisible() && open->height() > 0;
    }));
    // With one parent for both, their y positions and widths can be compared directly.
    EXPECT_EQ(open->parentItem(), settings->parentItem());
    EXPECT_TRUE(waitFor([&] { return open->y() + open->height() <= settings->y(); }));
    EXPECT_DOUBLE_EQ(open->width(), settings->width());

    model().setSelectedSection(AppSection::chat);
    EXPECT_TRUE(
        waitFor([&] { return find(QStringLiteral("sidebarOpenProject"), sidebar()) == nullptr; }));
}

// A conversation selected from elsewhere (the palette, an activity, a project just opened)
// scrolls into sight in a long list, and so does the selected one when its section shows.
TEST_F(SidebarPaletteWindow, TheSelectedRowScrollsIntoSight)
{
    QList<kestrove::model::ChatThread> threads;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 30; ++i) {
        auto t = kestrove::model::ChatThread::create(QStringLiteral("chat %1").arg(i));
        // One minute apart and thirty in number, which is as many as the recent list shows, so the
        // last conversation has a row of its own too.
        t.updatedAt = now.addSecs(-i * 60);
        threads.append(t);
    }
    const QUuid general = model().generalWorkspace()->id;
    setThreads(general, threads);
    model().setSelectedSection(AppSection::chat);
    // The row's rectangle is mapped into the view's coordinates and has to fit completely. In a
    // view 400 high, a row from 380 to 422 is not in sight although part of it shows. The items
    // are looked up afresh on each poll, as a section change may rebuild them.
    const auto inSight = [&](const kestrove::model::ChatThread &thread) {
        QQuickItem *view = find(QStringLiteral("recentConversations"), sidebar());
        QQuickItem *row
            = find(QStringLiteral("threadRow:") + kestrove::model::uuidText(thread.id), sidebar());
        if (!view || !row || !row->isVisible())
            return false;
        const QRectF shown = row->mapRectToItem(view, row->boundingRect());
        return shown.top() >= 0 && shown.bottom() <= view->height();
    };
    // The last row and then the first, so that scrolling is needed in both directions.
    model().selectThread(threads.last().id, general);
    EXPECT_TRUE(waitFor([&] { return inSight(threads.last()); }));
    model().selectThread(threads.first().id, general);
    EXPECT_TRUE(waitFor([&] { return inSight(threads.first()); }));

    // The section changes before the list is given time to scroll. Coming back to Chat therefore
    // has to bring the selected row into sight, with no new selection to prompt it.
    model().selectThread(threads.last().id, general);
    model().setSelectedSection(AppSection::imagine);
    model().setSelectedSection(AppSection::chat);
    EXPECT_TRUE(waitFor([&] { return inSight(threads.last()); }));
}

// A conversation whose run waits for approval must not be archived, deleted or moved, while its
// menu still opens and offers the rest. The test goes on to the rename sheet and the reuse of the
// menu, since both hang on the same row.
TEST_F(SidebarPaletteWindow, RowAwaitingApprovalShowsTheMarkAndDisablesItsMenu)
{
    const QUuid web = addProject(QStringLiteral("Website"));
    auto waiting = kestrove::model::ChatThread::create(QStringLiteral("waiting"));
    kestrove::model::RunRecord run;
    run.id = kestrove::model::newUuid();
    // This status alone makes the row a waiting one; no agent is run.
    run.status = kestrove::model::RunRecordStatus::waitingApproval;
    run.startedAt = QDateTime::currentDateTimeUtc();
    run.updatedAt = run.startedAt;
    waiting.runs.append(run);
    setThreads(web, { waiting });
    model().setSelectedSection(AppSection::chat);
    const QString rowName = QStringLiteral("threadRow:") + kestrove::model::uuidText(waiting.id);
    QQuickItem *row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = find(rowName, sidebar())) != nullptr; }));
    QQuickItem *mark = nullptr;
    ASSERT_TRUE(
        waitFor([&] { return (mark = find(QStringLiteral("threadStatusMark"), row)) != nullptr; }));
    EXPECT_TRUE(waitFor([&] { return mark->isVisible(); }));
    QMetaObject::invokeMethod(row, "openMenu");
    // The menu is a QObject child of the row but draws on the window's overlay, so find(), which
    // walks visual items, would not reach it below the row.
    auto *menu = row->findChild<QObject *>(QStringLiteral("threadMenu"));
    ASSERT_NE(menu, nullptr);
    // `opened` turns true only when the opening transition is over, and `visible` turns false only
    // when the closing one is. Waiting for these two keeps later steps from acting on a popup in
    // mid-transition.
    ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
    auto item
        = [&](const char *name) { return row->findChild<QObject *>(QString::fromLatin1(name)); };
    EXPECT_EQ(item("threadMenuPin")->property("text").toString(), QStringLiteral("Pin Chat"));
    EXPECT_FALSE(item("threadMenuArchive")->property("enabled").toBool());
    EXPECT_FALSE(item("threadMenuDelete")->property("enabled").toBool());
    EXPECT_FALSE(item("threadMenuMove")->property("enabled").toBool());

    // Rename opens its sheet with the current title, and a second opening reuses the menu.
    EXPECT_EQ(row->findChild<QObject *>(QStringLiteral("threadRenameDialog")), nullptr);
    // Invoking the signal emits it, which runs the menu item's handler without a click. The sheet
    // was absent a line earlier and is looked up right after, so it has to be built within that
    // handler.
    QMetaObject::invokeMethod(item("threadMenuRename"), "triggered");
    auto *rename = row->findChild<QObject *>(QStringLiteral("threadRenameDialog"));
    ASSERT_NE(rename, nullptr);
    ASSERT_TRUE(waitFor([&] { return rename->property("opened").toBool(); }));
    auto *field = rename->findChild<QQuickItem *>(QStringLiteral("threadRenameField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("waiting"));
    // Selected in a focused field, so typing replaces it.
    EXPECT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
    EXPECT_EQ(field->property("selectedText").toString(), QStringLiteral("waiting"));
    // Tab goes along the buttons as they are drawn, whatever order the box gave them.
    QQuickItem *focused[2] = {};
    // Bound by reference, so each Tab press stores the item it reached. The button check stops the
    // test when Tab stays in the text field or leads nowhere.
    for (QQuickItem *&button : focused) {
        QTest::keyClick(m_window, Qt::Key_Tab);
        button = m_window->activeFocusItem();
        ASSERT_TRUE(button && button->inherits("QQuickAbstractButton"));
    }
    EXPECT_EQ(focused[0]->objectName(), QStringLiteral("threadRenameConfirm"));
    // Compared in the scene because the two buttons need not share a parent.
    EXPECT_LT(focused[0]->mapToScene({}).x(), focused[1]->mapToScene({}).x());
    QMetaObject::invokeMethod(rename, "reject");
    ASSERT_TRUE(waitFor([&] { return !rename->property("visible").toBool(); }));
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
    QMetaObject::invokeMethod(row, "openMenu");
    // The menu is kept and opened again. A count of two would mean that a new one is built on each
    // opening.
    EXPECT_EQ(row->findChildren<QObject *>(QStringLiteral("threadMenu")).size(), 1);
    QMetaObject::invokeMethod(menu, "close");
}

// The context menus open from the keyboard too (the Menu key, or Shift+F10), under the row
// that has the keys rather than at the pointer.
TEST_F(SidebarPaletteWindow, ContextMenusOpenFromTheKeyboardUnderTheirRow)
{
    const QUuid web = addProject(QStringLiteral("Website"));
    auto thread = kestrove::model::ChatThread::create(QStringLiteral("keyed"));
    setThreads(web, { thread });
    model().setSelectedSection(AppSection::build);
    const auto [section, row, header] = websiteParts(thread.id);
    ASSERT_TRUE(section && row && header);

    // `target` is the item that has the keys and `owner` the object whose child the menu is. They
    // differ for the project, where the header takes the keys and the section holds the menu.
    const struct
    {
        QQuickItem *target;
        QObject *owner;
        const char *menu;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        { row, row, "threadMenu", Qt::Key_Menu, Qt::NoModifier },
        { row, row, "threadMenu", Qt::Key_F10, Qt::ShiftModifier },
        { header, section, "projectMenu", Qt::Key_Menu, Qt::NoModifier },
        { header, section, "projectMenu", Qt::Key_F10, Qt::ShiftModifier },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.menu) + (c.key == Qt::Key_Menu ? " Menu" : " Shift+F10"));
        // The reason matters: focus taken by Tab counts as keyboard focus and shows the outline,
        // which the ring check at the end of the loop expects to find again.
        c.target->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return c.target->hasActiveFocus(); }));
        QTest::keyClick(m_window, c.key, c.modifiers);
        auto *menu = c.owner->findChild<QObject *>(QString::fromLatin1(c.menu));
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
        // Popups draw on the window's overlay: compare in the scene.
        const QRectF at = c.target->mapRectToScene(c.target->boundingRect());
        auto *surface = qvariant_cast<QQuickItem *>(menu->property("contentItem"));
        ASSERT_NE(surface, nullptr);
        const QPointF top = surface->mapToScene(QPointF(0, 0));
        // The menu's content has to start close to the row's lower edge, with some room for
        // padding or overlap. For a row ending at 200, anything from 196 to 220 passes. A menu
        // opened above the row or further off at the pointer fails.
        EXPECT_GE(top.y(), at.bottom() - 4);
        EXPECT_LE(top.y(), at.bottom() + 20);
        // Opened from the keyboard, the menu starts on its first row.
        EXPECT_EQ(menu->property("currentIndex").toInt(), 0);
        // Escape hands the keys back to the row, which still wears the outline.
        QTest::keyClick(m_window, Qt::Key_Escape);
        // The next case may use the same menu with the other key, so this one has to be fully
        // closed before the loop goes on.
        ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
        EXPECT_TRUE(waitFor([&] { return c.target->hasActiveFocus(); }));
        EXPECT_TRUE(kestrove::testing::showsFocusRing(c.target));
    }

    // So Return chooses the first row at once: the thread menu's "Pin Chat".
    auto pinned = [&] {
        for (const auto &w : model().workspaces()) {
            for (const auto &t : w.threads) {
                if (t.id == thread.id)
                    return t.isPinned;
            }
        }
        return false;
    };
    // Has to hold beforehand, or the wait below would succeed without Return having done anything.
    ASSERT_FALSE(pinned());
    row->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(m_window, Qt::Key_Menu);
    auto *threadMenu = row->findChild<QObject *>(QStringLiteral("threadMenu"));
    ASSERT_TRUE(waitFor([&] { return threadMenu->property("opened").toBool(); }));
    QTest::keyClick(m_window, Qt::Key_Return);
    EXPECT_TRUE(waitFor(pinned));
    // From the pointer, no row is chosen ahead.
    QMetaObject::invokeMethod(section, "openMenu");
    auto *projectMenu = section->findChild<QObject *>(QStringLiteral("projectMenu"));
    ASSERT_TRUE(waitFor([&] { return projectMenu->property("opened").toBool(); }));
    EXPECT_EQ(projectMenu->property("currentIndex").toInt(), -1);
    QMetaObject::invokeMethod(projectMenu, "close");
}

// Runs the same untrimmed text through the editor twice, first cancelled and then saved, so the
// two outcomes differ by the button alone.
TEST_F(SidebarPaletteWindow, InstructionsEditorSavesTrimmedAndCancelStoresNothing)
{
    const QUuid web = addProject(QStringLiteral("Website"));
    model().setSelectedSection(AppSection::build);
    QQuickItem *section = nullptr;
    ASSERT_TRUE(waitFor([&] {
        return (section = find(QStringLiteral("workspaceSection:Website"), sidebar())) != nullptr;
    }));
    // The menu, the sheet and the archive question are built the first time they open.
    EXPECT_EQ(section->findChild<QObject *>(QStringLiteral("projectInstructionsEditor")), nullptr);
    EXPECT_EQ(section->findChild<QObject *>(QStringLiteral("projectMenu")), nullptr);
    QMetaObject::invokeMethod(section, "openMenu");
    auto *menu = section->findChild<QObject *>(QStringLiteral("projectMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
    QMetaObject::invokeMethod(
        section->findChild<QObject *>(QStringLiteral("projectArchiveItem")), "triggered");
    auto *archive = section->findChild<QObject *>(QStringLiteral("projectArchiveDialog"));
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(waitFor([&] { return archive->property("opened").toBool(); }));
    // Rejecting leaves the project in place, which the rest of the test needs, and the dialog has
    // to be gone before the editor opens over the same section.
    QMetaObject::invokeMethod(archive, "reject");
    EXPECT_TRUE(waitFor([&] { return !archive->property("visible").toBool(); }));

    QObject *editor = nullptr;
    // Opens the editor, checks that it is the one built before, and replaces the whole text.
    // `editor` is kept outside the lambda so that the second call can compare with the first and
    // the callers can reach the buttons.
    auto edit = [&](const QString &text) {
        QMetaObject::invokeMethod(section, "editInstructions");
        QObject *shown = section->findChild<QObject *>(QStringLiteral("projectInstructionsEditor"));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(editor == nullptr || editor == shown);
        editor = shown;
        EXPECT_TRUE(waitFor([&] { return editor->property("opened").toBool(); }));
        EXPECT_EQ(editor->property("title").toString(), QStringLiteral("Instructions for Website"));
        auto *field = editor->findChild<QObject *>(QStringLiteral("projectInstructionsField"));
        field->setProperty("text", text);
    };
    edit(QStringLiteral("  Prefer small commits.  \n"));
    QMetaObject::invokeMethod(
        editor->findChild<QObject *>(QStringLiteral("instructionsCancelButton")), "clicked");
    EXPECT_TRUE(waitFor([&] { return !editor->property("visible").toBool(); }));
    // Read after the sheet has closed, so that a store made while closing would be noticed.
    EXPECT_EQ(model().projectContextOperations().projectInstructions(web), QString());

    edit(QStringLiteral("  Prefer small commits.  \n"));
    QMetaObject::invokeMethod(
        editor->findChild<QObject *>(QStringLiteral("instructionsSaveButton")), "clicked");
    EXPECT_TRUE(waitFor([&] { return !editor->property("visible").toBool(); }));
    // The spaces on both sides and the newline at the end are gone, while the text between them is
    // kept as typed.
    EXPECT_TRUE(waitFor([&] {
        return model().projectContextOperations().projectInstructions(web)
            == QStringLiteral("Prefer small commits.");
    })) << model().projectContextOperations().projectInstructions(web).toStdString();
}

// A right click opens the row's menu and does nothing else: the open conversation stays open
// and the project stays unfolded.
TEST_F(SidebarPaletteWindow, ARightClickOnlyOpensTheRowsMenu)
{
    kestrove::model::ChatThread open;
    // The clicked row belongs to "other" while "open" is selected, so a right click that also
    // acted as a left click would change the selection. On the header it would fold the section.
    const auto [section, row, header] = openAndOther(&open);
    ASSERT_TRUE(section && row && header);

    const struct
    {
        QQuickItem *target;
        QObject *owner;
        const char *menu;
    } cases[] = { { row, row, "threadMenu" }, { header, section, "projectMenu" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.menu);
        // QTest wants window coordinates, so the centre is mapped to the scene and then rounded to
        // whole pixels.
        const QPointF centre
            = c.target->mapToScene(QPointF(c.target->width() / 2, c.target->height() / 2));
        QTest::mouseClick(m_window, Qt::RightButton, {}, centre.toPoint());
        auto *menu = c.owner->findChild<QObject *>(QString::fromLatin1(c.menu));
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
        QTest::keyClick(m_window, Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
        EXPECT_EQ(model().selectedThread()->id, open.id);
        EXPECT_TRUE(section->property("expanded").toBool());
    }
}

// A row that its own menu removes takes the menu with it; the keys go back to the prompt,
// not nowhere, so typing goes on.
TEST_F(SidebarPaletteWindow, ArchivingARowFromItsMenuLeavesTheKeysInThePrompt)
{
    const auto [section, row, header] = openAndOther();
    ASSERT_TRUE(section && row && header);
    QQuickItem *field = nullptr;
    ASSERT_TRUE(
        waitFor([&] { return (field = find(QStringLiteral("composerField"))) != nullptr; }));
    // The prompt has the keys before the menu opens, which gives the closing menu a place to
    // return them to.
    field->forceActiveFocus();

    const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    QTest::mouseClick(m_window, Qt::RightButton, {}, centre.toPoint());
    // Guarded, because archiving removes the row and the menu is destroyed along with it. The
    // plain pointers to the row and its children must not be used after that either.
    QPointer<QObject> menu = row->findChild<QObject *>(QStringLiteral("threadMenu"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
    auto *archive = qobject_cast<QQuickItem *>(
        row->findChild<QObject *>(QStringLiteral("threadMenuArchive")));
    ASSERT_TRUE(archive);
    // A real click rather than an emitted signal, so that the menu closes in its usual way while
    // the row it belongs to is going.
    QTest::mouseClick(m_window, Qt::LeftButton, {},
        archive->mapToScene(QPointF(archive->width() / 2, archive->height() / 2)).toPoint());
    // The last conversation of the last project is "other", the one whose row was clicked.
    ASSERT_TRUE(waitFor([&] { return model().workspaces().last().threads.last().isArchived; }));
    EXPECT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
}

// A row's detail takes the room of the lines it shows: one-line details are not given a
// second line's room from a narrower pass while the rows were laid out.
TEST_F(SidebarPaletteWindow, HitsOfOneLineAreAllOneLineHigh)
{
    const QUuid project = addProject(QStringLiteral("api"));
    QList<kestrove::model::ChatThread> threads;
    for (int i = 0; i < 4; ++i) {
        auto thread = kestrove::model::ChatThread::create(QStringLiteral("task %1").arg(i));
        kestrove::model::ChatEntry answer;
        answer.id = QStringLiteral("A-%1").arg(i);
        answer.kind = ChatEntryKind::assistant;
        // The answer spans several lines with markup, yet the detail made from it has to fit on
        // one line.
        answer.text = QStringLiteral("Done. I added **feature_%1.py**:\n\n- one\n- two\n").arg(i);
        answer.createdAt = QDateTime::currentDateTimeUtc().addSecs(-i);
        thread.entries = QList<kestrove::model::ChatEntry> { answer };
        threads.append(thread);
    }
    setThreads(project, threads);
    m_app->shell().panels().setCommandPaletteVisible(true);
    ASSERT_TRUE(waitFor([&] { return hasFocus(QStringLiteral("paletteSearchField")); }));
    for (const char c : std::string("feature"))
        QTest::keyClick(m_window, c);
    // Each hit's detail text, once all four rows are there.
    const auto details = [&] {
        QList<QQuickItem *> texts;
        for (int i = 0; i < 4; ++i) {
            QQuickItem *row = find(QStringLiteral("paletteRow:message:")
                + kestrove::model::uuidText(project) + QStringLiteral(":A-%1").arg(i));
            if (!row)
                return QList<QQuickItem *>();
            for (QQuickItem *text : row->findChildren<QQuickItem *>()) {
                if (text->inherits("QQuickText")
                    && text->property("text") == row->property("detail"))
                    texts << text;
            }
        }
        return texts;
    };
    ASSERT_TRUE(waitFor([&] { return details().size() == 4; }));
    // The spy has to exist before the frame is asked for. update() requests one even when nothing
    // has changed, and once it is swapped the pending layout has been done.
    QSignalSpy laidOut(m_window, &QQuickWindow::frameSwapped);
    m_window->update();
    ASSERT_TRUE(laidOut.wait(5000));
    // The texts are gathered again after the frame, in case rows were rebuilt in the meantime.
    for (QQuickItem *detail : details()) {
        EXPECT_EQ(detail->property("lineCount").toInt(), 1);
        // The implicit height is what the text itself needs. A row holding on to room for a second
        // line would be higher than that.
        EXPECT_EQ(detail->height(), detail->implicitHeight());
    }
}

// A restart that cut off many runs lists them all in the inbox above the recent
// conversations. Until the window's first frame only the rows of its first screenful are
// built, and that screenful is whole; every row is built after that frame.
TEST(SidebarFirstFrame, BuildsTheFirstScreenfulBeforeTheRest)
{
    kestrove::testing::prepareFirstStart();
    QTemporaryDir folder;
    constexpr int conversations = 60;
    {
        auto general = kestrove::model::Workspace::create(
            kestrove::model::WorkspaceStore::generalWorkspacePath());
        general.name = QStringLiteral("General");
        auto project = kestrove::model::Workspace::create(QDir::cleanPath(folder.path()));
        // Leaves just the sixty conversations below in the project, so that the inbox count can be
        // exact.
        project.threads.clear();
        for (int i = 0; i < conversations; ++i) {
            auto thread = kestrove::model::ChatThread::create(QStringLiteral("task %1").arg(i));
            kestrove::model::RunRecord run;
            run.id = kestrove::model::newUuid();
            run.prompt = QStringLiteral("go on");
            run.provider = kestrove::model::AgentProvider::codex;
            // Saved as running although nothing runs them, which is what a restart finds after
            // runs were cut off.
            run.status = kestrove::model::RunRecordStatus::running;
            run.startedAt = thread.createdAt;
            run.updatedAt = thread.createdAt;
            thread.runs.append(run);
            project.threads.append(thread);
        }
        kestrove::model::WorkspaceStore store(kestrove::platform::UserDefaults::shared());
        ASSERT_TRUE(store.save({ general, project }));
    }
    KestroveApp app(std::make_unique<FakeUpdateFramework>());
    ASSERT_TRUE(app.start());
    auto *window = qobject_cast<QQuickWindow *>(app.mainWindow());
    ASSERT_NE(window, nullptr);
    // Like the fixture's find(), but by prefix and for all matches. Hidden items are counted too,
    // since the test is about what was built.
    const auto named = [&](const QString &prefix) {
        QList<QQuickItem *> found;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName().startsWith(prefix))
                found.append(item);
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return found;
    };
    // Filled in by the frame handler and checked afterwards. The defaults are chosen to fail: when
    // the handler leaves early, backgroundStarted stays true and the heights stay zero.
    struct FirstFrame
    {
        bool seen = false;
        bool onGuiThread = false;
        bool backgroundStarted = true;
        qsizetype activities = 0;
        qsizetype recent = 0;
        qreal navigatorHeight = 0;
        qreal lowestRowBottom = 0;
        int firstRows = 0;
        int slots = 0;
        qreal inboxHeight = 0;
    } first;
    // The slots the inbox's and the recent list's repeaters made, built or not.
    const auto slotCount = [&] {
        int slots = 0;
        for (const QString &list :
            { QStringLiteral("activityInbox"), QStringLiteral("recentBlock") })
            for (QQuickItem *block : named(list))
                for (QQuickItem *child : block->childItems())
                    if (child->inherits("QQuickRepeater"))
                        slots += child->property("count").toInt();
        return slots;
    };
    // Connected before any events are processed after start(), so the first frame is not missed.
    // The direct connection measures at the very moment of the swap, before the event loop can
    // build more rows, and the single shot keeps later frames from overwriting the numbers.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            first.seen = true;
            // frameSwapped may come from a render thread, depending on the render loop. The items
            // read below belong to the GUI thread, so the measurement counts only when both are
            // the same.
            first.onGuiThread = QThread::currentThread() == window->thread();
            first.backgroundStarted = app.model().backgroundStarted();
            const QList<QQuickItem *> navigators = named(QStringLiteral("recentConversations"));
            if (navigators.isEmpty())
                return;
            QQuickItem *navigator = navigators.first();
            first.navigatorHeight = navigator->height();
            first.firstRows = navigator->property("firstRows").toInt();
            first.slots = slotCount();
            first.inboxHeight = named(QStringLiteral("activityInbox")).first()->height();
            const QList<QQuickItem *> activities = named(QStringLiteral("activityRow"));
            const QList<QQuickItem *> recent = named(QStringLiteral("threadRow:"));
            first.activities = activities.size();
            first.recent = recent.size();
            // The rows lie in different blocks, so their lower edges are mapped into the navigator
            // before the lowest one is taken.
            for (QQuickItem *row : activities + recent)
                first.lowestRowBottom = std::max(first.lowestRowBottom,
                    row->mapRectToItem(navigator, row->boundingRect()).bottom());
        },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return first.seen; }, 30000));
    ASSERT_TRUE(first.onGuiThread);
    EXPECT_FALSE(first.backgroundStarted);
    EXPECT_GT(first.navigatorHeight, 0);
    // The built rows reach the navigator's lower edge, so the first frame has no gap at the
    // bottom.
    EXPECT_GE(first.lowestRowBottom, first.navigatorHeight);
    // The full list would be 60 activities and 30 recent conversations, 90 rows. Fewer than that
    // shows that some were put off.
    EXPECT_LT(first.activities + first.recent, conversations + 30);
    EXPECT_TRUE(kestrove::testing::waitUntil(
        [&] {
            return named(QStringLiteral("activityRow")).size() == conversations
                && named(QStringLiteral("threadRow:")).size() == 30;
        },
        30000))
        << named(QStringLiteral("activityRow")).size() << " "
        << named(QStringLiteral("threadRow:")).size();
    // The rows past the first screenful made no slots before that frame, and what held
    // their place was as high as they are once built: the inbox, whose rows are all of one
    // height, was as high then as it is now.
    EXPECT_GT(first.firstRows, 0);
    // Slots are compared rather than rows, so that a repeater which made empty places for the
    // whole list would fail here.
    EXPECT_LE(first.slots, first.firstRows);
    // ... and that screenful is the navigator's, not the whole window's: what stands above
    // the navigator (identity, actions, sections: over 200 points) is left out, so no more
    // rows were built than fill the navigator and the count's spare rows.
    EXPECT_LE(first.slots, int(std::ceil(first.navigatorHeight / 42)) + 4)
        << first.slots << " rows for a navigator " << first.navigatorHeight << " high";
    // By now both repeaters have grown to their full counts, 60 and 30.
    EXPECT_EQ(slotCount(), conversations + 30);
    QSignalSpy laidOut(window, &QQuickWindow::frameSwapped);
    window->update();
    ASSERT_TRUE(laidOut.wait(5000));
    // Compared after one more frame, so that the present height is a settled one. A difference
    // would show as a jump of the recent conversations below the inbox.
    EXPECT_NEAR(first.inboxHeight, named(QStringLiteral("activityInbox")).first()->height(), 1.0);
    // Drains the pool as the fixture's TearDown does, but with the app still alive, since it is a
    // local that goes at the end of the test.
    while (!QThreadPool::globalInstance()->waitForDone(20))
        QCoreApplication::processEvents();
}
