/*
 * Settles which of two starts under one name keeps running: handOverOrListen() returns false in
 * the one that listens and true in the one whose links were taken over. Each test points
 * XDG_RUNTIME_DIR at its own temporary folder before it builds an instance, so the socket path is
 * new every time.
 */
#include "platform/SingleInstance.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>

using kestrove::platform::SingleInstance;

TEST(SingleInstance, ALaterStartHandsItsLinksToTheRunningOne)
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    chmod(runtime.path().toLocal8Bit().constData(), 0700);

    SingleInstance first(QStringLiteral("test.instance"));
    ASSERT_FALSE(first.handOverOrListen({}));
    ASSERT_TRUE(first.isListening());
    // Only this user may open the socket.
    struct stat info
    {
    };
    ASSERT_EQ(stat(first.socketPath().toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);

    QSignalSpy received(&first, &SingleInstance::urlsReceived);
    const QStringList links { QStringLiteral("KESTROVE://pair?host=a&key=b"),
        QStringLiteral("lumtrace://pair?host=c") };
    // The second start runs elsewhere: it blocks until the first has read its message.
    auto second = std::async(std::launch::async, [&] {
        SingleInstance later(QStringLiteral("test.instance"));
        return later.handOverOrListen(links);
    });
    // Waiting here runs this thread's event loop, which the first instance needs to read the
    // message; calling second.get() earlier would block it.
    ASSERT_TRUE(received.wait(5000));
    EXPECT_TRUE(second.get());
    EXPECT_EQ(received.first().first().toStringList(), links);
}

TEST(SingleInstance, ASocketLeftByACrashedRunIsReplaced)
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    chmod(runtime.path().toLocal8Bit().constData(), 0700);
    // An ordinary empty file takes the socket's place: the path is occupied, yet nobody answers on
    // it.
    QFile stale(runtime.filePath(QStringLiteral("stale.instance")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    SingleInstance instance(QStringLiteral("stale.instance"));
    EXPECT_FALSE(instance.handOverOrListen({}));
    EXPECT_TRUE(instance.isListening());
}
