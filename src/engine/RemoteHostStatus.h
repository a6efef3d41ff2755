#pragma once

#include "model/RemoteHostState.h"
#include "model/RemoteRelayState.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrove::engine {

// What the remote host shows of itself: its server's and relay's state, the clients
// connected, the relay's one-time pairing code, and the ids of the messages it has run. The
// host's share holds the one copy, which the host writes and the model reads. Main thread
// only.
class RemoteHostStatus
{
public:
    model::RemoteHostState hostState;
    model::RemoteRelayState relayState;
    int clientCount = 0;
    std::optional<QString> pairingCode;

    // Records a message id; false when that id was handled already. The latest ids are
    // kept: past 1,000 the oldest 200 are forgotten.
    bool acceptMessageID(const QString &id);
    int processedMessageCount() const { return int(m_processedOrder.size()); }

private:
    QSet<QString> m_processedIDs;
    QStringList m_processedOrder;
};

} // namespace kestrove::engine
