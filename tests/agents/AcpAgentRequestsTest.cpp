// The agent's own requests (files and terminals), end to end against the fake agent.

#include "AcpTestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <signal.h>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

// Runs each test as one prompt turn of a real client against a fake agent that follows a JSON
// script. A test first prepares files and `m_vars`, then `runTurn` joins its steps to a fixed
// handshake and ending, starts the client and returns once the prompt is answered. The client's
// replies are read back afterwards by request id through `resultOf`, `errorOf` and `errorCodeOf`,
// so the checks come after the whole script has run. In the steps, `@NAME@` is filled in from
// `m_vars` beforehand, while `${name.field}` refers to a message that an earlier `expect` step
// named.
class AcpAgentRequestsTest : public FakeAgentTest
{
protected:
    // The base fixture goes first, because the values stored here are built from its folders.
    void SetUp() override
    {
        FakeAgentTest::SetUp();
        // The name is repeated in the script path `@PROJECT@/../outside/secret.txt`, so both have
        // to change together.
        m_outside = m_dir.filePath(QStringLiteral("outside"));
        QDir().mkpath(m_outside);
        // Tests may add entries of their own, but only before `runTurn`, which substitutes them
        // while it builds the script.
        m_vars = { { QStringLiteral("PROJECT"), m_project },
            { QStringLiteral("OUTSIDE"), m_outside }, { QStringLiteral("DIR"), m_dir.path() } };
    }

    // Runs one prompt turn during which the agent sends `steps`, then answers the prompt.
    void runTurn(const QString &steps)
    {
        // The order matters: the agent waits for the prompt before it sends the test's steps, so
        // its requests arrive during a running turn. The name `prompt` is taken here for the
        // closing answer, which needs the prompt's id, so the steps must not reuse it. Only the
        // test's own steps go through `m_vars`.
        const QJsonArray script = concat({ newSessionHandshake(),
            scriptFrom(
                QStringLiteral(R"([{"expect": {"method": "session/prompt"}, "name": "prompt"}])")),
            scriptFrom(steps, m_vars),
            scriptFrom(QStringLiteral(
                R"([{"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}])")) });
        m_client = makeClient(configuration(script));
        startAndWait(*m_client);
        ASSERT_TRUE(m_recorder.started->succeeded());
        promptAndWait(*m_client);
        // The agent answers the prompt in the last step of its script, so a reply that an `expect`
        // step never got shows up here first.
        ASSERT_TRUE(m_recorder.prompts[0].succeeded())
            << "the fake agent did not finish its script";
    }

    // Gives an empty object when the reply is absent, is an error, or has a result that is not an
    // object.
    QJsonObject resultOf(qint64 id) const
    {
        return replyTo(id).value(QStringLiteral("result")).toObject();
    }
    // Gives an empty string when the reply carries no error.
    QString errorOf(qint64 id) const
    {
        return replyTo(id)
            .value(QStringLiteral("error"))
            .toObject()
            .value(QStringLiteral("message"))
            .toString();
    }
    // Gives 0 when the reply carries no error code; the codes expected in these tests are all
    // negative.
    int errorCodeOf(qint64 id) const
    {
        return replyTo(id)
            .value(QStringLiteral("error"))
            .toObject()
            .value(QStringLiteral("code"))
            .toInt();
    }

    // A folder beside the project's files that the agent must neither read from nor write to.
    QString m_outside;
    QMap<QString, QString> m_vars;
    // Held by the fixture so that the client outlives `runTurn`: a test can still stop it, and its
    // terminals, after the turn.
    std::unique_ptr<agents::ACPClient> m_client;
};

// A zombie counts as gone: whether it is reaped depends on who adopted it.
bool processAlive(pid_t pid)
{
    // Signal 0 delivers nothing and only asks whether the process can be signalled. A zombie still
    // passes this test, which is why its state is read next.
    if (::kill(pid, 0) != 0)
        return false;
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name stands in parentheses and may itself contain spaces or `)`, so the last one
    // marks its end. In `42 (sleep) Z 1` it is at index 9, and the state letter is two further on,
    // at index 11.
    const qsizetype close = stat.lastIndexOf(')');
    // Text without a parenthesis counts as alive. If the process vanishes between the two checks,
    // a caller that polls gets the right answer on its next round.
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

// Compared in full, and the same for every way out of the project, so the reply does not tell
// which rule was hit.
const QString kReadRefused
    = QStringLiteral("kestrove only allows file reads inside the selected project.");
const QString kWriteRefused
    = QStringLiteral("kestrove only allows file writes inside the selected project.");

} // namespace

// Covers the ways a path can leave the project: `..`, an absolute path, a sibling with a similar
// name, and links to files, folders and nothing. Paths that only look unusual but end inside must
// still work.
TEST_F(AcpAgentRequestsTest, FileRequestsStayInsideTheProject)
{
    writeFile(m_project + QStringLiteral("/a.txt"), "inside\n");
    writeFile(m_outside + QStringLiteral("/secret.txt"), "secret");
    // This sibling's path begins with the project's own path as text, so a plain prefix comparison
    // without a separator would let it in.
    writeFile(m_project + QStringLiteral("-old/a.txt"), "sibling");
    // The path lies inside the project and only its target does not, so links have to be resolved
    // before the decision.
    QFile::link(
        m_outside + QStringLiteral("/secret.txt"), m_project + QStringLiteral("/link-out.txt"));
    // Here the link is a folder in the middle of the path. It serves both a read of an existing
    // file and a write of a new one.
    QFile::link(m_outside, m_project + QStringLiteral("/dir-out"));
    // The target does not exist yet, so writing through this link would create it outside. A check
    // that resolves only existing files would miss that.
    QFile::link(m_outside + QStringLiteral("/created-by-agent.txt"),
        m_project + QStringLiteral("/dangling"));
    // The counterpart that must be allowed: a link is judged by where it leads, not refused for
    // being a link.
    QFile::link(m_project + QStringLiteral("/a.txt"), m_project + QStringLiteral("/link-in.txt"));

    // Each request is followed by an `expect` for its id, so the requests are handled one at a
    // time. Ids 10 to 17 and 25 are reads, 20 to 24 are writes, and relative paths count from the
    // project folder.
    runTurn(QStringLiteral(R"([
        {"send": {"jsonrpc": "2.0", "id": 10, "method": "fs/read_text_file", "params": {"path": "a.txt"}}},
        {"expect": {"id": 10}},
        {"send": {"jsonrpc": "2.0", "id": 11, "method": "fs/read_text_file", "params": {"path": "@PROJECT@/./a.txt"}}},
        {"expect": {"id": 11}},
        {"send": {"jsonrpc": "2.0", "id": 12, "method": "fs/read_text_file", "params": {"path": "@PROJECT@/../outside/secret.txt"}}},
        {"expect": {"id": 12}},
        {"send": {"jsonrpc": "2.0", "id": 13, "method": "fs/read_text_file", "params": {"path": "@PROJECT@-old/a.txt"}}},
        {"expect": {"id": 13}},
        {"send": {"jsonrpc": "2.0", "id": 14, "method": "fs/read_text_file", "params": {"path": "link-out.txt"}}},
        {"expect": {"id": 14}},
        {"send": {"jsonrpc": "2.0", "id": 15, "method": "fs/read_text_file", "params": {"path": "dir-out/secret.txt"}}},
        {"expect": {"id": 15}},
        {"send": {"jsonrpc": "2.0", "id": 16, "method": "fs/read_text_file", "params": {"path": "link-in.txt"}}},
        {"expect": {"id": 16}},
        {"send": {"jsonrpc": "2.0", "id": 17, "method": "fs/read_text_file", "params": {}}},
        {"expect": {"id": 17}},
        {"send": {"jsonrpc": "2.0", "id": 20, "method": "fs/write_text_file", "params": {"path": "new/deeper/b.txt", "content": "written"}}},
        {"expect": {"id": 20}},
        {"send": {"jsonrpc": "2.0", "id": 21, "method": "fs/write_text_file", "params": {"path": "@OUTSIDE@/x.txt", "content": "no"}}},
        {"expect": {"id": 21}},
        {"send": {"jsonrpc": "2.0", "id": 22, "method": "fs/write_text_file", "params": {"path": "dangling", "content": "no"}}},
        {"expect": {"id": 22}},
        {"send": {"jsonrpc": "2.0", "id": 23, "method": "fs/write_text_file", "params": {"path": "dir-out/new.txt", "content": "no"}}},
        {"expect": {"id": 23}},
        {"send": {"jsonrpc": "2.0", "id": 24, "method": "fs/write_text_file", "params": {"path": "a.txt"}}},
        {"expect": {"id": 24}},
        {"send": {"jsonrpc": "2.0", "id": 25, "method": "fs/read_text_file", "params": {"path": "missing.txt"}}},
        {"expect": {"id": 25}}
    ])"));

    EXPECT_EQ(
        resultOf(10), QJsonObject({ { QStringLiteral("content"), QStringLiteral("inside\n") } }));
    EXPECT_EQ(
        resultOf(11), QJsonObject({ { QStringLiteral("content"), QStringLiteral("inside\n") } }));
    EXPECT_EQ(
        resultOf(16), QJsonObject({ { QStringLiteral("content"), QStringLiteral("inside\n") } }));
    // In order: `..`, the similarly named sibling, a linked file and a file below a linked folder.
    // -32603 is the JSON-RPC code for an internal error.
    for (qint64 id : { 12, 13, 14, 15 }) {
        EXPECT_EQ(errorCodeOf(id), -32603) << id;
        EXPECT_EQ(errorOf(id), kReadRefused) << id;
    }
    EXPECT_EQ(errorOf(17), QStringLiteral("fs/read_text_file is missing path"));

    // A successful write answers with an empty object, so the file itself is checked too. Neither
    // `new` nor `new/deeper` existed before, which means the write also creates parent folders.
    EXPECT_EQ(resultOf(20), QJsonObject());
    EXPECT_EQ(readFile(m_project + QStringLiteral("/new/deeper/b.txt")), QByteArray("written"));
    // In order: an absolute path outside, the dangling link and a new file below the linked
    // folder.
    for (qint64 id : { 21, 22, 23 })
        EXPECT_EQ(errorOf(id), kWriteRefused) << id;
    // A refusal alone does not prove that nothing was written, so each possible target is looked
    // for. `created-by-agent.txt` is where the dangling link points.
    EXPECT_FALSE(QFileInfo::exists(m_outside + QStringLiteral("/x.txt")));
    EXPECT_FALSE(QFileInfo::exists(m_outside + QStringLiteral("/created-by-agent.txt")));
    EXPECT_FALSE(QFileInfo::exists(m_outside + QStringLiteral("/new.txt")));
    EXPECT_EQ(errorOf(24), QStringLiteral("fs/write_text_file is missing path or content"));
    EXPECT_EQ(errorCodeOf(25), -32603);
    // Only the presence of a message is required for a missing file, not its wording.
    EXPECT_FALSE(errorOf(25).isEmpty());
}

TEST_F(AcpAgentRequestsTest, ReadsKeepCrLfAndCountItAsOneLineBreak)
{
    // Five lines, each ended by CR LF, the last one included.
    writeFile(m_project + QStringLiteral("/crlf.txt"), "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n");
    runTurn(QStringLiteral(R"([
        {"send": {"jsonrpc": "2.0", "id": 30, "method": "fs/read_text_file", "params": {"path": "crlf.txt"}}},
        {"expect": {"id": 30}},
        {"send": {"jsonrpc": "2.0", "id": 31, "method": "fs/read_text_file", "params": {"path": "crlf.txt", "line": 2, "limit": 2}}},
        {"expect": {"id": 31}},
        {"send": {"jsonrpc": "2.0", "id": 32, "method": "fs/read_text_file", "params": {"path": "crlf.txt", "line": 9}}},
        {"expect": {"id": 32}},
        {"send": {"jsonrpc": "2.0", "id": 33, "method": "fs/write_text_file", "params": {"path": "copy.txt", "content": "one\r\ntwo\r\n"}}},
        {"expect": {"id": 33}}
    ])"));
    // Without a line or limit the text comes back unchanged, its CR LF pairs and final line break
    // included.
    EXPECT_EQ(resultOf(30).value(QStringLiteral("content")).toString(),
        QStringLiteral("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n"));
    EXPECT_EQ(
        resultOf(31).value(QStringLiteral("content")).toString(), QStringLiteral("two\nthree"));
    EXPECT_EQ(resultOf(32).value(QStringLiteral("content")).toString(), QString());
    EXPECT_EQ(readFile(m_project + QStringLiteral("/copy.txt")), QByteArray("one\r\ntwo\r\n"));
}

TEST_F(AcpAgentRequestsTest, TerminalOutputWaitKillAndRelease)
{
    // The first terminal ends by itself, and waiting for its exit before asking for output makes
    // the result settled. The second is still running when it is first asked: the pause gives the
    // shell time to print `started`, and `exec` lets `sleep` take the shell's place, leaving one
    // process to kill.
    runTurn(QStringLiteral(R"([
        {"send": {"jsonrpc": "2.0", "id": 40, "method": "terminal/create", "params": {"sessionId": "S1",
            "command": "sh", "args": ["-c", "printf 0123456789ABCDEFGHIJKLMNO"], "outputByteLimit": 10}}},
        {"expect": {"id": 40}, "name": "t1"},
        {"send": {"jsonrpc": "2.0", "id": 41, "method": "terminal/wait_for_exit", "params": {"terminalId": "${t1.result.terminalId}"}}},
        {"expect": {"id": 41}},
        {"send": {"jsonrpc": "2.0", "id": 42, "method": "terminal/output", "params": {"terminalId": "${t1.result.terminalId}"}}},
        {"expect": {"id": 42}},

        {"send": {"jsonrpc": "2.0", "id": 50, "method": "terminal/create", "params": {"command": "sh",
            "args": ["-c", "echo started; exec sleep 30"]}}},
        {"expect": {"id": 50}, "name": "t2"},
        {"sleep": 0.3},
        {"send": {"jsonrpc": "2.0", "id": 51, "method": "terminal/output", "params": {"terminalId": "${t2.result.terminalId}"}}},
        {"expect": {"id": 51}},
        {"send": {"jsonrpc": "2.0", "id": 52, "method": "terminal/kill", "params": {"terminalId": "${t2.result.terminalId}"}}},
        {"expect": {"id": 52}},
        {"send": {"jsonrpc": "2.0", "id": 53, "method": "terminal/wait_for_exit", "params": {"terminalId": "${t2.result.terminalId}"}}},
        {"expect": {"id": 53}},
        {"send": {"jsonrpc": "2.0", "id": 54, "method": "terminal/output", "params": {"terminalId": "${t2.result.terminalId}"}}},
        {"expect": {"id": 54}},
        {"send": {"jsonrpc": "2.0", "id": 55, "method": "terminal/release", "params": {"terminalId": "${t2.result.terminalId}"}}},
        {"expect": {"id": 55}},
        {"send": {"jsonrpc": "2.0", "id": 56, "method": "terminal/output", "params": {"terminalId": "${t2.result.terminalId}"}}},
        {"expect": {"id": 56}},
        {"send": {"jsonrpc": "2.0", "id": 57, "method": "terminal/release", "params": {"terminalId": "${t2.result.terminalId}"}}},
        {"expect": {"id": 57}},
        {"send": {"jsonrpc": "2.0", "id": 58, "method": "terminal/output", "params": {}}},
        {"expect": {"id": 58}},
        {"send": {"jsonrpc": "2.0", "id": 59, "method": "terminal/create", "params": {"args": ["x"]}}},
        {"expect": {"id": 59}}
    ])"));
    const QString t1 = resultOf(40).value(QStringLiteral("terminalId")).toString();
    // The length of a UUID without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(t1.size(), 36);
    EXPECT_EQ(t1, t1.toUpper());
    EXPECT_EQ(resultOf(41), QJsonDocument::fromJson(R"({"exitCode": 0, "signal": null})").object());
    // The command prints 25 characters and the limit is 10, so the first 15 are dropped and the
    // newest ten, `F` to `O`, remain. The limit keeps the end of the output, not its start.
    EXPECT_EQ(resultOf(42),
        QJsonDocument::fromJson(
            R"({"output": "FGHIJKLMNO", "truncated": true, "exitStatus": {"exitCode": 0, "signal": null}})")
            .object());

    const QString t2 = resultOf(50).value(QStringLiteral("terminalId")).toString();
    // A null exit status means that the command is still running.
    EXPECT_EQ(resultOf(51),
        QJsonDocument::fromJson(
            R"({"output": "started\n", "truncated": false, "exitStatus": null})")
            .object());
    EXPECT_EQ(resultOf(52), QJsonObject());
    // A command ended by SIGTERM reports the signal's number, 15, as its exit code, and `signal`
    // stays null.
    EXPECT_EQ(
        resultOf(53), QJsonDocument::fromJson(R"({"exitCode": 15, "signal": null})").object());
    // Killing ends the process but keeps the terminal, so its earlier output and its exit status
    // can still be read.
    EXPECT_EQ(resultOf(54),
        QJsonDocument::fromJson(
            R"({"output": "started\n", "truncated": false, "exitStatus": {"exitCode": 15, "signal": null}})")
            .object());
    EXPECT_EQ(resultOf(55), QJsonObject());
    // Release is what forgets the terminal: afterwards its id is unknown to an output request and
    // to a second release alike.
    EXPECT_EQ(errorOf(56), QStringLiteral("Unknown terminal: ") + t2);
    EXPECT_EQ(errorOf(57), QStringLiteral("Unknown terminal: ") + t2);
    EXPECT_EQ(errorOf(58), QStringLiteral("Terminal request is missing terminalId"));
    EXPECT_EQ(errorOf(59), QStringLiteral("terminal/create is missing command"));
}

TEST_F(AcpAgentRequestsTest, TerminalCommandsStartDirectlyInTheProject)
{
    // Names that /usr/bin/env would read as an option or an assignment.
    const QString tools = m_dir.filePath(QStringLiteral("tools"));
    for (const QString &name : { QStringLiteral("-dash-tool"), QStringLiteral("A=B") }) {
        // The script prints the path it was started by, its first argument and one variable, so a
        // single output line shows how the command was found and what was passed to it.
        writeFile(tools + QLatin1Char('/') + name, "#!/bin/sh\necho \"ran $0 $1 $GREETING\"\n");
        // Without the execute permission the scripts could not be started as commands.
        QFile::setPermissions(tools + QLatin1Char('/') + name,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_vars.insert(QStringLiteral("TOOLS"), tools);
    // The tools folder is only in the `PATH` sent with the request, so the lookup has to use that
    // one. `IGNORED` has a number as its value, and the request must succeed all the same.
    runTurn(QStringLiteral(R"([
        {"send": {"jsonrpc": "2.0", "id": 60, "method": "terminal/create", "params": {"command": "-dash-tool", "args": ["arg"],
            "env": [{"name": "PATH", "value": "@TOOLS@:/usr/bin:/bin"}, {"name": "GREETING", "value": "hi"}, {"name": "IGNORED", "value": 3}]}}},
        {"expect": {"id": 60}, "name": "a"},
        {"send": {"jsonrpc": "2.0", "id": 61, "method": "terminal/wait_for_exit", "params": {"terminalId": "${a.result.terminalId}"}}},
        {"expect": {"id": 61}},
        {"send": {"jsonrpc": "2.0", "id": 62, "method": "terminal/output", "params": {"terminalId": "${a.result.terminalId}"}}},
        {"expect": {"id": 62}},
        {"send": {"jsonrpc": "2.0", "id": 63, "method": "terminal/create", "params": {"command": "A=B",
            "env": [{"name": "PATH", "value": "@TOOLS@:/usr/bin:/bin"}]}}},
        {"expect": {"id": 63}, "name": "b"},
        {"send": {"jsonrpc": "2.0", "id": 64, "method": "terminal/wait_for_exit", "params": {"terminalId": "${b.result.terminalId}"}}},
        {"expect": {"id": 64}},
        {"send": {"jsonrpc": "2.0", "id": 65, "method": "terminal/output", "params": {"terminalId": "${b.result.terminalId}"}}},
        {"expect": {"id": 65}},
        {"send": {"jsonrpc": "2.0", "id": 66, "method": "terminal/create", "params": {"command": "pwd"}}},
        {"expect": {"id": 66}, "name": "c"},
        {"send": {"jsonrpc": "2.0", "id": 67, "method": "terminal/wait_for_exit", "params": {"terminalId": "${c.result.terminalId}"}}},
        {"expect": {"id": 67}},
        {"send": {"jsonrpc": "2.0", "id": 68, "method": "terminal/output", "params": {"terminalId": "${c.result.terminalId}"}}},
        {"expect": {"id": 68}},
        {"send": {"jsonrpc": "2.0", "id": 69, "method": "terminal/create", "params": {"command": "no-such-command-anywhere"}}},
        {"expect": {"id": 69}},
        {"send": {"jsonrpc": "2.0", "id": 70, "method": "terminal/create", "params": {"command": "pwd", "cwd": "@DIR@/missing-folder"}}},
        {"expect": {"id": 70}}
    ])"));
    EXPECT_EQ(resultOf(62).value(QStringLiteral("output")).toString(),
        QStringLiteral("ran %1/-dash-tool arg hi\n").arg(tools));
    // No argument and no `GREETING` were given, so both are empty and only the two separating
    // spaces remain. It also shows that the variable of the first terminal does not carry over.
    EXPECT_EQ(resultOf(65).value(QStringLiteral("output")).toString(),
        QStringLiteral("ran %1/A=B  \n").arg(tools));
    // Without a `cwd` the command runs in the project folder. Both sides are made canonical
    // because `pwd` may print the path with links resolved.
    EXPECT_EQ(QFileInfo(resultOf(68).value(QStringLiteral("output")).toString().trimmed())
                  .canonicalFilePath(),
        QFileInfo(m_project).canonicalFilePath());
    // A command that cannot be started fails the create request itself; no terminal is made that
    // then exits with an error.
    EXPECT_EQ(errorOf(69),
        QStringLiteral("Could not run no-such-command-anywhere: No such file or directory"));
    // Only the start of the text is fixed here; the reason after it is left open.
    EXPECT_TRUE(errorOf(70).startsWith(QStringLiteral("Could not run pwd: ")))
        << errorOf(70).toStdString();
}

TEST_F(AcpAgentRequestsTest, StoppingTheClientStopsTerminalProcessGroups)
{
    const QString pidFile = m_dir.filePath(QStringLiteral("grandchild.pid"));
    m_vars.insert(QStringLiteral("PIDFILE"), pidFile);
    // `$!` is the id of the background `sleep`, and `wait` keeps the shell running. The terminal
    // is neither killed nor released, so both processes are still there when the turn ends.
    runTurn(QStringLiteral(R"([
        {"send": {"jsonrpc": "2.0", "id": 80, "method": "terminal/create", "params": {"command": "sh",
            "args": ["-c", "sleep 60 & echo $! > @PIDFILE@; wait"]}}},
        {"expect": {"id": 80}}
    ])"));
    // The create request can be answered before the shell has written the file, and the
    // redirection creates it empty first. Waiting for text avoids reading an id of 0.
    ASSERT_TRUE(waitUntil([&] { return !readFile(pidFile).trimmed().isEmpty(); }));
    const pid_t grandchild = pid_t(readFile(pidFile).trimmed().toLongLong());
    // Without this check, a process that had never run would pass the test below.
    ASSERT_TRUE(processAlive(grandchild));
    m_client->stop();
    // Ending only the shell would leave `sleep` running as an orphan. Its 60 seconds are far
    // longer than the 5 seconds allowed here, so it cannot pass by finishing on its own.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(grandchild); }, 5000))
        << "the command's background child survived";
}

// Numbers the agent controls are never converted unchecked: every request id comes back
// exactly as sent, and a line, limit or output limit that is no whole number in range
// counts as absent.
TEST_F(AcpAgentRequestsTest, RequestIdsGoBackExactlyAsTheyCame)
{
    writeFile(m_project + QStringLiteral("/a.txt"), "one\ntwo\n");
    // 1e300 and -1e300 fit no 64-bit integer, and 9223372036854775808 is one more than the largest
    // signed one. The requests with ids `"1"` and null have no `expect` step, since no reply to
    // them may come; the agent goes straight on to id 7.
    runTurn(QStringLiteral(R"([
        {"send": {"jsonrpc": "2.0", "id": 1e300, "method": "no/such"}},
        {"expect": {"id": 1e300}},
        {"send": {"jsonrpc": "2.0", "id": -1e300, "method": "fs/read_text_file", "params": {"path": "a.txt"}}},
        {"expect": {"id": -1e300}},
        {"send": {"jsonrpc": "2.0", "id": 9223372036854775808, "method": "terminal/output", "params": {}}},
        {"expect": {"id": 9223372036854775808}},
        {"send": {"jsonrpc": "2.0", "id": -1, "method": "fs/read_text_file",
            "params": {"path": "a.txt", "line": 1e300, "limit": 1.5}}},
        {"expect": {"id": -1}},
        {"send": {"jsonrpc": "2.0", "id": 1.5, "method": "session/request_permission", "params": {"sessionId": "S1",
            "toolCall": {"title": "t"}, "options": [{"optionId": "o", "name": "Allow", "kind": "allow_once"}]}}},
        {"expect": {"id": 1.5}},
        {"send": {"jsonrpc": "2.0", "id": "1", "method": "fs/read_text_file", "params": {"path": "a.txt"}}},
        {"send": {"jsonrpc": "2.0", "id": null, "method": "fs/read_text_file", "params": {"path": "a.txt"}}},
        {"send": {"jsonrpc": "2.0", "id": 7, "method": "terminal/create", "params": {"command": "sh",
            "args": ["-c", "printf 0123456789"], "outputByteLimit": 1e300}}},
        {"expect": {"id": 7}, "name": "t"},
        {"send": {"jsonrpc": "2.0", "id": 8, "method": "terminal/wait_for_exit", "params": {"terminalId": "${t.result.terminalId}"}}},
        {"expect": {"id": 8}},
        {"send": {"jsonrpc": "2.0", "id": 9, "method": "terminal/output", "params": {"terminalId": "${t.result.terminalId}"}}},
        {"expect": {"id": 9}}
    ])"));

    // Compares ids as doubles, because most of these do not fit the `qint64` that `resultOf`
    // takes.
    const auto replyWithId = [&](double id) {
        for (const QJsonObject &message : received()) {
            const QJsonValue value = message.value(QStringLiteral("id"));
            // A message with a method is a request or notification of the client's own and may use
            // the same number, so only replies are considered.
            if (!message.contains(QStringLiteral("method")) && value.isDouble()
                && value.toDouble() == id)
                return message;
        }
        // With no matching reply the object is empty, and `errorCode` then gives 0, which matches
        // none of the expected codes.
        return QJsonObject();
    };
    const auto errorCode = [](const QJsonObject &reply) {
        return reply.value(QStringLiteral("error"))
            .toObject()
            .value(QStringLiteral("code"))
            .toInt();
    };
    // -32601 is the JSON-RPC code for an unknown method.
    EXPECT_EQ(errorCode(replyWithId(1e300)), -32601);
    EXPECT_EQ(replyWithId(-1e300).value(QStringLiteral("result")).toObject(),
        QJsonObject({ { QStringLiteral("content"), QStringLiteral("one\ntwo\n") } }));
    // The request fails for its missing `terminalId`; what counts is that the error comes back
    // under 2^63 and not under a wrapped or clamped id.
    EXPECT_EQ(errorCode(replyWithId(9223372036854775808.0)), -32603);
    // A line and limit out of range are absent: the whole file comes back.
    EXPECT_EQ(replyWithId(-1).value(QStringLiteral("result")).toObject(),
        QJsonObject({ { QStringLiteral("content"), QStringLiteral("one\ntwo\n") } }));
    // A permission request that could never be answered under its id is refused at once.
    EXPECT_EQ(errorCode(replyWithId(1.5)), -32603);
    // The refusal comes before anyone is asked, so no permission request was recorded.
    EXPECT_TRUE(m_recorder.permissions.isEmpty());
    // Ids that are not numbers mark notifications: nothing answers them.
    for (const QJsonObject &message : received()) {
        // A message without a method is a reply, and one to the id `"1"` or null would show up
        // here with an id that is not a number.
        if (!message.contains(QStringLiteral("method"))) {
            EXPECT_TRUE(message.value(QStringLiteral("id")).isDouble());
        }
    }
    // The output limit of 1e300 counts as absent, so all ten characters are kept and nothing is
    // marked as truncated.
    EXPECT_EQ(resultOf(9).value(QStringLiteral("output")).toString(), QStringLiteral("0123456789"));
    EXPECT_FALSE(resultOf(9).value(QStringLiteral("truncated")).toBool());
}
