#pragma once

#include "remote/relay/RelayScheduler.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::remote {

// The link behind a pairing code, or the text to show the user.
struct RemotePairingCodeResult
{
    std::optional<QString> link;
    QString error;
};

// Looks a pairing code up on the relay ("resolve" hello) and hands back the pairing link
// the relay sent, unchecked: the caller parses it.
class RemotePairingCodeResolver
{
public:
    static constexpr qint64 kTimeoutMs = 15000;

    static QString invalidCodeText();
    static QString invalidResponseText();
    static QString timedOutText();
    static QString unresolvedText();

    // Asynchronous: `done` is called once, on the thread of `context`, unless `context` is
    // destroyed first. A code that does not normalize fails without a connection.
    static void resolve(const QString &code, const QUrl &relayURL, QObject *context,
        std::function<void(RemotePairingCodeResult)> done,
        std::shared_ptr<RelayScheduler> scheduler = {});
};

} // namespace kestrove::remote
