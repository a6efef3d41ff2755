/*
 * Checks how local model servers are found and how a session is set up to use one. A kind and a
 * URL become a list of probes, the probes are tried in order over HTTP, and the first usable model
 * list becomes a ready status with its connection; otherwise a failure message is reported. A
 * connection and a model name then become a profile file in a folder of their own plus an
 * environment pointing to it. Servers are faked on local ports and record their requests, so tests
 * can check both the outcome and the traffic. Written profiles are read back with an independent
 * TOML parser.
 */
#include "agents/LocalRuntimeService.h"

#include "TaskletTestServer.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::agents;
namespace kt = kestrove::testing;

namespace {

// Gives an empty list when the result holds an error, so callers check the size before indexing.
QList<LocalRuntimeService::Probe> probesOf(const LocalRuntimeService::ProbesResult &result)
{
    const auto *probes = std::get_if<QList<LocalRuntimeService::Probe>>(&result);
    return probes ? *probes : QList<LocalRuntimeService::Probe>();
}

// Gives nullopt when the result holds probes, which equals no error value, so an unexpected
// success fails the comparison.
std::optional<LocalRuntimeError> errorOf(const LocalRuntimeService::ProbesResult &result)
{
    if (const auto *error = std::get_if<LocalRuntimeError>(&result))
        return *error;
    return std::nullopt;
}

// Keeps the order of the list, so comparing the result also checks the sorting.
QStringList modelIds(const QList<model::ProviderModelOption> &models)
{
    QStringList ids;
    for (const auto &option : models)
        ids << option.id;
    return ids;
}

// Turns the asynchronous probe into a plain call by waiting for its callback. The network manager
// is a local that must outlive the requests, which is why the wait happens here. On a timeout the
// expectation fails and checking() is returned, which no caller expects, instead of reading an
// empty optional.
LocalRuntimeStatus detectNow(QList<LocalRuntimeService::Probe> probes)
{
    QNetworkAccessManager network;
    std::optional<LocalRuntimeStatus> status;
    LocalRuntimeService::probe(
        probes, 0, &network, std::nullopt, [&](const LocalRuntimeStatus &s) { status = s; });
    EXPECT_TRUE(kt::waitUntil([&] { return status.has_value(); }, 10000));
    return status.value_or(LocalRuntimeStatus::checking());
}

// Parses TOML files with Python's own reader (one interpreter for all) and returns them
// as JSON.
QList<QJsonObject> readToml(const QStringList &paths)
{
    // Python must provide tomllib; if the import or a parse fails, the exit code is not 0 and the
    // traceback appears in the test's message.
    QProcess python;
    python.start(QStringLiteral("python3"),
        QStringList { QStringLiteral("-c"),
            QStringLiteral("import json, sys, tomllib\n"
                           "out = []\n"
                           "for p in sys.argv[1:]:\n"
                           "    with open(p, 'rb') as f:\n"
                           "        out.append(tomllib.load(f))\n"
                           "print(json.dumps(out))\n") }
            + paths);
    // An interpreter's start is slow on a busy machine; the wait ends when it is done.
    EXPECT_TRUE(python.waitForFinished(180000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Results come in the order of the paths. If the interpreter failed there is no JSON and the
    // list is empty, so callers use value(0) or check the size first.
    QList<QJsonObject> result;
    for (const QJsonValue &value : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        result << value.toObject();
    return result;
}

// Follows model, kestrove-local, model through the nested tables. A missing key at one of these
// levels gives an empty string, not a crash, and so fails the comparison.
QString profileModel(const QJsonObject &toml)
{
    return toml.value("model")
        .toObject()
        .value("kestrove-local")
        .toObject()
        .value("model")
        .toString();
}

} // namespace

TEST(LocalRuntimeKindTest, StoredKindReadsExactly)
{
    QTemporaryDir dir;
    // The settings live in a temporary folder, so the user's own are neither read nor changed.
    // Nothing is stored yet, which makes the first check the default case.
    platform::UserDefaults defaults(dir.path());
    EXPECT_EQ(LocalRuntimeService::configuredKind(defaults), LocalRuntimeKind::automatic);
    defaults.setValue(LocalRuntimeService::kindKey, QStringLiteral("lm_studio"));
    EXPECT_EQ(LocalRuntimeService::configuredKind(defaults), LocalRuntimeKind::lmStudio);
    // The stored text must match exactly: the upper-case form is not recognised and falls back to
    // automatic, as a missing value does.
    defaults.setValue(LocalRuntimeService::kindKey, QStringLiteral("LM_STUDIO"));
    EXPECT_EQ(LocalRuntimeService::configuredKind(defaults), LocalRuntimeKind::automatic);
    EXPECT_EQ(model::rawValue(LocalRuntimeKind::lmStudio), QStringLiteral("lm_studio"));
    EXPECT_EQ(model::allCases<LocalRuntimeKind>().size(), 4);
    EXPECT_EQ(displayLabel(LocalRuntimeKind::custom), QStringLiteral("OpenAI-compatible"));
    EXPECT_EQ(displayLabel(LocalRuntimeKind::automatic), QStringLiteral("Auto-detect"));
}

TEST(LocalRuntimeServiceTest, CandidateServersAndBaseUrlRules)
{
    // Automatic detection ignores the configured URL and yields two fixed local probes, Ollama
    // before LM Studio. That order decides which one is used when both are running.
    const auto automatic = probesOf(LocalRuntimeService::candidateProbes(
        LocalRuntimeKind::automatic, QStringLiteral("http://ignored:1")));
    ASSERT_EQ(automatic.size(), 2);
    EXPECT_EQ(automatic[0],
        (LocalRuntimeService::Probe { LocalRuntimeKind::ollama, "Ollama",
            QUrl("http://127.0.0.1:11434/api/tags"), QUrl("http://127.0.0.1:11434/v1") }));
    EXPECT_EQ(automatic[1],
        (LocalRuntimeService::Probe { LocalRuntimeKind::lmStudio, "LM Studio",
            QUrl("http://127.0.0.1:1234/v1/models"), QUrl("http://127.0.0.1:1234/v1") }));

    // The /V1 ending is recognised whatever its case and removed before each address is built. The
    // root then gets /api/tags for discovery and a lower-case /v1 for the API, since Ollama's own
    // list lies outside /v1.
    const auto ollama = probesOf(LocalRuntimeService::candidateProbes(
        LocalRuntimeKind::ollama, QStringLiteral("http://localhost:11434/V1")));
    ASSERT_EQ(ollama.size(), 1);
    EXPECT_EQ(ollama[0].discoveryURL, QUrl("http://localhost:11434/api/tags"));
    EXPECT_EQ(ollama[0].apiBaseURL, QUrl("http://localhost:11434/v1"));

    // An empty URL is not an error for a known kind; its usual local address is used.
    const auto lmStudio
        = probesOf(LocalRuntimeService::candidateProbes(LocalRuntimeKind::lmStudio, QString()));
    ASSERT_EQ(lmStudio.size(), 1);
    EXPECT_EQ(lmStudio[0].discoveryURL, QUrl("http://127.0.0.1:1234/v1/models"));

    // Blanks around the URL are trimmed, and a URL without a path gets /v1.
    const auto custom = probesOf(LocalRuntimeService::candidateProbes(
        LocalRuntimeKind::custom, QStringLiteral(" http://localhost:8080 ")));
    ASSERT_EQ(custom.size(), 1);
    EXPECT_EQ(custom[0],
        (LocalRuntimeService::Probe { LocalRuntimeKind::custom, "Local runtime",
            QUrl("http://localhost:8080/v1/models"), QUrl("http://localhost:8080/v1") }));
    // A path that is already there is kept: /api/v2 is not replaced by /v1, and only /models is
    // added for discovery. The host is public, which is accepted because the scheme is https.
    const auto customPath = probesOf(LocalRuntimeService::candidateProbes(
        LocalRuntimeKind::custom, QStringLiteral("https://models.example.com/api/v2")));
    ASSERT_EQ(customPath.size(), 1);
    EXPECT_EQ(customPath[0].discoveryURL, QUrl("https://models.example.com/api/v2/models"));

    // The first three are not usable http or https URLs; "localhost:11434" fails because the part
    // before the colon is read as the scheme. The other three are plain http to hosts that are not
    // private. Two of these are names that merely begin like a private address, so matching on a
    // text prefix would let them through.
    const struct
    {
        LocalRuntimeKind kind;
        const char *url;
        LocalRuntimeError error;
    } failures[] = {
        { LocalRuntimeKind::custom, "   ", LocalRuntimeError::invalidURL },
        { LocalRuntimeKind::custom, "ftp://localhost/v1", LocalRuntimeError::invalidURL },
        { LocalRuntimeKind::custom, "localhost:11434", LocalRuntimeError::invalidURL },
        { LocalRuntimeKind::custom, "http://8.8.8.8:8080", LocalRuntimeError::insecureRemoteURL },
        { LocalRuntimeKind::ollama, "http://10.example.com:11434",
            LocalRuntimeError::insecureRemoteURL },
        { LocalRuntimeKind::lmStudio, "http://127.0.0.1.nip.io:1234/v1",
            LocalRuntimeError::insecureRemoteURL },
    };
    for (const auto &f : failures)
        EXPECT_EQ(errorOf(LocalRuntimeService::candidateProbes(f.kind, QString::fromUtf8(f.url))),
            f.error)
            << f.url;
    EXPECT_EQ(description(LocalRuntimeError::invalidURL),
        QStringLiteral("Enter a valid local runtime URL."));
    EXPECT_EQ(description(LocalRuntimeError::insecureRemoteURL),
        QStringLiteral("Non-HTTPS runtimes must use localhost or a private-network address."));
}

TEST(LocalRuntimeServiceTest, PlainHttpOnlyForLocalAndPrivateAddresses)
{
    // Covers loopback, the private IPv4 ranges, link-local addresses and the IPv6 range fc00::/7,
    // which includes fd12. Names pass only as localhost or with a .local ending, in either case.
    // An IPv4 address mapped into IPv6 is judged by the IPv4 part.
    for (const char *host : { "localhost", "LOCALHOST", "::1", "printer.local", "Studio.LOCAL",
             "127.0.0.1", "127.8.9.10", "10.1.2.3", "172.16.0.2", "172.31.255.1", "192.168.1.20",
             "169.254.3.4", "fe80::1", "fd12:3456::1", "fc00::1", "::ffff:192.168.1.1" })
        EXPECT_TRUE(LocalRuntimeService::isPrivateOrLoopback(QString::fromUtf8(host))) << host;
    for (const char *host : { "10.example.com", "127.0.0.1.nip.io", "192.168.evil.com",
             "172.16.example.org", "172.15.0.1", "172.32.0.1", "172.x", "8.8.8.8", "example.com",
             "2001:db8::1", "0.0.0.0", "::ffff:8.8.8.8", "local", "localhost.example.com" })
        EXPECT_FALSE(LocalRuntimeService::isPrivateOrLoopback(QString::fromUtf8(host))) << host;
}

TEST(LocalRuntimeServiceTest, ModelListsAreCleanedAndSorted)
{
    // `model` is used only where `name` is absent. The third entry has a blank name and is
    // dropped, although its `model` holds text. The repeated llama3 is merged, so four entries
    // become two.
    const auto ollama = LocalRuntimeService::parseModels(R"({"models": [
        {"name": "llama3"}, {"model": "qwen"}, {"name": "  ", "model": "skipped"}, {"name": "llama3"}]})",
        LocalRuntimeKind::ollama);
    const auto *models = std::get_if<QList<model::ProviderModelOption>>(&ollama);
    ASSERT_TRUE(models);
    EXPECT_EQ(modelIds(*models), (QStringList { "llama3", "qwen" }));
    EXPECT_EQ(models->first(),
        (model::ProviderModelOption { "llama3", "llama3", "Served locally through Ollama.", false,
            { { "default", "Default", "Use the model's recommended reasoning effort." } } }));

    // The OpenAI style keeps its list under `data` with an `id` for each entry. The input order b,
    // A comes out as A, b.
    const auto openai = LocalRuntimeService::parseModels(
        R"({"data": [{"id": "b"}, {"id": "A"}]})", LocalRuntimeKind::lmStudio);
    ASSERT_TRUE(std::get_if<QList<model::ProviderModelOption>>(&openai));
    const auto &lm = std::get<QList<model::ProviderModelOption>>(openai);
    EXPECT_EQ(modelIds(lm), (QStringList { "A", "b" }));
    EXPECT_EQ(lm.first().detail, QStringLiteral("Served locally through LM Studio."));

    // A failure is returned as a string in the variant. An empty list counts as one, as does text
    // that is not JSON. In the middle check the JSON is well formed, but a custom server is read
    // through `data`, so a list under `models` is not found.
    EXPECT_TRUE(std::holds_alternative<QString>(
        LocalRuntimeService::parseModels(R"({"models": []})", LocalRuntimeKind::ollama)));
    EXPECT_TRUE(std::holds_alternative<QString>(LocalRuntimeService::parseModels(
        R"({"models": [{"name": "x"}]})", LocalRuntimeKind::custom)));
    EXPECT_TRUE(std::holds_alternative<QString>(
        LocalRuntimeService::parseModels("not json", LocalRuntimeKind::ollama)));
}

TEST(LocalRuntimeServiceTest, StatusLabels)
{
    // The same model is listed twice below to get a count of 2, since the label counts entries; a
    // count of 1 drops the plural s.
    const model::ProviderModelOption m { "m", "m", "d", false, {} };
    EXPECT_EQ(LocalRuntimeStatus::ready(
                  { LocalRuntimeKind::ollama, "Ollama", QUrl("http://x/v1"), { m, m } })
                  .label(),
        QStringLiteral("Ollama \u00B7 2 models"));
    EXPECT_EQ(LocalRuntimeStatus::ready(
                  { LocalRuntimeKind::lmStudio, "LM Studio", QUrl("http://x/v1"), { m } })
                  .label(),
        QStringLiteral("LM Studio \u00B7 1 model"));
    EXPECT_EQ(LocalRuntimeStatus::unavailable(QStringLiteral("why")).label(),
        QStringLiteral("Not detected"));
    EXPECT_EQ(LocalRuntimeStatus::checking().label(), QStringLiteral("Looking for runtimes\u2026"));
    // Equality includes the message, not just the state, and later tests rely on this when they
    // compare whole statuses.
    EXPECT_EQ(LocalRuntimeStatus::unavailable("a"), LocalRuntimeStatus::unavailable("a"));
    EXPECT_NE(LocalRuntimeStatus::unavailable("a"), LocalRuntimeStatus::unavailable("b"));
}

TEST(LocalRuntimeServiceTest, DetectsAFakeOllamaThroughItsTagsList)
{
    // Answers on the tags path alone, so a request sent to the wrong address gets a 404 and
    // detection fails.
    kt::FakeHttpServer ollama([](const kt::FakeHttpRequest &request) {
        if (request.path == "/api/tags")
            return kt::FakeHttpResponse { 200,
                R"({"models":[{"name":"qwen2.5-coder"},{"name":"llama3"}]})" };
        return kt::FakeHttpResponse { 404, "{}" };
    });
    QNetworkAccessManager network;
    std::optional<LocalRuntimeStatus> status;
    LocalRuntimeService::detect(LocalRuntimeKind::ollama, ollama.baseUrl() + QStringLiteral("/v1"),
        &network, [&](const LocalRuntimeStatus &s) { status = s; });
    ASSERT_TRUE(kt::waitUntil([&] { return status.has_value(); }, 10000));
    // Checked before connection() is dereferenced below; the message shows why detection failed.
    ASSERT_TRUE(status->isReady()) << status->message().value_or(QString()).toStdString();
    EXPECT_EQ(status->label(), QStringLiteral("Ollama \u00B7 2 models"));
    // The connection keeps the /v1 address for later use, though discovery went to /api/tags on
    // the root.
    EXPECT_EQ(status->connection()->baseURL, QUrl(ollama.baseUrl() + QStringLiteral("/v1")));
    EXPECT_EQ(modelIds(status->connection()->models), (QStringList { "llama3", "qwen2.5-coder" }));
    // Exactly one request: finding a server and listing its models take a single round trip.
    ASSERT_EQ(ollama.requests.size(), 1);
    EXPECT_EQ(ollama.requests[0].method, QByteArray("GET"));
    EXPECT_EQ(ollama.requests[0].path, QByteArray("/api/tags"));
}

TEST(LocalRuntimeServiceTest, DetectsAFakeOpenAICompatibleServerThroughItsModelsList)
{
    kt::FakeHttpServer server([](const kt::FakeHttpRequest &request) {
        if (request.path == "/v1/models")
            return kt::FakeHttpResponse { 200, R"({"object":"list","data":[{"id":"phi-4"}]})" };
        return kt::FakeHttpResponse { 404, "{}" };
    });
    QNetworkAccessManager network;
    std::optional<LocalRuntimeStatus> status;
    // The base URL has no path, so /v1 must be added both to the request and to the resulting
    // connection.
    LocalRuntimeService::detect(LocalRuntimeKind::custom, server.baseUrl(), &network,
        [&](const LocalRuntimeStatus &s) { status = s; });
    ASSERT_TRUE(kt::waitUntil([&] { return status.has_value(); }, 10000));
    ASSERT_TRUE(status->isReady());
    EXPECT_EQ(status->label(), QStringLiteral("Local runtime \u00B7 1 model"));
    EXPECT_EQ(status->connection()->kind, LocalRuntimeKind::custom);
    EXPECT_EQ(status->connection()->baseURL, QUrl(server.baseUrl() + QStringLiteral("/v1")));
    // The model text uses the label of the kind, while the status label uses the probe's display
    // name, "Local runtime".
    EXPECT_EQ(status->connection()->models.first().detail,
        QStringLiteral("Served locally through OpenAI-compatible."));
    // value(0) gives a default request if none arrived, so the comparison fails cleanly instead of
    // reading past the end.
    EXPECT_EQ(server.requests.value(0).path, QByteArray("/v1/models"));
}

TEST(LocalRuntimeServiceTest, FailedCandidatesFallThroughAndTheLastMessageSurvives)
{
    // A server that answers 200 but has no models is as unusable as one that answers 404, so the
    // search must continue past it.
    kt::FakeHttpServer empty([](const kt::FakeHttpRequest &) {
        return kt::FakeHttpResponse { 200, R"({"models":[]})" };
    });
    kt::FakeHttpServer missing([](const kt::FakeHttpRequest &) {
        return kt::FakeHttpResponse { 404, "{}" };
    });
    const auto ollama
        = probesOf(LocalRuntimeService::candidateProbes(LocalRuntimeKind::ollama, empty.baseUrl()));
    const auto lm = probesOf(LocalRuntimeService::candidateProbes(
        LocalRuntimeKind::lmStudio, missing.baseUrl() + QStringLiteral("/v1")));
    ASSERT_EQ(ollama.size(), 1);
    ASSERT_EQ(lm.size(), 1);

    // Both candidates fail and the message of the last one tried, LM Studio, is the one reported.
    // Probing Ollama alone then shows the message that was replaced.
    const LocalRuntimeStatus both = detectNow({ ollama[0], lm[0] });
    EXPECT_EQ(
        both, LocalRuntimeStatus::unavailable(QStringLiteral("LM Studio returned HTTP 404.")));
    EXPECT_EQ(both.label(), QStringLiteral("Not detected"));
    EXPECT_EQ(detectNow({ ollama[0] }),
        LocalRuntimeStatus::unavailable(QStringLiteral("Ollama returned HTTP 200.")));
    // With no candidates there is no failure to report, so a general hint is given.
    EXPECT_EQ(detectNow({}),
        LocalRuntimeStatus::unavailable(
            QStringLiteral("Start Ollama or LM Studio, then refresh.")));

    // A refused connection reports the transport error's own text.
    QTcpServer closed;
    // Port 0 lets the system choose a free port. The number has to be read before close(), after
    // which the server no longer reports it; then nothing listens there and a connection is
    // refused.
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    const auto refused = probesOf(LocalRuntimeService::candidateProbes(
        LocalRuntimeKind::ollama, QStringLiteral("http://127.0.0.1:%1").arg(port)));
    const LocalRuntimeStatus refusedStatus = detectNow(refused);
    ASSERT_TRUE(refusedStatus.isUnavailable());
    EXPECT_FALSE(refusedStatus.message()->isEmpty());
    EXPECT_FALSE(refusedStatus.message()->contains(QStringLiteral("returned HTTP")));

    // There is no wait after this call: for an unusable URL the callback must run before detect()
    // returns. The error reaches the caller as an ordinary unavailable status carrying its
    // description.
    std::optional<LocalRuntimeStatus> configError;
    QNetworkAccessManager network;
    LocalRuntimeService::detect(LocalRuntimeKind::custom, QStringLiteral("  "), &network,
        [&](const LocalRuntimeStatus &s) { configError = s; });
    EXPECT_EQ(configError,
        LocalRuntimeStatus::unavailable(QStringLiteral("Enter a valid local runtime URL.")));
}

TEST(LocalRuntimeServiceTest, ProfileIsValidTomlAndTheEnvironmentUsesIt)
{
    QTemporaryDir root;
    const LocalRuntimeConnection connection { LocalRuntimeKind::ollama, "Ollama",
        QUrl("http://127.0.0.1:11434/v1"), {} };
    // The five provider variables must be gone from the result, so that keys and addresses meant
    // for remote services do not reach a local session. KEEP shows that unrelated variables
    // survive.
    QProcessEnvironment base;
    for (const char *name : { "XAI_API_KEY", "GROK_CODE_XAI_API_KEY", "XAI_API_BASE_URL",
             "OPENAI_API_KEY", "ANTHROPIC_API_KEY" })
        base.insert(QLatin1String(name), QStringLiteral("secret"));
    base.insert(QStringLiteral("KEEP"), QStringLiteral("1"));
    // A quote, a backslash and a line feed would each break a TOML string if written as they are.
    // The name must come back unchanged after parsing.
    const QString model = QStringLiteral("we\"ird\\model\nname");
    QString error;
    const auto env
        = LocalRuntimeService::prepareGrokEnvironment(connection, model, root.path(), base, &error);
    ASSERT_TRUE(env) << error.toStdString();
    // The profile sits in a folder below the given root, and GROK_HOME points there, so the user's
    // own configuration is not touched.
    const QString home = env->value(QStringLiteral("GROK_HOME"));
    EXPECT_TRUE(QFileInfo(home).isDir());
    EXPECT_TRUE(home.startsWith(root.path() + QStringLiteral("/kestrove/local-agent/grok")));
    EXPECT_EQ(env->value(QStringLiteral("KESTROVE_LOCAL_TOKEN")),
        QStringLiteral("kestrove-onsite-unbilled-keys"));
    for (const char *name : { "XAI_API_KEY", "GROK_CODE_XAI_API_KEY", "XAI_API_BASE_URL",
             "OPENAI_API_KEY", "ANTHROPIC_API_KEY" })
        EXPECT_FALSE(env->contains(QLatin1String(name))) << name;
    EXPECT_EQ(env->value(QStringLiteral("KEEP")), QStringLiteral("1"));

    const QJsonObject toml = readToml({ home + QStringLiteral("/config.toml") }).value(0);
    const QJsonObject profile = toml.value("model").toObject().value("kestrove-local").toObject();
    EXPECT_EQ(profile.value("model").toString(), model);
    EXPECT_EQ(profile.value("base_url").toString(), QStringLiteral("http://127.0.0.1:11434/v1"));
    EXPECT_EQ(profile.value("name").toString(), QStringLiteral("kestrove Local"));
    // The profile names the variable and not its value, so this name must match the one set in the
    // environment above.
    EXPECT_EQ(profile.value("env_key").toString(), QStringLiteral("KESTROVE_LOCAL_TOKEN"));
    EXPECT_EQ(profile.value("api_backend").toString(), QStringLiteral("chat_completions"));
    // The default entry must repeat the name of the profile's table, or the profile would not be
    // selected.
    EXPECT_EQ(toml.value("models").toObject().value("default").toString(),
        QStringLiteral("kestrove-local"));
}

TEST(LocalRuntimeServiceTest, ProfileTextIsExactlyTheTenLines)
{
    const LocalRuntimeConnection connection { LocalRuntimeKind::lmStudio, "LM Studio",
        QUrl("http://127.0.0.1:1234/v1"), {} };
    EXPECT_EQ(LocalRuntimeService::profileText(connection, QStringLiteral("qwen")),
        QByteArray(
            "# Generated by kestrove. This isolated GROK_HOME never changes ~/.grok/config.toml.\n"
            "[model.kestrove-local]\n"
            "model = \"qwen\"\n"
            "base_url = \"http://127.0.0.1:1234/v1\"\n"
            "name = \"kestrove Local\"\n"
            "env_key = \"KESTROVE_LOCAL_TOKEN\"\n"
            "api_backend = \"chat_completions\"\n"
            "\n"
            "[models]\n"
            "default = \"kestrove-local\""));
    // Control characters other than the line feed cannot break the file either.
    EXPECT_EQ(LocalRuntimeService::escapedTomlString(QStringLiteral("a\rb\x01")),
        QStringLiteral("a\\u000Db\\u0001"));
}

TEST(LocalRuntimeServiceTest, SessionsOfDifferentModelsKeepTheirOwnProfiles)
{
    QTemporaryDir root;
    const LocalRuntimeConnection connection { LocalRuntimeKind::ollama, "Ollama",
        QUrl("http://127.0.0.1:11434/v1"), {} };
    // Same connection and same root, so the model name is the only thing that can separate the two
    // folders. One shared folder would let the second session overwrite the profile of the first.
    const auto first = LocalRuntimeService::prepareGrokEnvironment(
        connection, QStringLiteral("llama3"), root.path(), QProcessEnvironment());
    const auto second = LocalRuntimeService::prepareGrokEnvironment(
        connection, QStringLiteral("qwen"), root.path(), QProcessEnvironment());
    ASSERT_TRUE(first && second);
    const QString firstHome = first->value(QStringLiteral("GROK_HOME"));
    const QString secondHome = second->value(QStringLiteral("GROK_HOME"));
    EXPECT_NE(firstHome, secondHome);
    // The first session's profile still names its own model after the second was written.
    const auto tomls = readToml({ firstHome + QStringLiteral("/config.toml"),
        secondHome + QStringLiteral("/config.toml") });
    ASSERT_EQ(tomls.size(), 2);
    EXPECT_EQ(profileModel(tomls[0]), QStringLiteral("llama3"));
    EXPECT_EQ(profileModel(tomls[1]), QStringLiteral("qwen"));
    // The same model again reuses its folder, rewritten in place (no stray temporary files).
    const auto again = LocalRuntimeService::prepareGrokEnvironment(
        connection, QStringLiteral("llama3"), root.path(), QProcessEnvironment());
    ASSERT_TRUE(again);
    // The folder follows from the inputs, so repeated starts do not pile up new folders.
    EXPECT_EQ(again->value(QStringLiteral("GROK_HOME")), firstHome);
    // Hidden files are included in the listing, since a leftover temporary file with a leading dot
    // would otherwise go unnoticed.
    EXPECT_EQ(QDir(firstHome).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("config.toml") });
}

TEST(LocalRuntimeServiceTest, UnwritableRootFails)
{
    QTemporaryDir root;
    // A regular file is used as the root, so no folder can be created below it. Unlike removed
    // write permission, this also fails for a user with full rights.
    const QString blocker = root.path() + QStringLiteral("/file");
    kt::writeFile(blocker, "x");
    QString error;
    const auto env = LocalRuntimeService::prepareGrokEnvironment(
        { LocalRuntimeKind::ollama, "Ollama", QUrl("http://127.0.0.1:11434/v1"), {} },
        QStringLiteral("m"), blocker, QProcessEnvironment(), &error);
    // A failure must give both an empty result and a text that explains it.
    EXPECT_FALSE(env);
    EXPECT_FALSE(error.isEmpty());
}

TEST(LocalRuntimeServiceTimeoutTest, SilentServerFailsAtTheTimeLimitAndTheNextIsTried)
{
    kt::FakeHttpServer silent([](const kt::FakeHttpRequest &) {
        kt::FakeHttpResponse response;
        // The request is accepted but left unanswered, so neither a reply nor a refused connection
        // can end the attempt, only the time limit.
        response.hold = true;
        return response;
    });
    kt::FakeHttpServer lm([](const kt::FakeHttpRequest &) {
        return kt::FakeHttpResponse { 200, R"({"data":[{"id":"m"}]})" };
    });
    const auto first = probesOf(
        LocalRuntimeService::candidateProbes(LocalRuntimeKind::ollama, silent.baseUrl()));
    const auto second = probesOf(LocalRuntimeService::candidateProbes(
        LocalRuntimeKind::lmStudio, lm.baseUrl() + QStringLiteral("/v1")));
    QNetworkAccessManager network;
    std::optional<LocalRuntimeStatus> status;
    QElapsedTimer timer;
    timer.start();
    // Starts at index 0 with a limit of 200, short enough that the silent server costs little
    // time. The list order matters: the silent one must come first, or the working one would
    // succeed before the limit was tested.
    LocalRuntimeService::probe(
        { first.value(0), second.value(0) }, 0, &network, std::nullopt,
        [&](const LocalRuntimeStatus &s) { status = s; }, 200);
    ASSERT_TRUE(kt::waitUntil([&] { return status.has_value(); }, 10000));
    EXPECT_LT(timer.elapsed(), 5000);
    ASSERT_TRUE(status->isReady());
    EXPECT_EQ(status->label(), QStringLiteral("LM Studio \u00B7 1 model"));
    // The silent server was asked once: after its time ran out it was not tried again, and the
    // search moved on to LM Studio.
    EXPECT_EQ(silent.requests.size(), 1);
}
