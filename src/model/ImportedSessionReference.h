#pragma once

#include "model/AgentProvider.h"
#include "model/JsonCoding.h"

namespace kestrove::model {

// How recently a provider's own session was active, as the discovery last saw it.
enum class ExternalSessionActivity { active, idle, recent, unknown };
KESTROVE_DECLARE_RAW_VALUES(ExternalSessionActivity)

// The link of a thread to a session imported from a provider's own session store.
struct ImportedSessionReference
{
    AgentProvider provider = AgentProvider::grok;
    QString sessionID;
    QString sourceLabel;
    ExternalSessionActivity activity = ExternalSessionActivity::unknown;
    QDateTime importedAt;
    QDateTime lastSeenAt;

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<ImportedSessionReference> fromJson(const QJsonValue &value,
        QString *error = nullptr, DateForm form = DateForm::referenceSeconds);
    bool operator==(const ImportedSessionReference &) const = default;
};

} // namespace kestrove::model
