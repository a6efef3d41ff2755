#pragma once

#include "model/RecordKeys.h"

#include "model/AgentProvider.h"
#include "model/AutomationTrigger.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::model {

// The keys AutomationRecipe is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_AUTOMATION_RECIPE_KEYS(X) \
    X(id) X(name) X(prompt) X(workspaceID) X(trigger) X(enabled) X(requiresApproval) \
    X(provider) X(nextRunAt) X(lastRunAt) X(lastProjectFingerprint) X(preferredHostID)
// clang-format on
KESTROVE_RECORD_KEYS(AutomationRecipe, KESTROVE_AUTOMATION_RECIPE_KEYS)

// A saved prompt that runs by itself: on a schedule, when the project changes, or when
// the user starts it.
struct AutomationRecipe
{
    QUuid id;
    QString name;
    QString prompt;
    QUuid workspaceID;
    std::optional<AgentProvider> provider; // absent leaves the choice to routing
    AutomationTrigger trigger = AutomationTrigger::manual;
    bool enabled = false;
    std::optional<QDateTime> nextRunAt;
    std::optional<QDateTime> lastRunAt;
    bool requiresApproval = false;
    std::optional<QString> lastProjectFingerprint;
    std::optional<QUuid> preferredHostID;

    // Sent in front of the prompt of a recipe that requires approval.
    static QString safetyParagraph();

    QJsonObject toJson() const;
    static std::optional<AutomationRecipe> fromJson(
        const QJsonValue &value, QString *error = nullptr);
    bool operator==(const AutomationRecipe &) const = default;
};

} // namespace kestrove::model
