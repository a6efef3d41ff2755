#pragma once

#include <QString>

namespace kestrove::remote {

// The host's LAN listener. Never written to JSON.
struct RemoteHostState
{
    enum class Kind { disabled, starting, listening, failed };

    Kind kind = Kind::disabled;
    quint16 port = 0; // listening only
    QString message; // failed only

    static RemoteHostState disabled() { return {}; }
    static RemoteHostState starting() { return { Kind::starting, 0, {} }; }
    static RemoteHostState listening(quint16 port) { return { Kind::listening, port, {} }; }
    static RemoteHostState failed(const QString &message) { return { Kind::failed, 0, message }; }

    // "Off", "Starting…", "Available on port <port>", "Needs attention" (the failure's
    // message is shown apart).
    QString label() const;

    bool operator==(const RemoteHostState &) const = default;
};

// The host's connection to the internet relay. Never written to JSON.
struct RemoteRelayState
{
    enum class Kind { disabled, connecting, connected, waiting, failed };

    Kind kind = Kind::disabled;
    QString message; // waiting and failed only

    static RemoteRelayState disabled() { return {}; }
    static RemoteRelayState connecting() { return { Kind::connecting, {} }; }
    static RemoteRelayState connected() { return { Kind::connected, {} }; }
    static RemoteRelayState waiting(const QString &message) { return { Kind::waiting, message }; }
    static RemoteRelayState failed(const QString &message) { return { Kind::failed, message }; }

    bool operator==(const RemoteRelayState &) const = default;
};

} // namespace kestrove::remote
