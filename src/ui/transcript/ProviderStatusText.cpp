#include "ui/transcript/ProviderStatusText.h"

#include "model/ProviderRegistry.h"

namespace kestrove::ui::ProviderStatusText {

using model::ProviderRoutingMode;

QString routingHelp(ProviderRoutingMode mode)
{
    switch (mode) {
    case ProviderRoutingMode::automatic:
        return QStringLiteral(
            "Use installed subscriptions first, then a local runtime, and only hand off "
            "when an allowance is exhausted.");
    case ProviderRoutingMode::localFirst:
        return QStringLiteral(
            "Prefer a detected local model, then hand off to installed subscriptions if "
            "the local runtime is unavailable.");
    case ProviderRoutingMode::grok:
        return QStringLiteral("Always use the signed-in SuperGrok subscription.");
    case ProviderRoutingMode::codex:
        return QStringLiteral("Always use the signed-in ChatGPT subscription through Codex.");
    case ProviderRoutingMode::kimi:
        return QStringLiteral("Always use the signed-in Kimi membership through Kimi Code.");
    case ProviderRoutingMode::glm:
        return QStringLiteral("Always use the GLM Coding Plan configured in OpenCode.");
    case ProviderRoutingMode::claude:
        return QStringLiteral("Always use the signed-in Claude subscription through Claude Code.");
    case ProviderRoutingMode::local:
        return QStringLiteral("Always use a model served by Ollama, LM Studio, or another local "
                              "OpenAI-compatible runtime.");
    case ProviderRoutingMode::tasklet:
        return QStringLiteral(
            "Hand this task to the configured Tasklet webhook as cloud background work.");
    }
    return {};
}

QString providerHelp(std::optional<model::AgentProvider> activeProvider,
    const QMap<model::AgentProvider, model::ProviderUsage> &usage, ProviderRoutingMode routingMode,
    const QLocale &locale)
{
    if (!activeProvider || !usage.contains(*activeProvider))
        return routingHelp(routingMode);
    const model::ProviderUsage &record = usage.value(*activeProvider);
    QString help = model::ProviderRegistry::descriptor(*activeProvider).label + QStringLiteral(": ")
        + record.compactLabel();
    if (!record.resetsAt || !record.resetsAt->isValid())
        return help + u'.';
    return help + QStringLiteral(". Resets ")
        + locale.toString(record.resetsAt->toLocalTime(), QLocale::ShortFormat) + u'.';
}

QString providerPart(const QString &activeProviderLabel)
{
    return QStringLiteral("\u00B7 ") + activeProviderLabel;
}

} // namespace kestrove::ui::ProviderStatusText
