/*
 * Checks how the fleet drives a host reached through a pairing link: it greets the host, mirrors
 * its snapshots into the model, and delivers a task in two steps. Dispatch first asks for a new
 * task with "new_thread", and the text follows as "prompt" only when a later snapshot shows a task
 * that was not there before. The first tests play the host by calling the scripted client's
 * callbacks directly, so the effects can be checked right after each call. The last one runs the
 * same path over the real client against a second model on loopback.
 */
#include "FleetFixture.h"

#include "fleet/PairedHostClients.h"
#include "remote/RemoteHost.h"
#include "support/OfflineModelEnvironment.h"

using namespace kestrove;
using namespace kestrove::fleet;
using namespace kestrove::fleet::testing;
using model::FleetHostStatus;
using remote::RemoteEnvelope;
using remote::RemoteSnapshot;
using remote::RemoteThread;
using remote::RemoteWorkspace;
using State = kestrove::fleet::FleetRemoteClient::State;

namespace {

// ScriptedClient opens no connection, so the address and port are never dialled. What counts is
// the beginning of the link, which the fixture's client factory accepts.
const QString kLink = QStringLiteral("kestrove://pair?host=127.0.0.1&port=43700&name=Studio");

RemoteThread remoteThread(const QString &id)
{
    RemoteThread t;
    t.id = id;
    t.title = id;
    return t;
}

RemoteWorkspace workspace(const QString &id, const QString &path, QList<RemoteThread> threads)
{
    RemoteWorkspace w;
    w.id = id;
    w.name = id;
    w.path = path;
    w.threads = std::move(threads);
    return w;
}

} // namespace

class PairedHostTest : public FleetFixture
{
protected:
    // Registers the paired host, waits for its client and connects it.
    QUuid pairedHost()
    {
        const QUuid id = addHost(kLink);
        // The client is made some time after registration, and log() and client() refer to the
        // newest entry, so they can be used only after this wait.
        EXPECT_TRUE(waitUntil([&] { return m_fleet->hasClient(id); }));
        // Connected comes before ready, as a host would report them; the fleet answers with
        // "hello".
        client().onStateChange(State::connected);
        client().onReady();
        return id;
    }
    ScriptedClient::Log &log() { return *m_clientLogs.last(); }
    // The pointer is null once the fleet has let the client go, so after a removal use the log
    // alone.
    FleetRemoteClient &client() { return *log().client; }

    // The host's state: project "W2" elsewhere with task "T2" (selected), then "W1" at the
    // local project's path with task "T1".
    RemoteSnapshot hostState()
    {
        RemoteSnapshot s;
        s.hostName = QStringLiteral("Studio Mac");
        s.connectionStatus = QStringLiteral("working");
        // The selection rests on W2 while the local project matches W1, so a test can tell a
        // choice made by path from one that follows the host's selection.
        s.selectedWorkspaceID = QStringLiteral("W2");
        s.selectedThreadID = QStringLiteral("T2");
        s.workspaces = { workspace(QStringLiteral("W2"), QStringLiteral("/Users/me/other"),
                             { remoteThread(QStringLiteral("T2")) }),
            workspace(QStringLiteral("W1"), projectWorkspace()->path,
                { remoteThread(QStringLiteral("T1")) }) };
        remote::RemoteProviderDescriptor grok;
        grok.shortLabel = QStringLiteral("Grok");
        grok.available = true;
        remote::RemoteProviderDescriptor codex;
        // Codex is listed without being marked available, so it must not show up among the host's
        // capabilities.
        codex.shortLabel = QStringLiteral("Codex");
        s.providers = QList<remote::RemoteProviderDescriptor> { grok, codex };
        return s;
    }
    void hear(const RemoteSnapshot &snapshot)
    {
        RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("snapshot"));
        envelope.snapshot = snapshot;
        // The callback runs the fleet's handling directly, so no event loop is needed before
        // checking the result.
        client().onMessage(envelope);
    }
    // Returns copies in the order they were sent, so first() is the oldest and last() the newest.
    QList<RemoteEnvelope> sentOfType(const QString &type)
    {
        QList<RemoteEnvelope> found;
        for (const auto &envelope : log().sent) {
            if (envelope.type == type)
                found.append(envelope);
        }
        return found;
    }
    // The host made task "NEW" in "W1" and selected it.
    RemoteSnapshot withNewTask(RemoteSnapshot s, bool select = true)
    {
        // Index 1 is W1 in hostState(). The snapshot is taken by value, so the caller's own stays
        // unchanged.
        s.workspaces[1].threads.prepend(remoteThread(QStringLiteral("NEW")));
        if (select) {
            s.selectedWorkspaceID = QStringLiteral("W1");
            s.selectedThreadID = QStringLiteral("NEW");
        }
        return s;
    }
};

TEST_F(PairedHostTest, APairedHostIsDrivenThroughItsClient)
{
    startFleet();
    const QUuid id = pairedHost();
    EXPECT_EQ(log().link, kLink);
    EXPECT_EQ(log().starts, 1);
    EXPECT_EQ(host(id)->status, FleetHostStatus::online);
    ASSERT_EQ(log().sent.size(), 1);
    EXPECT_EQ(log().sent[0].type, QStringLiteral("hello"));
    // The greeting carries no workspace, thread or text.
    EXPECT_FALSE(log().sent[0].workspaceID || log().sent[0].threadID || log().sent[0].text);

    // Refreshing never makes a second client.
    m_model->fleet().refreshFleet();
    // A negative can only be shown by waiting: the condition must still be false when the 300 ms
    // run out.
    EXPECT_FALSE(waitUntil([&] { return m_clientLogs.size() > 1; }, 300));

    hear(hostState());
    auto h = *host(id);
    EXPECT_EQ(h.name, QStringLiteral("Studio Mac"));
    // The connection status "working" in the snapshot is what makes the host busy.
    EXPECT_EQ(h.status, FleetHostStatus::busy);
    EXPECT_EQ(h.capabilities, QStringList { QStringLiteral("Grok") });
    EXPECT_EQ(h.workspacePaths,
        (QStringList { QStringLiteral("/Users/me/other"), projectWorkspace()->path }));
    EXPECT_EQ(h.lastSeenAt, m_clock->now());

    // The task goes to a new task in the project at the selected local project's path.
    m_model->fleet().dispatchTask(id, QStringLiteral("  Ship it \n"));
    ASSERT_EQ(sentOfType(QStringLiteral("new_thread")).size(), 1);
    const RemoteEnvelope newThread = sentOfType(QStringLiteral("new_thread")).first();
    // W1 is chosen because its path equals that of the selected local project, although W2 comes
    // first and is selected on the host.
    EXPECT_EQ(newThread.workspaceID, QStringLiteral("W1"));
    EXPECT_FALSE(newThread.threadID || newThread.text);
    // A snapshot that predates the new task (still on the old selection) keeps it waiting.
    hear(hostState());
    // This snapshot lists only T1 and T2, which were known before the dispatch, so the text stays
    // pending.
    EXPECT_TRUE(sentOfType(QStringLiteral("prompt")).isEmpty());
    EXPECT_TRUE(m_fleet->hasPendingPrompt(id));

    hear(withNewTask(hostState()));
    ASSERT_EQ(sentOfType(QStringLiteral("prompt")).size(), 1);
    const RemoteEnvelope prompt = sentOfType(QStringLiteral("prompt")).first();
    EXPECT_EQ(prompt.workspaceID, QStringLiteral("W1"));
    EXPECT_EQ(prompt.threadID, QStringLiteral("NEW"));
    EXPECT_EQ(prompt.text, QStringLiteral("Ship it"));
    // Hearing the same snapshot twice must not send the text again; the first delivery used up the
    // pending prompt.
    hear(withNewTask(hostState()));
    EXPECT_EQ(sentOfType(QStringLiteral("prompt")).size(), 1);

    // Client states other than connected show the host offline.
    client().onStateChange(State::reconnecting);
    EXPECT_EQ(host(id)->status, FleetHostStatus::offline);
    // The link is kept out of the stored fleet file.
    EXPECT_FALSE(fleetFile().contains("pair?host"));

    m_model->fleet().removeFleetHost(id);
    EXPECT_FALSE(host(id).has_value());
    // The log outlives the client, so it can show one stop followed by destruction.
    EXPECT_EQ(m_clientLogs.last()->stops, 1);
    EXPECT_EQ(m_clientLogs.last()->client, nullptr);
}

TEST_F(PairedHostTest, APendingTaskWaitsForANewTaskInItsProjectThenExpires)
{
    startFleet();
    const QUuid id = pairedHost();
    RemoteSnapshot state = hostState();
    // "connecting" does not count as busy, so the host shows as online, in contrast to "working"
    // above.
    state.connectionStatus = QStringLiteral("connecting");
    hear(state);
    EXPECT_EQ(host(id)->status, FleetHostStatus::online);

    // No selected local project matches: the first project is chosen.
    ASSERT_TRUE(m_model->generalWorkspace().has_value());
    // With the general workspace selected there is no local project path to match, so the first
    // project in the snapshot, W2, receives the request.
    m_model->selectWorkspace(m_model->generalWorkspace()->id);
    m_model->fleet().dispatchTask(id, QStringLiteral("Elsewhere"));
    EXPECT_EQ(sentOfType(QStringLiteral("new_thread")).last().workspaceID, QStringLiteral("W2"));
    // The host's user picks an existing task: no delivery.
    RemoteSnapshot chosen = hostState();
    // T1 was already listed when the task was dispatched. Being selected does not make it new, so
    // the text must not go there.
    chosen.selectedWorkspaceID = QStringLiteral("W1");
    chosen.selectedThreadID = QStringLiteral("T1");
    hear(chosen);
    EXPECT_TRUE(sentOfType(QStringLiteral("prompt")).isEmpty());
    // A new task that is not selected still is the one the request made.
    RemoteSnapshot created = hostState();
    // Index 0 is W2, the project the request was sent to. MADE is new there, and that is enough
    // for delivery although T2 stays selected.
    created.workspaces[0].threads.append(remoteThread(QStringLiteral("MADE")));
    created.selectedThreadID = QStringLiteral("T2");
    hear(created);
    ASSERT_EQ(sentOfType(QStringLiteral("prompt")).size(), 1);
    EXPECT_EQ(sentOfType(QStringLiteral("prompt")).first().threadID, QStringLiteral("MADE"));
    EXPECT_EQ(sentOfType(QStringLiteral("prompt")).first().workspaceID, QStringLiteral("W2"));

    // After 120 s a waiting task is dropped.
    m_model->fleet().dispatchTask(id, QStringLiteral("Late"));
    // The fake clock jumps 121 seconds, one past the limit, without any real waiting. The next
    // snapshot then finds the prompt expired.
    m_clock->advance(121 * 1000);
    hear(withNewTask(hostState()));
    hear(created);
    // The one prompt counted here is still "Elsewhere", delivered earlier.
    EXPECT_EQ(sentOfType(QStringLiteral("prompt")).size(), 1);
    EXPECT_FALSE(m_fleet->hasPendingPrompt(id));
}

TEST_F(PairedHostTest, ASnapshotWithoutProjectsRefusesAndALinkThatDoesNotParseNeverConnects)
{
    startFleet();
    const QUuid id = pairedHost();
    RemoteSnapshot empty = hostState();
    // The host is connected and has sent a snapshot, so the refusal comes from the empty project
    // list and not from a missing client.
    empty.workspaces.clear();
    hear(empty);
    m_model->fleet().dispatchTask(id, QStringLiteral("Task"));
    EXPECT_EQ(m_model->errorMessage(),
        QStringLiteral("The remote host has no project workspace available."));
    EXPECT_TRUE(sentOfType(QStringLiteral("new_thread")).isEmpty());

    // Taken before the broken link is added, to show that no scripted client was made for it, even
    // after a refresh.
    const int clients = m_clientLogs.size();
    const QUuid broken = addHost(QStringLiteral("kestrove://not-a-pairing"));
    m_model->fleet().refreshFleet();
    // The wait is expected to run out; a client appearing within 300 ms fails the test.
    EXPECT_FALSE(waitUntil([&] { return m_fleet->hasClient(broken); }, 300));
    EXPECT_EQ(m_clientLogs.size(), clients);
    EXPECT_EQ(host(broken)->status, FleetHostStatus::offline);
    // Without a client and a snapshot, the jobs route finds no key in a link.
    m_model->setErrorMessage(std::nullopt);
    m_model->fleet().dispatchTask(broken, QStringLiteral("Task"));
    ASSERT_TRUE(waitUntil([&] { return m_model->errorMessage().has_value(); }));
    EXPECT_EQ(m_model->errorMessage(),
        QStringLiteral("This Linux host needs an authenticated jobs key. Edit or re-add it in "
                       "Fleet & Automations."));
}

// The fleet's paired-host path over the real client against a second model hosting the
// same project on 127.0.0.1, with a fake Grok behind it.
class PairedHostOverLoopbackTest : public PairedHostTest
{
protected:
    void TearDown() override
    {
        // The fleet lets its client go before the host it talks to ends.
        m_model.reset();
        // The controller went with the model, so the pointer is cleared before the inherited
        // teardown runs.
        m_fleet = nullptr;
        m_hostModel.reset();
        PairedHostTest::TearDown();
    }

    AppModel &startHost()
    {
        // The setting is stored before the model is built, so it is already there when the hosting
        // side starts.
        m_defaults->setValue(QStringLiteral("remoteHostEnabled.v1"), true);
        AppModelEnvironment env
            = kestrove::testing::offlineModelEnvironment(m_defaults.get(), m_clock);
        // The fleet's model owns the stored workspace list.
        env.saveWorkspaces = [](const QList<model::Workspace> &) {};
        env.turnPipeline = [this](AppModel &model) -> std::unique_ptr<TurnPipelineShare> {
            return std::make_unique<PromptPipeline>(model, options());
        };
        remote::RemoteHost::Options host;
        // Port 0 lets the system choose a free port, which hostLink() reads back once the host is
        // listening.
        host.port = 0;
        host.server.address = QHostAddress::LocalHost;
        host.computerName = QStringLiteral("Studio Box");
        remote::RemoteKeyStores stores;
        stores.filePath = m_root.filePath(QStringLiteral("host/remote-pairing.key"));
        // The key is copied into the loader, which hands it out as the stored pairing key. Saving
        // and removing report success without doing anything, so no real keychain is touched.
        stores.keychainLoad = [key = m_hostKey]() -> std::optional<QByteArray> { return key; };
        stores.keychainSave = [](const QByteArray &) { return true; };
        stores.keychainRemove = [] { return true; };
        stores.defaults = m_defaults.get();
        host.keyStores = stores;
        env.remoteHost
            = [host](AppModel &model) { return remote::RemoteHost::create(model, host); };
        m_hostModel = std::make_unique<AppModel>(std::move(env));
        // The same folder is added on both sides, which lets the fleet match the host's project by
        // its path.
        m_hostModel->addWorkspace(m_project);
        m_host = m_hostModel->findChild<remote::RemoteHost *>();
        return *m_hostModel;
    }

    QString hostLink()
    {
        // The port is known only when the host is listening, so the link cannot be built earlier.
        EXPECT_TRUE(waitUntil(
            [&] { return m_host->hostState().kind == remote::RemoteHostState::Kind::listening; }));
        return remote::RemoteHost::pairingURL(m_hostKey, QStringLiteral("127.0.0.1"),
            m_host->hostState().port, {}, QStringLiteral("Studio"))
            .toString(QUrl::FullyEncoded);
    }

    // The conversations of the host's copy of the project.
    QList<model::ChatThread> hostThreads() const
    {
        for (const auto &w : m_hostModel->workspaces()) {
            // Returns a copy of the current conversations, or an empty list when the host does not
            // have the project.
            if (QDir::cleanPath(w.path) == m_project)
                return w.threads;
        }
        return {};
    }

    // Both the host's key loader and the link use this value, so the two ends agree on the key
    // without a pairing step.
    const QByteArray m_hostKey = QByteArray(32, '\x07');
    std::unique_ptr<AppModel> m_hostModel;
    remote::RemoteHost *m_host = nullptr;
};

TEST_F(PairedHostOverLoopbackTest, ATaskReachesANewConversationOnTheHostingModel)
{
    // The fake agent opens a session, accepts one prompt and ends the turn. "${prompt.id}" puts
    // the id of the received request into the answer, as JSON-RPC needs to pair the two.
    installAgent(AgentProvider::grok,
        kestrove::testing::concat({ engine::testing::acpNewSession(), engine::testing::script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])") }));
    startHost();
    const QString link = hostLink();
    // The host may already have conversations, so the check below compares with this number
    // instead of a fixed count.
    const int threadsBefore = int(hostThreads().size());
    // Set before startFleet(), which picks the client factory while building its options.
    m_clientFactory = pairedHostClients();
    startFleet();

    const QUuid id = addHost(link);
    // Hello on ready, then the host's snapshot names it and lists its project.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The host is looked up again on each try, since its name and projects arrive only
            // with the first snapshot.
            const auto h = host(id);
            return h && h->workspacePaths.contains(m_project);
        },
        15000));
    EXPECT_EQ(host(id)->name, QStringLiteral("Studio Box"));
    EXPECT_NE(host(id)->status, FleetHostStatus::offline);
    EXPECT_EQ(m_host->clientCount(), 1);
    // The link is built from the pairing key, so it must not reach the stored file.
    EXPECT_FALSE(fleetFile().contains("pair?"));

    m_model->fleet().dispatchTask(id, QStringLiteral("  Ship it \n"));
    // "new_thread" made a conversation there, and "prompt" ran in it, once.
    ASSERT_TRUE(waitUntil(
        [&] { return !engine::testing::acpPromptTexts(record(AgentProvider::grok)).isEmpty(); },
        20000));
    // Only the end is compared, which leaves room for text placed before the task in the agent's
    // prompt.
    EXPECT_TRUE(engine::testing::acpPromptTexts(record(AgentProvider::grok))
                    .last()
                    .endsWith(QStringLiteral("Ship it")));
    const auto threads = hostThreads();
    ASSERT_EQ(threads.size(), threadsBefore + 1);
    // Counts the matching user messages over all conversations of the project. One new
    // conversation and a count of 1 together show that the task was neither repeated nor put in an
    // old conversation.
    int prompted = 0;
    for (const auto &thread : threads) {
        for (const auto &entry : thread.entries)
            prompted
                += entry.kind == model::ChatEntryKind::user && entry.text == u"Ship it" ? 1 : 0;
    }
    EXPECT_EQ(prompted, 1);
    EXPECT_FALSE(m_fleet->hasPendingPrompt(id));

    // Removing the host stops its client: the host sees its connection go.
    m_model->fleet().removeFleetHost(id);
    // The host notices the closed connection some time after the removal, so its client count is
    // polled.
    EXPECT_TRUE(waitUntil([&] { return m_host->clientCount() == 0; }, 10000));
}
