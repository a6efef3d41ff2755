/*
 * Lets clients of three public chat dialects talk to one local runtime that speaks chat
 * completions. prepare() converts a client request into an upstream one and records the route,
 * both model names and the wish for a stream; outcome() later takes the runtime's reply together
 * with that record and passes a successful body to translate(). The runtime is asked for a whole
 * reply even when the client wants a stream, and the events are then built from the finished
 * answer. Request converters report bad input by throwing Failure, which prepare() catches, while
 * the reply side returns failures as values. Nothing is kept between calls.
 */
#include "gateway/PersonalGatewayCompatibility.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>
#include <QUuid>

namespace kestrove::gateway::PersonalGatewayCompatibility {

namespace {

using Failure = PersonalGatewayCompatibilityFailure;
using Headers = QList<QPair<QString, QString>>;

const QString kJSONContentType = QStringLiteral("application/json; charset=utf-8");

// Throws by value and never returns, which is why textContent can end in a call to it without a
// return statement. A converter called from outside prepare() needs its own catch for Failure.
[[noreturn]] void fail(int status, const char *code, const char *message)
{
    throw Failure { status, QString::fromLatin1(code), QString::fromUtf8(message) };
}

// The shared answer to image blocks: one of them ends the whole request with status 400, while
// blocks of an unknown type are merely skipped by the loops that call this.
[[noreturn]] void textOnly()
{
    fail(400, "text_only", "Local API compatibility currently accepts text input only.");
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A QJsonDocument holds an object or an array at its top, so only these two can be written out. A
// scalar such as 5 or true gives the text of an empty object instead.
QString compactText(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return QStringLiteral("{}");
}

// Tool-call arguments as chat completions carry them: JSON text.
QString argumentsText(const QJsonValue &value)
{
    // A string is taken to be JSON text already and passes unchanged; encoding it again would add
    // a second layer of quotes. An object such as {"city":"Oslo"} becomes those same characters as
    // text, and missing or null arguments become {}, so the reader still gets something it can
    // parse.
    if (value.isString())
        return value.toString();
    return compactText(value.isUndefined() || value.isNull() ? QJsonValue(QJsonObject {}) : value);
}

// Accepts true and the number 1. Everything else, such as 2, the text "true" or a missing field,
// means a plain JSON answer.
bool streamFlag(const QJsonValue &value)
{
    return (value.isBool() && value.toBool()) || (value.isDouble() && value.toDouble() == 1.0);
}

// Used for successful answers only, hence the fixed status 200; failures are built by
// PersonalGatewayHTTPResponse::error or Failure::response.
PersonalGatewayHTTPResponse jsonAnswer(const QJsonObject &object, const Headers &headers)
{
    PersonalGatewayHTTPResponse response;
    response.status = 200;
    response.contentType = kJSONContentType;
    response.body = compact(object);
    response.headers = headers;
    return response;
}

// Turns flat tool entries into the nested form of chat completions:
// {"type":"function","name":"f","parameters":P} becomes
// {"type":"function","function":{"name":"f","description":"","parameters":P}}. Entries that do not
// qualify are dropped without an error, so the result can be shorter than the input, or empty.
QJsonArray convertTools(const QJsonArray &tools, bool anthropic)
{
    QJsonArray out;
    for (const QJsonValue &element : tools) {
        if (!element.isObject())
            continue;
        const QJsonObject tool = element.toObject();
        // The Responses dialect can list tools of other types beside functions, and these have no
        // counterpart in the nested form. The anthropic variant is not filtered by type; there a
        // string name is enough.
        if (!anthropic
            && tool.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("function")))
            continue;
        if (!tool.value(QStringLiteral("name")).isString())
            continue;
        // The two dialects keep the argument schema under different keys. A tool without one gets
        // {"type":"object"}, a schema that accepts any object, so the parameters field is present
        // in every converted tool.
        const QString schemaKey
            = anthropic ? QStringLiteral("input_schema") : QStringLiteral("parameters");
        QJsonObject function {
            { QStringLiteral("name"), tool.value(QStringLiteral("name")) },
            { QStringLiteral("description"),
                tool.contains(QStringLiteral("description"))
                    ? tool.value(QStringLiteral("description"))
                    : QJsonValue(QString()) },
            { QStringLiteral("parameters"),
                tool.contains(schemaKey) ? tool.value(schemaKey)
                                         : QJsonValue(QJsonObject { { QStringLiteral("type"),
                                             QStringLiteral("object") } }) },
        };
        out.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("function") },
            { QStringLiteral("function"), function } });
    }
    return out;
}

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

// Id128 writes the UUID as 32 hex digits without braces or dashes, so "call_" gives a text of 37
// characters. Each call makes a new value: an id that must appear in several places has to be made
// once and then read back from the object that holds it.
QString identifier(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128);
}

namespace {

// The id a tool call came with, or a new one.
QJsonValue callIdentifier(const QJsonObject &call)
{
    // Only absence leads to a new id: a value of null or of another type is handed on as it came.
    // toolName applies the same rule to names.
    return call.contains(QStringLiteral("id")) ? call.value(QStringLiteral("id"))
                                               : QJsonValue(identifier(QStringLiteral("call_")));
}

// The name of a called tool as it came; empty when it came without one.
QJsonValue toolName(const QJsonObject &object)
{
    return object.contains(QStringLiteral("name")) ? object.value(QStringLiteral("name"))
                                                   : QJsonValue(QString());
}

} // namespace

// Method and path are compared exactly and with case, so a trailing slash is enough to be refused.
// The POST paths have to stay in step with the route choice in prepare(), which answers 404 to a
// path it does not know, and the GET paths with modelsResponse().
bool recognizes(const PersonalGatewayHTTPRequest &request)
{
    if (request.method == QLatin1String("POST"))
        return request.path == QLatin1String("/openai/v1/chat/completions")
            || request.path == QLatin1String("/xai/v1/chat/completions")
            || request.path == QLatin1String("/openai/v1/responses")
            || request.path == QLatin1String("/anthropic/v1/messages");
    if (request.method == QLatin1String("GET"))
        return request.path == QLatin1String("/openai/v1/models")
            || request.path == QLatin1String("/xai/v1/models")
            || request.path == QLatin1String("/anthropic/v1/models");
    return false;
}

// Reduces the shapes that message content can take to one string. Null gives empty text, but an
// undefined value matches none of the branches and ends in the failure at the bottom. Callers
// therefore test for the field first or put an empty string in its place.
QString textContent(const QJsonValue &content)
{
    if (content.isNull())
        return QString();
    if (content.isString())
        return content.toString();
    if (content.isObject()) {
        const QJsonValue text = content.toObject().value(QStringLiteral("text"));
        return text.isString() ? text.toString() : QString();
    }
    // Text parts are joined with line breaks: ["a", {"type":"text","text":"b"}] gives "a" and "b"
    // on two lines. A text part whose text is no string still adds an empty entry, whereas parts
    // without a string type, or with an unknown one, leave no trace.
    if (content.isArray()) {
        QStringList texts;
        for (const QJsonValue &element : content.toArray()) {
            if (element.isString()) {
                texts.append(element.toString());
                continue;
            }
            if (!element.isObject())
                continue;
            const QJsonObject part = element.toObject();
            const QJsonValue type = part.value(QStringLiteral("type"));
            if (!type.isString())
                continue;
            const QString name = type.toString();
            if (name == QLatin1String("text") || name == QLatin1String("input_text")
                || name == QLatin1String("output_text")) {
                const QJsonValue text = part.value(QStringLiteral("text"));
                texts.append(text.isString() ? text.toString() : QString());
            } else if (name == QLatin1String("image") || name == QLatin1String("input_image")
                || name == QLatin1String("image_url")) {
                textOnly();
            }
        }
        return texts.join(QLatin1Char('\n'));
    }
    // Reached by numbers, booleans and undefined values.
    fail(400, "invalid_content", "Message content must be text or text content blocks.");
}

// Works on a copy of each message and replaces the content alone, so fields such as tool_calls and
// tool_call_id survive. A message without content stays without it, as an assistant turn made only
// of tool calls may be, while null content becomes empty text.
QJsonArray normalizeOpenAIMessages(const QJsonArray &messages)
{
    QJsonArray out;
    for (const QJsonValue &element : messages) {
        // One message without a string role rejects the whole list; skipping it would change the
        // conversation without the client knowing.
        if (!element.isObject() || !element.toObject().value(QStringLiteral("role")).isString())
            fail(400, "invalid_messages", "Every message must have a role.");
        QJsonObject message = element.toObject();
        if (message.contains(QStringLiteral("content")))
            message.insert(
                QStringLiteral("content"), textContent(message.value(QStringLiteral("content"))));
        out.append(message);
    }
    return out;
}

// Converts the instructions and input of a Responses request into chat messages. Plain text input
// becomes a single user message and returns early; an array is walked item by item, with function
// calls held back until their run ends.
QJsonArray responsesMessages(const QJsonObject &body)
{
    QJsonArray out;
    const QJsonValue instructions = body.value(QStringLiteral("instructions"));
    // Instructions are placed first, so they precede the input whichever form that takes. Empty or
    // non-text instructions add no message.
    if (instructions.isString() && !instructions.toString().isEmpty())
        out.append(QJsonObject { { QStringLiteral("role"), QStringLiteral("system") },
            { QStringLiteral("content"), instructions } });
    const QJsonValue input = body.value(QStringLiteral("input"));
    if (input.isString()) {
        out.append(QJsonObject { { QStringLiteral("role"), QStringLiteral("user") },
            { QStringLiteral("content"), input } });
        return out;
    }
    if (!input.isArray())
        fail(400, "invalid_input", "input must be text or an array of input items.");
    // Consecutive function calls are one assistant turn, as chat completions write it.
    QJsonArray pendingCalls;
    // Has to run before any other kind of item is appended and once more after the loop; otherwise
    // held calls would land behind their own outputs or be lost. Call A, call B, output A, output
    // B become one assistant message with two tool_calls, then two tool messages. With nothing
    // pending it does nothing, so it may be called freely.
    auto flushCalls = [&] {
        if (pendingCalls.isEmpty())
            return;
        out.append(QJsonObject { { QStringLiteral("role"), QStringLiteral("assistant") },
            { QStringLiteral("content"), QString() },
            { QStringLiteral("tool_calls"), pendingCalls } });
        pendingCalls = QJsonArray();
    };
    for (const QJsonValue &element : input.toArray()) {
        // An element that is no object is skipped before the flush, so it does not split a run of
        // calls.
        if (!element.isObject())
            continue;
        const QJsonObject item = element.toObject();
        const QJsonValue type = item.value(QStringLiteral("type"));
        if (type == QJsonValue(QStringLiteral("function_call"))) {
            const QJsonValue callID = item.value(QStringLiteral("call_id"));
            const QJsonValue name = item.value(QStringLiteral("name"));
            // The id comes from call_id, the value that a later function_call_output uses to name
            // its call. A new id is made only when call_id is missing or no string.
            pendingCalls.append(QJsonObject {
                { QStringLiteral("id"),
                    callID.isString() ? callID.toString() : identifier(QStringLiteral("call_")) },
                { QStringLiteral("type"), QStringLiteral("function") },
                { QStringLiteral("function"),
                    QJsonObject {
                        { QStringLiteral("name"), name.isString() ? name.toString() : QString() },
                        { QStringLiteral("arguments"),
                            argumentsText(item.value(QStringLiteral("arguments"))) } } } });
            continue;
        }
        flushCalls();
        if (type == QJsonValue(QStringLiteral("function_call_output"))) {
            const QJsonValue callID = item.value(QStringLiteral("call_id"));
            // The tool message is tied to its call by the same call_id. A missing output is
            // replaced by an empty string because textContent refuses an undefined value.
            out.append(QJsonObject { { QStringLiteral("role"), QStringLiteral("tool") },
                { QStringLiteral("tool_call_id"),
                    callID.isString() ? callID.toString() : QString() },
                { QStringLiteral("content"),
                    textContent(item.contains(QStringLiteral("output"))
                            ? item.value(QStringLiteral("output"))
                            : QJsonValue(QString())) } });
            continue;
        }
        // Items of any remaining type are read as messages. A missing role counts as "user" and
        // missing content as empty text.
        const QJsonValue role = item.value(QStringLiteral("role"));
        out.append(QJsonObject {
            { QStringLiteral("role"), role.isString() ? role.toString() : QStringLiteral("user") },
            { QStringLiteral("content"),
                textContent(item.contains(QStringLiteral("content"))
                        ? item.value(QStringLiteral("content"))
                        : QJsonValue(QString())) } });
    }
    // The last run of calls has no following item to flush it. This also has to come before the
    // test for emptiness, since an input made only of function calls leaves the list empty up to
    // here.
    flushCalls();
    if (out.isEmpty())
        fail(400, "invalid_input", "input cannot be empty.");
    return out;
}

// Converts a Messages request, in which one message can mix text, tool calls and tool results.
// Chat completions keep results in messages of their own, so one incoming message can become
// several, or none when its blocks hold nothing usable.
QJsonArray anthropicMessages(const QJsonObject &body)
{
    QJsonArray out;
    // The system prompt is a field of the body in this dialect, as text or as blocks, and a
    // leading message in chat completions. If it comes out empty it is left out.
    if (body.contains(QStringLiteral("system"))) {
        const QString system = textContent(body.value(QStringLiteral("system")));
        if (!system.isEmpty())
            out.append(QJsonObject { { QStringLiteral("role"), QStringLiteral("system") },
                { QStringLiteral("content"), system } });
    }
    const QJsonValue messages = body.value(QStringLiteral("messages"));
    if (!messages.isArray() || messages.toArray().isEmpty())
        fail(400, "invalid_messages", "messages must be a non-empty array.");
    for (const QJsonValue &element : messages.toArray()) {
        if (!element.isObject() || !element.toObject().value(QStringLiteral("role")).isString())
            fail(400, "invalid_messages", "Every message must have a role.");
        const QJsonObject message = element.toObject();
        const QString role = message.value(QStringLiteral("role")).toString();
        const QJsonValue content = message.value(QStringLiteral("content"));
        // Plain content needs no splitting. A missing field is turned into an empty string first,
        // because textContent would reject it.
        if (!content.isArray()) {
            out.append(QJsonObject { { QStringLiteral("role"), role },
                { QStringLiteral("content"),
                    textContent(content.isUndefined() ? QJsonValue(QString()) : content) } });
            continue;
        }
        // Text and calls are collected for one message appended after the loop, while tool results
        // go straight into the output. Results therefore come before the text of the same message:
        // a user turn with a result and the text "go on" gives a tool message and then a user
        // message. That keeps the result directly behind the assistant turn that made the call, as
        // chat completions demand.
        QStringList texts;
        QJsonArray calls;
        for (const QJsonValue &blockValue : content.toArray()) {
            if (!blockValue.isObject())
                continue;
            const QJsonObject block = blockValue.toObject();
            const QJsonValue type = block.value(QStringLiteral("type"));
            if (!type.isString())
                continue;
            const QString name = type.toString();
            if (name == QLatin1String("text") || name == QLatin1String("input_text")) {
                const QJsonValue text = block.value(QStringLiteral("text"));
                texts.append(text.isString() ? text.toString() : QString());
            } else if (name == QLatin1String("tool_use")) {
                // Chat completions carry arguments as JSON text; runtimes refuse an object.
                calls.append(QJsonObject { { QStringLiteral("id"), callIdentifier(block) },
                    { QStringLiteral("type"), QStringLiteral("function") },
                    { QStringLiteral("function"),
                        QJsonObject { { QStringLiteral("name"), toolName(block) },
                            { QStringLiteral("arguments"),
                                argumentsText(block.value(QStringLiteral("input"))) } } } });
            } else if (name == QLatin1String("tool_result")) {
                // tool_use_id repeats the id of the earlier tool_use block, which callIdentifier
                // kept; this pair is what links the result to its call.
                const QJsonValue useID = block.value(QStringLiteral("tool_use_id"));
                out.append(QJsonObject { { QStringLiteral("role"), QStringLiteral("tool") },
                    { QStringLiteral("tool_call_id"),
                        useID.isString() ? useID.toString() : QString() },
                    { QStringLiteral("content"),
                        textContent(block.contains(QStringLiteral("content"))
                                ? block.value(QStringLiteral("content"))
                                : QJsonValue(QString())) } });
            } else if (name == QLatin1String("image") || name == QLatin1String("input_image")) {
                textOnly();
            }
        }
        // A turn that held only tool results has already been written in full. Without this skip
        // an empty message under the original role would follow them.
        if (texts.isEmpty() && calls.isEmpty())
            continue;
        QJsonObject converted { { QStringLiteral("role"), role },
            { QStringLiteral("content"), texts.join(QLatin1Char('\n')) } };
        if (!calls.isEmpty())
            converted.insert(QStringLiteral("tool_calls"), calls);
        out.append(converted);
    }
    // Possible although the incoming list was not empty, for example when its only message has an
    // empty array of blocks and there is no system text.
    if (out.isEmpty())
        fail(400, "invalid_messages", "messages cannot be empty.");
    return out;
}

QJsonArray responsesTools(const QJsonArray &tools)
{
    return convertTools(tools, false);
}
QJsonArray anthropicTools(const QJsonArray &tools)
{
    return convertTools(tools, true);
}

// Options that the client left out stay out, so the runtime's own defaults apply; values are
// copied without a check of type or range. The token limit goes by several names, and the first
// key present wins. With max_completion_tokens 500 and max_tokens 200, listed in that order,
// max_tokens is sent as 500.
void copyOptions(const QJsonObject &from, QJsonObject &to, const QStringList &maximumTokenKeys)
{
    for (const QString &key : { QStringLiteral("temperature"), QStringLiteral("top_p") }) {
        if (from.contains(key))
            to.insert(key, from.value(key));
    }
    for (const QString &key : maximumTokenKeys) {
        if (from.contains(key)) {
            to.insert(QStringLiteral("max_tokens"), from.value(key));
            break;
        }
    }
}

// Maps the name a client asked for to an id the runtime has. modelsResponse() lists ids with
// "local/" in front, and that prefix has 6 characters: "local/abc" is looked up as "abc" first. If
// that fails, the full name is tried, so an id that itself begins with "local/" can still match.
// An unknown name is no error but selects the fallback.
QString resolveModel(const QString &requested, const QStringList &models, const QString &fallback)
{
    const QString trimmed = requested.trimmed();
    if (trimmed.startsWith(QLatin1String("local/"))) {
        const QString rest = trimmed.mid(6);
        if (models.contains(rest))
            return rest;
    }
    if (models.contains(trimmed))
        return trimmed;
    return fallback;
}

// Checks and converts a client request without sending anything. The result holds either the
// finished upstream request or the failure to report; a Failure thrown by a converter at any depth
// ends up in the catch below and is returned as the second kind.
Prepared prepare(
    const PersonalGatewayHTTPRequest &request, const agents::LocalRuntimeConnection &connection)
{
    try {
        QJsonParseError parseError;
        // Malformed JSON, an empty body included, is reported with the parser's own message. A
        // valid array parses without an error and is turned away by the object test that follows.
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return Failure { 400, QStringLiteral("invalid_compatibility_request"),
                parseError.errorString() };
        if (!document.isObject())
            fail(400, "invalid_json", "Send a JSON request object.");
        const QJsonObject body = document.object();

        PersonalGatewayCompatibilityRoute route;
        if (request.path == QLatin1String("/openai/v1/chat/completions")
            || request.path == QLatin1String("/xai/v1/chat/completions"))
            route = PersonalGatewayCompatibilityRoute::openAIChat;
        else if (request.path == QLatin1String("/openai/v1/responses"))
            route = PersonalGatewayCompatibilityRoute::openAIResponses;
        else if (request.path == QLatin1String("/anthropic/v1/messages"))
            route = PersonalGatewayCompatibilityRoute::anthropicMessages;
        else
            fail(404, "not_found", "No local compatibility route matches this request.");

        // Has to stay ahead of the next statement, because first() on an empty list is undefined
        // behaviour.
        if (connection.models.isEmpty())
            fail(503, "local_runtime_has_no_models",
                "The selected local runtime has no loaded models.");
        // The first model serves as fallback until one marked as default turns up, and later marks
        // are ignored: with a, b (default) and c (default) the fallback is b. The same loop
        // collects the ids that resolveModel searches.
        QString fallback = connection.models.first().id;
        QStringList ids;
        bool defaultFound = false;
        for (const model::ProviderModelOption &option : connection.models) {
            ids.append(option.id);
            if (option.isDefault && !defaultFound) {
                fallback = option.id;
                defaultFound = true;
            }
        }

        const QJsonValue modelValue = body.value(QStringLiteral("model"));
        // A missing, blank or non-text model counts as "default". Unless the runtime has a model
        // of that id, resolveModel then gives the fallback, while the word "default" is kept as
        // the requested name and shown to the client in the answer.
        QString requested = modelValue.isString() ? modelValue.toString().trimmed() : QString();
        if (requested.isEmpty())
            requested = QStringLiteral("default");
        const QString actual = resolveModel(requested, ids, fallback);
        const bool stream = streamFlag(body.value(QStringLiteral("stream")));

        // Streaming is switched off whatever the client asked, because translate() parses the
        // reply as one JSON document. The client's wish travels separately in prepared.stream.
        QJsonObject upstream { { QStringLiteral("model"), actual },
            { QStringLiteral("stream"), false } };
        switch (route) {
        case PersonalGatewayCompatibilityRoute::openAIChat: {
            const QJsonValue messages = body.value(QStringLiteral("messages"));
            if (!messages.isArray() || messages.toArray().isEmpty())
                fail(400, "invalid_messages", "messages must be a non-empty array.");
            upstream.insert(
                QStringLiteral("messages"), normalizeOpenAIMessages(messages.toArray()));
            // Tools already have the nested form on this route and pass unchanged. Body fields are
            // copied by name, so one that is neither listed here nor handled by copyOptions does
            // not reach the runtime.
            for (const QString &key : { QStringLiteral("tools"), QStringLiteral("tool_choice"),
                     QStringLiteral("response_format") }) {
                if (body.contains(key))
                    upstream.insert(key, body.value(key));
            }
            copyOptions(body, upstream,
                { QStringLiteral("max_completion_tokens"), QStringLiteral("max_tokens") });
            break;
        }
        case PersonalGatewayCompatibilityRoute::openAIResponses: {
            upstream.insert(QStringLiteral("messages"), responsesMessages(body));
            // toArray() gives an empty array when the field is missing or of another type. The key
            // is then left out of the upstream body instead of being sent with an empty list.
            const QJsonArray tools = responsesTools(body.value(QStringLiteral("tools")).toArray());
            if (!tools.isEmpty())
                upstream.insert(QStringLiteral("tools"), tools);
            const QJsonValue text = body.value(QStringLiteral("text"));
            if (text.isObject() && text.toObject().contains(QStringLiteral("format")))
                upstream.insert(QStringLiteral("response_format"),
                    text.toObject().value(QStringLiteral("format")));
            copyOptions(body, upstream, { QStringLiteral("max_output_tokens") });
            break;
        }
        case PersonalGatewayCompatibilityRoute::anthropicMessages: {
            // The converter takes the whole body, not just its messages, because the system prompt
            // stands beside them.
            upstream.insert(QStringLiteral("messages"), anthropicMessages(body));
            const QJsonArray tools = anthropicTools(body.value(QStringLiteral("tools")).toArray());
            if (!tools.isEmpty())
                upstream.insert(QStringLiteral("tools"), tools);
            copyOptions(body, upstream, { QStringLiteral("max_tokens") });
            break;
        }
        }

        QUrl url = connection.baseURL;
        // The slash is added only where it is lacking, so base paths "/v1" and "/v1/" both lead to
        // "/v1/chat/completions", and an empty path to "/chat/completions".
        QString path = url.path();
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        url.setPath(path + QStringLiteral("chat/completions"));
        QNetworkRequest network(url);
        network.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // Qt aborts the transfer when no bytes move for this long. As the reply is not streamed,
        // the runtime may stay silent until the text is complete, so the limit has to cover the
        // slowest generation and not just the connection.
        network.setTransferTimeout(kUpstreamTimeoutMs);
        // Together with the next attribute this bypasses any cache in both directions: a repeated
        // prompt is answered by the runtime again, and the reply is not stored.
        network.setAttribute(
            QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        network.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

        PersonalGatewayPreparedCompatibilityRequest prepared;
        prepared.upstream = network;
        prepared.upstreamBody = compact(upstream);
        prepared.route = route;
        // Both names are needed later: the requested one appears in the body of the answer, and
        // the actual one only in a header.
        prepared.requestedModel = requested;
        prepared.actualModel = actual;
        prepared.stream = stream;
        return prepared;
    } catch (const Failure &failure) {
        return failure;
    }
}

// ---------------------------------------------------------------------------------------
// Replies

std::optional<QString> localRuntimeErrorMessage(const QByteArray &body)
{
    // Understands the two usual shapes, {"error":"text"} and {"error":{"message":"text"}}.
    // Anything else, including a body that is no JSON, gives no value, and outcome() falls back to
    // naming the HTTP status.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue error = document.object().value(QStringLiteral("error"));
    if (error.isString())
        return error.toString();
    if (error.isObject() && error.toObject().value(QStringLiteral("message")).isString())
        return error.toObject().value(QStringLiteral("message")).toString();
    return std::nullopt;
}

// Turns the end of the upstream call into the client's answer. A transport error is tested first
// and gives 503 whatever else was received. A status from 200 to 299 with a body goes to
// translate(). The rest becomes 502, even if the runtime sent 400, since the gateway is the one
// answering; the runtime's own message is passed on when it can be read.
PersonalGatewayHTTPResponse outcome(const std::optional<QByteArray> &body, int status,
    const std::optional<QString> &transportError,
    const PersonalGatewayPreparedCompatibilityRequest &prepared)
{
    if (transportError)
        return PersonalGatewayHTTPResponse::error(503, QStringLiteral("local_runtime_unavailable"),
            QStringLiteral("The local runtime could not be reached: ") + *transportError);
    if (body && status >= 200 && status <= 299) {
        auto translated = translate(*body, prepared);
        if (auto *failure = std::get_if<Failure>(&translated))
            return failure->response();
        return std::get<PersonalGatewayHTTPResponse>(translated);
    }
    if (body) {
        if (const std::optional<QString> message = localRuntimeErrorMessage(*body))
            return PersonalGatewayHTTPResponse::error(
                502, QStringLiteral("local_runtime_rejected_request"), *message);
    }
    // Also covers a successful status without a body, as there is nothing to translate.
    return PersonalGatewayHTTPResponse::error(502, QStringLiteral("local_runtime_rejected_request"),
        QStringLiteral("The local runtime returned HTTP %1.").arg(status));
}

// Gives prompt tokens first and completion tokens second, the order in which callers unpack the
// pair. Runtimes may omit usage, so a missing object or a count that is no number gives 0 instead
// of a failure.
QPair<qint64, qint64> usageCounts(const QJsonValue &usage)
{
    if (!usage.isObject())
        return { 0, 0 };
    auto count = [&](const char *key) -> qint64 {
        const QJsonValue value = usage.toObject().value(QLatin1String(key));
        return value.isDouble() ? qint64(value.toDouble()) : 0;
    };
    return { count("prompt_tokens"), count("completion_tokens") };
}

// The reverse of argumentsText: chat completions deliver arguments as JSON text, while a tool_use
// block carries them as a value. The text {"a":1} becomes an object with a = 1. Text that parses
// to neither an object nor an array is returned as the string it was, so what the model wrote is
// not lost.
QJsonValue argumentsObject(const QJsonValue &arguments)
{
    if (arguments.isUndefined() || arguments.isNull())
        return QJsonObject {};
    if (arguments.isString()) {
        const QJsonDocument document = QJsonDocument::fromJson(arguments.toString().toUtf8());
        if (document.isObject())
            return document.object();
        if (document.isArray())
            return document.array();
        return arguments;
    }
    return arguments;
}

// Builds a finished Responses answer from one chat message: a message item for the text, if there
// is any, then one item per tool call. Streaming replays this same object through
// responsesEvents().
QJsonObject responsesObject(
    const QJsonObject &message, const QJsonValue &usage, const QString &model)
{
    QJsonArray output;
    const QJsonValue content = message.value(QStringLiteral("content"));
    // Replies that only call tools usually have null or empty content, and an empty message item
    // would then stand before the calls.
    if (content.isString() && !content.toString().isEmpty())
        output.append(QJsonObject { { QStringLiteral("id"), identifier(QStringLiteral("msg_")) },
            { QStringLiteral("type"), QStringLiteral("message") },
            { QStringLiteral("status"), QStringLiteral("completed") },
            { QStringLiteral("role"), QStringLiteral("assistant") },
            { QStringLiteral("content"),
                QJsonArray {
                    QJsonObject { { QStringLiteral("type"), QStringLiteral("output_text") },
                        { QStringLiteral("text"), content },
                        { QStringLiteral("annotations"), QJsonArray {} } } } } });
    for (const QJsonValue &callValue : message.value(QStringLiteral("tool_calls")).toArray()) {
        const QJsonObject call = callValue.toObject();
        const QJsonObject function = call.value(QStringLiteral("function")).toObject();
        // The item gets an id of its own, while call_id carries the runtime's id for the call. The
        // client sends call_id back with the tool's output, where responsesMessages() reads it, so
        // the two must not be swapped.
        output.append(QJsonObject { { QStringLiteral("id"), identifier(QStringLiteral("fc_")) },
            { QStringLiteral("type"), QStringLiteral("function_call") },
            { QStringLiteral("status"), QStringLiteral("completed") },
            { QStringLiteral("call_id"), callIdentifier(call) },
            { QStringLiteral("name"), toolName(function) },
            { QStringLiteral("arguments"),
                argumentsText(function.value(QStringLiteral("arguments"))) } });
    }
    // The total is added up here and not read from the runtime: 12 input and 30 output tokens give
    // 42, and missing usage gives 0 for all three.
    const auto [input, outputTokens] = usageCounts(usage);
    return QJsonObject { { QStringLiteral("id"), identifier(QStringLiteral("resp_")) },
        { QStringLiteral("object"), QStringLiteral("response") },
        { QStringLiteral("created_at"), now() },
        { QStringLiteral("status"), QStringLiteral("completed") },
        { QStringLiteral("model"), model }, { QStringLiteral("output"), output },
        { QStringLiteral("parallel_tool_calls"), true },
        { QStringLiteral("usage"),
            QJsonObject { { QStringLiteral("input_tokens"), input },
                { QStringLiteral("output_tokens"), outputTokens },
                { QStringLiteral("total_tokens"), input + outputTokens } } } };
}

// Builds a finished Messages answer with the text block ahead of the tool_use blocks. The tool
// input has to be a value here and not JSON text, hence argumentsObject in place of argumentsText.
QJsonObject anthropicObject(
    const QJsonObject &message, const QJsonValue &usage, const QString &model)
{
    QJsonArray blocks;
    const QJsonValue content = message.value(QStringLiteral("content"));
    if (content.isString() && !content.toString().isEmpty())
        blocks.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
            { QStringLiteral("text"), content } });
    const QJsonValue calls = message.value(QStringLiteral("tool_calls"));
    for (const QJsonValue &callValue : calls.toArray()) {
        const QJsonObject call = callValue.toObject();
        const QJsonObject function = call.value(QStringLiteral("function")).toObject();
        blocks.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("tool_use") },
            { QStringLiteral("id"), callIdentifier(call) },
            { QStringLiteral("name"), toolName(function) },
            { QStringLiteral("input"),
                argumentsObject(function.value(QStringLiteral("arguments"))) } });
    }
    const auto [input, outputTokens] = usageCounts(usage);
    // The stop reason depends solely on whether there are calls; clients take "tool_use" as the
    // sign to run the tools and send their results back.
    const bool toolUse = calls.isArray() && !calls.toArray().isEmpty();
    return QJsonObject { { QStringLiteral("id"), identifier(QStringLiteral("msg_")) },
        { QStringLiteral("type"), QStringLiteral("message") },
        { QStringLiteral("role"), QStringLiteral("assistant") }, { QStringLiteral("model"), model },
        { QStringLiteral("content"), blocks },
        { QStringLiteral("stop_reason"),
            toolUse ? QStringLiteral("tool_use") : QStringLiteral("end_turn") },
        { QStringLiteral("stop_sequence"), QJsonValue::Null },
        { QStringLiteral("usage"),
            QJsonObject { { QStringLiteral("input_tokens"), input },
                { QStringLiteral("output_tokens"), outputTokens } } } };
}

// Writes all events into one complete body. Compact JSON contains no raw line break, so one data
// line per event is enough, and the blank line after it ends the event. With namedEvents the type
// is repeated on an event line, for clients that dispatch on it.
PersonalGatewayHTTPResponse sse(
    const QList<QJsonObject> &events, bool done, const Headers &headers, bool namedEvents)
{
    QByteArray text;
    for (const QJsonObject &event : events) {
        const QJsonValue type = event.value(QStringLiteral("type"));
        if (namedEvents && type.isString())
            text += "event: " + type.toString().toUtf8() + '\n';
        text += "data: " + compact(event) + "\n\n";
    }
    // Chat completion readers wait for this marker to end the stream. The other two dialects
    // finish with an event of their own, so their callers pass false.
    if (done)
        text += "data: [DONE]\n\n";
    PersonalGatewayHTTPResponse response;
    response.status = 200;
    response.body = text;
    response.contentType = QStringLiteral("text/event-stream; charset=utf-8");
    response.headers = headers;
    return response;
}

// Replays a finished answer as the event sequence of a Messages stream: message_start, then a
// start and a stop for each content block with text sent between them, then message_delta and
// message_stop. Readers build their state in this order, so it must not change.
PersonalGatewayHTTPResponse anthropicSSE(const QJsonObject &response, const Headers &headers)
{
    const auto type = [](const char *name) {
        return qMakePair(QStringLiteral("type"), QJsonValue(QString::fromLatin1(name)));
    };
    const QJsonObject usage = response.value(QStringLiteral("usage")).toObject();
    QList<QJsonObject> events;
    // Opens with an empty shell: no content, no stop reason and 0 output tokens. The input count
    // is already final here, while the real output count and the stop reason follow in
    // message_delta.
    events.append(QJsonObject { type("message_start"),
        { QStringLiteral("message"),
            QJsonObject { { QStringLiteral("id"), response.value(QStringLiteral("id")) },
                type("message"), { QStringLiteral("role"), QStringLiteral("assistant") },
                { QStringLiteral("model"), response.value(QStringLiteral("model")) },
                { QStringLiteral("content"), QJsonArray {} },
                { QStringLiteral("stop_reason"), QJsonValue::Null },
                { QStringLiteral("stop_sequence"), QJsonValue::Null },
                { QStringLiteral("usage"),
                    QJsonObject { { QStringLiteral("input_tokens"),
                                      usage.value(QStringLiteral("input_tokens")) },
                        { QStringLiteral("output_tokens"), 0 } } } } } });
    int index = 0;
    for (const QJsonValue &blockValue : response.value(QStringLiteral("content")).toArray()) {
        const QJsonObject block = blockValue.toObject();
        if (block.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("text"))) {
            // The block opens with empty text and receives its whole text in a single delta.
            // Readers append deltas to what the block started with, so text in both places would
            // appear twice.
            events.append(
                QJsonObject { type("content_block_start"), { QStringLiteral("index"), index },
                    { QStringLiteral("content_block"),
                        QJsonObject { type("text"), { QStringLiteral("text"), QString() } } } });
            events.append(
                QJsonObject { type("content_block_delta"), { QStringLiteral("index"), index },
                    { QStringLiteral("delta"),
                        QJsonObject { type("text_delta"),
                            { QStringLiteral("text"), block.value(QStringLiteral("text")) } } } });
        } else {
            events.append(QJsonObject { type("content_block_start"),
                { QStringLiteral("index"), index }, { QStringLiteral("content_block"), block } });
        }
        events.append(
            QJsonObject { type("content_block_stop"), { QStringLiteral("index"), index } });
        // Advances once per block of either kind, so the index equals the block's position in the
        // content array, and the start, delta and stop of one block share it.
        ++index;
    }
    events.append(QJsonObject { type("message_delta"),
        { QStringLiteral("delta"),
            QJsonObject {
                { QStringLiteral("stop_reason"), response.value(QStringLiteral("stop_reason")) },
                { QStringLiteral("stop_sequence"), QJsonValue::Null } } },
        { QStringLiteral("usage"),
            QJsonObject { { QStringLiteral("output_tokens"),
                usage.value(QStringLiteral("output_tokens")) } } } });
    events.append(QJsonObject { type("message_stop") });
    return sse(events, false, headers, true);
}

// Replays a finished Responses answer as its event stream. For one message with one text part the
// numbers run: 0 created, 1 item added, 2 part added, 3 text delta, 4 part done, 5 item done, 6
// completed.
QList<QJsonObject> responsesEvents(const QJsonObject &response)
{
    QList<QJsonObject> events;
    int sequence = 0;
    // Takes the fields by value, since it adds to them before storing. The number is drawn at the
    // moment of the call, so the order of calls is also the order of sequence_number.
    auto event = [&](const char *type, QJsonObject fields) {
        fields.insert(QStringLiteral("type"), QString::fromLatin1(type));
        fields.insert(QStringLiteral("sequence_number"), sequence++);
        events.append(fields);
    };
    event("response.created",
        { { QStringLiteral("response"),
            QJsonObject { { QStringLiteral("id"), response.value(QStringLiteral("id")) },
                { QStringLiteral("object"), QStringLiteral("response") },
                { QStringLiteral("status"), QStringLiteral("in_progress") },
                { QStringLiteral("model"), response.value(QStringLiteral("model")) },
                // Readers build the answer on this object: the items come later.
                { QStringLiteral("output"), QJsonArray {} } } } });
    // Stream readers assemble the answer from announced items: each item of the final
    // object is announced before its events and closed after them.
    int outputIndex = 0;
    for (const QJsonValue &itemValue : response.value(QStringLiteral("output")).toArray()) {
        const QJsonObject item = itemValue.toObject();
        const bool isMessage
            = item.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("message"));
        // A copy is altered because the untouched item is needed again for the closing event. Only
        // a message has its content emptied, as its parts are announced one by one below.
        QJsonObject announced = item;
        announced.insert(QStringLiteral("status"), QStringLiteral("in_progress"));
        if (isMessage)
            announced.insert(QStringLiteral("content"), QJsonArray {});
        event("response.output_item.added",
            { { QStringLiteral("output_index"), outputIndex },
                { QStringLiteral("item"), announced } });
        if (isMessage) {
            // Readers add text to a part they were told of: each part is announced empty,
            // filled by its delta and closed whole.
            const QJsonArray parts = item.value(QStringLiteral("content")).toArray();
            for (int contentIndex = 0; contentIndex < parts.size(); ++contentIndex) {
                const QJsonObject part = parts.at(contentIndex).toObject();
                // These three fields tell a reader which part an event belongs to. The lambda
                // below copies them each time, so that a field added for one event does not leak
                // into the next.
                const QJsonObject where { { QStringLiteral("item_id"),
                                              item.value(QStringLiteral("id")) },
                    { QStringLiteral("output_index"), outputIndex },
                    { QStringLiteral("content_index"), contentIndex } };
                const auto with = [&](const QString &key, const QJsonValue &value) {
                    QJsonObject fields = where;
                    fields.insert(key, value);
                    return fields;
                };
                event("response.content_part.added",
                    with(QStringLiteral("part"),
                        QJsonObject {
                            { QStringLiteral("type"), part.value(QStringLiteral("type")) },
                            { QStringLiteral("text"), QString() },
                            { QStringLiteral("annotations"), QJsonArray {} } }));
                // The whole text goes out as one delta, since it is already complete.
                event("response.output_text.delta",
                    with(QStringLiteral("delta"), part.value(QStringLiteral("text"))));
                event("response.content_part.done", with(QStringLiteral("part"), part));
            }
        }
        event("response.output_item.done",
            { { QStringLiteral("output_index"), outputIndex }, { QStringLiteral("item"), item } });
        ++outputIndex;
    }
    // Carries the full object with its usage, so a reader that ignores the steps in between still
    // gets the entire answer.
    event("response.completed", { { QStringLiteral("response"), response } });
    return events;
}

// Turns a successful runtime reply into the dialect that the request came in, as JSON or as events
// depending on prepared.stream. A body that cannot be used gives a 502 failure, because the fault
// then lies upstream and not with the client.
std::variant<PersonalGatewayHTTPResponse, PersonalGatewayCompatibilityFailure> translate(
    const QByteArray &body, const PersonalGatewayPreparedCompatibilityRequest &prepared)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Text that is no JSON, or an empty body, leaves the document null, which is neither object
    // nor array.
    if (!document.isObject() && !document.isArray())
        return Failure { 502, QStringLiteral("invalid_local_runtime_response"),
            QStringLiteral("The local runtime returned an unsupported response.") };
    const Failure noCompletion { 502, QStringLiteral("invalid_local_runtime_response"),
        QStringLiteral("The local runtime did not return a chat completion.") };
    if (!document.isObject())
        return noCompletion;
    QJsonObject reply = document.object();
    // Only the first choice is examined, and it must hold a message object. A reply of status 200
    // that carries just an error object has no choices and so ends as noCompletion.
    const QJsonArray choices = reply.value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty() || !choices.first().isObject()
        || !choices.first().toObject().value(QStringLiteral("message")).isObject())
        return noCompletion;
    const QJsonObject choice = choices.first().toObject();
    const QJsonObject message = choice.value(QStringLiteral("message")).toObject();

    // The body names the model the client asked for; these headers also reveal which one really
    // answered, which matters when resolveModel chose the fallback.
    const Headers headers { { QStringLiteral("X-Kestrove-Backend"), QStringLiteral("local") },
        { QStringLiteral("X-Kestrove-Model"), prepared.actualModel },
        { QStringLiteral("X-Kestrove-Requested-Model"), prepared.requestedModel } };
    switch (prepared.route) {
    case PersonalGatewayCompatibilityRoute::openAIChat: {
        // Clients may compare this name with the one they sent, so the runtime's own is
        // overwritten. The id and creation time are filled in only if the runtime gave none.
        reply.insert(QStringLiteral("model"), prepared.requestedModel);
        if (!reply.contains(QStringLiteral("id")))
            reply.insert(QStringLiteral("id"), identifier(QStringLiteral("chatcmpl_")));
        reply.insert(QStringLiteral("object"), QStringLiteral("chat.completion"));
        if (!reply.contains(QStringLiteral("created")))
            reply.insert(QStringLiteral("created"), now());
        // Without streaming the runtime's whole object is returned, including fields this code
        // does not know. The stream below is built from the first choice alone.
        if (!prepared.stream)
            return jsonAnswer(reply, headers);
        // The complete message serves as the only delta of the stream, and a role is added if the
        // runtime left it out.
        QJsonObject delta = message;
        if (!delta.contains(QStringLiteral("role")))
            delta.insert(QStringLiteral("role"), QStringLiteral("assistant"));
        // Stream readers assemble tool calls by position.
        if (delta.value(QStringLiteral("tool_calls")).isArray()) {
            QJsonArray calls = delta.value(QStringLiteral("tool_calls")).toArray();
            // Chunks need an index on each call, which complete messages do not have: two calls
            // get 0 and 1. An element that is no object is left as it is but still takes up its
            // position.
            for (qsizetype i = 0; i < calls.size(); ++i) {
                if (!calls.at(i).isObject())
                    continue;
                QJsonObject call = calls.at(i).toObject();
                call.insert(QStringLiteral("index"), int(i));
                calls.replace(i, call);
            }
            delta.insert(QStringLiteral("tool_calls"), calls);
        }
        // Text and finish reason share this one chunk. A reply without a finish_reason is closed
        // with "stop", while a value that is present passes unchanged.
        const QJsonObject chunk { { QStringLiteral("id"), reply.value(QStringLiteral("id")) },
            { QStringLiteral("object"), QStringLiteral("chat.completion.chunk") },
            { QStringLiteral("created"), reply.value(QStringLiteral("created")) },
            { QStringLiteral("model"), prepared.requestedModel },
            { QStringLiteral("choices"),
                QJsonArray { QJsonObject { { QStringLiteral("index"), 0 },
                    { QStringLiteral("delta"), delta },
                    { QStringLiteral("finish_reason"),
                        choice.contains(QStringLiteral("finish_reason"))
                            ? choice.value(QStringLiteral("finish_reason"))
                            : QJsonValue(QStringLiteral("stop")) } } } } };
        return sse({ chunk }, true, headers, false);
    }
    case PersonalGatewayCompatibilityRoute::openAIResponses: {
        // The finished object is built before the choice between JSON and events, so both forms
        // carry the same content. The Messages route works the same way.
        const QJsonObject object = responsesObject(
            message, reply.value(QStringLiteral("usage")), prepared.requestedModel);
        if (!prepared.stream)
            return jsonAnswer(object, headers);
        return sse(responsesEvents(object), false, headers, true);
    }
    case PersonalGatewayCompatibilityRoute::anthropicMessages: {
        const QJsonObject object = anthropicObject(
            message, reply.value(QStringLiteral("usage")), prepared.requestedModel);
        if (!prepared.stream)
            return jsonAnswer(object, headers);
        return anthropicSSE(object, headers);
    }
    }
    // Each case above returns, so this is reached only by a route value outside them, and it gives
    // the function a result on that path too.
    return noCompletion;
}

// Lists the runtime's models in the form the path calls for; any path but the anthropic one gets
// the OpenAI form. The ids carry "local/", which resolveModel strips when a client sends one back.
// A runtime without models gives an empty list here, whereas prepare() refuses it with 503.
PersonalGatewayHTTPResponse modelsResponse(
    const QString &path, const agents::LocalRuntimeConnection &connection)
{
    const bool anthropic = path == QLatin1String("/anthropic/v1/models");
    QJsonArray data;
    for (const model::ProviderModelOption &option : connection.models) {
        if (anthropic)
            data.append(
                QJsonObject { { QStringLiteral("id"), QStringLiteral("local/") + option.id },
                    { QStringLiteral("type"), QStringLiteral("model") },
                    { QStringLiteral("display_name"), option.label },
                    { QStringLiteral("created_at"), QStringLiteral("1970-01-01T00:00:00Z") } });
        else
            data.append(
                QJsonObject { { QStringLiteral("id"), QStringLiteral("local/") + option.id },
                    { QStringLiteral("object"), QStringLiteral("model") },
                    { QStringLiteral("owned_by"), QStringLiteral("kestrove-local") } });
    }
    // All models go out in one answer, so has_more is false and clients have no further page to
    // ask for.
    const QJsonObject list = anthropic
        ? QJsonObject { { QStringLiteral("data"), data }, { QStringLiteral("has_more"), false },
              { QStringLiteral("first_id"), QJsonValue::Null },
              { QStringLiteral("last_id"), QJsonValue::Null } }
        : QJsonObject { { QStringLiteral("object"), QStringLiteral("list") },
              { QStringLiteral("data"), data } };
    return jsonAnswer(list, { { QStringLiteral("X-Kestrove-Backend"), QStringLiteral("local") } });
}

} // namespace kestrove::gateway::PersonalGatewayCompatibility
