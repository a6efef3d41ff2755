#pragma once

#include "model/AgentProvider.h"
#include "model/ProviderRoutingMode.h"
#include "model/ProviderUsage.h"

#include <QLocale>
#include <QMap>

namespace kestrove::ui::ProviderStatusText {

// The pill's tooltip: the active provider's usage when it has reported any ("ChatGPT /
// Codex: 43% used." with ". Resets <date>." when a reset is known), else what the routing
// mode does. The reset date reads in the locale's short date and time format.
QString providerHelp(std::optional<model::AgentProvider> activeProvider,
    const QMap<model::AgentProvider, model::ProviderUsage> &usage,
    model::ProviderRoutingMode routingMode, const QLocale &locale = QLocale());

// The sentence that explains a routing mode.
QString routingHelp(model::ProviderRoutingMode mode);

// The provider part of the pill's face: "· " and the active provider's label.
QString providerPart(const QString &activeProviderLabel);

} // namespace kestrove::ui::ProviderStatusText
