#pragma once

#include "remote/wire/RemoteSnapshot.h"

#include "model/ChatThread.h"
#include "model/AgentProvider.h"
#include "model/FleetHost.h"

#include <QHash>
#include <QList>
#include <QUuid>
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
// The same with the providers' availability given (a caller that keeps it between reads).
QList<model::FleetHost> fleetOverview(const engine::AppModel &model, const QString &computerName,
    const QHash<model::AgentProvider, bool> &available);
// Whether each provider is allowed and reported available for a context without a project.
QHash<model::AgentProvider, bool> providerAvailability(const engine::AppModel &model);

// The whole model as one snapshot for paired clients. Only reads; runs on the main thread.
RemoteSnapshot projectSnapshot(const engine::AppModel &model, const QString &computerName);

// The same projection, keeping the projected tasks of the last call: a task whose stored
// value is unchanged (shared lists compare by pointer) is not converted again, so a
// snapshot after one task changed costs little more than walking the list.
class RemoteSnapshotProjector
{
public:
    RemoteSnapshot project(const engine::AppModel &model, const QString &computerName);

private:
    struct CachedWorkspace
    {
        QList<model::ChatThread> source;
        QList<RemoteThread> threads;
    };
    QHash<QUuid, CachedWorkspace> m_workspaces;
};

} // namespace kestrove::remote
