#pragma once

#include "remote/wire/RemoteEnvelope.h"

#include <QString>

#include <functional>
#include <memory>

namespace kestrove::fleet {

// The link to one paired host as the fleet drives it: connect, say hello when a route is
// ready, send envelopes, hear snapshots. The callbacks are called on the main thread.
class FleetRemoteClient
{
public:
    enum class State { connecting, waitingForHost, connected, reconnecting, failed, disconnected };

    virtual ~FleetRemoteClient() = default;

    std::function<void(State)> onStateChange;
    std::function<void()> onReady;
    std::function<void(const remote::RemoteEnvelope &)> onMessage;

    // Starts connecting with the pairing it was made for; reconnects by itself until stopped.
    virtual void start() = 0;
    virtual void send(const remote::RemoteEnvelope &envelope) = 0;
    // Cancels every connection and reconnect; the state becomes disconnected.
    virtual void stop() = 0;
};

// Makes the client for a stored pairing link; none when the link is no valid pairing link
// (or when this build has no remote client).
using FleetClientFactory = std::function<std::unique_ptr<FleetRemoteClient>(const QString &link)>;

} // namespace kestrove::fleet
