#pragma once

#include "gateway/PersonalGatewayHTTP.h"

#include "agents/LocalRuntimeService.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QStringList>

#include <optional>
#include <variant>

namespace kestrove::gateway {

// The caller's dialect.
enum class PersonalGatewayCompatibilityRoute { openAIChat, openAIResponses, anthropicMessages };

// One caller request turned into the single chat-completions request the local runtime
// answers.
struct PersonalGatewayPreparedCompatibilityRequest
{
    QNetworkRequest upstream;
    QByteArray upstreamBody; // compact JSON
    PersonalGatewayCompatibilityRoute route = PersonalGatewayCompatibilityRoute::openAIChat;
    QString requestedModel;
    QString actualModel;
    bool stream = false;
};

// A refusal of the compatibility API: answered as the error envelope with its own status.
struct PersonalGatewayCompatibilityFailure
{
    int status = 400;
    QString code;
    QString message;

    QString description() const { return message; }
    PersonalGatewayHTTPResponse response() const
    {
        return PersonalGatewayHTTPResponse::error(status, code, message);
    }
    bool operator==(const PersonalGatewayCompatibilityFailure &) const = default;
};

// The OpenAI-, xAI- and Anthropic-compatible routes over the local model runtime: request
// translation into one chat completion, and the reply's translation back. No state; the
// converters throw PersonalGatewayCompatibilityFailure, the entry points return it.
namespace PersonalGatewayCompatibility {

inline constexpr int kUpstreamTimeoutMs = 300'000;

using Prepared = std::variant<PersonalGatewayPreparedCompatibilityRequest,
    PersonalGatewayCompatibilityFailure>;

// True exactly for the seven compatibility routes (method and path).
bool recognizes(const PersonalGatewayHTTPRequest &request);

// Reads, checks and converts the caller's body; builds the upstream request.
Prepared prepare(
    const PersonalGatewayHTTPRequest &request, const agents::LocalRuntimeConnection &connection);

// Converters (throw PersonalGatewayCompatibilityFailure).
QJsonArray normalizeOpenAIMessages(const QJsonArray &messages);
QJsonArray responsesMessages(const QJsonObject &body);
QJsonArray anthropicMessages(const QJsonObject &body);
QString textContent(const QJsonValue &content);
QJsonArray responsesTools(const QJsonArray &tools);
QJsonArray anthropicTools(const QJsonArray &tools);
void copyOptions(const QJsonObject &from, QJsonObject &to, const QStringList &maximumTokenKeys);
QString resolveModel(const QString &requested, const QStringList &models, const QString &fallback);

// The answer to the runtime's reply (the outcome step). `transportError` is set when no
// HTTP answer arrived; `status` is 0 then.
PersonalGatewayHTTPResponse outcome(const std::optional<QByteArray> &body, int status,
    const std::optional<QString> &transportError,
    const PersonalGatewayPreparedCompatibilityRequest &prepared);
// The runtime's 2xx body in the caller's dialect.
std::variant<PersonalGatewayHTTPResponse, PersonalGatewayCompatibilityFailure> translate(
    const QByteArray &body, const PersonalGatewayPreparedCompatibilityRequest &prepared);

PersonalGatewayHTTPResponse modelsResponse(
    const QString &path, const agents::LocalRuntimeConnection &connection);
QJsonObject responsesObject(
    const QJsonObject &message, const QJsonValue &usage, const QString &model);
QJsonObject anthropicObject(
    const QJsonObject &message, const QJsonValue &usage, const QString &model);
QPair<qint64, qint64> usageCounts(const QJsonValue &usage);
QJsonValue argumentsObject(const QJsonValue &arguments);
PersonalGatewayHTTPResponse sse(const QList<QJsonObject> &events, bool done,
    const QList<QPair<QString, QString>> &headers, bool namedEvents);
PersonalGatewayHTTPResponse anthropicSSE(
    const QJsonObject &response, const QList<QPair<QString, QString>> &headers);
// The event sequence of a streamed Responses answer.
QList<QJsonObject> responsesEvents(const QJsonObject &response);
std::optional<QString> localRuntimeErrorMessage(const QByteArray &body);

// "<prefix>" + 32 lower-case hexadecimal digits of a new random UUID.
QString identifier(const QString &prefix);

} // namespace PersonalGatewayCompatibility

} // namespace kestrove::gateway
