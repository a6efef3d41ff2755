// A gateway job and a conversation turn at once, in the real application model with its
// real prompt pipeline: each on its own fake runtime, neither disturbing the other.
#include "RawClient.h"

#include "engine/PipelineFixture.h"
#include "support/AcpScriptSteps.h"

#include "gateway/PersonalGatewayController.h"
#include "gateway/PersonalGatewaySecret.h"
#include "model/DateCoding.h"
#include "model/Uuid.h"

using namespace kestrove;
using namespace kestrove::engine;
using namespace kestrove::engine::testing;
using kestrove::gateway::PersonalGatewayController;
using kestrove::gateway::PersonalGatewayJobStatus;
using kestrove::gateway::PersonalGatewaySecret;
using kestrove::gateway::PersonalGatewayServerState;
using kestrove::gateway::PersonalGatewayStore;

namespace {

// Only the hash of this goes into the configuration; the plain text is used once, in the
// Authorization header of the job request.
const QString kSecret = QStringLiteral("ksv_beside-test-secret");

// One turn of a fake runtime: it waits for a prompt, answers with a single chunk and ends the
// turn.
QJsonArray turnAnswering(const char *text)
{
    using namespace kestrove::testing;
    return { acpExpectPrompt(), acpAnswerChunk(QString::fromUtf8(text)), acpEndTurn() };
}

} // namespace

class GatewayBesideConversationTest : public PipelineFixture
{
};

TEST_F(GatewayBesideConversationTest, AJobAndAConversationTurnRunAtOnceOnSeparateRuntimes)
{
    // The two runtimes answer with different texts, so an answer that reached the wrong side would
    // be noticed.
    installAgent(
        AgentProvider::grok, concat({ acpNewSession(), turnAnswering("conversation answer") }));
    installAgent(AgentProvider::kimi,
        concat({ kestrove::testing::acpStartWithOption(), turnAnswering("job answer") }));

    const PersonalGatewayStore store(m_root.filePath(QStringLiteral("gateway")));
    // The key allows just this project and just kimi. The path is stored in its canonical form.
    const QJsonObject key {
        { "id", model::uuidText(QUuid::createUuid()) },
        { "name", "Shop" },
        { "secretHash", PersonalGatewaySecret::hash(kSecret) },
        { "allowedWorkspacePaths", QJsonArray { gateway::canonicalWorkspacePath(m_project) } },
        { "allowedProviders", QJsonArray { "kimi" } },
        { "maximumPermissionMode", "ask" },
        { "createdAt", model::toIso8601(m_clock->now()) },
    };
    // The file must be there before start, which builds the gateway from this store. Port 0 lets
    // the system choose, so parallel runs do not collide.
    kestrove::testing::writeFile(store.path(PersonalGatewayStore::kConfigurationFile),
        QJsonDocument(QJsonObject { { "enabled", true }, { "listenMode", "localhost" },
                          { "port", 0 }, { "siteKeys", QJsonArray { key } } })
            .toJson());
    PersonalGatewayController *gateway = nullptr;
    // The model owns the controller; the raw pointer is only borrowed and is valid as long as the
    // model lives. The lambda captures locals by reference, so it must run while this test is on
    // the stack.
    m_personalGateway = [&](AppModel &) -> std::unique_ptr<PersonalGatewayShare> {
        PersonalGatewayController::Options options;
        options.clock = m_clock;
        auto made = std::make_unique<PersonalGatewayController>(store, options);
        gateway = made.get();
        return made;
    };
    AppModel &model = start();
    ASSERT_NE(gateway, nullptr);
    // The real port is known only once the gateway listens.
    ASSERT_TRUE(waitUntil(
        [&] { return gateway->serverState().kind == PersonalGatewayServerState::listening; }));
    // A job names its project by id, not by path, so the id the model gave the workspace is looked
    // up first.
    QUuid project;
    for (const model::Workspace &workspace : model.gatewayContext().workspaces) {
        if (workspace.path == m_project)
            project = workspace.id;
    }
    ASSERT_FALSE(project.isNull());

    // Nothing waits for this turn before the job is posted, which is what lets the two overlap.
    m_pipeline->send(QStringLiteral("Hello"));
    const QByteArray body = R"({"project": ")" + model::uuidText(project).toLower().toUtf8()
        + R"(", "provider": "kimi", "prompt": "Fix it"})";
    kestrove::testing::RawReply reply;
    const quint16 port = gateway->server().listeningPort();
    // The lambda fills reply by reference and it is read right afterwards, so the exchange has to
    // be finished when runBeside returns.
    kestrove::testing::runBeside([&] {
        reply = kestrove::testing::exchange(port,
            "POST /v1/jobs HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kSecret.toUtf8()
                + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    });
    // 202 means the job was accepted, not done. The reply gives the id by which it is followed
    // below.
    ASSERT_EQ(reply.status, 202) << reply.body.toStdString();
    const QUuid id = QUuid::fromString(reply.json()["id"].toString());

    ASSERT_TRUE(waitForRun(RunRecordStatus::completed, 15000));
    // An unknown job and one in any other state both count as not yet, so a failed job shows up as
    // a timeout after 15 seconds.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto &job : gateway->jobs()) {
                if (job.id == id)
                    return job.status == PersonalGatewayJobStatus::completed;
            }
            return false;
        },
        15000));
    for (const auto &job : gateway->jobs()) {
        if (job.id == id) {
            EXPECT_EQ(job.output, QStringLiteral("job answer"));
        }
    }
    const auto answers = entriesOf(model::ChatEntryKind::assistant);
    ASSERT_FALSE(answers.isEmpty());
    EXPECT_EQ(answers.last().text, QStringLiteral("conversation answer"));
    // Each runtime got its own prompt only.
    EXPECT_EQ(acpPromptTexts(record(AgentProvider::kimi)), QStringList { "Fix it" });
    // One prompt in all, and without the job's text, shows that the job did not leak into the
    // conversation.
    EXPECT_EQ(acpPromptTexts(record(AgentProvider::grok)).size(), 1);
    EXPECT_FALSE(
        acpPromptTexts(record(AgentProvider::grok)).first().contains(QStringLiteral("Fix it")));
}
