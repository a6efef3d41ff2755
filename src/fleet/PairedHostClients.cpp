/*
 * Adapts remote::MacRemoteClient to the FleetRemoteClient interface. The factory parses a link
 * into a pairing and returns an unstarted client holding it, so the caller can set the callbacks
 * before calling start. Commands pass straight down to the transport, and its events come back
 * through those callbacks.
 */
#include "fleet/PairedHostClients.h"

#include "remote/MacRemoteClient.h"

namespace kestrove::fleet {

namespace {

class MacRemoteFleetClient final : public FleetRemoteClient
{
public:
    explicit MacRemoteFleetClient(remote::MacRemotePairing pairing)
        : m_pairing(std::move(pairing))
    {
        // The callback is looked up at each event, so it may be set after construction; with none
        // set, the event is dropped. Only the kind of the state is passed on.
        m_client.onStateChange = [this](const remote::MacRemoteConnectionState &state) {
            if (onStateChange)
                onStateChange(stateOf(state.kind));
        };
        m_client.onReady = [this] {
            if (onReady)
                onReady();
        };
        m_client.onMessage = [this](const remote::RemoteEnvelope &envelope) {
            if (onMessage)
                onMessage(envelope);
        };
    }
    void start() override { m_client.start(m_pairing); }
    void send(const remote::RemoteEnvelope &envelope) override { m_client.send(envelope); }
    void stop() override { m_client.stop(); }

private:
    static State stateOf(remote::MacRemoteConnectionState::Kind kind)
    {
        using Kind = remote::MacRemoteConnectionState::Kind;
        switch (kind) {
        case Kind::connected:
            return State::connected;
        case Kind::reconnecting:
            return State::reconnecting;
        case Kind::failed:
            return State::failed;
        case Kind::connecting:
            return State::connecting;
        case Kind::waitingForHost:
            return State::waitingForHost;
        case Kind::disconnected:
            // Shares the final return, so a kind without a case here also reads as disconnected.
            break;
        }
        return State::disconnected;
    }

    remote::MacRemotePairing m_pairing;
    // Declared last, so it is destroyed first, while the callbacks its handlers reach through this
    // still exist.
    remote::MacRemoteClient m_client;
};

} // namespace

FleetClientFactory pairedHostClients()
{
    return [](const QString &link) -> std::unique_ptr<FleetRemoteClient> {
        auto pairing = remote::MacRemotePairing::parse(link);
        // A null result tells the caller that the link did not parse.
        if (!pairing)
            return nullptr;
        return std::make_unique<MacRemoteFleetClient>(std::move(*pairing));
    };
}

} // namespace kestrove::fleet
