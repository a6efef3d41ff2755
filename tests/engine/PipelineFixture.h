/*
 * SetUp puts the settings, the secrets and a small repository in place, installAgent() turns a
 * provider into a scripted process, and start() builds the model on top and begins to collect
 * events and run states. Tests then wait for a run status and compare the collected states, or the
 * requests that the peer wrote to its record file. Values the pipeline takes as options, such as
 * the watchdog time, are read inside start() and must be set before it. TearDown takes everything
 * apart in a fixed order, because background jobs may still use the shared settings.
 */
#pragma once

// An application model with the prompt pipeline over a temporary Git project, fake agent
// runtimes built from the scripted peer and found through the connector registry, and a
// fake clock.

#include "engine/AppModel.h"
#include "engine/PromptPipeline.h"
#include "engine/ThreadExecutionRuntime.h"

#include "agents/ProviderConnectorRegistry.h"
#include "model/ProviderRegistry.h"
#include "model/WorkspaceStore.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "safety/Background.h"
#include "support/OfflineModelEnvironment.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the global namespace,
// where QString lives. With it, a failed comparison shows readable text instead of single
// characters.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kestrove::engine::testing {

using kestrove::testing::makeScriptedPeer;
using kestrove::testing::readPeerRecord;
using kestrove::testing::waitUntil;
using model::AgentProvider;
using model::RunRecordStatus;

// A JSON array written as text.
inline QJsonArray script(const char *text)
{
    // Malformed text marks the test as failed but does not stop it, and the caller gets an empty
    // array. Valid JSON that is not an array also gives an empty one, without a failure.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << text;
    return document.array();
}

using kestrove::testing::concat;

// The texts a fake runtime was sent, in order: the first text part of each request
// `method` ("session/prompt" with its "prompt" list, "turn/start" with its "input" list).
inline QStringList sentTexts(
    const kestrove::testing::PeerRecord &record, const QString &method, const QString &listKey)
{
    // A matching request without a text part adds an empty string, since Qt's JSON accessors
    // return empty values for missing ones. The list therefore has one item per matching request.
    QStringList texts;
    for (const auto &line : record.received) {
        if (line.value(QStringLiteral("method")).toString() == method)
            texts << line.value(QStringLiteral("params"))
                         .toObject()
                         .value(listKey)
                         .toArray()
                         .at(0)
                         .toObject()
                         .value(QStringLiteral("text"))
                         .toString();
    }
    return texts;
}

inline QStringList acpPromptTexts(const kestrove::testing::PeerRecord &record)
{
    return sentTexts(record, QStringLiteral("session/prompt"), QStringLiteral("prompt"));
}

inline QStringList codexTurnTexts(const kestrove::testing::PeerRecord &record)
{
    return sentTexts(record, QStringLiteral("turn/start"), QStringLiteral("input"));
}

// An ACP runtime's side of a start that opens session "S1".
inline QJsonArray acpNewSession()
{
    // The order is part of the script: each reply stands right after the request it answers.
    return script(R"([
        {"expect": {"method": "initialize"}},
        {"reply": {"protocolVersion": 1, "agentCapabilities": {"loadSession": false}}},
        {"expect": {"method": "session/new"}},
        {"reply": {"sessionId": "S1"}}
    ])");
}

// A Codex app server's side of a fresh client's handshake that opens thread "T1".
inline QJsonArray codexHandshake()
{
    // The ids are fixed, so the script fits only a client that has not sent anything yet.
    // "initialized" is a notification and has no id, which is why thread/start is 2 and not 3.
    return script(R"([
        {"expect": {"id": 1, "method": "initialize"}},
        {"reply": {"userAgent": "codex"}},
        {"expect": {"method": "initialized"}},
        {"expect": {"id": 2, "method": "thread/start"}},
        {"reply": {"thread": {"id": "T1"}}},
        {"expect": {"id": 3, "method": "account/rateLimits/read"}},
        {"reply": {"rateLimits": {"primary": {"usedPercent": 12, "resetsAt": 1800000000}}}}
    ])");
}

// The workspace and thread ids that come with the signal are not kept.
struct TaskEventRecord
{
    QString kind;
    QString message;
};

class PipelineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // An in-memory store keeps the tests away from the real secrets of the machine's user.
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        m_defaults
            = std::make_unique<platform::UserDefaults>(m_root.filePath(QStringLiteral("defaults")));
        // Hands out a bare pointer while the fixture stays the owner, so TearDown has to clear it
        // before m_defaults is destroyed.
        platform::UserDefaults::setShared(m_defaults.get());
        m_clock = std::make_shared<platform::FakeClock>(
            QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
        m_project = QDir::cleanPath(m_root.filePath(QStringLiteral("project")));
        QDir().mkpath(m_project);
        git({ QStringLiteral("init"), QStringLiteral("-q") });
        // Git refuses to commit without an identity, and a test machine may have none configured,
        // so it is set in this repository.
        git({ QStringLiteral("config"), QStringLiteral("user.email"),
            QStringLiteral("t@example.com") });
        git({ QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Test") });
        kestrove::testing::writeFile(m_project + QStringLiteral("/README.md"), "hello\n");
        git({ QStringLiteral("add"), QStringLiteral(".") });
        git({ QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
            QStringLiteral("first") });
        // Written after the commit, so the tests start with one uncommitted change in a tracked
        // file.
        kestrove::testing::writeFile(m_project + QStringLiteral("/README.md"), "hello, changed\n");
    }

    void TearDown() override
    {
        // The model goes first so that it hands out no more work; then both thread pools finish,
        // and the events they posted are delivered. The shared settings are cleared last, since
        // jobs that are still running may read them.
        m_model.reset();
        safety::safetyThreadPool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        platform::UserDefaults::setShared(nullptr);
    }

    void git(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_project);
        process.start(QStringLiteral("/usr/bin/git"), arguments);
        // False means a timeout after 20 seconds or a program that did not start. A failed
        // assertion leaves only this helper, so the caller carries on; when that happens within
        // SetUp, GoogleTest skips the test body.
        ASSERT_TRUE(process.waitForFinished(20000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    // Makes `provider` available, run by a scripted peer.
    QString installAgent(AgentProvider provider, const QJsonArray &steps)
    {
        const QString name = model::rawValue(provider);
        const QString record = m_root.filePath(name + QStringLiteral("-record.jsonl"));
        const QString path
            = makeScriptedPeer(m_root.filePath(QStringLiteral("bin-") + name), name, steps, record);
        // Points the provider's executable setting at the peer; the key is the provider's raw name
        // followed by "ExecutablePath".
        m_defaults->setValue(name + QStringLiteral("ExecutablePath"), path);
        m_records.insert(provider, record);
        m_enabled.insert(provider);
        return path;
    }

    kestrove::testing::PeerRecord record(AgentProvider provider)
    {
        // The file is read again on each call, so a later call also sees requests that arrived in
        // the meantime.
        return readPeerRecord(m_records.value(provider));
    }

    PromptPipeline::Options options()
    {
        PromptPipeline::Options options;
        // A provider that was not installed gets a copy of its real connector that reports itself
        // unavailable and makes no client, so an agent that happens to be on the machine is not
        // picked up. The function returns a reference, so the copies are kept in a member map;
        // inserting into a QMap leaves existing elements in place, and earlier references stay
        // valid.
        options.connectors = [this](AgentProvider provider) -> const agents::ProviderConnector & {
            if (m_enabled.contains(provider))
                return agents::ProviderConnectorRegistry::connector(provider);
            auto it = m_unavailable.find(provider);
            if (it == m_unavailable.end()) {
                agents::ProviderConnector stub
                    = agents::ProviderConnectorRegistry::connector(provider);
                stub.isAvailable = [](const agents::ProviderConnectorContext &) { return false; };
                stub.makeClient = [](const agents::ProviderConnectorContext &) {
                    return std::shared_ptr<agents::AgentClient>();
                };
                it = m_unavailable.insert(provider, stub);
            }
            return *it;
        };
        options.watchdogMs = m_watchdogMs;
        // Short delays, so that tests of retrying and saving do not have to wait long.
        options.retryDelayMs = 50;
        options.saveIntervalMs = 20;
        return options;
    }

    AppModel &start()
    {
        AppModelEnvironment env
            = kestrove::testing::offlineModelEnvironment(m_defaults.get(), m_clock);
        env.turnPipeline = [this](AppModel &model) -> std::unique_ptr<TurnPipelineShare> {
            auto pipeline = std::make_unique<PromptPipeline>(model, options());
            // The model owns the pipeline; this pointer is for the tests and ends with the model.
            // It must be set before the connect call below uses it.
            m_pipeline = pipeline.get();
            return pipeline;
        };
        env.personalGateway = m_personalGateway;
        m_model = std::make_unique<AppModel>(std::move(env));
        m_model->addWorkspace(m_project);
        // The model is the context object, so the connection ends with it and the lambda's use of
        // the fixture cannot outlast it.
        QObject::connect(m_pipeline, &PromptPipeline::taskEvent, m_model.get(),
            [this](const QString &kind, const QString &message, const QUuid &, const QUuid &) {
                m_events.append({ kind, message });
            });
        // Every state a run passes through, in order.
        QObject::connect(m_model.get(), &AppModel::threadChanged, m_model.get(), [this] {
            // Looks at the selected thread, whichever thread the signal was about, and at its last
            // run.
            const auto found = thread();
            if (!found || found->runs.isEmpty())
                return;
            const model::RunRecord &run = found->runs.last();
            const QString state = model::rawValue(run.status) + QStringLiteral(": ")
                + run.statusMessage.value_or(QString());
            // Repeats in a row are dropped, because a thread changes for many reasons while its
            // run stays the same: A, A, B, A is kept as A, B, A. A run without a message is
            // written as its status followed by a colon and a space.
            if (m_runStates.isEmpty() || m_runStates.last() != state)
                m_runStates.append(state);
        });
        return *m_model;
    }

    // Requires a selected thread, as the optional is read without a check; thread() below gives
    // nullopt in that case instead.
    ThreadExecutionKey key() const { return *m_model->selectedKey(); }
    std::optional<model::ChatThread> thread() const
    {
        const auto k = m_model->selectedKey();
        return k ? m_model->thread(*k) : std::nullopt;
    }
    // Requires a selected thread with at least one run. The result is a copy and does not follow
    // later changes.
    model::RunRecord lastRun() const { return thread()->runs.last(); }
    ThreadExecutionRuntime *runtime() const { return m_model->existingExecution(key()); }

    bool waitForRun(RunRecordStatus status, int timeoutMs = 10000)
    {
        return waitUntil(
            [&] {
                // Fetched again at each check, because thread() returns a copy. Only the last run
                // counts, and a status that passes quickly may be missed here; m_runStates is the
                // place to look for such states.
                const auto t = thread();
                return t && !t->runs.isEmpty() && t->runs.last().status == status;
            },
            timeoutMs);
    }

    QList<model::ChatEntry> entriesOf(model::ChatEntryKind kind) const
    {
        QList<model::ChatEntry> found;
        // Kept in a local variable so that the copy lives as long as the loop runs over its
        // entries.
        const auto current = thread();
        for (const auto &entry : current->entries) {
            if (entry.kind == kind)
                found.append(entry);
        }
        return found;
    }

    QStringList receivedMethods(AgentProvider provider)
    {
        QStringList methods;
        // Messages without a method, such as replies, add an empty string, so the list stays in
        // step with the received lines.
        for (const auto &line : record(provider).received)
            methods << line.value(QStringLiteral("method")).toString();
        return methods;
    }

    // Declared first and therefore destroyed last, so the directory outlasts the members that use
    // files in it.
    QTemporaryDir m_root;
    QString m_project;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::shared_ptr<platform::FakeClock> m_clock;
    std::unique_ptr<AppModel> m_model;
    PromptPipeline *m_pipeline = nullptr;
    QSet<AgentProvider> m_enabled;
    QMap<AgentProvider, agents::ProviderConnector> m_unavailable;
    QMap<AgentProvider, QString> m_records;
    QList<TaskEventRecord> m_events;
    QStringList m_runStates;
    // Thirty seconds, longer than the ten that waitForRun() waits by default, so the watchdog does
    // not step in during an ordinary wait. Tests that want it to fire lower this before start().
    int m_watchdogMs = 30000;
    // Builds the model's Personal Gateway; an inert one when unset.
    std::function<std::unique_ptr<PersonalGatewayShare>(AppModel &)> m_personalGateway;
};

} // namespace kestrove::engine::testing
