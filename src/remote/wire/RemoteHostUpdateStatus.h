#pragma once

#include "model/HostUpdateStatus.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace kestrove::model {
enum class DateForm;
}

namespace kestrove::remote {

class RemoteJsonWriter;

// The update status is the model's record; the wire only writes and reads it in its own
// JSON form (field order, optional fields left out, whole numbers).
using RemoteHostUpdateStatus = model::RemoteHostUpdateStatus;
using HostUpdatePhase = model::HostUpdatePhase;
using HostUpdateDecision = model::HostUpdateDecision;

// Writes `status` as the object under `key`.
void writeUpdateStatus(
    RemoteJsonWriter &writer, const char *key, const RemoteHostUpdateStatus &status);
// Reads one status strictly: a missing, null or mistyped required field fails it, a null
// optional field is none, counts must be whole and fit the record.
std::optional<RemoteHostUpdateStatus> readUpdateStatus(
    const QJsonValue &json, QString *error, model::DateForm form);

} // namespace kestrove::remote
