/*
 * Writes small shell scripts into a temporary project, runs them as hooks and compares the one
 * text that each run returns. That text carries the script's output, its exit status, or the
 * reason it was skipped, could not start or was stopped. Cases go through the fixture's script()
 * to create the file and run() to wait for the outcome, and limits on time and output are tested
 * with real processes. The last test starts no process and only checks how an outcome becomes a
 * chat entry.
 */
#include "safety/ProjectHookService.h"

#include "model/Uuid.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace kestrove;
namespace kt = kestrove::testing;
using kestrove::safety::ProjectHookService;

namespace {

class HookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Links in the temporary path are resolved here, because a hook's pwd output is later
        // compared with m_project as plain text.
        m_root = QDir(m_dir.path()).canonicalPath();
        m_project = m_root + "/project";
        QDir().mkpath(m_project);
    }

    // The body goes after a shebang line, and missing parent folders are made first. With
    // executable set to false the file keeps the mode it was written with.
    QString script(const QString &relative, const QByteArray &body, bool executable = true)
    {
        const QString path = m_project + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        kt::writeFile(path, "#!/bin/sh\n" + body);
        if (executable)
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    static model::ProjectHook hook(
        const QString &path, model::ProjectHookEvent event = model::ProjectHookEvent::beforeTask)
    {
        model::ProjectHook h;
        h.id = QUuid::createUuid();
        h.event = event;
        h.relativeExecutablePath = path;
        h.enabled = true;
        return h;
    }

    // Blocks until the hook has ended. The path is passed on unchanged, so empty, absolute and
    // climbing paths reach the service as they stand.
    QString run(const QString &path, int limitMs = ProjectHookService::kTimeLimitMs,
        model::ProjectHookEvent event = model::ProjectHookEvent::beforeTask)
    {
        return ProjectHookService::run(hook(path, event), m_project, { limitMs }).result();
    }

    QTemporaryDir m_dir;
    QString m_root;
    QString m_project;
};

QString skipped(const QString &path)
{
    return "Hook skipped: " + path + " is not an executable file inside the project.";
}

} // namespace

TEST_F(HookTest, OutcomeTexts)
{
    script("quiet.sh", "exit 0\n");
    script("done.sh", "printf '  done\\n'\n");
    script("bad.sh", "echo bad\nexit 3\n");
    script("silent-fail.sh", "exit 3\n");
    script("both.sh", "echo one\necho two >&2\necho three\n");
    // The shell kills itself, and the expected status is the bare signal number 9, not the 137 a
    // calling shell would show.
    script("signal.sh", "kill -9 $$\n");
    EXPECT_EQ(run("quiet.sh"), "Hook completed.");
    EXPECT_EQ(run("done.sh"), "done");
    EXPECT_EQ(run("bad.sh"), "Hook exited with status 3.\nbad");
    // The line break after the status stays even when there is no output to follow it.
    EXPECT_EQ(run("silent-fail.sh"), "Hook exited with status 3.\n");
    // Both output streams end up in one text, in the order they were written.
    EXPECT_EQ(run("both.sh"), "one\ntwo\nthree");
    EXPECT_EQ(run("signal.sh"), "Hook exited with status 9.\n");
}

TEST_F(HookTest, WhatIsNotAnExecutableInsideTheProjectIsSkipped)
{
    kt::writeFile(m_root + "/outside.sh", "#!/bin/sh\necho escaped\n");
    // This file is executable, so only its place outside the project can be the reason for
    // skipping it.
    QFile::setPermissions(m_root + "/outside.sh", QFile::ReadOwner | QFile::ExeOwner);
    script("plain.sh", "echo hi\n", false);
    QFile::link(m_root + "/outside.sh", m_project + "/link.sh");
    script("real.sh", "echo inside\n");
    // The link target is relative and resolves from the link's own folder, which is the project.
    QFile::link("real.sh", m_project + "/inner-link.sh");

    for (const QString path : { "../outside.sh", ".", "", "plain.sh", "missing.sh", "link.sh" })
        EXPECT_EQ(run(path), skipped(path)) << path.toStdString();
    // A link that stays inside the project is fine.
    EXPECT_EQ(run("inner-link.sh"), "inside");
    // A stored absolute path is still looked up under the project.
    EXPECT_EQ(run("/real.sh"), "inside");
}

TEST_F(HookTest, AFolderFailsToStart)
{
    // A folder normally has execute bits, so it passes the check for executables and fails only
    // when it is started.
    QDir().mkpath(m_project + "/folder");
    EXPECT_TRUE(run("folder").startsWith("Hook failed to start: ")) << run("folder").toStdString();
}

TEST_F(HookTest, EnvironmentAndWorkingFolder)
{
    // The test process sets both variables first, to show that the hook gets its own values in
    // place of inherited ones.
    qputenv("KESTROVE_HOOK_EVENT", "inherited");
    qputenv("KESTROVE_WORKSPACE", "/inherited");
    script("env.sh", "echo \"$KESTROVE_HOOK_EVENT|$KESTROVE_WORKSPACE|$(pwd)\"\n");
    EXPECT_EQ(run("env.sh", 30000, model::ProjectHookEvent::afterTask),
        "afterTask|" + m_project + "|" + m_project);
    EXPECT_EQ(run("env.sh", 30000, model::ProjectHookEvent::taskFailed),
        "taskFailed|" + m_project + "|" + m_project);
    qunsetenv("KESTROVE_HOOK_EVENT");
    qunsetenv("KESTROVE_WORKSPACE");
}

TEST_F(HookTest, OnlyTheFirst12000BytesAreKept)
{
    // 11999 ASCII bytes, then "é" (two bytes) split by the cut, then more.
    script("long.sh",
        "head -c 11999 /dev/zero | tr '\\0' 'a'\nprintf '\\303\\251'\n"
        "head -c 8000 /dev/zero | tr '\\0' 'b'\n");
    const QString outcome = run("long.sh");
    // The cut falls after byte 12000, which is 0xC3, the first half of "é". Decoding turns that
    // lone byte into one U+FFFD, so 11999 letters plus one make 12000.
    EXPECT_EQ(outcome.size(), 12000);
    EXPECT_EQ(outcome.left(11999), QString(11999, 'a'));
    EXPECT_EQ(outcome.at(11999), QChar(0xFFFD));
}

TEST_F(HookTest, AChattyHookDoesNotStallOnAFullPipe)
{
    // Two million bytes are far more than a pipe holds. If reading stopped at the kept 12000, the
    // script would block until its 20 second limit and miss the 10 second check below.
    script("chatty.sh", "head -c 2000000 /dev/zero | tr '\\0' 'x'\necho\n");
    QElapsedTimer timer;
    timer.start();
    const QString outcome = run("chatty.sh", 20000);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(outcome, QString(12000, 'x'));
}

TEST_F(HookTest, AHookPastTheLimitIsKilledWithItsChildren)
{
    const QString pidFile = m_root + "/child.pid";
    // The background sleep inherits the script's output and outlives the shell unless it is killed
    // too. The wait keeps the shell itself running into the limit.
    script("slow.sh", "echo started\nsleep 30 &\necho $! > '" + pidFile.toUtf8() + "'\nwait\n");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(run("slow.sh", 400), "Hook timed out after 30 seconds.\nstarted");
    EXPECT_LT(timer.elapsed(), 10000);
    const qint64 child = kt::readFile(pidFile).trimmed().toLongLong();
    // An empty or unreadable pid file parses as 0, and kill with pid 0 would address the test's
    // own process group, which never looks gone.
    ASSERT_GT(child, 0);
    const auto gone = [child] {
        // Signal 0 delivers nothing and only asks whether the process exists.
        if (::kill(pid_t(child), 0) != 0)
            return true;
        // A killed child that nobody has reaped yet is as good as gone.
        const QByteArray stat = kt::readFile("/proc/" + QString::number(child) + "/stat");
        // The process name stands in parentheses and may contain one itself, so the last one is
        // searched. In "123 (sleep) Z" it is at 10 and the state letter at 12.
        const qsizetype close = stat.lastIndexOf(')');
        return close > 0 && stat.mid(close + 2, 1) == "Z";
    };
    EXPECT_TRUE(kt::waitUntil(gone, 5000)) << "the hook's own child must be gone";
}

TEST(ProjectHookOutcome, EntryRecordsTheOutcomeAsAToolEntry)
{
    model::ProjectHook hook;
    hook.id = QUuid::createUuid();
    hook.relativeExecutablePath = "scripts/check.sh";
    const auto entry = ProjectHookService::outcomeEntry(hook, "Hook completed.");
    EXPECT_EQ(entry.kind, model::ChatEntryKind::tool);
    EXPECT_EQ(entry.text, "Hook completed.");
    EXPECT_EQ(entry.title, QString::fromUtf8("Hook \u00b7 scripts/check.sh"));
    EXPECT_EQ(entry.status, QStringLiteral("completed"));
    EXPECT_FALSE(entry.provider);
    EXPECT_TRUE(entry.attachments.isEmpty());
    EXPECT_TRUE(model::parseUuid(entry.id));
}
