#pragma once

#include <QString>

namespace kestrove::model {

// The state of the host's link to the internet relay.
struct RemoteRelayState
{
    enum class Kind { waiting, failed, disabled, connecting, connected };

    Kind kind = Kind::disabled;
    QString message; // when waiting or failed

    static RemoteRelayState waiting(const QString &message) { return { Kind::waiting, message }; }
    static RemoteRelayState failed(const QString &message) { return { Kind::failed, message }; }
    static RemoteRelayState disabled() { return {}; }
    static RemoteRelayState connecting() { return { Kind::connecting, {} }; }
    static RemoteRelayState connected() { return { Kind::connected, {} }; }

    // The message when waiting or failed, else "Off", "Connecting…" or "Internet relay ready".
    QString label() const;
    bool operator==(const RemoteRelayState &) const = default;
};

} // namespace kestrove::model
