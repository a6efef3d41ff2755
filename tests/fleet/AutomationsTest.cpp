/*
 * Drives automation recipes through the fleet controller with a fake clock: time moves by
 * advance(), and tick() lets the controller look for recipes that are due. A due recipe starts a
 * local thread with a scripted agent, posts a job to a host, or first compares a fingerprint of
 * the project with the stored one. Results are read from the model, from the agent's record of
 * prompts, from the server's requests and from the saved file. Checks and writes finish later than
 * the call that starts them, so the tests wait for a signal or flush before they look.
 */
#include "FleetFixture.h"

#include "fleet/ProjectFingerprint.h"

#include <QSemaphore>

#include <atomic>

using namespace kestrove;
using namespace kestrove::fleet;
using namespace kestrove::fleet::testing;
using engine::testing::acpNewSession;
using engine::testing::acpPromptTexts;
using engine::testing::script;
using kestrove::testing::concat;
using model::AutomationRecipe;
using model::AutomationTrigger;

namespace {

// The helpers below recognise automation threads by this title prefix alone, so it must match the
// titles the controller gives them, down to the middle dot and the spaces.
const QString kAutomationTitle = QStringLiteral("Automation \u00B7 ");

// Saves the incoming request under the name "prompt" so that the final reply can repeat its ID; a
// JSON-RPC answer with another ID would not be matched to the request and the turn would stay
// open.
QJsonArray acpTurn()
{
    return script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Done."}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])");
}

// A turn whose agent edits the project before it ends.
QJsonArray acpEditingTurn(const QString &file)
{
    QJsonArray steps = script(R"([{"expect": {"method": "session/prompt"}, "name": "prompt"}])");
    // Placed before the closing reply, so the file is already there when the run is reported as
    // completed.
    steps.append(QJsonObject { { QStringLiteral("writeFile"), file },
        { QStringLiteral("content"), QStringLiteral("written by the agent\n") } });
    // script() returns an array even for a single step. Taking element 0 adds the step itself;
    // appending the array would nest it inside the list.
    steps.append(script(
        R"([{"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}])")
                     .at(0));
    return steps;
}

// Leaves the run times, the preferred host and the fingerprint unset. An enabled recipe with a
// timed trigger and no next run is due at once, which several tests rely on.
AutomationRecipe recipe(const QString &name, AutomationTrigger trigger, const QUuid &workspaceID)
{
    AutomationRecipe r;
    r.id = QUuid::createUuid();
    r.name = name;
    r.prompt = QStringLiteral("Summarise what changed.");
    r.workspaceID = workspaceID;
    r.provider = AgentProvider::grok;
    r.trigger = trigger;
    r.enabled = true;
    return r;
}

} // namespace

class AutomationsTest : public FleetFixture
{
protected:
    int automationThreads() const
    {
        int count = 0;
        const auto workspace = projectWorkspace();
        for (const auto &thread : workspace->threads)
            count += thread.title.startsWith(kAutomationTitle) ? 1 : 0;
        return count;
    }
    // Reads the model's copy, because the controller writes run times and fingerprints there and
    // not into the test's local recipe. An unknown ID fails the test but still returns an empty
    // recipe, so the caller carries on.
    AutomationRecipe stored(const QUuid &id) const
    {
        for (const auto &r : m_model->automations()) {
            if (r.id == id)
                return r;
        }
        ADD_FAILURE() << "no recipe";
        return {};
    }
    // Waits until at least the given number of automation threads have a completed latest run. A
    // thread may exist before its run does, hence the check for an empty list. A run that ends in
    // any other status is not counted, so the wait times out.
    bool waitForAutomationRun(int turns)
    {
        return waitUntil(
            [&] {
                int done = 0;
                const auto workspace = projectWorkspace();
                for (const auto &thread : workspace->threads) {
                    if (thread.title.startsWith(kAutomationTitle) && !thread.runs.isEmpty()
                        && thread.runs.last().status == model::RunRecordStatus::completed)
                        ++done;
                }
                return done >= turns;
            },
            15000);
    }
    void commitAll()
    {
        git({ QStringLiteral("add"), QStringLiteral(".") });
        git({ QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
            QStringLiteral("more") });
    }
};

TEST_F(AutomationsTest, AnHourlyRecipeWithoutANextRunRunsAtStartUpThenEveryHour)
{
    installAgent(AgentProvider::grok, concat({ acpNewSession(), acpTurn() }));
    startFleet();
    const QUuid workspaceID = projectWorkspace()->id;
    AutomationRecipe nightly
        = recipe(QStringLiteral("Nightly"), AutomationTrigger::hourly, workspaceID);
    nightly.requiresApproval = true;
    AutomationRecipe manual
        = recipe(QStringLiteral("Manual"), AutomationTrigger::manual, workspaceID);
    AutomationRecipe disabled
        = recipe(QStringLiteral("Off"), AutomationTrigger::hourly, workspaceID);
    disabled.enabled = false;
    // The first start only serves to learn the workspace ID. The recipes are saved to the store
    // and the fleet is restarted, so the second start has to load them from there.
    ASSERT_TRUE(model::OrchestrationStore::saveAutomations({ nightly, manual, disabled }));
    // Kept to show that a recipe's new thread goes to the front of the list without taking the
    // selection from the user.
    const auto selectedWorkspace = m_model->selectedWorkspaceID();
    const auto selectedThread = m_model->selectedThreadID();
    stopFleet();

    startFleet();
    // The fake clock has not moved since the start, so this equals the recorded run time exactly.
    const QDateTime startedAt = m_clock->now();
    const auto threads = projectWorkspace()->threads;
    ASSERT_FALSE(threads.isEmpty());
    EXPECT_EQ(threads.first().title, QStringLiteral("Automation \u00B7 Nightly"));
    EXPECT_EQ(threads.first().preferredProvider, AgentProvider::grok);
    EXPECT_EQ(automationThreads(), 1);
    EXPECT_EQ(m_model->selectedWorkspaceID(), selectedWorkspace);
    EXPECT_EQ(m_model->selectedThreadID(), selectedThread);
    EXPECT_EQ(stored(nightly.id).lastRunAt, startedAt);
    EXPECT_EQ(stored(nightly.id).nextRunAt, startedAt.addSecs(3600));
    ASSERT_TRUE(waitForAutomationRun(1));
    const QStringList sent = acpPromptTexts(record(AgentProvider::grok));
    ASSERT_EQ(sent.size(), 1);
    // The safety paragraph must come directly before the recipe's prompt; endsWith allows other
    // text ahead of the two.
    EXPECT_TRUE(sent.first().endsWith(AutomationRecipe::safetyParagraph() + nightly.prompt))
        << sent.first().toStdString();

    // Both run times reach the file.
    m_fleet->flushWrites();
    const auto onDisk = model::OrchestrationStore::loadAutomations();
    ASSERT_EQ(onDisk.size(), 3);
    EXPECT_EQ(onDisk.first().lastRunAt, startedAt);
    EXPECT_EQ(onDisk.first().nextRunAt, startedAt.addSecs(3600));

    // The next run is due 3600 s after the start. At 3540 s nothing may happen; the further 60 s
    // land exactly on the due time, which already counts as due.
    m_clock->advance(59 * 60 * 1000);
    tick();
    EXPECT_EQ(automationThreads(), 1);
    m_clock->advance(60 * 1000);
    tick();
    EXPECT_EQ(automationThreads(), 2);
    EXPECT_EQ(stored(nightly.id).nextRunAt, m_clock->now().addSecs(3600));
    EXPECT_FALSE(stored(manual.id).lastRunAt.has_value());
    EXPECT_FALSE(stored(disabled.id).lastRunAt.has_value());

    // The settings page's run action still runs a manual recipe; it is never due again.
    m_model->fleet().runAutomation(manual.id);
    EXPECT_EQ(
        projectWorkspace()->threads.first().title, QStringLiteral("Automation \u00B7 Manual"));
    EXPECT_FALSE(stored(manual.id).nextRunAt.has_value());
    EXPECT_EQ(stored(manual.id).lastRunAt, m_clock->now());
}

TEST_F(AutomationsTest, APreferredHostGetsThePromptWithoutPreambleAndARemovedOneMeansALocalRun)
{
    QJsonObject replies;
    replies[QStringLiteral("GET /v1/fleet/status")]
        = QJsonObject { { QStringLiteral("status"), 200 } };
    replies[QStringLiteral("GET /v1/projects")] = QJsonObject { { QStringLiteral("json"),
        QJsonObject { { QStringLiteral("data"),
            QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("p1") },
                { QStringLiteral("path"), QStringLiteral("/srv/p1") } } } } } } };
    replies[QStringLiteral("POST /v1/jobs")] = QJsonObject { { QStringLiteral("status"), 202 } };
    JobsServer server(m_root.path(), replies);
    installAgent(AgentProvider::grok, concat({ acpNewSession(), acpTurn() }));
    startFleet();
    const QUuid hostID = addHost(server.base(), QStringLiteral("key-1"));
    // The replies for the status and the project list must both be in before the tick, so that the
    // host is known when the recipe comes due.
    ASSERT_TRUE(waitForReplies(hostID, 2));

    AutomationRecipe remote
        = recipe(QStringLiteral("Remote"), AutomationTrigger::daily, projectWorkspace()->id);
    remote.requiresApproval = true;
    remote.preferredHostID = hostID;
    m_model->setAutomations({ remote });
    tick();
    QJsonObject job;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &request : server.requests()) {
            if (request.value(QStringLiteral("method")).toString() == QLatin1String("POST"))
                job = request;
        }
        return !job.isEmpty();
    }));
    EXPECT_EQ(job.value(QStringLiteral("path")).toString(), QStringLiteral("/v1/jobs"));
    const QJsonObject body
        = QJsonDocument::fromJson(job.value(QStringLiteral("body")).toString().toUtf8()).object();
    // An exact match: although this recipe requires approval, the host gets the bare prompt,
    // without the safety paragraph that a local run puts before it.
    EXPECT_EQ(body.value(QStringLiteral("prompt")).toString(), remote.prompt);
    EXPECT_EQ(automationThreads(), 0);
    // A daily recipe moves on by 24 hours, 86400 s, also when the work went to a host.
    EXPECT_EQ(stored(remote.id).nextRunAt, m_clock->now().addSecs(86400));

    m_model->fleet().removeFleetHost(hostID);
    // The recipe still names the removed host. As that ID no longer matches one, the run falls
    // back to a local thread.
    m_model->fleet().runAutomation(remote.id);
    EXPECT_EQ(automationThreads(), 1);
    ASSERT_TRUE(waitForAutomationRun(1));
    const QStringList sent = acpPromptTexts(record(AgentProvider::grok));
    // One prompt in the local agent's record also shows that the earlier remote job never reached
    // it.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first().endsWith(AutomationRecipe::safetyParagraph() + remote.prompt));
}

TEST_F(AutomationsTest, AProjectChangeRunsOnceAndNotForItsOwnEdits)
{
    commitAll();
    // Forces the branch name, since the default of a fresh repository depends on the Git
    // configuration and the fingerprint below is compared with "main".
    git({ QStringLiteral("branch"), QStringLiteral("-M"), QStringLiteral("main") });
    installAgent(AgentProvider::grok,
        concat({ acpNewSession(), acpEditingTurn(m_project + QStringLiteral("/agent-notes.md")) }));
    startFleet();
    AutomationRecipe watch
        = recipe(QStringLiteral("Watch"), AutomationTrigger::projectChange, projectWorkspace()->id);
    m_model->setAutomations({ watch });
    int checks = 0;
    QObject::connect(m_fleet, &FleetController::projectCheckFinished, m_fleet, [&] { ++checks; });
    // Advances the clock, ticks and waits for one more finished check. The count is read before
    // the tick, so a check that finishes during the tick is not missed.
    auto checkAt = [&](qint64 seconds) {
        m_clock->advance(seconds * 1000);
        const int before = checks;
        tick();
        return waitUntil([&] { return checks > before; }, 10000);
    };

    // A clean repository: the branch alone, a baseline, no run.
    ASSERT_TRUE(checkAt(0));
    EXPECT_EQ(stored(watch.id).lastProjectFingerprint, QStringLiteral("main"));
    EXPECT_EQ(stored(watch.id).nextRunAt, m_clock->now().addSecs(300));
    EXPECT_EQ(automationThreads(), 0);

    // Not due before 300 s.
    m_clock->advance(299 * 1000);
    tick();
    EXPECT_FALSE(m_fleet->isCheckingProject(watch.id));
    // Puts the clock back to the time of the baseline, so the next checkAt(300) lands exactly on
    // the due time instead of 299 s past it.
    m_clock->advance(-299 * 1000);

    // The user's edit runs it once.
    kestrove::testing::writeFile(m_project + QStringLiteral("/README.md"), "edited by the user\n");
    ASSERT_TRUE(checkAt(300));
    EXPECT_EQ(automationThreads(), 1);
    // Starting a run clears the fingerprint. The next check then stores a fresh baseline that
    // includes the agent's edits; comparing with the old one would make the recipe trigger itself
    // again and again.
    EXPECT_FALSE(stored(watch.id).lastProjectFingerprint.has_value());
    // While the task it started works, its checks are skipped.
    m_clock->advance(300 * 1000);
    tick();
    EXPECT_FALSE(m_fleet->isCheckingProject(watch.id));
    ASSERT_TRUE(waitForAutomationRun(1));
    ASSERT_TRUE(QFile::exists(m_project + QStringLiteral("/agent-notes.md")));

    // Its own edit makes a new baseline, then nothing changes.
    ASSERT_TRUE(checkAt(300));
    // The check before this one only recorded the baseline; this one finds the same fingerprint,
    // so the count of threads stays at 1.
    ASSERT_TRUE(checkAt(300));
    EXPECT_EQ(automationThreads(), 1);
    EXPECT_TRUE(
        stored(watch.id).lastProjectFingerprint->contains(QStringLiteral("agent-notes.md")));
}

TEST_F(AutomationsTest, ABlockedGitSnapshotOverThreeTicksMakesOneCheck)
{
    QSemaphore gate;
    // Atomic because the snapshot function blocks away from the test's own thread, which meanwhile
    // goes on ticking and reads the count.
    std::atomic<int> snapshots { 0 };
    m_gitSnapshot = [&](const QString &) {
        ++snapshots;
        gate.acquire();
        model::GitWorkspaceSnapshot snapshot;
        snapshot.isRepository = true;
        snapshot.branch = QStringLiteral("main");
        return snapshot;
    };
    // Frees a snapshot that is still blocked if an assertion ends the test early; 100 permits are
    // far more than the test can use up.
    m_release = [&] { gate.release(100); };
    startFleet();
    AutomationRecipe watch
        = recipe(QStringLiteral("Watch"), AutomationTrigger::projectChange, projectWorkspace()->id);
    m_model->setAutomations({ watch });
    int checks = 0;
    QObject::connect(m_fleet, &FleetController::projectCheckFinished, m_fleet, [&] { ++checks; });

    // The ticks come at 0, 300 and 600 s, so the recipe would be due each time. The first tick
    // starts a check that hangs at the gate, and the later two must not start another while it is
    // pending.
    for (int i = 0; i < 3; ++i) {
        tick();
        ASSERT_TRUE(waitUntil([&] { return snapshots.load() >= 1; }));
        m_clock->advance(300 * 1000);
    }
    EXPECT_EQ(snapshots.load(), 1);
    EXPECT_TRUE(m_fleet->isCheckingProject(watch.id));
    // Just one permit, enough for the one expected snapshot.
    gate.release(1);
    ASSERT_TRUE(waitUntil([&] { return checks == 1; }));
    EXPECT_EQ(snapshots.load(), 1);
    // The released check was the first for this recipe, so it stores a baseline and starts no run.
    EXPECT_EQ(automationThreads(), 0);
    EXPECT_EQ(stored(watch.id).lastProjectFingerprint, QStringLiteral("main"));
}

TEST(ProjectFingerprintTest, BranchThenOneItemPerChangedFile)
{
    model::GitWorkspaceSnapshot snapshot;
    EXPECT_EQ(projectFingerprint(snapshot), QString());
    snapshot.branch = QStringLiteral("main");
    EXPECT_EQ(projectFingerprint(snapshot), QStringLiteral("main"));
    // Each file adds a bar and then status, path, additions and deletions joined by colons: "M",
    // "a.txt", 3 and 1 become "|M:a.txt:3:1". Counts that are not set are written as 0.
    snapshot.files = { { QStringLiteral("a.txt"), QStringLiteral("M"), 3, 1 },
        { QStringLiteral("b.txt"), QStringLiteral("??"), std::nullopt, std::nullopt } };
    EXPECT_EQ(projectFingerprint(snapshot), QStringLiteral("main|M:a.txt:3:1|??:b.txt:0:0"));
    // Absent counts and zero counts give the same text.
    snapshot.files[1].additions = 0;
    snapshot.files[1].deletions = 0;
    EXPECT_EQ(projectFingerprint(snapshot), QStringLiteral("main|M:a.txt:3:1|??:b.txt:0:0"));
}

TEST_F(AutomationsTest, RemovingARecipeRewritesTheFileEvenWhenNoneMatched)
{
    startFleet();
    AutomationRecipe kept
        = recipe(QStringLiteral("Kept"), AutomationTrigger::manual, projectWorkspace()->id);
    m_model->setAutomations({ kept });
    // An ID that matches no recipe must leave the kept one in the saved file.
    m_model->fleet().removeAutomation(QUuid::createUuid());
    m_fleet->flushWrites();
    EXPECT_EQ(model::OrchestrationStore::loadAutomations(), QList<AutomationRecipe> { kept });
    m_model->fleet().removeAutomation(kept.id);
    // Removal may leave its write pending, so the file is read only after a flush; it must then
    // load as an empty list.
    m_fleet->flushWrites();
    EXPECT_TRUE(model::OrchestrationStore::loadAutomations().isEmpty());
}
