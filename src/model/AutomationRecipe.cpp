#include "model/AutomationRecipe.h"

#include "model/StrictJson.h"
#include "model/Uuid.h"

namespace kestrove::model {

QString AutomationRecipe::safetyParagraph()
{
    return QStringLiteral("AUTOMATION SAFETY: This scheduled task must ask before destructive "
                          "or privileged actions.\n\n");
}

QJsonObject AutomationRecipe::toJson() const
{
    QJsonObject out {
        { QStringLiteral("id"), uuidText(id) },
        { QStringLiteral("name"), name },
        { QStringLiteral("prompt"), prompt },
        { QStringLiteral("workspaceID"), uuidText(workspaceID) },
        { QStringLiteral("trigger"), rawValue(trigger) },
        { QStringLiteral("enabled"), enabled },
        { QStringLiteral("requiresApproval"), requiresApproval },
    };
    if (provider)
        out.insert(QStringLiteral("provider"), rawValue(*provider));
    if (nextRunAt)
        out.insert(QStringLiteral("nextRunAt"), encodeIsoDate(*nextRunAt));
    if (lastRunAt)
        out.insert(QStringLiteral("lastRunAt"), encodeIsoDate(*lastRunAt));
    if (lastProjectFingerprint)
        out.insert(QStringLiteral("lastProjectFingerprint"), *lastProjectFingerprint);
    if (preferredHostID)
        out.insert(QStringLiteral("preferredHostID"), uuidText(*preferredHostID));
    return out;
}

std::optional<AutomationRecipe> AutomationRecipe::fromJson(const QJsonValue &value, QString *error)
{
    StrictJsonObject in(value, QStringLiteral("recipe"));
    AutomationRecipe recipe;
    recipe.id = in.uuid(QStringLiteral("id"));
    recipe.name = in.text(QStringLiteral("name"));
    recipe.prompt = in.text(QStringLiteral("prompt"));
    recipe.workspaceID = in.uuid(QStringLiteral("workspaceID"));
    recipe.provider = in.optionalEnumeration<AgentProvider>(
        QStringLiteral("provider"), fromRawValue<AgentProvider>);
    recipe.trigger = in.enumeration<AutomationTrigger>(
        QStringLiteral("trigger"), fromRawValue<AutomationTrigger>);
    recipe.enabled = in.boolean(QStringLiteral("enabled"));
    recipe.nextRunAt = in.optionalDate(QStringLiteral("nextRunAt"));
    recipe.lastRunAt = in.optionalDate(QStringLiteral("lastRunAt"));
    recipe.requiresApproval = in.boolean(QStringLiteral("requiresApproval"));
    recipe.lastProjectFingerprint = in.optionalText(QStringLiteral("lastProjectFingerprint"));
    recipe.preferredHostID = in.optionalUuid(QStringLiteral("preferredHostID"));
    if (!in.finish(error))
        return std::nullopt;
    return recipe;
}

} // namespace kestrove::model
