#pragma once

#include "gateway/PersonalGatewayJob.h"
#include "gateway/PersonalGatewayStore.h"

#include <QList>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrove::gateway {

// Encodes and writes the job list off the main thread. Lists are written in the order
// they were handed over; a newer list replaces one that is still waiting, so a burst of
// changes costs one write. Destruction writes what is still waiting. The writing thread
// starts with the first list handed over. One thread hands lists over.
class PersonalGatewayJobWriter
{
public:
    explicit PersonalGatewayJobWriter(PersonalGatewayStore store);
    ~PersonalGatewayJobWriter();

    PersonalGatewayJobWriter(const PersonalGatewayJobWriter &) = delete;
    PersonalGatewayJobWriter &operator=(const PersonalGatewayJobWriter &) = delete;

    // Cheap on the calling thread: the list is implicitly shared, not copied.
    void submit(QList<PersonalGatewayJob> jobs);
    // Blocks until every list handed over so far is on disk.
    void flush();
    // When false, nothing is written (the file on disk could not be kept aside).
    void setWritable(bool writable);

private:
    void run();

    PersonalGatewayStore m_store;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::optional<QList<PersonalGatewayJob>> m_pending;
    quint64 m_submitted = 0;
    quint64 m_written = 0;
    bool m_writable = true;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace kestrove::gateway
