// Session import on the main thread after every scan: 1,000 found sessions, half of them
// already imported, merged into 200 workspaces of 50 threads. And the session-list probe
// taking a 5 MB answer in 4 KiB chunks. Reported: time per merge and per answer.

#include "providers/ExternalSessionImporter.h"
#include "providers/JSONLineRPCProbe.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace kestrove;

namespace {

// A fixed "now" passed to merge, so the ages of the sessions do not depend on the day the
// benchmark runs.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

// The workspaces start with 200 x 50 = 10,000 threads of their own. These carry claude session IDs
// and the found sessions codex ones, so the matches come only from the earlier import of the first
// 500.
void BM_MergeThousandSessions(benchmark::State &state)
{
    QList<model::Workspace> workspaces;
    QList<model::ExternalProviderSession> sessions;
    for (int w = 0; w < 200; ++w) {
        model::Workspace workspace;
        workspace.id = QUuid::createUuid();
        workspace.path = QStringLiteral("/projects/p") + QString::number(w);
        workspace.name = QStringLiteral("p") + QString::number(w);
        for (int t = 0; t < 50; ++t) {
            model::ChatThread thread = model::ChatThread::create(QStringLiteral("Task"));
            thread.setSessionID(
                QStringLiteral("own-%1-%2").arg(w).arg(t), model::AgentProvider::claude);
            workspace.threads.append(thread);
        }
        workspaces.append(workspace);
    }
    for (int i = 0; i < 1000; ++i) {
        model::ExternalProviderSession session;
        session.provider = model::AgentProvider::codex;
        session.sessionID = QStringLiteral("codex-") + QString::number(i);
        session.title = QStringLiteral("Found session ") + QString::number(i);
        // The sessions go round the workspaces by remainder, five to each: p0 gets sessions 0,
        // 200, 400, 600 and 800, of which the first three are imported beforehand.
        session.workspacePath = QStringLiteral("/projects/p") + QString::number(i % 200);
        // Each session is a minute older than the one before; the last, i = 999, lies 59,940
        // seconds (16 h 39 min) before kNow.
        session.createdAt = kNow.addSecs(-i * 60);
        session.updatedAt = session.createdAt;
        session.activity = model::ExternalSessionActivity::recent;
        session.sourceLabel = QStringLiteral("Codex");
        sessions.append(session);
    }
    // Half of them are already imported.
    providers::ExternalSessionImporter::merge(sessions.mid(0, 500), workspaces, kNow);
    for (auto _ : state) {
        // A fresh, unshared list each time: the model's own list is not shared either.
        QList<model::Workspace> copy = workspaces;
        // Detaching the outer list still leaves every threads list shared with the original, hence
        // the loop after it. Without both, the merge would be charged for copying them at its
        // first change. The original keeps its 500 imports, so each iteration starts from the same
        // state.
        copy.detach();
        for (auto &workspace : copy)
            workspace.threads.detach();
        // Only the merge lies between the two clock readings; preparing the copy and destroying it
        // are left out.
        const auto start = std::chrono::steady_clock::now();
        const auto summary = providers::ExternalSessionImporter::merge(sessions, copy, kNow);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(summary);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_MergeThousandSessions)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProbeFiveMegabyteAnswer(benchmark::State &state)
{
    // Grows the list by 1,000 records at a time and serialises it again to see its size. A record
    // takes about 155 bytes, so the size test ends this at 34,000 records, well before the cap of
    // 100,000.
    QJsonArray data;
    while (QJsonDocument(QJsonObject { { QStringLiteral("data"), data } })
                .toJson(QJsonDocument::Compact)
                .size()
            < 5 * 1024 * 1024
        && data.size() < 100000)
        for (int i = 0; i < 1000; ++i)
            data.append(QJsonObject {
                { QStringLiteral("id"), QStringLiteral("thread-") + QString::number(data.size()) },
                { QStringLiteral("cwd"), QStringLiteral("/projects/somewhere/long/enough") },
                { QStringLiteral("preview"), QString(80, QLatin1Char('x')) } });
    // The closing newline is the only one in the answer, since compact JSON has none, so the line
    // is complete only with the last of its 1,284 chunks.
    const QByteArray answer = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":"
        + QJsonDocument(QJsonObject { { QStringLiteral("data"), data } })
              .toJson(QJsonDocument::Compact)
        + "}\n";
    for (auto _ : state) {
        // A new probe per iteration, so no buffered input carries over. Its write callback reports
        // success and drops the bytes.
        providers::JSONLineRPCProbe probe([](const QByteArray &, QString *) { return true; });
        for (qsizetype at = 0; at < answer.size(); at += 4096)
            probe.consume(answer.mid(at, 4096));
        providers::ExternalSessionCatalogError error;
        // The request is made after the whole answer has been consumed, and both are part of the
        // measured time.
        benchmark::DoNotOptimize(probe.request(QStringLiteral("x"), {}, &error));
    }
    state.counters["answer_MB"] = double(answer.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ProbeFiveMegabyteAnswer)->Unit(benchmark::kMillisecond);

} // namespace
