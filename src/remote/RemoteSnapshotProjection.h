#pragma once

#include "remote/wire/RemoteSnapshot.h"

#include "model/FleetHost.h"

#include <QList>
#include <QString>

namespace kestrove::engine {
class AppModel;
}

namespace kestrove::remote {

// This computer's name as paired devices see it: the pretty host name, else the plain
// host name, else "My Mac".
QString localComputerName();
// Parses the PRETTY_HOSTNAME of an /etc/machine-info text ("" when none).
QString prettyHostName(const QByteArray &machineInfo);

// The fleet as the user and remote clients see it: this computer first, then the
// registered hosts without any that stands for this computer.
QList<model::FleetHost> fleetOverview(const engine::AppModel &model, const QString &computerName);

// The whole model as one snapshot for paired clients. Only reads; runs on the main thread.
RemoteSnapshot projectSnapshot(const engine::AppModel &model, const QString &computerName);

} // namespace kestrove::remote
