/*
 * Keeps one clock for the whole process behind a mutex, creating the system clock when asked while
 * none is installed.
 */
#include "platform/Clock.h"

namespace kestrove::platform {

namespace {
QMutex g_clockMutex;
std::shared_ptr<Clock> g_clock;
} // namespace

// Returns a shared pointer, so a caller's clock outlives a later setShared. After
// setShared(nullptr) the next call creates a SystemClock again.
std::shared_ptr<Clock> Clock::shared()
{
    QMutexLocker lock(&g_clockMutex);
    if (!g_clock)
        g_clock = std::make_shared<SystemClock>();
    return g_clock;
}

void Clock::setShared(std::shared_ptr<Clock> clock)
{
    QMutexLocker lock(&g_clockMutex);
    g_clock = std::move(clock);
}

} // namespace kestrove::platform
