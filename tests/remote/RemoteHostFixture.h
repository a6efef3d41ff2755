#pragma once

// A real remote host (an AppModel with a fake runtime over a temporary Git project,
// serving on 127.0.0.1) for the client side to reach, a certificate this process trusts
// for a wss relay, and a LAN listener that never answers.

#include "engine/PipelineFixture.h"

#include "relay/RelayTestSupport.h"
#include "relay/TrustedLoopbackCertificate.h"

#include "remote/MacRemoteClient.h"
#include "remote/RemoteHost.h"
#include "support/OfflineModelEnvironment.h"

#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrove::remote::testing {

inline QString upper(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A listener whose accept queue is full: further connections are never answered.
class SilentListener
{
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, 0);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        for (int i = 0; i < 3; ++i) {
            auto filler = std::make_unique<QTcpSocket>();
            filler->connectToHost(QHostAddress::LocalHost, port);
            filler->waitForConnected(300);
            m_fillers.push_back(std::move(filler));
        }
    }
    ~SilentListener() { ::close(m_fd); }
    quint16 port = 0;

private:
    int m_fd = -1;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
};

// A port nothing listens on.
inline quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// The transport the model gets in these tests: the real client, with every envelope the
// model hands it kept.
class RecordingClient final : public MacRemoteTransport
{
public:
    explicit RecordingClient(MacRemoteClient::Options options = {})
        : inner(std::move(options))
    {
        inner.onStateChange = [this](const MacRemoteConnectionState &state) {
            states.append(state);
            if (onStateChange)
                onStateChange(state);
        };
        inner.onReady = [this] {
            if (onReady)
                onReady();
        };
        inner.onMessage = [this](const RemoteEnvelope &envelope) {
            received.append(envelope);
            if (onMessage)
                onMessage(envelope);
        };
    }
    void start(const MacRemotePairing &pairing) override { inner.start(pairing); }
    void stop() override { inner.stop(); }
    void send(const RemoteEnvelope &envelope) override
    {
        sent.append(envelope);
        inner.send(envelope);
    }
    QStringList sentTypes() const
    {
        QStringList types;
        for (const auto &e : sent)
            types << e.type;
        return types;
    }
    int receivedCount(const QString &type) const
    {
        return int(std::count_if(received.begin(), received.end(),
            [&](const RemoteEnvelope &e) { return e.type == type; }));
    }

    MacRemoteClient inner;
    QList<MacRemoteConnectionState> states;
    QList<RemoteEnvelope> sent;
    QList<RemoteEnvelope> received;
};

// The host side every remote test stands on; a test adjusts the host's options and
// watches the host through the two hooks.
class RemoteHostFixture : public engine::testing::PipelineFixture
{
protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        m_key = QByteArray(32, '\x07');
        m_keychain = m_key;
    }

    virtual RemoteHost::Options hostOptions()
    {
        RemoteHost::Options options;
        options.port = 0;
        options.server.address = QHostAddress::LocalHost;
        options.computerName = QStringLiteral("Test Box");
        options.server.relayURL = m_relayURL;
        RemoteKeyStores stores;
        stores.filePath = m_root.filePath(QStringLiteral("data/remote-pairing.key"));
        stores.keychainLoad = [this]() -> std::optional<QByteArray> {
            QMutexLocker lock(&m_keychainMutex);
            return m_keychain;
        };
        stores.keychainSave = [this](const QByteArray &key) {
            QMutexLocker lock(&m_keychainMutex);
            m_keychain = key;
            return true;
        };
        stores.keychainRemove = [this] {
            QMutexLocker lock(&m_keychainMutex);
            m_keychain.reset();
            return true;
        };
        stores.defaults = m_defaults.get();
        options.keyStores = stores;
        return options;
    }

    // Called once the model has made its host (m_host is set).
    virtual void hostMade() { }

    engine::AppModel &startHost(bool enabled = true)
    {
        m_defaults->setValue(QStringLiteral("remoteHostEnabled.v1"), enabled);
        engine::AppModelEnvironment env
            = kestrove::testing::offlineModelEnvironment(m_defaults.get(), m_clock);
        env.turnPipeline
            = [this](engine::AppModel &model) -> std::unique_ptr<engine::TurnPipelineShare> {
            auto pipeline = std::make_unique<engine::PromptPipeline>(model, options());
            m_pipeline = pipeline.get();
            return pipeline;
        };
        const auto options = hostOptions();
        env.remoteHost
            = [this, options](engine::AppModel &model) -> std::unique_ptr<engine::RemoteHostShare> {
            auto share = RemoteHost::create(model, options);
            m_host = model.findChild<RemoteHost *>();
            hostMade();
            return share;
        };
        m_model = std::make_unique<engine::AppModel>(std::move(env));
        m_model->addWorkspace(m_project);
        return *m_model;
    }

    quint16 waitListening()
    {
        EXPECT_TRUE(kestrove::testing::waitUntil(
            [&] { return m_host->hostState().kind == RemoteHostState::Kind::listening; }));
        return m_host->hostState().port;
    }

    // The link a client needs for this host: LAN `port`, the relay when given.
    QString linkFor(quint16 port, const QString &relay = {},
        const QString &name = QStringLiteral("Studio")) const
    {
        return RemoteHost::pairingURL(m_key, QStringLiteral("127.0.0.1"), port, relay, name)
            .toString(QUrl::FullyEncoded);
    }

    QByteArray m_key;
    QMutex m_keychainMutex;
    std::optional<QByteArray> m_keychain;
    RemoteHost *m_host = nullptr;
    std::optional<QUrl> m_relayURL;
};

} // namespace kestrove::remote::testing
