#pragma once

#include "remote/wire/RemoteSnapshot.h"

#include "model/AgentProvider.h"
#include "model/ChatThread.h"
#include "model/FleetHost.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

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

// The same projection, keeping each task's projected form and its encoded size from the
// calls before. A task whose stored value is unchanged (its transcript the same stored
// bytes or the same list, its other fields equal) is not converted again; a task whose
// transcript only grew or changed near its end keeps the projected entries before the
// change. The size of a snapshot is so known before it is built: `projectWithin` gives
// none, converting as little as it can, for a state that would encode to more than the
// limit.
class RemoteSnapshotProjector
{
public:
    RemoteSnapshot project(const engine::AppModel &model, const QString &computerName);
    // None when the snapshot would not fit in `limit` bytes of JSON. A transcript still
    // in its stored bytes counts at least half their size without being decoded, so a
    // history far over the limit is refused without reading it.
    std::optional<RemoteSnapshot> projectWithin(
        const engine::AppModel &model, const QString &computerName, qint64 limit);

    // Tasks converted (whole or from a kept prefix) by the calls so far; for tests.
    qint64 convertedThreads() const { return m_convertedThreads; }

private:
    struct CachedThread
    {
        // The task it was projected from: its fields without the transcript, and the
        // transcript (compared by identity, never read for that).
        model::ChatThread shell;
        model::ChatEntryList entries;
        RemoteThread projected;
        QList<qint64> entrySizes; // each projected entry's encoded size
        qint64 size = 0; // the projected task's encoded size
    };
    // Brings the cache to the model's tasks; false as soon as the tasks alone are known
    // to exceed `limit` (then nothing was converted that could be spared).
    bool refresh(const engine::AppModel &model, qint64 limit);
    RemoteSnapshot build(const engine::AppModel &model, const QString &computerName) const;

    QHash<QUuid, CachedThread> m_threads;
    qint64 m_convertedThreads = 0;
};

} // namespace kestrove::remote
