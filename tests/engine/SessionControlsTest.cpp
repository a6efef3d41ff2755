/*
 * Checks the session's model and effort choices, the provider label, the refresh of model lists
 * and the Codex usage reset. Each test starts the model with one stored, selected thread, changes
 * model or thread state, and reads the result through SessionControls. Runtimes are replaced by
 * shell scripts or scripted peers, whose steps expect requests with fixed ids in a fixed order.
 * Work that depends on a runtime is awaited with waitUntil, while checks placed straight after a
 * call require the effect to be there already.
 */
#include "PeripheryFixture.h"

#include "engine/SessionControls.h"

#include "agents/CodexAppServerClient.h"
#include "agents/CodexTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>

namespace kestrove::engine::testing {
namespace {

using model::AgentProvider;
using model::ProviderEffortOption;
using model::ProviderModelOption;
using namespace kestrove::testing::codex;

// The detail text is the same for every option made here, which sets these apart from the
// controls' own fallback option with its longer detail.
ProviderEffortOption effort(const char *id, const char *label)
{
    return { QString::fromUtf8(id), QString::fromUtf8(label), QStringLiteral("detail") };
}

// An empty efforts list stands for a model that offers no levels of its own.
ProviderModelOption option(const char *id, const char *label, QList<ProviderEffortOption> efforts)
{
    return { QString::fromUtf8(id), QString::fromUtf8(label), QString(), false,
        std::move(efforts) };
}

// Adds one stored workspace with one thread, and Codex clients on fake runtimes, to the periphery
// fixture. startWithThread() has to run before thread(), which looks the thread up by the ids in
// m_workspace.
class SessionControlsTest : public PeripheryFixture
{
protected:
    void TearDown() override
    {
        for (const auto &client : std::as_const(m_clients))
            client->stop();
        // Events queued while stopping are delivered while m_clients still holds the clients.
        // Clearing the list first could destroy a client before its last events arrive.
        QCoreApplication::sendPostedEvents();
        m_clients.clear();
        PeripheryFixture::TearDown();
    }

    AppModel &startWithThread()
    {
        m_workspace = makeWorkspace(QStringLiteral("alpha"), 1);
        // Stored before start-up so that the model loads the workspace; the selection below needs
        // the thread to exist.
        storeWorkspaces({ m_workspace });
        AppModel &model = startPeriphery();
        model.selectThread(m_workspace.threads[0].id, m_workspace.id);
        return model;
    }

    void setOptions(AppModel &model, AgentProvider provider, QList<ProviderModelOption> options)
    {
        // Works on a copy of the whole map and replaces one provider's entry, so the lists of the
        // other providers stay as they were.
        auto all = model.providerModelOptions();
        all.insert(provider, std::move(options));
        model.setProviderModelOptions(all);
    }

    const model::ChatThread thread(AppModel &model)
    {
        // Returns a copy, so call it again after each change to see the new values. The thread
        // must exist, as the result is dereferenced unchecked.
        return *model.thread(ThreadExecutionKey { m_workspace.id, m_workspace.threads[0].id });
    }

    // A Codex client on a fake runtime that has opened its thread.
    std::shared_ptr<agents::CodexAppServerClient> startCodex(const QJsonArray &afterHandshake)
    {
        // consumeRequests() reads this same path, so it counts the requests of the client started
        // last.
        m_record = m_root.filePath(QStringLiteral("codex-record.jsonl"));
        // The handshake uses up the first request ids, which is why the steps passed in by the
        // tests begin at id 4.
        QJsonArray script = handshake();
        for (const auto &step : afterHandshake)
            script.append(step);
        const QString exe = kestrove::testing::makeScriptedPeer(
            m_root.filePath(QStringLiteral("bin")), QStringLiteral("codex"), script, m_record);
        auto client = std::make_shared<agents::CodexAppServerClient>(
            exe, m_root.path(), std::nullopt, std::nullopt, model::GrokPermissionMode::ask);
        std::optional<agents::StartResult> started;
        client->start(std::nullopt, [&](const agents::StartResult &r) { started = r; });
        // An ASSERT macro cannot be used in a function that returns a value, so a failed start is
        // only noted here and the client is still returned.
        EXPECT_TRUE(waitUntil([&] { return started.has_value(); }, 15000));
        // Kept so that TearDown() can stop the client even when the test has dropped its own
        // pointer.
        m_clients.append(client);
        return client;
    }

    // Counts what the fake runtime received rather than what the controls were asked to do, so a
    // reset that was ignored does not show up.
    int consumeRequests() const
    {
        int count = 0;
        for (const auto &line : kestrove::testing::readPeerRecord(m_record).received) {
            if (line.value(QStringLiteral("method")).toString()
                == QStringLiteral("account/rateLimitResetCredit/consume"))
                ++count;
        }
        return count;
    }

    void giveCredits(AppModel &model, qint64 credits)
    {
        model::ProviderUsage usage;
        usage.provider = AgentProvider::codex;
        usage.manualResetCredits = credits;
        // The map passed in holds Codex alone, with nothing but the credits filled in; the used
        // percentage starts out empty.
        model.setProviderUsage({ { AgentProvider::codex, usage } });
    }

    model::Workspace m_workspace;
    QString m_record;
    QList<std::shared_ptr<agents::CodexAppServerClient>> m_clients;
};

TEST_F(SessionControlsTest, SessionProviderAndHeaderLabelFollowTheRoutingMode)
{
    AppModel &model = startWithThread();
    SessionControls &controls = model.sessionControls();
    // No routing mode has been set yet, so this is the start-up state: automatic, shown as "Auto",
    // with Grok as the provider to configure.
    EXPECT_EQ(controls.sessionConfigurationProvider(), AgentProvider::grok);
    EXPECT_EQ(controls.activeProviderLabel(), QStringLiteral("Auto"));

    struct Case
    {
        model::ProviderRoutingMode mode;
        AgentProvider provider;
        const char *label;
    };
    // No entry repeats the mode before it, so each step is a real change that must be signalled.
    // Automatic comes last because the checks after the loop rely on it. Local first and local
    // share a provider but differ in label.
    const QList<Case> cases = {
        { model::ProviderRoutingMode::localFirst, AgentProvider::local, "Local first" },
        { model::ProviderRoutingMode::grok, AgentProvider::grok, "Grok" },
        { model::ProviderRoutingMode::codex, AgentProvider::codex, "Codex" },
        { model::ProviderRoutingMode::kimi, AgentProvider::kimi, "Kimi" },
        { model::ProviderRoutingMode::glm, AgentProvider::glm, "GLM" },
        { model::ProviderRoutingMode::claude, AgentProvider::claude, "Claude" },
        { model::ProviderRoutingMode::local, AgentProvider::local, "Local" },
        { model::ProviderRoutingMode::tasklet, AgentProvider::tasklet, "Tasklet" },
        { model::ProviderRoutingMode::automatic, AgentProvider::grok, "Auto" },
    };
    QSignalSpy labels(&controls, &SessionControls::controlsChanged);
    for (const auto &c : cases) {
        // Compares with the count before the change, since one change may emit the signal more
        // than once.
        const int before = int(labels.count());
        model.setRoutingMode(c.mode);
        EXPECT_GT(labels.count(), before);
        EXPECT_EQ(controls.sessionConfigurationProvider(), c.provider) << c.label;
        EXPECT_EQ(controls.activeProviderLabel(), QString::fromUtf8(c.label));
    }

    // Automatic: the thread's last provider, then the active one before it.
    model.updateActiveThread([](model::ChatThread &t) { t.lastProvider = AgentProvider::kimi; });
    EXPECT_EQ(controls.sessionConfigurationProvider(), AgentProvider::kimi);
    model.setActiveProvider(AgentProvider::claude);
    EXPECT_EQ(controls.sessionConfigurationProvider(), AgentProvider::claude);
    // In automatic mode the label names the active provider once there is one; before that it read
    // "Auto".
    EXPECT_EQ(controls.activeProviderLabel(), QStringLiteral("Claude"));
}

// Steps through the fallbacks for labels and effort lists, from a complete list to an empty one.
// The stored model and effort carry over from one step to the next, so the order of the steps
// matters.
TEST_F(SessionControlsTest, ModelAndEffortListsAndLabels)
{
    AppModel &model = startWithThread();
    SessionControls &controls = model.sessionControls();
    const QList<ProviderEffortOption> defaultEfforts
        = { effort("default", "Default"), effort("low", "Low") };
    const QList<ProviderEffortOption> fastEfforts
        = { effort("default", "Default"), effort("max", "Maximum") };
    setOptions(model, AgentProvider::grok,
        { option("default", "Grok default", defaultEfforts),
            option("grok-fast", "Fast", fastEfforts), option("grok-plain", "Plain", {}) });

    // With no model stored, the option whose id is "default" supplies both the label and the
    // efforts.
    EXPECT_EQ(controls.sessionModelLabel(), QStringLiteral("Grok default"));
    EXPECT_EQ(controls.sessionEffortOptions(), defaultEfforts);
    EXPECT_EQ(controls.sessionEffortLabel(), QStringLiteral("Default"));
    EXPECT_EQ(controls.sessionModelOptions().size(), 3);

    // A stored model the list does not offer: the label is the id, the efforts those of
    // the default option; a stored effort it does not offer is capitalised word by word.
    model.updateActiveThread([](model::ChatThread &t) {
        t.setModelID(QStringLiteral("grok-gone"), AgentProvider::grok);
        t.setEffort(QStringLiteral("xhigh"), AgentProvider::grok);
    });
    EXPECT_EQ(controls.sessionModelLabel(), QStringLiteral("grok-gone"));
    EXPECT_EQ(controls.sessionEffortOptions(), defaultEfforts);
    EXPECT_EQ(controls.sessionEffortLabel(), QStringLiteral("Xhigh"));
    // Each word gets a capital first letter and the rest is lowered, so "HIGH" becomes "High" and
    // does not keep its capitals.
    EXPECT_EQ(SessionControls::capitalizedWords(QStringLiteral("very HIGH")),
        QStringLiteral("Very High"));

    // An option without efforts, or no default option: the fallback list.
    model.updateActiveThread([](model::ChatThread &t) {
        t.setModelID(QStringLiteral("grok-plain"), AgentProvider::grok);
    });
    ASSERT_EQ(controls.sessionEffortOptions().size(), 1);
    EXPECT_EQ(controls.sessionEffortOptions()[0].id, QStringLiteral("default"));
    EXPECT_EQ(controls.sessionEffortOptions()[0].label, QStringLiteral("Default"));
    // This text differs from the "detail" given by effort(), which shows that the entry is the
    // built-in fallback and not one taken from another option.
    EXPECT_EQ(controls.sessionEffortOptions()[0].detail,
        QStringLiteral("Use the model's recommended reasoning effort."));

    // An empty stored list stays empty: the label falls back to the id or "Default".
    setOptions(model, AgentProvider::grok, {});
    EXPECT_TRUE(controls.sessionModelOptions().isEmpty());
    // The id is still stored although nothing offers it now, so the label shows the bare id and
    // not "Plain".
    EXPECT_EQ(controls.sessionModelLabel(), QStringLiteral("grok-plain"));
    model.updateActiveThread(
        [](model::ChatThread &t) { t.setModelID(std::nullopt, AgentProvider::grok); });
    EXPECT_EQ(controls.sessionModelLabel(), QStringLiteral("Default"));
}

TEST_F(SessionControlsTest, ChoosingAModelDropsAnEffortItDoesNotOfferAndResetsTheConnection)
{
    AppModel &model = startWithThread();
    SessionControls &controls = model.sessionControls();
    setOptions(model, AgentProvider::grok,
        { option("default", "Default", { effort("default", "Default"), effort("low", "Low") }),
            option("grok-fast", "Fast", { effort("default", "Default"), effort("max", "Maximum") }),
            option("grok-plain", "Plain", {}) });
    // Start-up and set-up may have saved already; from here the counter covers only the changes
    // made through the controls.
    m_saveCount = 0;

    controls.setSessionEffort(QStringLiteral("low"));
    EXPECT_EQ(thread(model).effort(AgentProvider::grok), QStringLiteral("low"));
    EXPECT_EQ(m_saveCount, 1);
    controls.setSessionEffort(QStringLiteral("max")); // not offered by the default model
    EXPECT_EQ(thread(model).effort(AgentProvider::grok), QStringLiteral("low"));

    // Grok-fast offers "default" and "max" but not the stored "low", so the effort entry is
    // removed and not carried over to the new model.
    controls.setSessionModel(QStringLiteral("grok-fast"));
    EXPECT_EQ(thread(model).modelID(AgentProvider::grok), QStringLiteral("grok-fast"));
    EXPECT_FALSE(thread(model).effort(AgentProvider::grok).has_value());
    controls.setSessionEffort(QStringLiteral("max"));
    // This option has no efforts at all, so even "max", accepted a moment ago, has to go.
    controls.setSessionModel(QStringLiteral("grok-plain"));
    EXPECT_FALSE(thread(model).effort(AgentProvider::grok).has_value());
    // "default" is stored as no entry at all.
    controls.setSessionModel(QStringLiteral("default"));
    EXPECT_FALSE(thread(model).modelID(AgentProvider::grok).has_value());
    // An id outside the list is ignored. The thread had no model entry before the call and must
    // still have none.
    controls.setSessionModel(QStringLiteral("not-offered"));
    EXPECT_FALSE(thread(model).modelID(AgentProvider::grok).has_value());

    // The change resets the selected thread's connection.
    model.setActiveProvider(AgentProvider::grok);
    // Set by hand so that the next model change has a ready connection to reset to idle.
    model.setConnectionState(model::ConnectionState::ready());
    controls.setSessionModel(QStringLiteral("grok-fast"));
    EXPECT_EQ(model.connectionState(), model::ConnectionState::idle());

    // Refused while working, silently.
    model.setConnectionState(model::ConnectionState::working());
    // Both calls below use values that would be accepted when idle, so an unchanged count comes
    // from the working state and not from a bad id.
    const int saves = m_saveCount;
    controls.setSessionModel(QStringLiteral("grok-plain"));
    controls.setSessionEffort(QStringLiteral("default"));
    EXPECT_EQ(thread(model).modelID(AgentProvider::grok), QStringLiteral("grok-fast"));
    EXPECT_EQ(m_saveCount, saves);
    EXPECT_FALSE(model.errorMessage().has_value());
}

TEST_F(SessionControlsTest, RefreshFillsMissingListsAndTakesTheRuntimesLists)
{
    AppModel &model = startWithThread();
    SessionControls &controls = model.sessionControls();
    // Start-up filled every provider from its connector.
    EXPECT_EQ(model.providerModelOptions().size(), 7);

    // Two opposite cases: Kimi gets a list of its own that the refresh must leave alone, while GLM
    // loses its list and must get one back.
    setOptions(model, AgentProvider::kimi, { option("kimi-kept", "Kept", {}) });
    auto without = model.providerModelOptions();
    without.remove(AgentProvider::glm);
    model.setProviderModelOptions(without);

    // A fake Grok Build that lists its models, and a fake Codex that answers discovery.
    const QString grok = m_root.filePath(QStringLiteral("grok"));
    {
        // The inner block closes the file before it is run. Until then the text may still sit in
        // the buffer, and a system can refuse to execute a file that is open for writing.
        QFile file(grok);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho 'Available models:'\necho '* grok-4 (default)'\necho '- "
                   "grok-code-fast'\n");
    }
    QFile::setPermissions(
        grok, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QJsonArray codexScript = steps({
        R"({"expect": {"id": 1, "method": "initialize"}})",
        R"({"reply": {}})",
        R"({"expect": {"method": "initialized"}})",
        R"({"expect": {"id": 2, "method": "model/list"}})",
        R"({"expect": {"id": 3, "method": "account/rateLimits/read"}})",
    });
    // The usage answer, id 3, is sent before the model list, id 2. The client therefore has to
    // match answers to requests by id and not by arrival.
    codexScript.append(QJsonObject { { QStringLiteral("send"),
        QJsonObject { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
            { QStringLiteral("id"), 3 },
            { QStringLiteral("result"),
                json(R"({"rateLimits": {"primary": {"usedPercent": 42}}})") } } } });
    codexScript.append(QJsonObject { { QStringLiteral("send"),
        QJsonObject { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
            { QStringLiteral("id"), 2 },
            { QStringLiteral("result"),
                json(R"({"data": [{"model": "gpt-a", "displayName": "A"}]})") } } } });
    // Keeps the fake runtime from exiting as soon as its last answer is out.
    codexScript.append(json(R"({"sleep": 30})"));
    const QString codex = kestrove::testing::makeScriptedPeer(
        m_root.filePath(QStringLiteral("codexbin")), QStringLiteral("codex"), codexScript,
        m_root.filePath(QStringLiteral("discovery.jsonl")));
    // Stored credits stay when the new usage lacks them.
    giveCredits(model, 2);
    // The locators ignore their argument and return the fake programs. They must be set before the
    // refresh, which uses them to find the runtimes.
    controls.setLocators(
        { [grok](const std::optional<QString> &) { return std::optional<QString>(grok); },
            [codex](const std::optional<QString> &) { return std::optional<QString>(codex); } });

    controls.refreshSessionControls();
    // Checked without waiting: the missing list is filled during the call itself, whereas the
    // runtimes' own lists arrive later.
    EXPECT_TRUE(model.providerModelOptions().contains(AgentProvider::glm));
    EXPECT_EQ(
        model.providerModelOptions().value(AgentProvider::kimi)[0].id, QStringLiteral("kimi-kept"));

    // Each runtime's models come after one leading entry: Grok lists two, giving 3, and Codex
    // lists one, giving 2. That is why the first listed model is looked up at index 1 below.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto options = model.providerModelOptions();
            return options.value(AgentProvider::grok).size() == 3
                && options.value(AgentProvider::codex).size() == 2;
        },
        20000));
    EXPECT_EQ(
        model.providerModelOptions().value(AgentProvider::grok)[1].id, QStringLiteral("grok-4"));
    EXPECT_EQ(
        model.providerModelOptions().value(AgentProvider::codex)[1].id, QStringLiteral("gpt-a"));
    // Waited for separately, as the usage need not be stored at the same moment as the models.
    ASSERT_TRUE(waitUntil([&] {
        return model.providerUsage().value(AgentProvider::codex).primaryUsedPercent.has_value();
    }));
    EXPECT_EQ(model.providerUsage().value(AgentProvider::codex).primaryUsedPercent, 42.0);
    // The usage answer holds only the percentage, so the 2 credits given earlier must be carried
    // over into the new usage.
    EXPECT_EQ(model.providerUsage().value(AgentProvider::codex).manualResetCredits, 2);
}

TEST_F(SessionControlsTest, CodexResetOutcomesReachTheErrorMessage)
{
    AppModel &model = startWithThread();
    SessionControls &controls = model.sessionControls();
    model.setRoutingMode(model::ProviderRoutingMode::codex);
    // A reset sends one consume request and, when that gets an outcome, one read of the limits.
    // The ids therefore run in pairs, 4 and 5, 6 and 7, 8 and 9, and the failing request, 10, has
    // no read after it. The short sleep holds the first answer back so that a second reset can be
    // tried meanwhile.
    auto client = startCodex(steps({
        R"({"expect": {"id": 4, "method": "account/rateLimitResetCredit/consume"}})",
        R"({"sleep": 0.2})",
        R"({"reply": {"outcome": "reset"}})",
        R"({"expect": {"id": 5, "method": "account/rateLimits/read"}})",
        R"({"reply": {"rateLimits": {"primary": {"usedPercent": 0}}}})",
        R"({"expect": {"id": 6, "method": "account/rateLimitResetCredit/consume"}})",
        R"({"reply": {"outcome": "noCredit"}})",
        R"({"expect": {"id": 7, "method": "account/rateLimits/read"}})",
        R"({"reply": {}})",
        R"({"expect": {"id": 8, "method": "account/rateLimitResetCredit/consume"}})",
        R"({"reply": {"outcome": "nothingToReset"}})",
        R"({"expect": {"id": 9, "method": "account/rateLimits/read"}})",
        R"({"reply": {}})",
        R"({"expect": {"id": 10, "method": "account/rateLimitResetCredit/consume"}})",
        R"({"replyError": {"code": -32000, "message": "reset service down"}})",
    }));
    model.setClient(client);

    // No credits known: nothing happens.
    controls.resetSessionUsage();
    EXPECT_FALSE(model.usageResetInProgress());
    // Zero credits must be refused just like an unknown count; neither may raise the flag or use
    // up a scripted step.
    giveCredits(model, 0);
    controls.resetSessionUsage();
    EXPECT_FALSE(model.usageResetInProgress());

    giveCredits(model, 3);
    // An old message is put in place so that the successful reset can be seen to clear it.
    model.setErrorMessage(QStringLiteral("earlier"));
    controls.resetSessionUsage();
    EXPECT_TRUE(model.usageResetInProgress());
    controls.resetSessionUsage(); // ignored while the first runs
    ASSERT_TRUE(waitUntil([&] { return !model.usageResetInProgress(); }, 15000));
    EXPECT_FALSE(model.errorMessage().has_value());
    // Two calls but one request: the second call was dropped, not queued for later.
    EXPECT_EQ(consumeRequests(), 1);

    // Listed in the order of the scripted outcomes noCredit, nothingToReset and the error reply; a
    // change in one needs the same change in the other. The credits are not given again, because
    // the usage answers leave the count of 3 in place.
    const QList<std::optional<QString>> expected = {
        QStringLiteral("No Codex reset credit is currently available."),
        QStringLiteral("No current Codex allowance window is eligible for a manual reset."),
        QStringLiteral("Could not reset Codex usage: reset service down"),
    };
    for (const auto &text : expected) {
        controls.resetSessionUsage();
        ASSERT_TRUE(waitUntil([&] { return !model.usageResetInProgress(); }, 15000));
        EXPECT_EQ(model.errorMessage(), text);
    }
    // One successful reset plus the three in the loop.
    EXPECT_EQ(consumeRequests(), 4);
}

TEST_F(SessionControlsTest, ResetWithoutAClientStartsOneForTheSelectedThread)
{
    AppModel &model = startWithThread();
    SessionControls &controls = model.sessionControls();
    model.setRoutingMode(model::ProviderRoutingMode::codex);
    giveCredits(model, 1);
    // This client is started but not handed to the model, so the reset finds none and has to ask
    // the pipeline for a start.
    auto client = startCodex(steps({
        R"({"expect": {"id": 4, "method": "account/rateLimitResetCredit/consume"}})",
        R"({"reply": {"outcome": "nothingToReset"}})",
        R"({"expect": {"id": 5, "method": "account/rateLimits/read"}})",
        R"({"reply": {}})",
    }));
    m_pipeline->onStartClient
        = [&model, client](const ThreadExecutionKey &key, std::function<void()> ready) {
              // The client is attached before ready() is called, because the reset then goes on
              // with whatever client the thread's execution holds.
              model.execution(key).client = client;
              ready();
          };

    controls.resetSessionUsage();
    EXPECT_EQ(m_pipeline->clientStarts, 1);
    ASSERT_TRUE(waitUntil([&] { return !model.usageResetInProgress(); }, 15000));
    EXPECT_EQ(model.errorMessage(),
        QStringLiteral("No current Codex allowance window is eligible for a manual reset."));

    // A start that gives no Codex client ends the reset without a message.
    model.setErrorMessage(std::nullopt);
    // Drops the execution together with the client attached above; otherwise the next reset would
    // have a client and would not ask for a start.
    model.removeExecution(*model.selectedKey());
    m_pipeline->onStartClient
        = [](const ThreadExecutionKey &, std::function<void()> ready) { ready(); };
    controls.resetSessionUsage();
    // No wait is needed, since this start calls ready() at once and the reset ends inside the
    // call.
    EXPECT_FALSE(model.usageResetInProgress());
    EXPECT_FALSE(model.errorMessage().has_value());

    // Without a selected thread the flag goes back at once.
    model.selectExecution(std::nullopt, std::nullopt);
    controls.resetSessionUsage();
    EXPECT_FALSE(model.usageResetInProgress());
    // One start for each of the first two resets; the third, with no thread selected, did not ask
    // for one.
    EXPECT_EQ(m_pipeline->clientStarts, 2);
}

} // namespace
} // namespace kestrove::engine::testing
