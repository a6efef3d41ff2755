/*
 * Backs the scheduler interface with single-shot Qt timers and hands out one shared, stateless
 * instance.
 */
#include "remote/relay/RelayScheduler.h"

#include <QTimer>

namespace kestrove::remote {

namespace {

class SystemRelayScheduler final : public RelayScheduler
{
public:
    void schedule(qint64 delayMs, std::function<void()> fn) override
    {
        QTimer::singleShot(std::chrono::milliseconds(delayMs), Qt::PreciseTimer, std::move(fn));
    }
};

} // namespace

std::shared_ptr<RelayScheduler> RelayScheduler::system()
{
    // Built by the first call, once, even when several threads ask together.
    static const auto scheduler = std::make_shared<SystemRelayScheduler>();
    return scheduler;
}

} // namespace kestrove::remote
