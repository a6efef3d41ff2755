#pragma once

#include "providers/JSONLineRPCProbe.h"

#include "model/AgentProvider.h"
#include "model/ExternalProviderSession.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QProcessEnvironment>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::providers {

// One scan's outcome: the kept sessions, newest first, and one report per provider.
struct ExternalSessionScanResult
{
    QList<model::ExternalProviderSession> sessions;
    QMap<model::AgentProvider, model::ExternalSessionDiscoveryReport> reports;
};

// Where the runtimes were found for one scan (none: not installed).
struct ExternalSessionExecutables
{
    std::optional<QString> grok;
    std::optional<QString> codex;
    std::optional<QString> kimi;
    std::optional<QString> openCode;
    std::optional<QString> claude;
};

// What the listings run with; the defaults are the real ones.
struct ExternalSessionDiscoveryOptions
{
    // The environment the runtimes' own environments are built from; ours when empty.
    QProcessEnvironment baseEnvironment;
    // The user's home folder; QDir::homePath() when empty.
    QString homePath;
    int requestTimeoutMs = JSONLineRPCProbe::kRequestTimeoutMs;
    // The clock request time-outs are measured on; none: the monotonic timer.
    std::shared_ptr<platform::Clock> requestClock;
    // A session-list command that runs longer is stopped with its process group.
    int runTimeoutMs = 30000;
};

// Finds the sessions the providers' own tools keep: the listings of every installed
// runtime run at the same time on worker threads, then the sessions of the last seven days
// (and active ones) whose folder exists are kept, de-duplicated and sorted, newest first.
// Keeps nothing between scans.
class ExternalSessionCatalog
{
public:
    using Session = model::ExternalProviderSession;
    using Sessions = QList<Session>;
    using Completion = std::function<void(const ExternalSessionScanResult &)>;

    static constexpr qint64 kCutOffSeconds = 604800;

    explicit ExternalSessionCatalog(ExternalSessionDiscoveryOptions options = {});

    // Starts one scan and returns; `completion` runs exactly once on `context`'s thread,
    // unless `context` is gone by then. The cut-off is read from the shared clock.
    void discover(const ExternalSessionExecutables &executables, QObject *context,
        Completion completion) const;

    // ---- The listings (blocking; worker threads only) ----
    struct RunResult
    {
        QString output;
        int status = -1;
        bool timedOut = false;
    };
    RunResult run(const QString &executable, const QStringList &arguments,
        const QString &currentDirectory, const QProcessEnvironment &environment) const;
    Sessions discoverGrok(const QString &executable) const;
    std::optional<Sessions> discoverCodex(
        const QString &executable, ExternalSessionCatalogError *error) const;
    std::optional<Sessions> discoverKimi(
        const QString &executable, ExternalSessionCatalogError *error) const;
    std::optional<Sessions> discoverOpenCode(
        const QString &executable, ExternalSessionCatalogError *error) const;

    // Filters, de-duplicates, sorts and recounts one scan's findings at `now`.
    static ExternalSessionScanResult complete(Sessions sessions,
        QMap<model::AgentProvider, model::ExternalSessionDiscoveryReport> reports,
        const QDateTime &now);

    // ---- The parsers (pure) ----
    static QDateTime distantPast();
    static std::optional<QString> nonempty(const QJsonValue &value);
    static std::optional<QString> workspacePath(const QJsonObject &object);
    static std::optional<QDateTime> date(const QJsonValue &value);
    static std::optional<QDateTime> dayDate(const QString &text);
    static Sessions parseGrokList(const QString &output, const QString &workspacePath,
        const QHash<QString, QDateTime> &modificationDates);
    static Sessions parseCodexThreads(
        const QList<QJsonObject> &threads, const QSet<QString> &loadedIDs);
    static Sessions parseACPSessions(const QList<QJsonObject> &sessions,
        model::AgentProvider provider, const QString &sourceLabel);
    // Empty or blank output is no sessions; anything else must be a JSON list or object.
    static std::optional<Sessions> parseOpenCode(const QByteArray &output, QString *error);

private:
    QProcessEnvironment baseEnvironment() const;
    QString homePath() const;

    ExternalSessionDiscoveryOptions m_options;
};

} // namespace kestrove::providers
