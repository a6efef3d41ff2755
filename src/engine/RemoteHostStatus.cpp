/*
 * Rejects repeated message ids, using a set for quick lookup and a list for arrival order; both
 * must hold the same ids.
 */
#include "engine/RemoteHostStatus.h"

namespace kestrove::engine {

bool RemoteHostStatus::acceptMessageID(const QString &id)
{
    if (m_processedIDs.contains(id))
        return false;
    m_processedIDs.insert(id);
    m_processedOrder.append(id);
    // The 1,001st id triggers the trim, which leaves 801.
    if (m_processedOrder.size() > 1000) {
        for (qsizetype i = 0; i < 200; ++i)
            m_processedIDs.remove(m_processedOrder.at(i));
        m_processedOrder.remove(0, 200);
    }
    return true;
}

} // namespace kestrove::engine
