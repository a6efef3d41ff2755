#pragma once

#include "agents/LocalRuntimeService.h"
#include "model/Workspace.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace kestrove::engine {

// What the Personal Gateway reads of the model each time it needs it.
struct PersonalGatewayRuntimeContext
{
    QList<model::Workspace> workspaces;
    agents::LocalRuntimeStatus localRuntimeStatus;
    bool taskletConfigured = false;
    std::optional<QUrl> taskletWebhookURL;
    bool noMeteredAPIs = true;
};

} // namespace kestrove::engine
