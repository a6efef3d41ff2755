#pragma once

#include "model/RawValue.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace kestrove::model {
enum class DateForm;
}

namespace kestrove::remote {

class RemoteJsonWriter;

enum class HostUpdatePhase {
    idle,
    checking,
    available,
    waiting,
    downloading,
    extracting,
    ready,
    installing,
    upToDate,
    failed,
};

// A remote client's answer to an update that waits for a decision.
enum class HostUpdateDecision { updateAnyway, waitUntilIdle, notNow };

// The host's software-update state as the update controller publishes it and as remote
// clients receive it in the snapshot.
struct RemoteHostUpdateStatus
{
    HostUpdatePhase phase = HostUpdatePhase::idle;
    QString label;
    QString message;
    QString currentVersion;
    std::optional<QString> availableVersion;
    std::optional<double> progress; // 0 to 1
    bool requiresDecision = false;
    qint64 activeWorkCount = 0;
    qint64 queuedTaskCount = 0;
    bool waitingUntilIdle = false;

    // Before anything has happened; the version is read afresh on every call.
    static RemoteHostUpdateStatus idle();

    void write(RemoteJsonWriter &writer) const;
    static std::optional<RemoteHostUpdateStatus> fromJson(
        const QJsonValue &json, QString *error, model::DateForm form);

    bool operator==(const RemoteHostUpdateStatus &) const = default;
};

} // namespace kestrove::remote

namespace kestrove::model {
KESTROVE_DECLARE_RAW_VALUES(remote::HostUpdatePhase)
KESTROVE_DECLARE_RAW_VALUES(remote::HostUpdateDecision)
} // namespace kestrove::model
