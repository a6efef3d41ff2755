#pragma once

#include "remote/relay/RelayScheduler.h"
#include "remote/wire/RemoteEnvelope.h"
#include "remote/wire/RemoteLinkStates.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrove::remote {

class RemoteRelayWorker;

// The host's side of the internet relay: one WebSocket to the relay endpoint, kept up with
// a 15-second connect time-out and a back-off of 1, 2, 4, 8, then 16 s. The socket and all
// of its state live on the client's own thread ("relay thread"). States and pairing codes
// reach the owner's thread in the order they happened; the peer count, "ready" and the
// received envelopes are called on the relay thread, and the owner hops on itself.
class RemoteRelayClient final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kConnectTimeoutMs = 15000;

    // Set these before the first start.
    std::function<void(const RemoteRelayState &)> onStateChange; // owner's thread
    std::function<void(int)> onPeerCountChange; // relay thread
    std::function<void()> onReady; // relay thread
    std::function<void(const RemoteEnvelope &)> onMessage; // relay thread
    std::function<void(const std::optional<QString> &code, std::optional<qint64> expiresIn)>
        onPairingCodeChange; // owner's thread

    explicit RemoteRelayClient(
        QUrl relayURL, std::shared_ptr<RelayScheduler> scheduler = {}, QObject *parent = nullptr);
    ~RemoteRelayClient() override;

    QUrl relayURL() const { return m_relayURL; }

    // All three return at once and run in order on the relay thread.
    void start(const QByteArray &key, const std::optional<QString> &pairingLink);
    void stop();
    void send(const RemoteEnvelope &envelope);
    // The host stopped using `oldKey`: from the next "ready" on (and at once while
    // connected), the relay is handed a notice sealed with it for the clients that still
    // come with it, until this client is destroyed. The key itself is not kept.
    void retire(const QByteArray &oldKey);

    static QString invalidKeyText();
    static QString timeoutText();
    static QString rejectedText();
    // A relay that closes with another code than a normal closure and gives no reason.
    static QString closedText();
    // A relay that ends the connection normally (close code 1000, no reason, no error).
    static QString endedText();

private:
    friend class RemoteRelayWorker;

    const QUrl m_relayURL;
    // The worker, its thread started.
    RemoteRelayWorker *worker();

    QThread m_thread;
    std::once_flag m_threadStarted;
    RemoteRelayWorker *m_worker = nullptr;
};

} // namespace kestrove::remote
