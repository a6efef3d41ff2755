#include "ComposerFixture.h"
#include "support/FocusSupport.h"

#include "engine/ProjectContextOperations.h"
#include "platform/DesktopHandoff.h"
#include "ui/controls/FolderListModel.h"

#include <QAbstractItemModelTester>
#include <QQmlContext>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>

using namespace kestrove;
using namespace kestrove::engine;
using namespace kestrove::ui::composer;
using kestrove::ui::common::RunControls;
using kestrove::ui::controls::FolderListModel;
using namespace kestrove::ui::composer::testing;
using namespace kestrove::engine::testing;
using kestrove::testing::showsFocusRing;
using kestrove::testing::waitUntil;

namespace {

template <typename Row> QString title(const QList<Row> &rows, int row)
{
    return rows.at(row).title;
}

class ComposerControlsTest : public ComposerFixture
{
};

TEST_F(ComposerControlsTest, TheChatRowHoldsOnlyTheCommonItemsAndContinueInCodeSwitches)
{
    AppModel &model = startView();
    model.setSelectedSection(model::AppSection::chat);
    QCoreApplication::processEvents();
    EXPECT_FALSE(find("instructionsChip")->isVisible());
    EXPECT_FALSE(find("providerChip")->isVisible());
    EXPECT_FALSE(find("permissionButton")->isVisible());
    EXPECT_FALSE(find("queueButton")->isVisible());
    EXPECT_FALSE(find("stopButton")->isVisible());
    EXPECT_TRUE(find("microphoneButton")->isVisible());
    EXPECT_EQ(find("microphoneButton")->property("help").toString(),
        QStringLiteral("Start voice dictation"));
    // An empty prompt cannot be sent; attachments alone do not change that.
    controller().addPaths({ m_project + QStringLiteral("/README.md") });
    EXPECT_FALSE(find("sendButton")->isEnabled());
    EXPECT_DOUBLE_EQ(find("sendButton")->opacity(), 0.34);
    EXPECT_EQ(controller().placeholder(), QStringLiteral("Message kestrove\u2026"));

    controller().continueInCode();
    EXPECT_EQ(model.selectedSection(), model::AppSection::build);
    EXPECT_EQ(controller().placeholder(),
        QStringLiteral("Ask anything, reference files, or continue the task\u2026"));
    // The menus are built the first time they open.
    EXPECT_EQ(find<QObject>("codeAttachMenu"), nullptr);
    QMetaObject::invokeMethod(find("attachButton"), "clicked");
    auto *attachMenu = find<QObject>("codeAttachMenu");
    ASSERT_TRUE(attachMenu);
    EXPECT_TRUE(attachMenu->property("visible").toBool());
    QQuickItem *review = nullptr;
    QMetaObject::invokeMethod(
        attachMenu, "itemAt", Q_RETURN_ARG(QQuickItem *, review), Q_ARG(int, 5));
    ASSERT_TRUE(review);
    EXPECT_EQ(review->property("text").toString(), QStringLiteral("Review"));
    EXPECT_EQ(attachMenu->property("count").toInt(), 9);
    controller().chooseWorkflow(QStringLiteral("plan"));
    EXPECT_EQ(title(controller().workflowRows(), 1), QStringLiteral("Plan  \u2713"));
    EXPECT_EQ(controller().placeholder(),
        QStringLiteral("Describe the outcome to investigate and plan\u2026"));

    auto handoff = std::make_shared<platform::RecordingDesktopHandoff>();
    platform::DesktopHandoff::setShared(handoff);
    controller().revealProject();
    platform::DesktopHandoff::setShared(nullptr);
    EXPECT_EQ(handoff->calls(), QStringList { QStringLiteral("reveal:") + m_project });
}

TEST_F(ComposerControlsTest, RunWithMenusCheckTheCurrentChoiceAndFollowTheGates)
{
    AppModel &model = startView();
    RunControls &controls = *controller().runControls();
    model.setProviderModelOptions({ { AgentProvider::grok,
        { { QStringLiteral("default"), QStringLiteral("Default"), {}, true,
              { { QStringLiteral("default"), QStringLiteral("Default"), {} } } },
            { QStringLiteral("grok-fast"), QStringLiteral("Fast"), {}, false,
                { { QStringLiteral("default"), QStringLiteral("Default"), {} },
                    { QStringLiteral("max"), QStringLiteral("Maximum"), {} } } } } } });
    model.setRoutingMode(model::ProviderRoutingMode::grok);

    EXPECT_EQ(controls.routingTitle(), QStringLiteral("Grok"));
    EXPECT_EQ(controls.routeSymbol(), QStringLiteral("xmark"));
    const auto routes = controls.routingRows();
    ASSERT_EQ(routes.size(), 9);
    EXPECT_EQ(title(routes, 0), QStringLiteral("Auto"));
    EXPECT_EQ(title(routes, 2), QStringLiteral("Grok  \u2713"));
    // No model chosen: the "default" option carries the mark, and its symbol marks the default.
    EXPECT_EQ(title(controls.modelRows(), 0), QStringLiteral("Default  \u2713"));
    EXPECT_EQ(controls.modelRows()[0].symbol, QStringLiteral("checkmark.seal"));
    // One effort option leaves the menu disabled.
    EXPECT_FALSE(controls.effortEnabled());
    controls.chooseModel(QStringLiteral("grok-fast"));
    EXPECT_EQ(title(controls.modelRows(), 1), QStringLiteral("Fast  \u2713"));
    EXPECT_TRUE(controls.effortEnabled());
    controls.chooseEffort(QStringLiteral("max"));
    EXPECT_EQ(title(controls.effortRows(), 1), QStringLiteral("Maximum  \u2713"));
    EXPECT_EQ(controls.effortRows()[0].symbol, QStringLiteral("wand.and.stars"));
    EXPECT_EQ(controls.usageLabel(), QStringLiteral("View allowance and reset information"));

    // While the conversation works, the three menus are disabled; the usage row is not.
    model.setConnectionState(model::ConnectionState::working());
    EXPECT_FALSE(controls.menusEnabled());
    EXPECT_FALSE(controls.effortEnabled());
    EXPECT_FALSE(controller().permissionEnabled());
    model.setConnectionState(model::ConnectionState::ready());

    // The preview lists four candidates here and all of them in the usage popover.
    model.setRoutingMode(model::ProviderRoutingMode::automatic);
    EXPECT_EQ(controls.previewRows().size(), 4);
    EXPECT_GT(controls.candidateRows().size(), 4);
    EXPECT_EQ(controls.previewTitle(), QStringLiteral("No provider is ready"));
}

TEST_F(ComposerControlsTest, TheInstructionsChipEditsTheProjectsInstructions)
{
    AppModel &model = startView();
    model.setSelectedSection(model::AppSection::build);
    QCoreApplication::processEvents();
    ASSERT_TRUE(find("instructionsChip")->isVisible());
    const QUuid workspace = *model.selectedWorkspaceID();
    model.projectContextOperations().setProjectInstructions(QStringLiteral("Use tabs."), workspace);

    controller().setProperty("showProjectInstructions", true);
    auto *editor = find<QObject>("projectInstructionsEditor");
    ASSERT_TRUE(waitUntil([&] { return editor->property("visible").toBool(); }));
    EXPECT_EQ(editor->property("instructions").toString(), QStringLiteral("Use tabs."));
    EXPECT_EQ(editor->property("projectName").toString(), QStringLiteral("project"));
    QMetaObject::invokeMethod(editor, "saved", Q_ARG(QString, QStringLiteral("  Use spaces.  ")));
    EXPECT_EQ(model.projectContextOperations().projectInstructions(workspace),
        QStringLiteral("Use spaces."));
    EXPECT_TRUE(controller().instructionsHighlight());
}

// The run-with chip's tip shows while the pointer rests on it, and gives way to the popover
// the chip opens rather than lying over it.
TEST_F(ComposerControlsTest, TheRunWithChipsTipGivesWayToItsPopover)
{
    AppModel &model = startView();
    model.setSelectedSection(model::AppSection::build);
    QCoreApplication::processEvents();
    QQuickItem *chip = find("providerChip");
    ASSERT_TRUE(chip && chip->isVisible());
    // A drawn frame: the toolbar's layout has placed the chip.
    QSignalSpy drawn(m_window.get(), &QQuickWindow::frameSwapped);
    m_window->update();
    ASSERT_TRUE(drawn.wait(5000));
    // The offscreen platform reports no hover effects, so the style leaves hover off.
    chip->setProperty("hoverEnabled", true);
    const QQmlProperty tip(chip, QStringLiteral("ToolTip.visible"), qmlContext(chip));
    const QPoint centre
        = chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint();
    // From outside the chip onto it, whatever an earlier test left under the pointer.
    QTest::mouseMove(m_window.get(), QPoint(1, 1));
    QTest::mouseMove(m_window.get(), centre);
    ASSERT_TRUE(waitUntil([&] { return tip.read().toBool(); }));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(waitUntil([&] { return controller().property("showRunWith").toBool(); }));
    EXPECT_TRUE(chip->property("hovered").toBool());
    EXPECT_FALSE(tip.read().toBool());
}

TEST_F(ComposerControlsTest, ThePermissionMenuChecksTheModeInForceAndFocusRequestsReachTheField)
{
    AppModel &model = startView();
    model.setSelectedSection(model::AppSection::build);
    QMetaObject::invokeMethod(find("permissionButton"), "clicked");
    auto *menu = find<QObject>("permissionMenu");
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->property("count").toInt(), 3);
    QQuickItem *first = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("Ask  \u2713"));
    // Choosing another mode moves the check and closes the menu, as any menu does.
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    QQuickItem *second = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, second), Q_ARG(int, 1));
    ASSERT_TRUE(second);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
        second->mapToScene(QPointF(second->width() / 2, second->height() / 2)).toPoint());
    EXPECT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
    EXPECT_NE(model.permissionMode(), model::GrokPermissionMode::ask);
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, second), Q_ARG(int, 1));
    EXPECT_TRUE(second && second->property("text").toString().endsWith(u'\u2713'));

    find("attachButton")->forceActiveFocus();
    ASSERT_FALSE(field()->hasActiveFocus());
    m_pipeline->focusComposer();
    EXPECT_TRUE(field()->hasActiveFocus());
}

// Tab from the prompt reaches each of the composer's buttons and chips, outlined: attach,
// instructions, run with, permissions, dictation. Space on attach opens its menu.
TEST_F(ComposerControlsTest, TabFromThePromptReachesTheComposersButtons)
{
    AppModel &model = startView();
    model.setSelectedSection(model::AppSection::build);
    QCoreApplication::processEvents();
    field()->forceActiveFocus();
    QList<QQuickItem *> reached;
    for (int press = 0; press < 5; ++press) {
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        QQuickItem *item = m_window->activeFocusItem();
        ASSERT_TRUE(item);
        EXPECT_TRUE(kestrove::testing::showsFocusRing(item)) << item->objectName().toStdString();
        reached.append(item);
    }
    QQuickItem *attach = find("attachButton");
    EXPECT_EQ(reached,
        (QList<QQuickItem *> { attach, find("instructionsChip"), find("providerChip"),
            find("permissionButton"), find("microphoneButton") }));

    ASSERT_TRUE(kestrove::testing::tabTo(m_window.get(), attach, 5, Qt::Key_Backtab));
    QTest::keyClick(m_window.get(), Qt::Key_Space);
    auto *menu = find<QObject>("codeAttachMenu");
    ASSERT_TRUE(menu);
    EXPECT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    // From the keyboard the menu starts on its first row; from a click on no row.
    EXPECT_EQ(menu->property("currentIndex").toInt(), 0);
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
    m_window->contentItem()->forceActiveFocus();
    kestrove::testing::clickCentre(m_window.get(), attach);
    EXPECT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_EQ(menu->property("currentIndex").toInt(), -1);
}

// A button's tip shows while the pointer rests on it and goes as soon as the pointer leaves
// the prompt box's card, however far it goes in one move.
TEST_F(ComposerControlsTest, AButtonsTipGoesWhenThePointerLeavesTheCard)
{
    startView();
    QQuickItem *attach = find("attachButton");
    ASSERT_TRUE(attach && attach->isVisible());
    // A drawn frame: the toolbar's layout has placed the button.
    QSignalSpy drawn(m_window.get(), &QQuickWindow::frameSwapped);
    m_window->update();
    ASSERT_TRUE(drawn.wait(5000));
    QTest::mouseMove(m_window.get(), QPoint(1, 1));
    QTest::mouseMove(m_window.get(),
        attach->mapToScene(QPointF(attach->width() / 2, attach->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return attach->property("hovered").toBool(); }));
    const QQmlProperty tip(attach, QStringLiteral("ToolTip.visible"), qmlContext(attach));
    ASSERT_TRUE(waitUntil([&] { return tip.read().toBool(); }));

    QTest::mouseMove(m_window.get(), QPoint(1, 1));
    EXPECT_TRUE(waitUntil([&] { return !attach->property("hovered").toBool(); }));
    EXPECT_TRUE(waitUntil([&] { return !tip.read().toBool(); }));
}

// Each control Tab reaches in the prompt box's card shows the keyboard's outline whole: what
// clips the card's rows cuts none of it.
TEST_F(ComposerControlsTest, TheComposersButtonsShowTheKeyboardsOutlineWhole)
{
    AppModel &model = startView();
    model.setSelectedSection(model::AppSection::build);
    QCoreApplication::processEvents();
    // A drawn frame: the toolbar's layout has placed its controls.
    QSignalSpy drawn(m_window.get(), &QQuickWindow::frameSwapped);
    m_window->update();
    ASSERT_TRUE(drawn.wait(5000));
    field()->forceActiveFocus();
    for (int press = 0; press < 5; ++press) {
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        QQuickItem *item = m_window->activeFocusItem();
        ASSERT_TRUE(item);
        ASSERT_TRUE(kestrove::testing::showsFocusRing(item)) << item->objectName().toStdString();
        const QQuickItem *cut = kestrove::testing::focusRingCutBy(item);
        EXPECT_EQ(cut, nullptr) << item->objectName().toStdString() << " cut by "
                                << (cut ? cut->objectName().toStdString() : std::string());
    }
}

// The chooser is built when it is first asked for and serves both entries of the menu.
TEST_F(ComposerControlsTest, PhotosAndAttachmentsOpenTheOneChooserEachWithItsOwnSettings)
{
    startView();
    QObject *composer = find<QObject>("composerUnderTest");
    EXPECT_EQ(find<QObject>("attachmentChooser"), nullptr);
    QMetaObject::invokeMethod(composer, "choosePhotos");
    auto *chooser = find<QObject>("attachmentChooser");
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(waitUntil([&] { return chooser->property("opened").toBool(); }));
    EXPECT_EQ(chooser->property("title").toString(), QStringLiteral("Upload photos"));
    EXPECT_TRUE(chooser->property("imagesOnly").toBool());
    QMetaObject::invokeMethod(chooser, "reject");
    ASSERT_TRUE(waitUntil([&] { return !chooser->property("visible").toBool(); }));

    QMetaObject::invokeMethod(composer, "chooseAttachments");
    EXPECT_EQ(m_window->findChildren<QObject *>(QStringLiteral("attachmentChooser")).size(), 1);
    ASSERT_TRUE(waitUntil([&] { return chooser->property("opened").toBool(); }));
    EXPECT_EQ(chooser->property("title").toString(), QStringLiteral("Add context"));
    EXPECT_FALSE(chooser->property("imagesOnly").toBool());
    EXPECT_EQ(chooser->property("folder").toString(), controller().chooserFolder());

    // The keyboard drives it: Return opens a folder, Backspace goes back, Space selects,
    // Return takes the file.
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("sub"));
    kestrove::testing::writeFile(root.filePath(QStringLiteral("b.txt")), "b");
    kestrove::testing::writeFile(root.filePath(QStringLiteral("notes.txt")), "n");
    chooser->setProperty("folder", root.path());
    auto *list = chooser->findChild<QQuickItem *>(QStringLiteral("chooserList"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return list->hasActiveFocus(); }));
    const auto atFirstEntry = [&] { return list->property("currentIndex").toInt() == 0; };
    ASSERT_TRUE(waitUntil(atFirstEntry));
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    EXPECT_EQ(chooser->property("folder").toString(), root.filePath(QStringLiteral("sub")));
    QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    EXPECT_EQ(chooser->property("folder").toString(), root.path());
    ASSERT_TRUE(waitUntil(atFirstEntry));
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    EXPECT_EQ(list->property("currentIndex").toInt(), 1);
    // Tab goes on to a button, which shows that it has the keys; Shift+Tab comes back.
    QTest::keyClick(m_window.get(), Qt::Key_Tab);
    QQuickItem *button = m_window->activeFocusItem();
    ASSERT_TRUE(button && button != list);
    EXPECT_TRUE(button->property("visualFocus").toBool());
    EXPECT_TRUE(showsFocusRing(button)) << button->metaObject()->className();
    QTest::keyClick(m_window.get(), Qt::Key_Backtab);
    ASSERT_TRUE(list->hasActiveFocus());
    EXPECT_FALSE(showsFocusRing(button));
    QTest::keyClick(m_window.get(), Qt::Key_Space);
    // Typed letters go to a name, and Space after them chooses it and ends the name: the
    // next letter starts a new one.
    kestrove::testing::typeKeys(m_window.get(), QStringLiteral("n"));
    EXPECT_EQ(list->property("currentIndex").toInt(), 2);
    QTest::keyClick(m_window.get(), Qt::Key_Space);
    kestrove::testing::typeKeys(m_window.get(), QStringLiteral("b"));
    EXPECT_EQ(list->property("currentIndex").toInt(), 1);
    const int before = controller().attachments()->rowCount();
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !chooser->property("visible").toBool(); }));
    ASSERT_EQ(controller().attachments()->rowCount(), before + 2);
}

TEST(FolderList, FoldersFirstImagesOnlyAndTheChosenPathsInOrder)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("b-folder"));
    QDir(root.path()).mkpath(QStringLiteral("a-folder"));
    kestrove::testing::writeFile(root.filePath(QStringLiteral("file10.txt")), "x");
    kestrove::testing::writeFile(root.filePath(QStringLiteral("file9.txt")), "x");
    QImage(4, 4, QImage::Format_RGB32).save(root.filePath(QStringLiteral("shot.png")));
    FolderListModel list;
    QAbstractItemModelTester tester(&list);
    list.setFolder(root.path());
    QStringList names;
    for (int row = 0; row < list.rowCount(); ++row)
        names << list.data(list.index(row), FolderListModel::NameRole).toString();
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("a-folder"), QStringLiteral("b-folder"),
            QStringLiteral("file9.txt"), QStringLiteral("file10.txt"),
            QStringLiteral("shot.png") }));

    list.toggle(4);
    list.toggle(0);
    EXPECT_EQ(list.selectedPaths(),
        (QStringList { root.filePath(QStringLiteral("a-folder")),
            root.filePath(QStringLiteral("shot.png")) }));
    list.setImagesOnly(true);
    EXPECT_EQ(list.selectedCount(), 0);
    list.toggle(0); // a folder cannot be chosen among photos
    list.toggle(2);
    list.toggle(4);
    EXPECT_EQ(list.selectedPaths(), QStringList { root.filePath(QStringLiteral("shot.png")) });
    // One at a time (the executable's and the preview's choosers): a second choice gives up
    // the first.
    list.setImagesOnly(false);
    list.setProperty("singleSelection", true);
    list.toggle(2);
    list.toggle(3);
    EXPECT_EQ(list.selectedPaths(), QStringList { root.filePath(QStringLiteral("file10.txt")) });
    list.enter(1);
    EXPECT_EQ(list.folder(), root.filePath(QStringLiteral("b-folder")));
}

// The project chooser: folders only, one at a time, the folder shown when none is selected,
// and "New folder" with its refusals.
TEST(FolderList, TheProjectChooserPicksOneFolderAndMakesNewOnes)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("b-folder"));
    QDir(root.path()).mkpath(QStringLiteral("a-folder"));
    kestrove::testing::writeFile(root.filePath(QStringLiteral("notes.txt")), "x");
    FolderListModel list;
    QAbstractItemModelTester tester(&list);
    list.setFoldersOnly(true);
    list.setFolder(root.path());
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.chosenFolder(), QDir::cleanPath(root.path()));
    list.toggle(0);
    list.toggle(1);
    EXPECT_EQ(list.selectedPaths(), QStringList { root.filePath(QStringLiteral("b-folder")) });
    EXPECT_EQ(list.chosenFolder(), root.filePath(QStringLiteral("b-folder")));

    EXPECT_EQ(list.createFolder(QStringLiteral("  new-app ")), QString());
    EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("new-app"))).isDir());
    EXPECT_EQ(list.chosenFolder(), root.filePath(QStringLiteral("new-app")));
    EXPECT_EQ(list.rowCount(), 3);

    for (const char *refused : { "", "   ", "new-app", "a/b", ".", ".." })
        EXPECT_FALSE(list.createFolder(QString::fromUtf8(refused)).isEmpty()) << refused;
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("a"))))
        << "nothing made for a path";
    EXPECT_EQ(list.rowCount(), 3);
}

// The keys move a list's cursor: typed letters find a name from the cursor on, and a chooser
// of one file takes the row the cursor lands on, giving up its choice on one it cannot take.
TEST(FolderList, TypedLettersFindANameAndAChooserOfOneFollowsTheCursor)
{
    QTemporaryDir root;
    for (const char *name : { "Demo", "delta", "alpha" })
        QDir(root.path()).mkpath(QString::fromLatin1(name));
    kestrove::testing::writeFile(root.filePath(QStringLiteral("deploy.sh")), "x");
    FolderListModel list;
    list.setFilesOnly(true);
    list.setProperty("singleSelection", true);
    list.setFolder(root.path()); // alpha, delta, Demo, deploy.sh
    const struct
    {
        const char *prefix;
        int from;
        int row;
    } finds[] = { { "de", 0, 1 }, { "DEM", 0, 2 }, { "d", 2, 2 }, { "d", 4, 1 }, { "a", 3, 0 },
        { "x", 0, -1 }, { "", 0, -1 } };
    for (const auto &find : finds)
        EXPECT_EQ(list.rowStartingWith(QString::fromLatin1(find.prefix), find.from), find.row)
            << find.prefix << " from " << find.from;

    list.follow(3);
    EXPECT_EQ(list.selectedPaths(), QStringList { root.filePath(QStringLiteral("deploy.sh")) });
    list.follow(1); // a folder, which this chooser only enters
    EXPECT_EQ(list.selectedCount(), 0);
    list.setProperty("singleSelection", false);
    list.follow(3); // a chooser of many leaves choosing to Space
    EXPECT_EQ(list.selectedCount(), 0);
    list.setFilesOnly(false);
    list.setFoldersOnly(true); // and the project chooser, whose Return enters the cursor's folder
    list.follow(0);
    EXPECT_EQ(list.selectedCount(), 0);
}

// Return on a row: the project chooser opens a folder until that folder is the chosen one,
// then takes it.
TEST(FolderList, ReturnOpensAFolderOrTakesTheChosenOne)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("app/src"));
    FolderListModel list;
    list.setFoldersOnly(true);
    list.setFolder(root.path());
    EXPECT_FALSE(list.activate(0));
    EXPECT_EQ(list.folder(), root.filePath(QStringLiteral("app")));
    list.toggle(0);
    EXPECT_TRUE(list.activate(0));
    EXPECT_EQ(list.folder(), root.filePath(QStringLiteral("app")));
    EXPECT_EQ(list.chosenFolder(), root.filePath(QStringLiteral("app/src")));
    // An empty folder has no row; Return takes the folder shown.
    list.enter(0);
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_TRUE(list.activate(0));
    EXPECT_EQ(list.chosenFolder(), root.filePath(QStringLiteral("app/src")));
}

} // namespace
