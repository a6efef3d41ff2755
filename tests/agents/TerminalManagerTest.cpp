/*
 * Runs real shell commands through a TerminalManager and checks their output, exit status,
 * environment, folder and release. The fixture's run() creates a terminal from a JSON request,
 * remembers its id and returns the ManagedTerminal, which the manager looks up by that id. Output
 * and exit arrive through the event loop, so tests call waitForExit before they read the final
 * output. The last test covers the helper that finds where valid UTF-8 begins.
 */
#include "agents/TerminalManager.h"
#include "agents/ManagedTerminal.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;
using agents::ACPClientError;
using agents::ManagedTerminal;
using agents::TerminalManager;

namespace {

class TerminalManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A fixed environment rather than the one of the test process, so that results do not depend
    // on the machine. PATH is there so that sh and the tools it calls can be found.
    QProcessEnvironment baseEnvironment() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("FROM_BASE"), QStringLiteral("base"));
        return env;
    }

    // Creates a terminal for `sh -c script` and returns it, or fails the test.
    ManagedTerminal *run(TerminalManager &manager, const QString &script, QJsonObject extra = {})
    {
        // The command and its arguments are set last and replace such entries in extra; a caller
        // adds things like env, cwd or outputByteLimit.
        extra.insert(QStringLiteral("command"), QStringLiteral("sh"));
        extra.insert(QStringLiteral("args"), QJsonArray { QStringLiteral("-c"), script });
        const auto created = manager.create(extra);
        if (const auto *error = std::get_if<ACPClientError>(&created)) {
            ADD_FAILURE() << error->localizedDescription().toStdString();
            return nullptr;
        }
        // Kept because release() and terminal() go by id, while run() returns the pointer.
        m_lastId = std::get<QString>(created);
        return std::get<ManagedTerminal *>(manager.terminal(m_lastId));
    }

    // Waits for the command to end and returns its status. If none comes in time, the test is
    // marked as failed and an empty object is returned.
    QJsonObject waitForExit(ManagedTerminal *terminal)
    {
        std::optional<QJsonObject> status;
        terminal->waitForExit([&](const QJsonObject &s) { status = s; });
        EXPECT_TRUE(waitUntil([&] { return status.has_value(); }, 10000));
        return status.value_or(QJsonObject {});
    }

    QTemporaryDir m_dir;
    QString m_lastId;
};

} // namespace

TEST_F(TerminalManagerTest, OutputKeepsTheNewestBytesWithinTheLimit)
{
    // The tail is kept: 25 printed bytes under a limit of 10 leave the last ten, F to O. For
    // "abcéxy", seven bytes, a limit of 4 leaves the two bytes of "é" and "xy", so the character
    // survives whole.
    const struct
    {
        // A negative limit behaves like 0. Undefined stands for a request without the field.
        QJsonValue limit;
        QByteArray printed; // as printf escapes
        QByteArray output;
        // Tells whether output was dropped, not whether a limit is set: with a limit of 0, an
        // empty output is not truncated.
        bool truncated;
    } cases[] = {
        { 10, "0123456789ABCDEFGHIJKLMNO", "FGHIJKLMNO", true },
        { 10, "0123456789", "0123456789", false },
        // "é" is two bytes; a limit of 3 over "abcéxy" cuts it in half: the orphan goes.
        { 3, "abc\\303\\251xy", "xy", true },
        { 4, "abc\\303\\251xy", "\xc3\xa9xy", true },
        { 0, "anything", "", true },
        { -5, "anything", "", true },
        { 0, "", "", false },
        { QJsonValue::Undefined, "short", "short", false },
    };
    for (const auto &c : cases) {
        TerminalManager manager(m_dir.path(), baseEnvironment());
        QJsonObject extra;
        if (!c.limit.isUndefined())
            extra.insert(QStringLiteral("outputByteLimit"), c.limit);
        // The shell's printf turns octal escapes such as \303\251 into the raw bytes.
        ManagedTerminal *terminal
            = run(manager, QStringLiteral("printf '%1'").arg(QString::fromUtf8(c.printed)), extra);
        ASSERT_NE(terminal, nullptr);
        waitForExit(terminal);
        EXPECT_EQ(terminal->output(), c.output) << c.printed.constData();
        EXPECT_EQ(terminal->wasTruncated(), c.truncated) << c.printed.constData();
        EXPECT_EQ(terminal->snapshot().value(QStringLiteral("output")).toString(),
            QString::fromUtf8(c.output));
    }
}

TEST_F(TerminalManagerTest, DefaultLimitIsOneMillionBytes)
{
    TerminalManager manager(m_dir.path(), baseEnvironment());
    ManagedTerminal *terminal = run(manager, QStringLiteral("true"));
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->outputByteLimit(), 1000000);
}

TEST_F(TerminalManagerTest, BothStreamsLandInOneBufferInArrivalOrder)
{
    TerminalManager manager(m_dir.path(), baseEnvironment());
    // The streams are separate, so nothing orders their data except time. The pauses keep the
    // three writes apart; without them the expected order could not be relied on.
    ManagedTerminal *terminal
        = run(manager, QStringLiteral("echo out1; sleep 0.1; echo err1 >&2; sleep 0.1; echo out2"));
    ASSERT_NE(terminal, nullptr);
    // Read before the event loop has run, so the status is still null.
    EXPECT_EQ(
        terminal->snapshot().value(QStringLiteral("exitStatus")), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(waitForExit(terminal),
        QJsonDocument::fromJson(R"({"exitCode": 0, "signal": null})").object());
    EXPECT_EQ(terminal->output(), QByteArray("out1\nerr1\nout2\n"));
    EXPECT_EQ(terminal->snapshot().value(QStringLiteral("exitStatus")).toObject(),
        QJsonDocument::fromJson(R"({"exitCode": 0, "signal": null})").object());
    // Waiting on a command that has ended answers at once.
    bool answered = false;
    // The callback has to run inside this call, as nothing waits before the check that follows.
    terminal->waitForExit([&](const QJsonObject &) { answered = true; });
    EXPECT_TRUE(answered);
}

TEST_F(TerminalManagerTest, EnvironmentEntriesOverrideTheBase)
{
    TerminalManager manager(m_dir.path(), baseEnvironment());
    // Of two entries with the same name the later wins, so EXTRA is 2. An entry whose value is not
    // a string, or that has no name, is skipped without failing the request.
    const QJsonArray env = QJsonDocument::fromJson(R"([
        {"name": "FROM_BASE", "value": "override"}, {"name": "EXTRA", "value": "1"},
        {"name": "EXTRA", "value": "2"}, {"name": "SKIPPED", "value": 5}, {"value": "no name"}])")
                               .array();
    // ${SKIPPED-unset} prints "unset" when the variable does not exist, which tells a skipped
    // entry from one set to an empty value.
    ManagedTerminal *terminal
        = run(manager, QStringLiteral("echo \"$FROM_BASE $EXTRA ${SKIPPED-unset}\""),
            QJsonObject { { QStringLiteral("env"), env } });
    ASSERT_NE(terminal, nullptr);
    waitForExit(terminal);
    EXPECT_EQ(terminal->output(), QByteArray("override 2 unset\n"));
}

TEST_F(TerminalManagerTest, RelativeFolderIsTakenInsideTheProject)
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("sub")));
    TerminalManager manager(m_dir.path(), baseEnvironment());
    ManagedTerminal *terminal = run(manager, QStringLiteral("pwd"),
        QJsonObject { { QStringLiteral("cwd"), QStringLiteral("sub") } });
    ASSERT_NE(terminal, nullptr);
    waitForExit(terminal);
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link, in which case pwd could print another spelling of the same path.
    EXPECT_EQ(QFileInfo(QString::fromUtf8(terminal->output().trimmed())).canonicalFilePath(),
        QFileInfo(m_dir.filePath(QStringLiteral("sub"))).canonicalFilePath());
}

TEST_F(TerminalManagerTest, ReleaseRemovesTheTerminalAndStopsItsGroup)
{
    TerminalManager manager(m_dir.path(), baseEnvironment());
    // Sleeps far longer than the 5000 allowed below, so an end within that time comes from the
    // release.
    ManagedTerminal *terminal = run(manager, QStringLiteral("sleep 30"));
    ASSERT_NE(terminal, nullptr);
    const QString id = m_lastId;
    std::optional<QJsonObject> status;
    // Registered before the release, to show that a pending wait is still answered.
    terminal->waitForExit([&](const QJsonObject &s) { status = s; });
    // release() returns an error or nothing, so an empty optional means success. The second call
    // for the same id finds no entry and names the id in its message.
    EXPECT_FALSE(manager.release(id).has_value());
    const auto again = manager.release(id);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->localizedDescription(), QStringLiteral("Unknown terminal: ") + id);
    EXPECT_TRUE(std::holds_alternative<ACPClientError>(manager.terminal(id)));
    // The wait of a released command ends when it does, without a status.
    ASSERT_TRUE(waitUntil([&] { return status.has_value(); }, 5000));
    EXPECT_EQ(*status, QJsonDocument::fromJson(R"({"exitCode": null, "signal": null})").object());
    EXPECT_EQ(manager.count(), 0);
}

TEST_F(TerminalManagerTest, ReleaseAllEmptiesTheTable)
{
    TerminalManager manager(m_dir.path(), baseEnvironment());
    run(manager, QStringLiteral("sleep 30"));
    run(manager, QStringLiteral("true"));
    EXPECT_EQ(manager.count(), 2);
    // The table is empty as soon as the call returns; the test does not wait for the sleeping
    // command to end.
    manager.releaseAll();
    EXPECT_EQ(manager.count(), 0);
}

// The result is the number of leading bytes to drop so that the rest is valid UTF-8. In
// "ok\xffmore" the bad byte is third, so 3 go, the good "ok" among them. In "a\xc3" the last
// character is unfinished, so both bytes go.
TEST(Utf8PrefixTest, FindsTheShortestInvalidPrefix)
{
    const struct
    {
        QByteArray bytes;
        qsizetype drop;
    } cases[] = {
        { "", 0 },
        { "plain", 0 },
        { "\xa9xy", 1 },
        { "\xa9\xa9xy", 2 },
        { "\xe2\x82\xac", 0 },
        { "\x82\xac tail", 2 },
        { "ok\xffmore", 3 },
        { "\xff\xfe", 2 },
        { "a\xc3", 2 },
    };
    // Failures print the bytes as hex, since many of the inputs are not valid text.
    for (const auto &c : cases)
        EXPECT_EQ(agents::invalidUtf8PrefixLength(c.bytes), c.drop) << c.bytes.toHex().constData();
}
