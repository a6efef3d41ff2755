/*
 * Builds a diagnostic report on the project folder, Git, provider runtimes, remote access, the
 * relay, fleet hosts and update feeds. The inputs are copied to a pool thread, where every check
 * except those of the feeds is made, mostly by turning state the caller already holds into a
 * verdict with advice. The list is then posted to the main thread, where a run object that frees
 * itself adds one answer per feed. Ids can clash until the list is complete, so they are made
 * unique last, just before the report goes to the completion callback.
 */
#include "providers/ConnectionDoctor.h"

#include "model/ProviderRegistry.h"
#include "platform/DesktopWords.h"
#include "platform/MainThread.h"
#include "safety/GitWorkspaceService.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

namespace kestrove::providers {

using model::DiagnosticCheck;
using model::DiagnosticSeverity;
using model::DiagnosticStatus;

namespace {

// Leaving out the remediation gives an empty optional, which is how a check goes without advice.
DiagnosticCheck makeCheck(QString id, QString title, QString detail, DiagnosticStatus status,
    DiagnosticSeverity severity, std::optional<QString> remediation = {})
{
    DiagnosticCheck check;
    check.id = std::move(id);
    check.title = std::move(title);
    check.detail = std::move(detail);
    check.status = status;
    check.severity = severity;
    check.remediation = std::move(remediation);
    return check;
}

// Called on a pool thread, so an injected gitSnapshot must be able to run off the main thread. It
// yields two checks in a fixed order, folder first and Git second.
QList<DiagnosticCheck> workspaceChecks(
    const QString &path, const ConnectionDoctor::Environment &environment)
{
    QList<DiagnosticCheck> checks;
    const QString workspaceTitle = QStringLiteral("Project workspace");
    if (QFileInfo(path).isDir()) {
        checks.append(makeCheck(QStringLiteral("workspace"), workspaceTitle, path,
            DiagnosticStatus::passed, DiagnosticSeverity::info));
    } else {
        checks.append(makeCheck(QStringLiteral("workspace"), workspaceTitle,
            QStringLiteral("The selected project folder is missing."), DiagnosticStatus::failed,
            DiagnosticSeverity::error,
            QStringLiteral("Re-open the project from its current location.")));
    }
    // Git is asked even when the folder is missing, so a lost project still gets its own Git entry
    // next to the failed folder check.
    const model::GitWorkspaceSnapshot snapshot = environment.gitSnapshot
        ? environment.gitSnapshot(path)
        : safety::GitWorkspaceService::snapshotNow(path);
    const QString gitTitle = QStringLiteral("Git safety");
    if (snapshot.isRepository) {
        checks.append(makeCheck(QStringLiteral("git"), gitTitle,
            QStringLiteral("Repository ready on ") + snapshot.branch + QLatin1Char('.'),
            DiagnosticStatus::passed, DiagnosticSeverity::info));
    } else {
        checks.append(makeCheck(QStringLiteral("git"), gitTitle,
            QStringLiteral("No Git repository was detected."), DiagnosticStatus::warning,
            DiagnosticSeverity::warning,
            QStringLiteral("Initialize Git to enable checkpoints, worktrees, and rewind.")));
    }
    return checks;
}

// The check of a feed's finished request.
DiagnosticCheck feedAnswer(const QUrl &url, const QNetworkReply &reply)
{
    // An HTTP status wins over the reply's error. Qt reports a 404 as an error too, but the status
    // is there, so the check says "Returned HTTP 404." and not Qt's error text. The error text is
    // used only when no status arrived, as with a failed host lookup or a timeout before any
    // answer.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    std::optional<QString> error;
    if (!status.isValid() && reply.error() != QNetworkReply::NoError)
        error = reply.errorString();
    return ConnectionDoctor::feedCheck(url, status.isValid() ? status.toInt() : 0, error);
}

// One run on the thread of its context: takes the checks made so far, asks the feeds one
// request at a time and hands over the report; freed with the context if that goes first.
class DoctorRun : public QObject
{
public:
    // The context becomes the QObject parent, so the run has to be constructed on the thread the
    // context lives on.
    DoctorRun(QList<QUrl> feeds, ConnectionDoctor::Environment environment,
        ConnectionDoctor::Completion done, QObject *context)
        : QObject(context)
        , m_feeds(std::move(feeds))
        , m_environment(std::move(environment))
        , m_done(std::move(done))
    {
    }

    // Takes over the checks made on the pool thread; the feed answers are appended behind them. To
    // be called once, on the run's own thread, because the network manager belongs to it.
    void start(QList<DiagnosticCheck> checks)
    {
        m_checks = std::move(checks);
        askNextFeed();
    }

private:
    void askNextFeed()
    {
        // With no feeds this holds at once, and the report is handed over without any request.
        if (m_next == m_feeds.size()) {
            finish();
            return;
        }
        // The index moves on before the request is sent, so the next call, made from the finished
        // handler, takes the following feed.
        const QUrl url = m_feeds.at(m_next++);
        QNetworkRequest request(url);
        // The limit applies to each request. As the feeds are asked in turn, silent ones add up:
        // three of them take about three times the timeout. An aborted request still emits
        // finished, so the chain goes on.
        request.setTransferTimeout(m_environment.feedTimeoutMs);
        QNetworkReply *reply = m_network.get(request);
        // The body is not read.
        connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
            // The reply is still emitting its signal here, so it is only scheduled for deletion
            // and can be read on the next line.
            reply->deleteLater();
            m_checks.append(feedAnswer(url, *reply));
            askNextFeed();
        });
    }

    void finish()
    {
        // Has to come before the list is moved into the report, and after the last feed, since
        // feeds are a likely source of equal ids.
        ConnectionDoctor::makeIdsUnique(m_checks);
        const std::shared_ptr<platform::Clock> clock
            = m_environment.clock ? m_environment.clock : platform::Clock::shared();
        // The report carries the time at which the run ended, not the time at which it was asked
        // for.
        model::DiagnosticReport report = model::DiagnosticReport::create(clock->now());
        report.checks = std::move(m_checks);
        report.isRunning = false;
        // The callback is moved into a local so that it does not depend on the run's lifetime
        // while it executes; no member is used after this line.
        const ConnectionDoctor::Completion done = std::move(m_done);
        deleteLater();
        if (done)
            done(std::move(report));
    }

    QNetworkAccessManager m_network;
    const QList<QUrl> m_feeds;
    const ConnectionDoctor::Environment m_environment;
    ConnectionDoctor::Completion m_done;
    QList<DiagnosticCheck> m_checks;
    // Index of the next feed to ask; equal to the number of feeds once all have been asked.
    qsizetype m_next = 0;
};

} // namespace

// One available provider is enough to pass; the detail names the available ones in the order
// given. An empty list fails just like a list with none available.
DiagnosticCheck ConnectionDoctor::providersCheck(
    const QList<QPair<model::AgentProvider, bool>> &providers)
{
    QStringList ready;
    for (const auto &[provider, available] : providers) {
        if (available)
            ready.append(model::ProviderRegistry::descriptor(provider).shortLabel);
    }
    const QString title = QStringLiteral("Provider runtimes");
    if (!ready.isEmpty())
        return makeCheck(QStringLiteral("providers"), title,
            ready.join(QStringLiteral(", ")) + QStringLiteral(" ready."), DiagnosticStatus::passed,
            DiagnosticSeverity::info);
    return makeCheck(QStringLiteral("providers"), title,
        QStringLiteral("No subscription or local runtime is ready."), DiagnosticStatus::failed,
        DiagnosticSeverity::error,
        QStringLiteral("Open Providers and connect at least one runtime."));
}

// The switch is looked at first, so a host state of failed gives only a warning while remote
// access is off.
DiagnosticCheck ConnectionDoctor::remoteHostCheck(bool enabled, const model::RemoteHostState &host)
{
    const QString id = QStringLiteral("remote-host");
    const QString title = QStringLiteral("Remote host");
    if (!enabled)
        return makeCheck(id, title, QStringLiteral("Remote access is disabled."),
            DiagnosticStatus::warning, DiagnosticSeverity::warning,
            platform::DesktopWords::say(
                QStringLiteral("Enable Remote Access if you want Android or another Mac "
                               "to control this host.")));
    // Remote access that is on but whose server failed is not ready, whatever its text.
    // The listener does not try again by itself: the check says why it stopped and how
    // to start it again.
    if (host.kind == model::RemoteHostState::Kind::failed) {
        // Trimming makes a message of blanks count as empty, leaving the label alone. Otherwise
        // the message follows the label and ends in one full stop: "port in use" becomes "port in
        // use.", while "Port in use." stays as it is.
        const QString why = host.message.trimmed();
        return makeCheck(id, title,
            why.isEmpty() ? host.label()
                          : host.label() + QStringLiteral(": ") + why
                    + (why.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")),
            DiagnosticStatus::failed, DiagnosticSeverity::error,
            QStringLiteral("Use Repair & rerun to start it again, or turn Remote control off "
                           "and on in Remote Access."));
    }
    return makeCheck(id, title, host.label(), DiagnosticStatus::passed, DiagnosticSeverity::info);
}

// The severity is warning for every state, so the status alone tells a working relay from a failed
// one. A relay that is switched off passes.
DiagnosticCheck ConnectionDoctor::relayCheck(const model::RemoteRelayState &relay)
{
    // Decided by the state, not by the words of its message.
    DiagnosticStatus status = DiagnosticStatus::passed;
    switch (relay.kind) {
    case model::RemoteRelayState::Kind::connected:
    case model::RemoteRelayState::Kind::disabled:
        status = DiagnosticStatus::passed;
        break;
    case model::RemoteRelayState::Kind::connecting:
    case model::RemoteRelayState::Kind::waiting:
        status = DiagnosticStatus::warning;
        break;
    case model::RemoteRelayState::Kind::failed:
        status = DiagnosticStatus::failed;
        break;
    }
    return makeCheck(QStringLiteral("relay"), QStringLiteral("Internet relay"), relay.label(),
        status, DiagnosticSeverity::warning,
        QStringLiteral("Use Reconnect in Remote Access. LAN fallback remains "
                       "available while the relay recovers."));
}

// The id is built from the host's name, so two hosts of the same name get equal ids here and are
// told apart later by makeIdsUnique.
DiagnosticCheck ConnectionDoctor::fleetCheck(const QString &name, model::FleetHostStatus status)
{
    const QString id = QStringLiteral("fleet-") + name;
    const QString title = QStringLiteral("Fleet host: ") + name;
    const QString remediation = QStringLiteral(
        "Verify that kestrove is running on the host and refresh its pairing or HTTPS endpoint.");
    switch (status) {
    case model::FleetHostStatus::online:
        return makeCheck(id, title, QStringLiteral("online"), DiagnosticStatus::passed,
            DiagnosticSeverity::info);
    case model::FleetHostStatus::busy:
        return makeCheck(
            id, title, QStringLiteral("busy"), DiagnosticStatus::passed, DiagnosticSeverity::info);
    case model::FleetHostStatus::offline:
        return makeCheck(id, title, QStringLiteral("offline"), DiagnosticStatus::warning,
            DiagnosticSeverity::warning, remediation);
    // Leaves the switch for the failed result below, which also catches a value outside the
    // enumeration.
    case model::FleetHostStatus::needsAttention:
        break;
    }
    return makeCheck(id, title, QStringLiteral("needsAttention"), DiagnosticStatus::failed,
        DiagnosticSeverity::error, remediation);
}

DiagnosticCheck ConnectionDoctor::feedCheck(
    const QUrl &url, int status, const std::optional<QString> &requestError)
{
    // Only the last part of the path names the feed, so feeds on different servers can share an
    // id, and a URL ending in a slash gives an empty name.
    const QString name = url.fileName();
    const QString id = QStringLiteral("feed-") + name;
    const QString title = QStringLiteral("Update feed: ") + name;
    if (requestError)
        return makeCheck(id, title, *requestError, DiagnosticStatus::failed,
            DiagnosticSeverity::error,
            QStringLiteral("Check Internet access and the configured update feed."));
    // Redirects count as reachable: 200 and 399 pass, 400 fails. A status of 0, which stands for
    // no HTTP status, fails as well.
    if (status >= 200 && status <= 399)
        return makeCheck(id, title,
            QStringLiteral("Reachable (HTTP ") + QString::number(status) + QStringLiteral(")."),
            DiagnosticStatus::passed, DiagnosticSeverity::info);
    return makeCheck(id, title,
        QStringLiteral("Returned HTTP ") + QString::number(status) + QLatin1Char('.'),
        DiagnosticStatus::failed, DiagnosticSeverity::error,
        QStringLiteral("Check the update URL and TLS certificate."));
}

// The first holder of an id keeps it and later ones get a number: "a", "a", "a" becomes "a",
// "a-2", "a-3". The order of the list is unchanged.
void ConnectionDoctor::makeIdsUnique(QList<DiagnosticCheck> &checks)
{
    QSet<QString> used;
    for (DiagnosticCheck &check : checks) {
        if (used.contains(check.id)) {
            const QString base = check.id;
            int suffix = 2;
            // A numbered id may itself be taken already: in "a", "a-2", "a" the last one skips 2
            // and becomes "a-3".
            while (used.contains(base + QLatin1Char('-') + QString::number(suffix)))
                ++suffix;
            check.id = base + QLatin1Char('-') + QString::number(suffix);
        }
        used.insert(check.id);
    }
}

void ConnectionDoctor::run(
    const Inputs &inputs, const Environment &environment, QObject *context, Completion done)
{
    // Created before the work is queued, on the caller's thread. The worker only carries the
    // guarded pointer and never follows it; the test happens in the posted call. If the context is
    // destroyed before that, the pointer is null, the checks are dropped and the completion is not
    // called.
    const QPointer<DoctorRun> run
        = new DoctorRun(inputs.feedURLs, environment, std::move(done), context);
    // The Git snapshot runs commands: on a worker thread, then the rest on the context's.
    QThreadPool::globalInstance()->start([run, inputs, environment] {
        QList<DiagnosticCheck> checks;
        // Without a selected project, both the folder and the Git check are left out.
        if (inputs.workspacePath)
            checks.append(workspaceChecks(*inputs.workspacePath, environment));
        checks.append(providersCheck(inputs.providers));
        checks.append(remoteHostCheck(inputs.remoteEnabled, inputs.remoteHost));
        checks.append(relayCheck(inputs.relay));
        for (const auto &[name, status] : inputs.fleet)
            checks.append(fleetCheck(name, status));
        platform::postToMain([run, checks = std::move(checks)]() mutable {
            if (run)
                run->start(std::move(checks));
        });
    });
}

} // namespace kestrove::providers
