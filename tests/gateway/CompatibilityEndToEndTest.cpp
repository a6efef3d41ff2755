// The compatibility routes end to end: raw HTTP over loopback into the real gateway, which
// calls a scripted local model runtime (a loopback HTTP process) and translates its reply.
#include "RawClient.h"

#include "engine/AppModel.h"
#include "gateway/PersonalGatewayController.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

using namespace kestrove;
using namespace kestrove::gateway;
using namespace kestrove::testing;

namespace {

// Wraps a message as the only choice of a chat completion. The finish_reason is "stop" even for a
// message with tool calls, so a translator has to look at the calls to report a tool stop. Since
// choices is inserted last, it would replace one given in extra.
QJsonObject completion(const QJsonObject &message, const QJsonObject &extra = {})
{
    QJsonObject object = extra;
    object.insert("choices",
        QJsonArray {
            QJsonObject { { "index", 0 }, { "message", message }, { "finish_reason", "stop" } } });
    return object;
}

// Puts a body into the form of a script entry, with the HTTP status the runtime is to answer with.
QJsonObject jsonReply(const QJsonObject &body, int status = 200)
{
    return { { "status", status }, { "json", body } };
}

const QJsonObject kText
    = jsonReply(completion({ { "role", "assistant" }, { "content", "Hello there" } },
        { { "id", "r1" }, { "created", 7 } }));
// As in the chat format, arguments is a string holding JSON, not an object. The tests follow it
// through both forms.
const QJsonObject kToolCall { { "id", "call_9" }, { "type", "function" },
    { "function", QJsonObject { { "name", "lookup" }, { "arguments", "{\"q\":\"x\"}" } } } };
// The empty content stands beside the call on purpose: it must not turn into a text block of its
// own. kToolCall has to be defined above, as constants in one file are initialised in order.
const QJsonObject kTools = jsonReply(completion(
    { { "role", "assistant" }, { "content", "" }, { "tool_calls", QJsonArray { kToolCall } } }));

} // namespace

class GatewayCompatibilityEndToEndTest : public ::testing::Test
{
protected:
    GatewayCompatibilityEndToEndTest()
        : store(folder.path() + QStringLiteral("/kestrove"))
    {
    }

    // The controller's callback reads status through this pointer, and its store lies in the
    // temporary folder, so it goes before either of them.
    ~GatewayCompatibilityEndToEndTest() override { controller.reset(); }

    // One runtime process serves the whole suite (starting an interpreter is the slow
    // part); each test gives it a fresh script.
    static void SetUpTestSuite()
    {
        runtimeFolder = new QTemporaryDir;
        runtime = new QProcess;
        // The script gets the path of its record file as an argument; start and recorded read the
        // same file.
        runtime->start(QStringLiteral("python3"),
            { QStringLiteral(KESTROVE_FIXTURES_DIR "/fake_local_runtime.py"),
                runtimeFolder->path() + QStringLiteral("/record.jsonl") });
        // The first line of output gives the port: "PORT 40123" yields 40123 after the five
        // characters of the prefix. If Python is missing or too slow, the port stays 0 and start
        // fails on it.
        if (runtime->waitForReadyRead(20000)) {
            const QByteArray line = runtime->readLine().trimmed();
            if (line.startsWith("PORT "))
                runtimePort = line.mid(5).toUShort();
        }
    }

    static void TearDownTestSuite()
    {
        // The process is ended and waited for before its objects are deleted, so it is gone when
        // the folder with its record file is removed.
        runtime->kill();
        runtime->waitForFinished(5000);
        delete runtime;
        delete runtimeFolder;
        runtimePort = 0;
    }

    // Starts the scripted runtime and a listening gateway whose model reports it ready.
    void start(const QJsonArray &replies, QStringList models = { "llama3", "qwen" })
    {
        QJsonArray ids;
        for (const QString &id : models)
            ids.append(id);
        // Zero means that the runtime never reported a port, so there is nothing to talk to.
        ASSERT_NE(runtimePort, 0);
        recordPath = runtimeFolder->path() + QStringLiteral("/record.jsonl");
        // The model list and the replies travel together. Tests count records from 0, so they rely
        // on a new script also beginning a new record.
        const QByteArray script
            = QJsonDocument(QJsonObject { { "models", ids }, { "replies", replies } })
                  .toJson(QJsonDocument::Compact);
        RawReply set;
        runBeside([&] {
            set = exchange(runtimePort,
                "POST /__script HTTP/1.1\r\nHost: x\r\nContent-Length: "
                    + QByteArray::number(script.size()) + "\r\n\r\n" + script);
        });
        ASSERT_EQ(set.status, 200);

        // The connection is built by hand here, without any detection. With the default list, a
        // request for an unknown model falls back to llama3, the first entry.
        agents::LocalRuntimeConnection connection;
        connection.kind = agents::LocalRuntimeKind::custom;
        connection.name = QStringLiteral("OpenAI-compatible");
        connection.baseURL = QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(runtimePort));
        for (const QString &id : models) {
            model::ProviderModelOption option;
            option.id = id;
            option.label = id;
            connection.models.append(option);
        }
        status = agents::LocalRuntimeStatus::ready(connection);

        // Written before the controller is made, with no site keys yet; the two used by the tests
        // are created once the gateway is up.
        writeFile(store.path(PersonalGatewayStore::kConfigurationFile),
            QJsonDocument(QJsonObject { { "enabled", true }, { "listenMode", "localhost" },
                              { "port", 0 }, { "siteKeys", QJsonArray {} } })
                .toJson());
        PersonalGatewayController::Options options;
        controller = std::make_unique<PersonalGatewayController>(store, options);
        // The callback copies status each time it is called and not just once. A test can
        // therefore change what the gateway sees by assigning status, without a restart.
        controller->activate([this] {
            engine::PersonalGatewayRuntimeContext context;
            context.localRuntimeStatus = status;
            return context;
        });
        // With port 0 in the configuration the port exists only after listening has begun, so it
        // must not be read earlier.
        ASSERT_TRUE(waitUntil([&] {
            return controller->serverState().kind == PersonalGatewayServerState::listening;
        }));
        port = controller->server().listeningPort();
        const QString project = folder.path() + QStringLiteral("/project");
        QDir().mkpath(project);
        // createSiteKey returns a variant; std::get throws if it holds anything but the secret, so
        // a refused key ends the test here.
        localKey = std::get<QString>(
            controller->createSiteKey(QStringLiteral("Local"), { project },
                { model::AgentProvider::local }, model::GrokPermissionMode::ask))
                       .toUtf8();
        // This key has the same project but lacks the local provider, which the compatibility
        // routes must refuse.
        codexKey = std::get<QString>(
            controller->createSiteKey(QStringLiteral("Codex"), { project },
                { model::AgentProvider::codex }, model::GrokPermissionMode::ask))
                       .toUtf8();
    }

    // Writes the request by hand, so the exact bytes are known. Content-Length counts bytes, as
    // body is a QByteArray, and is sent only with POST.
    static QByteArray request(const QByteArray &method, const QByteArray &path,
        const QByteArray &key, const QByteArray &body = {})
    {
        QByteArray out = method + ' ' + path
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key + "\r\n";
        if (method == "POST")
            out += "Content-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n";
        return out + "\r\n" + body;
    }

    // An empty key stands for localKey, so only a test of refusals needs to pass one.
    RawReply call(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
        QByteArray key = {})
    {
        RawReply reply;
        const QByteArray bytes = request(method, path, key.isEmpty() ? localKey : key, body);
        runBeside([&] { reply = exchange(port, bytes); });
        return reply;
    }

    // Starts a request without waiting for it. The bytes and the port are copied, so the other
    // thread touches no member of the fixture. The future comes from std::async and its destructor
    // waits for the exchange, so a held reply must be released before the future goes out of
    // scope.
    std::future<RawReply> callLater(const QByteArray &path, const QByteArray &body)
    {
        const QByteArray bytes = request("POST", path, localKey, body);
        const quint16 target = port;
        return std::async(std::launch::async, [bytes, target] { return exchange(target, bytes); });
    }

    // Reads the record file anew on each call, one JSON object per line in the order of the
    // requests. The piece after the last newline is empty and is skipped.
    QList<QJsonObject> recorded()
    {
        QList<QJsonObject> out;
        for (const QByteArray &line : readFile(recordPath).split('\n'))
            if (!line.isEmpty())
                out.append(QJsonDocument::fromJson(line).object());
        return out;
    }

    // The record keeps the body as text, so it is parsed a second time here. The index must exist,
    // as at() does not allow for a missing entry.
    QJsonObject upstreamBody(int index)
    {
        return QJsonDocument::fromJson(recorded().at(index)["body"].toString().toUtf8()).object();
    }

    // Lets one held reply go. With two on hold it has to be called twice.
    void release()
    {
        runBeside([&] {
            exchange(runtimePort,
                QByteArray("POST /__release HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
        });
    }

    // Header names are compared without regard to case, as HTTP requires. A missing header gives a
    // null string, which compares equal to an empty one.
    static QString header(const RawReply &reply, const QString &name)
    {
        for (const auto &pair : reply.headers)
            if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
                return pair.second;
        return QString();
    }

    static QString errorMessage(const RawReply &reply)
    {
        return reply.json()["error"].toObject()["message"].toString();
    }

    // Takes the names in order from the event stream: "event: message_stop" gives "message_stop"
    // after seven characters. Data lines are passed over.
    static QStringList eventNames(const QByteArray &body)
    {
        QStringList names;
        for (const QByteArray &line : body.split('\n'))
            if (line.startsWith("event: "))
                names.append(QString::fromUtf8(line.mid(7)));
        return names;
    }

    // Must stay above store, whose path is made from this folder in the constructor; members are
    // initialised in the order of declaration.
    QTemporaryDir folder;
    PersonalGatewayStore store;
    // Shared by the suite, because the interpreter is started only once. The members that are not
    // static are new for each test.
    static inline QTemporaryDir *runtimeFolder = nullptr;
    static inline QProcess *runtime = nullptr;
    static inline quint16 runtimePort = 0;
    QString recordPath;
    quint16 port = 0;
    agents::LocalRuntimeStatus status;
    std::unique_ptr<PersonalGatewayController> controller;
    QByteArray localKey;
    QByteArray codexKey;
};

TEST_F(GatewayCompatibilityEndToEndTest, ChatOnBothRoutesWithHeadersModelsAndStream)
{
    // One scripted reply serves all four chats below, so the last reply is repeated once the list
    // is used up.
    start({ kText });
    // gpt-4o is not among the runtime's models. The body must still name what the client asked
    // for, while the headers tell which model really answered.
    const QByteArray body = R"({"model":"gpt-4o","messages":[{"role":"user","content":"hi"}]})";
    for (const QByteArray &path :
        { QByteArray("/openai/v1/chat/completions"), QByteArray("/xai/v1/chat/completions") }) {
        const RawReply reply = call("POST", path, body);
        ASSERT_EQ(reply.status, 200) << reply.body.constData();
        EXPECT_EQ(reply.json()["model"], QJsonValue("gpt-4o"));
        EXPECT_EQ(reply.json()["object"], QJsonValue("chat.completion"));
        EXPECT_EQ(reply.json()["choices"][0]["message"]["content"], QJsonValue("Hello there"));
        EXPECT_EQ(header(reply, "X-Kestrove-Backend"), QStringLiteral("local"));
        EXPECT_EQ(header(reply, "X-Kestrove-Model"), QStringLiteral("llama3"));
        EXPECT_EQ(header(reply, "X-Kestrove-Requested-Model"), QStringLiteral("gpt-4o"));
    }
    // "local/<id>" reaches the runtime as <id>; an unknown name as the fallback.
    call("POST", "/openai/v1/chat/completions",
        R"({"model":"local/qwen","messages":[{"role":"user","content":"hi"}]})");
    const auto records = recorded();
    // Two from the loop and one for local/qwen.
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0]["path"], QJsonValue("/v1/chat/completions"));
    EXPECT_EQ(records[0]["content_type"], QJsonValue("application/json"));
    // The site key is for the gateway only and must not be passed on to the runtime.
    EXPECT_EQ(records[0]["authorization"], QJsonValue(""));
    EXPECT_EQ(upstreamBody(0)["model"], QJsonValue("llama3"));
    EXPECT_EQ(upstreamBody(2)["model"], QJsonValue("qwen"));

    const RawReply stream = call("POST", "/openai/v1/chat/completions",
        R"({"stream":true,"messages":[{"role":"user","content":"hi"}]})");
    ASSERT_EQ(stream.status, 200);
    EXPECT_EQ(header(stream, "Content-Type"), QStringLiteral("text/event-stream; charset=utf-8"));
    // The whole answer comes as one chunk, followed by the closing [DONE] line, which makes two
    // data lines.
    EXPECT_EQ(stream.body.count("data: "), 2);
    EXPECT_TRUE(stream.body.endsWith("data: [DONE]\n\n"));
    // The runtime is asked for a plain reply even when the client wants a stream; the gateway
    // makes the events from the finished answer.
    EXPECT_EQ(upstreamBody(3)["stream"], QJsonValue(false));
}

TEST_F(GatewayCompatibilityEndToEndTest, ModelsListsAndResponsesAndAnthropicStreams)
{
    // The model lists use up no reply, so the responses call gets kText and both Anthropic calls
    // get kTools, the second time by repetition.
    start({ kText, kTools });
    const RawReply models = call("GET", "/openai/v1/models");
    // Listed names carry the local/ prefix, which is also the form that picks a model exactly in a
    // request.
    EXPECT_EQ(models.json()["data"][1]["id"], QJsonValue("local/qwen"));
    EXPECT_EQ(call("GET", "/anthropic/v1/models").json()["has_more"], QJsonValue(false));

    const RawReply responses
        = call("POST", "/openai/v1/responses", R"({"model":"m","stream":true,"input":"hi"})");
    ASSERT_EQ(responses.status, 200);
    EXPECT_EQ(eventNames(responses.body),
        (QStringList { "response.created", "response.output_item.added",
            "response.content_part.added", "response.output_text.delta",
            "response.content_part.done", "response.output_item.done", "response.completed" }));
    const RawReply anthropic = call("POST", "/anthropic/v1/messages",
        R"({"stream":true,"max_tokens":5,"messages":[{"role":"user","content":"hi"}]})");
    ASSERT_EQ(anthropic.status, 200);
    // There is just one block, the tool call: the empty text beside it starts none.
    EXPECT_EQ(eventNames(anthropic.body),
        (QStringList { "message_start", "content_block_start", "content_block_stop",
            "message_delta", "message_stop" }));
    const RawReply plain = call(
        "POST", "/anthropic/v1/messages", R"({"messages":[{"role":"user","content":"hi"}]})");
    // The runtime said "stop", so tool_use can only have come from the call in the message.
    EXPECT_EQ(plain.json()["stop_reason"], QJsonValue("tool_use"));
    // Anthropic clients expect an object here, so the arguments string has been parsed.
    EXPECT_EQ(plain.json()["content"][0]["input"], QJsonValue(QJsonObject { { "q", "x" } }));
}

TEST_F(GatewayCompatibilityEndToEndTest, ToolRoundTripsReachTheRuntimeAsChatToolCalls)
{
    start({ kTools });
    // The history is in Anthropic form, with the call and its result as content blocks. The
    // runtime must see them as an assistant message with tool_calls and a message of role "tool".
    const RawReply anthropic = call("POST", "/anthropic/v1/messages", R"({"messages":[
        {"role":"user","content":"find"},
        {"role":"assistant","content":[{"type":"tool_use","id":"tu_1","name":"lookup","input":{"q":"x"}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"tu_1","content":"found"}]}]})");
    ASSERT_EQ(anthropic.status, 200);
    const QJsonArray anthropicMessages = upstreamBody(0)["messages"].toArray();
    // The other direction of the conversion: the input object becomes a JSON string again.
    EXPECT_EQ(anthropicMessages[1]["tool_calls"][0]["function"]["arguments"],
        QJsonValue("{\"q\":\"x\"}"));
    EXPECT_EQ(anthropicMessages[2]["role"], QJsonValue("tool"));

    // Here the call and its output are items of their own, not parts of a message. They must
    // become the second and third of exactly three messages, tied together by call_9.
    const RawReply responses = call("POST", "/openai/v1/responses", R"({"input":[
        {"role":"user","content":"find"},
        {"type":"function_call","call_id":"call_9","name":"lookup","arguments":"{\"q\":\"x\"}"},
        {"type":"function_call_output","call_id":"call_9","output":"found"}]})");
    ASSERT_EQ(responses.status, 200);
    const QJsonArray responsesMessages = upstreamBody(1)["messages"].toArray();
    ASSERT_EQ(responsesMessages.size(), 3);
    EXPECT_EQ(responsesMessages[1]["role"], QJsonValue("assistant"));
    EXPECT_EQ(responsesMessages[1]["tool_calls"][0]["id"], QJsonValue("call_9"));
    EXPECT_EQ(responsesMessages[2]["tool_call_id"], QJsonValue("call_9"));
    EXPECT_EQ(responses.json()["output"][0]["type"], QJsonValue("function_call"));

    const RawReply stream = call("POST", "/openai/v1/chat/completions",
        R"({"stream":true,"messages":[{"role":"user","content":"hi"}]})");
    // The first line of the stream is "data: " followed by JSON, so six characters are cut off.
    const QByteArray data = stream.body.split('\n').first().mid(6);
    // The runtime's call has no index; a streamed delta needs one, so the gateway has to add it.
    EXPECT_EQ(
        QJsonDocument::fromJson(data).object()["choices"][0]["delta"]["tool_calls"][0]["index"],
        QJsonValue(0));
}

TEST_F(GatewayCompatibilityEndToEndTest, AdmissionRefusalsAndTheLimitOfTwo)
{
    // The first two replies wait for a release, which keeps both places taken for as long as the
    // test needs. The third is answered at once.
    start({ QJsonObject { { "hold", true }, { "status", 200 }, { "json", kText["json"] } },
        QJsonObject { { "hold", true }, { "status", 200 }, { "json", kText["json"] } }, kText });
    const QByteArray chat = R"({"messages":[{"role":"user","content":"hi"}]})";
    // A key without the local provider is refused before anything else.
    status = agents::LocalRuntimeStatus::checking();
    // The runtime is not ready either at this point, so a 403 and not a 503 shows that the key is
    // checked first.
    const RawReply refused = call("GET", "/openai/v1/models", {}, codexKey);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.errorCode(), QStringLiteral("local_provider_not_allowed"));
    const RawReply checking = call("POST", "/openai/v1/chat/completions", chat);
    EXPECT_EQ(checking.status, 503);
    EXPECT_EQ(QJsonValue(errorMessage(checking)),
        QJsonValue("Start or refresh Ollama, LM Studio, or the configured local runtime."));
    const agents::LocalRuntimeConnection connection = [&] {
        agents::LocalRuntimeConnection c;
        c.baseURL = QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(runtimePort));
        model::ProviderModelOption option;
        option.id = QStringLiteral("llama3");
        c.models.append(option);
        return c;
    }();
    // Takes effect with the next request, since the callback reads the member again.
    status = agents::LocalRuntimeStatus::ready(connection);

    // One request on each route, to show that they share a single limit.
    auto first = callLater("/openai/v1/chat/completions", chat);
    auto second = callLater("/xai/v1/chat/completions", chat);
    // Once the runtime has recorded both, both have been admitted and are on hold. Without this
    // wait the next call could take one of the two places.
    ASSERT_TRUE(waitUntil([&] { return recorded().size() == 2; }));
    // Even the model list, which needs no inference, is refused while both places are taken.
    const RawReply busy = call("GET", "/openai/v1/models");
    EXPECT_EQ(busy.status, 429);
    EXPECT_EQ(QJsonValue(errorMessage(busy)),
        QJsonValue("Two local inference requests are already running. Try again shortly."));
    release();
    // Either one may come first, as the two threads reach the gateway in no fixed order.
    ASSERT_TRUE(waitUntil([&] {
        return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready
            || second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    // The client can have its answer before the gateway has counted the request out. Going on
    // without this wait could meet a 429.
    ASSERT_TRUE(waitUntil([&] { return controller->activeCompatibilityRequests() == 1; }));
    // One request is still held, so this is the second of two and is let in.
    EXPECT_EQ(call("POST", "/openai/v1/chat/completions", chat).status, 200);
    release();
    ASSERT_TRUE(waitUntil([&] { return controller->activeCompatibilityRequests() == 0; }));
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(second.get().status, 200);
}

TEST_F(GatewayCompatibilityEndToEndTest, RuntimeFailuresTable)
{
    // The replies are used in order: a JSON error, an error page that is not JSON, a 200 without
    // choices, and a connection closed without an answer.
    start({ jsonReply({ { "error", QJsonObject { { "message", "m" } } } }, 500),
        QJsonObject { { "status", 500 }, { "text", "<html><body>Internal</body></html>" } },
        jsonReply({ { "id", "no-choices" } }), QJsonObject { { "close", true } } });
    const QByteArray chat = R"({"messages":[{"role":"user","content":"hi"}]})";
    // Row by row these match the first three replies. The runtime's own message is passed on if
    // there is one; otherwise the text names its HTTP code. All three become 502, because the
    // runtime did answer.
    const struct
    {
        int status;
        const char *code;
        const char *message;
    } cases[] = {
        { 502, "local_runtime_rejected_request", "m" },
        { 502, "local_runtime_rejected_request", "The local runtime returned HTTP 500." },
        { 502, "invalid_local_runtime_response",
            "The local runtime did not return a chat completion." },
    };
    for (const auto &c : cases) {
        const RawReply reply = call("POST", "/openai/v1/chat/completions", chat);
        EXPECT_EQ(reply.status, c.status) << c.message;
        EXPECT_EQ(reply.errorCode(), QString::fromLatin1(c.code));
        EXPECT_EQ(errorMessage(reply), QString::fromUtf8(c.message));
        // The backend header belongs to successful answers only.
        EXPECT_EQ(header(reply, "X-Kestrove-Backend"), QString());
    }
    // Preparation failures never reach the runtime.
    EXPECT_EQ(call("POST", "/openai/v1/chat/completions", "[]").errorCode(),
        QStringLiteral("invalid_json"));
    // The count is still three, so the "[]" request took no reply and the closing one is left for
    // the next call.
    EXPECT_EQ(recorded().size(), 3);
    // A connection dropped without an answer.
    const RawReply dropped = call("POST", "/openai/v1/chat/completions", chat);
    // No answer at all gives 503, unlike the 502 for a bad answer.
    EXPECT_EQ(dropped.status, 503);
    // Only the beginning is compared, as the rest depends on the kind of connection failure.
    EXPECT_TRUE(errorMessage(dropped).startsWith("The local runtime could not be reached: "));

    // Nothing listening.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // The port was free a moment ago and is closed again, so a connection to it is refused. It is
    // read before close, while the server still knows it.
    const quint16 closed = probe.serverPort();
    probe.close();
    agents::LocalRuntimeConnection down;
    down.baseURL = QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(closed));
    model::ProviderModelOption option;
    option.id = QStringLiteral("llama3");
    down.models.append(option);
    status = agents::LocalRuntimeStatus::ready(down);
    const RawReply unreachable = call("POST", "/anthropic/v1/messages", chat);
    EXPECT_EQ(unreachable.status, 503);
    EXPECT_TRUE(errorMessage(unreachable).startsWith("The local runtime could not be reached: "));
    // Each failure must give its place back. If two were kept, later requests would be refused as
    // busy.
    EXPECT_EQ(controller->activeCompatibilityRequests(), 0);
}

// The application's own model: its detection finds the scripted server as a custom
// OpenAI-compatible runtime, and the gateway serves what the model reports.
TEST_F(GatewayCompatibilityEndToEndTest, TheModelsDetectedRuntimeIsServed)
{
    // Other model names than the default ones, so the results below cannot stem from the fixture's
    // usual list.
    start({ kText }, { "phi3", "mistral" });
    // Only the scripted runtime is still needed from start. The model makes its own controller on
    // the same store, so the first one has to go.
    controller.reset();

    // Keeps secrets in memory, so the model does not touch the secret store of the machine.
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    // The environment holds only a pointer to this, so it must outlive the model.
    platform::UserDefaults defaults(folder.path() + QStringLiteral("/defaults"));
    PersonalGatewayController *gateway = nullptr;
    engine::AppModelEnvironment environment;
    environment.defaults = &defaults;
    environment.gitSnapshot = [](const QString &) { return model::GitWorkspaceSnapshot {}; };
    environment.saveWorkspaces = [](const QList<model::Workspace> &) {};
    // Unlike in start, nothing here calls activate; the model that receives the controller brings
    // it up. The raw pointer is borrowed from the model.
    environment.personalGateway
        = [&](engine::AppModel &) -> std::unique_ptr<engine::PersonalGatewayShare> {
        auto made = std::make_unique<PersonalGatewayController>(store);
        gateway = made.get();
        return made;
    };
    auto appModel = std::make_unique<engine::AppModel>(std::move(environment));
    ASSERT_NE(gateway, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] { return gateway->serverState().kind == PersonalGatewayServerState::listening; }));
    // call uses these two members, so both must now refer to the model's gateway and no longer to
    // the one that was dropped.
    port = gateway->server().listeningPort();
    const QString project = folder.path() + QStringLiteral("/project");
    localKey
        = std::get<QString>(gateway->createSiteKey(QStringLiteral("Local"), { project },
                                { model::AgentProvider::local }, model::GrokPermissionMode::ask))
              .toUtf8();

    QNetworkAccessManager network;
    std::optional<agents::LocalRuntimeStatus> detected;
    // The result arrives through the callback, so network and detected must stay alive until the
    // wait below is over.
    agents::LocalRuntimeService::detect(agents::LocalRuntimeKind::custom,
        QStringLiteral("http://127.0.0.1:%1/v1").arg(runtimePort), &network,
        [&](const agents::LocalRuntimeStatus &result) { detected = result; });
    ASSERT_TRUE(waitUntil([&] { return detected.has_value(); }));
    ASSERT_TRUE(detected->isReady()) << detected->label().toStdString();
    // Set on the model and not on the fixture's status, which this gateway does not read.
    appModel->setLocalRuntimeStatus(*detected);

    const RawReply reply = call("POST", "/openai/v1/chat/completions",
        R"({"model":"local/mistral","messages":[{"role":"user","content":"hi"}]})");
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    // mistral is the second model in the list, so a mere fallback to the first would be noticed.
    EXPECT_EQ(header(reply, "X-Kestrove-Model"), QStringLiteral("mistral"));
    // The chat is entry 0, so the requests made by detection do not appear in the record.
    EXPECT_EQ(upstreamBody(0)["model"], QJsonValue("mistral"));
    EXPECT_EQ(call("GET", "/openai/v1/models").json()["data"].toArray().size(), 2);

    // While the model is still looking, the gateway waits with it.
    appModel->setLocalRuntimeStatus(agents::LocalRuntimeStatus::checking());
    EXPECT_EQ(call("GET", "/openai/v1/models").status, 503);
    // This also destroys the gateway, so the borrowed pointer must not be used afterwards. The
    // defaults and the network manager still exist at this point.
    appModel.reset();
}
