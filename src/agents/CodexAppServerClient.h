#pragma once

#include "agents/AgentClient.h"
#include "platform/TextTail.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>

namespace kestrove::platform {
class ChildProcess;
}

namespace kestrove::model {
enum class GrokPermissionMode;
}

namespace kestrove::agents {

// The client of `codex app-server`: JSON-RPC 2.0, one object per line, over the child's
// standard streams. One client serves one conversation: it starts or resumes one Codex
// thread, runs one turn per prompt, relays streamed events as session updates and approval
// requests as permission requests, and reports the subscription allowance.
//
// Everything runs on the thread that owns the client (the main thread): each public
// operation posts its work to the event loop and returns at once, so the client's steps run
// one after another in the order they were asked for. Every callback and completion reaches
// the owner asynchronously, in the order the client produced it.
class CodexAppServerClient : public QObject, public AgentClient
{
    Q_OBJECT
public:
    // The id of a request the runtime sent us, answered in the JSON type it came in.
    using RPCID = std::variant<qint64, QString>;

    // One approval request waiting for the user.
    struct PendingApproval
    {
        RPCID rpcID;
        QString method;
        std::optional<QJsonObject> requestedPermissions;
    };

    using RequestResult = AgentResult<QJsonObject>;
    using RequestCompletion = std::function<void(const RequestResult &)>;
    using ResetResult = AgentResult<QString>;
    using ResetCompletion = std::function<void(const ResetResult &)>;

    CodexAppServerClient(QString executable, QString workspacePath, std::optional<QString> model,
        std::optional<QString> effort, model::GrokPermissionMode permissionMode,
        QObject *parent = nullptr);
    ~CodexAppServerClient() override;

    model::AgentProvider provider() const override;

    void start(
        const std::optional<QString> &existingSessionID, StartCompletion completion) override;
    void sendPrompt(const QString &prompt, PromptCompletion completion) override;
    void cancel() override;
    void respondToPermission(qint64 requestID, const QString &optionID) override;
    void stop() override;

    // Asks the runtime for its rate limits; the answer goes to onUsageUpdate.
    void refreshUsage();
    // Spends one reset credit; completes with the runtime's outcome text
    // ("reset", "noCredit", "nothingToReset", ...).
    void consumeUsageReset(ResetCompletion completion);

    // Reads one rate-limit report into usage. Stateless; any thread.
    static model::ProviderUsage parseRateLimits(const QJsonObject &report);

    // The classified error for an error object the runtime sent.
    static AgentRuntimeError runtimeError(const QJsonObject &error, const QString &fallback);

    QString executable() const { return m_executable; }
    QString workspacePath() const { return m_workspacePath; }
    std::optional<QString> model() const { return m_model; }
    std::optional<QString> effort() const { return m_effort; }
    model::GrokPermissionMode permissionMode() const { return m_permissionMode; }

private:
    std::optional<AgentRuntimeError> launchProcess();
    void consume(const QByteArray &line);
    void consumeError(const QByteArray &chunk);
    void handle(const QJsonObject &message);
    void handleServerRequest(const RPCID &id, const QString &method, const QJsonObject &params);
    void handleNotification(const QString &method, const QJsonObject &params);
    void sendRequest(
        const QString &method, const QJsonObject &params, RequestCompletion completion);
    void sendResponse(const RPCID &id, const QJsonObject &result);
    void sendError(const RPCID &id, const QString &message);
    void write(const QJsonObject &message);
    void failPending(const AgentError &error);
    void resumeThread(const QString &threadID, StartCompletion completion);
    void createThread(StartCompletion completion);
    void finishThreadStart(const RequestResult &result, bool replayed, StartCompletion completion);
    void completeTurn(const QJsonObject &params);
    void failTurn(const QString &turnID);
    void emitNotice(const QString &message);
    void onProcessFinished(int exitCode);
    void stopOnQueue();
    void releaseProcess();
    void refreshUsageOnQueue();

    // Work items, answer and reasoning text, plans.
    void handleDelta(const QString &method, const QJsonObject &params);
    void emitItem(const QJsonObject &item, bool completed);
    void handlePlan(const QJsonObject &params);
    void emitUpdate(const SessionUpdate &update);

    void respondToApproval(const PendingApproval &approval, const QString &optionID);

    QJsonObject threadParams() const;
    QJsonValue turnSandboxPolicy() const;

    // Runs `work` later on this client's thread, after the steps already asked for.
    void enqueue(std::function<void()> work);
    // Hands something to the owner on the main thread, while the client still exists.
    void toOwner(std::function<void(CodexAppServerClient &)> call);
    template <typename Result>
    static void completeOnMain(std::function<void(const Result &)> completion, Result result);

    static std::optional<RPCID> rpcID(const QJsonValue &value);
    static AgentRuntimeError disconnectedError();

    const QString m_executable;
    const QString m_workspacePath;
    const std::optional<QString> m_model;
    const std::optional<QString> m_effort;
    const model::GrokPermissionMode m_permissionMode;

    std::unique_ptr<platform::ChildProcess> m_process;
    platform::TextTail m_errorBuffer; // the newest standard error, bounded
    qint64 m_nextRequestID = 1;
    qint64 m_nextApprovalID = 1;
    std::map<qint64, RequestCompletion> m_pending;
    std::map<qint64, PendingApproval> m_pendingApprovals;
    std::map<QString, PromptCompletion> m_turnCompletions;
    std::map<QString, AgentRuntimeError> m_turnErrors;
    std::set<QString> m_failedTurns;
    std::map<QString, PromptResult> m_completedBeforeRegistration;
    QSet<QString> m_streamedItems;
    bool m_stopping = false;
    std::optional<QString> m_currentTurnID;
    std::optional<QString> m_sessionId;
};

} // namespace kestrove::agents
