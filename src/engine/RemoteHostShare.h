#pragma once

#include "engine/RemoteHostStatus.h"
#include "engine/ThreadExecutionKey.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrove::engine {

// The remote host's share of the model: its server, pairing key, snapshot broadcast and
// task events. The remote area implements it as a collaborator holding the model; until
// then this inert base stands in, so remote hosting stays off.
class RemoteHostShare
{
public:
    // The remote-control port a host listens on unless told otherwise.
    static constexpr quint16 kDefaultPort = 43765;

    virtual ~RemoteHostShare() = default;

    // The address this computer advertises to paired devices.
    virtual QString suggestedAddress() const { return {}; }
    // Connects the server's state and messages to the model and subscribes to the model's
    // changes for the snapshot broadcast. Does not start the server.
    virtual void configure() { }
    // Returns the stored pairing key or creates and stores a new one. Runs on a worker
    // thread, so it must not touch the model.
    virtual std::optional<QByteArray> loadOrCreateSecret() { return std::nullopt; }
    virtual void start(const QByteArray &secret) { Q_UNUSED(secret) }
    virtual void stop() { }
    // Stops the host for a new key: the old key stops working at once, while the host
    // still reads as starting until the new key starts it (or the rotation fails).
    virtual void beginRotation() { stop(); }
    // The port of the LAN route: the bound one once the listener runs.
    virtual quint16 lanPort() const { return kDefaultPort; }
    // Builds a snapshot of the model and hands it to the server.
    virtual void broadcastSnapshot() { }
    // Sends a "task_event" envelope to the paired clients.
    virtual void sendTaskEvent(
        const QString &kind, const QString &message, const ThreadExecutionKey &key)
    {
        Q_UNUSED(kind)
        Q_UNUSED(message)
        Q_UNUSED(key)
    }
    // Sends a "task_event" envelope about an Imagine creation (no workspace or thread).
    virtual void sendImagineEvent(const QString &kind, const QString &message)
    {
        Q_UNUSED(kind)
        Q_UNUSED(message)
    }
    // Makes and stores a new pairing key; none when the old one could not be replaced.
    // Runs on a worker thread, so it must not touch the model.
    virtual std::optional<QByteArray> rotateSecret() { return std::nullopt; }
    // The rotation could not replace the old key: the host stays stopped and says so.
    virtual void rotationFailed() { }
    // Puts the relay's one-time pairing code on the clipboard when there is one.
    virtual void copyPairingCode() { }
    // The pairing link of this host for `key` at the model's advertised address.
    virtual std::optional<QUrl> pairingURL(const QByteArray &key) const
    {
        Q_UNUSED(key)
        return std::nullopt;
    }

    // The host's published state; the share keeps it for the host (main thread only).
    RemoteHostStatus &status() { return m_status; }
    const RemoteHostStatus &status() const { return m_status; }

private:
    RemoteHostStatus m_status;
};

} // namespace kestrove::engine
