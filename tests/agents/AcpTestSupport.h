#pragma once

// A fake ACP agent built from the scripted peer, and a recorder of everything an
// ACPClient hands to its owner.

#include "agents/ACPClient.h"
#include "platform/MainThread.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kestrove::testing {

// Parses a JSON array written as text (scripts read far better that way), after replacing
// each "@KEY@" of `vars`.
inline QJsonArray scriptFrom(QString text, const QMap<QString, QString> &vars = {})
{
    for (auto it = vars.begin(); it != vars.end(); ++it)
        text.replace(QLatin1Char('@') + it.key() + QLatin1Char('@'), it.value());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.array();
}

// initialize (with loadSession), then session/new answered with session "S1".
inline QJsonArray newSessionHandshake()
{
    return scriptFrom(QStringLiteral(R"([
        {"expect": {"method": "initialize"}},
        {"reply": {"protocolVersion": 1, "agentCapabilities": {"loadSession": true}}},
        {"expect": {"method": "session/new"}},
        {"reply": {"sessionId": "S1"}}
    ])"));
}

// Everything the owner receives, in order, checked to arrive on the main thread.
struct ClientRecorder
{
    QStringList events;
    QList<QJsonObject> updates;
    QList<model::PermissionRequest> permissions;
    QList<QList<model::ProviderModelOption>> modelLists;
    QStringList logs;
    QStringList terminations;
    std::optional<agents::StartResult> started;
    QList<agents::PromptResult> prompts;
    bool offMainThread = false;

    void note(const QString &event)
    {
        if (!platform::isMainThread())
            offMainThread = true;
        events << event;
    }

    void attach(agents::ACPClient &client)
    {
        client.onSessionUpdate = [this](const agents::SessionUpdate &update) {
            note(QStringLiteral("update:")
                + update.value(QStringLiteral("sessionUpdate")).toString());
            updates << update;
        };
        client.onPermissionRequest = [this](const model::PermissionRequest &request) {
            note(QStringLiteral("permission:") + QString::number(request.id));
            permissions << request;
        };
        client.onLog = [this](const QString &text) {
            note(QStringLiteral("log"));
            logs << text;
        };
        client.onReplayStarted = [this] { note(QStringLiteral("replayStarted")); };
        client.onReplayFailed = [this] { note(QStringLiteral("replayFailed")); };
        client.onUnexpectedTermination = [this](const QString &text) {
            note(QStringLiteral("terminated"));
            terminations << text;
        };
        client.onModelOptionsUpdate = [this](const QList<model::ProviderModelOption> &models) {
            note(QStringLiteral("models"));
            modelLists << models;
        };
    }

    agents::StartCompletion startCompletion()
    {
        return [this](const agents::StartResult &result) {
            note(result.succeeded() ? QStringLiteral("start:ok") : QStringLiteral("start:failed"));
            started = result;
        };
    }

    agents::PromptCompletion promptCompletion()
    {
        return [this](const agents::PromptResult &result) {
            note(
                result.succeeded() ? QStringLiteral("prompt:ok") : QStringLiteral("prompt:failed"));
            prompts << result;
        };
    }
};

// A temporary folder with a project inside it and a fake agent to run there.
class FakeAgentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_project = m_dir.filePath(QStringLiteral("project"));
        QDir().mkpath(m_project);
        m_record = m_dir.filePath(QStringLiteral("record.jsonl"));
    }

    void TearDown() override
    {
        // Completions the client posted while it went away still run while the recorder
        // they point to exists.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    agents::ACPClient::Configuration configuration(
        const QJsonArray &script, model::AgentProvider provider = model::AgentProvider::grok)
    {
        agents::ACPClient::Configuration config;
        config.provider = provider;
        config.executable = makeScriptedPeer(
            m_dir.filePath(QStringLiteral("bin")), QStringLiteral("fake-agent"), script, m_record);
        config.workspacePath = m_project;
        config.processArguments = { QStringLiteral("agent"), QStringLiteral("stdio") };
        config.processEnvironment = QProcessEnvironment::systemEnvironment();
        config.runtimeName = QStringLiteral("Grok");
        return config;
    }

    std::unique_ptr<agents::ACPClient> makeClient(const agents::ACPClient::Configuration &config)
    {
        auto client = std::make_unique<agents::ACPClient>(config);
        m_recorder.attach(*client);
        return client;
    }

    // Starts and waits for the start completion.
    void startAndWait(
        agents::ACPClient &client, const std::optional<QString> &existing = std::nullopt)
    {
        client.start(existing, m_recorder.startCompletion());
        ASSERT_TRUE(waitUntil([&] { return m_recorder.started.has_value(); }, 15000));
    }

    // A started client whose runtime has received a prompt ("long") that it leaves open;
    // null (and a failure) when that did not happen.
    std::unique_ptr<agents::ACPClient> clientInALongTurn(
        const agents::ACPClient::Configuration &config)
    {
        auto client = makeClient(config);
        startAndWait(*client);
        const qsizetype before = receivedWithMethod(QStringLiteral("session/prompt")).size();
        client->sendPrompt(QStringLiteral("long"), m_recorder.promptCompletion());
        if (!waitUntil([&] {
                return receivedWithMethod(QStringLiteral("session/prompt")).size() > before;
            })) {
            ADD_FAILURE() << "the runtime never got the prompt";
            return nullptr;
        }
        return client;
    }

    void promptAndWait(agents::ACPClient &client, const QString &text = QStringLiteral("hello"))
    {
        const qsizetype before = m_recorder.prompts.size();
        client.sendPrompt(text, m_recorder.promptCompletion());
        ASSERT_TRUE(waitUntil([&] { return m_recorder.prompts.size() > before; }, 15000));
    }

    // The messages the fake agent received, in order.
    QList<QJsonObject> received() const { return readPeerRecord(m_record).received; }

    QList<QJsonObject> receivedWithMethod(const QString &method) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &message : received()) {
            if (message.value(QStringLiteral("method")).toString() == method)
                found << message;
        }
        return found;
    }

    // The reply the client sent to the agent's request `id`.
    QJsonObject replyTo(qint64 id) const
    {
        for (const QJsonObject &message : received()) {
            if (!message.contains(QStringLiteral("method"))
                && message.value(QStringLiteral("id")).toInteger(-1) == id)
                return message;
        }
        return {};
    }

    QTemporaryDir m_dir;
    QString m_project;
    QString m_record;
    ClientRecorder m_recorder;
};

} // namespace kestrove::testing
