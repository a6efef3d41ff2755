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
