#pragma once

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>

namespace kestrove::fleet {

// Writes one file off the main thread, coalescing: each request replaces the write still
// waiting, and the newest one runs a short while after the first request of a burst, on
// a one-thread pool (so writes of one pool keep their order). flush() writes what waits
// at once and returns when every write has finished (quit, tests).
class CoalescedWriter final : public QObject
{
    Q_OBJECT
public:
    CoalescedWriter(QThreadPool &pool, int delayMs, QObject *parent = nullptr);
    ~CoalescedWriter() override;

    // `write` runs on the pool's thread; it must own (copy) what it writes.
    void request(std::function<void()> write);
    void flush();
    // Writes that have run so far.
    int writes() const { return m_writes.load(); }

private:
    void dispatch();

    QThreadPool &m_pool;
    QTimer m_timer;
    std::function<void()> m_pending;
    std::atomic<int> m_writes { 0 };
};

} // namespace kestrove::fleet
