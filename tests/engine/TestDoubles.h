#pragma once

#include "agents/AgentClient.h"
#include "platform/UpdateFramework.h"

namespace kestrove::engine::testing {

// A client that only counts how often it was cancelled and stopped.
class CountingClient final : public agents::AgentClient
{
public:
    model::AgentProvider provider() const override { return model::AgentProvider::grok; }
    void start(const std::optional<QString> &, agents::StartCompletion) override { }
    void sendPrompt(const QString &, agents::PromptCompletion) override { }
    void cancel() override { ++cancels; }
    void respondToPermission(qint64, const QString &) override { }
    void stop() override { ++stops; }
    int stops = 0;
    int cancels = 0;
};

// An updater that never reaches a feed and counts the checks it was asked for.
class CountingUpdater final : public platform::UpdateFramework
{
public:
    explicit CountingUpdater(bool automaticChecks)
        : m_automaticChecks(automaticChecks)
    {
    }
    void setUserDriver(platform::UpdateUserDriver *) override { }
    void setFeedURLProvider(std::function<std::optional<QString>()>) override { }
    bool start(QString *) override { return true; }
    bool canCheckForUpdates() const override { return true; }
    void checkForUpdates() override { ++checks; }
    void resetUpdateCycleAfterShortDelay() override { }
    bool automaticallyChecksForUpdates() const override { return m_automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool) override { }
    int checks = 0;

private:
    bool m_automaticChecks;
};

} // namespace kestrove::engine::testing
