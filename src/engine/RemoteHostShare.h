#pragma once

#include "engine/ThreadExecutionKey.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrove::engine {

// The remote host's share of the model: its server, pairing key, snapshot broadcast and
// task events. The remote area implements it as a collaborator holding the model; until
// then this inert base stands in, so remote hosting stays off.
class RemoteHostShare
{
public:
    virtual ~RemoteHostShare() = default;

    // The address this computer advertises to paired devices.
    virtual QString suggestedAddress() const { return {}; }
    // Connects the server's state and messages to the model and subscribes to the model's
    // changes for the snapshot broadcast. Does not start the server.
    virtual void configure() {}
    // Returns the stored pairing key or creates and stores a new one. Runs on a worker
    // thread, so it must not touch the model.
    virtual std::optional<QByteArray> loadOrCreateSecret() { return std::nullopt; }
    virtual void start(const QByteArray &secret) { Q_UNUSED(secret) }
    virtual void stop() {}
    // Builds a snapshot of the model and hands it to the server.
    virtual void broadcastSnapshot() {}
    // Sends a "task_event" envelope to the paired clients.
    virtual void sendTaskEvent(const QString &kind, const QString &message,
                               const ThreadExecutionKey &key)
    {
        Q_UNUSED(kind) Q_UNUSED(message) Q_UNUSED(key)
    }
    // Sends a "task_event" envelope that belongs to no thread (Imagine's outcomes) under
    // `title` to the paired clients.
    virtual void sendImagineTaskEvent(const QString &kind, const QString &title,
                                      const QString &message)
    {
        Q_UNUSED(kind) Q_UNUSED(title) Q_UNUSED(message)
    }
};

} // namespace kestrove::engine
