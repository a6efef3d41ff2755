/*
 * Converts an automation recipe to and from its JSON record and supplies the safety text for
 * recipes that need approval. Writer and reader share the keys of AutomationRecipeKeys, so a field
 * added to one has to be added to the other. Optional fields are left out of the record when they
 * have no value, and reading yields either a whole recipe or none.
 */
#include "model/AutomationRecipe.h"

#include "model/StrictJson.h"
#include "model/Uuid.h"

namespace kestrove::model {

QString AutomationRecipe::safetyParagraph()
{
    // The two newlines at the end leave a blank line, so the prompt that follows starts as its own
    // paragraph.
    return QStringLiteral("AUTOMATION SAFETY: This scheduled task must ask before destructive "
                          "or privileged actions.\n\n");
}

QJsonObject AutomationRecipe::toJson() const
{
    using K = AutomationRecipeKeys;
    // These seven keys are written every time, even when a text is empty or a flag is false,
    // because the reader asks for them as required fields.
    QJsonObject out {
        { QLatin1String(K::id), uuidText(id) },
        { QLatin1String(K::name), name },
        { QLatin1String(K::prompt), prompt },
        { QLatin1String(K::workspaceID), uuidText(workspaceID) },
        { QLatin1String(K::trigger), rawValue(trigger) },
        { QLatin1String(K::enabled), enabled },
        { QLatin1String(K::requiresApproval), requiresApproval },
    };
    // An absent provider gets no key at all, which reads back as absent and so still leaves the
    // choice to routing.
    if (provider)
        out.insert(QLatin1String(K::provider), rawValue(*provider));
    if (nextRunAt)
        out.insert(QLatin1String(K::nextRunAt), encodeIsoDate(*nextRunAt));
    if (lastRunAt)
        out.insert(QLatin1String(K::lastRunAt), encodeIsoDate(*lastRunAt));
    if (lastProjectFingerprint)
        out.insert(QLatin1String(K::lastProjectFingerprint), *lastProjectFingerprint);
    if (preferredHostID)
        out.insert(QLatin1String(K::preferredHostID), uuidText(*preferredHostID));
    return out;
}

std::optional<AutomationRecipe> AutomationRecipe::fromJson(const QJsonValue &value, QString *error)
{
    using K = AutomationRecipeKeys;
    // No read below is checked by itself; the reader carries the outcome through to finish().
    StrictJsonObject in(value, QStringLiteral("recipe"));
    AutomationRecipe recipe;
    recipe.id = in.uuid(QLatin1String(K::id));
    recipe.name = in.text(QLatin1String(K::name));
    recipe.prompt = in.text(QLatin1String(K::prompt));
    recipe.workspaceID = in.uuid(QLatin1String(K::workspaceID));
    recipe.provider = in.optionalEnumeration<AgentProvider>(
        QLatin1String(K::provider), fromRawValue<AgentProvider>);
    recipe.trigger = in.enumeration<AutomationTrigger>(
        QLatin1String(K::trigger), fromRawValue<AutomationTrigger>);
    recipe.enabled = in.boolean(QLatin1String(K::enabled));
    recipe.nextRunAt = in.optionalDate(QLatin1String(K::nextRunAt));
    recipe.lastRunAt = in.optionalDate(QLatin1String(K::lastRunAt));
    recipe.requiresApproval = in.boolean(QLatin1String(K::requiresApproval));
    recipe.lastProjectFingerprint = in.optionalText(QLatin1String(K::lastProjectFingerprint));
    recipe.preferredHostID = in.optionalUuid(QLatin1String(K::preferredHostID));
    // Until this check passes the recipe may be only partly filled, so it must not be used or
    // returned earlier.
    if (!in.finish(error))
        return std::nullopt;
    return recipe;
}

} // namespace kestrove::model
