#pragma once

#include "platform/UpdateFramework.h"

#include <QList>
#include <QString>

// An updater that never reads a feed: checks are counted, and a found update is handed
// to the application only when the test (or the tour) says so.
class FakeUpdateFramework final : public kestrove::platform::UpdateFramework
{
public:
    void setUserDriver(kestrove::platform::UpdateUserDriver *driver) override { m_driver = driver; }
    void setFeedURLProvider(std::function<std::optional<QString>()>) override { }
    bool start(QString *) override { return true; }
    bool canCheckForUpdates() const override { return true; }
    void checkForUpdates() override { ++checks; }
    void resetUpdateCycleAfterShortDelay() override { }
    bool automaticallyChecksForUpdates() const override { return m_automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { m_automatic = on; }

    // What a scheduled check reports when the feed holds `version`.
    void findScheduledUpdate(const QString &version)
    {
        if (!m_driver)
            return;
        m_driver->showUpdateFound({ version, version, false },
            [this](kestrove::platform::UpdateChoice choice) { replies.append(choice); });
    }

    // A check that could not read the feed.
    void failCheck(const QString &error)
    {
        if (m_driver)
            m_driver->showUpdaterError(error, [] {});
    }

    int checks = 0;
    QList<kestrove::platform::UpdateChoice> replies;

private:
    kestrove::platform::UpdateUserDriver *m_driver = nullptr;
    bool m_automatic = true;
};
