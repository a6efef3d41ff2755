/*
 * Checks how a grok executable is found, launched and questioned, without needing one installed.
 * The first tests are pure table checks: inputs go in as a PATH string, a home folder and a set of
 * paths that count as executable, and the resulting lists are compared in full, so order matters
 * as much as content. Later tests write small shell scripts into a temporary folder and run them
 * through the asynchronous probes, whose callbacks fill optionals that the test waits on. An
 * optional must be reset before it is reused, or the next wait ends at once on the old answer.
 */
#include "agents/GrokLocator.h"
#include "model/GrokPermissionMode.h"
#include "platform/MainThread.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;
using agents::GrokLocator;
using agents::LocatorFileSystem;
using model::GrokPermissionMode;

namespace {

const QString kHome = QStringLiteral("/home/tester");

// A default-constructed QProcessEnvironment is empty, so PATH is its only variable and nothing
// from the machine running the test leaks in.
QProcessEnvironment pathEnvironment(const QString &path)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), path);
    return environment;
}

// The predicate holds its own copy of the set, because it is called after the argument here may be
// gone. A path counts as executable only on an exact string match.
LocatorFileSystem fakeFileSystem(const QSet<QString> &executables)
{
    return { kHome, [executables](const QString &path) { return executables.contains(path); } };
}

} // namespace

TEST(GrokArguments, ArgumentVectorPerMode)
{
    // The mode decides where its flag goes: `--permission-mode` comes before `agent`, while full
    // access uses `--always-approve` after the model and effort options. `stdio` closes each list.
    // An effort of exactly "default" adds no option, but "Default" is passed on, so the comparison
    // is case-sensitive; a null model string adds none either.
    const struct
    {
        GrokPermissionMode mode;
        std::optional<QString> model, effort;
        QStringList expected;
    } cases[] = {
        { GrokPermissionMode::ask, QStringLiteral("M"), QStringLiteral("E"),
            { "--permission-mode", "default", "agent", "--model", "M", "--reasoning-effort", "E",
                "stdio" } },
        { GrokPermissionMode::ask, QString(), QStringLiteral("default"),
            { "--permission-mode", "default", "agent", "stdio" } },
        { GrokPermissionMode::ask, std::nullopt, QStringLiteral("Default"),
            { "--permission-mode", "default", "agent", "--reasoning-effort", "Default", "stdio" } },
        { GrokPermissionMode::auto_, QStringLiteral("grok-4"), std::nullopt,
            { "--permission-mode", "auto", "agent", "--model", "grok-4", "stdio" } },
        { GrokPermissionMode::fullAccess, std::nullopt, std::nullopt,
            { "agent", "--always-approve", "stdio" } },
        { GrokPermissionMode::fullAccess, QStringLiteral("M"), QStringLiteral("high"),
            { "agent", "--model", "M", "--reasoning-effort", "high", "--always-approve",
                "stdio" } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(model::agentArguments(c.mode, c.model, c.effort), c.expected);
}

TEST(GrokLocatorTest, CandidateOrder)
{
    // The order is custom path, home folder, two fixed folders, /usr/bin, then PATH. With PATH
    // "/usr/bin:/opt/tools", /usr/bin/grok appears once although it is both fixed and listed.
    // Empty PATH parts vanish, so "::/a:" adds just /a/grok. A custom path of blanks counts as
    // unset, yet "/x/grok " keeps its trailing space: trimming serves the blank test, not the
    // value.
    const struct
    {
        std::optional<QString> custom;
        QString path;
        QStringList expected;
    } cases[] = {
        { std::nullopt, QStringLiteral("/usr/bin:/opt/tools"),
            { kHome + "/.grok/bin/grok", "/opt/homebrew/bin/grok", "/usr/local/bin/grok",
                "/usr/bin/grok", "/opt/tools/grok" } },
        { QStringLiteral("~/bin/grok"), QStringLiteral("::/a:"),
            { kHome + "/bin/grok", kHome + "/.grok/bin/grok", "/opt/homebrew/bin/grok",
                "/usr/local/bin/grok", "/usr/bin/grok", "/a/grok" } },
        { QStringLiteral("   "), QString(),
            { kHome + "/.grok/bin/grok", "/opt/homebrew/bin/grok", "/usr/local/bin/grok",
                "/usr/bin/grok" } },
        { QStringLiteral("/x/grok "), QString(),
            { "/x/grok ", kHome + "/.grok/bin/grok", "/opt/homebrew/bin/grok",
                "/usr/local/bin/grok", "/usr/bin/grok" } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(GrokLocator::candidates(c.custom, pathEnvironment(c.path), kHome), c.expected);
}

TEST(GrokLocatorTest, FirstUsableCandidateWins)
{
    // The set has no order, so the winner comes from the candidate order alone: with both
    // /usr/bin/grok and the home copy present, the home copy wins. In the second case "/x/grok "
    // does not match "/x/grok", and the search moves on to /usr/local/bin/grok. With nothing
    // executable the result is nullopt.
    const struct
    {
        std::optional<QString> custom;
        QSet<QString> executables;
        std::optional<QString> expected;
    } cases[] = {
        { QStringLiteral("~/custom/grok"), { kHome + "/custom/grok", "/usr/bin/grok" },
            kHome + "/custom/grok" },
        { QStringLiteral("/x/grok "), { "/x/grok", "/usr/local/bin/grok" },
            QStringLiteral("/usr/local/bin/grok") },
        { std::nullopt, { "/usr/bin/grok", kHome + "/.grok/bin/grok" }, kHome + "/.grok/bin/grok" },
        { std::nullopt, { "/opt/tools/grok" }, QStringLiteral("/opt/tools/grok") },
        { std::nullopt, {}, std::nullopt },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GrokLocator::findExecutable(c.custom,
                      pathEnvironment(QStringLiteral("/usr/bin:/opt/tools")),
                      fakeFileSystem(c.executables)),
            c.expected);
    }
}

TEST(GrokLocatorTest, RealFileSystemSkipsFoldersAndFilesWithoutExecutePermission)
{
    QTemporaryDir dir;
    // Three PATH folders each offer a `grok`: in a it is a directory, in b a plain file without
    // execute permission, in c an executable file. Only the last may be returned, so the search
    // has to pass over both others.
    const QString folderGrok = dir.filePath(QStringLiteral("a/grok"));
    QDir().mkpath(folderGrok);
    writeFile(dir.filePath(QStringLiteral("b/grok")), "#!/bin/sh\n");
    writeFile(dir.filePath(QStringLiteral("c/grok")), "#!/bin/sh\n");
    QFile::setPermissions(
        dir.filePath(QStringLiteral("c/grok")), QFile::ReadOwner | QFile::ExeOwner);
    LocatorFileSystem fs = LocatorFileSystem::current();
    // The home folder is redirected to a path that is never created; otherwise a grok in the home
    // folder of whoever runs the test would be found first.
    fs.homePath = dir.filePath(QStringLiteral("home"));
    const QString path = dir.filePath(QStringLiteral("a")) + QLatin1Char(':')
        + dir.filePath(QStringLiteral("b")) + QLatin1Char(':') + dir.filePath(QStringLiteral("c"));
    // A custom path that is a folder does not stop the search either.
    const auto found = GrokLocator::findExecutable(folderGrok, pathEnvironment(path), fs);
    // Stops here on a miss, since dereferencing an empty optional below would be undefined.
    ASSERT_TRUE(found.has_value());
    // /usr/bin/grok and friends are not installed on a test machine.
    EXPECT_EQ(*found, dir.filePath(QStringLiteral("c/grok")));
}

TEST(GrokLocatorTest, AugmentedEnvironmentPutsToolFoldersFirst)
{
    // The existing PATH goes behind the fixed folders, so a grok there takes precedence over one
    // in /custom/bin. The extra variable shows that the rest of the environment passes through
    // unchanged.
    QProcessEnvironment base = pathEnvironment(QStringLiteral("/custom/bin"));
    base.insert(QStringLiteral("XAI_API_KEY"), QStringLiteral("kept"));
    const QProcessEnvironment augmented = GrokLocator::augmentedEnvironment(base, kHome);
    EXPECT_EQ(augmented.value(QStringLiteral("PATH")),
        kHome
            + QStringLiteral(
                "/.grok/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/custom/bin"));
    EXPECT_EQ(augmented.value(QStringLiteral("XAI_API_KEY")), QStringLiteral("kept"));
    // An environment without PATH acts like one with an empty PATH: the fixed prefix, with its
    // separator, is the whole value.
    EXPECT_EQ(GrokLocator::augmentedEnvironment(QProcessEnvironment(), kHome)
                  .value(QStringLiteral("PATH")),
        kHome + QStringLiteral("/.grok/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:"));
}

TEST(GrokLocatorTest, ParsesTheModelList)
{
    // Both bullet styles, indentation and trailing blanks are accepted. The heading has no bullet
    // and is dropped, and so is `other-model` despite its bullet. Three names remain, and a
    // built-in "default" entry placed in front makes four.
    const QByteArray output
        = "* grok-a (default)\n- grok-b\n   * grok-c   \nAvailable models:\n* other-model\n";
    const QList<model::ProviderModelOption> models = GrokLocator::parseModels(output);
    ASSERT_EQ(models.size(), 4);
    EXPECT_EQ(models[0].id, QStringLiteral("default"));
    EXPECT_EQ(models[0].detail, QStringLiteral("Use the provider's recommended model."));
    EXPECT_TRUE(models[0].isDefault);
    ASSERT_EQ(models[0].efforts.size(), 4);
    EXPECT_EQ(models[0].efforts[0].id, QStringLiteral("default"));
    EXPECT_EQ(
        models[0].efforts[1], model::ProviderEffortOption::named(QStringLiteral("low"), QString()));
    EXPECT_EQ(models[0].efforts[3].label, QStringLiteral("High"));
    // The marker "(default)" is cut from the name but sets the flag and the "Recommended by Grok."
    // text. Two entries therefore carry isDefault: the built-in one and this one. The effort list
    // is shared by both.
    EXPECT_EQ(models[1],
        (model::ProviderModelOption { QStringLiteral("grok-a"), QStringLiteral("grok-a"),
            QStringLiteral("Recommended by Grok."), true, models[0].efforts }));
    EXPECT_EQ(models[2].id, QStringLiteral("grok-b"));
    EXPECT_EQ(models[2].detail, QStringLiteral("Available through this Grok subscription."));
    EXPECT_FALSE(models[2].isDefault);
    EXPECT_EQ(models[3].id, QStringLiteral("grok-c"));

    // Without a space before the marker it stays part of the id, yet the entry is still flagged as
    // default.
    const auto glued = GrokLocator::parseModels("*grok-a(default)\n");
    ASSERT_EQ(glued.size(), 2);
    EXPECT_EQ(glued[1].id, QStringLiteral("grok-a(default)"));
    EXPECT_TRUE(glued[1].isDefault);

    // Two identical lines plus the built-in entry give 3. In the next check one invalid UTF-8 byte
    // discards the whole output, leaving just the built-in entry.
    EXPECT_EQ(GrokLocator::parseModels("* grok-a\n* grok-a\n").size(), 3) << "duplicates stay";
    EXPECT_EQ(GrokLocator::parseModels("\xff* grok-a\n").size(), 1)
        << "undecodable output counts as none";
    // The fallback list offers one effort, where a parsed list offers four.
    ASSERT_EQ(GrokLocator::launchFailureModels().size(), 1);
    EXPECT_EQ(GrokLocator::launchFailureModels()[0].efforts.size(), 1);
}

TEST(GrokLocatorTest, ParsesTheVersion)
{
    // The line ending is removed. Output with no text, or output that is not valid UTF-8, gives
    // nullopt rather than an empty string.
    EXPECT_EQ(GrokLocator::parseVersion("grok 1.2.3\n"), QStringLiteral("grok 1.2.3"));
    EXPECT_EQ(GrokLocator::parseVersion("\n\n"), std::nullopt);
    EXPECT_EQ(GrokLocator::parseVersion("\xff\xfe"), std::nullopt);
}

TEST(GrokLocatorTest, ProbesRunOffTheMainThreadAndStopAtTheirTimeLimit)
{
    QTemporaryDir dir;
    const auto script = [&](const QString &name, const QByteArray &body) {
        const QString path = dir.filePath(name);
        writeFile(path, "#!/bin/sh\n" + body);
        // Without the owner's execute bit the script could not be started as a program.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    // Called with `models`, the script prints a list and exits with 1, so a probe that trusted the
    // exit status would lose it. Otherwise it reads a line first: an stdin left open would block
    // it until the time limit, while a closed one gives the empty brackets expected below.
    const QString good = script(QStringLiteral("grok"),
        "if [ \"$1\" = models ]; then echo '* grok-x (default)'; exit 1; fi\n"
        "read line; echo \"grok 9.9 stdin:[$line]\" >&2\n");
    // `exec` replaces the shell with sleep, so ending the started process ends the sleep too. The
    // text printed beforehand must not be taken for a version.
    const QString hanging = script(QStringLiteral("hanging-grok"), "echo partial; exec sleep 30\n");

    // The outer optional says whether the callback has run, the inner one whether a version was
    // found. A single level could not tell "still waiting" from "unknown".
    std::optional<std::optional<QString>> version;
    bool onMain = false;
    GrokLocator::version(good, [&](const std::optional<QString> &v) {
        onMain = platform::isMainThread();
        version = v;
    });
    ASSERT_TRUE(waitUntil([&] { return version.has_value(); }, 10000));
    EXPECT_TRUE(onMain);
    // Standard error counts, stdin is empty, and the exit status is not read.
    EXPECT_EQ(*version, QStringLiteral("grok 9.9 stdin:[]"));

    std::optional<QList<model::ProviderModelOption>> models;
    GrokLocator::availableModels(
        good, [&](const QList<model::ProviderModelOption> &m) { models = m; });
    ASSERT_TRUE(waitUntil([&] { return models.has_value(); }, 10000));
    ASSERT_EQ(models->size(), 2);
    EXPECT_EQ(models->at(1).id, QStringLiteral("grok-x"));

    // The limit passed is 300, against a script that sleeps for 30 seconds. The loose bound of
    // 5000 ms leaves room for a slow machine and still proves that the sleep was not waited out.
    QElapsedTimer timer;
    timer.start();
    version.reset();
    GrokLocator::version(
        hanging, [&](const std::optional<QString> &v) { version = v; }, 300);
    ASSERT_TRUE(waitUntil([&] { return version.has_value(); }, 10000));
    EXPECT_EQ(*version, std::nullopt) << "a probe that times out reports an unknown version";
    EXPECT_LT(timer.elapsed(), 5000);

    version.reset();
    GrokLocator::version(dir.filePath(QStringLiteral("missing")),
        [&](const std::optional<QString> &v) { version = v; });
    ASSERT_TRUE(waitUntil([&] { return version.has_value(); }, 10000));
    EXPECT_EQ(*version, std::nullopt);

    // A program that cannot be started yields the fallback list, not an empty one, so a caller
    // still has an entry to show.
    models.reset();
    GrokLocator::availableModels(dir.filePath(QStringLiteral("missing")),
        [&](const QList<model::ProviderModelOption> &m) { models = m; });
    ASSERT_TRUE(waitUntil([&] { return models.has_value(); }, 10000));
    EXPECT_EQ(*models, GrokLocator::launchFailureModels());
}
