/*
 * Words the provider pill's tooltip and face. The tooltip falls back from usage with a reset time,
 * to usage alone, to the routing sentence, depending on what is known.
 */
#include "ui/transcript/ProviderStatusText.h"

#include "model/ProviderRegistry.h"
#include "model/RelativeTimeText.h"

namespace kestrove::ui::ProviderStatusText {

using model::ProviderRoutingMode;

QString routingHelp(ProviderRoutingMode mode)
{
    return model::detail(mode);
}

QString providerHelp(std::optional<model::AgentProvider> activeProvider,
    const QMap<model::AgentProvider, model::ProviderUsage> &usage, ProviderRoutingMode routingMode,
    const QLocale &locale)
{
    if (!activeProvider || !usage.contains(*activeProvider))
        return routingHelp(routingMode);
    // QMap::value returns a copy, which the const reference keeps alive until the function
    // returns.
    const model::ProviderUsage &record = usage.value(*activeProvider);
    QString help = model::ProviderRegistry::descriptor(*activeProvider).label + QStringLiteral(": ")
        + record.compactLabel();
    if (!record.resetsAt || !record.resetsAt->isValid())
        return help + u'.';
    // Both date and time come from the local time, so a reset late in the UTC day may show
    // tomorrow's date.
    return help + QStringLiteral(". Resets ")
        + locale.toString(record.resetsAt->toLocalTime().date(), QLocale::ShortFormat) + u' '
        + model::shortTimeText(locale, record.resetsAt->toLocalTime().time()) + u'.';
}

QString providerPart(const QString &activeProviderLabel)
{
    return QStringLiteral("\u00B7 ") + activeProviderLabel;
}

} // namespace kestrove::ui::ProviderStatusText
