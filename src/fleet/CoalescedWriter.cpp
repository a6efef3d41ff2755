/*
 * Holds at most one waiting write, in m_pending, and hands it to the pool when the single-shot
 * timer fires or flush() is called.
 */
#include "fleet/CoalescedWriter.h"

namespace kestrove::fleet {

CoalescedWriter::CoalescedWriter(QThreadPool &pool, int delayMs, QObject *parent)
    : QObject(parent)
    , m_pool(pool)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayMs);
    connect(&m_timer, &QTimer::timeout, this, &CoalescedWriter::dispatch);
}

CoalescedWriter::~CoalescedWriter()
{
    flush();
}

void CoalescedWriter::request(std::function<void()> write)
{
    m_pending = std::move(write);
    // The delay counts from the first request of a burst; later ones only swap the write.
    if (!m_timer.isActive())
        m_timer.start();
}

void CoalescedWriter::dispatch()
{
    if (!m_pending)
        return;
    auto write = std::move(m_pending);
    m_pending = nullptr;
    m_pool.start([this, write = std::move(write)] {
        write();
        ++m_writes;
    });
}

void CoalescedWriter::flush()
{
    m_timer.stop();
    dispatch();
    // Waits for the whole pool, including jobs of other writers that share it. The jobs use this
    // object, so the destructor has to come through here.
    m_pool.waitForDone();
}

} // namespace kestrove::fleet
