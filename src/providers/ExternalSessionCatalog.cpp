/*
 * Collects the agent sessions that command-line tools on this machine already know about and turns
 * their differing listings into one sorted list. discover() starts a pool job for each installed
 * tool that can list; the job runs a command or holds a JSON-RPC conversation and hands the answer
 * to a parser that builds Session values. The jobs put their sessions and a per-provider report
 * into a shared Scan under its mutex. A counter in the Scan tells the last job to finish, which
 * calls complete() to filter, deduplicate, sort and recount, and then posts the result to the
 * caller's context object.
 */
#include "providers/ExternalSessionCatalog.h"

#include "agents/CodexLocator.h"
#include "agents/GrokLocator.h"
#include "agents/KimiLocator.h"
#include "agents/OpenCodeLocator.h"
#include "model/ProviderRegistry.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <atomic>

namespace kestrove::providers {

using model::AgentProvider;
using model::ExternalSessionActivity;
using model::ExternalSessionDiscoveryReport;
using model::ExternalSessionDiscoveryState;

namespace {

// Lenient reading of a list: items that are not objects are dropped one by one, and a value that
// is no array gives an empty list, because toArray() then returns an empty array. discoverCodex
// uses it so that one odd entry does not cost the whole page.
QList<QJsonObject> objectsOf(const QJsonValue &value)
{
    QList<QJsonObject> objects;
    for (const QJsonValue &item : value.toArray()) {
        if (item.isObject())
            objects.append(item.toObject());
    }
    return objects;
}

// A list of objects only when every item is one.
std::optional<QList<QJsonObject>> objectList(const QJsonValue &value)
{
    // No list at all differs from an empty one. Callers try their next key only on nullopt, so {
    // "sessions": [], "data": [ … ] } yields no sessions and "data" is never looked at.
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isObject())
            return std::nullopt;
        objects.append(item.toObject());
    }
    return objects;
}

// Strict about the type: a numeric id is not converted and counts as absent. An empty string does
// count as present, unlike in nonempty().
std::optional<QString> text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

} // namespace

ExternalSessionCatalog::ExternalSessionCatalog(ExternalSessionDiscoveryOptions options)
    : m_options(std::move(options))
{
}

// An empty environment in the options stands for the environment of this process, so a caller
// cannot ask for a truly empty one this way.
QProcessEnvironment ExternalSessionCatalog::baseEnvironment() const
{
    return m_options.baseEnvironment.isEmpty() ? QProcessEnvironment::systemEnvironment()
                                               : m_options.baseEnvironment;
}

QString ExternalSessionCatalog::homePath() const
{
    return m_options.homePath.isEmpty() ? QDir::homePath() : m_options.homePath;
}

// ---------------------------------------------------------------------------------------
// Parsers

QDateTime ExternalSessionCatalog::distantPast()
{
    // Stands in for an unknown date. It sorts before real session dates and lies before the
    // cut-off in complete(), so a session without a usable update time survives only while it is
    // active.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

std::optional<QString> ExternalSessionCatalog::nonempty(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed.startsWith(QStringLiteral("file://"))) {
        const QUrl url(trimmed);
        if (url.isValid() && url.isLocalFile())
            return url.toLocalFile();
    }
    // A file URL that could not be parsed also ends up here as plain text. As a workspace path it
    // is dropped later, since complete() wants a leading slash.
    return trimmed;
}

std::optional<QString> ExternalSessionCatalog::workspacePath(const QJsonObject &object)
{
    // The order is the precedence. A blank or non-string value does not stop the search, so a
    // blank "cwd" still lets "workingDirectory" answer.
    for (const char *key : { "cwd", "workingDirectory", "workspacePath" }) {
        if (auto path = nonempty(object.value(QLatin1String(key))))
            return path;
    }
    const QJsonValue environment = object.value(QStringLiteral("environment"));
    if (environment.isObject())
        return nonempty(environment.toObject().value(QStringLiteral("cwd")));
    return std::nullopt;
}

// Reads a moment from a JSON number, a string holding a plain decimal, or an ISO date and time.
// Other input gives nullopt, and the parsers then choose their own fallback.
std::optional<QDateTime> ExternalSessionCatalog::date(const QJsonValue &value)
{
    std::optional<double> number;
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        const QString raw = value.toString();
        static const QRegularExpression decimal(
            QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
        if (decimal.match(raw).hasMatch()) {
            number = raw.toDouble();
        } else {
            // Internet date and time only: a day alone has no time and is not one.
            if (!raw.contains(QLatin1Char('T')) && !raw.contains(QLatin1Char('t')))
                return std::nullopt;
            // Text without a zone offset is taken as local time by Qt, so the conversion to UTC
            // below changes its clock reading on a machine that is not on UTC.
            const QDateTime parsed = QDateTime::fromString(raw, Qt::ISODateWithMs);
            if (!parsed.isValid())
                return std::nullopt;
            return parsed.toUTC();
        }
    }
    if (!number)
        return std::nullopt;
    double seconds = *number;
    // Tells milliseconds from seconds by size alone. 1700000000 stays as it is, while
    // 1700000000000 is divided down to 1700000000. Seconds stay below the limit until the year
    // 2286; a millisecond value from the first months of 1970 would be read as seconds.
    if (seconds > 10000000000.0)
        seconds /= 1000.0;
    // Goes through milliseconds so that a fraction is kept: 1700000000.5 becomes 1700000000500.
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC);
}

// Places a bare day at local midnight, not UTC. Comparing it with UTC values still works, because
// QDateTime compares moments. A day that does not exist, such as 2024-02-30, gives nullopt.
std::optional<QDateTime> ExternalSessionCatalog::dayDate(const QString &text)
{
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    return QDateTime(day, QTime(0, 0), Qt::LocalTime);
}

// Reads the printed table row by row. A row has to start with the id and hold two days, a one-word
// status and a title; headings and blank rows fail the match and are passed over.
// modificationDates maps a session id to the UTC time its folder last changed, and may lack
// entries.
ExternalSessionCatalog::Sessions ExternalSessionCatalog::parseGrokList(const QString &output,
    const QString &workspacePath, const QHash<QString, QDateTime> &modificationDates)
{
    // The pattern checks only the shape of the two days, so dayDate() still has to reject
    // impossible ones. The last group takes the rest of the row, which lets titles contain spaces.
    static const QRegularExpression line(
        QStringLiteral("^([0-9a-fA-F-]{36})\\s+(\\d{4}-\\d{2}-\\d{2})\\s+(\\d{4}-\\d{2}-\\d{2})\\s+"
                       "(\\S+)\\s+(.+)$"));
    Sessions sessions;
    // A "\r\n" pair is split twice and leaves an empty row between, which the row pattern then
    // rejects.
    static const QRegularExpression breaks(
        QStringLiteral("[\\n\\r\\x{2028}\\x{2029}\\x0B\\x0C\\x85]"));
    for (const QString &row : output.split(breaks)) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch())
            continue;
        Session session;
        session.provider = AgentProvider::grok;
        session.sessionID = match.captured(1);
        session.title = match.captured(5);
        session.workspacePath = workspacePath;
        const std::optional<QDateTime> folderDate = modificationDates.contains(session.sessionID)
            ? std::optional<QDateTime>(modificationDates.value(session.sessionID))
            : std::nullopt;
        session.createdAt = dayDate(match.captured(2)).value_or(folderDate.value_or(distantPast()));
        const QDateTime listed = dayDate(match.captured(3)).value_or(distantPast());
        const QDateTime touched = folderDate.value_or(distantPast());
        // The table gives only a day, so the folder's time refines it: a session listed for
        // 2024-05-02 whose folder changed at 14:30 that day gets 14:30 instead of midnight. The
        // later of the two wins, and a missing folder date leaves the listed day in place.
        session.updatedAt = std::max(listed, touched);
        session.activity = match.captured(4).toLower().contains(QStringLiteral("active"))
            ? ExternalSessionActivity::active
            : ExternalSessionActivity::recent;
        session.sourceLabel = QStringLiteral("Grok Build");
        sessions.append(session);
    }
    return sessions;
}

// Converts thread objects from the app server. loadedIDs holds the ids the server reported as
// loaded and matters only for threads whose own status does not settle the activity.
ExternalSessionCatalog::Sessions ExternalSessionCatalog::parseCodexThreads(
    const QList<QJsonObject> &threads, const QSet<QString> &loadedIDs)
{
    Sessions sessions;
    for (const QJsonObject &thread : threads) {
        // Without both an id and a folder the thread is skipped; the other fields have fallbacks.
        const auto id = text(thread, QStringLiteral("id"));
        const auto path = workspacePath(thread);
        if (!id || !path)
            continue;
        Session session;
        session.provider = AgentProvider::codex;
        session.sessionID = *id;
        session.workspacePath = *path;
        const QJsonValue status = thread.value(QStringLiteral("status"));
        // toObject() on a missing or non-object status gives an empty object, so this lookup
        // yields an undefined value instead of failing. A status of a type other than "active" or
        // "idle" is then decided by loadedIDs: idle when loaded, recent when not.
        const QJsonValue type = status.toObject().value(QStringLiteral("type"));
        if (status.isObject() && type == QJsonValue(QStringLiteral("active")))
            session.activity = ExternalSessionActivity::active;
        else if (status.isObject() && type == QJsonValue(QStringLiteral("idle")))
            session.activity = ExternalSessionActivity::idle;
        else
            session.activity = loadedIDs.contains(*id) ? ExternalSessionActivity::idle
                                                       : ExternalSessionActivity::recent;
        session.title = nonempty(thread.value(QStringLiteral("name")))
                            .value_or(nonempty(thread.value(QStringLiteral("preview")))
                                          .value_or(QStringLiteral("Codex task")));
        const auto created = date(thread.value(QStringLiteral("createdAt")));
        session.createdAt = created.value_or(distantPast());
        // An unreadable update time falls back to the creation time, and only then to the distant
        // past. Since the cut-off looks at updatedAt, a recently created thread is still kept.
        session.updatedAt = date(thread.value(QStringLiteral("updatedAt")))
                                .value_or(created.value_or(distantPast()));
        session.sourceLabel = QStringLiteral("Codex");
        sessions.append(session);
    }
    return sessions;
}

// Shared form for tools that speak ACP: the provider and label come from the caller, and several
// spellings of each field are accepted.
ExternalSessionCatalog::Sessions ExternalSessionCatalog::parseACPSessions(
    const QList<QJsonObject> &items, AgentProvider provider, const QString &sourceLabel)
{
    Sessions sessions;
    for (const QJsonObject &item : items) {
        // "sessionId" wins over "id" whenever it is a string, even an empty one. parseOpenCode
        // prefers them the other way round.
        auto id = text(item, QStringLiteral("sessionId"));
        if (!id)
            id = text(item, QStringLiteral("id"));
        const auto path = workspacePath(item);
        if (!id || !path)
            continue;
        Session session;
        session.provider = provider;
        session.sessionID = *id;
        session.workspacePath = *path;
        // Only a JSON true counts here; 1 or "true" does not. A false value does not settle the
        // matter either, since a "status" of "active" in any letter case still makes the session
        // active.
        if (item.value(QStringLiteral("active")) == QJsonValue(true))
            session.activity = ExternalSessionActivity::active;
        else if (const auto status = text(item, QStringLiteral("status")))
            session.activity = status->toLower() == QStringLiteral("active")
                ? ExternalSessionActivity::active
                : ExternalSessionActivity::recent;
        else
            session.activity = ExternalSessionActivity::recent;
        std::optional<QString> title;
        for (const char *key : { "title", "name", "summary" }) {
            // The assignment inside the condition is intended: the loop stops at the first usable
            // title, and title stays empty when no key gives one.
            if ((title = nonempty(item.value(QLatin1String(key)))))
                break;
        }
        session.title = title.value_or(
            model::ProviderRegistry::descriptor(provider).shortLabel + QStringLiteral(" session"));
        // Presence decides, not usefulness: a "createdAt" that is null or unreadable still hides
        // "created", and the date then falls back to the distant past. The update keys below
        // follow the same rule.
        const QJsonValue creation = item.contains(QStringLiteral("createdAt"))
            ? item.value(QStringLiteral("createdAt"))
            : item.value(QStringLiteral("created"));
        QJsonValue update;
        for (const char *key : { "updatedAt", "updated", "lastUsedAt" }) {
            if (item.contains(QLatin1String(key))) {
                update = item.value(QLatin1String(key));
                break;
            }
        }
        const auto created = date(creation);
        session.createdAt = created.value_or(distantPast());
        session.updatedAt = date(update).value_or(created.value_or(distantPast()));
        session.sourceLabel = sourceLabel;
        sessions.append(session);
    }
    return sessions;
}

std::optional<ExternalSessionCatalog::Sessions> ExternalSessionCatalog::parseOpenCode(
    const QByteArray &output, QString *error)
{
    // OpenCode prints nothing at all when it has no sessions.
    if (output.trimmed().isEmpty())
        return Sessions {};
    // Only text that is not JSON makes the parser return nullopt. Valid JSON of an unexpected
    // shape gives an empty list, so the provider then counts as available with no sessions.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(output, &parseError);
    if (document.isNull()) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    QList<QJsonObject> items;
    if (document.isArray()) {
        // One item that is not an object empties the whole list here, because objectList() accepts
        // all items or none.
        items = objectList(document.array()).value_or(QList<QJsonObject> {});
    } else {
        const QJsonObject top = document.object();
        if (auto list = objectList(top.value(QStringLiteral("sessions"))))
            items = *list;
        else if (auto data = objectList(top.value(QStringLiteral("data"))))
            items = *data;
    }
    Sessions sessions;
    for (const QJsonObject &item : items) {
        auto id = text(item, QStringLiteral("id"));
        if (!id)
            id = text(item, QStringLiteral("sessionId"));
        if (!id)
            continue;
        const QJsonValue timeValue = item.value(QStringLiteral("time"));
        // An item whose "time" is missing or a plain number gives an empty object, so the lookups
        // in firstPresent simply find nothing.
        const QJsonObject time = timeValue.toObject();
        const QJsonObject project = item.value(QStringLiteral("project")).toObject();
        std::optional<QString> path;
        // First usable candidate wins, from the item's own folder keys to the path of its project.
        // An item with none of them is skipped.
        for (const QJsonValue &candidate :
            { item.value(QStringLiteral("directory")), item.value(QStringLiteral("cwd")),
                item.value(QStringLiteral("path")), project.value(QStringLiteral("path")) }) {
            if ((path = nonempty(candidate)))
                break;
        }
        if (!path)
            continue;
        Session session;
        session.provider = AgentProvider::glm;
        session.sessionID = *id;
        session.workspacePath = *path;
        session.title
            = nonempty(item.value(QStringLiteral("title"))).value_or(QStringLiteral("GLM session"));
        // Current OpenCode puts the times (milliseconds) at the top of each item; older
        // releases kept them inside "time".
        const auto firstPresent = [&](const QString &key, const QString &fallback) {
            // Looks at the top of the item, then inside "time", then at the longer key. For {
            // "time": { "created": 1700000000000 } } the middle step answers, and date() turns the
            // milliseconds into the right moment.
            if (item.contains(key))
                return item.value(key);
            return time.contains(key) ? time.value(key) : item.value(fallback);
        };
        const QJsonValue creation
            = firstPresent(QStringLiteral("created"), QStringLiteral("createdAt"));
        const QJsonValue update
            = firstPresent(QStringLiteral("updated"), QStringLiteral("updatedAt"));
        const auto created = date(creation);
        session.createdAt = created.value_or(distantPast());
        session.updatedAt = date(update).value_or(created.value_or(distantPast()));
        // No activity is read from this listing, so these sessions never escape the age limit in
        // complete().
        session.activity = ExternalSessionActivity::recent;
        session.sourceLabel = QStringLiteral("OpenCode \u00B7 GLM");
        sessions.append(session);
    }
    return sessions;
}

// ---------------------------------------------------------------------------------------
// Listings

ExternalSessionCatalog::RunResult ExternalSessionCatalog::run(const QString &executable,
    const QStringList &arguments, const QString &currentDirectory,
    const QProcessEnvironment &environment) const
{
    // Blocks the calling thread until the command ends or the time limit passes, so the listings
    // call it from pool jobs. Callers look at timedOut first and then at status; output is a
    // listing only when the status is 0.
    platform::ChildProcess::Options options;
    options.program = executable;
    options.arguments = arguments;
    options.workingDirectory = currentDirectory;
    options.environment = environment;
    // Puts error messages into the same text as the listing, so that discoverOpenCode can show why
    // a command failed.
    options.mergeStderr = true;
    // A listing that never ends would hold the scan, and every later scan, for good.
    const platform::ChildProcess::RunResult result
        = platform::ChildProcess::run(options, m_options.runTimeoutMs);
    RunResult outcome;
    if (!result.started) {
        outcome.output = result.errorString;
        return outcome;
    }
    if (result.timedOut) {
        outcome.timedOut = true;
        return outcome;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    outcome.output = decoder.decode(result.standardOutput);
    // Output that is not valid UTF-8 is thrown away whole, so parsers never see replacement
    // characters. The status is still set below, so after a successful exit this reads as an empty
    // listing.
    if (decoder.hasError())
        outcome.output.clear();
    // The exit code means nothing after a crash; -1 makes the callers' test against 0 treat a
    // crash as a failure.
    outcome.status = result.crashed ? -1 : result.exitCode;
    return outcome;
}

// Walks the project folders under the Grok home and runs the list command once in each project's
// workspace, one after another, so the time limit applies per project and not to the whole walk. A
// project that fails is left out without an error, and a missing sessions folder gives an empty
// result.
ExternalSessionCatalog::Sessions ExternalSessionCatalog::discoverGrok(
    const QString &executable) const
{
    const QString home = homePath();
    const QProcessEnvironment environment
        = agents::GrokLocator::augmentedEnvironment(baseEnvironment(), home);
    const QString grokHome = environment.contains(QStringLiteral("GROK_HOME"))
        ? agents::GrokLocator::expandTilde(environment.value(QStringLiteral("GROK_HOME")), home)
        : QDir(home).filePath(QStringLiteral(".grok"));
    const QDir sessionsDir(QDir(grokHome).filePath(QStringLiteral("sessions")));

    Sessions result;
    const QFileInfoList projects
        = sessionsDir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &project : projects) {
        if (!project.isDir())
            continue;
        QFile cwdFile(QDir(project.filePath()).filePath(QStringLiteral(".cwd")));
        QString cwd;
        if (cwdFile.open(QIODevice::ReadOnly))
            cwd = QString::fromUtf8(cwdFile.readAll());
        QString path;
        // Without a usable ".cwd" file the folder's own name is taken as the percent-encoded path:
        // "%2Fwork%2Fapp" becomes "/work/app".
        if (cwd.isEmpty())
            path = QUrl::fromPercentEncoding(project.fileName().toUtf8());
        else
            path = cwd.trimmed();
        // The path becomes the working directory of the command and the workspace of the sessions
        // found, so it has to be absolute and still exist.
        if (!path.startsWith(QLatin1Char('/')) || !QFileInfo(path).isDir())
            continue;

        QHash<QString, QDateTime> modificationDates;
        const QFileInfoList sessionDirs
            = QDir(project.filePath())
                  .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
        // The folder name serves as the session id, which is how parseGrokList looks the time up.
        for (const QFileInfo &sessionDir : sessionDirs) {
            const QDateTime modified = sessionDir.lastModified();
            if (modified.isValid())
                modificationDates.insert(sessionDir.fileName(), modified.toUTC());
        }
        const RunResult listing = run(executable,
            { QStringLiteral("sessions"), QStringLiteral("list"), QStringLiteral("--limit"),
                QStringLiteral("100") },
            path, environment);
        if (listing.timedOut || listing.status != 0)
            continue;
        result.append(parseGrokList(listing.output, path, modificationDates));
    }
    return result;
}

// Holds one conversation with the app server: initialize, the "initialized" notice, the loaded
// ids, then the threads page by page. The order matters, as the handshake comes before other
// requests. A failure at any step returns nullopt, and pages already read are dropped with it.
std::optional<ExternalSessionCatalog::Sessions> ExternalSessionCatalog::discoverCodex(
    const QString &executable, ExternalSessionCatalogError *error) const
{
    QString startError;
    const auto probe = JSONLineRPCProbe::start(executable, { QStringLiteral("app-server") },
        homePath(), agents::CodexLocator::subscriptionEnvironment(baseEnvironment()), &startError,
        m_options.requestTimeoutMs);
    if (!probe) {
        if (error)
            *error = ExternalSessionCatalogError::other(startError);
        return std::nullopt;
    }
    probe->setClock(m_options.requestClock);
    // The probe closes itself on every path when it goes out of scope.
    const QJsonObject initialize {
        { QStringLiteral("clientInfo"),
            QJsonObject { { QStringLiteral("name"), QStringLiteral("kestrove-session-inbox") },
                { QStringLiteral("title"), QStringLiteral("kestrove") },
                { QStringLiteral("version"), QStringLiteral("1") } } },
        { QStringLiteral("capabilities"),
            QJsonObject { { QStringLiteral("experimentalApi"), true } } }
    };
    if (!probe->request(QStringLiteral("initialize"), initialize, error))
        return std::nullopt;
    QString writeError;
    // A JSON-RPC notification carries no id and gets no answer, so it is written directly;
    // request() would wait for a reply.
    if (!probe->write(QJsonObject { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
                          { QStringLiteral("method"), QStringLiteral("initialized") } },
            &writeError)) {
        if (error)
            *error = ExternalSessionCatalogError::other(writeError);
        return std::nullopt;
    }
    const auto loaded = probe->request(QStringLiteral("thread/loaded/list"), QJsonObject {}, error);
    if (!loaded)
        return std::nullopt;
    QSet<QString> loadedIDs;
    for (const QJsonValue &id : loaded->value(QStringLiteral("data")).toArray()) {
        if (id.isString())
            loadedIDs.insert(id.toString());
    }

    QList<QJsonObject> threads;
    std::optional<QString> cursor;
    do {
        // Newest first, so that the limit on the number of threads cuts off the oldest ones.
        QJsonObject params { { QStringLiteral("limit"), 100 },
            { QStringLiteral("sortKey"), QStringLiteral("updated_at") },
            { QStringLiteral("sortDirection"), QStringLiteral("desc") },
            { QStringLiteral("sourceKinds"),
                QJsonArray { QStringLiteral("cli"), QStringLiteral("vscode"),
                    QStringLiteral("exec"), QStringLiteral("appServer") } },
            { QStringLiteral("archived"), false } };
        if (cursor)
            params.insert(QStringLiteral("cursor"), *cursor);
        const auto page = probe->request(QStringLiteral("thread/list"), params, error);
        if (!page)
            return std::nullopt;
        threads.append(objectsOf(page->value(QStringLiteral("data"))));
        const QJsonValue next = page->value(QStringLiteral("nextCursor"));
        // A missing or null cursor marks the last page.
        if (!next.isString())
            break;
        cursor = next.toString();
    } while (threads.size() < 500);
    // The limit is tested only after a page has been added, so the list may pass 500: with 450
    // threads so far, a further page of 100 gives 550.
    return parseCodexThreads(threads, loadedIDs);
}

// Asks an ACP server for its sessions with a single request after the handshake; no further pages
// are fetched. An answer with neither a "sessions" nor a "data" list of objects counts as an empty
// listing, not as a failure.
std::optional<ExternalSessionCatalog::Sessions> ExternalSessionCatalog::discoverKimi(
    const QString &executable, ExternalSessionCatalogError *error) const
{
    QString startError;
    const QString home = homePath();
    const auto probe = JSONLineRPCProbe::start(executable, { QStringLiteral("acp") }, home,
        agents::KimiLocator::subscriptionEnvironment(baseEnvironment(), home), &startError,
        m_options.requestTimeoutMs);
    if (!probe) {
        if (error)
            *error = ExternalSessionCatalogError::other(startError);
        return std::nullopt;
    }
    probe->setClock(m_options.requestClock);
    // Declares that this client offers neither file access nor a terminal, so the agent should not
    // call back for them. The conversation only reads a list.
    const QJsonObject initialize { { QStringLiteral("protocolVersion"), 1 },
        { QStringLiteral("clientCapabilities"),
            QJsonObject { { QStringLiteral("fs"),
                              QJsonObject { { QStringLiteral("readTextFile"), false },
                                  { QStringLiteral("writeTextFile"), false } } },
                { QStringLiteral("terminal"), false } } },
        { QStringLiteral("clientInfo"),
            QJsonObject { { QStringLiteral("name"), QStringLiteral("kestrove-session-inbox") },
                { QStringLiteral("version"), QStringLiteral("1") } } } };
    if (!probe->request(QStringLiteral("initialize"), initialize, error))
        return std::nullopt;
    const auto listed = probe->request(QStringLiteral("session/list"), QJsonObject {}, error);
    if (!listed)
        return std::nullopt;
    QList<QJsonObject> items;
    if (auto sessions = objectList(listed->value(QStringLiteral("sessions"))))
        items = *sessions;
    else if (auto data = objectList(listed->value(QStringLiteral("data"))))
        items = *data;
    return parseACPSessions(items, AgentProvider::kimi, QStringLiteral("Kimi Code"));
}

// Runs one command and maps its outcomes to errors: a timeout, a non-zero exit with the printed
// text, or output that is not JSON. The timeout is tested first because run() returns before
// setting status or output in that case.
std::optional<ExternalSessionCatalog::Sessions> ExternalSessionCatalog::discoverOpenCode(
    const QString &executable, ExternalSessionCatalogError *error) const
{
    const QString home = homePath();
    const RunResult listing = run(executable,
        { QStringLiteral("session"), QStringLiteral("list"), QStringLiteral("--format"),
            QStringLiteral("json"), QStringLiteral("--max-count"), QStringLiteral("100") },
        home, agents::OpenCodeLocator::subscriptionEnvironment(baseEnvironment(), home));
    if (listing.timedOut) {
        if (error)
            *error = ExternalSessionCatalogError::timedOut();
        return std::nullopt;
    }
    if (listing.status != 0) {
        if (error)
            *error = ExternalSessionCatalogError::commandFailed(listing.output);
        return std::nullopt;
    }
    QString parseError;
    auto sessions = parseOpenCode(listing.output.toUtf8(), &parseError);
    if (!sessions && error)
        *error = ExternalSessionCatalogError::other(parseError);
    return sessions;
}

// ---------------------------------------------------------------------------------------
// The scan

ExternalSessionScanResult ExternalSessionCatalog::complete(Sessions sessions,
    QMap<AgentProvider, ExternalSessionDiscoveryReport> reports, const QDateTime &now)
{
    // Sessions last updated before this moment are dropped unless active; one updated exactly at
    // it stays. This is also where recent or idle sessions with an unknown update time disappear.
    const QDateTime cutOff = now.addSecs(-kCutOffSeconds);
    // Maps a session id to its position in kept. The positions hold because entries are only
    // appended or replaced in place until the sort, after which the map is no longer used.
    QHash<QString, qsizetype> byKey;
    Sessions kept;
    for (Session session : sessions) {
        if (session.activity != ExternalSessionActivity::active && session.updatedAt < cutOff)
            continue;
        // A relative path would resolve against our own working folder, which says nothing
        // about where the session ran.
        if (!session.workspacePath.startsWith(QLatin1Char('/')))
            continue;
        // Brings different spellings of a folder together: "/work/app/../app/" becomes
        // "/work/app".
        session.workspacePath = QDir::cleanPath(session.workspacePath);
        // A session whose folder has since been deleted or moved is left out.
        if (!QFileInfo(session.workspacePath).isDir())
            continue;
        const QString key = session.id();
        const auto found = byKey.constFind(key);
        if (found != byKey.constEnd()) {
            // Of two sessions with the same id the later update wins, and on a tie the first one
            // stays. Replacing in place keeps the stored position valid.
            if (kept.at(*found).updatedAt >= session.updatedAt)
                continue;
            kept[*found] = session;
            continue;
        }
        byKey.insert(key, kept.size());
        kept.append(session);
    }
    // Newest first. Equal times keep their order of arrival, which between providers depends on
    // which listing finished first.
    std::stable_sort(kept.begin(), kept.end(),
        [](const Session &a, const Session &b) { return a.updatedAt > b.updatedAt; });
    for (const AgentProvider provider :
        { AgentProvider::grok, AgentProvider::codex, AgentProvider::kimi, AgentProvider::glm }) {
        auto report = reports.find(provider);
        if (report == reports.end()
            || report->state.kind != ExternalSessionDiscoveryState::Kind::available)
            continue;
        // The count reported so far is the number parsed, before filtering. If 12 were found, 5
        // were too old and 1 was a duplicate, it becomes 6 here. Failed and unavailable reports
        // are left as they are.
        report->state.count = std::count_if(kept.cbegin(), kept.cend(),
            [provider](const Session &s) { return s.provider == provider; });
    }
    return { kept, reports };
}

// Returns without waiting for the listings. The completion is called at most once, and not at all
// if the context is gone when the scan ends.
void ExternalSessionCatalog::discover(
    const ExternalSessionExecutables &executables, QObject *context, Completion completion) const
{
    // State shared by the pool jobs. Each holds a shared_ptr to it, so it outlives discover() and
    // goes away with the last job or posted call. sessions and reports are touched only under
    // lock.
    struct Scan
    {
        QMutex lock;
        Sessions sessions;
        QMap<AgentProvider, ExternalSessionDiscoveryReport> reports;
        // Starts at 1 for discover() itself, so a quick first listing cannot bring it to 0 before
        // the others are scheduled. With three listings it climbs to 4 if none has finished yet.
        std::atomic<int> pending { 1 };
        QPointer<QObject> context;
        Completion completion;

        // Takes the mutex itself, and QMutex is not recursive, so a caller must not already hold
        // it.
        void report(AgentProvider provider, const ExternalSessionDiscoveryState &state)
        {
            QMutexLocker locked(&lock);
            reports.insert(provider, { provider, state });
        }
        void leave(const std::shared_ptr<Scan> &self)
        {
            // Exactly one caller sees the count reach 0, and that one finishes the scan. It runs
            // on a pool thread, which keeps the folder checks in complete() off the caller's
            // thread.
            if (--pending != 0)
                return;
            QMutexLocker locked(&lock);
            auto result = complete(sessions, reports, platform::Clock::shared()->now());
            locked.unlock();
            if (!context)
                return;
            auto done = std::move(completion);
            platform::postTo(context.data(), [self, done, result] { done(result); });
        }
    };
    auto scan = std::make_shared<Scan>();
    scan->context = context;
    scan->completion = std::move(completion);

    using State = ExternalSessionDiscoveryState;
    // The jobs carry a copy, so they do not depend on this object still existing when they run.
    const ExternalSessionCatalog catalog = *this;
    auto schedule
        = [&](AgentProvider provider, const QString &unavailable,
              const std::optional<QString> &executable,
              std::function<std::optional<Sessions>(const QString &, ExternalSessionCatalogError *)>
                  operation) {
              // A tool that is not installed gets its report at once and adds nothing to the
              // count, so nothing waits for it.
              if (!executable) {
                  scan->report(provider, State::unavailable(unavailable));
                  return;
              }
              // Has to come before the start: a job that ran first could otherwise bring the count
              // to 0 and end the scan early.
              ++scan->pending;
              QThreadPool::globalInstance()->start([scan, provider, operation, path = *executable] {
                  ExternalSessionCatalogError error;
                  const auto found = operation(path, &error);
                  // An engaged but empty list is a success with no sessions; only nullopt is
                  // reported as a failure.
                  if (found) {
                      {
                          // The inner block releases the mutex before report() locks it again;
                          // without it the job would block itself.
                          QMutexLocker locked(&scan->lock);
                          scan->sessions.append(*found);
                      }
                      scan->report(provider, State::available(found->size()));
                  } else {
                      scan->report(provider, State::failed(error.description()));
                  }
                  // Comes last on both paths, after the sessions and the report are stored.
                  // Leaving earlier could let the scan finish without them, and not leaving would
                  // keep it from ever finishing.
                  scan->leave(scan);
              });
          };
    // The error argument goes unused because discoverGrok has no failure result, so this provider
    // is reported as either unavailable or available, possibly with 0 sessions.
    schedule(AgentProvider::grok, QStringLiteral("Install Grok Build to discover its sessions."),
        executables.grok, [catalog](const QString &path, ExternalSessionCatalogError *) {
            return std::optional<Sessions>(catalog.discoverGrok(path));
        });
    schedule(AgentProvider::codex, QStringLiteral("Install Codex to discover its tasks."),
        executables.codex, [catalog](const QString &path, ExternalSessionCatalogError *error) {
            return catalog.discoverCodex(path, error);
        });
    schedule(AgentProvider::kimi, QStringLiteral("Install Kimi Code to discover its sessions."),
        executables.kimi, [catalog](const QString &path, ExternalSessionCatalogError *error) {
            return catalog.discoverKimi(path, error);
        });
    schedule(AgentProvider::glm, QStringLiteral("Install OpenCode to discover GLM sessions."),
        executables.openCode, [catalog](const QString &path, ExternalSessionCatalogError *error) {
            return catalog.discoverOpenCode(path, error);
        });
    // The last three providers are never listed, so their reports are written here directly. Other
    // jobs may already be running, which is why these also go through the locking report(), and
    // they must be in place before discover() gives up its own share of the count.
    scan->report(AgentProvider::claude,
        executables.claude ? State::resumeOnly(QStringLiteral(
            "Claude supports resume by ID but has no stable session-list interface."))
                           : State::unavailable(QStringLiteral(
                               "Install Claude Code to resume its sessions by ID.")));
    scan->report(AgentProvider::local,
        State::resumeOnly(QStringLiteral(
            "Local-model tasks already live in kestrove; there is no shared external catalog.")));
    scan->report(AgentProvider::tasklet,
        State::resumeOnly(
            QStringLiteral("Tasklet workflows do not expose a compatible local session catalog.")));
    // The scan's own share of the count: with no listing started, the scan completes on a
    // worker thread now.
    QThreadPool::globalInstance()->start([scan] { scan->leave(scan); });
}

} // namespace kestrove::providers
