#pragma once

#include "model/AgentProvider.h"
#include "model/ImportedSessionReference.h"

#include <QDateTime>

namespace kestrove::model {

// A session found in a provider's own session store.
struct ExternalProviderSession
{
    AgentProvider provider = AgentProvider::grok;
    QString sessionID;
    QString title;
    QString workspacePath;
    QDateTime createdAt;
    QDateTime updatedAt;
    ExternalSessionActivity activity = ExternalSessionActivity::unknown;
    QString sourceLabel;

    // "<provider raw value>:<session id>", so one session id under two providers gives
    // two identities.
    QString id() const { return rawValue(provider) + QLatin1Char(':') + sessionID; }
    bool operator==(const ExternalProviderSession &) const = default;
};

// The outcome of scanning one provider's session store.
struct ExternalSessionDiscoveryState
{
    enum class Kind { available, resumeOnly, unavailable, failed, notScanned };

    Kind kind = Kind::notScanned;
    qint64 count = 0; // available only
    QString message; // resumeOnly, unavailable, failed

    static ExternalSessionDiscoveryState available(qint64 count)
    {
        return { Kind::available, count, {} };
    }
    static ExternalSessionDiscoveryState resumeOnly(const QString &m)
    {
        return { Kind::resumeOnly, 0, m };
    }
    static ExternalSessionDiscoveryState unavailable(const QString &m)
    {
        return { Kind::unavailable, 0, m };
    }
    static ExternalSessionDiscoveryState failed(const QString &m) { return { Kind::failed, 0, m }; }
    static ExternalSessionDiscoveryState notScanned() { return {}; }
    bool operator==(const ExternalSessionDiscoveryState &) const = default;
};

struct ExternalSessionDiscoveryReport
{
    AgentProvider provider = AgentProvider::grok;
    ExternalSessionDiscoveryState state;

    bool operator==(const ExternalSessionDiscoveryReport &) const = default;
};

} // namespace kestrove::model
