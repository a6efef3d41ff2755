#pragma once

#include "model/AgentProvider.h"
#include "model/AutomationTrigger.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::model {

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
