// The stop before an install, over real fake runtimes: two conversations whose agents are
// mid-turn and one that finished stay consistent, and no agent process outlives it.

#include "PipelineFixture.h"
#include "TestDoubles.h"

#include "engine/ThreadManagement.h"
#include "updates/UpdateController.h"

#include <QDir>

#include <signal.h>

namespace kestrove::engine::testing {
namespace {

// Adds process bookkeeping to the pipeline fixture: each scripted agent leaves a file named after
// its own process ID, so the test can still probe the real processes once the model has let go of
// them.
class UpdateGatePipelineTest : public PipelineFixture
{
protected:
    QList<qint64> agentPids() const
    {
        QList<qint64> pids;
        // The file name carries the ID: mid(4) drops the four characters of "pid-", so "pid-4711"
        // gives 4711.
        for (const QString &name : QDir(m_pids).entryList(QDir::Files))
            pids << name.mid(4).toLongLong();
        return pids;
    }

    // Signal 0 delivers nothing and only asks whether the process exists. An ended child that has
    // not been reaped yet still counts as alive, so the test waits for this to turn false instead
    // of probing once.
    static bool alive(qint64 pid) { return ::kill(pid_t(pid), 0) == 0; }

    QString m_pids;
};

TEST_F(UpdateGatePipelineTest, WorkingRunsAreStoppedTheFinishedOneIsLeftAndNoAgentRemains)
{
    // The agent script below embeds this path, so it has to be set, and the directory made, before
    // an agent runs.
    m_pids = m_root.filePath(QStringLiteral("pids"));
    QDir().mkpath(m_pids);
    // Each agent opens a session, takes the prompt, notes its process id and keeps working.
    const QString pidFile = m_pids + QStringLiteral("/pid-${pid}");
    installAgent(AgentProvider::grok,
        concat({ acpNewSession(),
            QJsonArray {
                QJsonObject { { "expect", QJsonObject { { "method", "session/prompt" } } } },
                QJsonObject { { "writeFile", pidFile }, { "content", "x" } } } }));
    AppModel &model = start();
    const QUuid workspaceID = *model.selectedWorkspaceID();

    // A finished conversation first.
    const ThreadExecutionKey finished = key();
    model::RunRecord done;
    done.id = QUuid::createUuid();
    done.prompt = QStringLiteral("earlier");
    done.provider = AgentProvider::grok;
    done.status = RunRecordStatus::completed;
    done.startedAt = m_clock->now();
    done.updatedAt = m_clock->now();
    model.updateThread(finished, [&](model::ChatThread &t) { t.runs.append(done); });
    // Copied after the append, so the comparison at the end covers the whole record and not just
    // its status.
    const auto finishedRuns = model.thread(finished)->runs;

    QList<ThreadExecutionKey> working;
    for (const char *prompt : { "first task", "second task" }) {
        model.threadManagement().newThread(workspaceID);
        // Read again after each newThread, because the loop relies on the new thread having become
        // the current one that send() addresses.
        working << key();
        m_pipeline->send(QString::fromLatin1(prompt));
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            // An agent writes its file only after it has received the prompt, so two files mean
            // two agents are mid-turn. The finished conversation was built by hand and adds no
            // process.
            if (agentPids().size() != 2)
                return false;
            for (const auto &k : working) {
                const auto t = model.thread(k);
                if (t->runs.isEmpty() || t->runs.last().status != RunRecordStatus::running)
                    return false;
            }
            return true;
        },
        20000));
    EXPECT_EQ(model.updateActivitySummary().activeWorkCount, 2);

    updates::UpdateController::Options options;
    auto updater = std::make_unique<CountingUpdater>(false);
    // Ownership moves into the options and then the controller, so this pointer is good only while
    // the controller lives.
    CountingUpdater *passive = updater.get();
    options.framework = std::move(updater);
    options.defaults = m_defaults.get();
    options.defaultFeedURL = QStringLiteral("https://updates.example/feed.xml");
    updates::UpdateController controller(std::move(options));
    model.configureUpdates(controller);
    controller.requestUpdate();
    EXPECT_EQ(controller.remoteStatus().activeWorkCount, 2);
    controller.resolveSafetyDecision(model::HostUpdateDecision::update_anyway);
    EXPECT_EQ(passive->checks, 1);

    for (const auto &k : working) {
        const model::RunRecord run = model.thread(k)->runs.last();
        EXPECT_EQ(run.status, RunRecordStatus::cancelled);
        EXPECT_EQ(run.statusMessage, QStringLiteral("Stopped to install a kestrove update."));
    }
    EXPECT_EQ(model.thread(finished)->runs, finishedRuns);
    EXPECT_TRUE(model.executions().isEmpty());
    EXPECT_EQ(model.connectionState(), model::ConnectionState::idle());
    // The files outlast the processes that wrote them, so both IDs can still be read here; the
    // size check guards the two indexes below.
    const QList<qint64> pids = agentPids();
    ASSERT_EQ(pids.size(), 2);
    EXPECT_TRUE(waitUntil([&] { return !alive(pids[0]) && !alive(pids[1]); }, 10000));
    // What the ended agents report afterwards changes none of it.
    QCoreApplication::processEvents();
    for (const auto &k : working)
        EXPECT_EQ(model.thread(k)->runs.last().statusMessage,
            QStringLiteral("Stopped to install a kestrove update."));
    EXPECT_TRUE(model.executions().isEmpty());
    EXPECT_EQ(model.updateActivitySummary().activeWorkCount, 0);
}

} // namespace
} // namespace kestrove::engine::testing
