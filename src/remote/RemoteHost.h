#pragma once

#include "engine/RemoteHostShare.h"
#include "remote/RemoteAttachmentStore.h"
#include "remote/RemoteHostServer.h"
#include "remote/RemoteSnapshotProjection.h"
#include "remote/wire/RemoteHostConfiguration.h"
#include "remote/wire/RemoteLinkStates.h"

#include "model/ChatAttachment.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::engine {
class AppModel;
}

namespace kestrove::remote {

// The remote host's share of the application model: runs the LAN server and its relay
// connection, publishes their state and the relay's pairing code, keeps every client's snapshot
// current, turns incoming commands into the model's own operations and sends task events and media.
// Lives on the main thread as a child of the model, so it always goes with the model, on the
// model's thread; the model holds it through `share()`, which a worker thread may be the last to
// release.
class RemoteHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString remoteHostState READ hostStateLabel NOTIFY hostStateChanged FINAL)
    Q_PROPERTY(QString remoteHostMessage READ hostStateMessage NOTIFY hostStateChanged FINAL)
    Q_PROPERTY(int remoteClientCount READ clientCount NOTIFY clientCountChanged FINAL)
    Q_PROPERTY(QString remotePairingCode READ pairingCodeText NOTIFY pairingCodeChanged FINAL)
    Q_PROPERTY(QString remotePairingURL READ pairingURLText NOTIFY pairingURLChanged FINAL)

public:
    static constexpr quint16 kDefaultPort = engine::RemoteHostShare::kDefaultPort;

    struct Options
    {
        quint16 port = kDefaultPort; // 0: any free port
        RemoteHostServer::Options server;
        // The key stores; the standard ones over the model's user defaults when unset.
        std::optional<RemoteKeyStores> keyStores;
        // This computer's name in the link and the snapshot; looked up when empty.
        QString computerName;
        int debounceMs = 80;
        // While changes keep coming (a streaming answer) a snapshot still leaves this often.
        int maximumWaitMs = 300;
        std::function<QDateTime()> now;
        // The port from KESTROVE_REMOTE_PORT when set (0 for any free one), and the
        // relay endpoint the build or KESTROVE_RELAY_URL names (server.relayURL).
        static Options fromEnvironment();
    };

    // Made as a child of the model.
    RemoteHost(engine::AppModel &model, Options options);
    ~RemoteHost() override;

    // What the composition root puts into the model's environment.
    static std::function<std::unique_ptr<engine::RemoteHostShare>(engine::AppModel &)> factory(
        Options options = Options::fromEnvironment());
    // A new host for the model and the share that hands the model's calls to it.
    static std::unique_ptr<engine::RemoteHostShare> create(
        engine::AppModel &model, Options options);

    // ---- What the share hands on (main thread) ----
    QString suggestedAddress() const;
    void configure();
    void start(const QByteArray &secret);
    void stop();
    void beginRotation();
    // The listener's bound port once it ran; until then the configured (or the default) one.
    quint16 lanPort() const;
    void broadcastSnapshot();
    void sendTaskEvent(
        const QString &kind, const QString &message, const engine::ThreadExecutionKey &key);
    void sendImagineEvent(const QString &kind, const QString &message);
    void rotationFailed();
    void copyPairingCode();
    // The key stores; safe to use from any thread, also after the host has gone.
    const RemoteKeyStores &keyStores() const { return m_keyStores; }

    // ---- Published state ----
    // Kept in the model's share of the host, which the model reads too.
    const RemoteHostState &hostState() const;
    const RemoteRelayState &relayState() const;
    int clientCount() const;
    const std::optional<QString> &pairingCode() const;
    // The pairing link; none until a key was given to start.
    std::optional<QUrl> pairingURL() const;
    // The link for `key` at the model's advertised address.
    QUrl pairingURLFor(const QByteArray &key) const;
    QString hostStateLabel() const { return hostState().label(); }
    QString hostStateMessage() const { return hostState().message; }
    QString pairingCodeText() const { return pairingCode().value_or(QString()); }
    QString pairingURLText() const;
    QString computerName() const { return m_computerName; }
    int snapshotCount() const { return m_snapshotCount; }
    // A change waits for its snapshot.
    bool snapshotPending() const { return m_debounce.isActive(); }

    // The link for a key: kestrove://pair?host&port&key&pair&relay&name.
    static QUrl pairingURL(const QByteArray &key, const QString &host, quint16 port,
        const QString &relay, const QString &name);
    static inline const QString kRelayURL
        = QStringLiteral("wss://relay.kestrove.app/remote/connect");

    // Every incoming command, on the main thread.
    void handleRemote(const RemoteEnvelope &envelope);
    // The attachment for one path of a remote prompt.
    model::ChatAttachment remoteAttachment(const QString &path) const;
    // The command types the host runs, in the order of its table; every other type is
    // acknowledged and otherwise ignored.
    static QStringList commandTypes();
    // Streams one Imagine item to the clients.
    void sendRemoteMedia(const QUuid &id);
    static QString mimeType(const QString &path);

    RemoteHostServer &server() { return *m_server; }

Q_SIGNALS:
    void hostStateChanged();
    void relayStateChanged();
    void clientCountChanged();
    void pairingCodeChanged();
    void pairingURLChanged();
    // A snapshot was built and handed to the server.
    void snapshotBroadcast();

private:
    void setHostState(const RemoteHostState &state);
    // Gives the relay the link with the port the listener bound.
    void relayLink();
    void scheduleSnapshot();
    // Milliseconds until the pending snapshot is due: a quiet pause after the latest
    // change, at most the longest wait after the first.
    qint64 snapshotDueIn() const;
    void reply(RemoteEnvelope envelope);
    void sendError(const QString &text);
    void dispatch(const RemoteEnvelope &envelope);
    friend class RemoteCommand;

    engine::AppModel &m_model;
    Options m_options;
    QString m_computerName;
    RemoteKeyStores m_keyStores;
    std::unique_ptr<RemoteHostServer> m_server;
    // Used only on `m_attachmentWorker`'s one thread, which ends (after its queue) first.
    RemoteAttachmentStore m_attachments;
    QThreadPool m_attachmentWorker;
    RemoteSnapshotProjector m_projector;
    std::optional<QByteArray> m_key;
    bool m_rotationFailed = false;
    // Stopped for a new key: the stop's report does not show the host as off.
    bool m_rotating = false;
    // The last port the listener bound, and the port in the link the relay was given.
    quint16 m_boundPort = 0;
    quint16 m_linkPort = 0;
    QTimer m_debounce;
    // Since the first change the next snapshot carries, and since the latest one.
    QElapsedTimer m_pendingSince;
    QElapsedTimer m_lastChange;
    int m_snapshotCount = 0;
    // Changes came while no client was proven: none was projected.
    bool m_snapshotOwed = true;
};

} // namespace kestrove::remote
