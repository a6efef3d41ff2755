#pragma once

#include <QString>

namespace kestrove::model {

// The state of this computer's remote host server, as the model publishes it.
struct RemoteHostState
{
    enum class Kind { listening, failed, disabled, starting };

    Kind kind = Kind::disabled;
    int port = 0; // while listening
    QString message; // when failed

    static RemoteHostState listening(int port) { return { Kind::listening, port, {} }; }
    static RemoteHostState failed(const QString &message) { return { Kind::failed, 0, message }; }
    static RemoteHostState disabled() { return {}; }
    static RemoteHostState starting() { return { Kind::starting, 0, {} }; }

    // "Available on port N", "Needs attention", "Off" or "Starting…".
    QString label() const;
    bool operator==(const RemoteHostState &) const = default;
};

} // namespace kestrove::model
