/*
 * Drives the Claude Code CLI as a child process that exchanges JSON messages, one object a line,
 * over its standard input and output. start() launches it and sends an initialize control request,
 * sendPrompt() writes a user message, and consumeLine() parses the replies, which handle() routes
 * by type to code that emits updates or settles a waiting completion. Control completions, the
 * single prompt completion and the open permissions are the shared state; failPending() empties
 * all three on a stop, an exit, a failed write or an overlong line. Results and events leave
 * through deliver(), so a turn's updates are posted ahead of its completion.
 */
#include "agents/ClaudeCodeClient.h"

#include "agents/ClaudeLocator.h"
#include "agents/TerminalEscapes.h"
#include "model/AgentProvider.h"
#include "model/JsonCoding.h"
#include "model/PermissionRequest.h"
#include "model/ProviderUsage.h"
#include "model/Uuid.h"
#include "platform/ChildProcess.h"
#include "platform/MainThread.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <limits>

namespace kestrove::agents {

namespace {

Q_LOGGING_CATEGORY(lcClaudeClient, "kestrove.agents.claude")

const QString kNotConnected = QStringLiteral("Claude Code is not connected.");
const QString kBusy = QStringLiteral("Claude Code is already handling a prompt.");
const QString kStopped = QStringLiteral("Claude Code stopped.");
const QString kRejected = QStringLiteral("Claude Code rejected a control request.");
const QString kUnsupported
    = QStringLiteral("kestrove does not support this Claude control request.");
// These ids go out with the options of a permission request and come back in
// respondToPermission(), where kAllowOnce is the one that grants the tool.
const QString kAllowOnce = QStringLiteral("claude-allow-once");
const QString kDeny = QStringLiteral("claude-deny");

// A missing key, a value of another type and an empty string all come back as an empty string.
// Callers that must tell "absent" from "empty" ask hasString() first.
QString stringMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

bool hasString(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).isString();
}

// The text of a write to the runtime that failed, in the system's words.
AgentError writeFailure(const QString &text)
{
    // The code is EPIPE for every write failure, whatever the text says, so callers can recognise
    // the case by domain and code but learn the cause only from the description.
    return AgentError(QStringLiteral("WriteError"), EPIPE, text);
}

// Each text is decoded on its own: one that ends inside a character is not valid.
std::optional<QString> validUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result is turned into a QString, so this assignment has
    // to come before hasError() is asked.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Standard error as a person reads it: valid UTF-8 without terminal escapes.
std::optional<QString> readableStderr(const QByteArray &bytes)
{
    std::optional<QString> text = validUtf8(bytes);
    if (text)
        *text = withoutTerminalEscapes(*text);
    return text;
}

// Bounds how much of an output line that is not a JSON object consumeLine() copies into the log.
constexpr qsizetype kLoggedLineBytes = 4096;

// At most the first `limit` bytes of UTF-8 `bytes`, never ending inside a character.
QByteArray utf8Prefix(const QByteArray &bytes, qsizetype limit)
{
    if (bytes.size() <= limit)
        return bytes;
    // The early return guarantees size > limit, so at(end) is within the array. With limit 4096
    // and a two-byte character at offsets 4095 and 4096, the byte at 4096 is a continuation byte,
    // end drops to 4095, and the cut falls before the whole character.
    qsizetype end = limit;
    // Step back over the continuation bytes (10xxxxxx) of a character the cut would split.
    while (end > 0 && (uchar(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    return bytes.left(end);
}

QString freshUuid()
{
    return model::uuidText(model::newUuid());
}

QString permissionModeArgument(model::GrokPermissionMode mode)
{
    switch (mode) {
    case model::GrokPermissionMode::ask:
        return QStringLiteral("default");
    case model::GrokPermissionMode::auto_:
        return QStringLiteral("auto");
    case model::GrokPermissionMode::fullAccess:
        return QStringLiteral("bypassPermissions");
    }
    // Reached only by a value outside the three enumerators; it gets the same argument as ask, not
    // one that skips the prompts.
    return QStringLiteral("default");
}

// Hands one call to the main thread, after everything posted before it.
template <typename Fn> void deliver(Fn &&fn)
{
    platform::postToMain(std::forward<Fn>(fn));
}

} // namespace

// executableMissing has a fixed text and ignores the message passed in; the other kinds show the
// message as it is. The kind becomes the error's code, so renumbering the enum changes what
// callers compare against.
AgentError ClaudeCodeClientError::make(Kind kind, const QString &message)
{
    const QString text = kind == Kind::executableMissing
        ? QStringLiteral("The Claude Code CLI is not installed.")
        : message;
    return AgentError(domain, int(kind), text);
}

ClaudeCodeClient::ClaudeCodeClient(Configuration configuration)
    : m_config(std::move(configuration))
    , m_context(std::make_unique<QObject>())
    , m_assistantMessageID(freshUuid())
{
}

// stop() fails what is still waiting, so destroying a client completes its callers too. The posted
// calls hold copies of the completions and do not need the client by the time they run.
ClaudeCodeClient::~ClaudeCodeClient()
{
    stop();
}

model::AgentProvider ClaudeCodeClient::provider() const
{
    return model::AgentProvider::claude;
}

// Builds the command line for both launch forms, which differ only in the last argument:
// "--resume=" plus the id for an existing session, "--session-id=" plus the id for a new one. The
// stream-json format in both directions is what consumeLine() and write() rely on, and the stdio
// permission tool goes with the can_use_tool requests that handleControlRequest() answers.
QStringList ClaudeCodeClient::launchArguments(const QString &sessionID, bool resume) const
{
    QStringList arguments { QStringLiteral("--output-format"), QStringLiteral("stream-json"),
        QStringLiteral("--verbose"), QStringLiteral("--input-format"),
        QStringLiteral("stream-json"), QStringLiteral("--include-partial-messages"),
        QStringLiteral("--permission-prompt-tool"), QStringLiteral("stdio"),
        QStringLiteral("--setting-sources=user,project,local"), QStringLiteral("--permission-mode"),
        permissionModeArgument(m_config.permissionMode), QStringLiteral("--model"),
        m_config.model };
    // An unset, empty or "default" effort leaves the flag out, so the CLI applies its own choice;
    // "high" would add "--effort high".
    if (m_config.effort && !m_config.effort->isEmpty()
        && *m_config.effort != QLatin1String("default"))
        arguments << QStringLiteral("--effort") << *m_config.effort;
    arguments << (resume ? QStringLiteral("--resume=") : QStringLiteral("--session-id="))
            + sessionID;
    return arguments;
}

bool ClaudeCodeClient::processRunning() const
{
    return m_process && m_process->isRunning();
}

// Returns an error when the child could not be launched and nullopt when it runs. m_process is
// assigned only after a successful start, so a failed launch never leaves a half-started child
// behind in it.
std::optional<AgentError> ClaudeCodeClient::launchProcess(const QString &sessionID, bool resume)
{
    const QFileInfo info(m_config.executable);
    if (m_config.executable.isEmpty() || !info.isFile() || !info.isExecutable())
        return ClaudeCodeClientError::executableMissing();

    // Both belong to one run: the flag left by an earlier stop() would silence the report of an
    // unexpected exit, and old standard-error text would end up in the new child's exit message.
    m_stopping = false;
    m_errorBuffer.clear();

    platform::ChildProcess::Options options;
    // The path is made absolute because the child gets the workspace as its working directory,
    // against which a relative path could name something else.
    options.program = info.absoluteFilePath();
    options.arguments = launchArguments(sessionID, resume);
    options.workingDirectory = m_config.workspacePath;
    options.environment = ClaudeLocator::subscriptionEnvironment();
    options.splitStdoutLines = true;
    options.maxLineBytes = kMaxRuntimeLineBytes;
    options.keepStdinOpen = true;

    auto process = std::make_unique<platform::ChildProcess>();
    // The connections use m_context as receiver, which lets releaseProcess() cut all of them with
    // one disconnect() call.
    QObject *context = m_context.get();
    QObject::connect(process.get(), &platform::ChildProcess::stdoutLine, context,
        [this](const QByteArray &line) { consumeLine(line); });
    QObject::connect(process.get(), &platform::ChildProcess::stderrData, context,
        [this](const QByteArray &bytes) { consumeStderr(bytes); });
    QObject::connect(process.get(), &platform::ChildProcess::finished, context,
        [this](int exitCode, bool) { processFinished(exitCode); });
    // A write can also fail after write() has returned; this signal then takes the same way out as
    // the direct failure there, so a waiting turn does not hang.
    QObject::connect(process.get(), &platform::ChildProcess::writeFailed, context,
        [this](const QString &error) { failPending(writeFailure(error)); });
    // An overlong line is not delivered to consumeLine(), and it may have been the result the turn
    // waits for, so everything pending is failed here.
    QObject::connect(process.get(), &platform::ChildProcess::lineTooLong, context, [this] {
        failPending(ClaudeCodeClientError::make(ClaudeCodeClientError::Kind::protocolError,
            oversizedLineMessage(QStringLiteral("Claude Code"))));
    });
    if (!process->start(options))
        return ClaudeCodeClientError::make(
            ClaudeCodeClientError::Kind::processFailed, process->errorString());
    m_process = std::move(process);
    return std::nullopt;
}

// Completes in two stages: a launch failure is reported at once, otherwise the completion waits
// for the answer to the initialize request. Both ways go through deliver(), so the completion does
// not run inside this call.
void ClaudeCodeClient::start(
    const std::optional<QString> &existingSessionID, StartCompletion completion)
{
    // An empty stored id cannot name a session to resume; it starts a new one.
    const bool resume = existingSessionID && !existingSessionID->isEmpty();
    // A new session's id is chosen here and passed to the CLI, so it is known before the runtime
    // has said anything. A later init or result message may replace it.
    const QString sessionID = resume ? *existingSessionID : freshUuid().toLower();
    if (auto error = launchProcess(sessionID, resume)) {
        deliver([completion, error = *error] {
            if (completion)
                completion(error);
        });
        return;
    }
    m_sessionID = sessionID;
    QJsonObject initialize { { QStringLiteral("subtype"), QStringLiteral("initialize") },
        { QStringLiteral("hooks"), QJsonValue::Null } };
    // Only success or failure of the answer matters; its body is not read. If the child exits or
    // the write fails first, failPending() calls this same lambda with the error, so the start
    // still completes.
    sendControlRequest(
        initialize, [completion, sessionID, resume](const AgentResult<QJsonObject> &result) {
            if (result.succeeded()) {
                deliver([completion, sessionID, resume] {
                    if (completion)
                        completion(AgentStartResult { sessionID, resume });
                });
            } else {
                deliver([completion, error = result.error()] {
                    if (completion)
                        completion(error);
                });
            }
        });
}

// Starts a turn and returns; the completion is settled later by handleResult() or failPending().
// Prompts are not queued: a second one during a turn is refused with a protocolError and leaves
// the running turn untouched.
void ClaudeCodeClient::sendPrompt(const QString &prompt, PromptCompletion completion)
{
    if (!processRunning() || !m_sessionID) {
        deliver([completion] {
            if (completion)
                completion(ClaudeCodeClientError::make(
                    ClaudeCodeClientError::Kind::disconnected, kNotConnected));
        });
        return;
    }
    if (m_promptCompletion) {
        deliver([completion] {
            if (completion)
                completion(
                    ClaudeCodeClientError::make(ClaudeCodeClientError::Kind::protocolError, kBusy));
        });
        return;
    }
    // A set m_promptCompletion is also the mark of a running turn, so a caller without a
    // completion gets an empty function body in its place. Left null, the turn would look idle: a
    // second prompt would be accepted and handleResult() would ignore the outcome.
    m_promptCompletion = completion ? completion : PromptCompletion([](const PromptResult &) {});
    // One message id covers the whole turn, so its text chunks can be joined by the receiver;
    // thoughts use the same id with a "thought-" prefix.
    m_assistantMessageID = freshUuid();
    // What the last turn left behind must go before the new prompt is written. A stale streamed
    // flag would suppress this turn's complete text blocks in handleAssistant(), and a stale error
    // code would misclassify a later failure in handleResult().
    m_streamedTextThisTurn = false;
    m_streamedThinkingThisTurn = false;
    m_assistantErrorThisTurn.clear();
    m_apiErrorThisTurn.clear();
    // Written last, because a failed write runs failPending() straight away, and that must already
    // find the completion stored above.
    write(QJsonObject {
        { QStringLiteral("type"), QStringLiteral("user") },
        { QStringLiteral("message"),
            QJsonObject { { QStringLiteral("role"), QStringLiteral("user") },
                { QStringLiteral("content"), prompt } } },
        { QStringLiteral("parent_tool_use_id"), QJsonValue::Null },
        { QStringLiteral("session_id"), *m_sessionID },
    });
}

// Asks the runtime to interrupt and then denies every open permission. The prompt completion is
// left in place: the turn still ends through the runtime's result message or through
// failPending().
void ClaudeCodeClient::cancel()
{
    if (!processRunning())
        return;
    sendControlRequest(QJsonObject { { QStringLiteral("subtype"), QStringLiteral("interrupt") } },
        [](const AgentResult<QJsonObject> &) {});
    // The map is emptied before any answer is written. A failed write clears m_permissions through
    // failPending(), which must not happen to the container being looped over, and a late user
    // answer to one of these ids then finds nothing.
    const auto open = std::exchange(m_permissions, {});
    for (const PendingPermission &pending : open)
        sendPermissionResponse(pending, false);
}

// Each request is answered at most once, since its entry is removed before the reply is written.
// An id that was answered, cancelled or failed earlier is only logged.
void ClaudeCodeClient::respondToPermission(qint64 requestID, const QString &optionID)
{
    const auto it = m_permissions.find(requestID);
    if (it == m_permissions.end()) {
        qCDebug(lcClaudeClient) << "ignored an answer to permission" << requestID
                                << "which is not waiting";
        return;
    }
    const PendingPermission pending = it.value();
    m_permissions.erase(it);
    // Anything but the exact allow-once id counts as a denial, including an empty or unknown
    // option.
    sendPermissionResponse(pending, optionID == kAllowOnce);
}

// Releases the child first, so nothing it still reports can mix with the failures sent next. A
// second call finds no process and nothing pending, and does nothing more.
void ClaudeCodeClient::stop()
{
    m_stopping = true;
    releaseProcess();
    failPending(ClaudeCodeClientError::make(ClaudeCodeClientError::Kind::disconnected, kStopped));
}

void ClaudeCodeClient::releaseProcess()
{
    if (!m_process)
        return;
    // release() gives up ownership without deleting, so the child object outlives this client's
    // hold on it and is left to retire().
    platform::ChildProcess *process = m_process.release();
    // From here on nothing the old child reports reaches this client.
    process->disconnect(m_context.get());
    process->retire();
}

void ClaudeCodeClient::write(const QJsonObject &message)
{
    if (!m_process)
        return;
    // Compact JSON has no raw line breaks, as those inside strings are escaped, so the appended
    // newline is the only one and marks the end of the message.
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    // Can settle completions before write() returns. Callers therefore store whatever waits for
    // the reply before they write.
    if (!m_process->write(bytes))
        failPending(writeFailure(m_process->writeError()));
}

void ClaudeCodeClient::log(const QString &text)
{
    // The callback is copied when the event is produced, as in the other emitters, so the posted
    // call does not touch this client and still works if the client is gone by then.
    deliver([cb = onLog, text] {
        if (cb)
            cb(text);
    });
}

void ClaudeCodeClient::consumeStderr(const QByteArray &bytes)
{
    const auto text = readableStderr(bytes);
    if (!text) {
        qCDebug(lcClaudeClient) << "dropped a standard-error chunk that is not UTF-8";
        return;
    }
    // Kept besides being logged, because processFinished() uses the collected text to explain an
    // exit.
    m_errorBuffer.append(*text);
    log(*text);
}

// A line holding a JSON object goes to handle(). Any other line, including valid JSON such as an
// array, is treated as plain output and goes to the log.
void ClaudeCodeClient::consumeLine(const QByteArray &line)
{
    if (line.isEmpty())
        return;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        handle(document.object());
        return;
    }
    // Only the start of a line goes to the log: a runtime printing one endless line must
    // not cost its size again in memory.
    if (const auto text = validUtf8(utf8Prefix(line, kLoggedLineBytes)))
        log(*text + QLatin1Char('\n'));
    else
        qCDebug(lcClaudeClient) << "dropped an output line that is not UTF-8," << line.size()
                                << "bytes";
}

// Types without a branch are dropped with a debug note, so new message kinds from the runtime do
// not disturb a turn.
void ClaudeCodeClient::handle(const QJsonObject &message)
{
    const QString type = stringMember(message, "type");
    if (type == QLatin1String("control_response"))
        handleControlResponse(message);
    else if (type == QLatin1String("control_request"))
        handleControlRequest(message);
    else if (type == QLatin1String("system"))
        handleSystem(message);
    else if (type == QLatin1String("stream_event"))
        handleStreamEvent(message);
    else if (type == QLatin1String("assistant"))
        handleAssistant(message);
    else if (type == QLatin1String("result"))
        handleResult(message);
    else if (type == QLatin1String("rate_limit_event"))
        handleRateLimit(message);
    else
        qCDebug(lcClaudeClient) << "ignored a message of type" << type;
}

// Gives the request an id, "kestrove_" plus a running number, under which handleControlResponse()
// finds the completion again. The completion is called directly, not posted, so one that leads to
// user code has to use deliver() itself, as the one in start() does.
void ClaudeCodeClient::sendControlRequest(const QJsonObject &request, ControlCompletion completion)
{
    const QString requestID = QStringLiteral("kestrove_") + QString::number(m_nextControlRequestID);
    ++m_nextControlRequestID;
    // Must precede the write: if that fails, failPending() completes only the requests already in
    // this map.
    m_controlCompletions.insert(requestID, std::move(completion));
    write(QJsonObject { { QStringLiteral("type"), QStringLiteral("control_request") },
        { QStringLiteral("request_id"), requestID }, { QStringLiteral("request"), request } });
}

void ClaudeCodeClient::handleControlResponse(const QJsonObject &message)
{
    const QJsonValue responseValue = message.value(QStringLiteral("response"));
    if (!responseValue.isObject())
        return;
    const QJsonObject response = responseValue.toObject();
    if (!hasString(response, "request_id"))
        return;
    // take() removes the entry, so a repeated response for the same id finds nothing. For an
    // unknown id it returns an empty function, which the next test catches.
    const auto completion = m_controlCompletions.take(stringMember(response, "request_id"));
    if (!completion) {
        qCDebug(lcClaudeClient) << "dropped a control response for an unknown request";
        return;
    }
    if (stringMember(response, "subtype") == QLatin1String("error")) {
        const QString text
            = hasString(response, "error") ? stringMember(response, "error") : kRejected;
        completion(ClaudeCodeClientError::make(ClaudeCodeClientError::Kind::protocolError, text));
        return;
    }
    // A response without a body, or with one that is no object, still succeeds and passes on an
    // empty object.
    completion(response.value(QStringLiteral("response")).toObject());
}

// Handles requests that the runtime makes of us. A tool permission is stored and shown to the
// user, who answers through respondToPermission(); full access answers it at once without a
// callback.
void ClaudeCodeClient::handleControlRequest(const QJsonObject &message)
{
    // The reply has to name the request, so one without an id cannot be answered and is dropped.
    if (!hasString(message, "request_id"))
        return;
    const QString requestID = stringMember(message, "request_id");
    const QJsonValue requestValue = message.value(QStringLiteral("request"));
    if (!requestValue.isObject())
        return;
    const QJsonObject request = requestValue.toObject();
    if (stringMember(request, "subtype") != QLatin1String("can_use_tool")) {
        // Replies with an error so that the runtime is not left waiting for an answer to a request
        // that is not handled here.
        sendControlError(requestID, kUnsupported);
        return;
    }
    const QJsonObject input = request.value(QStringLiteral("input")).toObject();
    // The original input is kept because an approval sends it back as updatedInput. A missing
    // input becomes an empty object.
    const PendingPermission pending { requestID, input };
    if (m_config.permissionMode == model::GrokPermissionMode::fullAccess) {
        sendPermissionResponse(pending, true);
        return;
    }
    // The user side works with this number, the runtime with its own string id; the pending entry
    // links the two.
    const qint64 permissionID = m_nextPermissionID++;
    m_permissions.insert(permissionID, pending);

    QString title = QStringLiteral("Use a tool");
    // The first key that holds a string wins: with "title" and "tool_name" present but no
    // "display_name", the title is used.
    for (const char *key : { "display_name", "title", "tool_name" }) {
        if (hasString(request, key)) {
            title = stringMember(request, key);
            break;
        }
    }
    // QJsonObject keeps its keys sorted, so the indented form is the sorted pretty form.
    const QString detail
        = QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Indented)).trimmed();

    model::PermissionRequest permission;
    permission.id = permissionID;
    permission.title = title;
    permission.detail = detail;
    permission.options = {
        model::PermissionOption { kDeny, QStringLiteral("Deny"), QStringLiteral("reject_once") },
        model::PermissionOption {
            kAllowOnce, QStringLiteral("Allow once"), QStringLiteral("allow_once") },
    };
    deliver([cb = onPermissionRequest, permission] {
        if (cb)
            cb(permission);
    });
}

// Both answers use the subtype "success", which says that the request was handled; the decision
// itself is in "behavior". An approval returns the tool input unchanged.
void ClaudeCodeClient::sendPermissionResponse(const PendingPermission &pending, bool allow)
{
    const QJsonObject decision = allow
        ? QJsonObject { { QStringLiteral("behavior"), QStringLiteral("allow") },
              { QStringLiteral("updatedInput"), pending.input } }
        : QJsonObject { { QStringLiteral("behavior"), QStringLiteral("deny") },
              { QStringLiteral("message"), QStringLiteral("Denied by the user in kestrove.") } };
    write(QJsonObject { { QStringLiteral("type"), QStringLiteral("control_response") },
        { QStringLiteral("response"),
            QJsonObject { { QStringLiteral("subtype"), QStringLiteral("success") },
                { QStringLiteral("request_id"), pending.controlRequestID },
                { QStringLiteral("response"), decision } } } });
}

void ClaudeCodeClient::sendControlError(const QString &requestID, const QString &message)
{
    write(QJsonObject { { QStringLiteral("type"), QStringLiteral("control_response") },
        { QStringLiteral("response"),
            QJsonObject { { QStringLiteral("subtype"), QStringLiteral("error") },
                { QStringLiteral("request_id"), requestID },
                { QStringLiteral("error"), message } } } });
}

// Settles everything that waits on the runtime, each once, because the containers are emptied as
// they are read. Control completions run directly, the prompt completion is posted, and open
// permissions are dropped without a reply. Calling it with nothing pending has no effect.
void ClaudeCodeClient::failPending(const AgentError &error)
{
    const auto controls = std::exchange(m_controlCompletions, {});
    for (const auto &completion : controls)
        completion(error);
    if (m_promptCompletion) {
        deliver([completion = std::exchange(m_promptCompletion, {}), error] { completion(error); });
    }
    m_permissions.clear();
}

// Reports the child's own standard-error text when there is any, otherwise a sentence such as
// "Claude Code exited with status 1." The pending completions are failed first, so the caller sees
// its turn end before it hears of the termination.
void ClaudeCodeClient::processFinished(int exitCode)
{
    QString message = m_errorBuffer.text().trimmed();
    if (message.isEmpty())
        message = QStringLiteral("Claude Code exited with status ") + QString::number(exitCode)
            + QLatin1Char('.');
    failPending(ClaudeCodeClientError::make(ClaudeCodeClientError::Kind::disconnected, message));
    if (!m_stopping) {
        deliver([cb = onUnexpectedTermination, message] {
            if (cb)
                cb(message);
        });
    }
}

// ---- the session message stream ----

void ClaudeCodeClient::emitUpdate(const QJsonObject &update)
{
    deliver([cb = onSessionUpdate, update] {
        if (cb)
            cb(update);
    });
}

void ClaudeCodeClient::emitText(const QString &text, const QString &kind, const QString &messageID)
{
    emitUpdate(QJsonObject {
        { QStringLiteral("sessionUpdate"), kind },
        { QStringLiteral("messageId"), messageID },
        { QStringLiteral("content"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                { QStringLiteral("text"), text } } },
    });
}

// Announces a tool call under the block's id. A block without an id gets a random one, so later
// updates cannot be matched to it. A missing input is sent as an empty object, while an explicit
// null is passed on as null.
void ClaudeCodeClient::emitToolUse(const QJsonObject &block, const QString &status)
{
    const QJsonValue input = block.value(QStringLiteral("input"));
    emitUpdate(QJsonObject {
        { QStringLiteral("sessionUpdate"), QStringLiteral("tool_call") },
        { QStringLiteral("toolCallId"),
            hasString(block, "id") ? stringMember(block, "id") : freshUuid() },
        { QStringLiteral("title"),
            hasString(block, "name") ? stringMember(block, "name")
                                     : QStringLiteral("Claude tool") },
        { QStringLiteral("status"), status },
        { QStringLiteral("rawInput"), input.isUndefined() ? QJsonValue(QJsonObject()) : input },
    });
}

// Takes the session id from the init message and presents background tasks as tool calls:
// task_started opens one, and the other two task subtypes update it. Other subtypes emit nothing.
void ClaudeCodeClient::handleSystem(const QJsonObject &message)
{
    const QString subtype = stringMember(message, "subtype");
    // Later prompts are sent with this id, so the one the runtime reports replaces the one chosen
    // in start().
    if (subtype == QLatin1String("init") && hasString(message, "session_id"))
        m_sessionID = stringMember(message, "session_id");
    const bool started = subtype == QLatin1String("task_started");
    if (!started && subtype != QLatin1String("task_notification")
        && subtype != QLatin1String("task_updated"))
        return;
    // task_id is preferred to uuid, since the start and the updates must carry the same id to land
    // on one tool call. The random id serves only a message that has neither.
    QString taskID = freshUuid();
    if (hasString(message, "task_id"))
        taskID = stringMember(message, "task_id");
    else if (hasString(message, "uuid"))
        taskID = stringMember(message, "uuid");
    const QString title = hasString(message, "summary") ? stringMember(message, "summary")
                                                        : QStringLiteral("Claude background task");
    // The status follows from the subtype unless the message states its own: a task_updated
    // without a status reads as completed, while one with "failed" keeps "failed".
    QString status = started ? QStringLiteral("in_progress") : QStringLiteral("completed");
    if (hasString(message, "status"))
        status = stringMember(message, "status");
    emitUpdate(QJsonObject {
        { QStringLiteral("sessionUpdate"),
            started ? QStringLiteral("tool_call") : QStringLiteral("tool_call_update") },
        { QStringLiteral("toolCallId"), taskID },
        { QStringLiteral("title"), title },
        { QStringLiteral("status"), status },
    });
}

// Emits text and thoughts piece by piece as they arrive and notes that it did, so
// handleAssistant() does not send the complete blocks again. A starting block matters only for
// tools, because text comes with the deltas.
void ClaudeCodeClient::handleStreamEvent(const QJsonObject &message)
{
    const QJsonObject event = message.value(QStringLiteral("event")).toObject();
    const QString type = stringMember(event, "type");
    if (type == QLatin1String("content_block_start")) {
        const QJsonObject block = event.value(QStringLiteral("content_block")).toObject();
        if (stringMember(block, "type") == QLatin1String("tool_use"))
            emitToolUse(block, QStringLiteral("in_progress"));
        return;
    }
    if (type != QLatin1String("content_block_delta"))
        return;
    const QJsonObject delta = event.value(QStringLiteral("delta")).toObject();
    const QString deltaType = stringMember(delta, "type");
    if (deltaType == QLatin1String("text_delta")) {
        const QString text = stringMember(delta, "text");
        if (text.isEmpty())
            return;
        // Set only after the empty check: a turn whose deltas were all empty has shown nothing,
        // and its complete text block must still be emitted.
        m_streamedTextThisTurn = true;
        emitText(text, QStringLiteral("agent_message_chunk"), m_assistantMessageID);
    } else if (deltaType == QLatin1String("thinking_delta")) {
        const QString thinking = stringMember(delta, "thinking");
        if (thinking.isEmpty())
            return;
        m_streamedThinkingThisTurn = true;
        emitText(thinking, QStringLiteral("agent_thought_chunk"),
            QStringLiteral("thought-") + m_assistantMessageID);
    }
}

// Handles complete messages, which repeat what may already have been streamed. Text and thoughts
// are emitted only if none were streamed this turn, each by its own flag, so streamed text does
// not hide thoughts that were not.
void ClaudeCodeClient::handleAssistant(const QJsonObject &message)
{
    // A signed-out runtime answers with an assistant message that carries an error code.
    if (hasString(message, "error"))
        m_assistantErrorThisTurn = stringMember(message, "error");
    if (hasString(message, "api_error"))
        m_apiErrorThisTurn = stringMember(message, "api_error");
    const QJsonValue messageValue = message.value(QStringLiteral("message"));
    if (!messageValue.isObject())
        return;
    const QJsonValue contentValue = messageValue.toObject().value(QStringLiteral("content"));
    if (!contentValue.isArray())
        return;
    const QJsonArray content = contentValue.toArray();
    // Checks every entry before emitting the first, so a malformed list yields no updates at all
    // instead of part of a message.
    for (const QJsonValue &entry : content) {
        if (!entry.isObject())
            return;
    }
    for (const QJsonValue &entry : content) {
        const QJsonObject block = entry.toObject();
        if (!hasString(block, "type"))
            continue;
        const QString type = stringMember(block, "type");
        if (type == QLatin1String("text")) {
            const QString text = stringMember(block, "text");
            if (!m_streamedTextThisTurn && !text.isEmpty())
                emitText(text, QStringLiteral("agent_message_chunk"), m_assistantMessageID);
        } else if (type == QLatin1String("thinking")) {
            const QString thinking = stringMember(block, "thinking");
            if (!m_streamedThinkingThisTurn && !thinking.isEmpty())
                emitText(thinking, QStringLiteral("agent_thought_chunk"),
                    QStringLiteral("thought-") + m_assistantMessageID);
        } else if (type == QLatin1String("tool_use")) {
            // Sent even if the start of the block was already streamed. The block's id keeps the
            // same toolCallId, and this copy carries the input as given in the complete message.
            emitToolUse(block, QStringLiteral("in_progress"));
        }
    }
}

// Classifies by status and wording, and the order of the tests decides mixed cases. Status 429 is
// a usage limit whatever the text; status 401 with "quota exceeded" is also a usage limit, because
// that wording is tested before 401 and 403. An absent status matches none of the numbers, which
// leaves the text to decide.
AgentRuntimeError::Kind ClaudeCodeClient::errorKind(
    const QString &message, std::optional<int> status)
{
    const QString text = message.toLower();
    const auto containsAny = [&text](std::initializer_list<const char *> needles) {
        for (const char *needle : needles) {
            if (text.contains(QLatin1String(needle)))
                return true;
        }
        return false;
    };
    if (status == 429)
        return AgentRuntimeError::Kind::usageLimit;
    if (containsAny({ "rate limit", "usage limit", "quota" }))
        return AgentRuntimeError::Kind::usageLimit;
    if (status == 401 || status == 403)
        return AgentRuntimeError::Kind::authentication;
    if (containsAny({ "login", "authentication", "unauthorized" }))
        return AgentRuntimeError::Kind::authentication;
    return AgentRuntimeError::Kind::protocolError;
}

AgentRuntimeError::Kind ClaudeCodeClient::errorKind(const QString &assistantError,
    const QString &apiError, const QString &message, std::optional<int> status)
{
    // The codes say what happened whatever the wording of the text around them.
    if (assistantError == QLatin1String("authentication_failed")
        || apiError == QLatin1String("no_credential"))
        return AgentRuntimeError::Kind::authentication;
    return errorKind(message, status);
}

// Ends the turn. A result without a waiting prompt, for example after failPending() already
// settled it, only updates the session id.
void ClaudeCodeClient::handleResult(const QJsonObject &message)
{
    if (hasString(message, "session_id"))
        m_sessionID = stringMember(message, "session_id");
    if (!m_promptCompletion)
        return;
    // The slot is emptied before the completion is posted, so that a completion which sends the
    // next prompt is not refused as busy.
    PromptCompletion completion = std::exchange(m_promptCompletion, {});
    if (message.value(QStringLiteral("is_error")).toBool(false)) {
        QString text;
        const QJsonValue errors = message.value(QStringLiteral("errors"));
        // The list is used only if every entry is a string: ["a", "b"] gives "a; b", while ["a",
        // 5] is discarded as a whole and the text comes from "result", then "subtype", then a
        // fixed sentence.
        bool errorStrings = errors.isArray();
        if (errorStrings) {
            QStringList parts;
            for (const QJsonValue &entry : errors.toArray()) {
                if (!entry.isString()) {
                    errorStrings = false;
                    break;
                }
                parts << entry.toString();
            }
            if (errorStrings)
                text = parts.join(QStringLiteral("; "));
        }
        if (!errorStrings) {
            if (hasString(message, "result"))
                text = stringMember(message, "result");
            else if (hasString(message, "subtype"))
                text = stringMember(message, "subtype");
            else
                text = QStringLiteral("Claude Code could not complete the turn.");
        }
        // A status that is no whole number within range counts as absent.
        std::optional<int> status;
        const auto statusNumber
            = model::wholeNumber(message.value(QStringLiteral("api_error_status")));
        // The range is tested before the cast, since narrowing would turn a large number into an
        // unrelated status. 429 passes; 5000000000 leaves the status empty.
        if (statusNumber && *statusNumber >= std::numeric_limits<int>::min()
            && *statusNumber <= std::numeric_limits<int>::max())
            status = int(*statusNumber);
        // The result's own code takes precedence over the one remembered from an assistant message
        // of this turn.
        const QString apiError = hasString(message, "api_error")
            ? stringMember(message, "api_error")
            : m_apiErrorThisTurn;
        const AgentRuntimeError error { model::AgentProvider::claude,
            errorKind(m_assistantErrorThisTurn, apiError, text, status), text };
        deliver([completion, error] { completion(AgentError(error)); });
        return;
    }
    // The whole result message is the success value, so the caller can read its other fields.
    deliver([completion, message] { completion(message); });
}

// Turns a rate-limit notice into a usage report, independent of whether a turn is running. Members
// that are missing or of another type leave their usage field at its default.
void ClaudeCodeClient::handleRateLimit(const QJsonObject &message)
{
    const QJsonValue infoValue = message.value(QStringLiteral("rate_limit_info"));
    if (!infoValue.isObject())
        return;
    const QJsonObject info = infoValue.toObject();
    model::ProviderUsage usage;
    usage.provider = model::AgentProvider::claude;
    const QJsonValue utilization = info.value(QStringLiteral("utilization"));
    // The runtime sends a fraction and the model holds a percentage: 0.42 becomes 42.
    if (utilization.isDouble())
        usage.primaryUsedPercent = utilization.toDouble() * 100.0;
    const QJsonValue resetsAt = info.value(QStringLiteral("resets_at"));
    // The time arrives in seconds, possibly with a fraction, and is rounded to whole milliseconds:
    // 1700000000.5 becomes 1700000000500.
    if (resetsAt.isDouble())
        usage.resetsAt
            = QDateTime::fromMSecsSinceEpoch(std::llround(resetsAt.toDouble() * 1000.0), Qt::UTC);
    if (hasString(info, "rate_limit_type"))
        usage.planType = stringMember(info, "rate_limit_type");
    // Only the status "rejected" counts as exhausted; a missing or different status reports an
    // allowance that can still be used.
    usage.exhausted = stringMember(info, "status") == QLatin1String("rejected");
    deliver([cb = onUsageUpdate, usage] {
        if (cb)
            cb(usage);
    });
}

} // namespace kestrove::agents
