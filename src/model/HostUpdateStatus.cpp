/*
 * Describes the state of a host's own update and carries it as JSON. idle() makes the starting
 * status, toJson writes a status out and fromJson reads it back. Reading takes two stages:
 * StrictJsonObject handles the texts, flags, phase and optional fields, then integerField takes
 * the two counts from the raw object. A status is returned only when both stages succeed.
 */
#include "model/HostUpdateStatus.h"

#include "model/StrictJson.h"
#include "platform/DesktopWords.h"

#include <QCoreApplication>

#include <cmath>

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<HostUpdatePhase> kPhaseRows[] = {
    { HostUpdatePhase::idle, "idle" },
    { HostUpdatePhase::checking, "checking" },
    { HostUpdatePhase::available, "available" },
    { HostUpdatePhase::waiting, "waiting" },
    { HostUpdatePhase::downloading, "downloading" },
    { HostUpdatePhase::extracting, "extracting" },
    { HostUpdatePhase::ready, "ready" },
    { HostUpdatePhase::installing, "installing" },
    { HostUpdatePhase::upToDate, "upToDate" },
    { HostUpdatePhase::failed, "failed" },
};

// The enumerators are spelled exactly like their raw texts, underscores included.
const rawvalue_detail::RawValueRow<HostUpdateDecision> kDecisionRows[] = {
    { HostUpdateDecision::update_anyway, "update_anyway" },
    { HostUpdateDecision::wait_until_idle, "wait_until_idle" },
    { HostUpdateDecision::not_now, "not_now" },
};

// A required JSON integer; anything else fails the record.
std::optional<int> integerField(const QJsonObject &object, const QString &key, QString *error)
{
    const QJsonValue value = object.value(key);
    const double number = value.toDouble();
    // JSON numbers arrive as doubles, so 3.0 passes as 3 while 3.5 fails because truncation
    // changes it. The bound is the largest 32-bit int: 2147483648 is refused here, before the cast
    // to int could go out of range.
    if (!value.isDouble() || std::trunc(number) != number || std::abs(number) > 2147483647.0) {
        if (error)
            *error = QStringLiteral("%1: expected an integer").arg(key);
        return std::nullopt;
    }
    return int(number);
}
} // namespace

KESTROVE_DEFINE_RAW_VALUES(HostUpdatePhase, kPhaseRows)
KESTROVE_DEFINE_RAW_VALUES(HostUpdateDecision, kDecisionRows)

QString RemoteHostUpdateStatus::runningVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    // The application version is empty until the program sets one; the fallback keeps
    // currentVersion from being blank.
    return version.isEmpty() ? QStringLiteral("Unknown") : version;
}

// A status for when no update is under way. Members not set here, such as the available version
// and the progress, keep their defaults. The label goes through DesktopWords because it names the
// Mac; the message does not.
RemoteHostUpdateStatus RemoteHostUpdateStatus::idle()
{
    RemoteHostUpdateStatus status;
    status.phase = HostUpdatePhase::idle;
    status.label = platform::DesktopWords::say(QStringLiteral("Mac is up to date"));
    status.message = QStringLiteral("Check for a signed kestrove update.");
    status.currentVersion = runningVersion();
    return status;
}

QJsonObject RemoteHostUpdateStatus::toJson() const
{
    using K = RemoteHostUpdateStatusKeys;
    QJsonObject object;
    object.insert(QLatin1String(K::phase), rawValue(phase));
    object.insert(QLatin1String(K::label), label);
    object.insert(QLatin1String(K::message), message);
    object.insert(QLatin1String(K::currentVersion), currentVersion);
    // An unset version or progress is left out instead of being written as null; a progress of 0
    // is set and so is written.
    if (availableVersion)
        object.insert(QLatin1String(K::availableVersion), *availableVersion);
    if (progress)
        object.insert(QLatin1String(K::progress), *progress);
    object.insert(QLatin1String(K::requiresDecision), requiresDecision);
    object.insert(QLatin1String(K::activeWorkCount), activeWorkCount);
    object.insert(QLatin1String(K::queuedTaskCount), queuedTaskCount);
    object.insert(QLatin1String(K::waitingUntilIdle), waitingUntilIdle);
    return object;
}

std::optional<RemoteHostUpdateStatus> RemoteHostUpdateStatus::fromJson(
    const QJsonValue &value, QString *error)
{
    using K = RemoteHostUpdateStatusKeys;
    StrictJsonObject reader(value, QStringLiteral("updateStatus"));
    RemoteHostUpdateStatus status;
    status.phase = reader.enumeration<HostUpdatePhase>(
        QLatin1String(K::phase), &fromRawValue<HostUpdatePhase>);
    status.label = reader.text(QLatin1String(K::label));
    status.message = reader.text(QLatin1String(K::message));
    status.currentVersion = reader.text(QLatin1String(K::currentVersion));
    status.availableVersion = reader.optionalText(QLatin1String(K::availableVersion));
    status.progress = reader.optionalNumber(QLatin1String(K::progress));
    status.requiresDecision = reader.boolean(QLatin1String(K::requiresDecision));
    status.waitingUntilIdle = reader.boolean(QLatin1String(K::waitingUntilIdle));
    // This has to pass before the counts are read, so an error found by the reader is reported
    // first and integerField cannot overwrite it.
    if (!reader.finish(error))
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // The caller's error pointer is handed on and may be null; integerField tests it before
    // writing. A failure in the first count returns at once, so the message names that key even
    // when both are bad.
    const auto active = integerField(object, QLatin1String(K::activeWorkCount), error);
    if (!active)
        return std::nullopt;
    const auto queued = integerField(object, QLatin1String(K::queuedTaskCount), error);
    if (!queued)
        return std::nullopt;
    status.activeWorkCount = *active;
    status.queuedTaskCount = *queued;
    return status;
}

} // namespace kestrove::model
