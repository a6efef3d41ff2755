/*
 * Maps each listed kind of host state to a fixed label, adding the port number only while
 * listening; any other value gives an empty string.
 */
#include "remote/wire/RemoteLinkStates.h"

namespace kestrove::remote {

QString RemoteHostState::label() const
{
    switch (kind) {
    case Kind::disabled:
        return QStringLiteral("Off");
    case Kind::starting:
        return QStringLiteral("Starting\u2026");
    case Kind::listening:
        return QStringLiteral("Available on port ") + QString::number(port);
    case Kind::failed:
        return QStringLiteral("Needs attention");
    }
    return {};
}

} // namespace kestrove::remote
