#include "EngineFixture.h"

#include "engine/SettingsKeys.h"

#include "agents/TaskletConfiguration.h"

#include "platform/TaskNotifications.h"

#include <QJsonValue>

namespace kestrove::engine::testing {
namespace {

using kestrove::testing::waitUntil;

struct Posted
{
    QString kind;
    QString title;
    QString message;
    QUuid workspaceID;
    QUuid threadID;
};

class RecordingNotifications final : public platform::TaskNotifications
{
public:
    void post(const QString &kind, const QString &title, const QString &message,
        const QUuid &workspaceID, const QUuid &threadID) override
    {
        posted.append(Posted { kind, title, message, workspaceID, threadID });
    }
    QList<Posted> posted;
};

// Writes calls of different kinds into one list of strings, so that a single comparison checks
// both content and order; start with the secret "key" becomes "start:key". Loading the secret
// leaves no entry, and the thread key of an event is dropped.
class RecordingRemote final : public RemoteHostShare
{
public:
    std::optional<QByteArray> loadOrCreateSecret() override { return QByteArray("key"); }
    void start(const QByteArray &secret) override
    {
        calls << QStringLiteral("start:") + QString::fromLatin1(secret);
    }
    void stop() override { calls << QStringLiteral("stop"); }
    void broadcastSnapshot() override { calls << QStringLiteral("snapshot"); }
    void sendTaskEvent(
        const QString &kind, const QString &message, const ThreadExecutionKey &) override
    {
        calls << QStringLiteral("event:") + kind + QStringLiteral(":") + message;
    }
    QStringList calls;
};

class NeighboursTest : public EngineFixture
{
protected:
    void TearDown() override
    {
        // The shared object outlives a single test, so it is cleared here; otherwise later tests
        // would post into this test's recorder.
        platform::TaskNotifications::setShared(nullptr);
        EngineFixture::TearDown();
    }
};

TEST_F(NeighboursTest, AStoredTaskletWebhookIsFoundOffTheMainThread)
{
    // Saved before start(), because the lookup is set off by starting the model.
    ASSERT_TRUE(agents::TaskletConfiguration::saveWebhookURL(
        QStringLiteral("https://tasklet.example/hook/1")));
    AppModel &model = start();
    EXPECT_FALSE(model.taskletConfigured()); // not read on the main thread
    ASSERT_TRUE(waitUntil([&] { return model.taskletConfigured(); }));
}

TEST_F(NeighboursTest, AnInvalidTaskletWebhookIsNotConfigured)
{
    // Saving succeeds even for this address, which differs from the accepted one in scheme and
    // path. The refusal therefore shows in taskletConfigured(), not in the result of the save.
    ASSERT_TRUE(
        agents::TaskletConfiguration::saveWebhookURL(QStringLiteral("http://tasklet.example/")));
    AppModel &model = start();
    // A value that should stay false cannot be waited for. Draining the pool finishes the lookup
    // and processing events delivers its result, so false is then a real answer rather than an
    // early one.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.taskletConfigured());
}

TEST_F(NeighboursTest, TaskEventsNotifyLocallyAndReachPairedClientsOnlyWhileRemoteIsOn)
{
    auto notifications = std::make_shared<RecordingNotifications>();
    platform::TaskNotifications::setShared(notifications);
    RecordingRemote *remote = nullptr;
    AppModelEnvironment env = environment();
    // The factory fills in the outer pointer while the model takes ownership, so remote may be
    // used only after start() and while the model lives.
    env.remoteHost = [&](AppModel &) {
        auto share = std::make_unique<RecordingRemote>();
        remote = share.get();
        return share;
    };
    const model::Workspace w = makeWorkspace(QStringLiteral("alpha"), 1);
    storeWorkspaces({ w });
    AppModel &model = start(env);
    const ThreadExecutionKey key { w.id, w.threads[0].id };

    model.sendRemoteTaskEvent(
        QStringLiteral("completed"), QStringLiteral("Codex finished the task."), key);
    // The local notification is posted although remote access is off, and its title is the
    // thread's title rather than the message.
    ASSERT_EQ(notifications->posted.size(), 1);
    EXPECT_EQ(notifications->posted[0].kind, QStringLiteral("completed"));
    EXPECT_EQ(notifications->posted[0].title, w.threads[0].title);
    EXPECT_EQ(notifications->posted[0].threadID, w.threads[0].id);
    EXPECT_TRUE(remote->calls.isEmpty());

    // Remote access off: the pairing key was never read. Switching on reads it in the
    // background, then starts the host.
    QThreadPool::globalInstance()->waitForDone();
    // Without draining first, a missing secret could just mean that a background read had not
    // finished yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.remoteSecret().has_value());
    model.setRemoteEnabled(true);
    EXPECT_EQ(m_defaults->value(keys::remoteHostEnabled), QJsonValue(true));
    // The snapshot follows the start of the host, so waiting for it ensures that both entries are
    // in the list before the event is sent.
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return remote->calls.contains("snapshot"); }));
    model.sendRemoteTaskEvent(QStringLiteral("needs_attention"), QStringLiteral("Stalled"), key);
    model.setRemoteEnabled(false);
    EXPECT_EQ(remote->calls,
        (QStringList { "start:key", "snapshot", "event:needs_attention:Stalled", "stop" }));
    // Both events were posted locally, so the remote switch has no influence on local
    // notifications.
    EXPECT_EQ(notifications->posted.size(), 2);
}

TEST_F(NeighboursTest, TurningSessionImportOffStoresItAndReconfigures)
{
    // The counter lives outside the share because the model takes ownership of the share, which
    // leaves the test no handle to ask.
    int configured = 0;
    class CountingSetup final : public ProviderSetupShare
    {
    public:
        explicit CountingSetup(int &count)
            : m_count(count)
        {
        }
        void configureExternalSessionImport() override { ++m_count; }

    private:
        int &m_count;
    };
    AppModelEnvironment env = environment();
    env.providerSetup = [&](AppModel &) { return std::make_unique<CountingSetup>(configured); };
    AppModel &model = start(env);
    // One call comes from starting the model; the switch below must add exactly one more.
    EXPECT_EQ(configured, 1);
    model.setExternalSessionImportEnabled(false);
    EXPECT_FALSE(model.externalSessionImportEnabled());
    EXPECT_EQ(m_defaults->value(keys::externalSessionImport), QJsonValue(false));
    EXPECT_EQ(configured, 2);
}

} // namespace
} // namespace kestrove::engine::testing
