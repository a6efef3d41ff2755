/*
 * Words the relay link's state for display, passing a waiting or failed state's own message
 * through unchanged, even when empty.
 */
#include "model/RemoteRelayState.h"

namespace kestrove::model {

QString RemoteRelayState::label() const
{
    switch (kind) {
    case Kind::waiting:
    case Kind::failed:
        return message;
    case Kind::disabled:
        return QStringLiteral("Off");
    case Kind::connecting:
        return QStringLiteral("Connecting\u2026");
    case Kind::connected:
        return QStringLiteral("Internet relay ready");
    }
    return {};
}

} // namespace kestrove::model
