/*
 * Exercises the shell's presenters together with the real model: navigation, panels, layout,
 * toolbar, conversation actions and the remote link. A test acts on one presenter or on the model
 * and then reads the others, which shows that a change of section, selection or width reaches
 * them. Several tests prepare defaults, files or the Git answer before start(), because that is
 * when the model and the remote model are created. Some results arrive from background work, and
 * those tests wait for them before going on.
 */
#include "ShellFixture.h"

#include "model/WorkspaceStore.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopHandoff.h"
#include "platform/DesktopWords.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace kestrove;
using namespace kestrove::ui::shell;
using kestrove::model::AppSection;
using kestrove::ui::shell::testing::ShellFixture;

namespace {
const QString kSidebarKey = QStringLiteral("kestrove.sidebarVisible.v1");
}

TEST_F(ShellFixture, FirstStartStoresGeneralWithANewChatAndShowsIt)
{
    start();
    // Saving may still be pending after start(); without the flush, the second store could read
    // the defaults too early.
    m_model->flushWorkspaceSaves();
    // A separate store over the same defaults, so the checks see what was persisted and not what
    // the model holds in memory.
    model::WorkspaceStore store(*m_defaults);
    const auto stored = store.load();
    // An assertion that ends the test, because first() on an empty list is not allowed.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().name, QStringLiteral("General"));
    ASSERT_EQ(stored.first().threads.size(), 1);
    EXPECT_EQ(stored.first().threads.first().title, QStringLiteral("New chat"));

    EXPECT_EQ(m_shell->navigation().section(), AppSection::chat);
    EXPECT_FALSE(m_shell->navigation().showsWelcome());
    EXPECT_EQ(m_shell->navigation().breadcrumbIcon(),
        QStringLiteral("bubble.left.and.bubble.right.fill"));
    EXPECT_EQ(m_shell->navigation().breadcrumbSegments(),
        QStringList({ QStringLiteral("Chat"), QStringLiteral("New chat") }));
}

TEST_F(ShellFixture, AWindowOpensWithTheInspectorOnContextAndTheComposerFocusClosesThePalette)
{
    start();
    auto &panels = m_shell->panels();
    EXPECT_TRUE(panels.inspectorVisible());
    EXPECT_EQ(panels.inspectorTab(), model::InspectorTab::context);
    EXPECT_FALSE(panels.commandPaletteVisible());

    // Asking for the prompt field, from the menu or the engine, closes the palette.
    m_model->setSelectedSection(AppSection::imagine);
    // Opened through the menus but read from the shell's panels: the menus were built with that
    // same panels object.
    m_menus->openCommandPalette();
    ASSERT_TRUE(panels.commandPaletteVisible());
    m_menus->focusComposer();
    EXPECT_FALSE(panels.commandPaletteVisible());
    // Imagine was selected before, so asking for the prompt field also has to move to a section
    // that has one.
    EXPECT_EQ(m_model->selectedSection(), AppSection::chat);
}

TEST_F(ShellFixture, LayoutTurnsCompactBelow760AndTheToggleOpensTheSlidingSidebar)
{
    start();
    // Attached after start(), so writes made during startup are not counted and the count below
    // covers the layout steps alone.
    QSignalSpy stored(m_defaults.get(), &platform::UserDefaults::changed);
    // Exactly 760 still counts as regular; the compact layout begins below it, at 759.9 in the
    // next step.
    m_shell->appear(760);
    EXPECT_FALSE(m_shell->layout().compactLayout());
    EXPECT_TRUE(m_shell->layout().sidebarIsPresented());

    m_shell->layout().updateLayout(759.9);
    EXPECT_TRUE(m_shell->layout().compactLayout());
    EXPECT_FALSE(m_shell->layout().compactSidebarVisible());
    EXPECT_FALSE(m_shell->layout().sidebarIsPresented());
    EXPECT_EQ(m_shell->layout().sidebarHelp(), QStringLiteral("Show sidebar"));

    // In the compact layout the toggle moves the sliding sidebar alone. The regular flag stays
    // true, the key is not written and the defaults report no change, so a narrow window does not
    // alter the user's stored choice.
    m_shell->layout().toggleSidebar();
    EXPECT_TRUE(m_shell->layout().compactSidebarVisible());
    EXPECT_EQ(m_shell->layout().sidebarHelp(), QStringLiteral("Hide sidebar"));
    EXPECT_TRUE(m_shell->layout().sidebarVisible());
    EXPECT_FALSE(m_defaults->contains(kSidebarKey));
    EXPECT_EQ(stored.count(), 0);

    // A change of section, or of layout, closes it.
    m_model->setSelectedSection(AppSection::imagine);
    EXPECT_FALSE(m_shell->layout().compactSidebarVisible());
    // Opened once more, so that the widening in the next step has an open sidebar to close.
    m_shell->layout().toggleSidebar();
    m_shell->layout().updateLayout(900);
    EXPECT_FALSE(m_shell->layout().compactLayout());
    EXPECT_FALSE(m_shell->layout().compactSidebarVisible());
    EXPECT_TRUE(m_shell->layout().sidebarIsPresented());

    // In the regular layout the toggle flips the stored flag.
    m_shell->layout().toggleSidebar();
    EXPECT_FALSE(m_shell->layout().sidebarVisible());
    // Read with true as the fallback, so a key that was never written would fail the check instead
    // of passing as false.
    EXPECT_EQ(m_defaults->boolean(kSidebarKey, true), false);
}

TEST_F(ShellFixture, CodeOnGeneralSelectsTheFirstProject)
{
    start();
    m_model->addWorkspace(makeFolder(QStringLiteral("alpha")));
    m_model->addWorkspace(makeFolder(QStringLiteral("beta")));
    const auto general = m_model->generalWorkspace();
    ASSERT_TRUE(general);
    // Puts the selection on General whatever adding the two projects did to it, since the rule
    // under test starts from there.
    m_model->selectWorkspace(general->id);

    m_model->setSelectedSection(AppSection::build);
    const auto selected = m_model->selectedWorkspace();
    ASSERT_TRUE(selected);
    EXPECT_NE(selected->id, general->id);
    // Compared by position in the list, not by name.
    EXPECT_EQ(selected->id, m_model->workspaces().at(1).id);
}

TEST_F(ShellFixture, CodeWithOnlyGeneralKeepsTheSelection)
{
    start();
    const auto general = m_model->generalWorkspace();
    m_model->setSelectedSection(AppSection::build);
    // With no project to move to, Code leaves General selected instead of clearing the selection.
    EXPECT_EQ(m_model->selectedWorkspace()->id, general->id);
}

TEST_F(ShellFixture, ChatSectionForcesTheBuildWorkflowAndAsk)
{
    start();
    m_model->setSelectedSection(AppSection::build);
    // Both modes are set to values that differ from the expected ones, so the checks fail unless
    // entering Chat really resets them.
    m_model->setWorkflowMode(model::TaskWorkflowMode::plan);
    m_model->setPermissionMode(model::GrokPermissionMode::fullAccess);
    m_model->setSelectedSection(AppSection::chat);
    EXPECT_EQ(m_model->workflowMode(), model::TaskWorkflowMode::build);
    EXPECT_EQ(m_model->permissionMode(), model::GrokPermissionMode::ask);
}

TEST_F(ShellFixture, CodeToolbarOnAGitProject)
{
    // Set before start(), so that whichever snapshot the model takes reports two files.
    m_changedFiles = 2;
    start();
    // "repo" in the folder name is what makes the fixture's Git answer report a repository.
    m_model->addWorkspace(makeFolder(QStringLiteral("repo-app")));
    m_model->setSelectedSection(AppSection::build);
    // The snapshot is not there as soon as the section changes, and the branch and change count
    // below are read from it.
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return m_model->gitSnapshot().isRepository; }));
    m_shell->appear(1180);

    EXPECT_TRUE(m_shell->toolbar().showsConversationTools());
    EXPECT_TRUE(m_shell->toolbar().showsConnectionState());
    EXPECT_TRUE(m_shell->toolbar().showsGitReview());
    EXPECT_EQ(m_shell->toolbar().gitBranch(), QStringLiteral("main"));
    EXPECT_EQ(m_shell->toolbar().gitChangeCount(), 2);
    EXPECT_TRUE(m_shell->toolbar().showsInspectorToggle());
    EXPECT_EQ(m_shell->toolbar().inspectorHelp(), QStringLiteral("Hide inspector"));
    EXPECT_TRUE(m_shell->toolbar().showsFinder());
    EXPECT_TRUE(m_shell->toolbar().showsConversationMenu());
    EXPECT_EQ(m_shell->remoteLink().hostLabel(),
        kestrove::platform::DesktopWords::say(QStringLiteral("This Mac")));

    // The inspector is open when a window opens, so one toggle hides it. Reviewing the changes
    // must then both show it again and switch its tab.
    m_shell->panels().toggleInspector();
    EXPECT_EQ(m_shell->toolbar().inspectorHelp(), QStringLiteral("Show inspector"));
    m_shell->panels().reviewGitChanges();
    EXPECT_TRUE(m_shell->panels().inspectorVisible());
    EXPECT_EQ(m_shell->panels().inspectorTab(), model::InspectorTab::changes);

    // Compact keeps the pill, the inspector toggle, the menu and the host menu.
    m_shell->layout().updateLayout(700);
    EXPECT_TRUE(m_shell->toolbar().showsConversationTools());
    EXPECT_FALSE(m_shell->toolbar().showsConnectionState());
    EXPECT_FALSE(m_shell->toolbar().showsGitReview());
    EXPECT_TRUE(m_shell->toolbar().showsInspectorToggle());
    EXPECT_FALSE(m_shell->toolbar().showsFinder());
    EXPECT_TRUE(m_shell->toolbar().showsConversationMenu());
}

TEST_F(ShellFixture, ChatToolbarHasNoCodeButtons)
{
    start();
    m_shell->appear(1180);
    EXPECT_TRUE(m_shell->toolbar().showsConnectionState());
    EXPECT_FALSE(m_shell->toolbar().showsGitReview());
    EXPECT_FALSE(m_shell->toolbar().showsInspectorToggle());
    EXPECT_FALSE(m_shell->toolbar().showsFinder());
    // Clears workspace and thread together. With no conversation left, its tools go away and the
    // welcome view takes over.
    m_model->selectExecution(std::nullopt, std::nullopt);
    EXPECT_FALSE(m_shell->toolbar().showsConversationTools());
    EXPECT_TRUE(m_shell->navigation().showsWelcome());
}

TEST_F(ShellFixture, CopyConversationPutsMarkdownOnTheClipboardAndShowsCopiedFor1500ms)
{
    start();
    // Known text goes in first, so content left on the clipboard cannot pass for the copied
    // conversation.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    m_shell->conversation().copyConversation();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), m_shell->conversation().conversationMarkdown());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("New chat")));
    EXPECT_TRUE(m_shell->conversation().copiedConversation());
    EXPECT_EQ(m_shell->conversation().copyTitle(), QStringLiteral("Copied"));
    EXPECT_EQ(
        m_shell->conversation().conversationMenuHelp(), QStringLiteral("Conversation copied"));

    // A second copy schedules its own reset; the first still runs at its time.
    m_shell->conversation().copyConversation();
    // Ends the test if an entry is missing, because the lines below index into the list.
    ASSERT_EQ(m_scheduled.size(), 2u);
    EXPECT_EQ(m_scheduled[0].ms, 1500);
    // Stands for the first timer running out. It clears the mark although the second copy came
    // later, so the mark can disappear less than 1500 ms after the latest copy. The second action
    // then finds it cleared and changes nothing.
    m_scheduled[0].action();
    EXPECT_FALSE(m_shell->conversation().copiedConversation());
    EXPECT_EQ(m_shell->conversation().copyTitle(), QStringLiteral("Copy conversation"));
    m_scheduled[1].action();
    EXPECT_FALSE(m_shell->conversation().copiedConversation());
}

TEST_F(ShellFixture, SelectingAnotherConversationClearsTheCopiedMarkAndThePrompts)
{
    start();
    m_shell->conversation().copyConversation();
    // The prompt starts from the current title.
    m_shell->conversation().beginRename();
    EXPECT_TRUE(m_shell->conversation().renaming());
    EXPECT_EQ(m_shell->conversation().renameTitle(), QStringLiteral("New chat"));
    // Creating a conversation also selects it. The mark and the open rename prompt belonged to the
    // previous one and must not carry over.
    m_shell->navigation().newConversation();
    EXPECT_FALSE(m_shell->conversation().copiedConversation());
    EXPECT_FALSE(m_shell->conversation().renaming());
}

TEST_F(ShellFixture, RenameIsDisabledForBlankTitlesAndStoresTrimmed)
{
    start();
    m_shell->conversation().beginRename();
    // Three spaces: the title is not empty, but nothing is left once it is trimmed.
    m_shell->conversation().setRenameTitle(QStringLiteral("   "));
    EXPECT_FALSE(m_shell->conversation().renameEnabled());
    m_shell->conversation().setRenameTitle(QStringLiteral("  Plan the release  "));
    EXPECT_TRUE(m_shell->conversation().renameEnabled());
    // Outer spaces are removed on commit, not while typing; the spaces between the words stay.
    m_shell->conversation().commitRename();
    EXPECT_FALSE(m_shell->conversation().renaming());
    EXPECT_EQ(m_model->selectedThread()->title, QStringLiteral("Plan the release"));
}

TEST_F(ShellFixture, NewConversationIsDisabledInRemoteWhileDisconnected)
{
    start();
    // Chat is the section after start(), so the command is enabled first. Switching to Remote
    // changes both the flag and the wording of the help text.
    EXPECT_TRUE(m_shell->navigation().newConversationEnabled());
    EXPECT_EQ(m_shell->navigation().newConversationHelp(), QStringLiteral("New chat (Ctrl+N)"));
    m_model->setSelectedSection(AppSection::remote);
    EXPECT_FALSE(m_shell->navigation().newConversationEnabled());
    EXPECT_EQ(m_shell->navigation().newConversationHelp(), QStringLiteral("New task (Ctrl+N)"));
    EXPECT_EQ(m_shell->remoteLink().remoteStatusText(), QStringLiteral("Not connected"));
    // QString treats a null and an empty string as equal, so this accepts either as "no button".
    EXPECT_EQ(m_shell->remoteLink().remoteButton(), QString());
    EXPECT_EQ(m_shell->remoteLink().hostLabel(),
        kestrove::platform::DesktopWords::say(QStringLiteral("Remote Mac")));
    EXPECT_EQ(m_shell->navigation().breadcrumbSegments(),
        QStringList { kestrove::platform::DesktopWords::say(QStringLiteral("Host Mac")) });

    // The refresh button sends, and the disconnected remote model refuses with its text.
    m_shell->remoteLink().refreshHost();
    EXPECT_EQ(m_remote->errorMessage(), remote::MacRemoteModel::kSendRefused);
}

TEST_F(ShellFixture, APairingLinkOpensTheRemoteSectionWithTheFullLink)
{
    start();
    // The scheme is in capitals on purpose. QUrl turns it into lower case, which is why the
    // expected input further down is the parsed link and not this literal.
    const QString link = QStringLiteral("KESTROVE://"
                                        "pair?host=127.0.0.1&port=7420&key="
                                        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA&name=Studio");
    // A web address with a similar path and query is ignored: the section stays and no pairing
    // input is filled in.
    m_shell->remoteLink().openURL(QStringLiteral("https://example.com/pair?host=x"));
    EXPECT_EQ(m_model->selectedSection(), AppSection::chat);
    EXPECT_TRUE(m_remote->pairingInput().isEmpty());

    m_shell->remoteLink().openURL(link);
    // No pairing was saved, so there is nothing to replace and the link is taken and stored
    // without a question.
    EXPECT_FALSE(m_shell->remoteLink().askingToReplacePairing());
    EXPECT_EQ(m_model->selectedSection(), AppSection::remote);
    EXPECT_EQ(m_remote->pairingInput(), QUrl(link).toString(QUrl::FullyEncoded));
    EXPECT_EQ(m_remote->savedPairingLink(), m_remote->pairingInput());
    EXPECT_EQ(m_remote->pairingName(), QStringLiteral("Studio"));
}

TEST_F(ShellFixture, AnotherProgramsLinkAsksBeforeReplacingTheSavedPairing)
{
    const QString saved = QStringLiteral(
        "kestrove://"
        "pair?host=127.0.0.1&port=1&key=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA&name=Old");
    // The file must be in place before start() creates the remote model that reads it, and its
    // folder may not exist yet.
    platform::AtomicFile::ensureDir(QFileInfo(remote::MacRemoteModel::savedPairingPath()).path());
    ASSERT_TRUE(
        platform::AtomicFile::write(remote::MacRemoteModel::savedPairingPath(), saved.toUtf8()));
    start();
    // The saved pairing is read off the main thread.
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return m_remote->pairingInput() == saved; }));

    // Another scheme, and another port, key and name than the saved link. It is still accepted as
    // a pairing link, and the scheme is kept when the link is stored.
    const QString link = QStringLiteral(
        "lumtrace://"
        "pair?host=127.0.0.1&port=2&key=BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB&name=Newer");
    // While the question is open nothing has changed yet: the section and the saved input stay as
    // they were, and the message names the new host.
    m_shell->remoteLink().openURL(link);
    EXPECT_TRUE(m_shell->remoteLink().askingToReplacePairing());
    EXPECT_TRUE(m_shell->remoteLink().replacePairingMessage().contains(QStringLiteral("Newer")));
    EXPECT_EQ(m_model->selectedSection(), AppSection::chat);
    EXPECT_EQ(m_remote->pairingInput(), saved);

    // Declining drops the question and leaves the input, the stored link and the section
    // untouched.
    m_shell->remoteLink().keepSavedPairing();
    EXPECT_FALSE(m_shell->remoteLink().askingToReplacePairing());
    EXPECT_EQ(m_remote->pairingInput(), saved);
    EXPECT_EQ(m_remote->savedPairingLink(), saved);
    EXPECT_EQ(m_model->selectedSection(), AppSection::chat);

    // A declined link is not remembered; opening it again asks again, and this time the answer
    // replaces the input and the stored link and moves to Remote.
    m_shell->remoteLink().openURL(link);
    m_shell->remoteLink().replacePairing();
    EXPECT_EQ(m_remote->pairingInput(), link);
    EXPECT_EQ(m_remote->savedPairingLink(), link);
    EXPECT_EQ(m_model->selectedSection(), AppSection::remote);

    // The same link again is not a replacement.
    m_model->setSelectedSection(AppSection::chat);
    // The link equals the saved one now, so no question is needed, but opening it still leads to
    // the Remote section.
    m_shell->remoteLink().openURL(link);
    EXPECT_FALSE(m_shell->remoteLink().askingToReplacePairing());
    EXPECT_EQ(m_model->selectedSection(), AppSection::remote);
}

TEST_F(ShellFixture, ANotificationClickSelectsTheTask)
{
    start();
    m_model->addWorkspace(makeFolder(QStringLiteral("alpha")));
    // A copy found by the folder's name. Its first thread is used below, so a newly added project
    // has to come with one.
    const auto alpha = *workspaceNamed(QStringLiteral("alpha"));
    const auto general = *m_model->generalWorkspace();
    m_model->setSelectedSection(AppSection::imagine);
    // Writes ids in capitals without braces, the form these notifications carry here.
    auto ids = [](const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); };

    // Missing or malformed ids change nothing.
    m_shell->navigation().openTaskNotification(
        { { QStringLiteral("source"), QStringLiteral("local") },
            { QStringLiteral("workspaceID"), ids(alpha.id) } });
    m_shell->navigation().openTaskNotification({ { QStringLiteral("source"),
                                                     QStringLiteral("local") },
        { QStringLiteral("workspaceID"), QString() }, { QStringLiteral("threadID"), QString() } });
    EXPECT_EQ(m_model->selectedSection(), AppSection::imagine);

    m_shell->navigation().openTaskNotification(
        { { QStringLiteral("source"), QStringLiteral("local") },
            { QStringLiteral("workspaceID"), ids(alpha.id) },
            { QStringLiteral("threadID"), ids(alpha.threads.first().id) } });
    // A local task opens in Chat even though its workspace is a project and not General.
    EXPECT_EQ(m_model->selectedSection(), AppSection::chat);
    EXPECT_EQ(m_model->selectedWorkspaceID(), alpha.id);
    EXPECT_EQ(m_model->selectedThreadID(), alpha.threads.first().id);
    Q_UNUSED(general);

    // Remote ids are plain strings and not UUIDs, so they go to the remote model as they are, and
    // the section follows.
    m_shell->navigation().openTaskNotification(
        { { QStringLiteral("source"), QStringLiteral("remote") },
            { QStringLiteral("workspaceID"), QStringLiteral("w-1") },
            { QStringLiteral("threadID"), QStringLiteral("t-9") } });
    EXPECT_EQ(m_model->selectedSection(), AppSection::remote);
    EXPECT_EQ(m_remote->selectedThreadID(), QStringLiteral("t-9"));
}

// The card shows the command the provider setup puts on the clipboard (its terminal is the
// provider setup's, tested there).
TEST_F(ShellFixture, TheInstallCardShowsTheVendorsInstallCommand)
{
    start();
    EXPECT_EQ(m_shell->navigation().installCommand(),
        QStringLiteral("curl -fsSL https://x.ai/cli/install.sh | bash"));
}

TEST_F(ShellFixture, ShareConversationHandsTheMarkdownToTheMailProgram)
{
    start();
    auto handoff = std::make_shared<kestrove::platform::RecordingDesktopHandoff>();
    // The handoff is shared by the process. The recorder has to be in place before sharing, so
    // that the call reaches it and not the desktop.
    kestrove::platform::DesktopHandoff::setShared(handoff);
    m_shell->conversation().shareConversation();
    // The recorded entry carries the conversation's title; the text is checked separately against
    // the same Markdown that copying uses.
    EXPECT_EQ(handoff->calls(), QStringList { QStringLiteral("share:New chat") });
    EXPECT_EQ(handoff->sharedText, m_shell->conversation().conversationMarkdown());
    EXPECT_FALSE(m_model->errorMessage());

    // A desktop where nothing takes the text says so, instead of doing nothing.
    handoff->sharing = false;
    m_shell->conversation().shareConversation();
    // Removed before the last check, so this test's recorder does not stay in place for later
    // tests.
    kestrove::platform::DesktopHandoff::setShared(nullptr);
    EXPECT_EQ(m_model->errorMessage(), kestrove::platform::DesktopHandoff::shareRefusedMessage());
}

TEST_F(ShellFixture, TheFolderChooserOpensWhenNoProjectCanTakeANewTask)
{
    start();
    // The spy has to exist before the request, since it records signals from its creation on.
    QSignalSpy chooser(&m_shell->navigation(), &ShellNavigation::chooseProjectRequested);
    m_model->setSelectedSection(AppSection::build);
    // General is the one workspace here and cannot take a Code task, so the request becomes a
    // single signal asking for a folder.
    m_shell->navigation().newConversation();
    EXPECT_EQ(chooser.count(), 1);

    // The chosen folder becomes a selected project.
    m_shell->navigation().addProject(QUrl::fromLocalFile(makeFolder(QStringLiteral("chosen"))));
    EXPECT_EQ(m_model->selectedWorkspace()->name, QStringLiteral("chosen"));
}
