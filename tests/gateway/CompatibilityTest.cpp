// The compatibility API's pure half: routes, request translation, reply translation.
#include "gateway/PersonalGatewayCompatibility.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::gateway;
namespace compat = kestrove::gateway::PersonalGatewayCompatibility;

namespace {

// Builds a runtime description with one model per id. Each label is the id in upper case, so a
// test can tell whether a reply used the id or the label ("qwen" against "QWEN"). An empty id list
// gives a runtime with no models.
agents::LocalRuntimeConnection connection(
    QStringList ids = { "llama3", "qwen" }, int defaultIndex = -1)
{
    agents::LocalRuntimeConnection result;
    result.kind = agents::LocalRuntimeKind::custom;
    result.name = QStringLiteral("OpenAI-compatible");
    result.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9/v1"));
    for (int i = 0; i < ids.size(); ++i) {
        model::ProviderModelOption option;
        option.id = ids.at(i);
        option.label = ids.at(i).toUpper();
        // With the default index of -1 no model is flagged, because i starts at 0. Passing 1 flags
        // only the second model.
        option.isDefault = i == defaultIndex;
        result.models.append(option);
    }
    return result;
}

PersonalGatewayHTTPRequest post(const QString &path, const QByteArray &body)
{
    return { QStringLiteral("POST"), path, {}, body };
}

// Runs a POST through the real preparation step. The default runtime offers llama3 and qwen with
// neither flagged as default. The compat:: qualifier in the body selects the library function
// rather than this helper of the same name.
compat::Prepared prepare(const QString &path, const QByteArray &body,
    const agents::LocalRuntimeConnection &runtime = connection())
{
    return compat::prepare(post(path, body), runtime);
}

// Returns the JSON that would be sent to the local runtime for a client body. It returns a value,
// so it cannot use the fatal ASSERT macros. A refused request is recorded with ADD_FAILURE and an
// empty object is returned, which lets the calling test run on.
QJsonObject upstream(const QString &path, const QByteArray &body)
{
    const compat::Prepared prepared = prepare(path, body);
    if (const auto *failure = std::get_if<PersonalGatewayCompatibilityFailure>(&prepared)) {
        ADD_FAILURE() << failure->code.toStdString() << ": " << failure->message.toStdString();
        return {};
    }
    return QJsonDocument::fromJson(
        std::get<PersonalGatewayPreparedCompatibilityRequest>(prepared).upstreamBody)
        .object();
}

// Builds a prepared request by hand, so the reply tests do not depend on request parsing. The two
// model names differ on purpose: a reply body should show gpt-4o, the name the client asked for,
// while the X-Kestrove-Model header should show llama3, the one that answered.
PersonalGatewayPreparedCompatibilityRequest prepared(
    PersonalGatewayCompatibilityRoute route, bool stream)
{
    PersonalGatewayPreparedCompatibilityRequest result;
    result.route = route;
    result.requestedModel = QStringLiteral("gpt-4o");
    result.actualModel = QStringLiteral("llama3");
    result.stream = stream;
    return result;
}

// Wraps a message as the only choice of a chat completion, the form in which the local runtime
// answers. Top-level fields such as usage or id come in through extra. They are copied first, so a
// "choices" key in extra would be replaced. The choice carries no finish_reason.
QByteArray reply(const QJsonObject &message, const QJsonObject &extra = {})
{
    QJsonObject object = extra;
    object.insert("choices", QJsonArray { QJsonObject { { "index", 0 }, { "message", message } } });
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The events of an event-stream body: (name or empty, data).
QList<QPair<QString, QJsonObject>> events(const QByteArray &body)
{
    QList<QPair<QString, QJsonObject>> out;
    QString name;
    // Blank separator lines match neither branch and are skipped. The offsets 7 and 6 are the
    // lengths of "event: " and "data: ". The closing [DONE] mark is left out because it is not
    // JSON, so tests that care about it look at the raw body.
    for (const QByteArray &line : body.split('\n')) {
        if (line.startsWith("event: ")) {
            name = QString::fromUtf8(line.mid(7));
        } else if (line.startsWith("data: ") && line != "data: [DONE]") {
            out.append({ name, QJsonDocument::fromJson(line.mid(6)).object() });
            // Clearing the name keeps it from leaking into a later data line that has no event
            // line of its own, as in chat streams, where the name stays empty.
            name.clear();
        }
    }
    return out;
}

// A tool call as a chat completion carries it: the arguments are a string holding JSON, not an
// object. Several tests copy this constant and change the copy to get other argument forms.
const QJsonObject kCallOne { { "id", "call_1" }, { "type", "function" },
    { "function", QJsonObject { { "name", "lookup" }, { "arguments", "{\"q\":\"x\"}" } } } };

} // namespace

// A route is a pair of method and exact path. The false rows each break one part of that: a known
// path with the wrong method, different letter case, a trailing slash, or a path outside this API.
// The xai prefix has chat and models but no responses route.
TEST(GatewayCompatibilityTest, RecognizesExactlyTheSevenRoutes)
{
    const struct
    {
        const char *method;
        const char *path;
        bool expected;
    } cases[] = {
        { "POST", "/openai/v1/chat/completions", true },
        { "POST", "/xai/v1/chat/completions", true },
        { "POST", "/openai/v1/responses", true },
        { "POST", "/anthropic/v1/messages", true },
        { "GET", "/openai/v1/models", true },
        { "GET", "/xai/v1/models", true },
        { "GET", "/anthropic/v1/models", true },
        { "GET", "/openai/v1/chat/completions", false },
        { "POST", "/openai/v1/models", false },
        { "POST", "/OpenAI/v1/responses", false },
        { "POST", "/openai/v1/responses/", false },
        { "POST", "/v1/jobs", false },
        { "DELETE", "/anthropic/v1/models", false },
        { "POST", "/xai/v1/responses", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(compat::recognizes({ c.method, c.path, {}, {} }), c.expected)
            << c.method << ' ' << c.path;
}

// Checks the status, code and text of each refusal. The rows also fix an order: "{}" sent to a
// runtime without models gives 503, while the same body with models gives 400 for its missing
// messages, so the models are checked before the messages. An Anthropic message with an empty
// content array passes the first array check but yields nothing to send, hence the separate text
// "messages cannot be empty."
TEST(GatewayCompatibilityTest, PreparationErrorsTable)
{
    const QString chat = QStringLiteral("/openai/v1/chat/completions");
    const QString responses = QStringLiteral("/openai/v1/responses");
    const QString anthropic = QStringLiteral("/anthropic/v1/messages");
    const struct
    {
        QString path;
        QByteArray body;
        // When true, the request is prepared against a runtime with an empty model list instead of
        // the usual two models.
        bool noModels;
        int status;
        const char *code;
        const char *message; // nullptr: the JSON reader's own text
    } cases[] = {
        { chat, "not json", false, 400, "invalid_compatibility_request", nullptr },
        { chat, "", false, 400, "invalid_compatibility_request", nullptr },
        { chat, "[1,2]", false, 400, "invalid_json", "Send a JSON request object." },
        { chat, "{}", true, 503, "local_runtime_has_no_models",
            "The selected local runtime has no loaded models." },
        { chat, "{}", false, 400, "invalid_messages", "messages must be a non-empty array." },
        { chat, R"({"messages":[]})", false, 400, "invalid_messages",
            "messages must be a non-empty array." },
        { chat, R"({"messages":"hi"})", false, 400, "invalid_messages",
            "messages must be a non-empty array." },
        { chat, R"({"messages":[{"content":"hi"}]})", false, 400, "invalid_messages",
            "Every message must have a role." },
        { chat, R"({"messages":[{"role":"user","content":5}]})", false, 400, "invalid_content",
            "Message content must be text or text content blocks." },
        { chat, R"({"messages":[{"role":"user","content":[{"type":"image_url","image_url":{}}]}]})",
            false, 400, "text_only", "Local API compatibility currently accepts text input only." },
        { responses, "{}", false, 400, "invalid_input",
            "input must be text or an array of input items." },
        { responses, R"({"input":7})", false, 400, "invalid_input",
            "input must be text or an array of input items." },
        { responses, R"({"input":[]})", false, 400, "invalid_input", "input cannot be empty." },
        { responses, R"({"input":[{"role":"user","content":[{"type":"input_image"}]}]})", false,
            400, "text_only", "Local API compatibility currently accepts text input only." },
        { anthropic, R"({"messages":[]})", false, 400, "invalid_messages",
            "messages must be a non-empty array." },
        { anthropic, R"({"messages":[{"role":"user","content":[]}]})", false, 400,
            "invalid_messages", "messages cannot be empty." },
        { anthropic, R"({"messages":[{"role":3}]})", false, 400, "invalid_messages",
            "Every message must have a role." },
        { anthropic, R"({"messages":[{"role":"user","content":[{"type":"image"}]}]})", false, 400,
            "text_only", "Local API compatibility currently accepts text input only." },
        { anthropic, R"({"system":true,"messages":[{"role":"user","content":"x"}]})", false, 400,
            "invalid_content", "Message content must be text or text content blocks." },
    };
    for (const auto &c : cases) {
        const compat::Prepared result
            = prepare(c.path, c.body, c.noModels ? connection({}) : connection());
        const auto *failure = std::get_if<PersonalGatewayCompatibilityFailure>(&result);
        // This has to be the fatal form: the lines below dereference the pointer, which is null
        // when preparation succeeded. The request body is printed to identify the failing row.
        ASSERT_NE(failure, nullptr) << c.body.constData();
        EXPECT_EQ(failure->status, c.status) << c.body.constData();
        EXPECT_EQ(failure->code, QString::fromLatin1(c.code)) << c.body.constData();
        // Text from the JSON reader is not pinned, only required to be present. All other messages
        // must match exactly, since clients see them.
        if (c.message)
            EXPECT_EQ(failure->message, QString::fromUtf8(c.message)) << c.body.constData();
        else
            EXPECT_FALSE(failure->message.isEmpty());
    }
    // A Responses input holding only instructions is accepted.
    EXPECT_EQ(upstream(responses, R"({"instructions":"Be brief.","input":[]})")["messages"]
                  .toArray()
                  .size(),
        1);
}

// A requested name is matched against the loaded ids with or without the "local/" prefix and with
// surrounding whitespace ignored. A name that matches nothing falls back to the third argument
// rather than failing. So "local/qwen" gives qwen, while "local/mistral" and the bare "local/"
// both give llama3.
TEST(GatewayCompatibilityTest, ModelResolutionTable)
{
    const QStringList ids { "llama3", "qwen" };
    const struct
    {
        const char *requested;
        const char *expected;
    } cases[] = {
        { "local/qwen", "qwen" },
        { "qwen", "qwen" },
        { "  qwen\n", "qwen" },
        { "local/mistral", "llama3" },
        { "gpt-4o", "llama3" },
        { "default", "llama3" },
        { "", "llama3" },
        { "local/", "llama3" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(compat::resolveModel(c.requested, ids, "llama3"), QString::fromLatin1(c.expected))
            << c.requested;

    // The default model is the fallback; the requested name is trimmed or "default".
    const auto withDefault = compat::prepare(
        post("/openai/v1/chat/completions",
            R"({"model":"  ","stream":"true","messages":[{"role":"user","content":"hi"}]})"),
        connection({ "llama3", "qwen" }, 1));
    // std::get throws if preparation was refused, which ends the test as a failure. The reference
    // points into withDefault, so that variable must stay alive for the checks below.
    const auto &ready = std::get<PersonalGatewayPreparedCompatibilityRequest>(withDefault);
    EXPECT_EQ(ready.requestedModel, QStringLiteral("default"));
    // The blank model name matches no id, so the fallback decides. It is qwen because index 1 was
    // flagged as default, although llama3 comes first in the list.
    EXPECT_EQ(ready.actualModel, QStringLiteral("qwen"));
    // The string "true" does not switch streaming on, whereas the number 1 in the next request
    // does.
    EXPECT_FALSE(ready.stream);
    EXPECT_EQ(ready.upstream.url(), QUrl("http://127.0.0.1:9/v1/chat/completions"));
    // The transfer timeout is in milliseconds, so this is five minutes, which leaves a slow local
    // model time to answer.
    EXPECT_EQ(ready.upstream.transferTimeout(), 300000);
    // The message here has a role but no content at all, and is still accepted. Only content of an
    // unusable type, such as the number 5 in the errors table, is refused.
    const auto one
        = std::get<PersonalGatewayPreparedCompatibilityRequest>(prepare("/xai/v1/chat/completions",
            R"({"model":"local/qwen","stream":1,"messages":[{"role":"user"}]})"));
    EXPECT_TRUE(one.stream);
    EXPECT_EQ(one.actualModel, QStringLiteral("qwen"));
}

// Covers what a chat request looks like after preparation: known options are copied, others such
// as seed are dropped, and each message's content becomes plain text.
TEST(GatewayCompatibilityTest, ChatBodyIsNormalisedAndOptionsCopied)
{
    const QJsonObject body = upstream("/openai/v1/chat/completions", R"({
        "model":"x","stream":true,"temperature":0.5,"top_p":1,"max_tokens":10,"max_completion_tokens":20,
        "tools":[{"type":"function"}],"tool_choice":"auto","response_format":{"type":"json_object"},"seed":3,
        "messages":[{"role":"assistant","content":null,"tool_calls":[{"id":"c"}],"name":"n"},
                    {"role":"user","content":[{"type":"text","text":"a"},"b",{"type":"other"},{"type":"text","text":"c"}]}]})");
    // The client asked for a stream, but the runtime is always asked for one whole reply. The
    // event stream is built later from that reply, which is why the client's wish is kept in the
    // prepared request instead.
    EXPECT_EQ(body["stream"], QJsonValue(false));
    // When both limits are given, max_completion_tokens wins and is sent under the older name: 20,
    // not 10.
    EXPECT_EQ(body["max_tokens"], QJsonValue(20));
    EXPECT_EQ(body["temperature"], QJsonValue(0.5));
    EXPECT_EQ(body["tool_choice"], QJsonValue("auto"));
    EXPECT_TRUE(body["response_format"].isObject());
    EXPECT_FALSE(body.contains("seed"));
    const QJsonArray messages = body["messages"].toArray();
    // Null content becomes an empty string, while tool_calls and name pass through unchanged.
    // Losing the calls here would leave later tool results with nothing to refer to.
    EXPECT_EQ(messages[0].toObject(),
        (QJsonObject { { "role", "assistant" }, { "content", "" },
            { "tool_calls", QJsonArray { QJsonObject { { "id", "c" } } } }, { "name", "n" } }));
    // Text blocks and bare strings are joined with newlines, and the block of type "other" is
    // skipped silently. That differs from image blocks, which refuse the whole request.
    EXPECT_EQ(messages[1]["content"], QJsonValue("a\nb\nc"));
}

// Translates a Responses conversation, in which calls and their outputs are separate input items,
// into chat messages, in which calls belong to an assistant message.
TEST(GatewayCompatibilityTest, ResponsesToolRoundTripKeepsTheCall)
{
    const QJsonObject body = upstream("/openai/v1/responses", R"({
        "instructions":"Sys","max_output_tokens":7,"text":{"format":{"type":"text"}},
        "tools":[{"type":"function","name":"lookup","parameters":{"type":"object","x":1}},{"type":"web_search"},
                 {"type":"function","name":"bare"}],
        "input":[{"role":"user","content":"find x"},
                 {"type":"function_call","call_id":"call_a","name":"lookup","arguments":"{\"q\":\"x\"}"},
                 {"type":"function_call","call_id":"call_b","name":"bare","arguments":"{}"},
                 {"type":"function_call_output","call_id":"call_a","output":"found"}]})");
    // max_output_tokens is renamed to max_tokens, and the format nested under text moves to
    // response_format.
    EXPECT_EQ(body["max_tokens"], QJsonValue(7));
    EXPECT_EQ(body["response_format"], QJsonValue(QJsonObject { { "type", "text" } }));
    const QJsonArray tools = body["tools"].toArray();
    // Only the function tools survive; web_search is dropped because it is not a function. The
    // flat Responses form is nested under "function", and missing fields are filled in: an empty
    // description and a bare object schema.
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools[1]["function"].toObject(),
        (QJsonObject { { "name", "bare" }, { "description", "" },
            { "parameters", QJsonObject { { "type", "object" } } } }));
    const QJsonArray messages = body["messages"].toArray();
    // The instructions and four input items would make five messages, but the two neighbouring
    // function_call items are merged into one assistant message, so four remain: system, user,
    // assistant with two calls, and tool.
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[0].toObject(), (QJsonObject { { "role", "system" }, { "content", "Sys" } }));
    const QJsonObject calls = messages[2].toObject();
    EXPECT_EQ(calls["role"], QJsonValue("assistant"));
    EXPECT_EQ(calls["content"], QJsonValue(""));
    ASSERT_EQ(calls["tool_calls"].toArray().size(), 2);
    EXPECT_EQ(calls["tool_calls"][0].toObject(),
        (QJsonObject { { "id", "call_a" }, { "type", "function" },
            { "function",
                QJsonObject { { "name", "lookup" }, { "arguments", "{\"q\":\"x\"}" } } } }));
    // The output item becomes a tool message. Its call_id must equal the id of the call above,
    // since that is the only link between a result and its call.
    EXPECT_EQ(messages[3].toObject(),
        (QJsonObject { { "role", "tool" }, { "tool_call_id", "call_a" }, { "content", "found" } }));
    // No tool survives: no "tools" key.
    EXPECT_FALSE(
        upstream("/openai/v1/responses", R"({"input":"hi","tools":[{"type":"x","name":"n"}]})")
            .contains("tools"));
}

// The Anthropic form puts tool calls and results in content blocks. Here they are turned into
// assistant tool_calls and separate tool messages, with the call's input object written out as a
// JSON string.
TEST(GatewayCompatibilityTest, AnthropicToolUseGoesUpstreamAsText)
{
    const QJsonObject body = upstream("/anthropic/v1/messages", R"({
        "system":[{"type":"text","text":"Sys"}],"max_tokens":9,
        "tools":[{"name":"lookup","description":"d","input_schema":{"type":"object"}},{"description":"nameless"}],
        "messages":[{"role":"user","content":"find x"},
                    {"role":"assistant","content":[{"type":"tool_use","id":"tu_1","name":"lookup","input":{"q":"x"}}]},
                    {"role":"user","content":[{"type":"tool_result","tool_use_id":"tu_1","content":[{"type":"text","text":"found"}]},
                                              {"type":"text","text":"thanks"}]}]})");
    EXPECT_EQ(body["max_tokens"], QJsonValue(9));
    // The tool without a name is left out, as nothing could call it.
    EXPECT_EQ(body["tools"].toArray().size(), 1);
    const QJsonArray messages = body["messages"].toArray();
    // Three messages and the system text become five, because the last user message is split: its
    // tool_result becomes a tool message and the remaining text a user message after it. The tool
    // message comes first so that it directly follows the call it answers.
    ASSERT_EQ(messages.size(), 5);
    EXPECT_EQ(messages[0]["role"], QJsonValue("system"));
    EXPECT_EQ(messages[2].toObject(),
        (QJsonObject { { "role", "assistant" }, { "content", "" },
            { "tool_calls",
                QJsonArray { QJsonObject { { "id", "tu_1" }, { "type", "function" },
                    { "function",
                        QJsonObject {
                            { "name", "lookup" }, { "arguments", "{\"q\":\"x\"}" } } } } } } }));
    EXPECT_EQ(messages[3].toObject(),
        (QJsonObject { { "role", "tool" }, { "tool_call_id", "tu_1" }, { "content", "found" } }));
    EXPECT_EQ(
        messages[4].toObject(), (QJsonObject { { "role", "user" }, { "content", "thanks" } }));
    // An empty system adds nothing.
    EXPECT_EQ(upstream("/anthropic/v1/messages",
                  R"({"system":"","messages":[{"role":"user","content":"x"}]})")["messages"]
                  .toArray()
                  .size(),
        1);
}

// Covers the failures after a request was sent. A transport error gives 503, and an HTTP error or
// an unusable reply gives 502. For HTTP errors the text is taken from error.message, or from error
// if that is a string, and otherwise names the status, so an HTML error page is not passed on.
TEST(GatewayCompatibilityTest, OutcomeTable)
{
    const auto chat = prepared(PersonalGatewayCompatibilityRoute::openAIChat, false);
    const struct
    {
        // No body at all and an empty body are different cases: nullopt goes with a transport
        // error, while an empty QByteArray comes with the 404 status.
        std::optional<QByteArray> body;
        int status;
        std::optional<QString> transport;
        int expectedStatus;
        const char *code;
        const char *message;
    } cases[] = {
        { std::nullopt, 0, QStringLiteral("Connection refused"), 503, "local_runtime_unavailable",
            "The local runtime could not be reached: Connection refused" },
        { QByteArray(R"({"error":{"message":"m"}})"), 500, std::nullopt, 502,
            "local_runtime_rejected_request", "m" },
        { QByteArray(R"({"error":"bad model"})"), 400, std::nullopt, 502,
            "local_runtime_rejected_request", "bad model" },
        { QByteArray("<html><body>Oops</body></html>"), 500, std::nullopt, 502,
            "local_runtime_rejected_request", "The local runtime returned HTTP 500." },
        { QByteArray(), 404, std::nullopt, 502, "local_runtime_rejected_request",
            "The local runtime returned HTTP 404." },
        { QByteArray("<html>"), 200, std::nullopt, 502, "invalid_local_runtime_response",
            "The local runtime returned an unsupported response." },
        { QByteArray(R"({"id":"x"})"), 200, std::nullopt, 502, "invalid_local_runtime_response",
            "The local runtime did not return a chat completion." },
        { QByteArray(R"({"choices":[]})"), 200, std::nullopt, 502, "invalid_local_runtime_response",
            "The local runtime did not return a chat completion." },
        { QByteArray(R"({"choices":[{"text":"x"}]})"), 200, std::nullopt, 502,
            "invalid_local_runtime_response",
            "The local runtime did not return a chat completion." },
    };
    for (const auto &c : cases) {
        const PersonalGatewayHTTPResponse response
            = compat::outcome(c.body, c.status, c.transport, chat);
        const QJsonObject error
            = QJsonDocument::fromJson(response.body).object()["error"].toObject();
        EXPECT_EQ(response.status, c.expectedStatus) << c.message;
        EXPECT_EQ(error["code"].toString(), QString::fromLatin1(c.code)) << c.message;
        EXPECT_EQ(error["message"].toString(), QString::fromUtf8(c.message));
        // The X-Kestrove headers belong to successful answers only, so error replies must carry
        // none.
        EXPECT_TRUE(response.headers.isEmpty());
    }
}

// The same chat request is answered twice, first as one JSON object and then as an event stream.
TEST(GatewayCompatibilityTest, ChatAnswerAndStreamChunk)
{
    auto chat = prepared(PersonalGatewayCompatibilityRoute::openAIChat, false);
    const QByteArray body = reply({ { "role", "assistant" }, { "content", "hi" } },
        { { "model", "llama3" }, { "extra", 1 } });
    const auto answer = std::get<PersonalGatewayHTTPResponse>(compat::translate(body, chat));
    const QJsonObject object = QJsonDocument::fromJson(answer.body).object();
    // The runtime's own model name is overwritten with the name the client asked for; the real one
    // is reported in the headers. Unknown fields such as extra are kept.
    EXPECT_EQ(object["model"], QJsonValue("gpt-4o"));
    EXPECT_EQ(object["object"], QJsonValue("chat.completion"));
    // The reply had no id or created value, so both are filled in. The bound 1.7e9 is a Unix time
    // in seconds from late 2023, and a missing value would read as 0 and fail. The streamed reply
    // below does have them, and r1 and 5 are kept.
    EXPECT_TRUE(object["id"].toString().startsWith("chatcmpl_"));
    EXPECT_GT(object["created"].toDouble(), 1.7e9);
    EXPECT_EQ(object["extra"], QJsonValue(1));
    EXPECT_EQ(answer.headers,
        (QList<QPair<QString, QString>> { { "X-Kestrove-Backend", "local" },
            { "X-Kestrove-Model", "llama3" }, { "X-Kestrove-Requested-Model", "gpt-4o" } }));

    chat.stream = true;
    const QByteArray toolReply = reply(
        { { "content", QJsonValue::Null }, { "tool_calls", QJsonArray { kCallOne, kCallOne } } },
        { { "id", "r1" }, { "created", 5 } });
    const auto stream = std::get<PersonalGatewayHTTPResponse>(compat::translate(toolReply, chat));
    EXPECT_EQ(stream.contentType, QStringLiteral("text/event-stream; charset=utf-8"));
    EXPECT_TRUE(stream.body.endsWith("\n\ndata: [DONE]\n\n"));
    const auto chunks = events(stream.body);
    // The stream is not cut into pieces: one chunk carries the whole message, followed by the
    // [DONE] mark.
    ASSERT_EQ(chunks.size(), 1);
    const QJsonObject chunk = chunks[0].second;
    EXPECT_EQ(chunk["id"], QJsonValue("r1"));
    EXPECT_EQ(chunk["created"], QJsonValue(5));
    EXPECT_EQ(chunk["object"], QJsonValue("chat.completion.chunk"));
    const QJsonObject choice = chunk["choices"][0].toObject();
    EXPECT_EQ(choice["finish_reason"], QJsonValue("stop"));
    EXPECT_EQ(choice["delta"]["role"], QJsonValue("assistant"));
    // Each call gets an index from its position in the list. Both calls here are copies of the
    // same constant with the same id, so the index alone tells them apart.
    EXPECT_EQ(choice["delta"]["tool_calls"][0]["index"], QJsonValue(0));
    EXPECT_EQ(choice["delta"]["tool_calls"][1]["index"], QJsonValue(1));
}

// Checks the finished response object first, then the event sequence that announces the same
// content step by step.
TEST(GatewayCompatibilityTest, ResponsesObjectAndStreamAnnounceItems)
{
    // This copy gives the arguments as an object instead of a string, and the output must still
    // hold them as a JSON string.
    QJsonObject call = kCallOne;
    call.insert("function",
        QJsonObject { { "name", "lookup" }, { "arguments", QJsonObject { { "q", "x" } } } });
    const QJsonObject object
        = compat::responsesObject({ { "content", "Hello" }, { "tool_calls", QJsonArray { call } } },
            QJsonObject { { "prompt_tokens", 10 }, { "completion_tokens", 5.9 } }, "gpt-4o");
    EXPECT_TRUE(object["id"].toString().startsWith("resp_"));
    // Token counts are cut to whole numbers, so 5.9 becomes 5, and the total is computed from the
    // cut values: 10 + 5 = 15.
    EXPECT_EQ(object["usage"].toObject(),
        (QJsonObject { { "input_tokens", 10 }, { "output_tokens", 5 }, { "total_tokens", 15 } }));
    const QJsonArray output = object["output"].toArray();
    ASSERT_EQ(output.size(), 2);
    EXPECT_EQ(output[0]["content"][0]["text"], QJsonValue("Hello"));
    EXPECT_EQ(output[1]["arguments"], QJsonValue("{\"q\":\"x\"}"));
    EXPECT_EQ(output[1]["call_id"], QJsonValue("call_1"));

    auto streamed = prepared(PersonalGatewayCompatibilityRoute::openAIResponses, true);
    const auto answer = std::get<PersonalGatewayHTTPResponse>(compat::translate(
        reply({ { "content", "Hello" }, { "tool_calls", QJsonArray { kCallOne } } }), streamed));
    // This stream ends with the response.completed event, not with the [DONE] mark that chat
    // clients wait for.
    EXPECT_FALSE(answer.body.contains("[DONE]"));
    const auto list = events(answer.body);
    QStringList names;
    for (int i = 0; i < list.size(); ++i) {
        names.append(list[i].first);
        // The type inside the data must repeat the event name, and the sequence numbers must run
        // from 0 without gaps.
        EXPECT_EQ(list[i].second["type"].toString(), list[i].first);
        EXPECT_EQ(list[i].second["sequence_number"], QJsonValue(i));
    }
    // The order a stream reader needs: an item, then its part announced empty, the text
    // added to that part, the part closed whole, the item closed with its content.
    EXPECT_EQ(names,
        (QStringList { "response.created", "response.output_item.added",
            "response.content_part.added", "response.output_text.delta",
            "response.content_part.done", "response.output_item.done", "response.output_item.added",
            "response.output_item.done", "response.completed" }));
    // The last event holds the complete response. The earlier events are compared with it, because
    // a reader that assembles the pieces must arrive at the same items and ids.
    const QJsonObject final = list.last().second["response"].toObject();
    const QJsonObject message = final["output"][0].toObject();
    EXPECT_EQ(list[0].second["response"]["output"], QJsonValue(QJsonArray {}));
    EXPECT_EQ(list[1].second["item"]["content"], QJsonValue(QJsonArray {}));
    for (int i : { 2, 3, 4 }) {
        EXPECT_EQ(list[i].second["item_id"], message["id"]) << i;
        EXPECT_EQ(list[i].second["output_index"], QJsonValue(0)) << i;
        EXPECT_EQ(list[i].second["content_index"], QJsonValue(0)) << i;
    }
    EXPECT_EQ(list[2].second["part"].toObject(),
        (QJsonObject {
            { "type", "output_text" }, { "text", "" }, { "annotations", QJsonArray {} } }));
    EXPECT_EQ(list[3].second["delta"], QJsonValue("Hello"));
    EXPECT_EQ(list[4].second["part"], message["content"][0]);
    EXPECT_EQ(list[5].second["item"].toObject(), message);
    EXPECT_EQ(list[6].second["item"]["id"], final["output"][1]["id"]);
    EXPECT_EQ(list[6].second["output_index"], QJsonValue(1));

    // A tool-only reply has no text delta at all.
    const auto toolOnly = events(std::get<PersonalGatewayHTTPResponse>(
        compat::translate(
            reply({ { "content", "" }, { "tool_calls", QJsonArray { kCallOne } } }), streamed))
                                     .body);
    // The nine events above shrink to four. The empty text removes its five: item added, part
    // added, delta, part done and item done. What remains is created, the call's added and done,
    // and completed.
    EXPECT_EQ(toolOnly.size(), 4);
    EXPECT_EQ(toolOnly[1].second["item"]["type"], QJsonValue("function_call"));
}

// Covers the Anthropic reply form with three kinds of tool arguments: a JSON string, a string that
// is not JSON, and none at all.
TEST(GatewayCompatibilityTest, AnthropicObjectAndStream)
{
    QJsonObject textArgs = kCallOne;
    textArgs.insert("function", QJsonObject { { "name", "say" }, { "arguments", "not json" } });
    QJsonObject noArgs = kCallOne;
    noArgs.remove("id");
    noArgs.insert("function", QJsonObject { { "name", "none" } });
    auto route = prepared(PersonalGatewayCompatibilityRoute::anthropicMessages, false);
    const QByteArray body = reply(
        { { "content", "Hi" }, { "tool_calls", QJsonArray { kCallOne, textArgs, noArgs } } },
        { { "usage", QJsonObject { { "prompt_tokens", 3 }, { "completion_tokens", 4 } } } });
    const QJsonObject object = QJsonDocument::fromJson(
        std::get<PersonalGatewayHTTPResponse>(compat::translate(body, route)).body)
                                   .object();
    // The reply contains tool calls, so the stop reason must say so; a client uses it to decide
    // whether to run tools.
    EXPECT_EQ(object["stop_reason"], QJsonValue("tool_use"));
    EXPECT_EQ(object["model"], QJsonValue("gpt-4o"));
    const QJsonArray content = object["content"].toArray();
    // One text block and three tool blocks. Arguments that parse become an object, "not json"
    // stays a string, and missing arguments become an empty object, so input is present in every
    // tool block.
    ASSERT_EQ(content.size(), 4);
    EXPECT_EQ(content[1]["input"], QJsonValue(QJsonObject { { "q", "x" } }));
    EXPECT_EQ(content[2]["input"], QJsonValue("not json"));
    EXPECT_EQ(content[3]["input"], QJsonValue(QJsonObject {}));
    // The call without an id gets a generated one, since the client needs an id to send its tool
    // result back.
    EXPECT_TRUE(content[3]["id"].toString().startsWith("call_"));

    route.stream = true;
    const auto list = events(std::get<PersonalGatewayHTTPResponse>(
        compat::translate(
            reply({ { "content", "Hi" }, { "tool_calls", QJsonArray { kCallOne, kCallOne } } }),
            route))
                                 .body);
    QStringList names;
    for (const auto &event : list)
        names.append(event.first);
    // The text block takes three events and each tool block two, a start and a stop. With
    // message_start and the two closing events that makes 1 + 3 + 2 + 2 + 2 = 10.
    EXPECT_EQ(names,
        (QStringList { "message_start", "content_block_start", "content_block_delta",
            "content_block_stop", "content_block_start", "content_block_stop",
            "content_block_start", "content_block_stop", "message_delta", "message_stop" }));
    EXPECT_EQ(list[2].second["delta"]["text"], QJsonValue("Hi"));
    EXPECT_EQ(list[4].second["content_block"]["type"], QJsonValue("tool_use"));
    EXPECT_EQ(list[8].second["delta"]["stop_reason"], QJsonValue("tool_use"));
}

TEST(GatewayCompatibilityTest, ModelsListsHaveBothShapes)
{
    // Ids are listed with the "local/" prefix. A client can send such an id back as its model
    // name, and model resolution finds the loaded model again.
    const QJsonObject openai
        = QJsonDocument::fromJson(compat::modelsResponse("/xai/v1/models", connection()).body)
              .object();
    EXPECT_EQ(openai,
        (QJsonObject { { "object", "list" },
            { "data",
                QJsonArray { QJsonObject { { "id", "local/llama3" }, { "object", "model" },
                                 { "owned_by", "kestrove-local" } },
                    QJsonObject { { "id", "local/qwen" }, { "object", "model" },
                        { "owned_by", "kestrove-local" } } } } }));
    const auto empty = compat::modelsResponse("/anthropic/v1/models", connection({}));
    // Comparing raw bytes works because QJsonObject writes its keys in sorted order. With no
    // models, first_id and last_id are null rather than empty strings.
    EXPECT_EQ(
        empty.body, QByteArray(R"({"data":[],"first_id":null,"has_more":false,"last_id":null})"));
    // Only the backend header appears, as listing models involves no requested or chosen model.
    EXPECT_EQ(
        empty.headers, (QList<QPair<QString, QString>> { { "X-Kestrove-Backend", "local" } }));
    const QJsonObject anthropic
        = QJsonDocument::fromJson(compat::modelsResponse("/anthropic/v1/models", connection()).body)
              .object();
    // The display name comes from the model's label, here the upper-case id. The creation time is
    // a fixed date at the Unix epoch.
    EXPECT_EQ(anthropic["data"][1].toObject(),
        (QJsonObject { { "id", "local/qwen" }, { "type", "model" }, { "display_name", "QWEN" },
            { "created_at", "1970-01-01T00:00:00Z" } }));
    // An identifier is the given prefix followed by 32 lowercase hex digits. The anchored pattern
    // also rejects dashes, braces and upper-case letters.
    EXPECT_TRUE(
        QRegularExpression("^msg_[0-9a-f]{32}$").match(compat::identifier("msg_")).hasMatch());
}
