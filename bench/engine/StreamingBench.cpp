// A fake agent streams 20,000 answer chunks as fast as it can into a thread that already
// holds 10,000 entries. Reports the chunks per second end to end, the main-thread time the
// engine spends on each chunk (median and 99th percentile), and the saves of the workspace
// list made meanwhile with their main-thread cost.
#include "engine/AppModel.h"
#include "engine/PromptPipeline.h"
#include "engine/ThreadExecutionRuntime.h"

#include "agents/ProviderConnectorRegistry.h"
#include "model/Uuid.h"
#include "model/WorkspaceStore.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace kestrove;

// Used both as the peer's repeat count and to size the timing buffer, so the two change together.
constexpr int kChunks = 20000;
constexpr int kExistingEntries = 10000;

// Text that does not parse gives a null document and so an empty object. A typo in one of the raw
// strings below therefore shows up as an empty script step, not as an error here.
QJsonObject object(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Writes two files into dir, the JSON script and a shell wrapper that runs the scripted peer on
// it, and returns the wrapper's path for use as the agent executable. The steps follow the order
// of the conversation: initialize, a new session, the prompt, the streamed chunks, then the
// prompt's result, which ends the turn.
QString makePeer(const QString &dir)
{
    QJsonArray script;
    script.append(object(R"({"expect": {"method": "initialize"}})"));
    script.append(object(
        R"({"reply": {"protocolVersion": 1, "agentCapabilities": {"loadSession": false}}})"));
    script.append(object(R"({"expect": {"method": "session/new"}})"));
    script.append(object(R"({"reply": {"sessionId": "S1"}})"));
    // The name is what ${prompt.id} in the last step refers to, so the final result can carry the
    // id of this request.
    script.append(object(R"({"expect": {"method": "session/prompt"}, "name": "prompt"})"));
    QJsonObject repeat
        = object(R"({"steps": [{"send": {"jsonrpc": "2.0", "method": "session/update",
        "params": {"sessionId": "S1", "update": {"sessionUpdate": "agent_message_chunk",
        "content": {"type": "text", "text": "token ${i} "}}}}}]})");
    // Added after parsing because a raw string literal cannot take the value of the constant.
    repeat.insert(QStringLiteral("repeat"), kChunks);
    script.append(repeat);
    script.append(object(
        R"({"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}})"));

    QDir().mkpath(dir);
    const QString scriptPath = dir + QStringLiteral("/grok.script.json");
    QFile scriptFile(scriptPath);
    scriptFile.open(QIODevice::WriteOnly);
    scriptFile.write(QJsonDocument(script).toJson(QJsonDocument::Compact));
    scriptFile.close();
    const QString exe = dir + QStringLiteral("/grok");
    QFile file(exe);
    file.open(QIODevice::WriteOnly);
    // exec replaces the shell with python3, so the process the engine started is the peer itself,
    // with the same pipes. "$@" passes on whatever arguments the engine adds. The paths stand in
    // single quotes, so neither may contain one.
    file.write("#!/bin/sh\nexec /usr/bin/python3 '" KESTROVE_FIXTURES_DIR
               "/scripted_peer.py' --script '"
        + scriptPath.toUtf8() + "' \"$@\"\n");
    // Closed before anything runs it: Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return exe;
}

double percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return double(values[index]);
}

void BM_StreamIntoLargeThread(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir root;
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        platform::UserDefaults defaults(root.filePath(QStringLiteral("defaults")));
        // Lends out a pointer to a local, so it has to be cleared again before this iteration's
        // scope ends.
        platform::UserDefaults::setShared(&defaults);
        defaults.setValue(
            QStringLiteral("grokExecutablePath"), makePeer(root.filePath(QStringLiteral("bin"))));
        const QString project = QDir::cleanPath(root.filePath(QStringLiteral("project")));
        QDir().mkpath(project);

        // The stored list: one project whose thread already holds 10,000 entries.
        model::Workspace workspace = model::Workspace::create(project);
        // A reference into the workspace's own list: entries appended through it land in the
        // workspace that is saved below. first() needs the new workspace to hold a thread already.
        model::ChatThread &thread = workspace.threads.first();
        const QDateTime at = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < kExistingEntries; ++i) {
            model::ChatEntry entry;
            entry.id = model::uuidText(QUuid::createUuid());
            entry.kind = i % 2 ? model::ChatEntryKind::assistant : model::ChatEntryKind::user;
            entry.text
                = QStringLiteral("An earlier message of this long conversation, number %1.").arg(i);
            entry.createdAt = at;
            thread.entries.append(entry);
        }
        {
            // The inner block destroys this store before the model is built over the same
            // defaults.
            model::WorkspaceStore store(defaults);
            store.save({ workspace });
        }
        defaults.setValue(QStringLiteral("selectedWorkspace.v1"), model::uuidText(workspace.id));
        defaults.setValue(QStringLiteral("selectedThread.v1"), model::uuidText(thread.id));

        engine::AppModelEnvironment env;
        env.defaults = &defaults;
        env.gitSnapshot
            = [](const QString &) { return model::GitWorkspaceSnapshot::unavailable(); };
        // The fake runtime streams turns; it is not asked for its model list.
        env.grokModelsExecutable
            = [](const std::optional<QString> &) { return std::optional<QString>(); };
        // Borrowed: the factory below sets it while handing ownership to the model, so it must not
        // be used after model.reset().
        engine::PromptPipeline *pipeline = nullptr;
        env.turnPipeline
            = [&pipeline](engine::AppModel &model) -> std::unique_ptr<engine::TurnPipelineShare> {
            engine::PromptPipeline::Options options;
            options.connectors
                = [](model::AgentProvider provider) -> const agents::ProviderConnector & {
                return agents::ProviderConnectorRegistry::connector(provider);
            };
            auto made = std::make_unique<engine::PromptPipeline>(model, options);
            pipeline = made.get();
            return made;
        };
        auto model = std::make_unique<engine::AppModel>(std::move(env));
        model->setRoutingMode(model::ProviderRoutingMode::grok);
        const auto key = *model->selectedKey();

        std::vector<qint64> chunkNanoseconds;
        // Room for every scripted chunk and a few more, so that growing the vector does not
        // disturb the run.
        chunkNanoseconds.reserve(kChunks + 16);
        bool wrapped = false;
        QElapsedTimer wall;
        qint64 firstChunkAt = -1;
        qint64 lastChunkAt = 0;
        qint64 savesBefore = 0;
        qint64 saveNanosecondsBefore = 0;

        state.ResumeTiming();
        pipeline->send(QStringLiteral("Stream a long answer"));
        // Once the client is running, time what the engine does with every chunk.
        while (true) {
            // Handles pending events for at most 5 ms, then returns so that the runtime and the
            // run's status can be checked again.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            engine::ThreadExecutionRuntime *runtime = model->existingExecution(key);
            if (!wrapped && runtime && runtime->client
                && runtime->connectionState.kind() == model::ConnectionState::Kind::working) {
                // The handler is copied before it is replaced, and the wrapper keeps that copy by
                // value because this variable ends with the block. Chunks delivered before the
                // swap are not counted.
                auto original = runtime->client->onSessionUpdate;
                runtime->client->onSessionUpdate
                    = [&, original](const agents::SessionUpdate &update) {
                          QElapsedTimer timer;
                          timer.start();
                          original(update);
                          chunkNanoseconds.push_back(timer.nsecsElapsed());
                          lastChunkAt = wall.nsecsElapsed();
                          if (firstChunkAt < 0)
                              firstChunkAt = lastChunkAt;
                      };
                wrapped = true;
                wall.start();
                // Baselines, so that saves made before the timed part are subtracted below.
                savesBefore = pipeline->saves().saveCount();
                saveNanosecondsBefore = pipeline->saves().saveNanoseconds();
            }
            // Any inactive status ends the wait, not just a completed one; the chunks counter
            // shows how much of the answer was timed.
            const auto current = model->thread(key);
            if (current && !current->runs.isEmpty()
                && !model::isActive(current->runs.last().status))
                break;
        }
        state.PauseTiming();

        // With no chunk timed, -1 is raised to 0 and the span is 0, which the rates below check
        // before dividing. First at 2 s and last at 6 s gives 4 s, so 20,000 chunks make 5,000 per
        // second.
        const double streamSeconds = double(lastChunkAt - std::max<qint64>(firstChunkAt, 0)) / 1e9;
        const qint64 saves = pipeline->saves().saveCount() - savesBefore;
        const qint64 saveNanoseconds = pipeline->saves().saveNanoseconds() - saveNanosecondsBefore;
        const auto final = model->thread(key);
        state.counters["chunks"] = double(chunkNanoseconds.size());
        state.counters["entries_after"] = double(final->entries.size());
        state.counters["chunks_per_s"]
            = streamSeconds > 0 ? double(chunkNanoseconds.size()) / streamSeconds : 0;
        state.counters["chunk_median_us"] = percentile(chunkNanoseconds, 0.5) / 1000.0;
        state.counters["chunk_p99_us"] = percentile(chunkNanoseconds, 0.99) / 1000.0;
        state.counters["chunk_max_us"] = percentile(chunkNanoseconds, 1.0) / 1000.0;
        state.counters["saves"] = double(saves);
        state.counters["saves_per_s"] = streamSeconds > 0 ? double(saves) / streamSeconds : 0;
        state.counters["save_main_thread_us"]
            = saves ? double(saveNanoseconds) / double(saves) / 1000.0 : 0;

        // The order matters: the model goes first, while the locals its wrapped handler refers to
        // still exist, then the pool's remaining work finishes, and only then is the shared
        // pointer to the defaults dropped.
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
        platform::UserDefaults::setShared(nullptr);
        state.ResumeTiming();
    }
}
// Real time, because much of the work happens in the peer's process and this one's CPU time would
// miss it.
BENCHMARK(BM_StreamIntoLargeThread)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// For comparison: what one save of that list costs when it is encoded and written on the
// calling thread, as a per-chunk save would do.
void BM_SynchronousSaveOfLargeList(benchmark::State &state)
{
    QTemporaryDir root;
    platform::UserDefaults defaults(root.filePath(QStringLiteral("defaults")));
    const QString project = QDir::cleanPath(root.filePath(QStringLiteral("project")));
    QDir().mkpath(project);
    model::Workspace workspace = model::Workspace::create(project);
    // 10,000 + 20,000 / 100 = 10,200 entries.
    for (int i = 0; i < kExistingEntries + kChunks / 100; ++i) {
        model::ChatEntry entry;
        entry.id = model::uuidText(QUuid::createUuid());
        entry.text
            = QStringLiteral("An earlier message of this long conversation, number %1.").arg(i);
        entry.createdAt = QDateTime::currentDateTimeUtc();
        workspace.threads.first().entries.append(entry);
    }
    // Store and list are built outside the loop, so only save() is timed, with the same list each
    // time.
    model::WorkspaceStore store(defaults);
    const QList<model::Workspace> list { workspace };
    for (auto _ : state)
        store.save(list);
}
BENCHMARK(BM_SynchronousSaveOfLargeList)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
