/*
 * Checks how the Codex executable is found, which environment it gets and how its version and
 * sign-in state are read. The search and environment tests pass in hand-made environments and
 * small shell scripts, so they do not depend on the `PATH` of the test process. Sign-in parsing is
 * tested on plain text and exit codes first, then through `inspect`, which runs a script and
 * reports through a callback that the tests wait for.
 */
#include "agents/CodexLocator.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrove::agents;
using namespace kestrove::testing;

namespace {

// Returns the path so that calls can be used inline. The execute bit is set after writing, since
// the search tells a runtime from an ordinary file by it.
QString makeScript(const QString &path, const QByteArray &body)
{
    writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A default-constructed environment is empty, so `PATH` is the only variable in the result.
QProcessEnvironment envWithPath(const QString &path)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), path);
    return env;
}

// Number of built-in locations, used as an offset: with a custom path in front, the `PATH`
// candidates start at index 1 + 5 = 6.
const int kFixedCount = 5;

} // namespace

TEST(CodexLocator, CandidatesFollowCustomPathFixedLocationsThenPath)
{
    const QString home = QDir::homePath();
    QStringList list = CodexLocator::candidates(
        QStringLiteral("~/tools/codex"), envWithPath(QStringLiteral("::/x/bin::/y/bin:")));
    // The empty pieces between and around the colons are dropped and do not stand for the current
    // directory. That leaves two `PATH` directories, so 1 + 5 + 2 = 8 candidates.
    ASSERT_EQ(list.size(), 1 + kFixedCount + 2);
    EXPECT_EQ(list[0], home + QStringLiteral("/tools/codex"));
    EXPECT_EQ(list.mid(1, kFixedCount),
        (QStringList { QStringLiteral("/Applications/ChatGPT.app/Contents/Resources/codex"),
            QStringLiteral("/opt/homebrew/bin/codex"), QStringLiteral("/usr/local/bin/codex"),
            home + QStringLiteral("/.local/bin/codex"),
            home + QStringLiteral("/.npm-global/bin/codex") }));
    EXPECT_EQ(list.mid(1 + kFixedCount),
        (QStringList { QStringLiteral("/x/bin/codex"), QStringLiteral("/y/bin/codex") }));

    // A blank custom path is skipped; no PATH gives no PATH candidates.
    list = CodexLocator::candidates(QStringLiteral("  \n "), QProcessEnvironment());
    EXPECT_EQ(list.size(), kFixedCount);
    list = CodexLocator::candidates(std::nullopt, QProcessEnvironment());
    EXPECT_EQ(list.size(), kFixedCount);
}

TEST(CodexLocator, FirstExecutableCandidateWins)
{
    QTemporaryDir dir;
    const QString custom = makeScript(dir.filePath(QStringLiteral("custom/codex")), "exit 0\n");
    const QString onPath = makeScript(dir.filePath(QStringLiteral("b/codex")), "exit 0\n");
    // Its directory comes first on `PATH`, so the search has to pass over a file that exists but
    // cannot be executed.
    writeFile(dir.filePath(QStringLiteral("a/codex")), "not executable");
    const QProcessEnvironment env = envWithPath(
        dir.filePath(QStringLiteral("a")) + QLatin1Char(':') + dir.filePath(QStringLiteral("b")));

    EXPECT_EQ(CodexLocator::findExecutable(custom, env), custom);
    EXPECT_EQ(CodexLocator::findExecutable(std::nullopt, env), onPath);
    // Surrounding spaces are only trimmed for the blank test; the path itself is not found.
    EXPECT_EQ(CodexLocator::findExecutable(QStringLiteral(" ") + custom, env), onPath);
    // With only the non-executable file on `PATH`, the search ends with an empty string.
    EXPECT_EQ(
        CodexLocator::findExecutable(std::nullopt, envWithPath(dir.filePath(QStringLiteral("a")))),
        QString());
}

TEST(CodexLocator, SubscriptionEnvironmentDropsApiKeysAndExtendsPath)
{
    QProcessEnvironment base;
    base.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-1"));
    base.insert(QStringLiteral("CODEX_API_KEY"), QStringLiteral("sk-2"));
    base.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    QProcessEnvironment env = CodexLocator::subscriptionEnvironment(base);
    EXPECT_FALSE(env.contains(QStringLiteral("OPENAI_API_KEY")));
    EXPECT_FALSE(env.contains(QStringLiteral("CODEX_API_KEY")));
    EXPECT_EQ(env.value(QStringLiteral("LANG")), QStringLiteral("C.UTF-8"));
    // The base has no `PATH`, so the system directories are filled in behind the three added ones.
    EXPECT_EQ(env.value(QStringLiteral("PATH")),
        QStringLiteral("/opt/homebrew/bin:/usr/local/bin:") + QDir::homePath()
            + QStringLiteral("/.local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
    // Only `LANG` and the new `PATH` remain, so nothing else was added.
    EXPECT_EQ(env.keys().size(), 2);

    base.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/opt/x"));
    env = CodexLocator::subscriptionEnvironment(base);
    // An existing `PATH` is kept whole behind the added directories. Duplicates are not removed:
    // `/usr/local/bin` appears twice.
    EXPECT_EQ(env.value(QStringLiteral("PATH")),
        QStringLiteral("/opt/homebrew/bin:/usr/local/bin:") + QDir::homePath()
            + QStringLiteral("/.local/bin:/usr/local/bin:/opt/x"));
}

TEST(CodexLocator, SignInStateFromStatusAndWords)
{
    const struct
    {
        int status;
        const char *output;
        // Empty means that the state could not be determined, which is different from signed out.
        std::optional<bool> state;
    } cases[] = {
        { 0, "Not logged in", true },
        { 1, "NOT LOGGED IN", false },
        { 1, "Logged in using ChatGPT", true },
        { 1, "authenticated", true },
        { 1, "please run codex login", false },
        { 1, "Authentication required", false },
        { 1, "something else", std::nullopt },
        { -1, "", std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(CodexLocator::signedInState({ QString::fromUtf8(c.output), c.status }), c.state);
    }
}

TEST(CodexLocator, InspectReadsVersionAndSignInOffTheMainThread)
{
    QTemporaryDir dir;
    // The runtime must not be able to read from us: stdin is /dev/null.
    const QString exe = makeScript(dir.filePath(QStringLiteral("codex")),
        "if [ \"$1\" = --version ]; then read line; echo \"  codex-cli 0.50.0 $line\"; exit 0; fi\n"
        "echo 'Not logged in' >&2; exit 1\n");
    // The outer optional tells whether the callback has run, the inner one holds what it reported.
    std::optional<std::optional<QString>> version;
    std::optional<std::optional<bool>> state;
    CodexLocator::inspect(exe, [&](const std::optional<QString> &v, const std::optional<bool> &s) {
        version = v;
        state = s;
    });
    ASSERT_TRUE(waitUntil([&] { return version.has_value(); }, 15000));
    EXPECT_EQ(*version, QStringLiteral("codex-cli 0.50.0"));
    EXPECT_EQ(*state, false);
}

TEST(CodexLocator, InspectOfSilentOrMissingRuntime)
{
    QTemporaryDir dir;
    const QString silent = makeScript(dir.filePath(QStringLiteral("codex")), "exit 0\n");
    std::optional<std::optional<QString>> version;
    std::optional<std::optional<bool>> state;
    CodexLocator::inspect(
        silent, [&](const std::optional<QString> &v, const std::optional<bool> &s) {
            version = v;
            state = s;
        });
    ASSERT_TRUE(waitUntil([&] { return version.has_value(); }, 15000));
    // No output gives no version, while exit status 0 alone still counts as signed in.
    EXPECT_FALSE(version->has_value());
    EXPECT_EQ(*state, true);

    // Without this reset the next wait would succeed at once on the first run's result.
    version.reset();
    CodexLocator::inspect(dir.filePath(QStringLiteral("missing")),
        [&](const std::optional<QString> &v, const std::optional<bool> &s) {
            version = v;
            state = s;
        });
    ASSERT_TRUE(waitUntil([&] { return version.has_value(); }, 15000));
    ASSERT_TRUE(version->has_value()); // the start failure's text stands in for the version
    EXPECT_FALSE((*version)->isEmpty());
    EXPECT_FALSE(state->has_value());
}

TEST(CodexLocator, InspectionRunsHaveATimeLimit)
{
    QTemporaryDir dir;
    // `exec` replaces the shell, so ending the process ends the sleep itself and leaves no child
    // holding the output open.
    const QString hung
        = makeScript(dir.filePath(QStringLiteral("codex")), "echo partial; exec sleep 30\n");
    QElapsedTimer timer;
    timer.start();
    std::optional<std::optional<bool>> state;
    CodexLocator::inspect(
        hung, [&](const std::optional<QString> &, const std::optional<bool> &s) { state = s; },
        300);
    ASSERT_TRUE(waitUntil([&] { return state.has_value(); }, 10000));
    // Leaves ample room for the 300 ms limit but stays far below the script's 30 s sleep.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(state->has_value());
}
