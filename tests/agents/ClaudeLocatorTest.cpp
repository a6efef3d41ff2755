/*
 * Checks how the locators for three command-line agents list the places to search, choose the
 * program to run, build its environment, read the configured model and probe an installed copy.
 * The lookups take the home directory and the environment as arguments, so tests pass "/h" or a
 * temporary directory instead of the real ones. The probe tests write small shell scripts and run
 * them as real processes. Callback-style probes are awaited with waitUntil, while
 * ClaudeLocator::run hands its result back directly. The model tests write to the shared
 * UserDefaults store and remove their key when done.
 */
#include "agents/ClaudeLocator.h"
#include "agents/KimiLocator.h"
#include "agents/OpenCodeLocator.h"

#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::agents;
namespace kt = kestrove::testing;

namespace {

// The default body exits with 0 at once, which is enough for tests that look the file up without
// running it.
void makeExecutable(const QString &path, const QByteArray &body = "#!/bin/sh\nexit 0\n")
{
    kt::writeFile(path, body);
    // setPermissions replaces the whole set, so read and write are named beside execute; without
    // read permission the shell could not load the script.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Starts from an empty environment, so the PATH of the machine running the tests never leaks in. A
// null string leaves PATH unset, which is a different case from a PATH that is set but empty.
QProcessEnvironment envWithPath(const QString &path)
{
    QProcessEnvironment env;
    if (!path.isNull())
        env.insert(QStringLiteral("PATH"), path);
    return env;
}

} // namespace

TEST(ClaudeLocatorTest, CandidatesFollowCustomPathThenFixedPlacesThenPathOnce)
{
    const QString home = QStringLiteral("/h");
    // "~" expands against the home passed in. The PATH adds just one place: "/usr/local/bin" is
    // already a built-in place, the empty entry between the two colons yields nothing, and
    // "/opt/x" comes last. That makes 1 custom + 7 built-in + 1 from PATH = 9 entries.
    const QStringList list = ClaudeLocator::candidates(QStringLiteral("~/bin/claude"),
        envWithPath(QStringLiteral("/usr/local/bin::/opt/x")), home);
    EXPECT_EQ(list,
        (QStringList {
            QStringLiteral("/h/bin/claude"),
            QStringLiteral("/h/.local/bin/claude"),
            QStringLiteral("/h/.claude/local/claude"),
            QStringLiteral("/h/.npm-global/bin/claude"),
            QStringLiteral("/h/node_modules/.bin/claude"),
            QStringLiteral("/h/.yarn/bin/claude"),
            QStringLiteral("/opt/homebrew/bin/claude"),
            QStringLiteral("/usr/local/bin/claude"),
            QStringLiteral("/opt/x/claude"),
        }));
    // A blank custom path is ignored; no PATH leaves the seven built-in places.
    EXPECT_EQ(
        ClaudeLocator::candidates(QStringLiteral("   "), envWithPath(QString()), home).size(), 7);
}

TEST(ClaudeLocatorTest, FindsFirstExecutableFileAndSkipsOthers)
{
    QTemporaryDir dir;
    const QString home = dir.path() + QStringLiteral("/home");
    // Directories normally carry execute bits, so a check of permissions alone would accept this
    // one; the search must also require a regular file.
    QDir().mkpath(home + QStringLiteral("/.local/bin/claude")); // a directory: skipped
    // The second home candidate exists but has no execute bit, so the search has to move on to the
    // copy on PATH.
    kt::writeFile(home + QStringLiteral("/.claude/local/claude"), "not executable");
    const QString onPath = dir.path() + QStringLiteral("/bin/claude");
    makeExecutable(onPath);
    const auto env = envWithPath(dir.path() + QStringLiteral("/bin"));
    EXPECT_EQ(ClaudeLocator::findExecutable(std::nullopt, env, home), onPath);

    // A custom path wins when executable, and is tried untrimmed.
    const QString custom = dir.path() + QStringLiteral("/custom/claude");
    makeExecutable(custom);
    EXPECT_EQ(ClaudeLocator::findExecutable(custom, env, home), custom);
    // With the trailing space the path names a file that does not exist, so the custom entry drops
    // out and the search falls through to PATH instead of failing.
    EXPECT_EQ(ClaudeLocator::findExecutable(custom + QLatin1Char(' '), env, home), onPath);
    EXPECT_EQ(
        ClaudeLocator::findExecutable(std::nullopt, envWithPath(QString()), home), std::nullopt);
}

// The result is built from the base: some variables are dropped, CLAUDE_CODE_ENTRYPOINT is
// overwritten ("cli" becomes "kestrove"), and an unrelated one such as KEEP passes through.
TEST(ClaudeLocatorTest, SubscriptionEnvironmentDropsPayPerUseVariables)
{
    QProcessEnvironment base;
    base.insert(QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("k"));
    base.insert(QStringLiteral("ANTHROPIC_BASE_URL"), QStringLiteral("u"));
    base.insert(QStringLiteral("CLAUDECODE"), QStringLiteral("1"));
    base.insert(QStringLiteral("CLAUDE_CODE_ENTRYPOINT"), QStringLiteral("cli"));
    base.insert(QStringLiteral("KEEP"), QStringLiteral("yes"));
    const auto env = ClaudeLocator::subscriptionEnvironment(base, QStringLiteral("/h"));
    EXPECT_FALSE(env.contains(QStringLiteral("ANTHROPIC_API_KEY")));
    EXPECT_FALSE(env.contains(QStringLiteral("ANTHROPIC_BASE_URL")));
    EXPECT_FALSE(env.contains(QStringLiteral("CLAUDECODE")));
    EXPECT_EQ(env.value(QStringLiteral("CLAUDE_CODE_ENTRYPOINT")), QStringLiteral("kestrove"));
    EXPECT_EQ(env.value(QStringLiteral("KEEP")), QStringLiteral("yes"));
    // The base has no PATH here, so the fixed directories are followed by a colon and an empty old
    // value, which is why the expected text ends in ":".
    EXPECT_EQ(env.value(QStringLiteral("PATH")),
        QStringLiteral("/h/.local/bin:/h/.claude/local:/h/.npm-global/bin:/opt/homebrew/bin:"
                       "/usr/local/bin:/usr/bin:/bin:"));
}

TEST(ClaudeLocatorTest, ConfiguredModelTrimsAndFallsBack)
{
    auto &defaults = platform::UserDefaults::shared();
    // The store is shared by the whole process, so a value left by an earlier user of the key has
    // to go before the default can be checked.
    defaults.remove(QStringLiteral("claudeModel"));
    EXPECT_EQ(ClaudeLocator::configuredModel(), QStringLiteral("sonnet"));
    defaults.setValue(QStringLiteral("claudeModel"), QStringLiteral("  opus \n"));
    EXPECT_EQ(ClaudeLocator::configuredModel(), QStringLiteral("opus"));
    // A value of nothing but blanks is empty after trimming and counts as unset, so the default
    // model comes back.
    defaults.setValue(QStringLiteral("claudeModel"), QStringLiteral("   "));
    EXPECT_EQ(ClaudeLocator::configuredModel(), QStringLiteral("sonnet"));
    defaults.remove(QStringLiteral("claudeModel"));
}

// The order matters because "not logged in" contains "logged in". Exit code 0 wins over any text;
// then a negative phrase in any letter case gives false, a positive one gives true even with code
// 2 or 3, and code 1 without a known phrase means signed out. Anything else, such as "something
// else" with code 2, stays undecided as nullopt.
TEST(ClaudeLocatorTest, SignInRulesInOrder)
{
    const struct
    {
        const char *output;
        int code;
        std::optional<bool> expected;
    } cases[] = {
        { "Not logged in", 0, true },
        { "{\"loggedIn\":true}", 3, true },
        { "You are NOT LOGGED in", 2, false },
        { "not logged in", 1, false },
        { "Logged in as someone", 2, true },
        { "something else", 1, false },
        { "{\"loggedIn\":false}", 2, false },
        { "something else", 2, std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClaudeLocator::signedInState(QString::fromUtf8(c.output), c.code), c.expected)
            << c.output << " / " << c.code;
}

TEST(ClaudeLocatorTest, InspectRunsBothProbesOffTheMainThread)
{
    QTemporaryDir dir;
    // The script answers "--version" on standard output and any other arguments on standard error
    // with exit code 1, so one file serves both probes.
    const QString exe = dir.path() + QStringLiteral("/claude");
    // Reads stdin to prove it is /dev/null (a terminal or pipe left open would block).
    makeExecutable(exe,
        "#!/bin/sh\ncat >/dev/null\nif [ \"$1\" = --version ]; then echo '2.1.0 (Claude Code)'; "
        "else echo 'Logged in' >&2; exit 1; fi\n");
    QObject context;
    bool called = false;
    std::optional<QString> version;
    std::optional<bool> signedIn;
    ClaudeLocator::inspect(exe, &context, [&](std::optional<QString> v, std::optional<bool> s) {
        called = true;
        version = v;
        signedIn = s;
    });
    // The callback must not run inside inspect itself; it arrives later, while waitUntil is
    // waiting.
    EXPECT_FALSE(called);
    ASSERT_TRUE(kt::waitUntil([&] { return called; }, 10000));
    EXPECT_EQ(version, QStringLiteral("2.1.0 (Claude Code)"));
    // The script wrote this text to standard error, so the check also shows that this stream is
    // read.
    EXPECT_EQ(signedIn, true); // "logged in" comes before the exit-code-1 rule

    // A runtime that cannot start reports its launch error as the version text.
    called = false;
    ClaudeLocator::inspect(dir.path() + QStringLiteral("/missing"), &context,
        [&](std::optional<QString> v, std::optional<bool> s) {
            called = true;
            version = v;
            signedIn = s;
        });
    ASSERT_TRUE(kt::waitUntil([&] { return called; }, 10000));
    // The wording of the launch error depends on the system, so its presence alone is checked; the
    // sign-in state stays unknown.
    EXPECT_TRUE(version.has_value());
    EXPECT_FALSE(signedIn.has_value());
}

TEST(KimiOpenCodeLocatorTest, CandidateOrder)
{
    const QString home = QStringLiteral("/h");
    EXPECT_EQ(
        KimiLocator::candidates(std::nullopt, envWithPath(QStringLiteral("/usr/bin:/p")), home),
        (QStringList { QStringLiteral("/h/.local/bin/kimi"),
            QStringLiteral("/h/.npm-global/bin/kimi"), QStringLiteral("/opt/homebrew/bin/kimi"),
            QStringLiteral("/usr/local/bin/kimi"), QStringLiteral("/usr/bin/kimi"),
            QStringLiteral("/p/kimi") }));
    // The custom path names the program itself, "~/oc" becoming "/h/oc", and is not extended with
    // "opencode".
    EXPECT_EQ(OpenCodeLocator::candidates(
                  QStringLiteral("~/oc"), envWithPath(QStringLiteral("/usr/bin")), home),
        (QStringList { QStringLiteral("/h/oc"), QStringLiteral("/h/.opencode/bin/opencode"),
            QStringLiteral("/h/.local/bin/opencode"), QStringLiteral("/h/.npm-global/bin/opencode"),
            QStringLiteral("/opt/homebrew/bin/opencode"), QStringLiteral("/usr/local/bin/opencode"),
            QStringLiteral("/usr/bin/opencode") }));
}

TEST(KimiOpenCodeLocatorTest, HomeInstallWinsAndDirectoriesAreSkipped)
{
    QTemporaryDir dir;
    const QString home = dir.path();
    makeExecutable(home + QStringLiteral("/.local/bin/kimi"));
    makeExecutable(home + QStringLiteral("/p/kimi"));
    EXPECT_EQ(
        KimiLocator::findExecutable(std::nullopt, envWithPath(home + QStringLiteral("/p")), home),
        home + QStringLiteral("/.local/bin/kimi"));

    // A custom path that is a directory is passed over like any other unusable candidate, and the
    // copy under home is found.
    QDir().mkpath(home + QStringLiteral("/customdir"));
    makeExecutable(home + QStringLiteral("/.local/bin/opencode"));
    EXPECT_EQ(OpenCodeLocator::findExecutable(
                  home + QStringLiteral("/customdir"), envWithPath(QString()), home),
        home + QStringLiteral("/.local/bin/opencode"));
}

TEST(KimiOpenCodeLocatorTest, SubscriptionEnvironments)
{
    QProcessEnvironment base;
    for (const char *name : { "OPENAI_API_KEY", "ANTHROPIC_API_KEY", "XAI_API_KEY", "KIMI_API_KEY",
             "MOONSHOT_API_KEY" })
        base.insert(QLatin1String(name), QStringLiteral("secret"));
    base.insert(QStringLiteral("PATH"), QStringLiteral("/old"));
    const auto kimi = KimiLocator::subscriptionEnvironment(base, QStringLiteral("/h"));
    for (const char *name :
        { "OPENAI_API_KEY", "ANTHROPIC_API_KEY", "KIMI_API_KEY", "MOONSHOT_API_KEY" })
        EXPECT_FALSE(kimi.contains(QLatin1String(name))) << name;
    // The two locators drop different sets: Kimi keeps XAI_API_KEY, while OpenCode removes all
    // five keys.
    EXPECT_TRUE(kimi.contains(QStringLiteral("XAI_API_KEY")));
    EXPECT_EQ(kimi.value(QStringLiteral("PATH")),
        QStringLiteral("/h/.local/bin:/h/.npm-global/bin:/opt/homebrew/bin:/usr/local/bin:"
                       "/usr/bin:/bin:/old"));
    const auto open = OpenCodeLocator::subscriptionEnvironment(base, QStringLiteral("/h"));
    for (const char *name : { "OPENAI_API_KEY", "ANTHROPIC_API_KEY", "XAI_API_KEY", "KIMI_API_KEY",
             "MOONSHOT_API_KEY" })
        EXPECT_FALSE(open.contains(QLatin1String(name))) << name;
    EXPECT_EQ(open.value(QStringLiteral("PATH")),
        QStringLiteral("/h/.opencode/bin:/h/.local/bin:/h/.npm-global/bin:/opt/homebrew/bin:"
                       "/usr/local/bin:/usr/bin:/bin:/old"));
}

TEST(KimiOpenCodeLocatorTest, ConfiguredGlmModel)
{
    auto &defaults = platform::UserDefaults::shared();
    defaults.setValue(QStringLiteral("openCodeGLMModel"), QStringLiteral("   "));
    EXPECT_EQ(OpenCodeLocator::configuredModel(), QStringLiteral("zai-coding-plan/glm-4.7"));
    defaults.setValue(
        QStringLiteral("openCodeGLMModel"), QStringLiteral(" zai-coding-plan/glm-5 "));
    EXPECT_EQ(OpenCodeLocator::configuredModel(), QStringLiteral("zai-coding-plan/glm-5"));
    // A model from another provider is returned as it stands; the prefix is not checked.
    defaults.setValue(QStringLiteral("openCodeGLMModel"), QStringLiteral("other/model"));
    EXPECT_EQ(OpenCodeLocator::configuredModel(), QStringLiteral("other/model"));
    defaults.remove(QStringLiteral("openCodeGLMModel"));
}

TEST(KimiOpenCodeLocatorTest, VersionProbesAndMissingExecutable)
{
    QTemporaryDir dir;
    const QString kimi = dir.path() + QStringLiteral("/kimi");
    // Exit status 3 shows that printed version text is accepted even when the probe fails.
    makeExecutable(kimi, "#!/bin/sh\necho 'kimi 1.2'\nexit 3\n");
    QObject context;
    std::optional<QString> version;
    bool done = false;
    KimiLocator::version(kimi, &context, [&](std::optional<QString> v) {
        version = v;
        done = true;
    });
    ASSERT_TRUE(kt::waitUntil([&] { return done; }, 10000));
    EXPECT_EQ(version, QStringLiteral("kimi 1.2"));

    done = false;
    int status = 0;
    // Preset to a value, so a nullopt afterwards proves that the callback wrote it.
    std::optional<QString> output = QStringLiteral("x");
    OpenCodeLocator::run(dir.path() + QStringLiteral("/nope"), { QStringLiteral("--version") },
        &context, [&](std::optional<QString> o, int s) {
            output = o;
            status = s;
            done = true;
        });
    ASSERT_TRUE(kt::waitUntil([&] { return done; }, 10000));
    EXPECT_EQ(output, std::nullopt);
    EXPECT_EQ(status, -1);
}

TEST(ClaudeLocatorTest, HungProbeIsKilledAtItsTimeLimit)
{
    QTemporaryDir dir;
    const QString exe = dir.path() + QStringLiteral("/claude");
    // "exec" turns the shell into the sleep, so killing the one process ends everything. A sleep
    // left as a child could outlive the shell and hold the output pipe open.
    makeExecutable(exe, "#!/bin/sh\necho partial\nexec sleep 30\n");
    QElapsedTimer timer;
    timer.start();
    const auto probe
        = ClaudeLocator::run(exe, { QStringLiteral("auth"), QStringLiteral("status") }, 300);
    // The limit is 300 ms and the script would last 30 s, so 5 s leaves room for a slow machine
    // and still proves the kill.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(probe.code, -1);
    EXPECT_EQ(probe.output, QStringLiteral("partial")); // read while it ran
    // "partial" with code -1 matches none of the sign-in rules, so a hung probe is not mistaken
    // for a signed-out account.
    EXPECT_EQ(ClaudeLocator::signedInState(probe.output, probe.code), std::nullopt);
}
