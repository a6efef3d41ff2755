#include "platform/TerminationSignals.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <csignal>

namespace kestrove::platform {
namespace {

// Each signal the session ends a program with reaches the main loop as a quit, one quit
// per signal, instead of ending the process where it stands.
TEST(TerminationSignals, EachEndingSignalQuitsOnTheMainThread)
{
    QObject context;
    QEventLoop loop;
    int quits = 0;
    quitOnTerminationSignals(&context, [&] {
        ++quits;
        loop.quit();
    });
    for (const int signal : { SIGTERM, SIGHUP, SIGINT }) {
        SCOPED_TRACE(signal);
        const int before = quits;
        QTimer::singleShot(0, [signal] { std::raise(signal); });
        // Only a guard against a hang: the quit comes at once.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(30000);
        loop.exec();
        EXPECT_EQ(quits, before + 1);
    }
    // The test program ends as any other does again.
    for (const int signal : { SIGTERM, SIGHUP, SIGINT })
        std::signal(signal, SIG_DFL);
}

} // namespace
} // namespace kestrove::platform
