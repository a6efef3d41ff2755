// The client side against the real host on 127.0.0.1: the transport over the LAN and
// through the real kestrove-relay (wss with a certificate made here), the model with its
// hello, snapshot, prompt and uploads, and the back-off on a fake clock.

#include "RemoteHostFixture.h"

#include "platform/DesktopWords.h"
#include "remote/MacRemoteModel.h"
#include "support/RemoteStorage.h"

#include <QFile>
#include <QSignalSpy>

namespace kestrove::remote {
namespace {

using engine::testing::acpNewSession;
using engine::testing::acpPromptTexts;
using engine::testing::script;
using kestrove::testing::concat;
using kestrove::testing::waitUntil;
using model::AgentProvider;
using testing::RecordingClient;

QJsonArray acpTurn()
{
    return script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Done"}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])");
}

// A client on a fake clock, with every state it reports kept.
struct ClockedClient
{
    static MacRemoteClient::Options on(std::shared_ptr<RelayScheduler> scheduler)
    {
        MacRemoteClient::Options options;
        options.scheduler = std::move(scheduler);
        return options;
    }
    ClockedClient()
    {
        client.onStateChange = [this](const MacRemoteConnectionState &s) { states << s; };
    }

    std::shared_ptr<kestrove::testing::FakeRelayScheduler> scheduler
        = std::make_shared<kestrove::testing::FakeRelayScheduler>();
    MacRemoteClient client { on(scheduler) };
    QList<MacRemoteConnectionState> states;
};

// A host on loopback that answers every connection with a message sealed with the right
// key that is no envelope.
class UndecodableHost : public QTcpServer
{
public:
    explicit UndecodableHost(const QByteArray &key)
        : m_frame(RemoteCrypto::seal("[1,2]", key).value())
    {
        QObject::connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                socket->write(m_frame);
        });
        listen(QHostAddress::LocalHost, 0);
    }

private:
    QByteArray m_frame;
};

class MacRemoteClientTest : public testing::RemoteHostFixture
{
protected:
    RemoteHost::Options hostOptions() override
    {
        RemoteHost::Options options = RemoteHostFixture::hostOptions();
        options.port = m_hostPort;
        return options;
    }

    void SetUp() override
    {
        RemoteHostFixture::SetUp();
        QFile::remove(MacRemotePairingStore::defaultFilePath());
        QFile::remove(MacRemoteModel::composerDraftsPath());
    }
    void TearDown() override
    {
        if (m_remote)
            kestrove::testing::waitForStorage(*m_remote);
        m_remote.reset();
        RemoteHostFixture::TearDown();
    }

    MacRemoteModel &makeModel(MacRemoteClient::Options options = {})
    {
        auto client = std::make_unique<RecordingClient>(std::move(options));
        m_client = client.get();
        m_remote = std::make_unique<MacRemoteModel>(std::move(client), true);
        kestrove::testing::waitForStorage(*m_remote);
        QObject::connect(m_remote.get(), &MacRemoteModel::connectionStateChanged, m_remote.get(),
            [this] { m_states << m_remote->connectionStateText(); });
        return *m_remote;
    }

    void connectTo(const QString &link)
    {
        m_remote->setPairingInput(link);
        m_remote->connect();
    }

    // The real relay, over wss with a certificate this process trusts.
    void startRelay()
    {
        ASSERT_TRUE(m_certificate.make());
        m_relay.setExtraArguments(m_certificate.relayArguments());
        ASSERT_TRUE(m_relay.start());
    }

    testing::TrustedLoopbackCertificate m_certificate;
    kestrove::testing::RelayProcess m_relay;
    std::unique_ptr<MacRemoteModel> m_remote;
    RecordingClient *m_client = nullptr;
    // The host's port; any free one by default.
    quint16 m_hostPort = 0;
    QStringList m_states;
};

TEST_F(MacRemoteClientTest, OverTheLanTheModelGreetsTakesTheSnapshotPromptsAndUploads)
{
    installAgent(AgentProvider::grok, concat({ acpNewSession(), acpTurn() }));
    engine::AppModel &host = startHost();
    const quint16 port = waitListening();
    MacRemoteModel &remote = makeModel();
    connectTo(linkFor(port));
    ASSERT_TRUE(waitUntil([&] { return remote.hasSnapshot(); }, 10000));
    EXPECT_EQ(m_states.mid(0, 2), (QStringList { "connecting", "connected.lan" }));
    EXPECT_EQ(m_client->sentTypes(), QStringList { "hello" });
    EXPECT_EQ(remote.pairingName(), QStringLiteral("Test Box"));
    const auto key = *host.selectedKey();
    EXPECT_EQ(remote.selectedWorkspaceID(), testing::upper(key.workspaceID));
    EXPECT_EQ(remote.selectedThreadID(), testing::upper(key.threadID));

    // Two files: 196,609 bytes go as two chunks (the second of one byte).
    const QString big = m_root.filePath(QStringLiteral("big.bin"));
    const QString small = m_root.filePath(QStringLiteral("notes.txt"));
    kestrove::testing::writeFile(big, QByteArray(196609, 'b'));
    kestrove::testing::writeFile(small, "note\n");
    remote.uploadAttachments(
        { QUrl::fromLocalFile(big), QUrl::fromLocalFile(small), QUrl::fromLocalFile(big) });
    ASSERT_EQ(remote.draftAttachments().size(), 2);
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::all_of(remote.draftAttachments().begin(), remote.draftAttachments().end(),
                [](const MacRemoteDraftAttachment &a) {
                    return a.status.kind != MacRemoteDraftAttachment::Status::Kind::uploading;
                });
        },
        10000));
    QList<RemoteEnvelope> bigChunks;
    for (const auto &e : m_client->sent) {
        if (e.type == u"attachment_chunk" && e.mediaID == remote.draftAttachments()[0].id)
            bigChunks << e;
    }
    ASSERT_EQ(bigChunks.size(), 2);
    EXPECT_EQ(bigChunks[1].chunkIndex, 1);
    EXPECT_EQ(bigChunks[1].chunkCount, 2);
    EXPECT_EQ(QByteArray::fromBase64(bigChunks[1].data->toLatin1()).size(), 1);
    EXPECT_EQ(bigChunks[0].fileName, QStringLiteral("big.bin"));
    const QString path1 = remote.draftAttachments()[0].status.text;
    const QString path2 = remote.draftAttachments()[1].status.text;
    ASSERT_EQ(
        remote.draftAttachments()[0].status.kind, MacRemoteDraftAttachment::Status::Kind::ready)
        << path1.toStdString();
    // The host keeps uploads inside the project and names them relative to it.
    EXPECT_EQ(QFileInfo(m_project + u'/' + path1).size(), 196609) << path1.toStdString();

    EXPECT_TRUE(remote.sendPrompt(QStringLiteral("  Look at these \n")));
    EXPECT_TRUE(remote.draftAttachments().isEmpty());
    ASSERT_TRUE(
        waitUntil([&] { return !acpPromptTexts(record(AgentProvider::grok)).isEmpty(); }, 20000));
    // The runtime's text ends with the prompt as sent (the host puts its project context first).
    const QString received = acpPromptTexts(record(AgentProvider::grok)).last();
    EXPECT_TRUE(received.endsWith(
        QStringLiteral("Look at these\n\nAttached context:\n- @%1\n- @%2").arg(path1, path2)))
        << received.toStdString();
}

TEST_F(MacRemoteClientTest, AStaleLanWriteErrorKeepsTheNewChannel)
{
    startHost();
    const quint16 port = waitListening();

    // The first connection's writes fail, and its failure is reported only after the
    // client has moved on to a second pairing.
    struct FlakySocket : QTcpSocket
    {
        QSemaphore *entered = nullptr;
        QSemaphore *proceed = nullptr;
        qint64 writeData(const char *data, qint64 size) override
        {
            if (!entered)
                return QTcpSocket::writeData(data, size);
            entered->release();
            proceed->acquire();
            setErrorString(QStringLiteral("Broken pipe"));
            return -1;
        }
    };
    QSemaphore entered;
    QSemaphore proceed;
    std::atomic<int> made { 0 };
    MacRemoteClient::Options options;
    options.socketFactory = [&]() -> QTcpSocket * {
        auto *socket = new FlakySocket;
        if (made.fetch_add(1) == 0) {
            socket->entered = &entered;
            socket->proceed = &proceed;
        }
        return socket;
    };
    MacRemoteClient client(options);
    QList<MacRemoteConnectionState> states;
    QList<RemoteEnvelope> received;
    client.onStateChange = [&](const MacRemoteConnectionState &s) { states << s; };
    client.onMessage = [&](const RemoteEnvelope &e) { received << e; };
    client.start(*MacRemotePairing::parse(linkFor(port, {}, QStringLiteral("A"))));
    ASSERT_TRUE(waitUntil(
        [&] { return states.contains(MacRemoteConnectionState::connected(MacRemoteRoute::lan)); }));

    client.send(RemoteEnvelope::make(QStringLiteral("hello")));
    entered.acquire();
    client.start(*MacRemotePairing::parse(linkFor(port, {}, QStringLiteral("B"))));
    proceed.release();
    ASSERT_TRUE(waitUntil([&] {
        return states.count(MacRemoteConnectionState::connected(MacRemoteRoute::lan)) == 2;
    }));
    client.flush();
    QCoreApplication::processEvents();
    client.send(RemoteEnvelope::make(QStringLiteral("hello")));
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(received.begin(), received.end(),
            [](const RemoteEnvelope &e) { return e.type == u"snapshot"; });
    }));
    client.flush();
    QCoreApplication::processEvents();
    EXPECT_EQ(states,
        (QList<MacRemoteConnectionState> { MacRemoteConnectionState::connecting(),
            MacRemoteConnectionState::connected(MacRemoteRoute::lan),
            MacRemoteConnectionState::connecting(),
            MacRemoteConnectionState::connected(MacRemoteRoute::lan) }));
}

TEST_F(MacRemoteClientTest, ASilentHostWithoutRelayBacksOff)
{
    testing::SilentListener silent;
    ClockedClient clocked;
    auto &[scheduler, client, states] = clocked;
    client.start(*MacRemotePairing::parse(linkFor(silent.port)));
    const QString noRelay = QStringLiteral("The pairing link does not include an automatic relay.");
    QList<qint64> delays;
    for (qint64 expected : { 1000, 2000, 4000, 8000, 16000, 16000 }) {
        ASSERT_TRUE(waitUntil([&] {
            return scheduler->has(MacRemoteClient::kFallbackMs) && !states.isEmpty()
                && states.last() == MacRemoteConnectionState::connecting();
        }));
        const qsizetype before = states.size();
        ASSERT_TRUE(scheduler->fire(MacRemoteClient::kFallbackMs));
        ASSERT_TRUE(waitUntil([&] { return states.size() > before; }));
        EXPECT_EQ(states.last(), MacRemoteConnectionState::reconnecting(noRelay));
        ASSERT_TRUE(waitUntil([&] { return scheduler->has(expected); })) << expected;
        delays << expected;
        ASSERT_TRUE(scheduler->fire(expected));
        ASSERT_TRUE(
            waitUntil([&] { return states.last() == MacRemoteConnectionState::connecting(); }));
    }
    EXPECT_EQ(delays, (QList<qint64> { 1000, 2000, 4000, 8000, 16000, 16000 }));

    // Stopping during a pending reconnect: disconnected, and the reconnect never runs.
    ASSERT_TRUE(scheduler->fire(MacRemoteClient::kFallbackMs));
    ASSERT_TRUE(waitUntil([&] { return scheduler->has(16000); }));
    client.stop();
    ASSERT_TRUE(
        waitUntil([&] { return states.last() == MacRemoteConnectionState::disconnected(); }));
    scheduler->fire(16000);
    client.flush();
    QCoreApplication::processEvents();
    EXPECT_EQ(states.last(), MacRemoteConnectionState::disconnected());
}

// A host that seals, with the right key, a message the client cannot decode would be read
// again on every reconnect: the connection ends with why instead of "Reconnecting…" for
// ever.
TEST_F(MacRemoteClientTest, AMessageThatDoesNotDecodeEndsTheConnectionWithWhy)
{
    UndecodableHost host(m_key);
    ASSERT_TRUE(host.isListening());
    ClockedClient clocked;
    auto &[scheduler, client, states] = clocked;
    client.start(*MacRemotePairing::parse(linkFor(host.serverPort())));
    ASSERT_TRUE(waitUntil([&] {
        return !states.isEmpty() && states.last().kind == MacRemoteConnectionState::Kind::failed;
    }));
    EXPECT_TRUE(states.last().message.startsWith(kestrove::platform::DesktopWords::say(
        QStringLiteral("The host Mac sent a message that could not be read ("))))
        << states.last().message.toStdString();
    // Nothing is tried again.
    client.flush();
    QCoreApplication::processEvents();
    for (qint64 delay : { qint64(1000), qint64(2000) })
        EXPECT_FALSE(scheduler->has(delay));
    scheduler->fire(MacRemoteClient::kFallbackMs);
    client.flush();
    QCoreApplication::processEvents();
    EXPECT_EQ(states.last().kind, MacRemoteConnectionState::Kind::failed);
}

// The model shows why in its error banner, and stays failed.
TEST_F(MacRemoteClientTest, TheModelShowsWhyAMessageThatDoesNotDecodeEndedTheConnection)
{
    UndecodableHost host(m_key);
    ASSERT_TRUE(host.isListening());
    MacRemoteModel &model = makeModel();
    connectTo(linkFor(host.serverPort()));
    ASSERT_TRUE(waitUntil([&] { return model.connectionStateText() == u"failed"; }));
    ASSERT_TRUE(model.errorMessage().has_value());
    EXPECT_TRUE(model.errorMessage()->startsWith(kestrove::platform::DesktopWords::say(
        QStringLiteral("The host Mac sent a message that could not be read ("))))
        << model.errorMessage()->toStdString();
}

// After the host replaced its key, the client of the old one is told to pair again and
// is shown the pairing screen instead of waiting for a host that never comes.
TEST_F(MacRemoteClientTest, AClientOfAReplacedKeyIsToldToPairAgain)
{
    m_hostPort = testing::closedPort();
    engine::AppModel &host = startHost();
    ASSERT_EQ(waitListening(), m_hostPort);
    MacRemoteModel &remote = makeModel();
    connectTo(linkFor(m_hostPort));
    ASSERT_TRUE(waitUntil([&] { return remote.hasSnapshot(); }, 10000));
    ASSERT_TRUE(remote.selectedThreadID().has_value());

    host.rotateRemoteAccessKey();
    ASSERT_TRUE(waitUntil([&] { return remote.connectionStateText() == u"failed"; }, 20000))
        << m_states.join(u' ').toStdString();
    EXPECT_EQ(remote.errorMessage(), MacRemoteClient::keyRefusedText());
    EXPECT_FALSE(remote.hasSnapshot());
    EXPECT_FALSE(remote.selectedThreadID().has_value());
    // The link stays in the field, to be replaced by the new one.
    EXPECT_FALSE(remote.pairingInput().isEmpty());
}

// The same for a client that reaches the host only through the relay, where the host never
// sees it: whether it was connected when the key was replaced, or comes later with the
// old pairing.
TEST_F(MacRemoteClientTest, ARelayOnlyClientOfAReplacedKeyIsToldToPairAgain)
{
    ASSERT_NO_FATAL_FAILURE(startRelay());
    kestrove::testing::RelayProcess &relay = m_relay;
    m_relayURL = relay.url();
    engine::AppModel &host = startHost();
    waitListening();
    ASSERT_TRUE(
        waitUntil([&] { return m_host->relayState() == RemoteRelayState::connected(); }, 10000));

    MacRemoteModel &remote = makeModel();
    const QString oldLink = linkFor(testing::closedPort(), relay.url().toString());
    connectTo(oldLink);
    ASSERT_TRUE(waitUntil([&] { return remote.hasSnapshot(); }, 10000));
    ASSERT_EQ(remote.connectionStateText(), QStringLiteral("connected.relay"));

    host.rotateRemoteAccessKey();
    ASSERT_TRUE(waitUntil([&] { return remote.connectionStateText() == u"failed"; }, 20000))
        << m_states.join(u' ').toStdString();
    EXPECT_EQ(remote.errorMessage(), MacRemoteClient::keyRefusedText());
    EXPECT_FALSE(remote.hasSnapshot());
    EXPECT_FALSE(remote.pairingInput().isEmpty());

    // Later, with the old pairing again: told at once instead of waiting for the host.
    m_states.clear();
    connectTo(oldLink);
    ASSERT_TRUE(waitUntil([&] { return m_states.contains(QStringLiteral("failed")); }, 20000))
        << m_states.join(u' ').toStdString();
    EXPECT_EQ(remote.errorMessage(), MacRemoteClient::keyRefusedText());
    EXPECT_FALSE(m_states.contains(QStringLiteral("connected.relay")));

    // The host's new pairing still meets it through the relay.
    ASSERT_TRUE(waitUntil([&] { return m_host->pairingURL().has_value(); }, 10000));
    const auto fresh = MacRemotePairing::parse(m_host->pairingURL()->toString());
    ASSERT_TRUE(fresh.has_value());
    ASSERT_NE(fresh->keyData, m_key);
    m_key = fresh->keyData;
    connectTo(linkFor(testing::closedPort(), relay.url().toString()));
    ASSERT_TRUE(waitUntil([&] { return remote.isConnected() && remote.hasSnapshot(); }, 15000))
        << m_states.join(u' ').toStdString();
}

TEST_F(MacRemoteClientTest, ThroughTheRelayWhenTheLanIsClosed)
{
    ASSERT_NO_FATAL_FAILURE(startRelay());
    kestrove::testing::RelayProcess &relay = m_relay;
    ASSERT_EQ(relay.url().scheme(), QStringLiteral("wss"));
    m_relayURL = relay.url();
    engine::AppModel &host = startHost();
    waitListening();
    ASSERT_TRUE(waitUntil(
        [&] {
            return m_host->relayState() == RemoteRelayState::connected()
                && !m_host->pairingCodeText().isEmpty();
        },
        10000));

    MacRemoteModel &remote = makeModel();
    connectTo(linkFor(testing::closedPort(), relay.url().toString()));
    ASSERT_TRUE(waitUntil([&] { return remote.hasSnapshot(); }, 10000));
    EXPECT_EQ(m_states.mid(0, 2), (QStringList { "connecting", "connected.relay" }));
    EXPECT_EQ(m_client->sentTypes(), QStringList { "hello" });

    // The host leaves the relay and comes back.
    host.setRemoteEnabled(false);
    ASSERT_TRUE(
        waitUntil([&] { return remote.connectionStateText() == u"waitingForHost"; }, 10000));
    EXPECT_FALSE(remote.send(RemoteEnvelope::make(QStringLiteral("refresh"))));
    host.setRemoteEnabled(true);
    ASSERT_TRUE(
        waitUntil([&] { return remote.connectionStateText() == u"connected.relay"; }, 10000));
    ASSERT_TRUE(
        waitUntil([&] { return m_client->sentTypes().count(QStringLiteral("hello")) == 2; }));

    // A typed code ("abcd-efgh" style) is looked up at the default relay and connects.
    ASSERT_TRUE(waitUntil([&] { return !m_host->pairingCodeText().isEmpty(); }, 10000));
    const QString code = m_host->pairingCodeText();
    const QString typed
        = QStringLiteral(" %1-%2 ").arg(code.left(4).toLower(), code.mid(4).toLower());
    qputenv("KESTROVE_RELAY_URL", relay.url().toString().toUtf8());
    remote.disconnect(true);
    m_states.clear();
    remote.setPairingInput(typed);
    remote.connect();
    EXPECT_EQ(remote.connectionStateText(), QStringLiteral("connecting"));
    ASSERT_TRUE(waitUntil(
        [&] { return remote.pairingInput().startsWith(QStringLiteral("kestrove://")); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return remote.isConnected() && remote.hasSnapshot(); }, 15000));
    EXPECT_EQ(MacRemotePairing::parse(remote.pairingInput())->keyData, m_key);
    qunsetenv("KESTROVE_RELAY_URL");
}

} // namespace
} // namespace kestrove::remote
