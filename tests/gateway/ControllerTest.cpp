// The controller over its real server and files: admission, site keys, the job list's
// life cycle and the server switch.
#include "RawClient.h"
#include "StoredJob.h"

#include "gateway/PersonalGatewayController.h"

#include "agents/ProviderConnectorRegistry.h"
#include "gateway/PersonalGatewaySecret.h"
#include "model/DateCoding.h"
#include "model/StrictJson.h"
#include "model/Uuid.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestrove;
using namespace kestrove::gateway;
using namespace kestrove::testing;

namespace {

// The fake clock starts at this whole second, so expected times can be written as kStart plus an
// offset and compared exactly, both in memory and as ISO text in the files.
const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC); // 2026-01-01

// Sets the fields these tests depend on. The id is new on each call, so jobs built for one list
// stay distinct, while a shared siteKey makes several jobs belong to the same key.
QJsonObject jobJson(const QUuid &siteKey, const QString &status, const QDateTime &createdAt)
{
    return storedJob(
        { { "id", model::uuidText(QUuid::createUuid()) }, { "siteKeyID", model::uuidText(siteKey) },
            { "createdAt", model::toIso8601(createdAt) }, { "status", status } });
}

// Admitted callers reach the router and get 404 for this path.
QByteArray request(const QList<QByteArray> &headers, const QByteArray &path = "/v1/no-such-route")
{
    // Each header is given without its line ending, which is added here. The last CRLF makes the
    // blank line that ends the request head; without it the server would go on waiting for
    // headers. An empty list leaves Host as the sole header.
    QByteArray out = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray &header : headers)
        out += header + "\r\n";
    return out + "\r\n";
}

// Whether /proc lists a listening IPv4 socket bound to `address` (hex, as /proc writes it).
bool listensOn(const char *hexAddress, quint16 port)
{
    // The table writes the port as four upper-case hex digits, so port 80 has to become 0050 and
    // port 8080 becomes 1F90 before the text can match.
    const QByteArray table = readFile(QStringLiteral("/proc/net/tcp"));
    const QByteArray local = QByteArray(hexAddress) + ':'
        + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.split('\n')) {
        // Rows are padded with spaces, so they are collapsed before splitting. Field 1 is then the
        // local address and field 3 the socket state, where 0A means listening. The size check
        // passes over the empty piece after the last newline.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(1) == local && fields.at(3) == "0A")
            return true;
    }
    return false;
}

// A client that starts and never reports: jobs stay running while admission is tested.
class IdleClient final : public agents::AgentClient
{
public:
    // Reports codex whichever provider's connector made the client. That fits newKey(), whose keys
    // allow codex alone.
    model::AgentProvider provider() const override { return model::AgentProvider::codex; }
    void start(const std::optional<QString> &, agents::StartCompletion) override { }
    void sendPrompt(const QString &, agents::PromptCompletion) override { }
    void cancel() override { }
    void respondToPermission(qint64, const QString &) override { }
    void stop() override { }
};

// Gives out a reference, so the connectors live in a static map that outlasts every controller. An
// entry is built the first time its provider is asked for and reused after that.
const agents::ProviderConnector &idleConnector(model::AgentProvider provider)
{
    static QMap<model::AgentProvider, agents::ProviderConnector> connectors;
    auto it = connectors.find(provider);
    if (it == connectors.end()) {
        // Starts from a copy of the registry's connector and replaces just the availability check
        // and the client factory. The other fields keep their real values, yet no agent has to be
        // installed on the machine that runs the tests.
        agents::ProviderConnector connector
            = agents::ProviderConnectorRegistry::connector(provider);
        connector.isAvailable = [](const agents::ProviderConnectorContext &) { return true; };
        connector.makeClient = [](const agents::ProviderConnectorContext &) {
            return std::shared_ptr<agents::AgentClient>(std::make_shared<IdleClient>());
        };
        it = connectors.insert(provider, connector);
    }
    return *it;
}

} // namespace

// Each test gets its own folder, clock and store. Files are written first and a controller is made
// after them, because it reads its configuration and jobs as it is constructed.
class GatewayControllerTest : public ::testing::Test
{
protected:
    // The store sits one level below the temporary folder, which leaves room beside it for the
    // project folders and links that the tests create.
    GatewayControllerTest()
        : store(folder.path() + QStringLiteral("/kestrove"))
    {
    }

    void writeConfiguration(QJsonObject configuration)
    {
        writeFile(store.path(PersonalGatewayStore::kConfigurationFile),
            QJsonDocument(configuration).toJson());
    }

    // Port 0 lets the system pick a free port, so tests running side by side don't collide. The
    // real number then has to come from server().listeningPort(), since the configuration still
    // says 0.
    void writeEnabledConfiguration(const QString &mode = QStringLiteral("localhost"), int port = 0)
    {
        writeConfiguration({ { "enabled", true }, { "listenMode", mode }, { "port", port },
            { "siteKeys", QJsonArray {} } });
    }

    void writeJobs(const QJsonArray &jobs)
    {
        writeFile(store.path(PersonalGatewayStore::kJobsFile), QJsonDocument(jobs).toJson());
    }

    // The new controller is constructed before the assignment destroys the old one. A test that
    // makes a second controller on the same files therefore resets the first, or both would be
    // alive at once and the old one could write its list over the new state.
    PersonalGatewayController &make(std::function<QString()> suggested = {})
    {
        PersonalGatewayController::Options options;
        options.clock = clock;
        options.suggestedAddress = std::move(suggested);
        options.connectors = idleConnector;
        controller = std::make_unique<PersonalGatewayController>(store, options);
        return *controller;
    }

    // Makes and activates a controller, then waits, as the port can't be read until the server
    // listens. It needs an enabled configuration on disk beforehand, and the runtime context it
    // hands over is an empty one.
    PersonalGatewayController &started()
    {
        make();
        controller->activate([] { return engine::PersonalGatewayRuntimeContext {}; });
        waitUntil([&] {
            return controller->serverState().kind == PersonalGatewayServerState::listening;
        });
        return *controller;
    }

    // The exchange runs beside the main thread, which stays free to turn events meanwhile. An
    // admitted request is answered through the controller on the main thread, so a blocking
    // exchange made directly from the test would never get its reply.
    RawReply call(const QByteArray &bytes)
    {
        RawReply reply;
        const quint16 port = controller->server().listeningPort();
        runBeside([&] { reply = exchange(port, bytes); });
        return reply;
    }

    QJsonObject fileConfiguration()
    {
        return QJsonDocument::fromJson(
            readFile(store.path(PersonalGatewayStore::kConfigurationFile)))
            .object();
    }

    // Flushing first puts saves that were already asked for on disk, so the read doesn't race
    // them. It doesn't add events appended since the last save, which lets the throttling test
    // tell a skipped save from a late one.
    QJsonArray fileJobs()
    {
        controller->flushJobs();
        return QJsonDocument::fromJson(readFile(store.path(PersonalGatewayStore::kJobsFile)))
            .array();
    }

    // Returns the secret in plain text, the form a caller sends. It needs a live controller, and
    // std::get throws if the creation was refused, so a test can't go on with an unusable key.
    QString newKey()
    {
        const QString project = folder.path() + QStringLiteral("/project");
        // The folder has to exist first, because an allowed path is stored in canonical form and a
        // path that doesn't exist has none.
        QDir().mkpath(project);
        const auto created = controller->createSiteKey(QStringLiteral("Shop"), { project },
            { model::AgentProvider::codex }, model::GrokPermissionMode::ask);
        return std::get<QString>(created);
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // controller, which may write its job list as it goes, is gone before the temporary folder is
    // deleted.
    QTemporaryDir folder;
    PersonalGatewayStore store;
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>(kStart);
    std::unique_ptr<PersonalGatewayController> controller;
};

TEST_F(GatewayControllerTest, RequestWithoutKeyGetsTheExact401)
{
    writeEnabledConfiguration();
    started();
    const RawReply reply = call(request({}));
    const QByteArray body
        = R"({"error":{"code":"invalid_site_key","message":"Provide a valid site key as a Bearer token or x-api-key."}})";
    // Compares the whole reply byte for byte, so the order of the headers and the closing blank
    // line count too. The length is computed from the body, which keeps the two in step if the
    // message is edited.
    EXPECT_EQ(reply.bytes,
        "HTTP/1.1 401 Unauthorized\r\n"
        "Content-Type: application/json; charset=utf-8\r\n"
        "Content-Length: "
            + QByteArray::number(body.size())
            + "\r\n"
              "Cache-Control: no-store\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "Connection: close\r\n\r\n"
            + body);
}

TEST_F(GatewayControllerTest, BrowserCallersAreRefusedWithOrWithoutKey)
{
    writeEnabledConfiguration();
    started();
    const QByteArray secret = newKey().toUtf8();
    // The presence of an Origin header decides, whatever its value: a blank one and the word null
    // are refused as well, even with a valid key. The first case has no key and still gets 403,
    // not 401, so the origin is checked before the key.
    for (const QList<QByteArray> &headers : { QList<QByteArray> { "Origin: https://example.test" },
             QList<QByteArray> { "Origin:  ", "Authorization: Bearer " + secret },
             QList<QByteArray> { "origin: null", "x-api-key: " + secret } }) {
        const RawReply reply = call(request(headers));
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.errorCode(), QStringLiteral("browser_clients_disabled"));
        EXPECT_EQ(reply.json()["error"].toObject()["message"].toString(),
            QStringLiteral(
                "Call Personal Gateway from your website backend, never browser JavaScript."));
    }
}

TEST_F(GatewayControllerTest, KeyExtractionTable)
{
    writeEnabledConfiguration();
    started();
    EXPECT_EQ(call(request({})).status, 401); // no keys at all
    const QString secret = newKey();
    // 43 characters of this alphabet is the length 32 bytes take in unpadded URL-safe Base64. With
    // the four-character prefix a secret is 47 characters long.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^ksv_[A-Za-z0-9_-]{43}$")).match(secret).hasMatch());
    const QByteArray s = secret.toUtf8();
    // The scheme name is matched without regard to case, and blanks around the key are dropped. An
    // Authorization header that isn't Bearer followed by a blank is passed over and x-api-key is
    // tried. Once the scheme is Bearer its key alone counts, so a wrong one gives 401 even beside
    // a valid x-api-key.
    const struct
    {
        const char *name;
        QList<QByteArray> headers;
        int status; // 404: admitted, then no route matched
    } cases[] = {
        { "Bearer", { "Authorization: Bearer " + s }, 404 },
        { "scheme in capitals, spaces around", { "Authorization: BEARER   " + s + "  " }, 404 },
        { "lower-case scheme and tab", { "authorization: bearer \t" + s }, 404 },
        { "x-api-key", { "X-Api-Key: " + s }, 404 },
        { "Basic falls through to x-api-key", { "Authorization: Basic abc", "x-api-key: " + s },
            404 },
        { "no space falls through to x-api-key", { "Authorization: " + s, "x-api-key: " + s },
            404 },
        { "wrong Bearer is final", { "Authorization: Bearer ksv_wrong", "x-api-key: " + s }, 401 },
        { "empty x-api-key", { "x-api-key:   " }, 401 },
        { "empty Bearer", { "Authorization: Bearer    " }, 401 },
        { "unknown key", { "x-api-key: " + s + "x" }, 401 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RawReply reply = call(request(c.headers));
        EXPECT_EQ(reply.status, c.status);
        // The error code shows that the 404 came from the router, which means the key was accepted
        // and the request went on past admission.
        if (c.status == 404) {
            EXPECT_EQ(reply.errorCode(), QStringLiteral("not_found"));
            EXPECT_EQ(reply.json()["error"].toObject()["message"].toString(),
                QStringLiteral("No Personal Gateway route matches this request."));
        }
    }
}

// A flood of callers without a valid key must not queue behind the main thread: they are
// refused while it is busy (here: blocked in this very call, turning no events).
TEST_F(GatewayControllerTest, RefusalsNeedNoMainThread)
{
    writeEnabledConfiguration();
    started();
    const QByteArray secret = newKey().toUtf8();
    // Read before the loop, so that the exchanges below need nothing more from the controller.
    const quint16 port = controller->server().listeningPort();
    const struct
    {
        const char *name;
        QList<QByteArray> headers;
        int status;
    } cases[] = {
        { "no key", {}, 401 },
        { "unknown key", { "x-api-key: " + secret + "x" }, 401 },
        { "browser with a valid key", { "Origin: https://example.test", "x-api-key: " + secret },
            403 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange(port, request(c.headers)).status, c.status);
    }
    // A valid key still reaches the controller, and a revoked one is refused at once.
    EXPECT_EQ(call(request({ "x-api-key: " + secret })).status, 404);
    controller->revokeSiteKey(controller->configuration().siteKeys.at(0).id);
    // Sent from the blocked main thread with no events turned since the revocation. The keys that
    // the server checks against must therefore have changed before revokeSiteKey returned.
    EXPECT_EQ(exchange(port, request({ "x-api-key: " + secret })).status, 401);
}

TEST_F(GatewayControllerTest, NewKeyIsShownOnceAndStoredAsItsHashOnly)
{
    make();
    const QString real = folder.path() + QStringLiteral("/b-real");
    QDir().mkpath(real);
    QFile::link(real, folder.path() + QStringLiteral("/a-link"));
    // Two spellings of one folder, a symbolic link and a path with a dotted step, to show that
    // both are resolved to the real location before they are stored.
    const QStringList given { folder.path() + QStringLiteral("/a-link"),
        folder.path() + QStringLiteral("/b-real/../b-real") };
    const auto created = controller->createSiteKey(QStringLiteral("  Shop\t\n"), given,
        { model::AgentProvider::local, model::AgentProvider::claude, model::AgentProvider::grok },
        model::GrokPermissionMode::auto_);
    ASSERT_TRUE(std::holds_alternative<QString>(created));
    const QString secret = std::get<QString>(created);
    EXPECT_EQ(controller->revealedSiteKey(), secret);

    // The secret must not appear anywhere in the file, under any field. The file and its directory
    // are also closed to other users, as the modes 0600 and 0700 show.
    const QByteArray file = readFile(store.path(PersonalGatewayStore::kConfigurationFile));
    EXPECT_FALSE(file.contains(secret.toUtf8()));
    EXPECT_EQ(fileMode(store.path(PersonalGatewayStore::kConfigurationFile)), 0600);
    EXPECT_EQ(fileMode(store.directory()), 0700);
    const QJsonObject key = fileConfiguration()["siteKeys"].toArray().at(0).toObject();
    EXPECT_EQ(key["secretHash"].toString(), PersonalGatewaySecret::hash(secret));
    EXPECT_EQ(key["secretHash"].toString().size(), 44);
    EXPECT_EQ(key["name"].toString(), QStringLiteral("Shop"));
    const QString canonical = QFileInfo(real).canonicalFilePath();
    // Resolving doesn't merge duplicates: two given paths that name the same folder leave two
    // equal entries. The providers, given as local, claude, grok, come back in alphabetical order.
    EXPECT_EQ(key["allowedWorkspacePaths"].toArray(), QJsonArray({ canonical, canonical }));
    EXPECT_EQ(key["allowedProviders"].toArray(), QJsonArray({ "claude", "grok", "local" }));
    EXPECT_EQ(key["maximumPermissionMode"].toString(), QStringLiteral("auto"));
    // A key that was never used has no such field at all, rather than an empty or null one.
    EXPECT_FALSE(key.contains("lastUsedAt"));
}

TEST_F(GatewayControllerTest, KeyCreationRefusals)
{
    make();
    const struct
    {
        const char *name;
        QString keyName;
        QStringList paths;
        QList<model::AgentProvider> providers;
        PersonalGatewayError error;
    } cases[] = {
        { "blank name before empty scope", QStringLiteral("  "), {}, {},
            PersonalGatewayError::invalidKeyName },
        { "no project", QStringLiteral("Shop"), {}, { model::AgentProvider::grok },
            PersonalGatewayError::emptyScope },
        { "no provider", QStringLiteral("Shop"), { QStringLiteral("/tmp") }, {},
            PersonalGatewayError::emptyScope },
    };
    // The first case breaks both rules at once, with a blank name and an empty scope, and expects
    // the name error. The name is thus checked first, after trimming, as two spaces count as
    // blank.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = controller->createSiteKey(
            c.keyName, c.paths, c.providers, model::GrokPermissionMode::ask);
        ASSERT_TRUE(std::holds_alternative<PersonalGatewayError>(result));
        EXPECT_EQ(std::get<PersonalGatewayError>(result), c.error);
    }
    EXPECT_EQ(description(PersonalGatewayError::invalidKeyName),
        QStringLiteral("Enter a name for this site key."));
    EXPECT_EQ(description(PersonalGatewayError::emptyScope),
        QStringLiteral("Choose at least one project and one provider."));
    EXPECT_TRUE(controller->configuration().siteKeys.isEmpty());
    // No configuration was written at the start, so a file here would mean that a refused creation
    // had saved something.
    EXPECT_FALSE(QFile::exists(store.path(PersonalGatewayStore::kConfigurationFile)));
}

// Every admitted use updates the time in memory, but the file is not rewritten for uses that
// follow closely. The times run like this: the use at 0 s is saved, the one at 30 s stays in
// memory, and the one at 90 s is saved again.
TEST_F(GatewayControllerTest, LastUseReachesTheFileAfterAMinuteNotHalfOne)
{
    writeEnabledConfiguration();
    started();
    // The key is made once, here, and the same bytes are sent three times. A second key would
    // start with no last use of its own and upset the timing.
    const QByteArray use = request({ "x-api-key: " + newKey().toUtf8() });
    auto fileLastUse = [&] {
        return fileConfiguration()["siteKeys"].toArray().at(0).toObject()["lastUsedAt"].toString();
    };
    // A request that ends in 404 still counts as a use, since the key was admitted before the
    // route was looked up.
    ASSERT_EQ(call(use).status, 404);
    EXPECT_EQ(fileLastUse(), model::toIso8601(kStart));

    clock->advance(30 * 1000);
    ASSERT_EQ(call(use).status, 404);
    EXPECT_EQ(controller->configuration().siteKeys.at(0).lastUsedAt, kStart.addSecs(30));
    EXPECT_EQ(fileLastUse(), model::toIso8601(kStart));

    clock->advance(60 * 1000);
    ASSERT_EQ(call(use).status, 404);
    EXPECT_EQ(fileLastUse(), model::toIso8601(kStart.addSecs(90)));
}

TEST_F(GatewayControllerTest, RevokingAKeyRefusesItAndDropsItsUnfinishedJobs)
{
    const QUuid other = QUuid::createUuid();
    writeEnabledConfiguration();
    started();
    const QString secret = newKey();
    const QUuid id = controller->configuration().siteKeys.at(0).id;
    // The first controller served to make a real key. It has to be gone before the jobs file is
    // replaced, because it holds its own job list and could write that over the new one.
    controller.reset();
    writeJobs({ jobJson(id, "queued", kStart), jobJson(id, "completed", kStart.addSecs(1)),
        jobJson(other, "queued", kStart.addSecs(2)) });
    started();
    ASSERT_EQ(controller->jobs().size(), 3);
    EXPECT_EQ(controller->activeJobCount(), 2);

    // Of the three jobs, the queued one of this key goes, its completed one stays as history, and
    // the queued one of the other key is untouched. That leaves two jobs in the list and one of
    // them active.
    controller->revokeSiteKey(id);
    EXPECT_EQ(call(request({ "Authorization: Bearer " + secret.toUtf8() })).status, 401);
    EXPECT_TRUE(fileConfiguration()["siteKeys"].toArray().isEmpty());
    const QJsonArray kept = fileJobs();
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept.at(0).toObject()["status"].toString(), QStringLiteral("completed"));
    EXPECT_EQ(kept.at(1).toObject()["siteKeyID"].toString(), model::uuidText(other));
    EXPECT_EQ(controller->activeJobCount(), 1);

    // An unknown key still rewrites both files.
    controller->flushJobs();
    // The flush comes before the removal, so that no earlier save can bring a file back. The two
    // jobs read below must then have been written by the second revocation.
    QFile::remove(store.path(PersonalGatewayStore::kConfigurationFile));
    QFile::remove(store.path(PersonalGatewayStore::kJobsFile));
    controller->revokeSiteKey(QUuid::createUuid());
    EXPECT_TRUE(fileConfiguration()["siteKeys"].toArray().isEmpty());
    EXPECT_EQ(fileJobs().size(), 2);
}

TEST_F(GatewayControllerTest, BusyPortFailsAndALaterStartClearsTheError)
{
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 makes the system choose a free port, which getsockname then reads back.
    // The blocker holds that port, so the controller's own attempt to bind it is certain to fail.
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(blocker, reinterpret_cast<sockaddr *>(&address), &length);
    const quint16 port = ntohs(address.sin_port);

    writeEnabledConfiguration(QStringLiteral("localhost"), port);
    make();
    controller->activate([] { return engine::PersonalGatewayRuntimeContext {}; });
    EXPECT_EQ(controller->serverState().kind, PersonalGatewayServerState::failed);
    EXPECT_EQ(controller->serverState().message, QStringLiteral("Address already in use"));
    EXPECT_EQ(controller->lastError(), QStringLiteral("Address already in use"));
    // A failed start leaves the setting on: enabled says what the user wants, while serverState()
    // says what happened.
    EXPECT_TRUE(controller->configuration().enabled);

    ::close(blocker);
    // The setting is already on, so this changes nothing in it and acts as a retry, now that the
    // port is free. The old error is gone as soon as the call returns, before the server is known
    // to listen.
    controller->setEnabled(true);
    EXPECT_FALSE(controller->lastError());
    EXPECT_TRUE(waitUntil(
        [&] { return controller->serverState().kind == PersonalGatewayServerState::listening; }));
    EXPECT_EQ(controller->server().listeningPort(), port);

    controller->setEnabled(false);
    EXPECT_EQ(controller->serverState().kind, PersonalGatewayServerState::stopped);
    // Checked with no wait, so the listening socket must be closed by the time setEnabled(false)
    // returns.
    EXPECT_EQ(openConnection(port), -1);
    EXPECT_FALSE(fileConfiguration()["enabled"].toBool());
}

TEST_F(GatewayControllerTest, PrivateNetworkBindsEveryInterfaceAndNamesTheSuggestedAddress)
{
    writeEnabledConfiguration(QStringLiteral("private_network"));
    make([] { return QStringLiteral("192.168.7.9"); });
    controller->activate([] { return engine::PersonalGatewayRuntimeContext {}; });
    ASSERT_TRUE(waitUntil(
        [&] { return controller->serverState().kind == PersonalGatewayServerState::listening; }));
    const quint16 port = controller->server().listeningPort();
    EXPECT_TRUE(listensOn("00000000", port));
    // The base URL names the configured port (0 here: the system chose one).
    EXPECT_EQ(controller->baseURL(), QStringLiteral("http://192.168.7.9:0"));

    controller->setListenMode(PersonalGatewayListenMode::localhost);
    ASSERT_TRUE(waitUntil(
        [&] { return controller->serverState().kind == PersonalGatewayServerState::listening; }));
    EXPECT_TRUE(listensOn("0100007F", controller->server().listeningPort()));
    EXPECT_EQ(controller->baseURL(), QStringLiteral("http://127.0.0.1:0"));

    controller.reset();
    QFile::remove(store.path(PersonalGatewayStore::kConfigurationFile));
    make([] { return QStringLiteral("192.168.7.9"); });
    // With no file the defaults apply: localhost and a fixed port. The suggested address is
    // ignored in this mode, and the URL is available although the server was never activated.
    EXPECT_EQ(controller->baseURL(), QStringLiteral("http://127.0.0.1:43767"));
    EXPECT_EQ(controller->serverState().kind, PersonalGatewayServerState::stopped);
}

TEST_F(GatewayControllerTest, RestartFailsRunningJobsAndWritesTheListBack)
{
    const QUuid key = QUuid::createUuid();
    QJsonObject waiting = jobJson(key, "waiting_for_approval", kStart.addSecs(2));
    waiting["pendingApproval"] = QJsonObject { { "requestID", 3 }, { "title", "Run" },
        { "detail", "ls" }, { "options", QJsonArray {} } };
    waiting["events"] = QJsonArray { QJsonObject { { "id", model::uuidText(QUuid::createUuid()) },
        { "timestamp", model::toIso8601(kStart) }, { "type", "started" },
        { "message", "Started." } } };
    writeJobs({ jobJson(key, "working", kStart), jobJson(key, "queued", kStart.addSecs(1)), waiting,
        jobJson(key, "starting", kStart.addSecs(3)) });
    // Set before the controller is made, because interrupted jobs are given their finish time
    // during construction.
    clock->set(kStart.addSecs(600));
    make();
    const QList<PersonalGatewayJob> &jobs = controller->jobs();
    ASSERT_EQ(jobs.size(), 4);
    // Working, waiting for approval and starting all count as running, and no agent process
    // survives the restart, so all three fail. The queued job at index 1 had not begun and keeps
    // its place.
    for (int i : { 0, 2, 3 }) {
        EXPECT_EQ(jobs.at(i).status, PersonalGatewayJobStatus::failed);
        EXPECT_EQ(jobs.at(i).error, PersonalGatewayController::kInterruptedJobError);
        EXPECT_EQ(jobs.at(i).finishedAt, kStart.addSecs(600));
    }
    EXPECT_EQ(PersonalGatewayController::kInterruptedJobError,
        QStringLiteral(
            "kestrove quit while this job was running. Submit it again if it is still needed."));
    EXPECT_EQ(jobs.at(1).status, PersonalGatewayJobStatus::queued);
    EXPECT_FALSE(jobs.at(1).finishedAt);
    // Failing a job this way changes its status, error and finish time but leaves the rest alone:
    // the pending approval stays, and no event is added to the one already there.
    EXPECT_TRUE(jobs.at(2).pendingApproval);
    EXPECT_EQ(jobs.at(2).events.size(), 1);

    const QJsonArray written = fileJobs();
    ASSERT_EQ(written.size(), 4);
    EXPECT_EQ(written.at(0).toObject()["status"].toString(), QStringLiteral("failed"));
    EXPECT_EQ(written.at(1).toObject()["status"].toString(), QStringLiteral("queued"));
    EXPECT_EQ(fileMode(store.path(PersonalGatewayStore::kJobsFile)), 0600);
}

// A controller only made writes nothing (the program makes it before its window's first
// frame and activates it after): the list the start left, with its interrupted jobs
// failed, is written once it is activated, and by a controller dropped before that.
TEST_F(GatewayControllerTest, TheStartListIsWrittenWhenActivatedOrDroppedNotWhenMade)
{
    const QUuid key = QUuid::createUuid();
    const QString path = store.path(PersonalGatewayStore::kJobsFile);
    // Reads the file directly instead of through fileJobs(), whose flush would itself write the
    // list and hide whether the controller had done so. A file that doesn't parse gives an empty
    // string, which lets the wait below simply try again.
    const auto fileStatus = [&] {
        return QJsonDocument::fromJson(readFile(path))
            .array()
            .at(0)
            .toObject()
            .value("status")
            .toString();
    };
    writeJobs({ jobJson(key, "working", kStart) });
    const QByteArray stored = readFile(path);
    make();
    ASSERT_EQ(controller->jobs().size(), 1);
    EXPECT_EQ(controller->jobs().at(0).status, PersonalGatewayJobStatus::failed);
    EXPECT_EQ(readFile(path), stored);
    controller->activate([] { return engine::PersonalGatewayRuntimeContext {}; });
    EXPECT_TRUE(waitUntil([&] { return fileStatus() == QStringLiteral("failed"); }));
    controller.reset();

    writeJobs({ jobJson(key, "working", kStart) });
    const QByteArray storedAgain = readFile(path);
    make();
    EXPECT_EQ(readFile(path), storedAgain);
    controller.reset();
    // Read straight after the reset, so the write has to be finished before the destructor
    // returns.
    EXPECT_EQ(fileStatus(), QStringLiteral("failed"));
}

TEST_F(GatewayControllerTest, HistoryPrunesToAHundredAndNeverDropsUnfinishedJobs)
{
    const QUuid key = QUuid::createUuid();
    // Unfinished jobs are counted first and finished ones fill what remains of the hundred. With
    // 30 and 90, the newest 70 finished jobs stay and 20 go. With 120 and 5, all the finished jobs
    // go and the list stays above a hundred.
    const struct
    {
        int unfinished;
        int finished;
        int kept;
    } cases[] = { { 30, 90, 100 }, { 120, 5, 120 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.unfinished);
        QJsonArray jobs;
        // Interleaved creation times, listed out of order.
        int unfinished = c.unfinished;
        int finished = c.finished;
        for (int i = 0; unfinished + finished > 0; ++i) {
            // Odd steps take a finished job and even steps an unfinished one, until one kind runs
            // out and the other supplies the rest. With 30 and 90, steps 0 to 59 alternate and
            // steps 60 to 119 are all finished.
            const bool takeFinished = finished > 0 && (i % 2 == 1 || unfinished == 0);
            // Prepending puts the newest job first in the file, the reverse of the ascending order
            // expected from the controller, so the list has to be sorted as it is loaded.
            jobs.prepend(jobJson(key, takeFinished ? "completed" : "queued", kStart.addSecs(i)));
            (takeFinished ? finished : unfinished) -= 1;
        }
        writeJobs(jobs);
        make();
        const QList<PersonalGatewayJob> &kept = controller->jobs();
        ASSERT_EQ(kept.size(), c.kept);
        EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                      [](const auto &job) { return !isTerminal(job.status); }),
            c.unfinished);
        for (qsizetype i = 1; i < kept.size(); ++i)
            EXPECT_LT(kept.at(i - 1).createdAt, kept.at(i).createdAt);
        // The finished jobs kept are the newest ones.
        QList<QDateTime> finishedTimes;
        for (const QJsonValue &value : jobs) {
            const auto job = *PersonalGatewayJob::fromJson(value);
            if (isTerminal(job.status))
                finishedTimes.append(job.createdAt);
        }
        std::sort(finishedTimes.begin(), finishedTimes.end(), std::greater<>());
        // Cuts the newest-first times to the expected number: 70 in the first case and, as the max
        // keeps 100 - 120 from going negative, 0 in the second.
        finishedTimes.resize(
            std::min<qsizetype>(finishedTimes.size(), std::max(0, 100 - c.unfinished)));
        QList<QDateTime> keptTimes;
        for (const auto &job : kept) {
            // The kept jobs run from oldest to newest, so prepending turns them into the
            // newest-first order of finishedTimes and the two lists can be compared directly.
            if (isTerminal(job.status))
                keptTimes.prepend(job.createdAt);
        }
        EXPECT_EQ(keptTimes, finishedTimes);
        EXPECT_EQ(fileJobs().size(), c.kept);
        // Dropped before the next round writes its jobs, so that no save from this round can land
        // on top of them.
        controller.reset();
    }
}

TEST_F(GatewayControllerTest, EventsAreCappedAndUnforcedSavesWaitASecond)
{
    const QUuid key = QUuid::createUuid();
    writeJobs({ jobJson(key, "queued", kStart) });
    make();
    const QUuid job = controller->jobs().at(0).id;
    // One event more than the cap of 200, so the oldest, numbered 0, is pushed out and the list
    // runs from 1 to 200.
    for (int i = 0; i < 201; ++i)
        controller->appendEvent(job, QStringLiteral("output"), QString::number(i));
    // An event for a job that isn't in the list is ignored: it raises no error and adds nothing to
    // the job that is there.
    controller->appendEvent(QUuid::createUuid(), QStringLiteral("output"), QStringLiteral("lost"));
    const auto &events = controller->jobs().at(0).events;
    ASSERT_EQ(events.size(), 200);
    EXPECT_EQ(events.first().message, QStringLiteral("1"));
    EXPECT_EQ(events.last().message, QStringLiteral("200"));
    EXPECT_EQ(events.last().timestamp, kStart);

    auto eventsInFile = [&] { return fileJobs().at(0).toObject()["events"].toArray().size(); };
    // The interval counts from the controller's start, at kStart. After 500 ms an unforced save is
    // skipped, and at exactly 1000 ms it goes through, so the limit itself is enough.
    clock->advance(500);
    controller->persistJobs(false);
    EXPECT_EQ(eventsInFile(), 0);
    clock->advance(500);
    controller->persistJobs(false);
    EXPECT_EQ(eventsInFile(), 200);

    controller->appendEvent(job, QStringLiteral("output"), QStringLiteral("forced"));
    clock->advance(100);
    controller->persistJobs(true);
    EXPECT_EQ(
        fileJobs().at(0).toObject()["events"].toArray().last().toObject()["message"].toString(),
        QStringLiteral("forced"));
    // A forced save restarts the interval. The last unforced save was at 1000 ms and the forced
    // one at 1100 ms. At 2000 ms a full second has passed since the former but 900 ms since the
    // latter, so this save is skipped.
    controller->appendEvent(job, QStringLiteral("output"), QStringLiteral("skipped"));
    clock->advance(900);
    controller->persistJobs(false);
    EXPECT_EQ(
        fileJobs().at(0).toObject()["events"].toArray().last().toObject()["message"].toString(),
        QStringLiteral("forced"));
}

TEST_F(GatewayControllerTest, UnreadableFilesAreMovedAsideBeforeAnythingReplacesThem)
{
    // Both texts are well-formed JSON but hold values that can't be accepted: a port above 65535,
    // and a job whose id is a number with the other fields absent. Unreadable here therefore
    // covers more than broken syntax.
    const QByteArray badConfiguration = "{\"enabled\": true, \"port\": 99999}";
    const QByteArray badJobs = "[{\"id\": 1}]";
    writeFile(store.path(PersonalGatewayStore::kConfigurationFile), badConfiguration);
    writeFile(store.path(PersonalGatewayStore::kJobsFile), badJobs);
    make();
    EXPECT_EQ(controller->configuration(), PersonalGatewayConfiguration::standard());
    EXPECT_TRUE(controller->jobs().isEmpty());

    // Returns the content only if exactly one copy was set aside. None, or a second one, gives an
    // empty array, so the comparisons below also check that a file is moved once.
    auto kept = [&](const QString &name) {
        const QStringList found
            = QDir(store.directory())
                  .entryList({ name + QStringLiteral(".corrupt-*") }, QDir::Files);
        return found.size() == 1 ? readFile(store.path(found.first())) : QByteArray();
    };
    EXPECT_EQ(kept(PersonalGatewayStore::kConfigurationFile), badConfiguration);
    EXPECT_EQ(kept(PersonalGatewayStore::kJobsFile), badJobs);
    EXPECT_EQ(fileJobs(), QJsonArray {});

    // This save creates a new configuration file under the usual name. The copy set aside earlier
    // must come through it unchanged and still be the only one.
    controller->setEnabled(false);
    EXPECT_FALSE(fileConfiguration()["enabled"].toBool());
    EXPECT_EQ(kept(PersonalGatewayStore::kConfigurationFile), badConfiguration);
}
