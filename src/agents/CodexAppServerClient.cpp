/*
 * Runs "codex app-server" as a child, speaks JSON-RPC with it over line-separated JSON, and
 * translates its threads, turns, items and approvals into completions and callbacks. Operations
 * are queued with enqueue(); results and events leave through completeOnMain() and toOwner().
 * Incoming lines pass through consume() to handle(), which matches responses to m_pending by
 * number and sends requests and notifications to their handlers. start() has to deliver a session
 * ID before sendPrompt() can work. A prompt ends with the turn's completion or a final error, not
 * with the response to turn/start, and failPending() ends whatever still waits when the connection
 * breaks.
 */
#include "agents/CodexAppServerClient.h"
#include "agents/JsonRpc.h"
#include "agents/TerminalEscapes.h"

#include "agents/CodexLocator.h"
#include "agents/JsonArrays.h"
#include "model/AgentProvider.h"
#include "model/GrokPermissionMode.h"
#include "model/PermissionRequest.h"
#include "model/ProviderUsage.h"
#include "platform/ChildProcess.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace kestrove::agents {

Q_LOGGING_CATEGORY(lcCodexClient, "kestrove.agents.codex")

using model::AgentProvider;
using model::GrokPermissionMode;

namespace {

// A missing key, a value of another type and a real empty string all give the same empty result.
// Where that difference matters, use optionalText().
QString textOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Accepts JSON numbers only: a percentage sent as the string "80" counts as absent, and the usage
// field it was meant for stays unset.
std::optional<double> optionalNumber(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// A JSON number as a whole number, fraction dropped; nothing for numbers out of range.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Truncation goes toward zero, so 3.9 gives 3 and -3.9 gives -3. The bound of 9.2e18 lies just
    // below 2^63 (about 9.223e18), which keeps the cast to qint64 defined; casting a double
    // outside the integer's range is undefined behaviour.
    const double number = std::trunc(value.toDouble());
    if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18)
        return std::nullopt;
    return qint64(number);
}

QString versionText()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.10.1") : version;
}

// The runtime's own item and plan states, in the words the session update uses.
QString mappedStatus(const QString &status)
{
    // Two words are translated and the rest pass unchanged, so "completed", "failed" and "pending"
    // stay as they are, and a state unknown here reaches the session update under its own name.
    if (status == QLatin1String("inProgress"))
        return QStringLiteral("in_progress");
    if (status == QLatin1String("declined"))
        return QStringLiteral("failed");
    return status;
}

std::optional<QDateTime> dateFromUnixSeconds(const std::optional<double> &seconds)
{
    if (!seconds || !std::isfinite(*seconds))
        return std::nullopt;
    // Milliseconds keep the fraction: 1700000000.5 seconds become 1700000000500. The range test
    // comes before llround() because rounding a value that does not fit the integer type gives no
    // defined result.
    const double millis = *seconds * 1000.0;
    if (millis < -8.64e15 || millis > 8.64e15)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(millis)), Qt::UTC);
}

std::optional<QDateTime> later(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    // An absent time loses to a present one, so the result is absent only when both are. Equal
    // times give a.
    if (!a)
        return b;
    if (!b)
        return a;
    return *a < *b ? b : a;
}

QJsonObject textContent(const QString &text)
{
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
        { QStringLiteral("text"), text } };
}

QJsonValue idValue(const CodexAppServerClient::RPCID &id)
{
    // The ID goes back with the JSON type it arrived in. JSON-RPC matches a response by its ID,
    // and 7 and "7" are different IDs.
    if (const qint64 *number = std::get_if<qint64>(&id))
        return QJsonValue(*number);
    return QJsonValue(std::get<QString>(id));
}

// A runtime that no longer reads its input: the pipe's own error is passed on as it is.
AgentError writeError(const QString &text)
{
    return AgentError(QStringLiteral("POSIX"), EPIPE, text);
}

} // namespace

CodexAppServerClient::CodexAppServerClient(QString executable, QString workspacePath,
    std::optional<QString> model, std::optional<QString> effort, GrokPermissionMode permissionMode,
    QObject *parent)
    : QObject(parent)
    , m_executable(std::move(executable))
    , m_workspacePath(std::move(workspacePath))
    , m_model(std::move(model))
    , m_effort(std::move(effort))
    , m_permissionMode(permissionMode)
{
}

CodexAppServerClient::~CodexAppServerClient()
{
    // A client that goes away takes its child with it; nobody is told any more.
    if (m_process) {
        // The child object outlives this client, since retire() only starts its end. The signals
        // are cut first so that none of them reaches a client that is being destroyed.
        m_process->disconnect(this);
        releaseProcess();
    }
}

AgentProvider CodexAppServerClient::provider() const
{
    return AgentProvider::codex;
}

AgentRuntimeError CodexAppServerClient::disconnectedError()
{
    return AgentRuntimeError { AgentProvider::codex, AgentRuntimeError::Kind::disconnected,
        QStringLiteral("Codex disconnected.") };
}

void CodexAppServerClient::enqueue(std::function<void()> work)
{
    // The operations hand their work to this one channel, tied to this object, and touch
    // m_pending, m_sessionId, m_pendingApprovals and the turn maps inside it. A new operation
    // should do the same, or its changes could fall in the middle of another step.
    platform::postTo(this, std::move(work));
}

void CodexAppServerClient::toOwner(std::function<void(CodexAppServerClient &)> call)
{
    // Events are dropped when the client no longer exists by the time the main thread gets to
    // them. completeOnMain() differs on purpose: it captures only the completion and the result,
    // so it needs no living client.
    QPointer<CodexAppServerClient> self(this);
    platform::postToMain([self, call = std::move(call)] {
        if (self)
            call(*self);
    });
}

template <typename Result>
void CodexAppServerClient::completeOnMain(
    std::function<void(const Result &)> completion, Result result)
{
    // Completions run even when the client is gone by then: the caller still waits for them.
    platform::postToMain([completion = std::move(completion), result = std::move(result)] {
        if (completion)
            completion(result);
    });
}

// ---------------------------------------------------------------------------------------
// Transport

std::optional<AgentRuntimeError> CodexAppServerClient::launchProcess()
{
    // isFile() is needed besides isExecutable(), because a directory usually carries the execute
    // permission too.
    const QFileInfo info(m_executable);
    if (!info.isFile() || !info.isExecutable())
        return AgentRuntimeError { AgentProvider::codex, AgentRuntimeError::Kind::protocolError,
            QStringLiteral("The Codex executable is not installed.") };
    // State left by an earlier run is reset before the child can report anything: a stop flag
    // still set would silence an unexpected end, and old standard error would be shown as the
    // reason for a new one.
    m_stopping = false;
    m_errorBuffer.clear();

    auto process = std::make_unique<platform::ChildProcess>();
    platform::ChildProcess::Options options;
    options.program = m_executable;
    options.arguments = { QStringLiteral("app-server") };
    options.workingDirectory = m_workspacePath;
    options.environment = CodexLocator::subscriptionEnvironment();
    options.splitStdoutLines = true;
    options.maxLineBytes = kMaxRuntimeLineBytes;
    options.keepStdinOpen = true;
    // The signals are connected before start(), so output or an early exit cannot slip by
    // unnoticed.
    connect(
        process.get(), &platform::ChildProcess::stdoutLine, this, &CodexAppServerClient::consume);
    connect(process.get(), &platform::ChildProcess::stderrData, this,
        &CodexAppServerClient::consumeError);
    connect(process.get(), &platform::ChildProcess::finished, this,
        [this](int exitCode, bool) { onProcessFinished(exitCode); });
    connect(process.get(), &platform::ChildProcess::writeFailed, this,
        [this](const QString &error) { failPending(writeError(error)); });
    // The oversized line could have been the response to any request or the end of any turn, so
    // everything that waits is failed instead of being left to wait for a message that is lost.
    connect(process.get(), &platform::ChildProcess::lineTooLong, this, [this] {
        failPending(AgentError(
            AgentRuntimeError { AgentProvider::codex, AgentRuntimeError::Kind::protocolError,
                oversizedLineMessage(QStringLiteral("Codex")) }));
    });
    // On failure the local pointer destroys the child object on return and m_process is not
    // assigned, so the error text has to be copied out first.
    if (!process->start(options)) {
        const QString message = process->errorString();
        process->disconnect(this);
        return AgentRuntimeError { AgentProvider::codex, AgentRuntimeError::Kind::protocolError,
            message };
    }
    m_process = std::move(process);
    return std::nullopt;
}

void CodexAppServerClient::consume(const QByteArray &line)
{
    // Empty lines and lines that are not a JSON object are skipped without ending the connection,
    // so stray text on standard output does no more than leave a debug entry.
    if (line.isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // The entry gives the size and not the content, which keeps conversation text out of the
        // log.
        qCDebug(lcCodexClient) << "dropped a line that is not a JSON object," << line.size()
                               << "bytes";
        return;
    }
    handle(document.object());
}

void CodexAppServerClient::consumeError(const QByteArray &chunk)
{
    // A chunk that is not valid UTF-8 (for example one that splits a character) is dropped whole.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens during this conversion, so hasError() is asked afterwards. Escapes are
    // removed before the text is stored, because onProcessFinished() may show the buffer to the
    // user as the reason for the exit.
    const QString text = withoutTerminalEscapes(decoder.decode(chunk));
    if (decoder.hasError()) {
        qCDebug(lcCodexClient) << "dropped a standard-error chunk that is not UTF-8";
        return;
    }
    m_errorBuffer.append(text);
    toOwner([text](CodexAppServerClient &client) {
        if (const auto callback = client.onLog)
            callback(text);
    });
}

std::optional<CodexAppServerClient::RPCID> CodexAppServerClient::rpcID(const QJsonValue &value)
{
    // Built in place: moving a temporary variant into the optional makes GCC's
    // sanitizer builds warn, wrongly, that its QString may be used uninitialized.
    std::optional<RPCID> id;
    // A number such as 7 becomes a qint64 and "a7" a QString. Anything else, including null, a
    // missing field or a number out of range, yields no ID, and handle() then treats the message
    // as a notification that needs no answer.
    if (value.isDouble()) {
        if (const auto number = wholeNumber(value))
            id.emplace(std::in_place_type<qint64>, *number);
    } else if (value.isString()) {
        id.emplace(std::in_place_type<QString>, value.toString());
    }
    return id;
}

void CodexAppServerClient::handle(const QJsonObject &message)
{
    // The fields decide the kind of message. Without "method" it is a response to one of our
    // requests; with "method" and an ID it is a request from the runtime that must be answered;
    // with "method" alone it is a notification. So {"id":3,"result":{}} goes to the completion
    // stored under 3, while {"id":3,"method":"x"} goes to handleServerRequest(), as the two sides
    // number their requests independently.
    if (!message.contains(QStringLiteral("method"))) {
        const auto id = wholeNumber(message.value(QStringLiteral("id")));
        if (!id)
            return;
        const auto found = m_pending.find(*id);
        if (found == m_pending.end()) {
            qCDebug(lcCodexClient) << "dropped a response to unknown request" << *id;
            return;
        }
        // The entry is taken out before its completion runs. The completion may send another
        // request and so change m_pending, and a write failure in there would otherwise reach the
        // same completion a second time through failPending().
        RequestCompletion completion = std::move(found->second);
        m_pending.erase(found);
        const QJsonValue error = message.value(QStringLiteral("error"));
        if (error.isObject()) {
            completion(AgentError(runtimeError(
                error.toObject(), QStringLiteral("Codex returned an unknown error."))));
            return;
        }
        // A result that is not an object is still a success and is passed on as an empty object.
        // Callers that need a field must check for it, as finishThreadStart() does with the thread
        // ID.
        const QJsonValue result = message.value(QStringLiteral("result"));
        completion(result.isObject() ? result.toObject() : QJsonObject());
        return;
    }
    const QJsonValue method = message.value(QStringLiteral("method"));
    if (!method.isString())
        return;
    const QJsonValue paramsValue = message.value(QStringLiteral("params"));
    const QJsonObject params = paramsValue.isObject() ? paramsValue.toObject() : QJsonObject();
    if (const auto id = rpcID(message.value(QStringLiteral("id"))))
        handleServerRequest(*id, method.toString(), params);
    else
        handleNotification(method.toString(), params);
}

void CodexAppServerClient::sendRequest(
    const QString &method, const QJsonObject &params, RequestCompletion completion)
{
    if (!m_process) {
        // Never launched, or stopped: nothing will ever answer, so fail now instead of
        // leaving the caller waiting for good.
        completion(AgentError(disconnectedError()));
        return;
    }
    // Registration comes before the write. If the write fails, it calls failPending() at once, and
    // the new request must already be in m_pending for its completion to be called.
    const qint64 id = m_nextRequestID++;
    m_pending.emplace(id, std::move(completion));
    write(QJsonObject { { kJsonRpc, kVersion2 }, { QStringLiteral("id"), id },
        { QStringLiteral("method"), method }, { QStringLiteral("params"), params } });
}

void CodexAppServerClient::sendResponse(const RPCID &id, const QJsonObject &result)
{
    write(QJsonObject { { kJsonRpc, kVersion2 }, { QStringLiteral("id"), idValue(id) },
        { QStringLiteral("result"), result } });
}

void CodexAppServerClient::sendError(const RPCID &id, const QString &message)
{
    // The code -32601 is JSON-RPC's "Method not found", which fits the one use here: turning down
    // requests that handleServerRequest() does not support.
    write(QJsonObject { { kJsonRpc, kVersion2 }, { QStringLiteral("id"), idValue(id) },
        { QStringLiteral("error"),
            QJsonObject {
                { QStringLiteral("code"), -32601 }, { QStringLiteral("message"), message } } } });
}

void CodexAppServerClient::write(const QJsonObject &message)
{
    if (!m_process)
        return;
    // Compact output holds no raw line breaks, since those inside strings are escaped as \n. The
    // appended newline is thus the only one and marks the end of the message for the runtime.
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    // One failed write ends all waiting requests and turns, not just the message at hand: a pipe
    // that takes no more input will not carry the later ones either.
    if (!m_process->write(bytes)) {
        qCDebug(lcCodexClient) << "writing to the runtime failed";
        failPending(writeError(m_process->writeError()));
    }
}

void CodexAppServerClient::failPending(const AgentError &error)
{
    // Both maps are emptied before any completion runs. Request completions are called directly
    // and may send again, for example when a failed thread/resume leads to thread/start; that
    // would change the map during the loop. Prompt completions belong to the caller and are
    // therefore posted to the main thread. Because the entries are gone, a second failure reported
    // for the same broken connection finds nothing to complete twice.
    auto requests = std::exchange(m_pending, {});
    auto prompts = std::exchange(m_turnCompletions, {});
    for (auto &[id, completion] : requests)
        completion(error);
    for (auto &[id, completion] : prompts)
        completeOnMain<PromptResult>(completion, error);
}

void CodexAppServerClient::onProcessFinished(int exitCode)
{
    // The flag is read before failPending() runs completions, so the decision rests on the state
    // at the moment the child ended.
    const bool wasStopping = m_stopping;
    failPending(disconnectedError());
    if (wasStopping)
        return;
    // The child's own standard error is the preferred explanation. With only white space in the
    // buffer and exit code 3, the text becomes "Codex exited with status 3."
    QString text = m_errorBuffer.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Codex exited with status ") + QString::number(exitCode)
            + QLatin1Char('.');
    toOwner([text](CodexAppServerClient &client) {
        if (const auto callback = client.onUnexpectedTermination)
            callback(text);
    });
}

// Callers must make sure that m_process is set. release() leaves it null, and from then on write()
// does nothing and sendRequest() fails at once.
void CodexAppServerClient::releaseProcess()
{
    // The child gets SIGTERM (SIGKILL after the grace period); its object is freed once it
    // has ended, so the stop never waits on the main thread.
    m_process.release()->retire();
}

void CodexAppServerClient::stopOnQueue()
{
    // A second stop has nothing left to do until launchProcess() clears the flag again.
    if (m_stopping)
        return;
    m_stopping = true;
    if (m_process) {
        // The child is released before the waiting requests are failed. A failed thread/resume
        // tries createThread(), and with m_process already null that attempt ends at once with the
        // disconnected error instead of being written to a child on its way out.
        m_process->disconnect(this);
        releaseProcess();
    }
    failPending(disconnectedError());
}

// ---------------------------------------------------------------------------------------
// Operations

void CodexAppServerClient::start(
    const std::optional<QString> &existingSessionID, StartCompletion completion)
{
    // The steps depend on each other: launch, the initialize request, the initialized
    // notification, then resuming or creating a thread. Each step runs in the completion of the
    // one before, and every path that stops early reports its error, so the caller gets one
    // answer.
    enqueue([this, existingSessionID, completion = std::move(completion)] {
        if (const auto error = launchProcess()) {
            completeOnMain<StartResult>(completion, AgentError(*error));
            return;
        }
        const QJsonObject params { { QStringLiteral("clientInfo"),
                                       QJsonObject {
                                           { QStringLiteral("name"), QStringLiteral("kestrove") },
                                           { QStringLiteral("title"), QStringLiteral("kestrove") },
                                           { QStringLiteral("version"), versionText() } } },
            { QStringLiteral("capabilities"),
                QJsonObject { { QStringLiteral("experimentalApi"), true } } } };
        sendRequest(QStringLiteral("initialize"), params,
            [this, existingSessionID, completion](const RequestResult &result) {
                if (!result.succeeded()) {
                    completeOnMain<StartResult>(completion, result.error());
                    return;
                }
                // A notification carries no ID, so nothing is added to m_pending and no response
                // is expected. It goes out before the thread request, as the handshake has to be
                // finished first.
                write(QJsonObject { { kJsonRpc, kVersion2 },
                    { QStringLiteral("method"), QStringLiteral("initialized") } });
                refreshUsage();
                if (existingSessionID)
                    resumeThread(*existingSessionID, completion);
                else
                    createThread(completion);
            });
    });
}

QJsonObject CodexAppServerClient::threadParams() const
{
    QJsonObject params;
    params.insert(QStringLiteral("cwd"), m_workspacePath);
    // Three settings express one permission mode: when the runtime asks, who reviews the question,
    // and what the sandbox allows. "ask" and "auto_" differ only in the reviewer, "user" against
    // "auto_review"; fullAccess never asks and lifts the sandbox. The switch has no default
    // branch, which lets compilers warn when a mode is added to the enum but not here.
    switch (m_permissionMode) {
    case GrokPermissionMode::ask:
        params.insert(QStringLiteral("approvalPolicy"), QStringLiteral("on-request"));
        params.insert(QStringLiteral("approvalsReviewer"), QStringLiteral("user"));
        params.insert(QStringLiteral("sandbox"), QStringLiteral("workspace-write"));
        break;
    case GrokPermissionMode::fullAccess:
        params.insert(QStringLiteral("approvalPolicy"), QStringLiteral("never"));
        params.insert(QStringLiteral("approvalsReviewer"), QStringLiteral("user"));
        params.insert(QStringLiteral("sandbox"), QStringLiteral("danger-full-access"));
        break;
    case GrokPermissionMode::auto_:
        params.insert(QStringLiteral("approvalPolicy"), QStringLiteral("on-request"));
        params.insert(QStringLiteral("approvalsReviewer"), QStringLiteral("auto_review"));
        params.insert(QStringLiteral("sandbox"), QStringLiteral("workspace-write"));
        break;
    }
    // Without a model the key is left out altogether, so the choice stays with the runtime.
    if (m_model)
        params.insert(QStringLiteral("model"), *m_model);
    return params;
}

QJsonValue CodexAppServerClient::turnSandboxPolicy() const
{
    // Must agree with the sandbox chosen in threadParams(), though a turn takes an object with
    // camel-case names where a thread takes a plain word. Both modes other than fullAccess may
    // write under the workspace only and get no network access.
    if (m_permissionMode == GrokPermissionMode::fullAccess)
        return QJsonObject { { QStringLiteral("type"), QStringLiteral("dangerFullAccess") } };
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("workspaceWrite") },
        { QStringLiteral("writableRoots"), QJsonArray { m_workspacePath } },
        { QStringLiteral("networkAccess"), false } };
}

void CodexAppServerClient::resumeThread(const QString &threadID, StartCompletion completion)
{
    // Resuming sends the same settings as a new thread plus the ID, so a permission mode or model
    // changed since the last session applies to the old thread as well.
    QJsonObject params = threadParams();
    params.insert(QStringLiteral("threadId"), threadID);
    sendRequest(
        QStringLiteral("thread/resume"), params, [this, completion](const RequestResult &result) {
            // Any failure leads here, not just an unknown thread, and the resume error itself is
            // not reported. The caller can tell from the start result: replayed is false and the
            // session ID is that of the new thread.
            if (!result.succeeded()) {
                // The thread is gone on the runtime's side: open a new one quietly.
                createThread(completion);
                return;
            }
            finishThreadStart(result, true, completion);
        });
}

void CodexAppServerClient::createThread(StartCompletion completion)
{
    sendRequest(QStringLiteral("thread/start"), threadParams(),
        [this, completion](
            const RequestResult &result) { finishThreadStart(result, false, completion); });
}

void CodexAppServerClient::finishThreadStart(
    const RequestResult &result, bool replayed, StartCompletion completion)
{
    if (!result.succeeded()) {
        completeOnMain<StartResult>(completion, result.error());
        return;
    }
    // toObject() on a value of another type gives an empty object, so reading the ID is harmless
    // before the checks below, and every malformed answer ends in the same protocol error.
    const QJsonValue thread = result.value().value(QStringLiteral("thread"));
    const QJsonValue id = thread.toObject().value(QStringLiteral("id"));
    if (!thread.isObject() || !id.isString()) {
        completeOnMain<StartResult>(completion,
            AgentError(
                AgentRuntimeError { AgentProvider::codex, AgentRuntimeError::Kind::protocolError,
                    QStringLiteral("Codex did not return a thread ID.") }));
        return;
    }
    // The ID is taken from the response, also after a resume. It is what sendPrompt() and cancel()
    // address from now on, and its absence is what makes sendPrompt() refuse to run.
    m_sessionId = id.toString();
    completeOnMain<StartResult>(completion, AgentStartResult { *m_sessionId, replayed });
}

void CodexAppServerClient::sendPrompt(const QString &prompt, PromptCompletion completion)
{
    enqueue([this, prompt, completion = std::move(completion)] {
        if (!m_sessionId) {
            completeOnMain<PromptResult>(completion,
                AgentError(
                    AgentRuntimeError { AgentProvider::codex, AgentRuntimeError::Kind::disconnected,
                        QStringLiteral("Codex is not connected.") }));
            return;
        }
        // The set only has to tell which items of the running turn were already streamed, so it
        // starts empty with each prompt.
        m_streamedItems.clear();
        // Starts from the thread settings to keep the approval fields identical, then removes what
        // a turn expresses differently: the sandbox word is replaced by the sandboxPolicy object,
        // and the working directory stays as the thread has it.
        QJsonObject params = threadParams();
        params.remove(QStringLiteral("cwd"));
        params.remove(QStringLiteral("sandbox"));
        params.remove(QStringLiteral("model"));
        params.insert(QStringLiteral("threadId"), *m_sessionId);
        params.insert(QStringLiteral("input"),
            QJsonArray { QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                { QStringLiteral("text"), prompt } } });
        params.insert(QStringLiteral("sandboxPolicy"), turnSandboxPolicy());
        if (m_model)
            params.insert(QStringLiteral("model"), *m_model);
        if (m_effort)
            params.insert(QStringLiteral("effort"), *m_effort);
        sendRequest(
            QStringLiteral("turn/start"), params, [this, completion](const RequestResult &result) {
                if (!result.succeeded()) {
                    completeOnMain<PromptResult>(completion, result.error());
                    return;
                }
                // The response only confirms that the turn has begun and names it. The completion
                // is kept under that ID until completeTurn() delivers the outcome.
                const QJsonValue id = result.value()
                                          .value(QStringLiteral("turn"))
                                          .toObject()
                                          .value(QStringLiteral("id"));
                if (!id.isString()) {
                    completeOnMain<PromptResult>(completion,
                        AgentError(AgentRuntimeError { AgentProvider::codex,
                            AgentRuntimeError::Kind::protocolError,
                            QStringLiteral("Codex did not return a turn ID.") }));
                    return;
                }
                const QString turnID = id.toString();
                m_currentTurnID = turnID;
                // The end of a turn can be handled before the response that names it. If "t1" has
                // already completed, completeTurn() found no completion for it and stored the
                // result, which is picked up here; registering the completion now would leave it
                // waiting for an event that has passed.
                const auto early = m_completedBeforeRegistration.find(turnID);
                if (early != m_completedBeforeRegistration.end()) {
                    PromptResult turnResult = std::move(early->second);
                    m_completedBeforeRegistration.erase(early);
                    completeOnMain<PromptResult>(completion, std::move(turnResult));
                    return;
                }
                m_turnCompletions.insert_or_assign(turnID, completion);
            });
    });
}

void CodexAppServerClient::completeTurn(const QJsonObject &params)
{
    // Reached both from the turn/completed notification and from failTurn(), which builds the same
    // structure itself. A turn without a string ID cannot be matched to a prompt and is ignored.
    const QJsonValue turnValue = params.value(QStringLiteral("turn"));
    if (!turnValue.isObject())
        return;
    const QJsonObject turn = turnValue.toObject();
    const QJsonValue idValue = turn.value(QStringLiteral("id"));
    if (!idValue.isString())
        return;
    const QString turnID = idValue.toString();
    // A turn already ended by an error without retry is not ended twice.
    if (m_failedTurns.erase(turnID) > 0)
        return;
    m_currentTurnID.reset();
    // A missing status counts as a failure, so success has to be stated by the runtime.
    const QJsonValue statusValue = turn.value(QStringLiteral("status"));
    const QString status
        = statusValue.isString() ? statusValue.toString() : QStringLiteral("failed");

    std::optional<PromptResult> result;
    if (status == QLatin1String("completed")) {
        result.emplace(turn);
    } else {
        // An error reported earlier for this turn takes precedence over what the turn itself
        // carries. Without either, a status of "interrupted" gives the message "Codex turn
        // interrupted." with the kind protocolError, because runtimeError() then has only the
        // fallback text to go by.
        const auto stored = m_turnErrors.find(turnID);
        if (stored != m_turnErrors.end()) {
            result.emplace(AgentError(stored->second));
            m_turnErrors.erase(stored);
        } else {
            const QJsonValue error = turn.value(QStringLiteral("error"));
            result.emplace(
                AgentError(runtimeError(error.isObject() ? error.toObject() : QJsonObject(),
                    QStringLiteral("Codex turn ") + status + QLatin1Char('.'))));
        }
    }

    // The completion is moved out and its entry erased before it is posted, so each prompt is
    // completed once. If nobody has registered yet, the result is kept for the response to
    // turn/start.
    const auto waiting = m_turnCompletions.find(turnID);
    if (waiting != m_turnCompletions.end()) {
        PromptCompletion completion = std::move(waiting->second);
        m_turnCompletions.erase(waiting);
        completeOnMain<PromptResult>(completion, std::move(*result));
        return;
    }
    m_completedBeforeRegistration.insert_or_assign(turnID, std::move(*result));
}

AgentRuntimeError CodexAppServerClient::runtimeError(
    const QJsonObject &error, const QString &fallback)
{
    // Errors come flat or wrapped in a further "error" object. The outer message wins, then the
    // inner one, then the fallback; toObject() makes a missing inner object read as an empty one.
    const QJsonObject inner = error.value(QStringLiteral("error")).toObject();
    QString message = fallback;
    if (error.value(QStringLiteral("message")).isString())
        message = error.value(QStringLiteral("message")).toString();
    else if (inner.value(QStringLiteral("message")).isString())
        message = inner.value(QStringLiteral("message")).toString();

    // The outer code is used whenever its key is present, even if its value is not a string. Such
    // a value counts as no code, and the message text alone then decides the kind.
    const QJsonValue codeValue = error.contains(QStringLiteral("codexErrorInfo"))
        ? error.value(QStringLiteral("codexErrorInfo"))
        : inner.value(QStringLiteral("codexErrorInfo"));
    const QString code = codeValue.isString() ? codeValue.toString() : QString();

    // The runtime's code and the wording are equal evidence, compared without regard to case. "You
    // have hit your usage limit" is classified as usageLimit with no code at all. The usage limit
    // is tested first, so a message that mentions both the limit and a login counts as a limit;
    // whatever matches neither group stays a protocolError.
    const QString lower = message.toLower();
    AgentRuntimeError::Kind kind = AgentRuntimeError::Kind::protocolError;
    if (code == QLatin1String("usageLimitExceeded") || lower.contains(QLatin1String("usage limit")))
        kind = AgentRuntimeError::Kind::usageLimit;
    else if (code == QLatin1String("unauthorized") || lower.contains(QLatin1String("unauthorized"))
        || lower.contains(QLatin1String("login"))
        // How current runtimes word a signed-out account.
        || lower.contains(QLatin1String("authentication required"))
        || lower.contains(QLatin1String("not authenticated")))
        kind = AgentRuntimeError::Kind::authentication;
    return AgentRuntimeError { AgentProvider::codex, kind, message };
}

void CodexAppServerClient::cancel()
{
    enqueue([this] {
        // Only asks the runtime to stop. The prompt's completion is not called here; it stays
        // registered until the turn ends or the connection fails, so the caller still gets a
        // result after cancelling.
        if (m_currentTurnID && m_sessionId) {
            sendRequest(QStringLiteral("turn/interrupt"),
                QJsonObject { { QStringLiteral("threadId"), *m_sessionId },
                    { QStringLiteral("turnId"), *m_currentTurnID } },
                [](const RequestResult &) {});
        }
        // Open approval questions are answered too, because the runtime is waiting for a response
        // to each of them. Taking them out of the map first means that a late click on one of
        // these questions finds no entry in respondToPermission() and sends no second response.
        auto approvals = std::exchange(m_pendingApprovals, {});
        for (const auto &[id, approval] : approvals)
            respondToApproval(approval, QStringLiteral("codex-cancel"));
    });
}

void CodexAppServerClient::stop()
{
    enqueue([this] { stopOnQueue(); });
}

// ---------------------------------------------------------------------------------------
// Notifications

void CodexAppServerClient::handleNotification(const QString &method, const QJsonObject &params)
{
    // Methods not listed here fall through without effect, and as notifications they need no
    // answer, so a runtime that sends new kinds of them does not disturb the client.
    if (method == QLatin1String("item/agentMessage/delta")
        || method == QLatin1String("item/reasoning/summaryTextDelta")
        || method == QLatin1String("item/reasoning/textDelta")) {
        handleDelta(method, params);
    } else if (method == QLatin1String("item/started")
        || method == QLatin1String("item/completed")) {
        const QJsonValue item = params.value(QStringLiteral("item"));
        if (item.isObject())
            emitItem(item.toObject(), method == QLatin1String("item/completed"));
    } else if (method == QLatin1String("turn/plan/updated")) {
        handlePlan(params);
    } else if (method == QLatin1String("account/rateLimits/updated")) {
        const QJsonValue limits = params.value(QStringLiteral("rateLimits"));
        if (!limits.isObject())
            return;
        // Passes the inner object, while refreshUsageOnQueue() passes the whole response;
        // parseRateLimits() accepts both forms.
        const model::ProviderUsage usage = parseRateLimits(limits.toObject());
        toOwner([usage](CodexAppServerClient &client) {
            if (const auto callback = client.onUsageUpdate)
                callback(usage);
        });
    } else if (method == QLatin1String("error")) {
        const QJsonValue error = params.value(QStringLiteral("error"));
        const AgentRuntimeError failure
            = runtimeError(error.isObject() ? error.toObject() : QJsonObject(),
                QStringLiteral("Codex turn failed."));
        // Offline, the runtime retries for minutes; its count ("Reconnecting... 2/5") is
        // the only word of why the turn does not move.
        if (params.value(QStringLiteral("willRetry")) == QJsonValue(true)) {
            emitNotice(failure.message);
            return;
        }
        // Without a turn ID there is no prompt that the failure could be assigned to, so it ends
        // nothing.
        const QJsonValue turnID = params.value(QStringLiteral("turnId"));
        if (!turnID.isString())
            return;
        // No retry follows: the turn is over, whether or not the runtime still ends it.
        m_turnErrors.insert_or_assign(turnID.toString(), failure);
        // The failure must be stored before this call, since completeTurn() takes it from
        // m_turnErrors; otherwise the prompt would end with the general text "Codex turn failed."
        // in place of the real reason.
        failTurn(turnID.toString());
    } else if (method == QLatin1String("warning")) {
        const QJsonValue message = params.value(QStringLiteral("message"));
        const QJsonObject inner = params.value(QStringLiteral("error")).toObject();
        if (message.isString())
            emitNotice(message.toString());
        else if (inner.value(QStringLiteral("message")).isString())
            emitNotice(inner.value(QStringLiteral("message")).toString());
    } else if (method == QLatin1String("turn/completed")) {
        completeTurn(params);
        // Usage is read again after each reported end of a turn, whatever its status was.
        refreshUsage();
    }
}

void CodexAppServerClient::failTurn(const QString &turnID)
{
    // Builds the message the runtime would send for a failed turn, so both ways of ending share
    // the code in completeTurn().
    completeTurn(QJsonObject { { QStringLiteral("turn"),
        QJsonObject { { QStringLiteral("id"), turnID },
            { QStringLiteral("status"), QStringLiteral("failed") } } } });
    // The mark is set after completeTurn() and not before, because that method returns early for a
    // marked turn and the prompt would never be completed. When the runtime's own turn/completed
    // arrives later, the mark is consumed there and that message is skipped.
    m_failedTurns.insert(turnID);
}

void CodexAppServerClient::emitNotice(const QString &message)
{
    if (message.trimmed().isEmpty())
        return;
    emitUpdate(
        SessionUpdate { { QStringLiteral("sessionUpdate"), QStringLiteral("runtime_notice") },
            { QStringLiteral("message"), message } });
}

void CodexAppServerClient::emitUpdate(const SessionUpdate &update)
{
    toOwner([update](CodexAppServerClient &client) {
        if (const auto callback = client.onSessionUpdate)
            callback(update);
    });
}

void CodexAppServerClient::handleDelta(const QString &method, const QJsonObject &params)
{
    const QJsonValue delta = params.value(QStringLiteral("delta"));
    const QJsonValue itemID = params.value(QStringLiteral("itemId"));
    if (!delta.isString() || !itemID.isString())
        return;
    const QString id = itemID.toString();
    // Remembers that the text of this item has been shown piece by piece. After the deltas "Hel"
    // and "lo" for item "m1", the completed item brings the full "Hello" again, and emitItem()
    // leaves it out because "m1" is in the set.
    m_streamedItems.insert(id);
    if (method == QLatin1String("item/agentMessage/delta")) {
        emitUpdate(SessionUpdate {
            { QStringLiteral("sessionUpdate"), QStringLiteral("agent_message_chunk") },
            { QStringLiteral("messageId"), id },
            { QStringLiteral("content"), textContent(delta.toString()) } });
    } else {
        // Both kinds of reasoning delta become thought chunks. The prefix keeps their message IDs
        // apart from those of answers and must be the same as in emitItem().
        emitUpdate(SessionUpdate {
            { QStringLiteral("sessionUpdate"), QStringLiteral("agent_thought_chunk") },
            { QStringLiteral("messageId"), QStringLiteral("reasoning-") + id },
            { QStringLiteral("content"), textContent(delta.toString()) } });
    }
}

void CodexAppServerClient::emitItem(const QJsonObject &item, bool completed)
{
    const QString type = textOf(item, QStringLiteral("type"));
    const QJsonValue idValue = item.value(QStringLiteral("id"));
    const QString id = idValue.isString()
        ? idValue.toString()
        : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();

    if (type == QLatin1String("agentMessage")) {
        // The text of a started item is not final, so only completion counts, and then only if no
        // delta came before. This is the path for answers that were delivered in one piece.
        if (!completed || m_streamedItems.contains(id))
            return;
        const QString text = textOf(item, QStringLiteral("text"));
        if (text.isEmpty())
            return;
        emitUpdate(SessionUpdate {
            { QStringLiteral("sessionUpdate"), QStringLiteral("agent_message_chunk") },
            { QStringLiteral("messageId"), id },
            { QStringLiteral("content"), textContent(text) } });
        return;
    }
    if (type == QLatin1String("reasoning")) {
        if (!completed || m_streamedItems.contains(id))
            return;
        QStringList parts;
        const QJsonValue summary = item.value(QStringLiteral("summary"));
        if (summary.isArray()) {
            const QJsonArray array = summary.toArray();
            // The summary is taken whole or not at all: one part that is not a string discards it.
            // ["Read", "Plan"] becomes two lines, while an empty list gives empty text and
            // therefore no update.
            bool allText = true;
            for (const QJsonValue &part : array)
                allText = allText && part.isString();
            if (allText) {
                for (const QJsonValue &part : array)
                    parts << part.toString();
            }
        }
        const QString text = parts.join(QLatin1Char('\n'));
        if (text.isEmpty())
            return;
        emitUpdate(SessionUpdate {
            { QStringLiteral("sessionUpdate"), QStringLiteral("agent_thought_chunk") },
            { QStringLiteral("messageId"), QStringLiteral("reasoning-") + id },
            { QStringLiteral("content"), textContent(text) } });
        return;
    }

    QString title;
    QJsonValue rawInput;
    // Tells whether the item brings its own status. Web searches and image views do not use one
    // here, so theirs follows from the event: started is inProgress, completed is completed.
    bool statusFromItem = true;
    if (type == QLatin1String("commandExecution")) {
        const std::optional<QString> command = optionalText(item, QStringLiteral("command"));
        // The title falls back to a general phrase when the command is missing, while rawInput
        // gets an empty command in that case, so the placeholder is not mistaken for something
        // that was run.
        title = command.value_or(QStringLiteral("Run command"));
        rawInput = QJsonObject { { QStringLiteral("command"), command.value_or(QString()) },
            { QStringLiteral("cwd"),
                optionalText(item, QStringLiteral("cwd")).value_or(m_workspacePath) },
            { QStringLiteral("output"), textOf(item, QStringLiteral("aggregatedOutput")) } };
    } else if (type == QLatin1String("fileChange")) {
        title = QStringLiteral("Edit files");
        rawInput = item.contains(QStringLiteral("changes")) ? item.value(QStringLiteral("changes"))
                                                            : QJsonValue(QJsonArray());
    } else if (type == QLatin1String("mcpToolCall")) {
        // Server "docs" with tool "search" is titled "docs · search"; with both names missing it
        // reads "MCP · tool".
        title = optionalText(item, QStringLiteral("server")).value_or(QStringLiteral("MCP"))
            + QStringLiteral(" \u00B7 ")
            + optionalText(item, QStringLiteral("tool")).value_or(QStringLiteral("tool"));
        rawInput = item.contains(QStringLiteral("arguments"))
            ? item.value(QStringLiteral("arguments"))
            : QJsonValue(QJsonObject());
    } else if (type == QLatin1String("dynamicToolCall")) {
        title = optionalText(item, QStringLiteral("tool")).value_or(QStringLiteral("Use tool"));
        rawInput = item.contains(QStringLiteral("arguments"))
            ? item.value(QStringLiteral("arguments"))
            : QJsonValue(QJsonObject());
    } else if (type == QLatin1String("webSearch")) {
        title = QStringLiteral("Search the web");
        rawInput
            = QJsonObject { { QStringLiteral("query"), textOf(item, QStringLiteral("query")) } };
        statusFromItem = false;
    } else if (type == QLatin1String("imageView")) {
        title = QStringLiteral("View image");
        rawInput = QJsonObject { { QStringLiteral("path"), textOf(item, QStringLiteral("path")) } };
        statusFromItem = false;
    } else {
        return;
    }

    QString status;
    if (statusFromItem)
        status
            = optionalText(item, QStringLiteral("status")).value_or(QStringLiteral("inProgress"));
    else
        status = completed ? QStringLiteral("completed") : QStringLiteral("inProgress");

    // Start and completion send the same kind of update with all fields filled in. An item's ID
    // serves as toolCallId in both, which ties the later update to the earlier one.
    emitUpdate(
        SessionUpdate { { QStringLiteral("sessionUpdate"), QStringLiteral("tool_call_update") },
            { QStringLiteral("toolCallId"), id }, { QStringLiteral("title"), title },
            { QStringLiteral("status"), mappedStatus(status) },
            { QStringLiteral("rawInput"), rawInput } });
}

void CodexAppServerClient::handlePlan(const QJsonObject &params)
{
    const QJsonArray steps = objectArray(params.value(QStringLiteral("plan")));
    QJsonArray entries;
    // Every update carries the complete list, not a difference. The IDs are made from the
    // position, so the first step is "codex-plan-0" each time, and a step that moves within the
    // plan takes the ID of its new place. The runtime's priority is not read; the value is fixed.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QJsonObject step = steps.at(i).toObject();
        entries.append(QJsonObject {
            { QStringLiteral("id"), QStringLiteral("codex-plan-") + QString::number(i) },
            { QStringLiteral("content"),
                optionalText(step, QStringLiteral("step")).value_or(QStringLiteral("Task")) },
            { QStringLiteral("status"),
                mappedStatus(optionalText(step, QStringLiteral("status"))
                                 .value_or(QStringLiteral("pending"))) },
            { QStringLiteral("priority"), QStringLiteral("medium") } });
    }
    emitUpdate(SessionUpdate { { QStringLiteral("sessionUpdate"), QStringLiteral("plan") },
        { QStringLiteral("entries"), entries } });
}

// ---------------------------------------------------------------------------------------
// Approvals

void CodexAppServerClient::handleServerRequest(
    const RPCID &id, const QString &method, const QJsonObject &params)
{
    static const QStringList accepted = {
        QStringLiteral("item/commandExecution/requestApproval"),
        QStringLiteral("item/fileChange/requestApproval"),
        QStringLiteral("item/permissions/requestApproval"),
    };
    // An unsupported request is refused with an error response instead of being ignored, as the
    // runtime expects an answer to everything it sends with an ID. A method added to the list also
    // needs a fitting reply in respondToApproval().
    if (!accepted.contains(method)) {
        sendError(id,
            QStringLiteral("kestrove does not support Codex request ") + method + QLatin1Char('.'));
        return;
    }
    // The runtime's ID may be a string, but a permission request is identified by a number, so a
    // number of our own is given out and the map leads back to the original ID. The entry is made
    // before the question is posted, so that even an immediate answer finds it.
    const qint64 approvalID = m_nextApprovalID++;
    const QJsonValue permissions = params.value(QStringLiteral("permissions"));
    m_pendingApprovals.insert_or_assign(approvalID,
        PendingApproval { id, method,
            permissions.isObject() ? std::optional<QJsonObject>(permissions.toObject())
                                   : std::nullopt });

    const std::optional<QString> command = optionalText(params, QStringLiteral("command"));
    const std::optional<QString> reason = optionalText(params, QStringLiteral("reason"));
    // Command and reason are separated by a blank line, and empty ones are left out, so the text
    // neither starts nor ends with a gap. With neither of them present a general sentence is
    // shown.
    QStringList parts;
    if (command && !command->isEmpty())
        parts << *command;
    if (reason && !reason->isEmpty())
        parts << *reason;
    const QString detail = parts.isEmpty()
        ? QStringLiteral("Codex is requesting permission to continue.")
        : parts.join(QStringLiteral("\n\n"));
    QString title;
    // The presence of a command decides before the method name does, so even an empty command
    // gives this title, although it adds nothing to the detail text.
    if (command)
        title = QStringLiteral("Run command");
    else if (method.contains(QLatin1String("fileChange")))
        title = QStringLiteral("Edit files");
    else
        title = QStringLiteral("Grant access");

    model::PermissionRequest request;
    request.id = approvalID;
    request.title = title;
    request.detail = detail;
    const auto option = [](const char *optionID, const char *name, const char *kind) {
        model::PermissionOption result;
        result.id = QString::fromUtf8(optionID);
        result.name = QString::fromUtf8(name);
        result.kind = QString::fromUtf8(kind);
        return result;
    };
    // respondToApproval() compares these IDs literally, so a change here has to be made there as
    // well. "codex-reject" is not named there and works by falling through to the refusal.
    request.options.push_back(option("codex-allow-once", "Allow once", "allow_once"));
    request.options.push_back(option("codex-allow-session", "Allow for this task", "allow_always"));
    request.options.push_back(option("codex-reject", "Deny", "reject_once"));
    toOwner([request](CodexAppServerClient &client) {
        if (const auto callback = client.onPermissionRequest)
            callback(request);
    });
}

void CodexAppServerClient::respondToPermission(qint64 requestID, const QString &optionID)
{
    enqueue([this, requestID, optionID] {
        // An approval can be answered once. An unknown number, one already answered or one cleared
        // by cancel() is ignored, so the runtime does not receive two responses to one request.
        const auto found = m_pendingApprovals.find(requestID);
        if (found == m_pendingApprovals.end())
            return;
        // Copied, because erasing the entry destroys the object that found refers to.
        const PendingApproval approval = found->second;
        m_pendingApprovals.erase(found);
        respondToApproval(approval, optionID);
    });
}

void CodexAppServerClient::respondToApproval(
    const PendingApproval &approval, const QString &optionID)
{
    // Permission requests are answered with the granted permissions themselves and not with a
    // decision word. Both allow options share the prefix "codex-allow" and return exactly what was
    // requested; any other option returns an empty object, which grants nothing. The scope is
    // "session" only for the session option, so allowing once lasts for the turn.
    if (approval.method == QLatin1String("item/permissions/requestApproval")) {
        const QJsonObject granted = optionID.startsWith(QLatin1String("codex-allow"))
            ? approval.requestedPermissions.value_or(QJsonObject())
            : QJsonObject();
        const QString scope = optionID == QLatin1String("codex-allow-session")
            ? QStringLiteral("session")
            : QStringLiteral("turn");
        sendResponse(approval.rpcID,
            QJsonObject {
                { QStringLiteral("permissions"), granted }, { QStringLiteral("scope"), scope } });
        return;
    }
    // Refusal is the starting value, so an option ID that matches none of the cases declines the
    // request instead of allowing it. "codex-cancel" is not among the options offered to the user;
    // it comes from cancel().
    QString decision = QStringLiteral("decline");
    if (optionID == QLatin1String("codex-allow-once"))
        decision = QStringLiteral("accept");
    else if (optionID == QLatin1String("codex-allow-session"))
        decision = QStringLiteral("acceptForSession");
    else if (optionID == QLatin1String("codex-cancel"))
        decision = QStringLiteral("cancel");
    sendResponse(approval.rpcID, QJsonObject { { QStringLiteral("decision"), decision } });
}

// ---------------------------------------------------------------------------------------
// Usage and reset credits

model::ProviderUsage CodexAppServerClient::parseRateLimits(const QJsonObject &report)
{
    // A response wraps the limits in "rateLimits", while the notification handler has already
    // unwrapped them. The reset credits further down are read from the outer object, since in a
    // response they stand beside the limits and not inside them.
    const QJsonValue wrapped = report.value(QStringLiteral("rateLimits"));
    const QJsonObject limits = wrapped.isObject() ? wrapped.toObject() : report;
    const QJsonValue primaryValue = limits.value(QStringLiteral("primary"));
    const QJsonValue secondaryValue = limits.value(QStringLiteral("secondary"));
    const std::optional<QJsonObject> primary = primaryValue.isObject()
        ? std::optional<QJsonObject>(primaryValue.toObject())
        : std::nullopt;
    const std::optional<QJsonObject> secondary = secondaryValue.isObject()
        ? std::optional<QJsonObject>(secondaryValue.toObject())
        : std::nullopt;

    model::ProviderUsage usage;
    usage.provider = AgentProvider::codex;
    if (primary)
        usage.primaryUsedPercent = optionalNumber(*primary, QStringLiteral("usedPercent"));
    if (secondary)
        usage.secondaryUsedPercent = optionalNumber(*secondary, QStringLiteral("usedPercent"));

    // A window without a reported percentage is not full. Besides a full window, the runtime's own
    // reason for reaching a limit or its spend control flag also marks the usage as exhausted, so
    // this can be true while both percentages are below 100.
    const bool primaryFull = usage.primaryUsedPercent && *usage.primaryUsedPercent >= 100;
    const bool secondaryFull = usage.secondaryUsedPercent && *usage.secondaryUsedPercent >= 100;
    usage.exhausted = limits.value(QStringLiteral("rateLimitReachedType")).isString()
        || limits.value(QStringLiteral("spendControlReached")) == QJsonValue(true) || primaryFull
        || secondaryFull;

    const std::optional<QDateTime> primaryReset = primary
        ? dateFromUnixSeconds(optionalNumber(*primary, QStringLiteral("resetsAt")))
        : std::nullopt;
    const std::optional<QDateTime> secondaryReset = secondary
        ? dateFromUnixSeconds(optionalNumber(*secondary, QStringLiteral("resetsAt")))
        : std::nullopt;
    // Only full windows count at first, and of two full ones the later reset matters, because use
    // stays blocked until both have reset. Take a primary reset at 1000 and a secondary at 5000.
    // With only the primary full the result is 1000, with both full 5000. Exhausted with neither
    // full, it is the later one, 5000, as the blocking window is not known. If nothing is
    // exhausted, the primary's 1000 is shown, or the secondary's time when the primary has none.
    std::optional<QDateTime> resetsAt = later(
        primaryFull ? primaryReset : std::nullopt, secondaryFull ? secondaryReset : std::nullopt);
    if (!resetsAt) {
        if (usage.exhausted)
            resetsAt = later(primaryReset, secondaryReset);
        else
            resetsAt = primaryReset ? primaryReset : secondaryReset;
    }
    usage.resetsAt = resetsAt;
    usage.planType = optionalText(limits, QStringLiteral("planType"));

    const QJsonValue creditsValue = report.value(QStringLiteral("rateLimitResetCredits"));
    if (creditsValue.isObject()) {
        const QJsonObject credits = creditsValue.toObject();
        const QJsonValue count = credits.value(QStringLiteral("availableCount"));
        if (count.isDouble()) {
            // Toward zero; a count beyond the 64-bit range is held at its edge.
            const double whole = std::trunc(count.toDouble());
            // 2.7 credits count as 2. The limits are tested before the cast for the same reason as
            // in wholeNumber(), but here a huge count is capped and not discarded, so it still
            // reads as a very large number.
            if (std::isfinite(whole)) {
                if (whole >= 9.2e18)
                    usage.manualResetCredits = std::numeric_limits<qint64>::max();
                else if (whole <= -9.2e18)
                    usage.manualResetCredits = std::numeric_limits<qint64>::min();
                else
                    usage.manualResetCredits = qint64(whole);
            }
        }
        // The first credit marked as available supplies the ID, and the search ends there even if
        // that entry has no ID.
        for (const QJsonValue &entry : objectArray(credits.value(QStringLiteral("credits")))) {
            const QJsonObject credit = entry.toObject();
            if (credit.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("available"))) {
                usage.manualResetCreditID = optionalText(credit, QStringLiteral("id"));
                break;
            }
        }
    }
    return usage;
}

void CodexAppServerClient::refreshUsage()
{
    // Queues the request, so it can be called from within a completion without sending in the
    // middle of that step.
    enqueue([this] { refreshUsageOnQueue(); });
}

void CodexAppServerClient::refreshUsageOnQueue()
{
    // A failed read is dropped without a callback, so whatever usage was reported last remains in
    // place, and a turn or start is not affected by it.
    sendRequest(QStringLiteral("account/rateLimits/read"), QJsonObject(),
        [this](const RequestResult &result) {
            if (!result.succeeded())
                return;
            const model::ProviderUsage usage = parseRateLimits(result.value());
            toOwner([usage](CodexAppServerClient &client) {
                if (const auto callback = client.onUsageUpdate)
                    callback(usage);
            });
        });
}

void CodexAppServerClient::consumeUsageReset(ResetCompletion completion)
{
    enqueue([this, completion = std::move(completion)] {
        // The key is created anew for each call, so two calls are two separate attempts to use a
        // credit and not repeats of one.
        const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        sendRequest(QStringLiteral("account/rateLimitResetCredit/consume"),
            QJsonObject { { QStringLiteral("idempotencyKey"), key } },
            [this, completion](const RequestResult &result) {
                if (!result.succeeded()) {
                    completeOnMain<ResetResult>(completion, result.error());
                    return;
                }
                // A response without an outcome is reported as "nothingToReset", so the caller is
                // not told of a reset that the runtime did not confirm. Usage is then read again
                // in every successful case, since the limits may have changed.
                const QString outcome = optionalText(result.value(), QStringLiteral("outcome"))
                                            .value_or(QStringLiteral("nothingToReset"));
                refreshUsage();
                completeOnMain<ResetResult>(completion, outcome);
            });
    });
}

} // namespace kestrove::agents
