#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace kestrove::remote {

// Runs a function once after a delay. The relay client's connect time-out and back-off and
// the code lookup's time-out go through it, so tests can fire them without waiting. The
// function may be called on any thread; callers hop to their own thread themselves and
// ignore calls they no longer want.
class RelayScheduler
{
public:
    virtual ~RelayScheduler() = default;
    virtual void schedule(qint64 delayMs, std::function<void()> fn) = 0;

    // Real timers on the calling thread's event loop.
    static std::shared_ptr<RelayScheduler> system();
};

} // namespace kestrove::remote
