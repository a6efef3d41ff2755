#pragma once

#include "agents/AgentClient.h"
#include "model/GrokPermissionMode.h"
#include "platform/TextTail.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::platform {
class ChildProcess;
}

namespace kestrove::agents {

// The Claude Code client's own failures (a finished turn that failed is an
// AgentRuntimeError instead).
struct ClaudeCodeClientError
{
    enum class Kind { processFailed, disconnected, protocolError, executableMissing };

    static inline const QString domain = QStringLiteral("ClaudeCodeClientError");

    static AgentError make(Kind kind, const QString &message = QString());
    static AgentError executableMissing() { return make(Kind::executableMissing); }
};

// Drives the Claude Code runtime in its stream-json mode: one JSON object per line on
// the child's stdin and stdout. The client writes user turns, control requests
// (initialize, interrupt) and answers to the runtime's permission questions; it reads
// control responses, permission questions and the session message stream, and turns the
// latter into session updates, turn results and usage figures.
//
// Lives on the main thread; the child's output arrives there through the event loop.
// Every callback and completion is posted to the main thread in the order it arose.
class ClaudeCodeClient final : public AgentClient
{
public:
    struct Configuration
    {
        QString executable;
        QString workspacePath;
        QString model;
        std::optional<QString> effort;
        model::GrokPermissionMode permissionMode = model::GrokPermissionMode::ask;
    };

    explicit ClaudeCodeClient(Configuration configuration);
    ~ClaudeCodeClient() override;

    model::AgentProvider provider() const override;

    void start(
        const std::optional<QString> &existingSessionID, StartCompletion completion) override;
    void sendPrompt(const QString &prompt, PromptCompletion completion) override;
    void cancel() override;
    void respondToPermission(qint64 requestID, const QString &optionID) override;
    void stop() override;

    const Configuration &configuration() const { return m_config; }
    QString executable() const { return m_config.executable; }
    QString workspacePath() const { return m_config.workspacePath; }
    QString model() const { return m_config.model; }
    std::optional<QString> effort() const { return m_config.effort; }
    model::GrokPermissionMode permissionMode() const { return m_config.permissionMode; }
    std::optional<QString> sessionID() const { return m_sessionID; }
    QString assistantMessageID() const { return m_assistantMessageID; }

    // The arguments the runtime is started with for `sessionID`.
    QStringList launchArguments(const QString &sessionID, bool resume) const;

    // How a failed turn's message and HTTP status classify.
    static AgentRuntimeError::Kind errorKind(const QString &message, std::optional<int> status);
    // The same with the runtime's own error codes first: the "error" of the turn's
    // assistant message and the "api_error" of its result (either may be empty).
    static AgentRuntimeError::Kind errorKind(const QString &assistantError, const QString &apiError,
        const QString &message, std::optional<int> status);

private:
    struct PendingPermission
    {
        QString controlRequestID;
        QJsonObject input;
    };
    using ControlCompletion = std::function<void(const AgentResult<QJsonObject> &)>;

    std::optional<AgentError> launchProcess(const QString &sessionID, bool resume);
    void consumeLine(const QByteArray &line);
    void consumeStderr(const QByteArray &bytes);
    void handle(const QJsonObject &message);
    void write(const QJsonObject &message);
    void sendControlRequest(const QJsonObject &request, ControlCompletion completion);
    void handleControlResponse(const QJsonObject &message);
    void handleControlRequest(const QJsonObject &message);
    void sendPermissionResponse(const PendingPermission &pending, bool allow);
    void sendControlError(const QString &requestID, const QString &message);
    void failPending(const AgentError &error);
    void processFinished(int exitCode);
    void releaseProcess();
    bool processRunning() const;

    void handleSystem(const QJsonObject &message);
    void handleStreamEvent(const QJsonObject &message);
    void handleAssistant(const QJsonObject &message);
    void handleResult(const QJsonObject &message);
    void handleRateLimit(const QJsonObject &message);
    void emitUpdate(const QJsonObject &update);
    void emitText(const QString &text, const QString &kind, const QString &messageID);
    void emitToolUse(const QJsonObject &block, const QString &status);
    void log(const QString &text);

    Configuration m_config;
    // Receives the child's signals; destroyed with the client, so nothing the child
    // reports afterwards reaches a dead client.
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<platform::ChildProcess> m_process;
    platform::TextTail m_errorBuffer; // the newest standard error, bounded
    bool m_stopping = false;
    std::optional<QString> m_sessionID;
    qint64 m_nextControlRequestID = 1;
    qint64 m_nextPermissionID = 100000;
    QHash<QString, ControlCompletion> m_controlCompletions;
    QMap<qint64, PendingPermission> m_permissions;
    PromptCompletion m_promptCompletion;
    QString m_assistantMessageID;
    bool m_streamedTextThisTurn = false;
    bool m_streamedThinkingThisTurn = false;
    // The error code the runtime put on this turn's assistant message, if any.
    QString m_assistantErrorThisTurn;
    QString m_apiErrorThisTurn;
};

} // namespace kestrove::agents
