/*
 * Checks how users sign in to the providers and how commands are handed to a terminal. The logins
 * for Grok, Codex and Kimi run as child processes whose planted output and exit codes drive the
 * model's states and messages. For Claude, OpenCode and the Grok install the command only goes to
 * the clipboard while a terminal opens. Recorded calls show what ran, in which folder and with
 * which arguments. Children end later than the call that starts them, so the tests wait before
 * they look at results.
 */
#include "ProvidersFixture.h"

#include <gtest/gtest.h>

namespace kestrove::providers::testing {
namespace {

using kestrove::testing::waitUntil;

class SignInTest : public ProvidersFixture
{
};

TEST_F(SignInTest, GrokLoginHasItsOwnStateAndLeavesTheThreadsRunAlone)
{
    engine::AppModel &model = startModel();
    install(QStringLiteral("grok"));
    // Set as though a thread were running. Neither the successful nor the failed login below may
    // change it.
    model.setConnectionState(model::ConnectionState::working());

    answer(QStringLiteral("grok_login"), "Signed in.\n", 0);
    model.setErrorMessage(QStringLiteral("earlier"));
    m_setup->logIn();
    // Checked without waiting: the state has to change before logIn() returns.
    EXPECT_EQ(model.grokSignInState(), model::ConnectionState::connecting());
    ASSERT_TRUE(
        waitUntil([&] { return model.grokSignInState() == model::ConnectionState::idle(); }));
    // The message set earlier is gone, so a Grok login clears it.
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(model.connectionState(), model::ConnectionState::working());

    // With a nonzero exit code the trimmed output, here "bad token", becomes both the failure text
    // and the error message.
    answer(QStringLiteral("grok_login"), "\n  bad token \n", 3);
    m_setup->logIn();
    ASSERT_TRUE(waitUntil([&] { return model.grokSignInState().isFailed(); }));
    EXPECT_EQ(model.grokSignInState(), model::ConnectionState::failed(QStringLiteral("bad token")));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("bad token"));
    EXPECT_EQ(model.connectionState(), model::ConnectionState::working());
    // Entry 0 of a call is the folder it ran in, so mid(1) leaves the arguments.
    EXPECT_EQ(calls(QStringLiteral("grok")).last().mid(1), QStringList { QStringLiteral("login") });
}

TEST_F(SignInTest, AGrokLoginPrintingMoreThanAPipeHoldsEndsWithAllOfIt)
{
    engine::AppModel &model = startModel();
    install(QStringLiteral("grok"));
    // 300 KiB is well above the 64 KiB a Linux pipe holds by default. If the output were read only
    // after the exit, the child would block on writing and never end.
    const QByteArray chatter = QByteArray(300 * 1024, 'x');
    answer(QStringLiteral("grok_login"), chatter, 1);
    m_setup->logIn();
    ASSERT_TRUE(waitUntil([&] { return model.grokSignInState().isFailed(); }, 15000));
    EXPECT_EQ(model.errorMessage(), QString::fromLatin1(chatter));
}

TEST_F(SignInTest, AGrokLoginThatFailsSilentlyAndOneNotFound)
{
    engine::AppModel &model = startModel();
    // Nothing is installed yet: the status becomes missing and the sign-in state stays idle, not
    // failed.
    m_setup->logIn();
    EXPECT_EQ(model.installStatus(), model::GrokInstallStatus::missing());
    EXPECT_EQ(model.grokSignInState(), model::ConnectionState::idle());

    install(QStringLiteral("grok"));
    answer(QStringLiteral("grok_login"), "", 2);
    m_setup->logIn();
    ASSERT_TRUE(waitUntil([&] { return model.grokSignInState().isFailed(); }));
    EXPECT_EQ(model.grokSignInState(), model::ConnectionState::failed(QString()));
    // A silent failure still sets a message, an empty one, which is not the same as having none.
    EXPECT_EQ(model.errorMessage(), QString());
}

TEST_F(SignInTest, AFailedCodexLoginRefreshesThenSaysSo)
{
    engine::AppModel &model = startModel();
    const QString codex = install(QStringLiteral("codex"));
    answer(QStringLiteral("codex_login"), "", 1);
    // This reply and the next serve the refresh that follows the login: one gives the version, the
    // other says nobody is signed in.
    answer(QStringLiteral("codex_--version"), "codex-cli 0.50.0\n");
    answer(QStringLiteral("codex_login_status"), "Not logged in\n", 1);
    m_setup->logInCodex();
    ASSERT_TRUE(waitUntil([&] { return model.errorMessage().has_value(); }));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Codex login did not complete."));
    // The refresh was started before the message: it has published the path already.
    EXPECT_EQ(model.codexInstallStatus().path, codex);
    // At this point the refresh has only published the path; the version and the login status come
    // from further calls, which need time to end.
    settle();
    EXPECT_EQ(model.codexInstallStatus(),
        model::CodexInstallStatus::installed(codex, QStringLiteral("codex-cli 0.50.0"), false));
    QStringList commands;
    for (const QStringList &call : calls(QStringLiteral("codex")))
        commands.append(call.mid(1).join(QLatin1Char(' ')));
    // The order matters: the login comes first, then the two calls of the refresh.
    EXPECT_EQ(commands, (QStringList { "login", "--version", "login status" }));
}

TEST_F(SignInTest, ASuccessfulKimiLoginRefreshesAndKeepsAnEarlierMessage)
{
    engine::AppModel &model = startModel();
    const QString kimi = install(QStringLiteral("kimi"));
    answer(QStringLiteral("kimi_login"), "done\n", 0);
    answer(QStringLiteral("kimi_--version"), "kimi 1.0\n");
    model.setErrorMessage(QStringLiteral("earlier"));
    m_setup->logInKimi();
    // The installed status can only come from the refresh after the login, so waiting for it
    // covers both steps.
    ASSERT_TRUE(waitUntil([&] {
        return model.kimiInstallStatus()
            == model::KimiInstallStatus::installed(kimi, QStringLiteral("kimi 1.0"));
    }));
    // Unlike the Grok login, this one leaves an earlier message in place.
    EXPECT_EQ(model.errorMessage(), QStringLiteral("earlier"));
}

TEST_F(SignInTest, ClaudeLoginIsCopiedQuotedAndATerminalOpens)
{
    engine::AppModel &model = startModel();
    // The apostrophe in the folder name puts the quoting to the test.
    const QString folder = m_root.filePath(QStringLiteral("x/it's"));
    const QString claude = install(QStringLiteral("claude"), folder);
    // The command lies in a folder of its own, so its path is given through the stored setting.
    m_defaults->setValue(ProviderSetup::claudePathKey, claude);
    m_setup->logInClaude();
    ASSERT_TRUE(m_clipboard->text().has_value());
    // Within single quotes an apostrophe is written by closing the quotes, adding an escaped one
    // and opening them again: it's becomes 'it'\''s'.
    EXPECT_EQ(*m_clipboard->text(),
        QLatin1Char('\'') + m_root.filePath(QStringLiteral("x/it"))
            + QStringLiteral("'\\''s/claude' auth login"));
    const QString terminalDir = m_root.filePath(QStringLiteral("terminal"));
    ASSERT_TRUE(waitUntil(
        [&] { return calls(terminalDir, QStringLiteral("x-terminal-emulator")).size() == 1; }));
    // Started with no argument: nothing of the command reaches the terminal.
    EXPECT_EQ(calls(terminalDir, QStringLiteral("x-terminal-emulator")).first().size(), 1);
    // The login itself never ran.
    EXPECT_TRUE(calls(folder, QStringLiteral("claude")).isEmpty());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST_F(SignInTest, HandOffsOfARuntimeNotFoundCopyAndStartNothing)
{
    engine::AppModel &model = startModel();
    // No command is installed, so both hand-offs must stop at a missing status before they touch
    // the clipboard.
    m_setup->logInClaude();
    m_setup->setUpOpenCodeGLM();
    EXPECT_EQ(model.claudeInstallStatus(), model::ClaudeInstallStatus::missing());
    EXPECT_EQ(model.openCodeInstallStatus(), model::OpenCodeInstallStatus::missing());
    EXPECT_EQ(m_clipboard->writeCount(), 0);
    // Gives a terminal started by mistake the time to record its call; only then does the absent
    // file prove that none was opened.
    settle();
    EXPECT_FALSE(
        QFile::exists(m_root.filePath(QStringLiteral("terminal/x-terminal-emulator.calls"))));
}

TEST_F(SignInTest, OpenCodeAndTheGrokInstallAreHandedToTheTerminal)
{
    engine::AppModel &model = startModel();
    const QString opencode = install(QStringLiteral("opencode"));
    m_setup->setUpOpenCodeGLM();
    // The path is quoted even when nothing in it needs it.
    EXPECT_EQ(m_clipboard->text(),
        QLatin1Char('\'') + opencode + QStringLiteral("' auth login --provider zai-coding-plan"));
    m_setup->copyInstallCommandAndOpenTerminal();
    EXPECT_EQ(m_clipboard->text(), ProviderSetup::grokInstallCommand);
    const QString terminalDir = m_root.filePath(QStringLiteral("terminal"));
    // Two calls, one for each hand-off above, each in a terminal of its own.
    ASSERT_TRUE(waitUntil(
        [&] { return calls(terminalDir, QStringLiteral("x-terminal-emulator")).size() == 2; }));
    // A new terminal opens in the home folder, as the desktop's own launcher opens it.
    EXPECT_EQ(QDir(calls(terminalDir, QStringLiteral("x-terminal-emulator")).last().first())
                  .canonicalPath(),
        QDir::home().canonicalPath());
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    // No terminal: the command is on the clipboard all the same, and the user is told.
    platform::TerminalHandoff::setProgram(m_root.filePath(QStringLiteral("no-such-terminal")));
    // Emptied first, since the same command is still there from the hand-off above and would
    // satisfy the check by itself.
    m_clipboard->setText(QString());
    m_setup->copyInstallCommandAndOpenTerminal();
    EXPECT_EQ(m_clipboard->text(), ProviderSetup::grokInstallCommand);
    ASSERT_TRUE(model.errorMessage().has_value());
    // The message is checked in parts: what failed, which program it was, and what the user can do
    // now.
    EXPECT_TRUE(model.errorMessage()->startsWith(QStringLiteral("Could not open a terminal: the "
                                                                "terminal program ")))
        << model.errorMessage()->toStdString();
    EXPECT_TRUE(
        model.errorMessage()->contains(QStringLiteral("no-such-terminal could not be started")));
    EXPECT_TRUE(model.errorMessage()->endsWith(
        QStringLiteral("The command is on the clipboard: paste it into a terminal to run it.")));
}

TEST_F(SignInTest, ProjectOpensInTheTasksWorktreeOrSaysWhyNot)
{
    model::Workspace workspace = makeWorkspace(QStringLiteral("app"), 1);
    const QString worktree = makeFolder(QStringLiteral("app-worktree"));
    workspace.threads[0].workspaceMode = model::TaskWorkspaceMode::isolated;
    // With the isolated mode and this path the thread's effective folder is the worktree, not the
    // workspace's own folder.
    workspace.threads[0].isolatedWorkspacePath = worktree;
    // Stored before the start, so that the model loads this workspace with the ids used below.
    storeWorkspaces({ workspace });
    engine::AppModel &model = startModel();

    // With nothing selected there is no project to open, and the request ends without an error.
    model.selectExecution(std::nullopt, std::nullopt);
    m_setup->openProjectInTerminal();
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    model.selectThread(workspace.threads[0].id, workspace.id);
    ASSERT_EQ(model.effectiveWorkspacePath(), worktree);
    m_setup->openProjectInTerminal();
    const QString terminalDir = m_root.filePath(QStringLiteral("terminal"));
    ASSERT_TRUE(waitUntil(
        [&] { return calls(terminalDir, QStringLiteral("x-terminal-emulator")).size() == 1; }));
    // Both sides are made canonical, so a symbolic link in the temporary path does not make equal
    // folders look different.
    EXPECT_EQ(QDir(calls(terminalDir, QStringLiteral("x-terminal-emulator")).first().first())
                  .canonicalPath(),
        QDir(worktree).canonicalPath());
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    platform::TerminalHandoff::setProgram(m_root.filePath(QStringLiteral("no-such-terminal")));
    m_setup->openProjectInTerminal();
    ASSERT_TRUE(model.errorMessage().has_value());
    // Nothing was copied here, so the message ends without the hint about the clipboard that the
    // install hand-off gives.
    EXPECT_EQ(*model.errorMessage(),
        QStringLiteral("Could not open Terminal: the terminal program %1 could not be started.")
            .arg(m_root.filePath(QStringLiteral("no-such-terminal"))));
}

} // namespace
} // namespace kestrove::providers::testing
