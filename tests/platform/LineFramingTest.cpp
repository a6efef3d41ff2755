// Line framing of a child's output when lines are long and arrive in many reads, mixed
// with short lines in the same read.

#include "platform/ChildProcess.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kestrove::platform::ChildProcess;
using namespace kestrove::testing;

TEST(LineFraming, LongLinesAndShortNeighboursSplitExactly)
{
    QTemporaryDir dir;
    const QByteArray longA(300 * 1024, 'a');
    const QByteArray longB(200 * 1024, 'b');
    // One long line, short ones behind it in the same write, a long one after a short one,
    // and a long unterminated tail.
    const QByteArray payload = longA + "\nx\nyz\n" + "s\n" + longB + "\n\n" + longB + longA;
    writeFile(dir.filePath(QStringLiteral("payload")), payload);

    ChildProcess child;
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/cat");
    options.arguments = { dir.filePath(QStringLiteral("payload")) };
    options.splitStdoutLines = true;
    QList<QByteArray> lines;
    QObject::connect(&child, &ChildProcess::stdoutLine, [&](const QByteArray &l) { lines << l; });
    QSignalSpy finished(&child, &ChildProcess::finished);
    ASSERT_TRUE(child.start(options));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 10000));
    const QList<QByteArray> expected { longA, "x", "yz", "s", longB, "", longB + longA };
    ASSERT_EQ(lines.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i << " size " << lines[i].size();
}

// Under a limit, a line longer than it is dropped whole (reported once), whether it comes
// in one read or many, and the lines around it come through unchanged.
TEST(LineFraming, ALineOverTheLimitIsDroppedAndReportedOnce)
{
    QTemporaryDir dir;
    const qint64 limit = 64 * 1024;
    const QByteArray fits(limit, 'f');
    const QByteArray over(limit + 1, 'o');
    const QByteArray payload
        = "a\n" + fits + "\n" + over + "\nb\n" + QByteArray(5 * limit, 'p') + "\nc";
    writeFile(dir.filePath(QStringLiteral("payload")), payload);
    for (const char *script : { "cat \"$0\"",
             "while IFS= read -r l || [ -n \"$l\" ]; do printf '%s\\n' \"$l\" | dd bs=4096 "
             "2>/dev/null; done < \"$0\"" }) {
        SCOPED_TRACE(script);
        ChildProcess child;
        ChildProcess::Options options;
        options.program = QStringLiteral("/bin/sh");
        options.arguments = { QStringLiteral("-c"), QString::fromLatin1(script),
            dir.filePath(QStringLiteral("payload")) };
        options.splitStdoutLines = true;
        options.maxLineBytes = limit;
        QList<QByteArray> lines;
        QObject::connect(
            &child, &ChildProcess::stdoutLine, [&](const QByteArray &l) { lines << l; });
        QSignalSpy tooLong(&child, &ChildProcess::lineTooLong);
        QSignalSpy finished(&child, &ChildProcess::finished);
        ASSERT_TRUE(child.start(options));
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 20000));
        EXPECT_EQ(tooLong.count(), 2);
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[0], "a");
        EXPECT_EQ(lines[1], fits);
        EXPECT_EQ(lines[2], "b");
        EXPECT_EQ(lines[3].left(1), "c");
    }
}
