// The task inspector in the real window, offscreen, on a temporary Git project.
#include "FakeUpdateFramework.h"
#include "FirstStart.h"
#include "app/KestroveApp.h"
#include "engine/AppModel.h"
#include "engine/CheckpointOperations.h"
#include "platform/DesktopHandoff.h"
#include "support/FocusSupport.h"
#include "support/TestSupport.h"
#include "ui/controls/ShellIcons.h"
#include "ui/inspector/InspectorState.h"
#include "ui/shell/ShellState.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

using kestrove::app::KestroveApp;
using kestrove::testing::waitUntil;

namespace {

// Runs the real application window against a throwaway Git project and checks the task inspector
// from outside, through object names, item properties and simulated input. The fixture builds the
// repository, starts the app, adds the project as a workspace and keeps pointers to the window and
// to the inspector state it reads from the panel. Tests then change the shared application model
// or press controls, let events run, and compare what the model holds with what the items show.
// Much of the work is asynchronous, so a check that depends on Git, a loader or a checkpoint first
// waits for a condition. The icon test near the end stands apart and needs no window.
class InspectorPanel : public ::testing::Test
{
protected:
    // The repository is complete on disk before the workspace is added, so the Git snapshot waited
    // for below already has the commit and the untracked files in it. A fatal failure here makes
    // GoogleTest skip the test body, which may therefore use m_window and m_inspector without
    // checking them.
    void SetUp() override
    {
        kestrove::testing::prepareFirstStart();
        ASSERT_TRUE(m_root.isValid());
        // The canonical path has symbolic links resolved, so a temporary folder reached through a
        // link still gives the plain path that later tests compare with the panel's text.
        m_project = QDir(m_root.path()).canonicalPath() + QStringLiteral("/project");
        QDir().mkpath(m_project);
        // The branch is named explicitly because Git's default branch depends on the machine's
        // settings, and the first test expects the panel to show "main".
        git({ QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"),
            QStringLiteral("main") });
        kestrove::testing::writeFile(m_project + QStringLiteral("/README.md"), "# Project\n");
        git({ QStringLiteral("add"), QStringLiteral(".") });
        // The identity is given on the command line, so the commit works on a machine without a
        // configured Git user and leaves no setting behind.
        git({ QStringLiteral("-c"), QStringLiteral("user.name=T"), QStringLiteral("-c"),
            QStringLiteral("user.email=t@example.invalid"), QStringLiteral("commit"),
            QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first") });
        // These files stay untracked after the commit. A hundred of them is one more than 99, the
        // smallest count for which the Changes badge has to shorten to "99+". new-0.txt is also
        // the row the artifact tests look for.
        for (int i = 0; i < 100; ++i)
            kestrove::testing::writeFile(m_project + QStringLiteral("/new-%1.txt").arg(i), "x\n");

        m_app = std::make_unique<KestroveApp>(std::make_unique<FakeUpdateFramework>());
        ASSERT_TRUE(m_app->start());
        m_window = qobject_cast<QQuickWindow *>(m_app->mainWindow());
        ASSERT_NE(m_window, nullptr);
        auto &model = m_app->model();
        model.addWorkspace(m_project);
        model.setSelectedSection(kestrove::model::AppSection::build);
        // Both halves are needed: "not refreshing" can also hold before a refresh has begun, while
        // isRepository shows that a snapshot of this project has arrived.
        ASSERT_TRUE(waitUntil(
            [&] { return !model.gitRefreshing() && model.gitSnapshot().isRepository; }, 20000));
        ASSERT_TRUE(waitUntil([&] { return panel() != nullptr; }));
        // The state object is read from the panel's own property, so tests drive the same instance
        // that the window displays. The cast gives null if the property is missing or of another
        // type, which the next check catches.
        m_inspector = qobject_cast<kestrove::ui::inspector::InspectorState *>(
            panel()->property("inspector").value<QObject *>());
        ASSERT_NE(m_inspector, nullptr);
    }

    void TearDown() override
    {
        // The app goes first, while its project folder still exists. Then the pool is drained in
        // 20 ms slices with events handled in between, so a worker that waits on the main thread
        // cannot block the loop. The temporary folder is removed only later, when the fixture is
        // destroyed.
        m_app.reset();
        while (!QThreadPool::globalInstance()->waitForDone(20))
            QCoreApplication::processEvents();
    }

    // Runs one Git command in the project and fails the test on a timeout or a nonzero exit code.
    // It returns void because the ASSERT macros need that. A failed check leaves this helper only,
    // not the function that called it.
    void git(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_project);
        process.start(QStringLiteral("git"), arguments);
        ASSERT_TRUE(process.waitForFinished(20000));
        ASSERT_EQ(process.exitCode(), 0);
    }

    // Searches depth first through visual children, testing an item before its descendants, and
    // returns the first match or null. A null start is allowed, so the result of another search
    // can be passed in directly.
    static QQuickItem *findItem(QQuickItem *item, const QString &name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    // Tries the QObject tree first and falls back to the visual tree, because an item created by a
    // delegate can have a visual parent without being a QObject descendant of the window. Hidden
    // items are found as well, so a non-null result says nothing about visibility.
    QQuickItem *find(const QString &name) const
    {
        if (auto *found = m_window->findChild<QQuickItem *>(name))
            return found;
        return findItem(m_window->contentItem(), name);
    }

    QObject *panel() const
    {
        return m_window->findChild<QObject *>(QStringLiteral("taskContextPanel"));
    }

    // The badge of a tab: its text when shown, "" when hidden.
    QString badge(const QString &tab) const
    {
        // The name "badge" is shared between tabs, so the search starts at the one tab's button.
        // An unknown tab gives null here and ends as an empty string.
        QQuickItem *badge
            = findItem(find(QStringLiteral("inspectorTab") + tab), QStringLiteral("badge"));
        if (!badge || !badge->isVisible())
            return {};
        // The text is read from the badge's first visual child, so putting another item ahead of
        // the label in the badge would break this helper.
        const auto children = badge->childItems();
        return children.isEmpty() ? QString() : children.first()->property("text").toString();
    }

    QTemporaryDir m_root;
    QString m_project;
    std::unique_ptr<KestroveApp> m_app;
    QQuickWindow *m_window = nullptr;
    kestrove::ui::inspector::InspectorState *m_inspector = nullptr;
};

} // namespace

// Covers the badge counts, the routing controls, and the rule that choosing a tab changes the
// model without moving the tab bar.
TEST_F(InspectorPanel, TheTabsShowTheirBadgesAndFollowTheModel)
{
    auto &model = m_app->model();
    EXPECT_TRUE(find(QStringLiteral("taskContextPanel"))->isVisible());
    EXPECT_EQ(badge(QStringLiteral("Changes")), QStringLiteral("99+"));
    EXPECT_EQ(badge(QStringLiteral("Context")), QString());
    EXPECT_EQ(badge(QStringLiteral("Background")), QString());
    model.updateActiveThread([](kestrove::model::ChatThread &t) {
        for (int i = 0; i < 3; ++i)
            t.queuedPrompts.append({ QUuid::createUuid(), QStringLiteral("later"), {}, {} });
    });
    // The working state adds one to the three queued prompts, which gives the 4 expected on the
    // Background badge.
    model.setConnectionState(kestrove::model::ConnectionState::working());
    QCoreApplication::processEvents();
    EXPECT_EQ(badge(QStringLiteral("Background")), QStringLiteral("4"));
    model.setConnectionState(kestrove::model::ConnectionState::idle());

    // The routing grid holds the nine modes; the handoff menu one submenu per provider, a
    // divider and "Follow Auto routing".
    for (const char *mode : { "automatic", "local_first", "grok", "codex", "kimi", "glm", "claude",
             "local", "tasklet" })
        EXPECT_NE(find(QStringLiteral("route_") + QString::fromUtf8(mode)), nullptr) << mode;
    auto *handoff = m_window->findChild<QObject *>(QStringLiteral("handoffMenu"));
    ASSERT_NE(handoff, nullptr);
    // Seven provider submenus, the divider and the closing entry make 7 + 1 + 1 = 9.
    EXPECT_EQ(handoff->property("count").toInt(), 9);

    // A tab button selects the tab through the model, and the tabs stay where they were.
    const auto tabEdges = [&] {
        // Records the left and right scene position of each of the five tabs, ten numbers in all,
        // so a change of width shows up as well as a shift.
        QList<qreal> edges;
        for (const char *tab : { "Context", "Changes", "Preview", "Background", "Artifacts" }) {
            QQuickItem *button = find(QStringLiteral("inspectorTab") + QLatin1String(tab));
            edges << button->mapToScene({}).x() << button->mapToScene({ button->width(), 0 }).x();
        }
        return edges;
    };
    const QList<qreal> before = tabEdges();
    // Raises the button's signal directly, without a pointer, so this checks what the click is
    // wired to and not whether the button can be hit.
    QMetaObject::invokeMethod(find(QStringLiteral("inspectorTabChanges")), "clicked");
    EXPECT_EQ(m_app->shell().panels().inspectorTab(), kestrove::model::InspectorTab::changes);
    // The spy exists before the update is requested, so the frame that follows cannot be missed.
    // Comparing without a new frame could read the old positions and pass for nothing.
    QSignalSpy laidOut(m_window, &QQuickWindow::frameSwapped); // the bar is laid out again
    m_window->update();
    ASSERT_TRUE(laidOut.wait(5000));
    EXPECT_EQ(tabEdges(), before);
    EXPECT_TRUE(find(QStringLiteral("changesTab"))->isVisible());
    EXPECT_EQ(find(QStringLiteral("branch"))->property("text").toString(), QStringLiteral("main"));
}

TEST_F(InspectorPanel, ARestoreIsConfirmedFirstAndTheCompareSheetOpensOnCodexAndClaude)
{
    auto &model = m_app->model();
    model.checkpoints().createCheckpoint(QStringLiteral("Start"));
    // The checkpoint is made in the background, and first() below needs a list that is not empty,
    // so the work has to end before the id is read.
    ASSERT_TRUE(waitUntil([&] { return !model.taskSafetyWorking(); }, 30000));
    m_inspector->requestRestore(
        model.selectedThread()->checkpoints.first().id.toString(QUuid::WithoutBraces));
    auto *dialog = m_window->findChild<QObject *>(QStringLiteral("restoreConfirmation"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->property("visible").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Restore this checkpoint?"));
    QMetaObject::invokeMethod(find(QStringLiteral("restoreCancel")), "clicked");
    // Cancelling clears the pending request, and the count of one shows that no further checkpoint
    // was recorded on the way.
    EXPECT_FALSE(m_inspector->restorePending());
    EXPECT_EQ(model.selectedThread()->checkpoints.size(), 1);

    m_inspector->setShowCompare(true);
    // The pickers are looked up by an object name that includes their visible label, so renaming
    // the label also changes the name to search for.
    ASSERT_TRUE(
        waitUntil([&] { return find(QStringLiteral("picker_FIRST PROVIDER")) != nullptr; }));
    EXPECT_TRUE(find(QStringLiteral("picker_FIRST PROVIDER"))
                    ->property("currentText")
                    .toString()
                    .startsWith(QStringLiteral("Codex")));
    EXPECT_TRUE(find(QStringLiteral("picker_SECOND PROVIDER"))
                    ->property("currentText")
                    .toString()
                    .startsWith(QStringLiteral("Claude")));
    // No runtime is installed here: the comparison cannot run.
    EXPECT_FALSE(find(QStringLiteral("runComparison"))->isEnabled());
    QMetaObject::invokeMethod(find(QStringLiteral("compareCancel")), "clicked");
    // The sheet's Cancel has to write back to the inspector state, or the state would still call
    // the sheet open after it closed.
    ASSERT_TRUE(waitUntil([&] { return !m_inspector->showCompare(); }));
}

TEST_F(InspectorPanel, PreviewShowsTheProjectReadme)
{
    m_inspector->selectPreview(m_project + QStringLiteral("/README.md"));
    m_app->shell().panels().setInspectorTab(kestrove::model::InspectorTab::preview);
    // The kind is awaited before the text is read, since the file is not assumed to be loaded as
    // soon as it is selected.
    ASSERT_TRUE(waitUntil([&] { return m_inspector->previewKind() == QLatin1String("markdown"); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(find(QStringLiteral("previewFileName"))->property("text").toString(),
        QStringLiteral("README.md"));
    EXPECT_EQ(m_inspector->previewText(), QStringLiteral("# Project\n"));
    // Drawn as the transcript draws an answer: a heading, not the source.
    ASSERT_TRUE(find(QStringLiteral("previewMarkdown"))->isVisible());
    // Looks for the heading block inside the Markdown view. Finding it proves that "# Project" was
    // parsed as structure, which a check of the text alone could not show.
    QQuickItem *heading
        = findItem(find(QStringLiteral("previewMarkdown")), QStringLiteral("block_heading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_TRUE(heading->property("html").toString().contains(QStringLiteral("Project")));
    EXPECT_FALSE(find(QStringLiteral("previewText"))->isVisible());
}

namespace {

// A one-page PDF, its cross-reference table counted from the bytes themselves.
QByteArray onePagePdf()
{
    // The header is 9 bytes long, so object 1 starts at offset 9. The objects take 49, 57 and 71
    // bytes, which puts object 2 at 58, object 3 at 115 and the cross-reference table at 186.
    QByteArray pdf("%PDF-1.4\n");
    // The order matters: objects are numbered from their place in this list, and references such
    // as "2 0 R" and "3 0 R" rely on those numbers.
    const QList<QByteArray> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 120] >>",
    };
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, because the table must point at the
        // object's first byte.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table has four entries for three objects, since entry 0 is the head of the free list
    // that the format requires.
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes: ten digits of offset, then ten more characters
    // including the space before the newline. Offset 58 becomes "0000000058 00000 n ". Dropping
    // that trailing space would break readers that jump to an entry by its index.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // A reader starts from the end: startxref leads to the table, and the trailer's Root leads to
    // the catalog.
    pdf += "trailer << /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref)
        + "\n%%EOF\n";
    return pdf;
}

} // namespace

// Takes one inspector through a web page, a PDF, an image, a video and plain text in turn, so it
// also checks that each preview gives way to the next.
TEST_F(InspectorPanel, PreviewShowsEachKindOfFileAsTheDesktopWould)
{
    // A server the page tries to reach: nothing may arrive at it.
    QTcpServer server;
    // Listening comes before the page is written, because the system picks the port and the page
    // has to contain it.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] { ++connections; });
    // This file lies beside the project folder and not in it, so "../outside.png" in the page
    // points at something that exists. A refusal is then due to its place and not to a missing
    // file.
    kestrove::testing::writeFile(m_root.path() + QStringLiteral("/outside.png"), "secret");
    kestrove::testing::writeFile(m_project + QStringLiteral("/index.html"),
        QStringLiteral("<html><body><h1>Hello</h1>"
                       "<img src=\"http://127.0.0.1:%1/track.png\">"
                       "<img src=\"../outside.png\"></body></html>")
            .arg(server.serverPort())
            .toUtf8());
    kestrove::testing::writeFile(m_project + QStringLiteral("/guide.pdf"), onePagePdf());
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(m_project + QStringLiteral("/shot.png")));
    // The macro holds the fixture folder's path and comes from the build. QFile::copy does not
    // overwrite, so it also fails if the target already exists.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVE_FIXTURES_DIR) + "/preview/clip.mp4",
        m_project + QStringLiteral("/clip.mp4")));
    kestrove::testing::writeFile(m_project + QStringLiteral("/notes.txt"), "plain words\n");
    m_app->shell().panels().setInspectorTab(kestrove::model::InspectorTab::preview);

    // Selects a project file and reports whether its kind arrived in time. Consecutive calls below
    // expect different kinds, so the previous file's kind cannot satisfy the wait.
    const auto show = [&](const char *name, const char *kind) {
        m_inspector->selectPreview(m_project + QLatin1Char('/') + QLatin1String(name));
        return waitUntil([&] { return m_inspector->previewKind() == QLatin1String(kind); });
    };

    // A page, rendered, its request off the machine and its read outside the folder refused.
    ASSERT_TRUE(show("index.html", "html"));
    // There are two waits because the web view is created first and loads its page afterwards. If
    // loading fails, the recorded reason is printed with the assertion.
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("htmlPreview")) != nullptr; }, 30000));
    QQuickItem *page = find(QStringLiteral("htmlPreview"));
    ASSERT_TRUE(waitUntil([&] { return page->property("loaded").toBool(); }, 30000))
        << m_inspector->webPreviewFailure().toStdString();
    // The page has two images that must be refused, one on the network and one outside the
    // project, hence at least two.
    ASSERT_TRUE(waitUntil([&] { return page->property("blockedRequests").toInt() >= 2; }, 30000));
    // Checked only after both refusals were counted. Before that, zero connections could simply
    // mean that the page had not tried yet.
    EXPECT_EQ(connections, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(find(QStringLiteral("webPreviewBlocked"))->isVisible());
    EXPECT_TRUE(
        m_inspector->webPreviewBlockedText().startsWith(QStringLiteral("Offline preview: ")));
    EXPECT_FALSE(find(QStringLiteral("previewText"))->isVisible());
    // An engine that fails falls back to the source, with its reason.
    QMetaObject::invokeMethod(page, "failed", Q_ARG(int, 2), Q_ARG(QString, QString()));
    QCoreApplication::processEvents();
    // The failure signal was raised by hand with an empty reason, so the panel has to supply this
    // sentence itself.
    EXPECT_EQ(m_inspector->webPreviewFailure(),
        QStringLiteral("The web view stopped, so the page shows as its source."));
    EXPECT_TRUE(find(QStringLiteral("previewText"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("previewText"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("<html>")));
    EXPECT_TRUE(find(QStringLiteral("webPreviewFailure"))->isVisible());

    // PDF pages, first page first.
    ASSERT_TRUE(show("guide.pdf", "pdf"));
    // The item is looked up again on each pass because it may not exist yet when the kind changes.
    ASSERT_TRUE(waitUntil(
        [&] {
            QQuickItem *pdf = find(QStringLiteral("pdfPreview"));
            return pdf && pdf->property("pageCount").toInt() == 1;
        },
        20000));

    ASSERT_TRUE(show("shot.png", "image"));
    QQuickItem *image = find(QStringLiteral("previewImage"));
    ASSERT_TRUE(waitUntil([&] { return image->property("status").toInt() == 1; })); // Ready
    EXPECT_TRUE(image->isVisible());

    // Video: loaded and paused on its first frame (no media, loading and invalid are 0, 1, 7).
    ASSERT_TRUE(show("clip.mp4", "video"));
    ASSERT_TRUE(waitUntil(
        [&] {
            QQuickItem *video = find(QStringLiteral("videoPreview"));
            if (!video)
                return false;
            const int status = video->property("mediaStatus").toInt();
            return status != 0 && status != 1 && status != 7;
        },
        20000));

    ASSERT_TRUE(show("notes.txt", "text"));
    QCoreApplication::processEvents();
    EXPECT_EQ(find(QStringLiteral("previewText"))->property("text").toString(),
        QStringLiteral("plain words\n"));
    // The page's failure message was showing earlier in this test, so this proves that it does not
    // linger over another file.
    EXPECT_FALSE(find(QStringLiteral("webPreviewFailure"))->isVisible());
    // The loaders let go of what they showed.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !find(QStringLiteral("htmlPreview")) && !find(QStringLiteral("pdfPreview"))
            && !find(QStringLiteral("videoPreview"));
    }));
}

// Follows the change from the shared project folder to a separate worktree, including when the
// panel permits it.
TEST_F(InspectorPanel, IsolatedMovesTheTaskIntoItsWorktree)
{
    auto &model = m_app->model();
    EXPECT_EQ(find(QStringLiteral("projectPath"))->property("text").toString(), m_project);
    // A connection in progress must lock the mode switch, and returning to idle must unlock it, or
    // the click below would have no enabled button.
    model.setConnectionState(kestrove::model::ConnectionState::connecting());
    QCoreApplication::processEvents();
    EXPECT_FALSE(find(QStringLiteral("modeIsolated"))->isEnabled());
    model.setConnectionState(kestrove::model::ConnectionState::idle());
    QCoreApplication::processEvents();
    ASSERT_TRUE(find(QStringLiteral("modeIsolated"))->isEnabled());

    QMetaObject::invokeMethod(find(QStringLiteral("modeIsolated")), "clicked");
    ASSERT_TRUE(waitUntil([&] { return !model.taskSafetyWorking(); }, 30000));
    const auto worktree = model.selectedThread()->isolatedWorkspacePath;
    // The path is optional and is dereferenced below, so a task that was not moved has to stop the
    // test here.
    ASSERT_TRUE(worktree.has_value());
    QCoreApplication::processEvents();
    EXPECT_EQ(find(QStringLiteral("projectPath"))->property("text").toString(), *worktree);
    // After the move the shared mode is no longer offered, while the current mode's button stays
    // enabled.
    EXPECT_FALSE(find(QStringLiteral("modeShared"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("modeIsolated"))->isEnabled());
}

// Walks the Context and Changes tabs with pointer and keys. The steps build on each other: focus
// starts in the editor, and the checkpoints made along the way supply the row that is searched for
// at the end.
TEST_F(InspectorPanel, TabReachesTheButtonsWithTheOutlineAndAClickLeavesTheKeysInTheField)
{
    using kestrove::testing::showsFocusRing;
    using kestrove::testing::tabTo;
    auto &model = m_app->model();
    m_app->shell().panels().setInspectorTab(kestrove::model::InspectorTab::context);
    QCoreApplication::processEvents();
    // Fetches the selected thread on each call instead of keeping a pointer, which a change to the
    // model could leave stale.
    const auto checkpointCount = [&] { return model.selectedThread()->checkpoints.size(); };
    QQuickItem *editor = find(QStringLiteral("instructionsEditor"));
    QQuickItem *checkpoint = find(QStringLiteral("createCheckpoint"));
    ASSERT_TRUE(editor && checkpoint);
    ASSERT_TRUE(checkpoint->isEnabled());

    // The pointer puts the keys in the field; a button it presses leaves them there.
    kestrove::testing::clickCentre(m_window, editor);
    ASSERT_TRUE(editor->hasActiveFocus());
    kestrove::testing::clickCentre(m_window, checkpoint);
    // The new count alone is not enough. The safety work must also have ended, because the button
    // is used again below and has to be enabled by then.
    ASSERT_TRUE(
        waitUntil([&] { return checkpointCount() == 1 && !model.taskSafetyWorking(); }, 30000));
    EXPECT_TRUE(editor->hasActiveFocus());
    EXPECT_FALSE(showsFocusRing(checkpoint));

    // Shift+Tab goes back through the buttons above the field, each outlined while it has
    // the keys; Space presses the one that has them.
    ASSERT_TRUE(checkpoint->isEnabled());
    QTest::keyClick(m_window, Qt::Key_Backtab);
    ASSERT_EQ(m_window->activeFocusItem(), checkpoint);
    EXPECT_TRUE(showsFocusRing(checkpoint));
    // The same action by key: the count goes from 1 to 2, which shows that Space triggers the
    // button just as the pointer did.
    QTest::keyClick(m_window, Qt::Key_Space);
    ASSERT_TRUE(
        waitUntil([&] { return checkpointCount() == 2 && !model.taskSafetyWorking(); }, 30000));
    QQuickItem *isolated = find(QStringLiteral("modeIsolated"));
    ASSERT_TRUE(tabTo(m_window, isolated, 3, Qt::Key_Backtab));
    EXPECT_TRUE(showsFocusRing(isolated));
    EXPECT_FALSE(showsFocusRing(checkpoint));
    QQuickItem *project = find(QStringLiteral("projectCard"));
    ASSERT_TRUE(tabTo(m_window, project, 3, Qt::Key_Backtab));
    EXPECT_TRUE(showsFocusRing(project));

    // Tab reaches the rows of the other tabs too: a version in Changes, whose Space asks
    // before it restores.
    m_app->shell().panels().setInspectorTab(kestrove::model::InspectorTab::changes);
    QCoreApplication::processEvents();
    // The number of presses is bounded, so if no version row can be reached the test fails at the
    // check below instead of looping forever.
    for (int press = 0; press < 80; ++press) {
        QTest::keyClick(m_window, Qt::Key_Tab);
        if (m_window->activeFocusItem()->objectName().startsWith(QStringLiteral("checkpoint_")))
            break;
    }
    QQuickItem *version = m_window->activeFocusItem();
    ASSERT_TRUE(version->objectName().startsWith(QStringLiteral("checkpoint_")))
        << version->objectName().toStdString();
    EXPECT_TRUE(showsFocusRing(version));
    QTest::keyClick(m_window, Qt::Key_Space);
    // Space may only raise the question. The restore stays pending until it is answered, and after
    // Cancel there are still two checkpoints.
    EXPECT_TRUE(m_inspector->restorePending());
    QMetaObject::invokeMethod(find(QStringLiteral("restoreCancel")), "clicked");
    EXPECT_EQ(checkpointCount(), 2);
}

TEST(InspectorIcons, EverySymbolOfTheInspectorHasADesktopIcon)
{
    // The theme has to be installed before the lookups, since hasThemeIcon answers for the icon
    // theme in force at that moment.
    kestrove::ui::controls::ShellIcons::installTheme();
    for (const char *symbol : { "sidebar.right", "arrow.triangle.branch", "eye", "eye.slash",
             "clock.arrow.circlepath", "clock", "shippingbox", "folder", "folder.fill",
             "square.stack.3d.up.fill", "doc.badge.gearshape", "checkmark.circle.fill", "terminal",
             "xmark", "plus", "point.3.connected.trianglepath.dotted", "checkmark.shield.fill",
             "arrow.clockwise", "bookmark.fill", "arrow.uturn.backward", "arrow.up.forward",
             "arrow.up.forward.app", "checkmark.bubble", "checkmark.circle", "person.2.wave.2",
             "text.bubble", "arrow.left.arrow.right", "gauge.with.dots.needle.33percent", "photo",
             "film", "doc.richtext", "safari", "doc.text", "doc", "archivebox", "chevron.down",
             "chevron.right", "sparkles", "moon.stars.fill", "cube.transparent.fill",
             "circle.hexagongrid.fill", "desktopcomputer", "cloud.fill" }) {
        const QString icon = kestrove::ui::controls::ShellIcons::iconFor(QString::fromUtf8(symbol));
        // A symbol without a mapping ends the test, as there is no name to look up. A mapped name
        // that the theme lacks is only recorded, so one run can list several.
        ASSERT_FALSE(icon.isEmpty()) << symbol;
        EXPECT_TRUE(QIcon::hasThemeIcon(icon)) << symbol << " -> " << icon.toStdString();
    }
}

// An artifact row's menu opens from the keyboard too, under the row and on its first row,
// so Return opens the file.
TEST_F(InspectorPanel, TheMenuKeyOpensAnArtifactsMenuAndReturnOpensTheFile)
{
    // The recorder replaces the shared handoff before any key is sent, so opening the file is
    // noted here instead of starting a desktop program. The test keeps its own pointer to read the
    // calls back.
    auto handoff = std::make_shared<kestrove::platform::RecordingDesktopHandoff>();
    kestrove::platform::DesktopHandoff::setShared(handoff);
    m_app->shell().panels().setInspectorTab(kestrove::model::InspectorTab::artifacts);
    QQuickItem *row = nullptr;
    // The assignment inside the condition is intended: it tests the row for null and keeps it for
    // use after the wait.
    ASSERT_TRUE(waitUntil([&] { return (row = find(QStringLiteral("artifact_new-0.txt"))); }));
    row->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(m_window, Qt::Key_Menu);
    // The menu is sought under this row, so a menu of the same name in another row cannot be
    // picked up.
    auto *menu = row->findChild<QObject *>(QStringLiteral("artifactMenu"));
    ASSERT_NE(menu, nullptr);
    // "opened" turns true once the popup has finished opening, so the Return key below is not sent
    // too early.
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_EQ(menu->property("currentIndex").toInt(), 0);
    QTest::keyClick(m_window, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !handoff->calls().isEmpty(); }));
    // value(0) gives an empty string when nothing was recorded, so a missing call fails the check
    // instead of reading past the end of the list.
    EXPECT_TRUE(handoff->calls().value(0).endsWith(QStringLiteral("/new-0.txt")))
        << handoff->calls().join(u' ').toStdString();
    // The shared handoff is global to the process, so it is reset to keep the recorder out of
    // later tests.
    kestrove::platform::DesktopHandoff::setShared(nullptr);
}

// A right click opens the row's menu and leaves the shown tab as it is.
TEST_F(InspectorPanel, ARightClickOnAnArtifactOpensItsMenuAndStaysOnTheTab)
{
    m_window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    m_app->shell().panels().setInspectorTab(kestrove::model::InspectorTab::artifacts);
    QQuickItem *row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The search starts at the artifacts tab, so an item of the same name elsewhere in the
        // window is not taken for the row.
        row = findItem(find(QStringLiteral("artifactsTab")), QStringLiteral("artifact_new-0.txt"));
        // Laid out: the rows' column has its height.
        return row && row->isVisible() && row->parentItem()->height() > 0;
    }));
    // The centre is computed only after layout, as the click goes to a scene position and an
    // unplaced row would send it to the wrong spot.
    const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    QTest::mouseClick(m_window, Qt::RightButton, {}, centre.toPoint());
    auto *menu = row->findChild<QObject *>(QStringLiteral("artifactMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_EQ(m_app->shell().panels().inspectorTab(), kestrove::model::InspectorTab::artifacts);
    QTest::keyClick(m_window, Qt::Key_Escape);
    // Waits on "visible" because a popup can still be on screen for a while after Escape, during
    // its closing transition.
    EXPECT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
}
