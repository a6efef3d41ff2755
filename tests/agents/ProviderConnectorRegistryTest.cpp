/*
 * Checks what the table of provider connectors answers for a given ProviderConnectorContext:
 * whether a provider can be used, which client or launch configuration it builds, and which
 * fallback models and efforts it offers. The fixture points the environment, the search for
 * executables and the secret store at temporary ones, so the answers follow from what a test
 * installs, stores and puts in m_context. A test typically changes one of these and asks again.
 * Environment, user defaults and the shared store belong to the whole process, so SetUp and
 * TearDown have to set and undo them around each fixture test.
 */
#include "agents/ProviderConnectorRegistry.h"

#include "agents/ACPClient.h"
#include "agents/ClaudeCodeClient.h"
#include "agents/CodexAppServerClient.h"
#include "agents/TaskletClient.h"
#include "agents/TaskletConfiguration.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::agents;
using model::AgentProvider;
namespace kt = kestrove::testing;

namespace {

// These defaults are cleared before and after each fixture test. A test that stores a value under
// another key has to add the key here, or the value leaks into the tests that follow.
const char *const kDefaultKeys[]
    = { "grokExecutablePath", "codexExecutablePath", "kimiExecutablePath", "openCodeExecutablePath",
          "claudeExecutablePath", "openCodeGLMModel", "claudeModel" };

// A temporary HOME, data folder and PATH, fake runtimes on that PATH, and an in-memory
// secret store, for the length of one test.
class ProviderConnectorRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old values are taken before anything is overwritten. qgetenv gives a null array for
        // an unset variable, and TearDown depends on that to tell unset from empty. A variable
        // changed further down has to be in this list too, or it is not restored.
        for (const char *name : { "HOME", "PATH", "XDG_DATA_HOME", "OPENAI_API_KEY" })
            m_saved.insert(QLatin1String(name), qgetenv(name));
        m_home = m_root.path() + QStringLiteral("/home");
        m_bin = m_root.path() + QStringLiteral("/bin");
        m_data = m_root.path() + QStringLiteral("/data");
        QDir().mkpath(m_home);
        QDir().mkpath(m_bin);
        QDir().mkpath(m_data);
        qputenv("HOME", m_home.toUtf8());
        // PATH holds the temporary bin folder alone, so a runtime installed on the machine is not
        // picked up through it.
        qputenv("PATH", m_bin.toUtf8());
        qputenv("XDG_DATA_HOME", m_data.toUtf8());
        // A marker value that lets the tests see which child environments carry the key on: Grok's
        // does, while those of Kimi, GLM and the local provider must not.
        qputenv("OPENAI_API_KEY", "sk-test");
        // Leftover paths or models in the defaults would change which runtime is found and which
        // model counts as configured.
        clearDefaults();
        m_secrets = std::make_shared<platform::MemorySecretStore>();
        platform::SecretStore::setShared(m_secrets);
        m_context.workspacePath = m_root.path() + QStringLiteral("/project");
        m_context.workspaceName = QStringLiteral("project");
        QDir().mkpath(m_context.workspacePath);
    }

    void TearDown() override
    {
        clearDefaults();
        platform::SecretStore::setShared(nullptr);
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            // A variable that was unset is removed again, because setting it to an empty value
            // would leave it present for whatever runs next.
            if (it.value().isNull())
                qunsetenv(it.key().toUtf8().constData());
            else
                qputenv(it.key().toUtf8().constData(), it.value());
        }
    }

    static void clearDefaults()
    {
        for (const char *key : kDefaultKeys)
            platform::UserDefaults::shared().remove(QLatin1String(key));
    }

    // Writes a script that exits at once and returns its full path. Without a folder it lands in
    // m_bin, where PATH finds it; with another folder it can be reached only through a configured
    // path. The execute permission is set because the file stands in for a program.
    QString install(const QString &name, const QString &folder = QString())
    {
        const QString path = (folder.isEmpty() ? m_bin : folder) + QLatin1Char('/') + name;
        kt::writeFile(path, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Five programs cover seven providers: GLM runs on OpenCode, the local provider runs on the
    // grok program, and Tasklet is reached through a webhook and needs none.
    void installAll()
    {
        for (const char *name : { "grok", "codex", "kimi", "opencode", "claude" })
            install(QLatin1String(name));
    }

    // Builds a ready status that serves the given ids, each used as its own label. An empty list
    // still gives a ready status, which lets a test separate "running" from "has a model".
    static LocalRuntimeStatus readyWith(const QStringList &ids)
    {
        LocalRuntimeConnection connection { LocalRuntimeKind::ollama, QStringLiteral("Ollama"),
            QUrl(QStringLiteral("http://127.0.0.1:11434/v1")), {} };
        for (const QString &id : ids)
            connection.models << model::ProviderModelOption { id, id,
                QStringLiteral("Served locally through Ollama."), false, {} };
        return LocalRuntimeStatus::ready(connection);
    }

    // Both helpers pass m_context as it stands at the moment of the call, so a test can change a
    // field and ask again without building anything anew.
    bool available(AgentProvider provider) const
    {
        return ProviderConnectorRegistry::connector(provider).isAvailable(m_context);
    }

    std::shared_ptr<AgentClient> make(AgentProvider provider) const
    {
        return ProviderConnectorRegistry::connector(provider).makeClient(m_context);
    }

    // Being the first member, it is destroyed last, after TearDown has run, and takes the fake
    // programs and written profiles with it.
    QTemporaryDir m_root;
    QString m_home;
    QString m_bin;
    QString m_data;
    // A null value stands for a variable that was not set.
    QHash<QString, QByteArray> m_saved;
    std::shared_ptr<platform::MemorySecretStore> m_secrets;
    // The test framework makes a new fixture for each test, so changes do not carry over between
    // tests. Within a test they do: a selection made for one provider still holds for the next.
    ProviderConnectorContext m_context;
};

} // namespace

TEST_F(ProviderConnectorRegistryTest, OneEntryPerProviderInOrderWithItsHint)
{
    // The order is part of what is checked. Each provider is tested by position and by lookup, so
    // an entry in the wrong place and a lookup that returns another entry both fail.
    const QList<AgentProvider> order { AgentProvider::grok, AgentProvider::codex,
        AgentProvider::kimi, AgentProvider::glm, AgentProvider::claude, AgentProvider::local,
        AgentProvider::tasklet };
    const auto &all = ProviderConnectorRegistry::all();
    // The size is asserted first so that the loop cannot index past the end of the list.
    ASSERT_EQ(all.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(all[i].provider, order[i]);
        EXPECT_EQ(ProviderConnectorRegistry::connector(order[i]).provider, order[i]);
    }
    EXPECT_EQ(ProviderConnectorRegistry::connector(AgentProvider::grok).setupHint,
        QStringLiteral("Install the Grok CLI, then sign in with your SuperGrok account."));
    EXPECT_EQ(ProviderConnectorRegistry::connector(AgentProvider::codex).setupHint,
        QStringLiteral(
            "Install Codex (or the ChatGPT Mac app), then sign in with your ChatGPT account."));
    EXPECT_EQ(ProviderConnectorRegistry::connector(AgentProvider::kimi).setupHint,
        QStringLiteral("Install Kimi Code, then sign in with your Kimi membership."));
    EXPECT_EQ(ProviderConnectorRegistry::connector(AgentProvider::glm).setupHint,
        QStringLiteral("Install OpenCode, configure Z.AI Coding Plan, and choose a "
                       "zai-coding-plan/GLM model in Settings."));
    EXPECT_EQ(ProviderConnectorRegistry::connector(AgentProvider::claude).setupHint,
        QStringLiteral("Install Claude Code, then sign in with your Claude subscription."));
    EXPECT_EQ(ProviderConnectorRegistry::connector(AgentProvider::local).setupHint,
        QStringLiteral("Start Ollama or LM Studio, load a model, and install Grok Build as the "
                       "local ACP tool harness."));
    EXPECT_EQ(ProviderConnectorRegistry::connector(AgentProvider::tasklet).setupHint,
        QStringLiteral("Add an HTTPS inbound webhook for Tasklet in Settings."));
}

TEST_F(ProviderConnectorRegistryTest, NothingInstalledNothingAvailable)
{
    // A model is on offer, so the local provider's refusal comes from the absent program and not
    // from the lack of a model.
    m_context.localRuntimeStatus = readyWith({ QStringLiteral("a") });
    for (const ProviderConnector &entry : ProviderConnectorRegistry::all()) {
        EXPECT_FALSE(entry.isAvailable(m_context)) << model::rawValue(entry.provider).toStdString();
        EXPECT_EQ(entry.makeClient(m_context), nullptr)
            << model::rawValue(entry.provider).toStdString();
    }
}

TEST_F(ProviderConnectorRegistryTest, GrokKimiAndCodexBuildTheirClients)
{
    installAll();
    // A selected effort must not stand in the way of availability. It is reset afterwards because
    // the argument list expected below has none.
    m_context.selectedEffort = QStringLiteral("high");
    ASSERT_TRUE(available(AgentProvider::grok));
    m_context.selectedEffort.reset();
    auto grok = ProviderConnectorRegistry::acpConfiguration(AgentProvider::grok, m_context);
    ASSERT_TRUE(grok);
    EXPECT_EQ(grok->executable, m_bin + QStringLiteral("/grok"));
    EXPECT_EQ(grok->runtimeName, QStringLiteral("Grok"));
    EXPECT_EQ(grok->workspacePath, m_context.workspacePath);
    EXPECT_EQ(
        grok->processArguments, (QStringList { "--permission-mode", "default", "agent", "stdio" }));
    // The runtime's own folder under HOME is put in front of the PATH that the child process gets.
    EXPECT_TRUE(grok->processEnvironment.value(QStringLiteral("PATH"))
                    .startsWith(m_home + QStringLiteral("/.grok/bin:")));
    EXPECT_EQ(grok->processEnvironment.value(QStringLiteral("OPENAI_API_KEY")),
        QStringLiteral("sk-test"));
    auto grokClient = make(AgentProvider::grok);
    ASSERT_TRUE(dynamic_cast<ACPClient *>(grokClient.get()));
    EXPECT_EQ(grokClient->provider(), AgentProvider::grok);
    EXPECT_NE(make(AgentProvider::grok), grokClient); // a new client every call

    // This selection also serves the Codex checks below. Kimi takes the model and drops the
    // effort, while Codex takes both from the same context.
    m_context.selectedModel = QStringLiteral("kimi-k2");
    m_context.selectedEffort = QStringLiteral("high");
    ASSERT_TRUE(available(AgentProvider::kimi));
    auto kimi = ProviderConnectorRegistry::acpConfiguration(AgentProvider::kimi, m_context);
    ASSERT_TRUE(kimi);
    EXPECT_EQ(kimi->runtimeName, QStringLiteral("Kimi"));
    EXPECT_EQ(kimi->processArguments, QStringList { QStringLiteral("acp") });
    EXPECT_EQ(kimi->model, QStringLiteral("kimi-k2"));
    EXPECT_EQ(kimi->effort, std::nullopt); // never an effort, even when one is selected
    EXPECT_FALSE(kimi->processEnvironment.contains(QStringLiteral("OPENAI_API_KEY")));
    EXPECT_EQ(make(AgentProvider::kimi)->provider(), AgentProvider::kimi);

    ASSERT_TRUE(available(AgentProvider::codex));
    // Codex is driven by a client type of its own, so its settings are read from the client and
    // not from an ACP configuration.
    auto codex = make(AgentProvider::codex);
    auto *codexClient = dynamic_cast<CodexAppServerClient *>(codex.get());
    ASSERT_TRUE(codexClient);
    EXPECT_EQ(codexClient->executable(), m_bin + QStringLiteral("/codex"));
    EXPECT_EQ(codexClient->workspacePath(), m_context.workspacePath);
    EXPECT_EQ(codexClient->model(), QStringLiteral("kimi-k2"));
    EXPECT_EQ(codexClient->effort(), QStringLiteral("high"));
}

TEST_F(ProviderConnectorRegistryTest, GlmNeedsAPlanModel)
{
    installAll();
    EXPECT_TRUE(available(AgentProvider::glm)); // configured default zai-coding-plan/glm-4.7
    auto glm = ProviderConnectorRegistry::acpConfiguration(AgentProvider::glm, m_context);
    ASSERT_TRUE(glm);
    EXPECT_EQ(glm->runtimeName, QStringLiteral("GLM"));
    EXPECT_EQ(glm->model, QStringLiteral("zai-coding-plan/glm-4.7"));
    // The workspace is passed as an argument here, besides being part of the configuration.
    EXPECT_EQ(glm->processArguments, (QStringList { "acp", "--cwd", m_context.workspacePath }));
    EXPECT_FALSE(glm->processEnvironment.contains(QStringLiteral("OPENAI_API_KEY")));

    // The plan prefix is matched without regard to case, and the id is handed on exactly as it was
    // selected.
    m_context.selectedModel = QStringLiteral("ZAI-CODING-PLAN/GLM-5");
    m_context.selectedEffort = QStringLiteral("high");
    glm = ProviderConnectorRegistry::acpConfiguration(AgentProvider::glm, m_context);
    ASSERT_TRUE(glm);
    EXPECT_EQ(glm->model, QStringLiteral("ZAI-CODING-PLAN/GLM-5"));
    EXPECT_EQ(glm->effort, QStringLiteral("high"));

    // The selected model decides whether a client can be built, the configured one whether the
    // provider is available. A selection outside the plan therefore gives no client, yet the
    // provider stays available.
    m_context.selectedModel = QStringLiteral("anthropic/claude");
    EXPECT_EQ(make(AgentProvider::glm), nullptr);
    EXPECT_TRUE(available(AgentProvider::glm));

    // The reverse case: the configured model is now outside the plan, so the provider is
    // unavailable even though the selected model belongs to it.
    platform::UserDefaults::shared().setValue(
        QStringLiteral("openCodeGLMModel"), QStringLiteral("openai/gpt"));
    m_context.selectedModel = QStringLiteral("zai-coding-plan/glm-4.7");
    EXPECT_FALSE(available(AgentProvider::glm));
}

TEST_F(ProviderConnectorRegistryTest, ClaudeUsesTheSelectedOrConfiguredModel)
{
    installAll();
    ASSERT_TRUE(available(AgentProvider::claude));
    auto claude = ProviderConnectorRegistry::claudeConfiguration(m_context);
    ASSERT_TRUE(claude);
    EXPECT_EQ(claude->executable, m_bin + QStringLiteral("/claude"));
    EXPECT_EQ(claude->model, QStringLiteral("sonnet"));
    // With nothing stored the model was "sonnet". A stored value replaces it and is trimmed, so "
    // opus " becomes "opus".
    platform::UserDefaults::shared().setValue(
        QStringLiteral("claudeModel"), QStringLiteral(" opus "));
    EXPECT_EQ(
        ProviderConnectorRegistry::claudeConfiguration(m_context)->model, QStringLiteral("opus"));
    // The selection wins over the stored default: "haiku" is used although "opus" is still
    // configured.
    m_context.selectedModel = QStringLiteral("haiku");
    m_context.selectedEffort = QStringLiteral("max");
    m_context.permissionMode = model::GrokPermissionMode::fullAccess;
    auto client = make(AgentProvider::claude);
    auto *claudeClient = dynamic_cast<ClaudeCodeClient *>(client.get());
    ASSERT_TRUE(claudeClient);
    EXPECT_EQ(claudeClient->model(), QStringLiteral("haiku"));
    EXPECT_EQ(claudeClient->effort(), QStringLiteral("max"));
    EXPECT_EQ(claudeClient->permissionMode(), model::GrokPermissionMode::fullAccess);
    EXPECT_EQ(claudeClient->workspacePath(), m_context.workspacePath);
}

TEST_F(ProviderConnectorRegistryTest, LocalPicksAModelAndWritesItsProfile)
{
    installAll();
    // The grok program is installed, so these refusals come from the runtime status alone.
    m_context.localRuntimeStatus = LocalRuntimeStatus::checking();
    EXPECT_FALSE(available(AgentProvider::local));
    EXPECT_EQ(make(AgentProvider::local), nullptr);
    m_context.localRuntimeStatus = LocalRuntimeStatus::unavailable(QStringLiteral("down"));
    EXPECT_FALSE(available(AgentProvider::local));

    m_context.localRuntimeStatus = readyWith({ QStringLiteral("a"), QStringLiteral("b") });
    EXPECT_TRUE(available(AgentProvider::local));
    const auto modelFor = [this](std::optional<QString> selected) {
        m_context.selectedModel = selected;
        const auto configuration
            = ProviderConnectorRegistry::acpConfiguration(AgentProvider::local, m_context);
        return configuration ? configuration->model.value_or(QString()) : QStringLiteral("<none>");
    };
    EXPECT_EQ(modelFor(QStringLiteral("b")), QStringLiteral("b"));
    // "z" is not among the served models, so the first one, "a", is taken, just as when nothing is
    // selected.
    EXPECT_EQ(modelFor(QStringLiteral("z")), QStringLiteral("a"));
    EXPECT_EQ(modelFor(std::nullopt), QStringLiteral("a"));

    m_context.permissionMode = model::GrokPermissionMode::fullAccess;
    m_context.selectedModel = QStringLiteral("b");
    auto local = ProviderConnectorRegistry::acpConfiguration(AgentProvider::local, m_context);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->runtimeName, QStringLiteral("Local"));
    EXPECT_EQ(local->executable, m_bin + QStringLiteral("/grok"));
    EXPECT_EQ(local->effort, std::nullopt);
    // The program is given the fixed profile name "kestrove-local"; the real model id, "b", stands
    // in the config.toml checked below. Full access turns into --always-approve.
    EXPECT_EQ(local->processArguments,
        (QStringList { "--disable-web-search", "agent", "--model", "kestrove-local",
            "--always-approve", "stdio" }));
    // Building the configuration also writes to disk: the profile exists once the call returns. It
    // lies under the data folder, apart from the .grok folder in HOME.
    const QString grokHome = local->processEnvironment.value(QStringLiteral("GROK_HOME"));
    EXPECT_TRUE(grokHome.startsWith(m_data + QStringLiteral("/kestrove/local-agent/grok")));
    EXPECT_TRUE(QFileInfo::exists(grokHome + QStringLiteral("/config.toml")));
    EXPECT_TRUE(kt::readFile(grokHome + QStringLiteral("/config.toml")).contains("model = \"b\""));
    EXPECT_FALSE(local->processEnvironment.contains(QStringLiteral("OPENAI_API_KEY")));
    EXPECT_EQ(make(AgentProvider::local)->provider(), AgentProvider::local);

    // The runtime is ready but serves nothing, so there is no first model to fall back on and no
    // client is made.
    m_context.localRuntimeStatus = readyWith({});
    EXPECT_EQ(make(AgentProvider::local), nullptr);
}

TEST_F(ProviderConnectorRegistryTest, TaskletNeedsAStoredHttpsWebhook)
{
    EXPECT_FALSE(available(AgentProvider::tasklet));
    ASSERT_TRUE(
        TaskletConfiguration::saveWebhookURL(QStringLiteral("https://hooks.example.com/in")));
    EXPECT_EQ(make(AgentProvider::tasklet), nullptr); // not configured: the store is not read

    // Availability follows this flag alone. The stored address is needed only once a client is
    // made.
    m_context.taskletConfigured = true;
    EXPECT_TRUE(available(AgentProvider::tasklet));
    auto client = make(AgentProvider::tasklet);
    auto *tasklet = dynamic_cast<TaskletClient *>(client.get());
    ASSERT_TRUE(tasklet);
    EXPECT_EQ(tasklet->webhookURL(), QUrl(QStringLiteral("https://hooks.example.com/in")));
    EXPECT_EQ(tasklet->workspaceName(), QStringLiteral("project"));

    // Saving accepts a plain http address, but making a client refuses it. Availability does not
    // change, since the flag is still set.
    ASSERT_TRUE(
        TaskletConfiguration::saveWebhookURL(QStringLiteral("http://hooks.example.com/in")));
    EXPECT_TRUE(available(AgentProvider::tasklet));
    EXPECT_EQ(make(AgentProvider::tasklet), nullptr);
}

TEST_F(ProviderConnectorRegistryTest, CustomPathsAreReadOnEveryCall)
{
    // This folder is not on PATH, so the programs in it stay unfound until a default names their
    // full path.
    const QString elsewhere = m_root.path() + QStringLiteral("/elsewhere");
    const QString claude = install(QStringLiteral("claude"), elsewhere);
    EXPECT_FALSE(available(AgentProvider::claude));
    platform::UserDefaults::shared().setValue(QStringLiteral("claudeExecutablePath"), claude);
    EXPECT_TRUE(available(AgentProvider::claude));
    EXPECT_EQ(ProviderConnectorRegistry::claudeConfiguration(m_context)->executable, claude);
    // Removing the default takes effect on the next call, which a remembered path would prevent.
    platform::UserDefaults::shared().remove(QStringLiteral("claudeExecutablePath"));
    EXPECT_FALSE(available(AgentProvider::claude));

    // Each program has a key of its own, so the same is shown for Kimi and Grok.
    const QString kimi = install(QStringLiteral("kimi"), elsewhere);
    platform::UserDefaults::shared().setValue(QStringLiteral("kimiExecutablePath"), kimi);
    EXPECT_TRUE(available(AgentProvider::kimi));
    const QString grok = install(QStringLiteral("grok"), elsewhere);
    platform::UserDefaults::shared().setValue(QStringLiteral("grokExecutablePath"), grok);
    EXPECT_TRUE(available(AgentProvider::grok));
}

TEST_F(ProviderConnectorRegistryTest, BuiltGrokClientStartsTheRuntimeItDescribes)
{
    const QString record = m_root.path() + QStringLiteral("/record.jsonl");
    // The peer takes the name "grok" in the folder on PATH, so the connector finds it as it would
    // the real program. It writes the arguments and working folder it was started with to the
    // record file.
    kt::makeScriptedPeer(m_bin, QStringLiteral("grok"), QJsonArray(), record);
    m_context.selectedModel = QStringLiteral("grok-4");
    m_context.permissionMode = model::GrokPermissionMode::auto_;
    auto client = make(AgentProvider::grok);
    ASSERT_TRUE(client);
    // The outcome of the start is ignored; the test is about how the process was launched.
    client->start(std::nullopt, [](const StartResult &) {});
    // The child starts on its own time, so the record is polled until arguments appear in it.
    // Reading it straight after start could find it empty.
    ASSERT_TRUE(kt::waitUntil([&] { return !kt::readPeerRecord(record).argv.isEmpty(); }, 10000));
    const auto peer = kt::readPeerRecord(record);
    EXPECT_EQ(peer.argv,
        (QStringList { "--permission-mode", "auto", "agent", "--model", "grok-4", "stdio" }));
    EXPECT_EQ(peer.cwd, m_context.workspacePath);
    // The child is stopped before the fixture removes the folder it runs in.
    client->stop();
}

// No fixture is needed because the result depends on the argument alone. A "default" entry is put
// in front, so two ids give three options and an empty list gives one. The label is made readable,
// as with "Extra high", while the sentence keeps the raw id "xhigh".
TEST(ProviderFallbackOptionsTest, EffortOptions)
{
    const auto efforts = ProviderConnectorRegistry::effortOptions(
        { QStringLiteral("minimal"), QStringLiteral("xhigh") });
    ASSERT_EQ(efforts.size(), 3);
    EXPECT_EQ(efforts[0],
        (model::ProviderEffortOption {
            "default", "Default", "Use the model's recommended reasoning effort." }));
    EXPECT_EQ(efforts[1],
        (model::ProviderEffortOption {
            "minimal", "Minimal", "Use minimal reasoning effort for this session." }));
    EXPECT_EQ(efforts[2],
        (model::ProviderEffortOption {
            "xhigh", "Extra high", "Use xhigh reasoning effort for this session." }));
    EXPECT_EQ(ProviderConnectorRegistry::effortOptions({}).size(), 1);
}

// No program is installed here: the fallback options are offered whether or not the provider can
// be used.
TEST_F(ProviderConnectorRegistryTest, FallbackModelOptionsPerProvider)
{
    const auto options = [this](AgentProvider provider) {
        return ProviderConnectorRegistry::connector(provider).modelOptions(m_context);
    };
    const auto ids = [](const QList<model::ProviderEffortOption> &efforts) {
        QStringList list;
        for (const auto &e : efforts)
            list << e.id;
        return list;
    };
    // The entry that several providers share, with "default" as its one effort. It is compared as
    // a whole, so a change to a label or a detail text fails too.
    const model::ProviderModelOption defaultModel { "default", "Default",
        "Use the provider's recommended model.", true,
        { { "default", "Default", "Use the model's recommended reasoning effort." } } };

    // Grok has the shared model entry but efforts of its own, so its fields are checked one by one
    // instead of against defaultModel.
    const auto grok = options(AgentProvider::grok);
    ASSERT_EQ(grok.size(), 1);
    EXPECT_EQ(grok[0].id, QStringLiteral("default"));
    EXPECT_EQ(grok[0].detail, QStringLiteral("Use the provider's recommended model."));
    EXPECT_EQ(ids(grok[0].efforts), (QStringList { "default", "low", "medium", "high" }));

    const auto codex = options(AgentProvider::codex);
    ASSERT_EQ(codex.size(), 1);
    EXPECT_EQ(ids(codex[0].efforts),
        (QStringList { "default", "minimal", "low", "medium", "high", "xhigh", "max", "ultra" }));

    EXPECT_EQ(options(AgentProvider::kimi), QList<model::ProviderModelOption> { defaultModel });

    // The configured plan model follows the shared entry. Nothing is stored in this test, so it is
    // the built-in glm-4.7.
    const auto glm = options(AgentProvider::glm);
    ASSERT_EQ(glm.size(), 2);
    EXPECT_EQ(glm[0], defaultModel);
    EXPECT_EQ(glm[1],
        (model::ProviderModelOption { "zai-coding-plan/glm-4.7", "zai-coding-plan/glm-4.7",
            "Configured Z.AI Coding Plan model.", true, defaultModel.efforts }));

    const auto claude = options(AgentProvider::claude);
    ASSERT_EQ(claude.size(), 4);
    const QStringList claudeEfforts { "default", "low", "medium", "high", "xhigh", "max" };
    // Two entries carry the default flag: the general one, and "sonnet", which is the configured
    // model as long as claudeModel is not stored.
    const struct
    {
        const char *id, *label, *detail;
        bool isDefault;
    } expectedClaude[] = {
        { "default", "Default", "Use the provider's recommended model.", true },
        { "sonnet", "Sonnet", "Balanced Claude model.", true },
        { "opus", "Opus", "Most capable Claude model.", false },
        { "haiku", "Haiku", "Fast Claude model.", false },
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(claude[i].id, QLatin1String(expectedClaude[i].id));
        EXPECT_EQ(claude[i].label, QLatin1String(expectedClaude[i].label));
        EXPECT_EQ(claude[i].detail, QLatin1String(expectedClaude[i].detail));
        EXPECT_EQ(claude[i].isDefault, expectedClaude[i].isDefault);
        EXPECT_EQ(ids(claude[i].efforts), claudeEfforts);
    }

    // No local runtime has been reported as ready yet, so the shared entry stands alone.
    EXPECT_EQ(options(AgentProvider::local), QList<model::ProviderModelOption> { defaultModel });
    m_context.localRuntimeStatus = readyWith({ QStringLiteral("a"), QStringLiteral("b") });
    const auto local = options(AgentProvider::local);
    ASSERT_EQ(local.size(), 3);
    EXPECT_EQ(local[0], defaultModel);
    // Past the first entry the list must equal the models the runtime reported, in the same order
    // and with their texts unchanged.
    EXPECT_EQ(
        local.mid(1), readyWith({ QStringLiteral("a"), QStringLiteral("b") }).connection()->models);

    // Tasklet words its single entry differently because the workflow picks the model, but it
    // keeps the shared default effort.
    const model::ProviderModelOption workflowDefault { "default", "Workflow default",
        "Tasklet chooses the model configured by the inbound workflow.", true,
        defaultModel.efforts };
    EXPECT_EQ(
        options(AgentProvider::tasklet), QList<model::ProviderModelOption> { workflowDefault });
}
