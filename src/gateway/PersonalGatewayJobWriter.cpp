/*
 * Passes job lists from the submitting thread to one worker through a single slot, m_pending,
 * guarded by m_mutex. submit() fills the slot and raises a counter; run() empties it, encodes and
 * writes with the lock released, then publishes the count it took so that flush() can return.
 */
#include "gateway/PersonalGatewayJobWriter.h"

#include "model/StrictJson.h"

namespace kestrove::gateway {

PersonalGatewayJobWriter::PersonalGatewayJobWriter(PersonalGatewayStore store)
    : m_store(std::move(store))
{
}

PersonalGatewayJobWriter::~PersonalGatewayJobWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PersonalGatewayJobWriter::submit(QList<PersonalGatewayJob> jobs)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = std::move(jobs);
        ++m_submitted;
    }
    // The thread starts with the first list: a gateway that never writes starts none.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_wake.notify_all();
}

void PersonalGatewayJobWriter::flush()
{
    std::unique_lock lock(m_mutex);
    const quint64 target = m_submitted;
    m_done.wait(lock, [&] { return m_written >= target; });
}

void PersonalGatewayJobWriter::setWritable(bool writable)
{
    std::lock_guard lock(m_mutex);
    m_writable = writable;
}

void PersonalGatewayJobWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_pending.has_value() || m_stopping; });
        if (!m_pending) {
            // Stopping with nothing left to write.
            return;
        }
        QList<PersonalGatewayJob> jobs = std::move(*m_pending);
        m_pending.reset();
        // Taken under the same lock as the list, so it also covers lists that were replaced: three
        // submits before the worker wakes give one write and upTo 3, which releases a flush()
        // waiting for 1, 2 or 3.
        const quint64 upTo = m_submitted;
        const bool writable = m_writable;
        lock.unlock();
        if (writable)
            m_store.writeEncoded(PersonalGatewayStore::encode(model::encodeRecordList(jobs)),
                PersonalGatewayStore::kJobsFile);
        jobs.clear();
        lock.lock();
        // Advances even when writing is switched off, or flush() would wait forever.
        m_written = upTo;
        m_done.notify_all();
    }
}

} // namespace kestrove::gateway
