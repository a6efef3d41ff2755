#pragma once

#include "model/RecordKeys.h"

#include "model/RawValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kestrove::model {

// Where the host's signed software update stands.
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

KESTROVE_DECLARE_RAW_VALUES(HostUpdatePhase)

// The user's (or a paired client's) answer to an update held back by active model work.
enum class HostUpdateDecision { update_anyway, wait_until_idle, not_now };

KESTROVE_DECLARE_RAW_VALUES(HostUpdateDecision)

// The keys RemoteHostUpdateStatus is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_REMOTE_HOST_UPDATE_STATUS_KEYS(X) \
    X(phase) X(label) X(message) X(currentVersion) X(availableVersion) X(progress) \
    X(requiresDecision) X(activeWorkCount) X(queuedTaskCount) X(waitingUntilIdle)
// clang-format on
KESTROVE_RECORD_KEYS(RemoteHostUpdateStatus, KESTROVE_REMOTE_HOST_UPDATE_STATUS_KEYS)

// The whole update state, as the window shows it and as remote clients receive it.
// Read strictly: a missing, null or mistyped required field fails the record; optional
// fields are left out when absent.
struct RemoteHostUpdateStatus
{
    HostUpdatePhase phase = HostUpdatePhase::idle;
    QString label;
    QString message;
    QString currentVersion;
    std::optional<QString> availableVersion;
    std::optional<double> progress;
    bool requiresDecision = false;
    int activeWorkCount = 0;
    int queuedTaskCount = 0;
    bool waitingUntilIdle = false;

    // Nothing has happened yet; the version is read afresh on every call.
    static RemoteHostUpdateStatus idle();
    // The running application's version, "Unknown" when it has none.
    static QString runningVersion();

    QJsonObject toJson() const;
    static std::optional<RemoteHostUpdateStatus> fromJson(
        const QJsonValue &value, QString *error = nullptr);

    friend bool operator==(const RemoteHostUpdateStatus &, const RemoteHostUpdateStatus &)
        = default;
};

// Model work as the update gate sees it: runs (and an Imagine generation) that an install
// would interrupt, and prompts waiting in the queues, which survive a relaunch.
struct UpdateActivitySummary
{
    int activeWorkCount = 0;
    int queuedTaskCount = 0;

    friend bool operator==(const UpdateActivitySummary &, const UpdateActivitySummary &) = default;
};

} // namespace kestrove::model
