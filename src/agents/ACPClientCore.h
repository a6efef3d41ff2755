#pragma once

#include "agents/ACPClient.h"
#include "agents/ACPClientError.h"
#include "platform/TextTail.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

namespace kestrove::platform {
class ChildProcess;
}

namespace kestrove::agents {

class TerminalManager;

// The state and protocol work of one ACPClient, confined to the client's worker thread:
// the child and its line framing, request numbering and the table of outstanding
// requests, the session steps, and the agent's own requests. Whatever reaches the user
// is posted to the main thread in the order it arises.
class ACPClientCore : public QObject
{
    Q_OBJECT
public:
    using Reply = std::function<void(const ACPResult<QJsonObject> &)>;

    ACPClientCore(ACPClient::Configuration configuration, ACPClient *client);
    ~ACPClientCore() override;

    void start(const std::optional<QString> &existingSessionID, const StartCompletion &completion);
    void sendPrompt(const QString &prompt, const PromptCompletion &completion);
    void cancel();
    void respondToPermission(qint64 requestID, const QString &optionID);
    void stop();
    // The client is going: runs the stop sequence, posts nothing to the client from now
    // on, and ends the thread once the runtimes have had a moment to read what they were
    // sent last and end on their own (they are killed after that).
    void shutDown();

private:
    // Transport.
    std::optional<ACPClientError> launch();
    void sendRequest(const QString &method, const QJsonObject &params, Reply completion);
    void sendNotification(const QString &method, const QJsonObject &params);
    // `id` is the request's own id, echoed exactly as it came.
    void sendResponse(const QJsonValue &id, const QJsonObject &result);
    void sendError(const QJsonValue &id, int code, const QString &message);
    void write(const QJsonObject &message);
    void failPending(const ACPClientError &error);
    void onStdoutLine(const QByteArray &line);
    void onStderr(const QByteArray &chunk);
    void onFinished(platform::ChildProcess *process, int exitCode);
    void handleMessage(const QJsonObject &message);
    void detachProcess();

    // Session steps.
    void onInitialized(const ACPResult<QJsonObject> &reply,
        const std::optional<QString> &existingSessionID, const StartCompletion &completion);
    void openNewSession(const StartCompletion &completion);
    void configure(const QString &sessionId, bool replayed, const StartCompletion &completion);
    void setModel(const QString &sessionId, bool replayed, const StartCompletion &completion);
    void publishModelOptions(const QJsonObject &result);
    void completeStart(
        const StartCompletion &completion, const ACPResult<AgentStartResult> &result);

    // The agent's requests.
    void handleRequest(const QJsonValue &id, const QString &method, const QJsonObject &params);
    void handlePermissionRequest(const QJsonValue &id, const QJsonObject &params);
    ACPResult<QJsonObject> handleTerminalRequest(
        const QJsonValue &id, const QString &method, const QJsonObject &params, bool *answered);

    // Hands `fn(client)` to the main thread; dropped when the client is gone by then.
    template <typename Fn> void toClient(Fn fn);

    const ACPClient::Configuration m_config;
    ACPClient *const m_client;
    TerminalManager *m_terminals = nullptr;
    platform::ChildProcess *m_process = nullptr;
    platform::TextTail m_errorBuffer; // the newest standard error, bounded
    qint64 m_nextRequestID = 1;
    QHash<qint64, Reply> m_pending;
    QSet<qint64> m_pendingPermissionIDs;
    bool m_supportsConfigOptions = false;
    bool m_stopping = false;
    bool m_clientGone = false;
    std::optional<QString> m_sessionId;
};

} // namespace kestrove::agents
