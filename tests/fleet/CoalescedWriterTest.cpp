/*
 * Sends a burst of requests through a writer on a one-thread pool and checks that just the newest
 * runs, away from the main thread, then that flush() and destruction each finish a write still
 * waiting.
 */
#include "fleet/CoalescedWriter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QThread>

using kestrove::fleet::CoalescedWriter;
using kestrove::testing::waitUntil;

TEST(CoalescedWriterTest, ABurstIsOneWriteOfTheNewestOffTheMainThread)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    QMutex mutex;
    QStringList written;
    bool offMain = true;
    auto writer = std::make_unique<CoalescedWriter>(pool, 20);
    // Each closure holds its own i, so the surviving request appends "99".
    for (int i = 0; i < 100; ++i) {
        writer->request([&, i] {
            QMutexLocker lock(&mutex);
            offMain = offMain && QThread::currentThread() != QCoreApplication::instance()->thread();
            written.append(QString::number(i));
        });
    }
    ASSERT_TRUE(waitUntil([&] { return writer->writes() == 1; }));
    EXPECT_EQ(written, QStringList { QStringLiteral("99") });
    EXPECT_TRUE(offMain);

    // What waits is written by flush (quit), and by the writer's end.
    writer->request([&] {
        QMutexLocker lock(&mutex);
        written.append(QStringLiteral("flushed"));
    });
    // The next line reads the list at once, so the write must be finished when flush() returns.
    writer->flush();
    EXPECT_EQ(written.last(), QStringLiteral("flushed"));
    writer->request([&] {
        QMutexLocker lock(&mutex);
        written.append(QStringLiteral("last"));
    });
    writer.reset();
    EXPECT_EQ(written.last(), QStringLiteral("last"));
    // The three entries are "99", "flushed" and "last".
    EXPECT_EQ(written.size(), 3);
}
