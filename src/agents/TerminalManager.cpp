/*
 * Starts commands described by JSON parameters and keeps each running one under a generated id.
 * Creation reads the parameters, resolves the program against the final folder and environment,
 * starts a terminal object and records it only once it has started; later calls find it by that
 * id. The table holds guarded pointers while the manager is the terminals' QObject parent, so an
 * entry whose object is already destroyed reads as an unknown id.
 */
#include "agents/TerminalManager.h"

#include "agents/ManagedTerminal.h"
#include "model/JsonCoding.h"
#include "model/Uuid.h"
#include "platform/ChildProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace kestrove::agents {

namespace {

ACPClientError unknownTerminal(const QString &id)
{
    return ACPClientError::invalidRequest(QStringLiteral("Unknown terminal: ") + id);
}

// The command is looked up on the PATH the child will have and started directly, so a
// command beginning with "-" or holding "=" is never read as an option or an assignment.
// A name with a "/" is taken relative to the command's own folder.
QString resolveProgram(
    const QString &command, const QString &workingDirectory, const QProcessEnvironment &environment)
{
    // With working directory "/p", "bin/tool" becomes "/p/bin/tool", while an absolute command
    // keeps its path. An empty result means nothing runnable was found, which create() turns into
    // an error.
    if (command.contains(QLatin1Char('/'))) {
        const QFileInfo info(QDir(workingDirectory).absoluteFilePath(command));
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return platform::ChildProcess::findExecutable(command, environment);
}

} // namespace

TerminalManager::TerminalManager(
    QString projectPath, QProcessEnvironment baseEnvironment, QObject *parent)
    : QObject(parent)
    , m_projectPath(std::move(projectPath))
    , m_baseEnvironment(std::move(baseEnvironment))
{
}

TerminalManager::~TerminalManager()
{
    // Runs while the table still exists and before the QObject base deletes the child terminals.
    releaseAll();
}

ACPResult<QString> TerminalManager::create(const QJsonObject &params)
{
    const QJsonValue commandValue = params.value(QStringLiteral("command"));
    const QString command = commandValue.isString() ? commandValue.toString() : QString();
    if (command.isEmpty())
        return ACPClientError::invalidRequest(QStringLiteral("terminal/create is missing command"));

    const QString id = model::uuidText(model::newUuid());

    QStringList arguments;
    const QJsonValue argsValue = params.value(QStringLiteral("args"));
    if (argsValue.isArray()) {
        const QJsonArray args = argsValue.toArray();
        const bool allText = std::all_of(
            args.begin(), args.end(), [](const QJsonValue &v) { return v.isString(); });
        // All or nothing: ["-l", 3] passes no arguments at all, not just "-l".
        if (allText) {
            for (const QJsonValue &v : args)
                arguments.append(v.toString());
        }
    }

    // With no folder of its own the command runs in the project, and a relative folder is
    // taken inside the project, never in whatever folder the application started in.
    QString workingDirectory = m_projectPath;
    const QJsonValue cwdValue = params.value(QStringLiteral("cwd"));
    // An absolute folder is used as it stands; with project "/p", "sub" gives "/p/sub".
    if (cwdValue.isString() && !cwdValue.toString().isEmpty())
        workingDirectory = QDir(m_projectPath).absoluteFilePath(cwdValue.toString());

    QProcessEnvironment environment = m_baseEnvironment;
    const QJsonValue envValue = params.value(QStringLiteral("env"));
    if (envValue.isArray()) {
        const QJsonArray entries = envValue.toArray();
        const bool allMaps = std::all_of(
            entries.begin(), entries.end(), [](const QJsonValue &v) { return v.isObject(); });
        // One entry that is not an object discards the whole list, but an object without a text
        // name and value is skipped alone. A repeated name takes its last value, also over the
        // base environment.
        if (allMaps) {
            for (const QJsonValue &entry : entries) {
                const QJsonValue name = entry.toObject().value(QStringLiteral("name"));
                const QJsonValue value = entry.toObject().value(QStringLiteral("value"));
                if (name.isString() && value.isString())
                    environment.insert(name.toString(), value.toString());
            }
        }
    }

    // A limit that is no whole number within 64 bits (1.5, 1e300) counts as absent.
    const qint64 limit = model::wholeNumber(params.value(QStringLiteral("outputByteLimit")))
                             .value_or(kDefaultOutputByteLimit);

    // Must follow the merging above: a PATH given in "env" decides where a bare name is found.
    const QString program = resolveProgram(command, workingDirectory, environment);
    if (program.isEmpty()) {
        return ACPClientError::processFailed(QStringLiteral("Could not run ") + command
            + QStringLiteral(": No such file or directory"));
    }

    auto *terminal = new ManagedTerminal(limit, this);
    if (auto failure
        = terminal->start(command, program, arguments, workingDirectory, environment)) {
        // Not yet in the table, so no id ever leads to a terminal that failed to start.
        delete terminal;
        return *failure;
    }
    m_terminals.insert(id, terminal);
    return id;
}

ACPResult<ManagedTerminal *> TerminalManager::terminal(const QString &id) const
{
    const auto it = m_terminals.constFind(id);
    // A destroyed terminal leaves its entry behind, null, until it is released, and count() still
    // includes it.
    if (it == m_terminals.constEnd() || it->isNull())
        return unknownTerminal(id);
    return it->data();
}

std::optional<ACPClientError> TerminalManager::release(const QString &id)
{
    // Taking the entry out first makes a second release of the same id an error. A missing id
    // yields a null pointer, so one test covers both cases.
    const QPointer<ManagedTerminal> terminal = m_terminals.take(id);
    if (!terminal)
        return unknownTerminal(id);
    terminal->release();
    return std::nullopt;
}

void TerminalManager::releaseAll()
{
    // The table is emptied before the loop, so anything release() sets off that reaches this
    // manager cannot disturb the iteration.
    const auto terminals = std::exchange(m_terminals, {});
    for (const QPointer<ManagedTerminal> &terminal : terminals) {
        if (terminal)
            terminal->release();
    }
}

} // namespace kestrove::agents
