#pragma once

#include "model/GitWorkspaceSnapshot.h"
#include "model/Workspace.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::model {
class StoredListReadAhead;
} // namespace kestrove::model

namespace kestrove::engine {

class AppModel;
class FleetShare;
class ImagineShare;
class PersonalGatewayShare;
class ProviderSetupShare;
class RemoteHostShare;
class TurnPipelineShare;

// What the model is built with. Everything has a default: the shared user defaults and
// clock, the real Git snapshot, the workspace store over those defaults, and inert shares for the
// areas that have not attached their own.
struct AppModelEnvironment
{
    platform::UserDefaults *defaults = nullptr;
    std::shared_ptr<platform::Clock> clock;

    // Takes the Git snapshot of a folder. Called on a worker thread.
    std::function<model::GitWorkspaceSnapshot(const QString &path)> gitSnapshot;
    // The stored list, already being read (WorkspaceStore::readAhead() over `defaults`):
    // the program starts reading it before its window's views load, so the two overlap.
    // The model's store loads it unless the files changed since; none: the store reads.
    std::shared_ptr<model::StoredListReadAhead> storedList;
    // Replaces the workspace store's background save (tests count saves with it). Called on
    // the main thread with the list to save.
    std::function<void(const QList<model::Workspace> &)> saveWorkspaces;

    // Find the Grok Build and Codex runtimes whose own model lists the session controls
    // read, given the stored custom path; the installed ones when unset. Tests whose fake
    // runtimes serve turns only answer none here.
    std::function<std::optional<QString>(const std::optional<QString> &)> grokModelsExecutable;
    std::function<std::optional<QString>(const std::optional<QString> &)> codexDiscoveryExecutable;

    // The neighbours' shares of the model, built in this order as the model's services are
    // created, before the workspace list is loaded.
    std::function<std::unique_ptr<RemoteHostShare>(AppModel &)> remoteHost;
    std::function<std::unique_ptr<PersonalGatewayShare>(AppModel &)> personalGateway;
    std::function<std::unique_ptr<ProviderSetupShare>(AppModel &)> providerSetup;
    std::function<std::unique_ptr<FleetShare>(AppModel &)> fleet;
    std::function<std::unique_ptr<ImagineShare>(AppModel &)> imagine;
    std::function<std::unique_ptr<TurnPipelineShare>(AppModel &)> turnPipeline;

    // The model's background start (the default switches' writes, the Tasklet webhook's
    // read, the remote host's key, the local runtime's probe, the model lists' probes, the
    // Git snapshot, the timers, the fleet and the Personal Gateway's listener and jobs) waits
    // for AppModel::startBackgroundWork(): the program calls it once its window has drawn its
    // first frame, so no child process, listener, probe or disk write it needs not competes
    // with the window while it opens. The runtimes' install states are still found at once.
    bool backgroundAfterFirstFrame = false;
};

} // namespace kestrove::engine
