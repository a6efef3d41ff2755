/*
 * Words the server's state for display, leaving a failure's own message out of the label.
 */
#include "model/RemoteHostState.h"

namespace kestrove::model {

QString RemoteHostState::label() const
{
    switch (kind) {
    case Kind::listening:
        return QStringLiteral("Available on port ") + QString::number(port);
    case Kind::failed:
        return QStringLiteral("Needs attention");
    case Kind::disabled:
        return QStringLiteral("Off");
    case Kind::starting:
        return QStringLiteral("Starting\u2026");
    }
    // Reached only when `kind` holds none of the listed values.
    return {};
}

} // namespace kestrove::model
