#pragma once

#include "engine/PermissionOwner.h"

#include "agents/AgentClient.h"
#include "model/AgentProvider.h"
#include "model/ChatEntry.h"
#include "model/ConnectionState.h"
#include "model/PermissionRequest.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace kestrove::engine {

// One thread's run state. The model keeps one per thread that has run and never saves it;
// after a restart every thread starts idle. Destroying a runtime does not stop its client:
// whoever drops a runtime stops the client first.
class ThreadExecutionRuntime
{
public:
    explicit ThreadExecutionRuntime(const QDateTime &now);

    std::shared_ptr<agents::AgentClient> client;
    model::ConnectionState connectionState;
    std::optional<model::AgentProvider> activeProvider;
    QList<model::PlanEntry> plan;
    PermissionOwner permissionOwner = PermissionOwner::build;
    std::optional<model::PermissionRequest> permissionRequest;
    std::optional<QString> errorMessage;
    QString cliLog;
    bool isReplaying = false;
    std::optional<QList<model::ChatEntry>> replayBackup;
    QString fallbackMessageID;
    std::optional<QUuid> activeRunID;
    QDateTime lastActivityAt;
    QDateTime lastPersistedActivityAt;
    bool stallWarningSent = false;

    // The entry id for streamed answer text that carries no message id of its own.
    static QString newFallbackMessageID();
    // The distant past: "never" for the activity writer's throttle.
    static QDateTime distantPast();
};

} // namespace kestrove::engine
