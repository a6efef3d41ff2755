/*
 * Runs real child processes through ChildProcess and checks what reaches them, what comes back and
 * what is left of them afterwards. The one-shot cases use run(), which blocks for at most the
 * given milliseconds and returns the collected output; the others call start() on an object and
 * follow its signals. Children are ended by stop(), retire(), kill() or plain deletion, and the
 * scripts use traps, background sleeps and pid files to show whether the whole process group went
 * with them. Where timing matters, a script first prints a marker or writes its pid, and the test
 * waits for that before it acts.
 */
#include "platform/ChildProcess.h"
#include "support/TestSupport.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

using kestrove::platform::ChildProcess;
using namespace kestrove::testing;

namespace {

ChildProcess::Options shell(const QString &script)
{
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = { QStringLiteral("-c"), script };
    return options;
}

bool processAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only checks that the process exists. A zombie still counts as
    // existing, so for a direct child a false result means that it has been reaped as well.
    return ::kill(pid_t(pid), 0) == 0;
}

} // namespace

TEST(ChildProcess, ChildSeesExactlyTheGivenEnvironment)
{
    ChildProcess::Options options = shell(QStringLiteral("env"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("ONLY_THIS"), QStringLiteral("value"));
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    options.environment = env;
    const auto result = ChildProcess::run(options, 10000);
    ASSERT_TRUE(result.succeeded()) << result.errorString.toStdString();
    QStringList lines
        = QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // sh may add PWD/SHLVL/_ of its own; nothing of ours may leak in.
    lines.removeIf([](const QString &l) {
        return l.startsWith(QLatin1String("PWD=")) || l.startsWith(QLatin1String("SHLVL="))
            || l.startsWith(QLatin1String("_="));
    });
    // env promises no order, so the lines are sorted before the whole list is compared; one
    // inherited variable is enough to fail.
    lines.sort();
    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("ONLY_THIS=value"), QStringLiteral("PATH=/usr/bin:/bin") }));
}

TEST(ChildProcess, ProgramIsResolvedOnTheChildsPath)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("hello-tool")), "#!/bin/sh\necho from-child-path\n");
    QFile::setPermissions(
        dir.filePath(QStringLiteral("hello-tool")), QFile::ReadOwner | QFile::ExeOwner);
    ChildProcess::Options options;
    options.program = QStringLiteral("hello-tool");
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), dir.path() + QStringLiteral(":/usr/bin:/bin"));
    options.environment = env;
    const auto result = ChildProcess::run(options, 10000);
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput, "from-child-path\n");
    // An environment without that PATH does not lead to the tool, so the run above found it
    // through the directory in options.environment.
    EXPECT_TRUE(ChildProcess::findExecutable(QStringLiteral("hello-tool"), QProcessEnvironment())
                    .isEmpty());
}

TEST(ChildProcess, StopKillsGrandchildren)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("grandchild.pid"));
    ChildProcess child;
    // The shell puts sleep in the background, writes its pid ($!) to the file and stays in wait,
    // so parent and grandchild are both running when stop() is called.
    ASSERT_TRUE(
        child.start(shell(QStringLiteral("sleep 300 & echo $! > '%1'; wait").arg(pidFile))));
    // The redirection creates the file before echo fills it, so the wait is for content and not
    // for existence.
    ASSERT_TRUE(waitUntil([&] { return !readFile(pidFile).trimmed().isEmpty(); }));
    const qint64 grandchild = readFile(pidFile).trimmed().toLongLong();
    ASSERT_TRUE(processAlive(grandchild));
    QSignalSpy finished(&child, &ChildProcess::finished);
    child.stop(500);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    // The grandchild was reparented; it must be gone too (or a zombie about to be reaped).
    EXPECT_TRUE(waitUntil([&] {
        // The state follows the command name in parentheses, as in "1234 (sleep) Z 1". A zombie is
        // accepted because reaping it is up to the process that adopted it, not to ChildProcess.
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(grandchild));
        return stat.isEmpty() || stat.contains(") Z ");
    }));
}

TEST(ChildProcess, ChildIgnoringTermIsKilledAfterGrace)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(
        shell(QStringLiteral("trap '' TERM; echo ready; while :; do sleep 0.05; done"))));
    QByteArray out;
    QObject::connect(&child, &ChildProcess::stdoutData, [&](const QByteArray &b) { out += b; });
    // "ready" is printed after the trap is set. A SIGTERM arriving earlier would end the shell by
    // default, and the grace period would never be exercised.
    ASSERT_TRUE(waitUntil([&] { return out.contains("ready"); }));
    QSignalSpy finished(&child, &ChildProcess::finished);
    QElapsedTimer timer;
    timer.start();
    child.stop(300);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 10000));
    // The grace period is a lower bound whatever the machine's speed.
    EXPECT_GE(timer.elapsed(), 300) << "ended before the grace period";
    // The second argument of finished tells a death by signal from an ordinary exit; the first is
    // the exit code.
    EXPECT_TRUE(finished.at(0).at(1).toBool()) << "expected a signal death";
}

// An owner hands its child over and forgets it: the group still gets its SIGKILL, the
// object is freed afterwards, and nothing outlives the thread or the application.
TEST(ChildProcess, RetiredChildIsKilledAfterGraceAndFreedOrEndsWithItsThread)
{
    const auto stubborn = shell(QStringLiteral("trap '' TERM; while :; do sleep 0.05; done"));
    {
        // Allocated without a parent and not deleted here: retire() takes over the ownership.
        auto *child = new ChildProcess;
        ASSERT_TRUE(child->start(stubborn));
        const qint64 pid = child->processId();
        // The object frees itself during the wait below, so from then on only this guarded pointer
        // may be consulted, and the pid has to be copied beforehand.
        const QPointer<ChildProcess> alive(child);
        child->retire(200);
        EXPECT_EQ(child->parent(), QCoreApplication::instance())
            << "the application owns it meanwhile";
        ASSERT_TRUE(waitUntil([&] { return alive.isNull(); }, 5000));
        EXPECT_FALSE(processAlive(pid));
    }
    {
        // On a worker thread whose end comes long before the grace period.
        qint64 pid = 0;
        QPointer<ChildProcess> alive;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            auto *child = new ChildProcess;
            if (!child->start(stubborn))
                return;
            // The main thread reads pid and alive only after wait() has returned, so they need no
            // lock. If start() fails, pid stays 0 and the assertion below reports it.
            pid = child->processId();
            alive = child;
            child->retire(60000);
        }));
        worker->start();
        // The thread ends as soon as its function returns. If its end waited for the 60000 ms
        // grace period, this wait of 10000 ms would run out.
        ASSERT_TRUE(worker->wait(10000));
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(alive.isNull());
        EXPECT_FALSE(processAlive(pid));
    }
}

// An owner that drops a running child while its thread's event loop runs: the group is
// killed at once and the loop reaps the child afterwards, on the main thread as on a worker.
TEST(ChildProcess, AChildDroppedWhileTheLoopRunsIsKilledWithItsGroupAndReaped)
{
    QTemporaryDir dir;
    for (const bool onWorker : { false, true }) {
        SCOPED_TRACE(onWorker ? "on a worker thread" : "on the main thread");
        // The flag is formatted as 0 or 1, giving each pass its own file; with a shared one the
        // second pass could read the first pass's pid.
        const QString pidFile = dir.filePath(QStringLiteral("grandchild-%1.pid").arg(onWorker));
        // An ignored SIGTERM stays ignored in the programs a shell starts, so the sleep ignores it
        // too and only SIGKILL ends this group early.
        const auto script
            = shell(QStringLiteral("trap '' TERM; sleep 300 & echo $! > '%1'; wait").arg(pidFile));
        QThread worker;
        // Calls invoked on this object run in the thread it lives in, which is how the same
        // lambdas serve both passes.
        QObject anchor;
        if (onWorker) {
            anchor.moveToThread(&worker);
            worker.start();
        }
        ChildProcess *child = nullptr;
        qint64 pid = 0;
        // The child must be created in the thread that later deletes it. A blocking queued call to
        // the caller's own thread would deadlock, hence the direct call on the main thread.
        QMetaObject::invokeMethod(
            &anchor,
            [&] {
                child = new ChildProcess;
                if (child->start(script))
                    pid = child->processId();
            },
            onWorker ? Qt::BlockingQueuedConnection : Qt::DirectConnection);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitUntil([&] { return !readFile(pidFile).trimmed().isEmpty(); }));
        const qint64 grandchild = readFile(pidFile).trimmed().toLongLong();
        // Dropped from inside a running event loop.
        QEventLoop loop;
        // On the main thread the deletion is queued, so it runs inside loop.exec() below and then
        // ends that loop. On the worker the call returns once the worker's own loop has done the
        // deletion.
        QMetaObject::invokeMethod(
            &anchor,
            [&] {
                delete child;
                if (!onWorker)
                    loop.quit();
            },
            onWorker ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
        if (!onWorker)
            loop.exec();
        // Being killed is not enough here, since a zombie still answers signal 0. The worker's
        // loop has to keep running until this holds, so quit() comes after the checks.
        EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }, 10000)) << "not reaped";
        EXPECT_TRUE(waitUntil([&] {
            const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(grandchild));
            return stat.isEmpty() || stat.contains(") Z ");
        }));
        // On the main-thread pass the worker was never started, and both calls return at once.
        worker.quit();
        worker.wait();
    }
}

// What an owner wrote last (a cancel) reaches a child that keeps the default SIGTERM
// handling, whether the child ends at the end of its input or has to be stopped, and on
// the main thread as on a worker thread that ends at once.
TEST(ChildProcess, ARetiredChildReadsWhatWasWrittenLastBeforeItIsStopped)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        const char *script; // $0: the record file
        bool onWorker;
    };
    constexpr int kRuns = 10;
    const Case cases[] = {
        { "ends at the end of its input", "echo ready; cat >> \"$0\"", false },
        { "lingers after its input", "echo ready; cat >> \"$0\"; sleep 30", false },
        { "on a worker thread", "echo ready; cat >> \"$0\"; sleep 30", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString record = dir.filePath(QString::fromLatin1(c.name));
        const auto retireOne = [&](int k) {
            auto *child = new ChildProcess;
            ChildProcess::Options options = shell(QString::fromLatin1(c.script));
            // With sh -c, the first argument after the script becomes $0, so the record's path
            // reaches the script without being quoted into it.
            options.arguments << record;
            options.keepStdinOpen = true;
            QByteArray out;
            QObject::connect(
                child, &ChildProcess::stdoutData, [&](const QByteArray &b) { out += b; });
            // A run that fails here writes no line, and the count after the loop comes out short.
            if (!child->start(options) || !waitUntil([&] { return out.contains("ready"); }))
                return;
            // The child outlives this function, while the connected lambda refers to the local
            // out; left connected, late output would be written to a dead variable.
            QObject::disconnect(child, nullptr, nullptr, nullptr);
            child->write("cancel " + QByteArray::number(k) + "\n");
            // The write just before may still be pending, and delivering it is now up to the
            // retired child. In the scripts that sleep for 30 s after cat, the end of input does
            // not end the shell, so it has to be stopped.
            child->retire(200);
        };
        for (int k = 0; k < kRuns; ++k) {
            if (c.onWorker) {
                std::unique_ptr<QThread> worker(QThread::create([&] { retireOne(k); }));
                worker->start();
                ASSERT_TRUE(worker->wait(20000));
            } else {
                retireOne(k);
            }
        }
        // Retired children may still be writing when the loop ends. The result is dropped because
        // the next line fails with the actual count, which says more than a timeout.
        waitUntil([&] { return readFile(record).count("cancel ") == kRuns; }, 20000);
        EXPECT_EQ(readFile(record).count("cancel "), kRuns);
    }
}

TEST(ChildProcess, BurstOfTwoMegabytesIsReadWithoutDeadlock)
{
    // That is 2097152 bytes on each stream, far more than a pipe holds by default, so the writers
    // block unless somebody keeps reading.
    const qint64 size = 2 * 1024 * 1024;
    // Writes to both streams at once: a reader that drains only one would stall.
    const QString script = QStringLiteral(
        "head -c %1 /dev/zero | tr '\\0' e >&2 & head -c %1 /dev/zero | tr '\\0' o; wait")
                               .arg(size);
    {
        const auto result = ChildProcess::run(shell(script), 20000);
        ASSERT_TRUE(result.succeeded());
        EXPECT_EQ(result.standardOutput.size(), size);
        EXPECT_EQ(result.standardError.size(), size);
    }
    {
        ChildProcess child;
        // Bytes are added up rather than chunks counted, as the size of a single read is not
        // fixed.
        qint64 out = 0, err = 0;
        QObject::connect(
            &child, &ChildProcess::stdoutData, [&](const QByteArray &b) { out += b.size(); });
        QObject::connect(
            &child, &ChildProcess::stderrData, [&](const QByteArray &b) { err += b.size(); });
        QSignalSpy finished(&child, &ChildProcess::finished);
        ASSERT_TRUE(child.start(shell(script)));
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 20000));
        // The totals are compared as soon as finished has been seen, so the last data signals must
        // come before it.
        EXPECT_EQ(out, size);
        EXPECT_EQ(err, size);
    }
}

TEST(ChildProcess, SplitsLinesAcrossReadsAndKeepsTheLastUnterminatedLine)
{
    ChildProcess child;
    // The first write ends inside a word: "one" is complete, while "tw" has to be kept until the
    // second write brings "o" and its newline.
    ChildProcess::Options options
        = shell(QStringLiteral("printf 'one\\ntw'; sleep 0.2; printf 'o\\n\\nthree'"));
    options.splitStdoutLines = true;
    QList<QByteArray> lines;
    QObject::connect(&child, &ChildProcess::stdoutLine, [&](const QByteArray &l) { lines << l; });
    QSignalSpy finished(&child, &ChildProcess::finished);
    ASSERT_TRUE(child.start(options));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    // The empty line is reported as an empty entry, and "three", which has no newline, is
    // delivered at the end of the output, before finished.
    EXPECT_EQ(lines, (QList<QByteArray> { "one", "two", "", "three" }));
}

TEST(ChildProcess, RunTimesOutAndReportsIt)
{
    // exec replaces the shell with sleep, so a single process is left to be ended after 300 ms.
    const auto result = ChildProcess::run(shell(QStringLiteral("echo early; exec sleep 30")), 300);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    // What was read before the timeout is kept in the result.
    EXPECT_EQ(result.standardOutput, "early\n");
}

TEST(ChildProcess, StdinIsNullUnlessKeptOpenAndMissingProgramFailsToStart)
{
    // `cat` with stdin from /dev/null ends at once instead of waiting for input.
    ChildProcess::Options cat;
    cat.program = QStringLiteral("cat");
    const auto result = ChildProcess::run(cat, 5000);
    EXPECT_TRUE(result.succeeded());

    ChildProcess child;
    // The same options with an open stdin make cat wait for input and copy each line back.
    cat.keepStdinOpen = true;
    cat.splitStdoutLines = true;
    QList<QByteArray> lines;
    QObject::connect(&child, &ChildProcess::stdoutLine, [&](const QByteArray &l) { lines << l; });
    ASSERT_TRUE(child.start(cat));
    child.write("echo back\n");
    ASSERT_TRUE(waitUntil([&] { return lines.size() == 1; }));
    EXPECT_EQ(lines.first(), "echo back");
    // Closing the channel gives cat its end of input, so it exits by itself and needs no signal.
    child.closeWriteChannel();
    EXPECT_TRUE(child.waitForFinished(5000));

    ChildProcess missing;
    ChildProcess::Options nothing;
    nothing.program = QStringLiteral("/nonexistent/kestrove-tool");
    // A program that does not exist is reported by the return value of start() itself, with the
    // reason in errorString().
    EXPECT_FALSE(missing.start(nothing));
    EXPECT_FALSE(missing.errorString().isEmpty());
}

TEST(ChildProcess, ScriptedPeerRepliesAndRecords)
{
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("record.jsonl"));
    // The peer expects a message whose method is "ping", answers it with a value taken from that
    // message, writes a note to stderr and exits with code 3.
    const QJsonArray script {
        QJsonObject { { QStringLiteral("expect"),
            QJsonObject { { QStringLiteral("method"), QStringLiteral("ping") } } } },
        QJsonObject { { QStringLiteral("reply"),
            QJsonObject { { QStringLiteral("pong"), QStringLiteral("${last.params.n}") } } } },
        QJsonObject { { QStringLiteral("stderr"), QStringLiteral("note\n") } },
        QJsonObject { { QStringLiteral("exit"), 3 } },
    };
    const QString exe = makeScriptedPeer(dir.path(), QStringLiteral("fake-agent"), script, record);
    ChildProcess child;
    ChildProcess::Options options;
    options.program = exe;
    options.arguments = { QStringLiteral("--flag") };
    options.keepStdinOpen = true;
    options.splitStdoutLines = true;
    options.workingDirectory = dir.path();
    QList<QByteArray> lines;
    QByteArray err;
    QObject::connect(&child, &ChildProcess::stdoutLine, [&](const QByteArray &l) { lines << l; });
    QObject::connect(&child, &ChildProcess::stderrData, [&](const QByteArray &b) { err += b; });
    QSignalSpy finished(&child, &ChildProcess::finished);
    ASSERT_TRUE(child.start(options));
    child.write(R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"n":42}})"
                "\n");
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 10000));
    EXPECT_EQ(finished.at(0).at(0).toInt(), 3);
    ASSERT_EQ(lines.size(), 1);
    // The id 7 comes from the request. The placeholder ${last.params.n} made up the whole string,
    // and it is replaced by the number 42, not by the text "42".
    EXPECT_EQ(lines.first(), R"({"jsonrpc":"2.0","id":7,"result":{"pong":42}})");
    EXPECT_EQ(err, "note\n");
    const PeerRecord rec = readPeerRecord(record);
    EXPECT_EQ(rec.argv, QStringList { QStringLiteral("--flag") });
    // Both paths are made canonical because the temporary directory may be reached through a
    // symbolic link.
    EXPECT_EQ(QDir(rec.cwd).canonicalPath(), QDir(dir.path()).canonicalPath());
    ASSERT_EQ(rec.received.size(), 1);
    EXPECT_EQ(rec.received.first().value(QStringLiteral("id")).toInt(), 7);
}

TEST(ChildProcess, WriteToAChildThatClosedItsStdinFailsWhileTheChildRuns)
{
    ChildProcess process;
    QSignalSpy failed(&process, &ChildProcess::writeFailed);
    QSignalSpy output(&process, &ChildProcess::stdoutLine);
    // The shell closes its stdin before it prints, so once "closed" has arrived the pipe has no
    // reader left. The sleep keeps the child running while the writes fail.
    ChildProcess::Options options = shell(QStringLiteral("exec 0<&-; echo closed; sleep 20"));
    options.keepStdinOpen = true;
    options.splitStdoutLines = true;
    ASSERT_TRUE(process.start(options));
    ASSERT_TRUE(output.wait(10000));

    // The first write is still accepted, since the broken pipe shows only when the data is really
    // sent; the failure then arrives as a signal.
    EXPECT_TRUE(process.write("first\n"));
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_TRUE(process.isRunning());
    const QString error = failed.at(0).at(0).toString();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(process.writeError(), error);
    // Nothing more reaches the child, and the caller is told at once.
    EXPECT_FALSE(process.write("second\n"));
    // The refused second write is reported by its return value alone and does not emit the signal
    // again.
    EXPECT_EQ(failed.size(), 1);
    // Ends the child now instead of waiting out its 20 s sleep.
    process.kill();
    process.waitForFinished(5000);
}
