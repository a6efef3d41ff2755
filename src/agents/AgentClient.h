#pragma once

#include "model/AgentProvider.h"
#include "model/PermissionRequest.h"
#include "model/ProviderUsage.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace kestrove::agents {

// One piece of conversation progress: the `update` object of an ACP "session/update"
// notification. "sessionUpdate" names the kind ("agent_message_chunk",
// "agent_thought_chunk", "user_message_chunk", "tool_call", "tool_call_update", "plan",
// or any other kind a runtime sends); readers ignore kinds and keys they do not know.
using SessionUpdate = QJsonObject;

// What a successful start() reports.
struct AgentStartResult
{
    QString sessionId; // the agent-side session now in use
    bool replayedSession = false; // true when the requested session was resumed

    bool operator==(const AgentStartResult &) const = default;
};

// A failure that the engine classifies for handing a turn to another provider.
struct AgentRuntimeError
{
    enum class Kind {
        usageLimit, // subscription allowance or a rate limit exhausted
        authentication, // not signed in, or refused
        disconnected, // the runtime is gone or was never connected
        protocolError, // the runtime answered something we cannot use
    };

    model::AgentProvider provider = model::AgentProvider::grok;
    Kind kind = Kind::protocolError;
    QString message;

    QString localizedDescription() const { return message; }
    bool operator==(const AgentRuntimeError &) const = default;
};

// Any error a client completes with. Every client has its own error type (ACPClientError,
// ClaudeCodeClientError, AgentRuntimeError, transport errors ...); this wraps one of them
// as a value that can cross threads. `domain` names the error type and `code` the case
// within it, so tests and callers can tell cases apart; users only ever see
// localizedDescription().
class AgentError
{
public:
    AgentError() = default;
    // An AgentRuntimeError keeps its kind, which alone decides the usage-limit test.
    AgentError(const AgentRuntimeError &error); // NOLINT: implicit on purpose
    AgentError(QString domain, int code, QString description);

    QString domain() const { return m_domain; }
    int code() const { return m_code; }
    QString localizedDescription() const { return m_description; }

    // The wrapped AgentRuntimeError, when this is one.
    const AgentRuntimeError *runtimeError() const { return m_runtime ? &*m_runtime : nullptr; }

    // Whether this error means an exhausted allowance (see isUsageLimitFailure below).
    bool isUsageLimitFailure() const;

    bool operator==(const AgentError &) const = default;

    static inline const QString runtimeErrorDomain = QStringLiteral("AgentRuntimeError");

private:
    QString m_domain;
    int m_code = 0;
    QString m_description;
    std::optional<AgentRuntimeError> m_runtime;
};

// The shared test: an AgentRuntimeError counts by its kind alone; any other error by its
// description, ignoring case: "usage limit", "rate limit" or "quota", or "allowance"
// together with "exhaust" or "reached".
bool isUsageLimitFailure(const AgentError &error);
bool isUsageLimitDescription(const QString &description);

// Success with a value, or failure with an error.
template <typename T> class AgentResult
{
public:
    AgentResult(T value)
        : m_value(std::move(value))
    {
    } // NOLINT
    AgentResult(AgentError error)
        : m_value(std::move(error))
    {
    } // NOLINT

    bool succeeded() const { return std::holds_alternative<T>(m_value); }
    const T &value() const { return std::get<T>(m_value); }
    const AgentError &error() const { return std::get<AgentError>(m_value); }

private:
    std::variant<T, AgentError> m_value;
};

using StartResult = AgentResult<AgentStartResult>;
using PromptResult = AgentResult<QJsonObject>;
using StartCompletion = std::function<void(const StartResult &)>;
using PromptCompletion = std::function<void(const PromptResult &)>;

// A runtime writes one JSON message a line; a line longer than this is not read (it would
// take gigabytes to parse) and ends the turn with oversizedLineMessage().
inline constexpr qint64 kMaxRuntimeLineBytes = qint64(64) * 1024 * 1024;
inline QString oversizedLineMessage(const QString &runtimeName)
{
    return runtimeName
        + QStringLiteral(" sent a message larger than 64 MiB, so the turn was ended.");
}

// The one interface through which every agent back end is driven.
//
// Holders keep clients as std::shared_ptr<AgentClient> and compare them by identity.
// Every operation is called on the main thread. Every callback and every completion
// runs on the main thread, asynchronously, in the order the client produced it, so a
// turn's session updates always arrive before that turn's sendPrompt completion.
// Callbacks are assigned right after construction and before start(); an unset callback
// drops its events. Callbacks should hold their owner and the client weakly.
class AgentClient
{
public:
    virtual ~AgentClient();

    virtual model::AgentProvider provider() const = 0;

    std::function<void(const SessionUpdate &)> onSessionUpdate;
    std::function<void(const model::PermissionRequest &)> onPermissionRequest;
    std::function<void(const QString &)> onLog;
    std::function<void()> onReplayStarted;
    std::function<void()> onReplayFailed;
    std::function<void(const QString &)> onUnexpectedTermination;
    std::function<void(const model::ProviderUsage &)> onUsageUpdate;

    // Launches or connects the runtime, performs its handshake, then resumes
    // `existingSessionID` when given and possible, else opens a new session.
    // Exactly one completion follows.
    virtual void start(const std::optional<QString> &existingSessionID, StartCompletion completion)
        = 0;
    // Runs one prompt turn; the completion comes once, when the turn ends.
    virtual void sendPrompt(const QString &prompt, PromptCompletion completion) = 0;
    // Interrupts the running turn; waiting permission requests are answered negatively.
    virtual void cancel() = 0;
    // Answers a request delivered through onPermissionRequest; unknown ids are ignored.
    virtual void respondToPermission(qint64 requestID, const QString &optionID) = 0;
    // Ends the session and the runtime; every outstanding completion fails.
    virtual void stop() = 0;
};

} // namespace kestrove::agents
