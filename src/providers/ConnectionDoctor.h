#pragma once

#include "model/AgentProvider.h"
#include "model/DiagnosticReport.h"
#include "model/FleetHostStatus.h"
#include "model/GitWorkspaceSnapshot.h"
#include "model/RemoteHostState.h"
#include "model/RemoteRelayState.h"

#include "platform/Clock.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::providers {

// What the Doctor runs with; everything has a default.
struct DoctorEnvironment
{
    // The Git state of a folder; the real snapshot when unset.
    std::function<model::GitWorkspaceSnapshot(const QString &)> gitSnapshot;
    // The moment the report is dated; the shared clock when unset.
    std::shared_ptr<platform::Clock> clock;
    // Each feed request may take this long.
    int feedTimeoutMs = 8000;
};

// Diagnoses what most often stops work: the project folder and its Git repository, the
// provider runtimes, remote access and its relay, the fleet hosts and the update feeds.
// Every problem becomes a check; nothing throws.
class ConnectionDoctor
{
public:
    struct Inputs
    {
        std::optional<QString> workspacePath;
        // Every provider in provider order with whether it can take a turn now.
        QList<QPair<model::AgentProvider, bool>> providers;
        bool remoteEnabled = false;
        model::RemoteHostState remoteHost;
        model::RemoteRelayState relay;
        QList<QPair<QString, model::FleetHostStatus>> fleet;
        QList<QUrl> feedURLs;
    };

    using Environment = DoctorEnvironment;

    using Completion = std::function<void(model::DiagnosticReport)>;

    // Runs every check without blocking: the Git snapshot is taken on a worker thread, the
    // feeds are asked one request at a time. `done` gets the finished report on the main
    // thread, unless `context` (an object of the main thread) is destroyed first.
    static void run(
        const Inputs &inputs, const Environment &environment, QObject *context, Completion done);

    // The check of one feed's answer: an HTTP status (0 when the answer was not HTTP), or
    // the error of a request that failed.
    static model::DiagnosticCheck feedCheck(
        const QUrl &url, int status, const std::optional<QString> &requestError);
    static model::DiagnosticCheck relayCheck(const model::RemoteRelayState &relay);
    static model::DiagnosticCheck remoteHostCheck(bool enabled, const model::RemoteHostState &host);
    static model::DiagnosticCheck fleetCheck(const QString &name, model::FleetHostStatus status);
    static model::DiagnosticCheck providersCheck(
        const QList<QPair<model::AgentProvider, bool>> &providers);
    // Makes the ids unique: a later check whose id was used already gets "-2", "-3"….
    static void makeIdsUnique(QList<model::DiagnosticCheck> &checks);
};

} // namespace kestrove::providers
