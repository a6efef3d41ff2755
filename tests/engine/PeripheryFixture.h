/*
 * Starts an app model whose prompt pipeline is replaced by a recorder, for tests of the engine
 * parts around the pipeline. The fixture and the recorder share one PipelineRecord: the model's
 * calls are written into it, and the answers a test puts there are read back at the moment of each
 * call. The clock is a fake one held by the fixture. Small helpers build chat entries and
 * workspaces with predictable content.
 */
#pragma once

#include "EngineFixture.h"

#include "engine/TurnPipelineShare.h"

#include "model/ChatEntry.h"
#include "model/Uuid.h"

#include "platform/Clock.h"

#include <QSet>

#include <functional>
#include <memory>

namespace kestrove::engine::testing {

using kestrove::testing::readFile;
using kestrove::testing::waitUntil;

// What the stand-in pipeline saw and what it answers.
struct PipelineRecord
{
    struct Sent
    {
        QString text;
        QList<model::ChatAttachment> attachments;
        ThreadExecutionKey key;
    };
    QList<Sent> sent;
    // Empty at first, so no provider is available until a test adds it.
    QSet<model::AgentProvider> available;
    int clientStarts = 0;
    QList<ThreadExecutionKey> resets;
    // Receives the callback for a ready client and decides when, or whether, to run it. When
    // unset, a start is counted but the callback is never run, as with a client that does not get
    // ready.
    std::function<void(const ThreadExecutionKey &, std::function<void()>)> onStartClient;
};

// Takes the prompt pipeline's place: records the turns handed to it and answers
// availability from a fixed set.
class RecordingPipeline : public TurnPipelineShare
{
public:
    explicit RecordingPipeline(std::shared_ptr<PipelineRecord> record)
        : m_record(std::move(record))
    {
    }

    void sendNow(const QString &text, const QList<model::ChatAttachment> &attachments,
        const ThreadExecutionKey &key) override
    {
        m_record->sent.append({ text, attachments, key });
    }
    bool providerAvailable(model::AgentProvider provider) const override
    {
        return m_record->available.contains(provider);
    }
    void startClient(model::AgentProvider, const ThreadExecutionKey &key,
        const std::optional<QUuid> &, int, std::function<void()> afterReady) override
    {
        ++m_record->clientStarts;
        if (m_record->onStartClient)
            m_record->onStartClient(key, std::move(afterReady));
    }

    // Notes the key only; nothing is actually reset here.
    void connectionWillReset(const ThreadExecutionKey &key) override
    {
        m_record->resets.append(key);
    }

private:
    std::shared_ptr<PipelineRecord> m_record;
};

class PeripheryFixture : public EngineFixture
{
protected:
    AppModelEnvironment peripheryEnvironment()
    {
        AppModelEnvironment env = environment();
        env.clock = m_clock;
        // Copied to a local so that the lambda holds its own share of the record instead of a
        // pointer to the fixture.
        auto record = m_pipeline;
        env.turnPipeline
            = [record](AppModel &) { return std::make_unique<RecordingPipeline>(record); };
        return env;
    }

    AppModel &startPeriphery() { return start(peripheryEnvironment()); }

    static model::ChatEntry entry(model::ChatEntryKind kind, const QString &text)
    {
        model::ChatEntry e;
        e.id = model::uuidText(model::newUuid());
        e.kind = kind;
        e.text = text;
        // The same fixed time for each entry, so entries differ by id but cannot be put in order
        // by time.
        e.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        return e;
    }

    const model::Workspace &workspaceWithID(AppModel &model, const QUuid &id)
    {
        for (const auto &workspace : model.workspaces()) {
            if (workspace.id == id)
                return workspace;
        }
        // A reference has to be returned even when the id is unknown. ADD_FAILURE marks the test
        // as failed without leaving the function, so the caller goes on with this empty workspace.
        static model::Workspace none;
        ADD_FAILURE() << "no workspace " << id.toString().toStdString();
        return none;
    }

    // A General workspace (at the store's path) with `threads` threads.
    model::Workspace makeGeneral(int threads)
    {
        model::Workspace general
            = model::Workspace::create(model::WorkspaceStore::generalWorkspacePath());
        // Whatever threads create() supplies are dropped, so the count is exact: 2 gives "chat 0"
        // and "chat 1", and 0 gives none.
        general.threads.clear();
        for (int i = 0; i < threads; ++i)
            general.threads.append(
                model::ChatThread::create(QStringLiteral("chat ") + QString::number(i)));
        return general;
    }

    std::shared_ptr<platform::FakeClock> m_clock = std::make_shared<platform::FakeClock>();
    // Exists before the model does, so tests can fill in answers ahead of startPeriphery().
    std::shared_ptr<PipelineRecord> m_pipeline = std::make_shared<PipelineRecord>();
};

} // namespace kestrove::engine::testing
