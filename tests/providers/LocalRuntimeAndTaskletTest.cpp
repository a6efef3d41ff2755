/*
 * Covers two settings of the provider setup: the local model server and the Tasklet webhook. A
 * local refresh reads the kind and address from the settings, asks the server for its models and
 * publishes a status and a model list that starts with the default entry. Saving a webhook goes to
 * the shared secret store and ends by updating the error message and the configured flag in the
 * model. Both finish later on the event loop, so the tests wait for a change in the model before
 * they compare.
 */
#include "ProvidersFixture.h"

#include "agents/TaskletConfiguration.h"
#include "agents/TaskletTestServer.h"

#include <gtest/gtest.h>

namespace kestrove::providers::testing {
namespace {

using kestrove::testing::FakeHttpRequest;
using kestrove::testing::FakeHttpResponse;
using kestrove::testing::FakeHttpServer;
using kestrove::testing::waitUntil;

class LocalRuntimeTest : public ProvidersFixture
{
protected:
    // Only writes the settings. Nothing is checked until a refresh is called, which lets a test
    // change them between two refreshes.
    void configure(const QString &kind, const QString &url)
    {
        m_defaults->setValue(agents::LocalRuntimeService::kindKey, kind);
        m_defaults->setValue(agents::LocalRuntimeService::baseURLKey, url);
    }

    static QStringList localModelLabels(const engine::AppModel &model)
    {
        QStringList labels;
        for (const auto &option : model.providerModelOptions().value(model::AgentProvider::local))
            labels.append(option.label);
        return labels;
    }

    // Returns an address that refuses connections: the system picks a free port for the probe,
    // which is closed again before the address is used.
    static QString closedPortURL()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1").arg(port);
    }
};

TEST_F(LocalRuntimeTest, FakeServersAnswerWithTheirModelsAfterTheDefault)
{
    engine::AppModel &model = startModel();
    // Each server knows one path and answers 404 to the rest, so getting a model list shows that
    // the kind led to the right path.
    FakeHttpServer ollama([](const FakeHttpRequest &request) {
        if (request.path == "/api/tags")
            return FakeHttpResponse { 200,
                R"({"models":[{"name":"qwen2.5-coder"},{"name":"llama3"}]})" };
        return FakeHttpResponse { 404, "{}" };
    });
    FakeHttpServer compatible([](const FakeHttpRequest &request) {
        if (request.path == "/v1/models")
            return FakeHttpResponse { 200, R"({"data":[{"id":"mistral-small"}]})" };
        return FakeHttpResponse { 404, "{}" };
    });

    struct Case
    {
        QString kind;
        QString url;
        QStringList labels;
    };
    // The first server lists qwen2.5-coder before llama3, but the expected labels are the other
    // way round: models are sorted after the default entry.
    const QList<Case> cases {
        { QStringLiteral("ollama"), ollama.baseUrl(), { "Default", "llama3", "qwen2.5-coder" } },
        { QStringLiteral("custom"), compatible.baseUrl(), { "Default", "mistral-small" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        configure(c.kind, c.url);
        m_setup->refreshLocalRuntime();
        // The checking state has to be set by the call itself. It also keeps the wait below from
        // accepting the ready state left by the previous case.
        EXPECT_TRUE(model.localRuntimeStatus().isChecking());
        ASSERT_TRUE(waitUntil([&] { return model.localRuntimeStatus().isReady(); }));
        EXPECT_EQ(localModelLabels(model), c.labels);
        EXPECT_EQ(model.providerModelOptions().value(model::AgentProvider::local).first().id,
            QStringLiteral("default"));
    }
}

TEST_F(LocalRuntimeTest, NoServerOrNoURLLeavesOnlyTheDefault)
{
    engine::AppModel &model = startModel();
    configure(QStringLiteral("ollama"), closedPortURL());
    m_setup->refreshLocalRuntime();
    ASSERT_TRUE(waitUntil([&] { return model.localRuntimeStatus().isUnavailable(); }));
    EXPECT_EQ(localModelLabels(model), QStringList { QStringLiteral("Default") });

    configure(QStringLiteral("custom"), QString());
    m_setup->refreshLocalRuntime();
    // An empty address is rejected within the call, so the message can be compared without
    // waiting.
    EXPECT_EQ(
        model.localRuntimeStatus().message(), QStringLiteral("Enter a valid local runtime URL."));
    EXPECT_EQ(localModelLabels(model), QStringList { QStringLiteral("Default") });
}

TEST_F(LocalRuntimeTest, TheLatestRefreshWinsOverAnOlderSlowerOne)
{
    engine::AppModel &model = startModel();
    auto slow = std::make_unique<FakeHttpServer>([](const FakeHttpRequest &) {
        FakeHttpResponse held;
        held.hold = true;
        return held;
    });
    FakeHttpServer fast([](const FakeHttpRequest &) {
        return FakeHttpResponse { 200, R"({"models":[{"name":"llama3"}]})" };
    });
    configure(QStringLiteral("ollama"), slow->baseUrl());
    m_setup->refreshLocalRuntime();
    // Changing the address before the first request has arrived would not guarantee two
    // overlapping refreshes.
    ASSERT_TRUE(waitUntil([&] { return slow->requests.size() == 1; }));
    configure(QStringLiteral("ollama"), fast.baseUrl());
    m_setup->refreshLocalRuntime();
    ASSERT_TRUE(waitUntil([&] { return model.localRuntimeStatus().isReady(); }));

    // The older probe answers last, with another model list; its answer is dropped.
    const auto held = slow->findChildren<QTcpSocket *>();
    ASSERT_EQ(held.size(), 1);
    // The old answer is valid and names a model that the fast server lacks, so accepting it by
    // mistake would show in the labels.
    const QByteArray body = R"({"models":[{"name":"old-model"}]})";
    held.first()->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    held.first()->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return slow->findChildren<QTcpSocket *>().isEmpty(); }));
    // A dropped answer leaves no change to wait for, so the loop is turned a fixed number of times
    // to let it be delivered.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(model.localRuntimeStatus().isReady());
    EXPECT_EQ(localModelLabels(model), (QStringList { "Default", "llama3" }));
}

class TaskletWebhookTest : public ProvidersFixture
{
};

TEST_F(TaskletWebhookTest, SavesThroughTheSecretStoreAndPublishesWhetherItIsValid)
{
    auto store = std::make_shared<platform::MemorySecretStore>();
    // The store is shared before the model starts, so nothing in this test reaches the real one.
    platform::SecretStore::setShared(store);
    engine::AppModel &model = startModel();
    // Reads the store directly, so what was saved is checked apart from what the model reports.
    const auto stored = [&] { return agents::TaskletConfiguration::loadWebhookURL(*store); };

    struct Case
    {
        QString value;
        bool configured;
        QString stored;
    };
    // The address is trimmed before it is saved. One that starts with http is stored but does not
    // count as configured, while the scheme may be in capitals. An empty value clears the setting.
    const QList<Case> cases {
        { QStringLiteral(" https://tasklet.example/hook/1 "), true,
            QStringLiteral("https://tasklet.example/hook/1") },
        { QStringLiteral("http://tasklet.example/hook/2"), false,
            QStringLiteral("http://tasklet.example/hook/2") },
        { QStringLiteral("HTTPS://tasklet.example/hook/3"), true,
            QStringLiteral("HTTPS://tasklet.example/hook/3") },
        { QString(), false, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // A finished save clears the error message, so an earlier message serves as the sign to
        // wait for. The configured flag would not do, as it need not change between cases.
        model.setErrorMessage(QStringLiteral("earlier"));
        m_setup->configureTaskletWebhookURL(c.value);
        ASSERT_TRUE(waitUntil([&] { return !model.errorMessage().has_value(); }));
        EXPECT_EQ(model.taskletConfigured(), c.configured);
        EXPECT_EQ(stored(), c.stored);
    }
    // The last case was empty, so its item must have been removed, not stored as an empty text.
    EXPECT_EQ(store->itemCount(), 0);

    m_setup->configureTaskletWebhookURL(QStringLiteral("https://tasklet.example/hook/4"));
    ASSERT_TRUE(waitUntil([&] { return model.taskletConfigured(); }));
    store->setFailWrites(true);
    // If this address were saved, the flag would turn false. After the failed write, both the flag
    // and the stored address must stay as they were.
    m_setup->configureTaskletWebhookURL(QStringLiteral("http://other.example/"));
    ASSERT_TRUE(waitUntil([&] { return model.errorMessage().has_value(); }));
    EXPECT_EQ(
        model.errorMessage(), QStringLiteral("Could not save the Tasklet webhook in Keychain."));
    EXPECT_TRUE(model.taskletConfigured());
    EXPECT_EQ(stored(), QStringLiteral("https://tasklet.example/hook/4"));
}

TEST_F(TaskletWebhookTest, ATaskletThreadDropsItsClient)
{
    storeWorkspaces({ makeWorkspace(QStringLiteral("app"), 1) });
    engine::AppModel &model = startModel();
    model.setActiveProvider(model::AgentProvider::tasklet);
    m_setup->configureTaskletWebhookURL(QStringLiteral("https://tasklet.example/hook"));
    ASSERT_TRUE(waitUntil([&] { return model.taskletConfigured(); }));
    // Saving a new webhook clears the provider of the active Tasklet thread.
    EXPECT_EQ(model.activeProvider(), std::nullopt);

    // The counterpart: a thread of another provider keeps it, even when the webhook is removed.
    model.setActiveProvider(model::AgentProvider::codex);
    m_setup->configureTaskletWebhookURL(QString());
    ASSERT_TRUE(waitUntil([&] { return !model.taskletConfigured(); }));
    EXPECT_EQ(model.activeProvider(), model::AgentProvider::codex);
}

} // namespace
} // namespace kestrove::providers::testing
