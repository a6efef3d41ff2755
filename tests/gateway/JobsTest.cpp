// The job API and the job runner end to end: requests over loopback sockets, jobs run by
// the real agent clients from the connector registry against scripted fake runtimes.
#include "RawClient.h"
#include "StoredJob.h"

#include "gateway/PersonalGatewayController.h"
#include "gateway/PersonalGatewaySecret.h"

#include "agents/ProviderConnectorRegistry.h"
#include "model/DateCoding.h"
#include "model/ProviderRegistry.h"
#include "model/Uuid.h"
#include "platform/DesktopWords.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/AcpScriptSteps.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::gateway;
using namespace kestrove::testing;
using model::AgentProvider;
using Status = PersonalGatewayJobStatus;

namespace {

const QDateTime kJobsStart = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC); // 2026-01-01
const QString kJobsSecret = QStringLiteral("ksv_jobs-test-secret");
const QString kOtherSecret = QStringLiteral("ksv_other-test-secret");

QJsonArray steps(const char *text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.array();
}

// A turn that stays open until the client goes.
QJsonArray hangingTurn()
{
    return steps(
        R"([{"expect": {"method": "session/prompt"}, "name": "prompt"}, {"waitEof": true}])");
}

QJsonObject siteKey(const QUuid &id, const QString &secret, const QStringList &paths,
    const QJsonArray &providers, const QString &maximumMode = QStringLiteral("ask"))
{
    return QJsonObject {
        { "id", model::uuidText(id) },
        { "name", "Shop" },
        { "secretHash", PersonalGatewaySecret::hash(secret) },
        { "allowedWorkspacePaths", QJsonArray::fromStringList(paths) },
        { "allowedProviders", providers },
        { "maximumPermissionMode", maximumMode },
        { "createdAt", model::toIso8601(kJobsStart) },
    };
}

QString errorMessage(const RawReply &reply)
{
    return reply.json()["error"].toObject()["message"].toString();
}

QStringList eventTexts(const QJsonArray &events)
{
    QStringList texts;
    for (const QJsonValue &event : events)
        texts << event["type"].toString() + QStringLiteral(": ") + event["message"].toString();
    return texts;
}

} // namespace

class GatewayJobsTest : public ::testing::Test
{
protected:
    GatewayJobsTest()
        : store(folder.path() + QStringLiteral("/kestrove"))
    {
    }

    void SetUp() override
    {
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        defaults
            = std::make_unique<platform::UserDefaults>(folder.filePath(QStringLiteral("defaults")));
        platform::UserDefaults::setShared(defaults.get());
        project = folder.path() + QStringLiteral("/project");
        other = folder.path() + QStringLiteral("/other");
        QDir().mkpath(project);
        QDir().mkpath(other);
        workspace = { QUuid::createUuid(), QStringLiteral("project"), project, {}, false };
        outside = { QUuid::createUuid(), QStringLiteral("other"), other, {}, false };
        keyID = QUuid::createUuid();
        otherKeyID = QUuid::createUuid();
    }

    void TearDown() override
    {
        controller.reset();
        QCoreApplication::sendPostedEvents();
        platform::UserDefaults::setShared(nullptr);
    }

    // The fake Kimi: every start of it plays `script`.
    void installKimi(const QJsonArray &script)
    {
        recordPath = folder.filePath(QStringLiteral("kimi-record.jsonl"));
        const QString path = makeScriptedPeer(folder.filePath(QStringLiteral("bin-kimi")),
            QStringLiteral("kimi"), script, recordPath);
        defaults->setValue(QStringLiteral("kimiExecutablePath"), path);
    }

    void writeConfiguration(bool enabled = true)
    {
        const QJsonArray providers { "kimi", "grok", "glm" };
        const QJsonObject configuration {
            { "enabled", enabled },
            { "listenMode", "localhost" },
            { "port", 0 },
            { "siteKeys",
                QJsonArray {
                    siteKey(keyID, kJobsSecret, { canonicalWorkspacePath(project) }, providers),
                    siteKey(otherKeyID, kOtherSecret, { canonicalWorkspacePath(project) },
                        providers, "full_access") } },
        };
        writeFile(store.path(PersonalGatewayStore::kConfigurationFile),
            QJsonDocument(configuration).toJson());
    }

    PersonalGatewayController &start(bool enabled = true)
    {
        if (!QFile::exists(store.path(PersonalGatewayStore::kConfigurationFile)))
            writeConfiguration(enabled);
        PersonalGatewayController::Options options;
        options.clock = clock;
        options.connectors = [this](AgentProvider provider) -> const agents::ProviderConnector & {
            if (!unavailable.contains(provider))
                return agents::ProviderConnectorRegistry::connector(provider);
            auto it = stubs.find(provider);
            if (it == stubs.end()) {
                agents::ProviderConnector stub
                    = agents::ProviderConnectorRegistry::connector(provider);
                stub.isAvailable = [](const agents::ProviderConnectorContext &) { return false; };
                it = stubs.insert(provider, stub);
            }
            return *it;
        };
        controller = std::make_unique<PersonalGatewayController>(store, options);
        controller->activate([this] {
            engine::PersonalGatewayRuntimeContext context;
            context.workspaces = { workspace, outside };
            context.noMeteredAPIs = true;
            return context;
        });
        if (enabled)
            waitUntil([&] {
                return controller->serverState().kind == PersonalGatewayServerState::listening;
            });
        return *controller;
    }

    RawReply call(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
        const QString &secret = kJobsSecret)
    {
        QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            + "Authorization: Bearer " + secret.toUtf8() + "\r\n";
        if (!body.isNull())
            bytes += "Content-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n";
        bytes += "\r\n" + body;
        RawReply reply;
        const quint16 port = controller->server().listeningPort();
        runBeside([&] { reply = exchange(port, bytes); });
        return reply;
    }

    QByteArray createBody(
        AgentProvider provider = AgentProvider::kimi, const QString &prompt = QStringLiteral("hi"))
    {
        return QJsonDocument(QJsonObject { { "project", model::uuidText(workspace.id).toLower() },
                                 { "provider", model::rawValue(provider) }, { "prompt", prompt } })
            .toJson(QJsonDocument::Compact);
    }

    QUuid create(AgentProvider provider = AgentProvider::kimi, const QString &secret = kJobsSecret)
    {
        const RawReply reply = call("POST", "/v1/jobs", createBody(provider), secret);
        EXPECT_EQ(reply.status, 202) << reply.body.toStdString();
        return QUuid::fromString(reply.json()["id"].toString());
    }

    PersonalGatewayJob job(const QUuid &id) const
    {
        for (const PersonalGatewayJob &candidate : controller->jobs()) {
            if (candidate.id == id)
                return candidate;
        }
        return {};
    }

    bool waitFor(const QUuid &id, Status status, int timeoutMs = 10000)
    {
        const bool reached = waitUntil([&] { return job(id).status == status; }, timeoutMs);
        if (!reached) {
            const PersonalGatewayJob now = job(id);
            ADD_FAILURE() << "job is " << model::rawValue(now.status).toStdString() << ": "
                          << now.error.value_or(QString()).toStdString() << " / "
                          << readFile(recordPath).right(2000).toStdString();
        }
        return reached;
    }

    QStringList methodsReceived()
    {
        QStringList methods;
        for (const QJsonObject &line : readPeerRecord(recordPath).received)
            methods << line.value(QStringLiteral("method")).toString();
        return methods;
    }

    QByteArray jobPath(const QUuid &id, const QByteArray &tail = {})
    {
        return "/v1/jobs/" + model::uuidText(id).toUtf8() + tail;
    }

    // A queued Kimi job in the project as the jobs file keeps it, from before this start.
    QJsonObject storedQueuedJob(const QUuid &id, const QUuid &key, const QDateTime &createdAt) const
    {
        return storedJob({ { "id", model::uuidText(id) }, { "siteKeyID", model::uuidText(key) },
            { "projectID", model::uuidText(workspace.id) }, { "workspacePath", project },
            { "workspaceName", "project" }, { "provider", "kimi" }, { "prompt", "hi" },
            { "createdAt", model::toIso8601(createdAt) } });
    }

    QTemporaryDir folder;
    PersonalGatewayStore store;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>(kJobsStart);
    std::unique_ptr<PersonalGatewayController> controller;
    QString project;
    QString other;
    model::Workspace workspace;
    model::Workspace outside;
    QUuid keyID;
    QUuid otherKeyID;
    QString recordPath;
    QSet<AgentProvider> unavailable;
    QMap<AgentProvider, agents::ProviderConnector> stubs;
};

TEST_F(GatewayJobsTest, AJobRunsThroughToolsAndAnApprovalToItsOutput)
{
    installKimi(concat({ acpStartWithOption(), steps(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1",
            "update": {"sessionUpdate": "tool_call", "toolCallId": "t1", "title": "Read", "status": "completed"}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1",
            "update": {"sessionUpdate": "tool_call_update", "toolCallId": "t2"}}}},
        {"send": {"jsonrpc": "2.0", "id": 41, "method": "session/request_permission", "params": {"sessionId": "S1",
            "toolCall": {"toolCallId": "t3", "title": "Run ls", "rawInput": {"command": "ls"}},
            "options": [{"optionId": "ok", "name": "Allow", "kind": "allow_once"},
                        {"optionId": "no", "name": "Reject", "kind": "reject_once"}]}}},
        {"expect": {"id": 41}, "name": "answer"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1",
            "update": {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Hello "}}}}},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1",
            "update": {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "there"}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])") }));
    start();

    const RawReply created = call("POST", "/v1/jobs",
        R"({"project": ")" + model::uuidText(workspace.id).toLower().toUtf8()
            + R"(", "provider": "kimi", "prompt": "  hi  "})");
    ASSERT_EQ(created.status, 202) << created.body.toStdString();
    // Sorted snake-case keys, upper-case ids, whole-second dates, absent fields left out.
    EXPECT_TRUE(
        created.body.startsWith(R"({"created_at":"2026-01-01T00:00:00Z","events":[{"id":")"))
        << created.body.toStdString();
    const QJsonObject body = created.json();
    EXPECT_EQ(body.keys(),
        (QStringList { "created_at", "events", "id", "output", "permission_mode", "project",
            "project_name", "prompt", "provider", "status" }));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F-]{36}$"))
                    .match(body["id"].toString())
                    .hasMatch());
    EXPECT_EQ(body["project"].toString(), model::uuidText(workspace.id));
    EXPECT_EQ(body["status"].toString(), QStringLiteral("queued"));
    EXPECT_EQ(body["prompt"].toString(), QStringLiteral("hi"));
    EXPECT_EQ(body["permission_mode"].toString(), QStringLiteral("ask"));
    EXPECT_EQ(eventTexts(body["events"].toArray()), QStringList { "queued: Job queued on Kimi." });
    const QUuid id = QUuid::fromString(body["id"].toString());
    EXPECT_EQ(call("GET", jobPath(id)).json()["status"].toString(), QStringLiteral("starting"));

    ASSERT_TRUE(waitFor(id, Status::waitingForApproval));
    const QJsonObject waiting = call("GET", jobPath(id)).json();
    const QJsonObject approval = waiting["pending_approval"].toObject();
    EXPECT_EQ(approval["request_id"].toInt(), 41);
    EXPECT_EQ(approval["options"].toArray().at(0).toObject(),
        (QJsonObject { { "id", "ok" }, { "kind", "allow_once" }, { "name", "Allow" } }));
    EXPECT_EQ(waiting["session_id"].toString(), QStringLiteral("S1"));
    const QString title = approval["title"].toString();
    EXPECT_FALSE(title.isEmpty());

    // An option of no pending approval, then the body under its camel-case key.
    EXPECT_EQ(call("POST", jobPath(id, "/approval"), R"({"option_id": "maybe"})").errorCode(),
        QStringLiteral("invalid_approval_option"));
    EXPECT_EQ(call("POST", jobPath(id, "/approval"), R"({"option": "ok"})").errorCode(),
        QStringLiteral("invalid_approval"));
    const RawReply answered = call("POST", jobPath(id, "/approval"), R"({"optionId": "ok"})");
    EXPECT_EQ(answered.status, 200);
    EXPECT_FALSE(answered.json().contains("pending_approval"));
    EXPECT_EQ(answered.json()["status"].toString(), QStringLiteral("working"));

    ASSERT_TRUE(waitFor(id, Status::completed));
    const QJsonObject done = call("GET", jobPath(id)).json();
    EXPECT_EQ(done["output"].toString(), QStringLiteral("Hello there"));
    EXPECT_TRUE(done.contains("finished_at"));
    const RawReply events = call("GET", jobPath(id, "/events"));
    EXPECT_EQ(eventTexts(QJsonDocument::fromJson(events.body).array()),
        (QStringList { "queued: Job queued on Kimi.", "starting: Starting Kimi.",
            "working: Agent started.", "tool: Read \u00B7 completed",
            "tool: Using a tool \u00B7 working", "attention: " + title,
            "approval: Approval response submitted.", "completed: Job completed." }));

    // The fake got the chosen option, unchanged.
    bool answeredOk = false;
    for (const QJsonObject &line : readPeerRecord(recordPath).received) {
        if (line.value("id").toInt() == 41)
            answeredOk = line["result"].toObject()["outcome"].toObject()["optionId"].toString()
                == QStringLiteral("ok");
    }
    EXPECT_TRUE(answeredOk);
    // The jobs file follows.
    controller->flushJobs();
    const QJsonArray file
        = QJsonDocument::fromJson(readFile(store.path(PersonalGatewayStore::kJobsFile))).array();
    EXPECT_EQ(file.at(0)["status"].toString(), QStringLiteral("completed"));
}

TEST_F(GatewayJobsTest, CreationRefusalsComeInOrder)
{
    installKimi(concat({ acpStartWithOption(), hangingTurn() }));
    unavailable.insert(AgentProvider::grok);
    start();
    const QByteArray project = model::uuidText(workspace.id).toUtf8();
    auto body = [&](const QByteArray &fields) {
        return "{\"project\": \"" + project + "\", " + fields + "}";
    };
    const QString grokHint
        = agents::ProviderConnectorRegistry::connector(AgentProvider::grok).setupHint;
    const struct
    {
        const char *name;
        QByteArray body;
        int status;
        QString code;
        QString message;
        QString secret = kJobsSecret;
    } cases[] = {
        { "not JSON", "hello", 400, "invalid_job", "Send project, provider, and prompt as JSON." },
        { "no prompt", body(R"("provider": "kimi")"), 400, "invalid_job", {} },
        { "project no UUID", R"({"project": "shop", "provider": "kimi", "prompt": "x"})", 400,
            "invalid_job", {} },
        { "unknown provider", body(R"("provider": "gpt", "prompt": "x")"), 400, "invalid_job", {} },
        { "unknown mode", body(R"("provider": "kimi", "prompt": "x", "permission_mode": "yolo")"),
            400, "invalid_job", {} },
        { "blank prompt", body(R"("provider": "kimi", "prompt": " \n\t ")"), 422, "empty_prompt",
            "Prompt cannot be empty." },
        { "200001 bytes",
            body(R"("provider": "kimi", "prompt": ")"
                + QByteArray(100000, 'x').replace("x", "\xc3\xa9") + "a\""),
            413, "prompt_too_large", "Prompt must be 200 KB or less." },
        { "unknown project",
            R"({"project": ")" + model::uuidText(QUuid::createUuid()).toUtf8()
                + R"(", "provider": "kimi", "prompt": "x"})",
            404, "project_not_found", "The project is not available on this Mac." },
        { "project outside",
            R"({"project": ")" + model::uuidText(outside.id).toUtf8()
                + R"(", "provider": "kimi", "prompt": "x"})",
            403, "project_not_allowed", "This site key cannot use that project." },
        { "provider outside", body(R"("provider": "codex", "prompt": "x")"), 403,
            "provider_not_allowed", "This site key cannot use that provider." },
        { "mode above", body(R"("provider": "kimi", "prompt": "x", "permission_mode": "auto")"),
            403, "permission_mode_not_allowed",
            "The requested approval mode exceeds this site key's limit." },
        { "unavailable", body(R"("provider": "grok", "prompt": "x")"), 409, "provider_unavailable",
            grokHint },
    };
    for (const auto &test : cases) {
        const RawReply reply = call("POST", "/v1/jobs", test.body, test.secret);
        EXPECT_EQ(reply.status, test.status) << test.name << reply.body.toStdString();
        EXPECT_EQ(reply.errorCode(), test.code) << test.name;
        if (!test.message.isEmpty()) {
            EXPECT_EQ(errorMessage(reply), kestrove::platform::DesktopWords::say(test.message))
                << test.name;
        }
    }
    EXPECT_TRUE(controller->jobs().isEmpty());

    // Exactly 200000 bytes after trimming, and a mode under the wrong key, are accepted.
    const RawReply large = call("POST", "/v1/jobs",
        body(R"("provider": "kimi", "permissionMode": "full_access", "prompt": "  )"
            + QByteArray(100000, 'x').replace("x", "\xc3\xa9") + "\\n\""));
    ASSERT_EQ(large.status, 202) << large.body.toStdString();
    EXPECT_EQ(large.json()["prompt"].toString().size(), 100000);
    EXPECT_EQ(large.json()["permission_mode"].toString(), QStringLiteral("ask"));
    for (int i = 1; i < 25; ++i)
        create();
    // The queue test comes before the project test.
    const RawReply full = call("POST", "/v1/jobs", body(R"("provider": "kimi", "prompt": "x")"));
    EXPECT_EQ(full.status, 429);
    EXPECT_EQ(errorMessage(full), QStringLiteral("This site key already has 25 unfinished jobs."));
    EXPECT_EQ(call("POST", "/v1/jobs",
                  R"({"project": ")" + model::uuidText(QUuid::createUuid()).toUtf8()
                      + R"(", "provider": "kimi", "prompt": "x"})")
                  .status,
        429);
    // Another key's queue is its own.
    EXPECT_EQ(
        call("POST", "/v1/jobs", body(R"("provider": "kimi", "prompt": "x")"), kOtherSecret).status,
        202);
}

TEST_F(GatewayJobsTest, RoutesOutsideTheTableAndOtherKeysJobsAreNotFound)
{
    installKimi(concat({ acpStartWithOption(), hangingTurn() }));
    start();
    const QUuid mine = create();
    const QUuid theirs = create(AgentProvider::kimi, kOtherSecret);
    const struct
    {
        QByteArray method;
        QByteArray path;
    } cases[] = {
        { "GET", "/v1/Jobs" },
        { "GET", jobPath(mine, "/cancel") },
        { "POST", jobPath(mine) },
        { "GET", jobPath(theirs) },
        { "POST", jobPath(theirs, "/cancel") },
        { "GET", "/v1/jobs/not-a-uuid" },
        { "GET", "/v2/jobs" },
        { "GET", jobPath(mine, "/events/more") },
    };
    for (const auto &test : cases) {
        const RawReply reply
            = call(test.method, test.path, test.method == "POST" ? "{}" : QByteArray());
        EXPECT_EQ(reply.status, 404) << test.path.toStdString();
        EXPECT_EQ(reply.errorCode(), QStringLiteral("not_found")) << test.path.toStdString();
        EXPECT_EQ(
            errorMessage(reply), QStringLiteral("No Personal Gateway route matches this request."));
    }
    // Doubled and trailing slashes change nothing; the list holds only the caller's jobs.
    const RawReply list = call("GET", "//v1//jobs/");
    ASSERT_EQ(list.status, 200);
    const QJsonArray jobs = QJsonDocument::fromJson(list.body).array();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.at(0)["id"].toString(), model::uuidText(mine));
    EXPECT_EQ(call("GET", jobPath(mine).toLower()).status, 200);

    const QJsonObject projects = call("GET", "/v1/projects").json();
    EXPECT_EQ(projects["projects"].toArray(),
        (QJsonArray {
            QJsonObject { { "id", model::uuidText(workspace.id) }, { "name", "project" } } }));
    // Only providers whose connector is available are listed.
    EXPECT_TRUE(projects["providers"].toArray().contains(QStringLiteral("kimi")));
    unavailable.insert(AgentProvider::kimi);
    EXPECT_FALSE(
        call("GET", "/v1/projects").json()["providers"].toArray().contains(QStringLiteral("kimi")));
}

TEST_F(GatewayJobsTest, CancellingQueuedAndRunningJobs)
{
    // The fake outlives the stop's SIGTERM long enough to read what it was sent last.
    installKimi(
        concat({ steps(R"([{"ignoreTerm": true}])"), acpStartWithOption(), hangingTurn() }));
    start();
    const QUuid first = create();
    const QUuid second = create();
    const QUuid third = create();
    ASSERT_TRUE(waitFor(first, Status::working));

    // A queued job: cancelled once, then finished.
    const RawReply cancelled = call("POST", jobPath(third, "/cancel"), "");
    EXPECT_EQ(cancelled.status, 200);
    EXPECT_EQ(cancelled.json()["status"].toString(), QStringLiteral("cancelled"));
    EXPECT_TRUE(cancelled.json().contains("finished_at"));
    const RawReply again = call("POST", jobPath(third, "/cancel"), "");
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.errorCode(), QStringLiteral("job_finished"));
    EXPECT_EQ(job(first).status, Status::working);
    EXPECT_EQ(call("POST", jobPath(second, "/approval"), R"({"option_id": "ok"})").errorCode(),
        QStringLiteral("approval_not_pending"));

    // The running job: the fake is told, the client stops and the next job starts.
    ASSERT_TRUE(
        waitUntil([&] { return methodsReceived().contains(QStringLiteral("session/prompt")); }));
    EXPECT_EQ(call("POST", jobPath(first, "/cancel"), "").status, 200);
    EXPECT_EQ(job(first).status, Status::cancelled);
    EXPECT_EQ(
        eventTexts(QJsonDocument::fromJson(call("GET", jobPath(first, "/events")).body).array())
            .last(),
        QStringLiteral("cancelled: Job cancelled by the caller."));
    EXPECT_EQ(job(second).status, Status::starting);
    EXPECT_TRUE(
        waitUntil([&] { return methodsReceived().contains(QStringLiteral("session/cancel")); }));
    ASSERT_TRUE(waitFor(second, Status::working));
    // Whatever the first client still reports leaves its job cancelled.
    QCoreApplication::processEvents();
    EXPECT_EQ(job(first).status, Status::cancelled);
    EXPECT_FALSE(job(first).error.has_value());
}

// A runtime that keeps the default SIGTERM handling still reads the cancel of its running
// job, every time, though its client is stopped and released right after.
TEST_F(GatewayJobsTest, EveryCancelOfARunningJobReachesARuntimeThatDiesOnTerm)
{
    installKimi(concat({ acpStartWithOption(), hangingTurn() }));
    start();
    constexpr int kJobs = 20;
    QList<QUuid> ids;
    for (int k = 0; k < kJobs; ++k)
        ids << create();
    for (int k = 0; k < kJobs; ++k) {
        ASSERT_TRUE(waitFor(ids[k], Status::working));
        ASSERT_TRUE(waitUntil(
            [&] { return methodsReceived().count(QStringLiteral("session/prompt")) == k + 1; }));
        ASSERT_EQ(call("POST", jobPath(ids[k], "/cancel"), "").status, 200);
    }
    waitUntil(
        [&] { return methodsReceived().count(QStringLiteral("session/cancel")) == kJobs; }, 30000);
    EXPECT_EQ(methodsReceived().count(QStringLiteral("session/cancel")), kJobs);
}

TEST_F(GatewayJobsTest, RevokingAKeyStopsItsRunningJobAndStartsAnotherKeys)
{
    installKimi(concat({ acpStartWithOption(), hangingTurn() }));
    start();
    const QUuid mine = create();
    const QUuid theirs = create(AgentProvider::kimi, kOtherSecret);
    ASSERT_TRUE(waitFor(mine, Status::working));
    controller->revokeSiteKey(keyID);
    EXPECT_TRUE(job(mine).id.isNull());
    EXPECT_EQ(job(theirs).status, Status::starting);
    EXPECT_TRUE(waitFor(theirs, Status::working));
    EXPECT_EQ(call("GET", "/v1/jobs").status, 401);
}

TEST_F(GatewayJobsTest, FailuresCarryTheRuntimesOwnText)
{
    // A start refused by the runtime; the next job then dies mid-turn.
    installKimi(steps(R"([
        {"expect": {"method": "initialize"}},
        {"reply": {"protocolVersion": 1, "agentCapabilities": {"loadSession": false}}},
        {"expect": {"method": "session/new"}},
        {"replyError": {"code": -32000, "message": "Kimi is not signed in"}}
    ])"));
    start();
    const QUuid refused = create();
    ASSERT_TRUE(waitFor(refused, Status::failed));
    EXPECT_TRUE(job(refused).error->contains(QStringLiteral("Kimi is not signed in")))
        << job(refused).error->toStdString();
    EXPECT_FALSE(job(refused).sessionID.has_value());
    EXPECT_EQ(job(refused).events.last().message, *job(refused).error);

    installKimi(concat({ acpStartWithOption(), steps(R"([
        {"expect": {"method": "session/prompt"}},
        {"stderr": "out of memory\n"},
        {"exit": 3}
    ])") }));
    const QUuid dying = create();
    ASSERT_TRUE(waitFor(dying, Status::failed));
    EXPECT_FALSE(job(dying).error->isEmpty());
    EXPECT_EQ(job(dying).events.last().type, QStringLiteral("failed"));
    EXPECT_EQ(job(dying).events.last().message, *job(dying).error);
}

TEST_F(GatewayJobsTest, AnUnavailableProviderFailsWithItsHintAndTheNextStartsAtOnce)
{
    installKimi(concat({ acpStartWithOption(), hangingTurn() }));
    start();
    const QUuid running = create();
    // Two more kimi jobs wait; then kimi goes away.
    const QUuid queued = create(AgentProvider::kimi, kOtherSecret);
    const QUuid after = create(AgentProvider::kimi, kOtherSecret);
    ASSERT_TRUE(waitFor(running, Status::working));
    unavailable.insert(AgentProvider::kimi);
    EXPECT_EQ(call("POST", jobPath(running, "/cancel"), "").status, 200);
    const QString hint
        = agents::ProviderConnectorRegistry::connector(AgentProvider::kimi).setupHint;
    EXPECT_EQ(job(queued).status, Status::failed);
    EXPECT_EQ(job(queued).error, hint);
    EXPECT_EQ(job(after).status, Status::failed);
    EXPECT_FALSE(controller->jobs().isEmpty());
}

TEST_F(GatewayJobsTest, WithTheGatewayOffQueuedJobsStayQueued)
{
    writeConfiguration(false);
    const QUuid id = QUuid::createUuid();
    const QJsonObject queued = storedQueuedJob(id, keyID, kJobsStart);
    writeFile(
        store.path(PersonalGatewayStore::kJobsFile), QJsonDocument(QJsonArray { queued }).toJson());
    installKimi(concat({ acpStartWithOption(), hangingTurn() }));
    start(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(job(id).status, Status::queued);
    EXPECT_FALSE(QFile::exists(recordPath));
}

// Pruning takes the cancelled running job when 100 other jobs are unfinished; the next
// queued job must still start.
TEST_F(GatewayJobsTest, ACancelWhoseJobWasPrunedStillStartsTheNext)
{
    writeConfiguration();
    QJsonArray jobs;
    const QUuid first = QUuid::createUuid();
    jobs.append(storedQueuedJob(first, keyID, kJobsStart));
    QList<QUuid> others;
    for (int i = 0; i < 100; ++i) {
        others.append(QUuid::createUuid());
        jobs.append(storedQueuedJob(others.last(), otherKeyID, kJobsStart.addSecs(i + 1)));
    }
    writeFile(store.path(PersonalGatewayStore::kJobsFile), QJsonDocument(jobs).toJson());
    installKimi(concat({ acpStartWithOption(), hangingTurn() }));
    start();
    ASSERT_TRUE(waitFor(first, Status::working));
    const RawReply reply = call("POST", jobPath(first, "/cancel"), "");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.errorCode(), QStringLiteral("persistence_error"));
    EXPECT_EQ(errorMessage(reply), QStringLiteral("The cancelled job could not be read back."));
    EXPECT_TRUE(job(first).id.isNull());
    EXPECT_EQ(job(others.first()).status, Status::starting);
}

TEST_F(GatewayJobsTest, OutputStopsAtTwoMillionCharactersCountingAnEmojiAsOne)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QJsonArray turn { QJsonObject {
        { "expect", QJsonObject { { "method", "session/prompt" } } }, { "name", "prompt" } } };
    turn.append(QJsonObject {
        { "repeat", 19 }, { "steps", QJsonArray { acpAnswerChunk(QString(100000, 'a')) } } });
    turn.append(acpAnswerChunk(emoji + QString(99997, 'a'))); // 1,999,998
    turn.append(acpAnswerChunk(QStringLiteral("e"))); // 1,999,999
    turn.append(acpAnswerChunk(QStringLiteral("\u0301"))); // extends the "e"
    turn.append(acpAnswerChunk(emoji + emoji + emoji)); // one more fits
    turn.append(acpAnswerChunk(QStringLiteral("more")));
    turn.append(acpEndTurn());
    installKimi(concat({ acpStartWithOption(), turn }));
    start();
    const QUuid id = create();
    ASSERT_TRUE(waitFor(id, Status::completed, 20000));
    const QString expected
        = QString(1900000, 'a') + emoji + QString(99997, 'a') + QStringLiteral("e\u0301") + emoji;
    const QString output = job(id).output;
    EXPECT_EQ(output.size(), expected.size());
    EXPECT_TRUE(output == expected);
}

namespace {

// A client driven by the test: it records what it is told and keeps its completions.
class ManualClient final : public agents::AgentClient
{
public:
    static inline QStringList calls;
    static inline std::shared_ptr<ManualClient> last;

    model::AgentProvider provider() const override { return AgentProvider::kimi; }
    void start(const std::optional<QString> &, agents::StartCompletion completion) override
    {
        calls << QStringLiteral("start");
        started = std::move(completion);
    }
    void sendPrompt(const QString &, agents::PromptCompletion completion) override
    {
        calls << QStringLiteral("prompt");
        prompted = std::move(completion);
    }
    void cancel() override { calls << QStringLiteral("cancel"); }
    void respondToPermission(qint64 id, const QString &option) override
    {
        calls << QStringLiteral("respond %1 %2").arg(id).arg(option);
    }
    void stop() override { calls << QStringLiteral("stop"); }

    agents::StartCompletion started;
    agents::PromptCompletion prompted;
};

const agents::ProviderConnector &manualConnector(AgentProvider provider)
{
    static agents::ProviderConnector connector = [] {
        agents::ProviderConnector entry
            = agents::ProviderConnectorRegistry::connector(AgentProvider::kimi);
        entry.isAvailable = [](const agents::ProviderConnectorContext &) { return true; };
        entry.makeClient = [](const agents::ProviderConnectorContext &) {
            ManualClient::last = std::make_shared<ManualClient>();
            return std::shared_ptr<agents::AgentClient>(ManualClient::last);
        };
        return entry;
    }();
    Q_UNUSED(provider)
    return connector;
}

} // namespace

// A job cancelled while it waits for approval: the turn is cancelled before the client
// stops, and a successful completion arriving afterwards leaves the job cancelled.
TEST_F(GatewayJobsTest, ALateCompletionLeavesACancelledJobCancelled)
{
    writeConfiguration();
    ManualClient::calls.clear();
    PersonalGatewayController::Options options;
    options.clock = clock;
    options.connectors = manualConnector;
    controller = std::make_unique<PersonalGatewayController>(store, options);
    controller->activate([this] {
        engine::PersonalGatewayRuntimeContext context;
        context.workspaces = { workspace };
        return context;
    });
    ASSERT_TRUE(waitUntil(
        [&] { return controller->serverState().kind == PersonalGatewayServerState::listening; }));
    const QUuid id = create();
    const std::shared_ptr<ManualClient> client = ManualClient::last;
    ASSERT_TRUE(client && client->started);
    client->started(agents::AgentStartResult { QStringLiteral("S9"), false });
    ASSERT_TRUE(waitFor(id, Status::working));
    ASSERT_TRUE(client->prompted);
    client->onPermissionRequest(
        model::PermissionRequest { 7, QStringLiteral("Edit"), QStringLiteral("main.c"),
            { { QStringLiteral("a"), QStringLiteral("Allow"), QStringLiteral("allow_once") } } });
    ASSERT_TRUE(waitFor(id, Status::waitingForApproval));

    const RawReply cancelled = call("POST", jobPath(id, "/cancel"), "");
    EXPECT_EQ(cancelled.status, 200);
    EXPECT_FALSE(cancelled.json().contains("pending_approval"));
    EXPECT_TRUE(cancelled.json().contains("finished_at"));
    EXPECT_EQ(ManualClient::calls, (QStringList { "start", "prompt", "cancel", "stop" }));

    client->prompted(QJsonObject { { "stopReason", "end_turn" } });
    client->onUnexpectedTermination(QStringLiteral("gone"));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(job(id).status, Status::cancelled);
    EXPECT_FALSE(job(id).error.has_value());
    EXPECT_EQ(job(id).events.last().type, QStringLiteral("cancelled"));
}
