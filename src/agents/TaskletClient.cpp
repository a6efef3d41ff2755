/*
 * Turns a prompt into one webhook POST and translates the answer into session updates plus a
 * completion. sendPrompt announces a tool call at once and starts the request; finished() then
 * sorts the outcome into failed, accepted or rejected by the HTTP status. Outcomes are posted to
 * the main thread, the update before the completion, in closures that hold copies and never touch
 * the client. cancel() and stop() only abort requests, so those end through finished() as well.
 * After stop() each further prompt fails without touching the network.
 */
#include "agents/TaskletClient.h"

#include "model/AgentProvider.h"
#include "model/DateCoding.h"
#include "model/Uuid.h"
#include "platform/MainThread.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

namespace kestrove::agents {

namespace {

// Builds the common shape of the opening and closing updates. The task id must be the same in
// both, since it is what ties the closing update to the call it ends.
QJsonObject toolUpdate(
    const QString &kind, const QString &taskID, const QString &title, const QString &status)
{
    return QJsonObject { { QStringLiteral("sessionUpdate"), kind },
        { QStringLiteral("toolCallId"), taskID }, { QStringLiteral("title"), title },
        { QStringLiteral("status"), status } };
}

} // namespace

TaskletClient::TaskletClient(QUrl webhookURL, QString workspaceName)
    : m_webhookURL(std::move(webhookURL))
    , m_workspaceName(std::move(workspaceName))
    , m_sessionID(model::uuidText(model::newUuid()))
    , m_context(std::make_unique<QObject>())
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    // Nothing of a webhook exchange is kept between prompts: no cookies, no cache.
    m_network->setCookieJar(nullptr);
    m_network->setCache(nullptr);
}

TaskletClient::~TaskletClient()
{
    // A released client reports nothing more: its requests end without a completion.
    m_context.reset();
    // Comes after the context is gone: the finished connections have that object as their
    // receiver, so deleting it cuts them. In the reverse order, a reply ending during teardown
    // could call into a client that is being destroyed.
    m_network.reset();
}

model::AgentProvider TaskletClient::provider() const
{
    return model::AgentProvider::tasklet;
}

void TaskletClient::start(
    const std::optional<QString> &existingSessionID, StartCompletion completion)
{
    // An existing id replaces the one generated in the constructor; an absent or empty one leaves
    // the generated id in place. This must happen before the first prompt, because the request
    // body and the task id are both built from it.
    if (existingSessionID && !existingSessionID->isEmpty())
        m_sessionID = *existingSessionID;
    // No network is involved, so starting cannot fail here. The result is still posted, so that
    // the completion does not run inside this call.
    platform::postToMain([completion, result = AgentStartResult { m_sessionID, false }] {
        if (completion)
            completion(result);
    });
}

// The time is a parameter, so the body depends only on the arguments and the client's fields.
QJsonObject TaskletClient::requestBody(const QString &prompt, const QDateTime &now) const
{
    return QJsonObject { { QStringLiteral("event"), QStringLiteral("kestrove.task.requested") },
        { QStringLiteral("source"), QStringLiteral("kestrove") },
        { QStringLiteral("session_id"), m_sessionID },
        { QStringLiteral("workspace"), m_workspaceName }, { QStringLiteral("prompt"), prompt },
        { QStringLiteral("requested_at"), model::toIso8601(now) } };
}

// The text falls back to "No response body" when there is no body or it is not valid UTF-8; status
// 500 without a body gives "Tasklet webhook returned HTTP 500: No response body". An empty but
// present body leaves nothing after the colon.
QString TaskletClient::rejectionMessage(int status, const std::optional<QByteArray> &body)
{
    QString text = QStringLiteral("No response body");
    if (body) {
        // Stateless: a cut inside a multi-byte character counts as an error, not as a
        // sequence to be finished by bytes that will never come.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder(body->left(kMaxBodyBytes));
        if (!decoder.hasError())
            text = decoded;
    }
    return QStringLiteral("Tasklet webhook returned HTTP ") + QString::number(status)
        + QStringLiteral(": ") + text;
}

void TaskletClient::sendPrompt(const QString &prompt, PromptCompletion completion)
{
    // Derived from the session alone, so all prompts of one session share this tool call id.
    const QString taskID = QStringLiteral("tasklet-dispatch-") + m_sessionID;
    if (onSessionUpdate) {
        QJsonObject update = toolUpdate(QStringLiteral("tool_call"), taskID,
            QStringLiteral("Dispatching to Tasklet"), QStringLiteral("in_progress"));
        update.insert(QStringLiteral("rawInput"),
            QJsonObject { { QStringLiteral("workspace"), m_workspaceName } });
        // Called directly, not posted, so the caller sees the call in progress before sendPrompt
        // returns.
        onSessionUpdate(update);
    }
    if (m_stopped) {
        // A stopped client has no session to send with.
        const AgentError error(QStringLiteral("QNetworkReply"),
            int(QNetworkReply::OperationCanceledError), QStringLiteral("Operation canceled"));
        platform::postToMain([cb = onSessionUpdate, completion, error, taskID] {
            if (cb)
                cb(toolUpdate(QStringLiteral("tool_call_update"), taskID,
                    QStringLiteral("Tasklet handoff failed"), QStringLiteral("failed")));
            if (completion)
                completion(error);
        });
        return;
    }

    QNetworkRequest request(m_webhookURL);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("User-Agent", "kestrove");
    // Two limits work together: this one ends a transfer that makes no progress for 20 seconds,
    // and the timer below ends the whole exchange after 30 seconds, even if bytes keep trickling
    // in.
    request.setTransferTimeout(kRequestTimeoutMs);
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    const QByteArray body = QJsonDocument(requestBody(prompt, QDateTime::currentDateTimeUtc()))
                                .toJson(QJsonDocument::Compact);

    QNetworkReply *reply = m_network->post(request, body);
    m_task = reply;
    // The reply owns the timer, so the deadline disappears with it and cannot fire on a deleted
    // reply.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(kResourceTimeoutMs);
    QObject::connect(reply, &QNetworkReply::finished, m_context.get(),
        [this, reply, taskID, completion] { finished(reply, taskID, completion); });
}

void TaskletClient::finished(
    QNetworkReply *reply, const QString &taskID, const PromptCompletion &completion)
{
    // Deletion has to be deferred, because this runs inside the reply's own finished signal and
    // the reply is still read below.
    reply->deleteLater();
    // The status is examined before the error: Qt also reports an error for answers such as 404,
    // but those carry a status and belong to the rejected case. Without a status there was no HTTP
    // answer, as with a failed connection or a timeout before the headers.
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    auto cb = onSessionUpdate;
    if (!statusAttribute.isValid()) {
        const AgentError error(
            QStringLiteral("QNetworkReply"), int(reply->error()), reply->errorString());
        platform::postToMain([cb, completion, error, taskID] {
            if (cb)
                cb(toolUpdate(QStringLiteral("tool_call_update"), taskID,
                    QStringLiteral("Tasklet handoff failed"), QStringLiteral("failed")));
            if (completion)
                completion(error);
        });
        return;
    }
    const int status = statusAttribute.toInt();
    if (status >= 200 && status <= 299) {
        // The fresh UUID keeps the confirmations of several prompts in one session apart as
        // separate messages.
        const QString messageID = QStringLiteral("tasklet-") + m_sessionID + QLatin1Char('-')
            + model::uuidText(model::newUuid());
        const QJsonObject result { { QStringLiteral("accepted"), true },
            { QStringLiteral("status"), status } };
        platform::postToMain([cb, completion, taskID, messageID, result] {
            if (cb) {
                cb(toolUpdate(QStringLiteral("tool_call_update"), taskID,
                    QStringLiteral("Tasklet handoff accepted"), QStringLiteral("completed")));
                cb(QJsonObject {
                    { QStringLiteral("sessionUpdate"), QStringLiteral("agent_message_chunk") },
                    { QStringLiteral("messageId"), messageID },
                    { QStringLiteral("content"),
                        QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                            { QStringLiteral("text"),
                                QStringLiteral("Tasklet accepted this background task. "
                                               "Track its workflow and results in Tasklet.") } } },
                });
            }
            if (completion)
                completion(result);
        });
        return;
    }
    // An answer that declares no length and sends nothing has no body at all; one that
    // declares a length of zero has an empty one.
    std::optional<QByteArray> body = reply->read(kMaxBodyBytes);
    if (body->isEmpty() && !reply->hasRawHeader("Content-Length"))
        body.reset();
    const AgentRuntimeError error { model::AgentProvider::tasklet,
        AgentRuntimeError::Kind::protocolError, rejectionMessage(status, body) };
    platform::postToMain([cb, completion, error, taskID] {
        if (cb)
            cb(toolUpdate(QStringLiteral("tool_call_update"), taskID,
                QStringLiteral("Tasklet handoff rejected"), QStringLiteral("failed")));
        if (completion)
            completion(AgentError(error));
    });
}

// Reaches only the latest request; earlier ones still running go on. The pointer clears itself
// when its reply is deleted, so a late cancel does nothing.
void TaskletClient::cancel()
{
    if (m_task)
        m_task->abort();
}

// This client never asks for permission, so there is nothing to answer.
void TaskletClient::respondToPermission(qint64, const QString &) { }

void TaskletClient::stop()
{
    m_stopped = true;
    m_task.clear();
    // Every request still running fails with its cancellation, the latest one included.
    const auto replies = m_network->findChildren<QNetworkReply *>();
    // Aborting emits finished right away, but finished() only schedules the reply's deletion and
    // posts its callbacks. The list therefore stays valid and no caller code runs during the loop.
    for (QNetworkReply *reply : replies)
        reply->abort();
}

} // namespace kestrove::agents
