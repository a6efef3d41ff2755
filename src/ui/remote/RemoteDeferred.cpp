/*
 * Runs a step after a delay, through an installed scheduler or else a Qt timer, and uses that to
 * end transcript navigation requests. The releaser is a child of the model it watches: each change
 * signal with a request set schedules one release, which names that request by its id.
 */
#include "RemoteDeferred.h"

#include "remote/MacRemoteModel.h"

#include <QPointer>
#include <QTimer>

namespace kestrove::ui::remote {

namespace {

RemoteDeferred::Scheduler &scheduler()
{
    static RemoteDeferred::Scheduler current;
    return current;
}

} // namespace

void RemoteDeferred::schedule(int milliseconds, QObject *context, std::function<void()> step)
{
    if (scheduler()) {
        scheduler()(milliseconds, context, std::move(step));
        return;
    }
    QTimer::singleShot(milliseconds, context, std::move(step));
}

void RemoteDeferred::setScheduler(Scheduler next)
{
    scheduler() = std::move(next);
}

void RemoteNavigationRelease::attach(kestrove::remote::MacRemoteModel *remote)
{
    // The child lookup keeps a second attach from adding another releaser, which would schedule
    // every release twice.
    if (!remote
        || remote->findChild<RemoteNavigationRelease *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new RemoteNavigationRelease(remote);
}

RemoteNavigationRelease::RemoteNavigationRelease(QObject *remoteModel)
    : QObject(remoteModel)
{
    auto *remote = static_cast<kestrove::remote::MacRemoteModel *>(remoteModel);
    connect(remote, &kestrove::remote::MacRemoteModel::transcriptNavigationChanged, this,
        &RemoteNavigationRelease::requestChanged);
    // A request set before anyone watched is released from now on.
    requestChanged();
}

void RemoteNavigationRelease::requestChanged()
{
    auto *remote = static_cast<kestrove::remote::MacRemoteModel *>(parent());
    const auto &request = remote->transcriptNavigation();
    if (!request)
        return;
    // The id is copied because the model's request may be a different one when the step runs.
    const QUuid id = request->id;
    // An installed scheduler may run the step after the model is gone, hence the guarded pointer.
    QPointer<kestrove::remote::MacRemoteModel> model(remote);
    RemoteDeferred::schedule(kReleaseMs, remote, [model, id] {
        if (model)
            model->finishTranscriptNavigation(id);
    });
}

} // namespace kestrove::ui::remote
