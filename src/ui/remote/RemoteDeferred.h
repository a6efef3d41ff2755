#pragma once

#include <QObject>

#include <functional>

namespace kestrove::remote {
class MacRemoteModel;
}

namespace kestrove::ui::remote {

// Runs deferred steps of the remote views (the "Copied" resets, the release of a
// transcript navigation request) on the main thread after a delay. The steps belong to
// long-lived objects, so they still run after the view that scheduled them has gone.
// Tests install their own and run the steps when they choose.
class RemoteDeferred
{
public:
    using Scheduler
        = std::function<void(int milliseconds, QObject *context, std::function<void()> step)>;

    static void schedule(int milliseconds, QObject *context, std::function<void()> step);
    // Replaces the scheduler; an empty one restores the real timers.
    static void setScheduler(Scheduler scheduler);
};

// Releases each transcript navigation request of the remote model 2.4 s after it was set,
// whether or not a transcript is shown. One per model, made on first use.
class RemoteNavigationRelease : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReleaseMs = 2400;
    static void attach(kestrove::remote::MacRemoteModel *remote);

private:
    explicit RemoteNavigationRelease(QObject *remoteModel);
    void requestChanged();
};

} // namespace kestrove::ui::remote
