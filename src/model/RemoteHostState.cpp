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
    return {};
}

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
