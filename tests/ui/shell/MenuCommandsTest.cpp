/*
 * Runs menu commands against a started shell and checks that their titles, enabled flags and
 * effects follow the application model. A test calls start() before it uses the menus, since the
 * model and the menus are built there. After that, control runs both ways: a test changes the
 * section, text scale or entries in the model and reads the menus, or triggers a command and reads
 * the model or the clipboard.
 */
#include "ShellFixture.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace kestrove;
using kestrove::model::AppSection;
using kestrove::ui::shell::testing::ShellFixture;

TEST_F(ShellFixture, TextSizeStepsFromAStoredValueBetweenSteps)
{
    // Stored before start() so that the model comes up with it. From 1.25 the next step up is 1.3,
    // not 1.35: stepping lands on the grid of tenths instead of adding 0.1.
    m_defaults->setValue(QStringLiteral("interfaceScale.v1"), 1.25);
    start();
    m_menus->increaseTextSize();
    EXPECT_DOUBLE_EQ(m_model->interfaceScale(), 1.3);

    m_model->setInterfaceScale(1.2);
    EXPECT_EQ(m_menus->resetTextSizeTitle(), QStringLiteral("Reset Text Size (120%)"));
    EXPECT_TRUE(m_menus->resetTextSizeEnabled());
    m_menus->decreaseTextSize();
    EXPECT_DOUBLE_EQ(m_model->interfaceScale(), 1.1);

    m_menus->resetTextSize();
    EXPECT_EQ(m_menus->resetTextSizeTitle(), QStringLiteral("Reset Text Size (100%)"));
    EXPECT_FALSE(m_menus->resetTextSizeEnabled());

    // 1.5 and 0.8 are the ends of the range. At an end, the command that would leave the range is
    // disabled.
    m_model->setInterfaceScale(1.5);
    EXPECT_FALSE(m_menus->increaseTextSizeEnabled());
    EXPECT_TRUE(m_menus->decreaseTextSizeEnabled());
    m_model->setInterfaceScale(0.8);
    EXPECT_FALSE(m_menus->decreaseTextSizeEnabled());
}

TEST_F(ShellFixture, NewChatInChatGoesToGeneralAndIsDisabledInRemoteWhileDisconnected)
{
    start();
    m_model->addWorkspace(makeFolder(QStringLiteral("alpha")));
    m_model->setSelectedSection(AppSection::chat);
    EXPECT_EQ(m_menus->newConversationTitle(), QStringLiteral("New Chat"));
    // A copy, so its thread list stays as it was while the command below adds to the model's own
    // list.
    const auto general = *m_model->generalWorkspace();
    const int before = int(general.threads.size());

    m_menus->newConversation();
    const auto after = *m_model->generalWorkspace();
    EXPECT_EQ(after.threads.size(), before + 1);
    EXPECT_EQ(m_model->selectedWorkspaceID(), general.id);
    EXPECT_EQ(m_model->selectedThread()->title, QStringLiteral("New chat"));

    // The order matters: the loop leaves Remote selected, and the checks after it depend on that
    // section with an unconnected remote model.
    for (auto section : { AppSection::build, AppSection::imagine, AppSection::remote }) {
        m_model->setSelectedSection(section);
        EXPECT_EQ(m_menus->newConversationTitle(), QStringLiteral("New Task"));
    }
    EXPECT_FALSE(m_menus->newConversationEnabled());
    const int count = int(m_model->generalWorkspace()->threads.size());
    // Called although it is disabled: the command itself must also refuse, leaving General's
    // thread count unchanged.
    m_menus->newConversation();
    EXPECT_EQ(m_model->generalWorkspace()->threads.size(), count);
}

TEST_F(ShellFixture, ResponseCommandsFollowTheActiveEntries)
{
    start();
    EXPECT_FALSE(m_menus->copyLastResponseEnabled());
    EXPECT_FALSE(m_menus->readAloudEnabled());
    EXPECT_EQ(m_menus->readAloudTitle(), QStringLiteral("Read Last Response Aloud"));
    EXPECT_FALSE(m_menus->canRetryLatestRequest());
    EXPECT_FALSE(m_menus->canStopCurrentTask());
    EXPECT_FALSE(m_menus->recentTaskNavigationEnabled());
    EXPECT_TRUE(m_menus->refreshGitEnabled());
    // The built-in feed is a valid HTTPS address, so the item is enabled; an invalid one
    // disables it.
    EXPECT_TRUE(m_menus->checkForUpdatesEnabled());
    // Same kind of address but with plain http, which is enough to make the feed invalid.
    m_updates->updateFeedURL(QStringLiteral("http://updates.example/feed.xml"));
    EXPECT_FALSE(m_menus->checkForUpdatesEnabled());

    model::ChatEntry answer;
    answer.id = QStringLiteral("a1");
    answer.kind = model::ChatEntryKind::assistant;
    answer.text = QStringLiteral("**Done.** The tests pass.");
    m_model->updateActiveThread([&](model::ChatThread &thread) { thread.entries.append(answer); });
    EXPECT_TRUE(m_menus->copyLastResponseEnabled());
    EXPECT_TRUE(m_menus->readAloudEnabled());
    m_menus->copyLastResponse();
    // The clipboard receives the Markdown source, asterisks included, not rendered text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), answer.text);

    m_model->setSelectedSection(AppSection::imagine);
    EXPECT_FALSE(m_menus->copyLastResponseEnabled());
}

TEST_F(ShellFixture, RecentTaskNavigationFollowsTheListAndTheSection)
{
    start();
    m_model->setSelectedSection(AppSection::chat);
    EXPECT_FALSE(m_menus->recentTaskNavigationEnabled());
    // General already holds the chat created at first start, and one is not enough to navigate.
    // This adds the second.
    m_menus->newConversation();
    EXPECT_TRUE(m_menus->recentTaskNavigationEnabled());
    // The Code section has no project yet.
    m_model->setSelectedSection(AppSection::imagine);
    EXPECT_FALSE(m_menus->recentTaskNavigationEnabled());
}
