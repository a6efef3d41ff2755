// Line framing and delivery of an ACP client: one 50 MB line (a session replay) arriving
// in 64 KB reads, and 20,000 small session/update lines. Reported: throughput, and the
// main thread's CPU time per update delivered (parsing happens off the main thread).

#include "agents/ACPClient.h"
#include "platform/ChildProcess.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

using namespace kestrove;

namespace {

// 50 * 1024 * 1024 = 52,428,800 characters of text; the JSON around them comes on top, so the
// replay line is slightly longer.
constexpr qsizetype kLargeTextBytes = 50 * 1024 * 1024;
constexpr int kSmallUpdates = 20000;
constexpr int kChunk = 64 * 1024;

// CPU time of the calling thread alone: time spent asleep in an event loop, or work done by other
// threads, does not count. Only the difference of two readings taken on the same thread means
// anything.
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// The fake agent: the scripted peer playing `script`.
QString makeAgent(const QString &dir, const QJsonArray &script)
{
    const QString scriptPath = dir + QStringLiteral("/agent.script.json");
    writeBytes(scriptPath, QJsonDocument(script).toJson());
    const QString exe = dir + QStringLiteral("/agent");
    // The shell replaces itself through exec, so the process the client started becomes the Python
    // peer itself and keeps the same pipes. The single quotes keep a path with spaces in one
    // piece.
    writeBytes(exe,
        "#!/bin/sh\nexec /usr/bin/python3 '" KESTROVE_FIXTURES_DIR "/scripted_peer.py' --script '"
            + scriptPath.toUtf8() + "'\n");
    // A file written through QFile has no execute bit, and the client starts this one as a
    // program.
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return exe;
}

// One message on one line: compact JSON escapes line breaks inside strings, so the appended
// newline is the only one and marks the end of the message.
QByteArray updateLine(const QString &text)
{
    const QJsonObject message { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
        { QStringLiteral("method"), QStringLiteral("session/update") },
        { QStringLiteral("params"),
            QJsonObject { { QStringLiteral("sessionId"), QStringLiteral("S1") },
                { QStringLiteral("update"),
                    QJsonObject {
                        { QStringLiteral("sessionUpdate"), QStringLiteral("agent_message_chunk") },
                        { QStringLiteral("content"),
                            QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                                { QStringLiteral("text"), text } } } } } } } };
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

QJsonArray parse(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

agents::ACPClient::Configuration configuration(const QTemporaryDir &dir, const QString &agent)
{
    agents::ACPClient::Configuration config;
    config.executable = agent;
    config.workspacePath = dir.path();
    config.processEnvironment = QProcessEnvironment::systemEnvironment();
    config.runtimeName = QStringLiteral("Grok");
    return config;
}

// Each iteration starts a fresh client on an existing session, whose script sends the one huge
// line between the load request and its reply. Wall and CPU time run from the start of the replay
// until start() reports its result.
void BM_LargeLineReplay(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString payload = dir.filePath(QStringLiteral("replay.jsonl"));
    const QByteArray line = updateLine(QString(kLargeTextBytes, QLatin1Char('x')));
    writeBytes(payload, line);
    QJsonArray script = parse(R"([
        {"expect": {"method": "initialize"}}, {"reply": {"agentCapabilities": {"loadSession": true}}},
        {"expect": {"method": "session/load"}}])");
    script.append(QJsonObject {
        { QStringLiteral("rawFile"), payload }, { QStringLiteral("chunk"), kChunk } });
    // Placed after the raw file, so the load is answered only once the whole replay line has been
    // written.
    script.append(QJsonObject { { QStringLiteral("reply"), QJsonObject {} } });
    const QString agent = makeAgent(dir.path(), script);

    double mainCpu = 0;
    qint64 delivered = 0;
    for (auto _ : state) {
        agents::ACPClient client(configuration(dir, agent));
        QEventLoop loop;
        std::chrono::steady_clock::time_point begin;
        double cpuBegin = 0;
        // Both clocks begin here, which leaves launching the agent and the exchange before the
        // replay out of the figures.
        client.onReplayStarted = [&] {
            begin = std::chrono::steady_clock::now();
            cpuBegin = threadCpuSeconds();
        };
        client.onSessionUpdate = [&](const agents::SessionUpdate &update) {
            // Only what the client hands over is measured, not a reader's own conversion.
            delivered += update.contains(QStringLiteral("content"));
        };
        bool ok = false;
        // The session id given here goes with the script's session/load; the small-update
        // benchmark passes none and its script expects session/new.
        client.start(QStringLiteral("OLD"), [&](const agents::StartResult &result) {
            ok = result.succeeded();
            loop.quit();
        });
        loop.exec();
        const auto end = std::chrono::steady_clock::now();
        mainCpu += threadCpuSeconds() - cpuBegin;
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        // SkipWithError marks the run as failed but does not leave the loop body, so the client is
        // still stopped below.
        if (!ok)
            state.SkipWithError("start failed");
        client.stop();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * line.size());
    // An average per iteration: 0.3 s of CPU over 3 iterations gives 0.3 * 1000 / 3 = 100 ms.
    state.counters["main_ms_per_replay"] = mainCpu * 1000 / double(state.iterations());
    state.counters["updates_delivered"] = double(delivered) / double(state.iterations());
}

// Opens a new session first, untimed, then sends one prompt that the agent answers with all the
// small lines. The time covers the prompt up to its result.
void BM_SmallUpdates(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString payload = dir.filePath(QStringLiteral("updates.jsonl"));
    QByteArray lines;
    for (int i = 0; i < kSmallUpdates; ++i)
        lines += updateLine(QStringLiteral("chunk %1 of a streamed answer ").arg(i));
    writeBytes(payload, lines);
    // The prompt request is given a name so that the closing message can carry its id, which ties
    // that result to the request.
    QJsonArray script = parse(R"([
        {"expect": {"method": "initialize"}}, {"reply": {}},
        {"expect": {"method": "session/new"}}, {"reply": {"sessionId": "S1"}},
        {"expect": {"method": "session/prompt"}, "name": "prompt"}])");
    script.append(QJsonObject {
        { QStringLiteral("rawFile"), payload }, { QStringLiteral("chunk"), kChunk } });
    // Comes last in the script, after every update line, so the prompt's result marks the end of
    // the stream.
    script.append(QJsonDocument::fromJson(
        R"({"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}})")
                      .object());
    const QString agent = makeAgent(dir.path(), script);

    double mainCpu = 0;
    qint64 delivered = 0;
    for (auto _ : state) {
        agents::ACPClient client(configuration(dir, agent));
        QEventLoop loop;
        client.start(std::nullopt, [&](const agents::StartResult &) { loop.quit(); });
        loop.exec();
        int count = 0;
        // Counts only updates whose text is not empty. Each generated line has some, so a full run
        // counts exactly kSmallUpdates.
        client.onSessionUpdate = [&](const agents::SessionUpdate &update) {
            count += !update.value(QStringLiteral("content"))
                          .toObject()
                          .value(QStringLiteral("text"))
                          .toString()
                          .isEmpty();
        };
        const auto begin = std::chrono::steady_clock::now();
        const double cpuBegin = threadCpuSeconds();
        client.sendPrompt(QStringLiteral("go"), [&](const agents::PromptResult &) { loop.quit(); });
        loop.exec();
        const auto end = std::chrono::steady_clock::now();
        mainCpu += threadCpuSeconds() - cpuBegin;
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        if (count != kSmallUpdates)
            state.SkipWithError("updates lost");
        delivered += count;
        client.stop();
    }
    // The count already sums all iterations (3 * 20,000 = 60,000 when none is lost), so unlike the
    // bytes below it is not multiplied by them.
    state.SetItemsProcessed(delivered);
    state.SetBytesProcessed(int64_t(state.iterations()) * lines.size());
    // Seconds to microseconds, shared over all updates: 0.6 s for 60,000 updates is 10 us each.
    state.counters["main_us_per_update"] = mainCpu * 1e6 / double(delivered);
}

// The framing alone: ChildProcess splitting one 50 MB line that a child writes through a
// pipe (64 KB at a time), on the calling thread.
void BM_FramingOnly(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString payload = dir.filePath(QStringLiteral("line.txt"));
    const QByteArray line = QByteArray(kLargeTextBytes, 'x') + '\n';
    writeBytes(payload, line);
    for (auto _ : state) {
        platform::ChildProcess process;
        platform::ChildProcess::Options options;
        options.program = QStringLiteral("/bin/cat");
        options.arguments = { payload };
        options.splitStdoutLines = true;
        QEventLoop loop;
        // Holds the size of the latest line. The check below compares it with the text without its
        // newline, so a line split in two or delivered with its terminator fails.
        qsizetype got = 0;
        QObject::connect(&process, &platform::ChildProcess::stdoutLine, &loop,
            [&](const QByteArray &l) { got = l.size(); });
        QObject::connect(&process, &platform::ChildProcess::finished, &loop, [&] { loop.quit(); });
        // Taken before start(), so launching cat is part of the measured time.
        const auto begin = std::chrono::steady_clock::now();
        process.start(options);
        loop.exec();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        if (got != kLargeTextBytes)
            state.SkipWithError("line lost");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * line.size());
}

} // namespace

// Manual time makes the library report what SetIterationTime was given, not the whole loop body
// with its set-up and stop. The iteration count is fixed, as each pass starts a process and moves
// a lot of data.
BENCHMARK(BM_LargeLineReplay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SmallUpdates)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FramingOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
