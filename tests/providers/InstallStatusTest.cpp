/*
 * Checks how the setup finds command line runtimes and what it publishes about them. A refresh
 * first publishes what the file lookup alone can tell, either missing or installed with only a
 * path, and then runs the program to fill in its version and, for Codex and Claude, whether the
 * user is signed in. Fake programs with prepared answers stand in for the runtimes and leave files
 * that show when they ran. A newer refresh must not be overwritten by the result of an older one.
 */
#include "ProvidersFixture.h"

#include <gtest/gtest.h>

namespace kestrove::providers::testing {
namespace {

using kestrove::testing::waitUntil;
using model::InstallState;

class InstallStatusTest : public ProvidersFixture
{
};

TEST_F(InstallStatusTest, RuntimesNotFoundAreMissingAndNothingStarts)
{
    engine::AppModel &model = startModel();
    m_setup->refreshInstallStatus();
    m_setup->refreshCodexInstallStatus();
    m_setup->refreshKimiInstallStatus();
    m_setup->refreshOpenCodeInstallStatus();
    m_setup->refreshClaudeInstallStatus();
    // Published at once, without a probe.
    EXPECT_EQ(model.installStatus(), model::GrokInstallStatus::missing());
    EXPECT_EQ(model.codexInstallStatus(), model::CodexInstallStatus::missing());
    EXPECT_EQ(model.kimiInstallStatus(), model::KimiInstallStatus::missing());
    EXPECT_EQ(model.openCodeInstallStatus(), model::OpenCodeInstallStatus::missing());
    EXPECT_EQ(model.claudeInstallStatus(), model::ClaudeInstallStatus::missing());
    // A fake program leaves a calls file when it runs, so an empty list shows that none was
    // started from this folder.
    EXPECT_TRUE(QDir(m_bin).entryList({ QStringLiteral("*.calls") }, QDir::Files).isEmpty());
}

TEST_F(InstallStatusTest, FoundRuntimesShowTheirPathAtOnceThenTheirVersion)
{
    engine::AppModel &model = startModel();
    // The three runtimes have separate refresh methods and status getters but follow the same
    // rules. A member pointer and a function let one loop cover them.
    struct Runtime
    {
        const char *name;
        void (ProviderSetup::*refresh)();
        std::function<model::InstallStatus()> status;
    };
    const QList<Runtime> runtimes {
        { "grok", &ProviderSetup::refreshInstallStatus, [&] { return model.installStatus(); } },
        { "kimi", &ProviderSetup::refreshKimiInstallStatus,
            [&] { return model.kimiInstallStatus(); } },
        { "opencode", &ProviderSetup::refreshOpenCodeInstallStatus,
            [&] { return model.openCodeInstallStatus(); } },
    };
    for (const Runtime &runtime : runtimes) {
        SCOPED_TRACE(runtime.name);
        const QString name = QString::fromLatin1(runtime.name);
        const QString path = install(name);
        // The answer has spaces around it and exit status 1. The version must still come out as
        // "grok 1.2.3", trimmed and accepted.
        answer(
            name + QStringLiteral("_--version"), "  " + QByteArray(runtime.name) + " 1.2.3\n", 1);
        (m_setup->*runtime.refresh)();
        // This is compared before the event loop turns, so the path has to be published by the
        // refresh call itself, with the version still unknown.
        EXPECT_EQ(runtime.status(), model::InstallStatus::installed(path, std::nullopt));
        EXPECT_TRUE(waitUntil([&] { return runtime.status().version.has_value(); }));
        // Whatever the version command printed counts, whatever its exit status.
        EXPECT_EQ(runtime.status(),
            model::InstallStatus::installed(path, name + QStringLiteral(" 1.2.3")));
    }
}

TEST_F(InstallStatusTest, CodexAndClaudeReportSignInByTheirStatusCommands)
{
    engine::AppModel &model = startModel();
    const QString codex = install(QStringLiteral("codex"));
    const QString claude = install(QStringLiteral("claude"));
    answer(QStringLiteral("codex_--version"), "codex-cli 0.50.0\n");
    answer(QStringLiteral("claude_--version"), "2.0.1 (Claude Code)\n");
    struct Case
    {
        int code;
        QByteArray output;
        std::optional<bool> codexSignedIn;
        std::optional<bool> claudeSignedIn;
    };
    // Exit status 0 means signed in even without output. Otherwise known words decide: "Logged in
    // using ChatGPT" wins over status 2. With unknown words Codex stays undecided, while Claude
    // takes status 1 as signed out and status 2 as undecided. The JSON answer is understood for
    // Claude only. An empty optional stands for undecided.
    const QList<Case> cases {
        { 0, "", true, true },
        { 1, "Not logged in\n", false, false },
        { 2, "Logged in using ChatGPT\n", true, true },
        { 2, "Something else\n", std::nullopt, std::nullopt },
        { 1, "Something else\n", std::nullopt, false },
        { 2, R"({"loggedIn":true})", std::nullopt, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.toStdString() + " / " + std::to_string(c.code));
        answer(QStringLiteral("codex_login_status"), c.output, c.code);
        answer(QStringLiteral("claude_auth_status"), c.output, c.code);
        m_setup->refreshCodexInstallStatus();
        m_setup->refreshClaudeInstallStatus();
        // From the second case on, the model already holds a version from the round before. A
        // refresh has to clear it together with the sign-in state, not show old values while it
        // checks.
        EXPECT_EQ(model.codexInstallStatus(),
            model::CodexInstallStatus::installed(codex, std::nullopt, std::nullopt));
        EXPECT_EQ(model.claudeInstallStatus(),
            model::ClaudeInstallStatus::installed(claude, std::nullopt, std::nullopt));
        settle();
        EXPECT_EQ(model.codexInstallStatus(),
            model::CodexInstallStatus::installed(
                codex, QStringLiteral("codex-cli 0.50.0"), c.codexSignedIn));
        EXPECT_EQ(model.claudeInstallStatus(),
            model::ClaudeInstallStatus::installed(
                claude, QStringLiteral("2.0.1 (Claude Code)"), c.claudeSignedIn));
    }
}

TEST_F(InstallStatusTest, ABlankOverrideIsNoOverride)
{
    engine::AppModel &model = startModel();
    const QString onPath = install(QStringLiteral("grok"));
    const QString elsewhere
        = install(QStringLiteral("grok"), m_root.filePath(QStringLiteral("custom")));

    // Spaces and a line break alone count as no setting, so the lookup falls back to the copy
    // found without an override.
    m_defaults->setValue(ProviderSetup::grokPathKey, QStringLiteral("  \n "));
    m_setup->refreshInstallStatus();
    EXPECT_EQ(model.installStatus().path, onPath);

    m_defaults->setValue(ProviderSetup::grokPathKey, elsewhere);
    m_setup->refreshInstallStatus();
    EXPECT_EQ(model.installStatus().path, elsewhere);

    // Removing the executable turns it missing without passing through checking.
    QFile::remove(elsewhere);
    // Both copies have to go, so that neither the override nor the normal lookup can find a
    // program.
    QFile::remove(onPath);
    m_setup->refreshInstallStatus();
    EXPECT_EQ(model.installStatus(), model::GrokInstallStatus::missing());
    // Settling and comparing again shows that no late result replaces the missing state.
    settle();
    EXPECT_EQ(model.installStatus(), model::GrokInstallStatus::missing());
}

TEST_F(InstallStatusTest, TheLatestOfTwoOverlappingRefreshesWins)
{
    // The second probe runs beside the first one, held.
    const kestrove::testing::PoolThreadsAtLeast twoThreads(2);
    engine::AppModel &model = startModel();
    const QString slowDir = m_root.filePath(QStringLiteral("slow"));
    const QString slow = install(QStringLiteral("grok"), slowDir);
    answer(QStringLiteral("grok_--version"), "grok old\n", 0, slowDir);
    // While this file exists the slow program does not finish, so its probe stays open until the
    // test removes the file.
    kestrove::testing::writeFile(slowDir + QStringLiteral("/grok_--version.hold"), "");
    const QString fast = install(QStringLiteral("grok"));
    answer(QStringLiteral("grok_--version"), "grok new\n");

    m_defaults->setValue(ProviderSetup::grokPathKey, slow);
    m_setup->refreshInstallStatus();
    // The recorded call proves that the first probe is really running before the second refresh
    // starts.
    ASSERT_TRUE(waitUntil([&] { return calls(slowDir, QStringLiteral("grok")).size() == 1; }));
    // An empty override sends the second refresh to the other copy, so the two results differ in
    // both path and version.
    m_defaults->setValue(ProviderSetup::grokPathKey, QString());
    m_setup->refreshInstallStatus();
    ASSERT_TRUE(waitUntil([&] {
        return model.installStatus()
            == model::GrokInstallStatus::installed(fast, QStringLiteral("grok new"));
    }));

    // The older probe ends last and is dropped.
    QFile::remove(slowDir + QStringLiteral("/grok_--version.hold"));
    // The done file shows that the old program has ended. Only then does settling give its result
    // a chance to arrive, which makes the comparison below meaningful.
    ASSERT_TRUE(
        waitUntil([&] { return calls(slowDir, QStringLiteral("grok"), ".done").size() == 1; }));
    settle();
    EXPECT_EQ(model.installStatus(),
        model::GrokInstallStatus::installed(fast, QStringLiteral("grok new")));
    EXPECT_NE(model.installStatus().path, slow);
}

} // namespace
} // namespace kestrove::providers::testing
