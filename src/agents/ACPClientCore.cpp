/*
 * Drives one child runtime through a JSON-RPC conversation: outgoing requests leave a handler
 * under their number in m_pending, and each parsed stdout line goes to such a handler, to the code
 * serving the agent's own requests, or to the client as a session update. A start is a chain in
 * which each step is sent from the reply to the one before: launch, initialize, session/load or
 * session/new, then provider settings. After construction the work runs on the worker thread, and
 * results cross to the main thread through toClient and completeOnMain. When the process ends or
 * is stopped, it is detached first and the waiting handlers fail afterwards, so a handler that
 * tries to send a follow-up request fails at once instead of waiting.
 */
#include "agents/ACPClientCore.h"

#include "agents/GrokLocator.h"
#include "agents/ManagedTerminal.h"
#include "agents/ProjectFileAccess.h"
#include "agents/TerminalEscapes.h"
#include "agents/TerminalManager.h"
#include "model/JsonCoding.h"
#include "model/PermissionRequest.h"
#include "model/ProviderRegistry.h"
#include "platform/ChildProcess.h"
#include "platform/MainThread.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>

namespace kestrove::agents {

using model::AgentProvider;
using model::GrokPermissionMode;

namespace {

// Used both in the launch options and when a process is retired, so the two places keep the same
// grace.
constexpr int kStopGraceMs = 2000;
// How long the thread of a client being destroyed waits for its stopped runtimes: the
// moment they have to read their last input and end by themselves, then the moment after
// their SIGTERM. One still running then is killed as the thread ends.
constexpr int kShutdownLimitMs = 2 * platform::ChildProcess::kReadGraceMs;

// A missing key and a value of another type both give an empty string. Callers that must tell
// these from a real empty text ask isText first.
QString text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// An empty string counts as text; a missing key does not, because its value is undefined.
bool isText(const QJsonObject &object, const QString &key)
{
    return object.value(key).isString();
}

// All or nothing: one entry that is not an object rejects the whole list, so [{}, 3] gives
// nullopt, while [] gives an empty list. Callers can thus tell a malformed list from an empty one.
std::optional<QList<QJsonObject>> listOfMaps(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> maps;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isObject())
            return std::nullopt;
        maps.append(item.toObject());
    }
    return maps;
}

// The words sent as the value of the "mode" option in configure. The switch has no default, so a
// compiler can warn when an enumerator is added; the last return covers a value outside the
// enumeration.
QString modeValue(GrokPermissionMode mode)
{
    switch (mode) {
    case GrokPermissionMode::ask:
        return QStringLiteral("manual");
    case GrokPermissionMode::auto_:
        return QStringLiteral("auto");
    case GrokPermissionMode::fullAccess:
        return QStringLiteral("yolo");
    }
    return QStringLiteral("manual");
}

// The closure holds its own copy of the completion and the result, because both must outlive the
// caller on this thread. An empty completion is skipped.
template <typename Completion, typename Result>
void completeOnMain(const Completion &completion, Result result)
{
    platform::postToMain([completion, result = std::move(result)] {
        if (completion)
            completion(result);
    });
}

} // namespace

// Hands fn to the main thread with the client as the context of the call. Once shutDown has set
// m_clientGone nothing more is posted, since the client's destructor may already have finished and
// m_client would then dangle.
template <typename Fn> void ACPClientCore::toClient(Fn fn)
{
    if (m_clientGone)
        return;
    ACPClient *client = m_client;
    platform::postTo(client, [client, fn = std::move(fn)] { fn(*client); });
}

// Runs on the thread that creates the client, before moveToThread, so no process or timer is
// started here. value_or evaluates its argument first, so the augmented environment is built even
// when a terminal environment was configured.
ACPClientCore::ACPClientCore(ACPClient::Configuration configuration, ACPClient *client)
    : m_config(std::move(configuration))
    , m_client(client)
{
    m_terminals = new TerminalManager(m_config.workspacePath,
        m_config.terminalEnvironment.value_or(GrokLocator::augmentedEnvironment()), this);
}

// After shutDown this second stop finds m_process already null, so the process is not retired
// twice.
ACPClientCore::~ACPClientCore()
{
    stop();
}

// ---------------------------------------------------------------------------------------
// Transport

std::optional<ACPClientError> ACPClientCore::launch()
{
    // Tested before the start so that a wrong path is reported under the runtime's name instead of
    // as a general process failure.
    const QFileInfo info(m_config.executable);
    if (m_config.executable.isEmpty() || !info.isFile() || !info.isExecutable())
        return ACPClientError::executableMissing(m_config.runtimeName);
    // Resets what an earlier run left: with the flag still set, an unexpected exit of the new
    // process would go unreported, and old stderr text would appear in its exit message.
    m_stopping = false;
    m_errorBuffer.clear();

    // The signals are connected before the process starts, so output or an early exit cannot slip
    // past.
    auto *process = new platform::ChildProcess(this);
    connect(process, &platform::ChildProcess::stdoutLine, this, &ACPClientCore::onStdoutLine);
    connect(process, &platform::ChildProcess::stderrData, this, &ACPClientCore::onStderr);
    // The signal does not say which message was lost, so every waiting request fails rather than
    // one of them waiting for an answer that cannot come.
    connect(process, &platform::ChildProcess::writeFailed, this,
        [this](const QString &error) { failPending(ACPClientError::processFailed(error)); });
    // The lambda carries the process pointer so that onFinished can compare it with the current
    // one.
    connect(process, &platform::ChildProcess::finished, this,
        [this, process](int exitCode, bool) { onFinished(process, exitCode); });
    // The dropped line may have been the reply to any of the waiting requests, and its id was
    // never read, so all of them fail.
    connect(process, &platform::ChildProcess::lineTooLong, this, [this] {
        failPending(ACPClientError::invalidResponse(oversizedLineMessage(m_config.runtimeName)));
    });

    platform::ChildProcess::Options options;
    options.program = m_config.executable;
    options.arguments = m_config.processArguments;
    options.workingDirectory = m_config.workspacePath;
    options.environment = m_config.processEnvironment;
    // The protocol puts one JSON object on each line, so onStdoutLine relies on getting whole
    // lines.
    options.splitStdoutLines = true;
    options.maxLineBytes = kMaxRuntimeLineBytes;
    // Requests and answers are written for as long as the process lives, so its input must not
    // close after the start.
    options.keepStdinOpen = true;
    options.terminateGraceMs = kStopGraceMs;
    if (!process->start(options)) {
        // The reason is copied out before the object that holds it is deleted.
        const QString reason = process->errorString();
        delete process;
        return ACPClientError::processFailed(reason);
    }
    // Set only after a successful start, because sendRequest and write take a non-null m_process
    // to mean that there is a runtime to talk to.
    m_process = process;
    return std::nullopt;
}

// Sends a call and keeps its handler until the reply with the same id arrives in handleMessage or
// failPending ends it. Without a process the handler runs before this returns, so callers must be
// ready for an immediate answer.
void ACPClientCore::sendRequest(const QString &method, const QJsonObject &params, Reply completion)
{
    if (!m_process) {
        // Nothing would ever answer: not launched, stopped, or the runtime has ended.
        completion(ACPClientError::disconnected());
        return;
    }
    const qint64 id = m_nextRequestID++;
    // Stored before the write, because a write that fails calls failPending straight away and that
    // must find this entry.
    m_pending.insert(id, std::move(completion));
    write(QJsonObject { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
        { QStringLiteral("id"), id }, { QStringLiteral("method"), method },
        { QStringLiteral("params"), params } });
}

// Carries no id, so no reply will come and nothing is entered in m_pending.
void ACPClientCore::sendNotification(const QString &method, const QJsonObject &params)
{
    write(QJsonObject { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
        { QStringLiteral("method"), method }, { QStringLiteral("params"), params } });
}

// The id is taken as a JSON value, not as a number, so it can go back in the form in which the
// agent sent it.
void ACPClientCore::sendResponse(const QJsonValue &id, const QJsonObject &result)
{
    write(QJsonObject { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
        { QStringLiteral("id"), id }, { QStringLiteral("result"), result } });
}

// A response holds either a result or an error, so this one leaves out the result member.
void ACPClientCore::sendError(const QJsonValue &id, int code, const QString &message)
{
    write(QJsonObject { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
        { QStringLiteral("id"), id },
        { QStringLiteral("error"),
            QJsonObject {
                { QStringLiteral("code"), code }, { QStringLiteral("message"), message } } } });
}

// Without a process the message is dropped silently. That is acceptable for notifications and
// responses; sendRequest checks for the process itself, because its handler would otherwise never
// run.
void ACPClientCore::write(const QJsonObject &message)
{
    if (!m_process)
        return;
    // Compact JSON escapes line breaks inside strings, so the newline added here is the only one
    // and marks the end of the message.
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    // A write refused by a live process reports the write error; if the process has already ended,
    // the failure is reported as a disconnection.
    if (!m_process->write(bytes))
        failPending(m_process->isRunning() ? ACPClientError::processFailed(m_process->writeError())
                                           : ACPClientError::disconnected());
}

// The table is emptied before any handler runs, because a handler may send again: a failed
// session/load opens a new session, which inserts into m_pending. Looping over the live table
// would mix that new request with the failed ones.
void ACPClientCore::failPending(const ACPClientError &error)
{
    const auto pending = std::exchange(m_pending, {});
    for (const Reply &completion : pending)
        completion(error);
}

// A line that is not a JSON object, such as plain log text on stdout or a top-level array, is
// skipped and leaves the waiting requests untouched.
void ACPClientCore::onStdoutLine(const QByteArray &line)
{
    if (line.isEmpty())
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return;
    handleMessage(document.object());
}

void ACPClientCore::onStderr(const QByteArray &chunk)
{
    // Each chunk is decoded by itself, with no bytes carried over to the next. The error flag
    // means something only after the decoding, which is why it is read below.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = withoutTerminalEscapes(decoder(chunk));
    if (decoder.hasError() || decoded.isEmpty())
        return;
    // Kept as well as forwarded, because onFinished uses this text to explain an unexpected exit.
    m_errorBuffer.append(decoded);
    toClient([decoded](ACPClient &client) {
        if (client.onLog)
            client.onLog(decoded);
    });
}

void ACPClientCore::onFinished(platform::ChildProcess *process, int exitCode)
{
    // Only the current process may end the conversation; a finish from any other must not detach
    // its successor.
    if (process != m_process)
        return;
    const bool wasStopping = m_stopping;
    // Detached before the handlers fail, so one that sends a follow-up request gets the
    // disconnected error at once.
    detachProcess();
    failPending(ACPClientError::disconnected());
    if (wasStopping)
        return;
    // What the runtime wrote to stderr is the best explanation; if there is none, the text is
    // built from the status, for example "Grok exited with status 1."
    QString message = m_errorBuffer.text().trimmed();
    if (message.isEmpty()) {
        message = m_config.runtimeName + QStringLiteral(" exited with status ")
            + QString::number(exitCode) + QLatin1Char('.');
    }
    // m_stopped is read on the main thread when the call runs, so a stop made there after the exit
    // but before this delivery still suppresses the report.
    toClient([message](ACPClient &client) {
        if (!client.m_stopped && client.onUnexpectedTermination)
            client.onUnexpectedTermination(message);
    });
}

// Gives up the current process without waiting for it. m_process is cleared first, so requests
// fail and other messages are dropped from here on, and a second call does nothing. The object is
// still a child of this one, which is how shutDown finds runtimes that are still ending.
void ACPClientCore::detachProcess()
{
    platform::ChildProcess *process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    // Late output and the finish signal must not reach this object any more, since a new process
    // may have taken its place.
    process->disconnect(this);
    // What the runtime was told last (a cancel, a permission answer) reaches it before its
    // stdin closes and it is signalled: this thread's loop writes it, and a shutdown keeps
    // the loop running until the runtime has ended or had its moment.
    process->retire(kStopGraceMs);
}

// Sorts a message by its members: a numeric id without a method is a reply to us, a numeric id
// with a method is a request from the agent, and what remains is treated as a notification if it
// names a method.
void ACPClientCore::handleMessage(const QJsonObject &message)
{
    const QJsonValue idValue = message.value(QStringLiteral("id"));
    const bool numericId = idValue.isDouble();

    if (numericId && !message.contains(QStringLiteral("method"))) {
        // Our ids are whole numbers: a reply under any other number answers nothing.
        const std::optional<qint64> id = model::wholeNumber(idValue);
        // A reply finds its handler once: after the first answer to id 3 the entry is gone, and a
        // second answer to 3 is ignored.
        const auto it = id ? m_pending.find(*id) : m_pending.end();
        if (it == m_pending.end())
            return;
        // The handler is copied and its entry erased before the call, because the handler often
        // sends the next request, and that insertion can invalidate the iterator.
        const Reply completion = it.value();
        m_pending.erase(it);
        const QJsonValue error = message.value(QStringLiteral("error"));
        // An error object decides the outcome even if a result is present too.
        if (error.isObject()) {
            const QJsonValue text = error.toObject().value(QStringLiteral("message"));
            completion(ACPClientError::invalidResponse(text.isString()
                    ? text.toString()
                    : m_config.runtimeName + QStringLiteral(" returned an unknown error.")));
            return;
        }
        // A result that is not an object, such as null, becomes an empty object, so a bare
        // acknowledgement still counts as success.
        const QJsonValue result = message.value(QStringLiteral("result"));
        completion(result.isObject() ? result.toObject() : QJsonObject {});
        return;
    }

    const QJsonValue methodValue = message.value(QStringLiteral("method"));
    if (!methodValue.isString())
        return;
    const QString method = methodValue.toString();
    const QJsonValue paramsValue = message.value(QStringLiteral("params"));
    const QJsonObject params = paramsValue.isObject() ? paramsValue.toObject() : QJsonObject {};

    if (numericId) {
        // The agent's own id goes back as it came (1.5 and 1e300 included), so it can
        // match our answer to its request.
        handleRequest(idValue, method, params);
        return;
    }
    // Updates are passed on as they came; notifications of other kinds are ignored.
    if (method == QLatin1String("session/update")) {
        const QJsonValue update = params.value(QStringLiteral("update"));
        if (!update.isObject())
            return;
        toClient([update = update.toObject()](ACPClient &client) {
            if (client.onSessionUpdate)
                client.onSessionUpdate(update);
        });
    }
}

// ---------------------------------------------------------------------------------------
// Session steps

void ACPClientCore::completeStart(
    const StartCompletion &completion, const ACPResult<AgentStartResult> &result)
{
    // The start steps below end here, which turns their internal error into the client's error
    // type and posts the outcome to the main thread.
    if (const auto *error = std::get_if<ACPClientError>(&result))
        completeOnMain(completion, StartResult(error->toAgentError()));
    else
        completeOnMain(completion, StartResult(std::get<AgentStartResult>(result)));
}

void ACPClientCore::start(
    const std::optional<QString> &existingSessionID, const StartCompletion &completion)
{
    // No request has been sent at this point, so a failed launch ends the start directly.
    if (auto failure = launch()) {
        completeStart(completion, *failure);
        return;
    }
    // The capabilities announced here must match the methods handleRequest serves: an agent told
    // that files and terminals are available will send fs/ and terminal/ requests.
    const QJsonObject params { { QStringLiteral("protocolVersion"), 1 },
        { QStringLiteral("clientCapabilities"),
            QJsonObject { { QStringLiteral("fs"),
                              QJsonObject { { QStringLiteral("readTextFile"), true },
                                  { QStringLiteral("writeTextFile"), true } } },
                { QStringLiteral("terminal"), true } } },
        { QStringLiteral("clientInfo"),
            QJsonObject { { QStringLiteral("name"), QStringLiteral("kestrove") },
                { QStringLiteral("version"), ACPClient::clientVersion() } } } };
    // The handler may capture this because it is kept in m_pending, a member, and so does not
    // outlive the object.
    sendRequest(QStringLiteral("initialize"), params,
        [this, existingSessionID, completion](const ACPResult<QJsonObject> &reply) {
            onInitialized(reply, existingSessionID, completion);
        });
}

void ACPClientCore::onInitialized(const ACPResult<QJsonObject> &reply,
    const std::optional<QString> &existingSessionID, const StartCompletion &completion)
{
    // Without a successful handshake no session is tried.
    if (const auto *error = std::get_if<ACPClientError>(&reply)) {
        completeStart(completion, *error);
        return;
    }
    const QJsonObject result = std::get<QJsonObject>(reply);
    publishModelOptions(result);
    // A missing level yields an empty object and then an undefined value, so an agent that says
    // nothing about loadSession counts as unable to resume.
    const QJsonValue loadSession = result.value(QStringLiteral("agentCapabilities"))
                                       .toObject()
                                       .value(QStringLiteral("loadSession"));
    const bool canResume = loadSession.isBool() && loadSession.toBool();
    // Decided by the provider, not by the agent's reply; configure reads it to choose whether to
    // send settings.
    m_supportsConfigOptions
        = m_config.provider == AgentProvider::kimi || m_config.provider == AgentProvider::glm;

    // Resuming needs both a known id and an agent that can load. Otherwise the start continues
    // with a new session, and its result says that nothing was replayed.
    if (!existingSessionID || !canResume) {
        openNewSession(completion);
        return;
    }
    const QString existing = *existingSessionID;
    // Set before the load is answered, so that a cancel arriving meanwhile has a session to name.
    // If the load fails, the id from session/new takes its place.
    m_sessionId = existing;
    // Posted before the request goes out, so the client hears of the replay ahead of the updates
    // the load produces.
    toClient([](ACPClient &client) {
        if (client.onReplayStarted)
            client.onReplayStarted();
    });
    const QJsonObject params { { QStringLiteral("sessionId"), existing },
        { QStringLiteral("cwd"), m_config.workspacePath },
        { QStringLiteral("mcpServers"), QJsonArray {} } };
    sendRequest(QStringLiteral("session/load"), params,
        [this, existing, completion](const ACPResult<QJsonObject> &loaded) {
            // A failed load does not fail the start: the client is told that the replay failed and
            // a fresh session is opened instead.
            if (const auto *result = std::get_if<QJsonObject>(&loaded)) {
                publishModelOptions(*result);
                configure(existing, true, completion);
                return;
            }
            toClient([](ACPClient &client) {
                if (client.onReplayFailed)
                    client.onReplayFailed();
            });
            openNewSession(completion);
        });
}

void ACPClientCore::openNewSession(const StartCompletion &completion)
{
    QJsonObject params { { QStringLiteral("cwd"), m_config.workspacePath },
        { QStringLiteral("mcpServers"), QJsonArray {} } };
    // The ask mode adds nothing, so the agent keeps its normal behaviour of asking; the other two
    // modes are passed as a flag under _meta.
    if (m_config.permissionMode == GrokPermissionMode::auto_)
        params.insert(
            QStringLiteral("_meta"), QJsonObject { { QStringLiteral("autoMode"), true } });
    else if (m_config.permissionMode == GrokPermissionMode::fullAccess)
        params.insert(
            QStringLiteral("_meta"), QJsonObject { { QStringLiteral("yoloMode"), true } });
    sendRequest(QStringLiteral("session/new"), params,
        [this, completion](const ACPResult<QJsonObject> &reply) {
            if (const auto *error = std::get_if<ACPClientError>(&reply)) {
                completeStart(completion, *error);
                return;
            }
            const QJsonObject result = std::get<QJsonObject>(reply);
            publishModelOptions(result);
            const QJsonValue sessionId = result.value(QStringLiteral("sessionId"));
            // Prompts and cancels must name the session, so a reply without a text id ends the
            // start with an error.
            if (!sessionId.isString()) {
                completeStart(completion,
                    ACPClientError::invalidResponse(
                        m_config.runtimeName + QStringLiteral(" did not return a session ID.")));
                return;
            }
            m_sessionId = sessionId.toString();
            configure(sessionId.toString(), false, completion);
        });
}

void ACPClientCore::configure(
    const QString &sessionId, bool replayed, const StartCompletion &completion)
{
    // Kimi gets two requests in turn, the mode and then the model; GLM gets only the model; other
    // providers finish at once with no further request.
    if (m_config.provider == AgentProvider::kimi && m_supportsConfigOptions) {
        const QJsonObject params { { QStringLiteral("sessionId"), sessionId },
            { QStringLiteral("configId"), QStringLiteral("mode") },
            { QStringLiteral("value"), modeValue(m_config.permissionMode) } };
        // Kimi keeps going whether or not it takes the mode.
        sendRequest(QStringLiteral("session/set_config_option"), params,
            [this, sessionId, replayed, completion](
                const ACPResult<QJsonObject> &) { setModel(sessionId, replayed, completion); });
        return;
    }
    if (m_config.provider == AgentProvider::glm && m_supportsConfigOptions) {
        setModel(sessionId, replayed, completion);
        return;
    }
    completeStart(completion, AgentStartResult { sessionId, replayed });
}

void ACPClientCore::setModel(
    const QString &sessionId, bool replayed, const StartCompletion &completion)
{
    // With no model chosen nothing is sent and the runtime keeps its own choice.
    if (!m_config.model || m_config.model->isEmpty()) {
        completeStart(completion, AgentStartResult { sessionId, replayed });
        return;
    }
    const QJsonObject params { { QStringLiteral("sessionId"), sessionId },
        { QStringLiteral("configId"), QStringLiteral("model") },
        { QStringLiteral("value"), *m_config.model } };
    sendRequest(QStringLiteral("session/set_config_option"), params,
        [this, sessionId, replayed, completion](const ACPResult<QJsonObject> &reply) {
            const auto *error = std::get_if<ACPClientError>(&reply);
            // A refused model is fatal for GLM only. For Kimi the error is passed over and the
            // start still succeeds.
            if (error && m_config.provider == AgentProvider::glm) {
                completeStart(completion, *error);
                return;
            }
            completeStart(completion, AgentStartResult { sessionId, replayed });
        });
}

void ACPClientCore::publishModelOptions(const QJsonObject &result)
{
    // Called with the replies to initialize, session/load and session/new. Where a reply has no
    // usable model list nothing is posted, so the client is not handed an empty one.
    if (m_config.provider != AgentProvider::kimi && m_config.provider != AgentProvider::glm)
        return;
    auto options = listOfMaps(result.value(QStringLiteral("configOptions")));
    // The list may stand at the top of the reply or inside its session object; the second place is
    // tried when the first is missing or malformed.
    if (!options) {
        const QJsonValue session = result.value(QStringLiteral("session"));
        if (session.isObject())
            options = listOfMaps(session.toObject().value(QStringLiteral("configOptions")));
    }
    if (!options)
        return;

    // Keys are lowered because the matches below are case-sensitive; "id" is preferred and
    // "configId" used only without it.
    const auto keyOf = [](const QJsonObject &option) {
        if (isText(option, QStringLiteral("id")))
            return text(option, QStringLiteral("id")).toLower();
        return text(option, QStringLiteral("configId")).toLower();
    };
    std::optional<QJsonObject> modelOption;
    std::optional<QJsonObject> effortOption;
    // The first match wins for each kind. The two tests are independent, so a key such as
    // "model_reasoning" could serve as both.
    for (const QJsonObject &option : std::as_const(*options)) {
        const QString key = keyOf(option);
        if (!modelOption && key.contains(QLatin1String("model")))
            modelOption = option;
        if (!effortOption
            && (key == QLatin1String("effort") || key.contains(QLatin1String("reasoning"))))
            effortOption = option;
    }
    if (!modelOption)
        return;
    const auto modelEntries = listOfMaps(modelOption->value(QStringLiteral("options")));
    if (!modelEntries || modelEntries->isEmpty())
        return;

    // The list starts with a default entry, so there is a choice even when the agent reports no
    // effort option. The same list is attached to every model.
    QList<model::ProviderEffortOption> efforts { { QStringLiteral("default"),
        QStringLiteral("Default"),
        QStringLiteral("Use the model's recommended reasoning effort.") } };
    if (effortOption) {
        const auto effortEntries = listOfMaps(effortOption->value(QStringLiteral("options")));
        // A missing or malformed list simply adds no entries; an entry with neither a text "value"
        // nor a text "id" is skipped, as there would be nothing to send back.
        for (const QJsonObject &entry : effortEntries.value_or(QList<QJsonObject> {})) {
            QString id;
            if (isText(entry, QStringLiteral("value")))
                id = text(entry, QStringLiteral("value"));
            else if (isText(entry, QStringLiteral("id")))
                id = text(entry, QStringLiteral("id"));
            else
                continue;
            efforts.append(
                model::ProviderEffortOption::named(id, text(entry, QStringLiteral("description"))));
        }
    }

    // Stays unset if the agent names no current value, and then none of the agent's entries is
    // marked below.
    std::optional<QString> current;
    if (isText(*modelOption, QStringLiteral("currentValue")))
        current = text(*modelOption, QStringLiteral("currentValue"));
    else if (isText(*modelOption, QStringLiteral("value")))
        current = text(*modelOption, QStringLiteral("value"));

    QList<model::ProviderModelOption> models;
    for (const QJsonObject &entry : std::as_const(*modelEntries)) {
        QString id;
        if (isText(entry, QStringLiteral("value")))
            id = text(entry, QStringLiteral("value"));
        else if (isText(entry, QStringLiteral("id")))
            id = text(entry, QStringLiteral("id"));
        else
            continue;
        // The label falls back from "name" to "label" to the id itself: an entry holding only the
        // value "m1" is shown as "m1".
        QString label = id;
        if (isText(entry, QStringLiteral("name")))
            label = text(entry, QStringLiteral("name"));
        else if (isText(entry, QStringLiteral("label")))
            label = text(entry, QStringLiteral("label"));
        const QString detail = isText(entry, QStringLiteral("description"))
            ? text(entry, QStringLiteral("description"))
            : QStringLiteral("Available through ")
                + model::ProviderRegistry::descriptor(m_config.provider).shortLabel
                + QLatin1Char('.');
        // With entries a and b and the current value b, a gets false and b gets true.
        models.append({ id, label, detail, current && *current == id, efforts });
    }
    // Tested before the default entry is added, since a list without usable models would otherwise
    // be published with that entry alone.
    if (models.isEmpty())
        return;
    models.prepend({ QStringLiteral("default"), QStringLiteral("Default"),
        QStringLiteral("Use the provider's recommended model."), true, efforts });
    toClient([models](ACPClient &client) {
        if (client.onModelOptionsUpdate)
            client.onModelOptionsUpdate(models);
    });
}

void ACPClientCore::sendPrompt(const QString &prompt, const PromptCompletion &completion)
{
    // No session means that no start has got far enough. After a stop the id is still set, and it
    // is sendRequest that answers with the disconnected error.
    if (!m_sessionId) {
        completeOnMain(completion, PromptResult(ACPClientError::disconnected().toAgentError()));
        return;
    }
    const QJsonObject params { { QStringLiteral("sessionId"), *m_sessionId },
        { QStringLiteral("prompt"),
            QJsonArray { QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                { QStringLiteral("text"), prompt } } } } };
    // The handler needs only the completion, so it does not capture this. Updates sent before the
    // reply are posted to the main thread ahead of the result.
    sendRequest(QStringLiteral("session/prompt"), params,
        [completion](const ACPResult<QJsonObject> &reply) {
            if (const auto *error = std::get_if<ACPClientError>(&reply))
                completeOnMain(completion, PromptResult(error->toAgentError()));
            else
                completeOnMain(completion, PromptResult(std::get<QJsonObject>(reply)));
        });
}

// Tells the agent to end the turn and then closes its open permission questions. The waiting
// session/prompt handler is left in place, to be finished by the agent's own reply.
void ACPClientCore::cancel()
{
    if (!m_sessionId)
        return;
    sendNotification(QStringLiteral("session/cancel"),
        QJsonObject { { QStringLiteral("sessionId"), *m_sessionId } });
    // Each waiting request still needs an answer, or the agent could stay blocked on it. The set
    // is emptied first, so a late choice by the user finds nothing to answer.
    const auto waiting = std::exchange(m_pendingPermissionIDs, {});
    for (qint64 id : waiting) {
        sendResponse(QJsonValue(id),
            QJsonObject { { QStringLiteral("outcome"),
                QJsonObject { { QStringLiteral("outcome"), QStringLiteral("cancelled") } } } });
    }
}

void ACPClientCore::respondToPermission(qint64 requestID, const QString &optionID)
{
    // Taking the id out of the set makes sure a request is answered once: after 7 has been
    // answered or cancelled, another answer for 7 is dropped.
    if (!m_pendingPermissionIDs.remove(requestID))
        return;
    sendResponse(QJsonValue(requestID),
        QJsonObject { { QStringLiteral("outcome"),
            QJsonObject { { QStringLiteral("outcome"), QStringLiteral("selected") },
                { QStringLiteral("optionId"), optionID } } } });
}

// The process is detached before the handlers fail. If a session/load is waiting, its handler
// calls openNewSession, which finds no process and ends the start with the disconnected error; in
// the reverse order it would write a new request to a runtime that is being stopped.
void ACPClientCore::stop()
{
    m_stopping = true;
    m_terminals->releaseAll();
    detachProcess();
    failPending(ACPClientError::disconnected());
}

void ACPClientCore::shutDown()
{
    // Set before stop, so nothing done from here on posts to the client. Completions go through
    // completeOnMain, which does not use the client, and are still delivered.
    m_clientGone = true;
    stop();
    // Queued rather than run in place: the client's destructor blocks until shutDown returns and
    // must not wait for the runtimes as well.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Deleting a process that still runs kills its group at once, so the thread
            // goes on while the stopped runtimes read what they were told last, end by
            // themselves or after their SIGTERM; it ends once they all have, or at the
            // limit. Its loop keeps running meanwhile: that is what sends the SIGTERM.
            const auto quitWhenAllEnded = [this] {
                // Direct children include runtimes retired by earlier stops, not just the last
                // one; processes deeper in the object tree are not waited for.
                const auto processes
                    = findChildren<platform::ChildProcess *>(Qt::FindDirectChildrenOnly);
                if (std::none_of(processes.begin(), processes.end(),
                        [](const platform::ChildProcess *process) { return process->isRunning(); }))
                    thread()->quit();
            };
            for (platform::ChildProcess *process :
                findChildren<platform::ChildProcess *>(Qt::FindDirectChildrenOnly))
                connect(process, &platform::ChildProcess::finished, this, quitWhenAllEnded);
            // Quitting ends the thread's loop, and the thread's finished signal then has this
            // object deleted along with the processes it still owns.
            QTimer::singleShot(kShutdownLimitMs, this, [this] { thread()->quit(); });
            // Checked once right away, because with no process left no finished signal would come
            // and the thread would stay until the limit.
            quitWhenAllEnded();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------
// The agent's requests

void ACPClientCore::handleRequest(
    const QJsonValue &id, const QString &method, const QJsonObject &params)
{
    // Serves one request from the agent. Each branch either leaves a result to be sent at the end
    // or returns because the answer has been sent or will follow later.
    ACPResult<QJsonObject> result = QJsonObject {};
    if (method == QLatin1String("session/request_permission")) {
        handlePermissionRequest(id, params);
        return;
    } else if (method == QLatin1String("fs/read_text_file")) {
        result = ProjectFileAccess::readTextFile(m_config.workspacePath, params);
    } else if (method == QLatin1String("fs/write_text_file")) {
        result = ProjectFileAccess::writeTextFile(m_config.workspacePath, params);
    } else if (method.startsWith(QLatin1String("terminal/"))
        && (method == QLatin1String("terminal/create") || method == QLatin1String("terminal/output")
            || method == QLatin1String("terminal/kill")
            || method == QLatin1String("terminal/release")
            || method == QLatin1String("terminal/wait_for_exit"))) {
        // Set when the terminal will send the answer itself later; replying below as well would
        // answer the same id twice.
        bool answered = false;
        result = handleTerminalRequest(id, method, params, &answered);
        if (answered)
            return;
    } else {
        // Unknown methods get the JSON-RPC "method not found" code, so the agent is not left
        // waiting.
        sendError(id, -32601, QStringLiteral("Unsupported ACP method: ") + method);
        return;
    }
    // Failures of file and terminal requests go back under the JSON-RPC "internal error" code with
    // a readable text.
    if (const auto *error = std::get_if<ACPClientError>(&result))
        sendError(id, -32603, error->localizedDescription());
    else
        sendResponse(id, std::get<QJsonObject>(result));
}

void ACPClientCore::handlePermissionRequest(const QJsonValue &id, const QJsonObject &params)
{
    // Missing or malformed parts of the tool call fall back to general wording, so the user is
    // still asked.
    const QJsonValue toolCallValue = params.value(QStringLiteral("toolCall"));
    const QJsonObject toolCall
        = toolCallValue.isObject() ? toolCallValue.toObject() : QJsonObject {};
    const QString title = isText(toolCall, QStringLiteral("title"))
        ? text(toolCall, QStringLiteral("title"))
        : QStringLiteral("Run a tool");

    QString detail
        = m_config.runtimeName + QStringLiteral(" is requesting permission to continue.");
    // Only an object or array replaces the general sentence, since QJsonDocument can hold nothing
    // else; a rawInput that is a plain string leaves the sentence as it is.
    const QJsonValue rawInput = toolCall.value(QStringLiteral("rawInput"));
    if (rawInput.isObject() || rawInput.isArray()) {
        const QJsonDocument document = rawInput.isObject() ? QJsonDocument(rawInput.toObject())
                                                           : QJsonDocument(rawInput.toArray());
        // QJsonObject keeps its keys sorted, so the pretty form is sorted as well.
        detail = QString::fromUtf8(document.toJson(QJsonDocument::Indented)).trimmed();
    }

    QList<model::PermissionOption> options;
    if (const auto entries = listOfMaps(params.value(QStringLiteral("options")))) {
        for (const QJsonObject &entry : *entries) {
            // Without an id an option could not be sent back, and without a name it could not be
            // shown, so such entries are skipped. One without a kind counts as "allow_once".
            if (!isText(entry, QStringLiteral("optionId"))
                || !isText(entry, QStringLiteral("name")))
                continue;
            const QString kind = isText(entry, QStringLiteral("kind"))
                ? text(entry, QStringLiteral("kind"))
                : QStringLiteral("allow_once");
            options.append(model::PermissionOption { text(entry, QStringLiteral("optionId")),
                text(entry, QStringLiteral("name")), kind });
        }
    }

    // Configure sends GLM no mode option, so its full access is applied here by answering for the
    // user. A lasting permission is preferred to a single one; if neither is offered, the user is
    // asked as usual.
    if (m_config.provider == AgentProvider::glm
        && m_config.permissionMode == GrokPermissionMode::fullAccess) {
        // Returns a pointer into options, so the list must not change while the result is in use.
        const auto pick = [&](const QString &kind) -> const model::PermissionOption * {
            for (const auto &option : options) {
                if (option.kind == kind)
                    return &option;
            }
            return nullptr;
        };
        const model::PermissionOption *chosen = pick(QStringLiteral("allow_always"));
        if (!chosen)
            chosen = pick(QStringLiteral("allow_once"));
        if (chosen) {
            sendResponse(id,
                QJsonObject { { QStringLiteral("outcome"),
                    QJsonObject { { QStringLiteral("outcome"), QStringLiteral("selected") },
                        { QStringLiteral("optionId"), chosen->id } } } });
            return;
        }
    }

    // The user's answer comes back under a whole-number id; a request under any other
    // number could never be answered, so it is refused now rather than left waiting.
    const std::optional<qint64> requestID = model::wholeNumber(id);
    if (!requestID) {
        sendError(id, -32603, QStringLiteral("The permission request id is not a whole number."));
        return;
    }
    // Recorded so that respondToPermission accepts the user's answer and cancel can close the
    // question if none comes.
    m_pendingPermissionIDs.insert(*requestID);
    const model::PermissionRequest request { *requestID, title, detail, options };
    toClient([request](ACPClient &client) {
        if (client.onPermissionRequest)
            client.onPermissionRequest(request);
    });
}

ACPResult<QJsonObject> ACPClientCore::handleTerminalRequest(
    const QJsonValue &id, const QString &method, const QJsonObject &params, bool *answered)
{
    // Handled before the id check, since a terminal being created has no id yet. Errors returned
    // from here are sent by handleRequest.
    if (method == QLatin1String("terminal/create")) {
        const ACPResult<QString> created = m_terminals->create(params);
        if (const auto *error = std::get_if<ACPClientError>(&created))
            return *error;
        return QJsonObject { { QStringLiteral("terminalId"), std::get<QString>(created) } };
    }
    if (!isText(params, QStringLiteral("terminalId")))
        return ACPClientError::invalidRequest(
            QStringLiteral("Terminal request is missing terminalId"));
    const QString terminalId = text(params, QStringLiteral("terminalId"));
    // An unknown id comes back as an error and ends the request before the pointer is used.
    const ACPResult<ManagedTerminal *> found = m_terminals->terminal(terminalId);
    if (const auto *error = std::get_if<ACPClientError>(&found))
        return *error;
    ManagedTerminal *terminal = std::get<ManagedTerminal *>(found);

    if (method == QLatin1String("terminal/output"))
        return terminal->snapshot();
    if (method == QLatin1String("terminal/kill")) {
        terminal->kill();
        return QJsonObject {};
    }
    if (method == QLatin1String("terminal/release")) {
        // An error from the release is passed on to the agent; an empty object confirms success.
        if (auto error = m_terminals->release(terminalId))
            return *error;
        return QJsonObject {};
    }
    // terminal/wait_for_exit: answered when the command ends; others are served meanwhile.
    *answered = true;
    // The callback may run much later, so it holds a guarded pointer that turns null once this
    // object is destroyed, and the status is then dropped.
    QPointer<ACPClientCore> self(this);
    terminal->waitForExit([self, id](const QJsonObject &status) {
        if (self)
            self->sendResponse(id, status);
    });
    // Not sent: the caller sees the answered flag and ignores this value.
    return QJsonObject {};
}

} // namespace kestrove::agents
