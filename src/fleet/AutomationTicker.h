#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace kestrove::fleet {

// What drives the automation scheduler: a repeating tick. Tests fire it by hand.
class AutomationTicker
{
public:
    virtual ~AutomationTicker() = default;
    // Calls `onTick` on the main thread at every tick until the ticker goes.
    virtual void start(std::function<void()> onTick) = 0;
};

// The production ticker: a 60 s repeating timer on the main thread's event loop.
class TimerTicker final : public AutomationTicker
{
public:
    static constexpr int kIntervalMs = 60 * 1000;

    void start(std::function<void()> onTick) override
    {
        m_timer.stop();
        QObject::disconnect(m_connection);
        m_connection = QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(onTick));
        m_timer.start(kIntervalMs);
    }

private:
    QTimer m_timer;
    QMetaObject::Connection m_connection;
};

} // namespace kestrove::fleet
