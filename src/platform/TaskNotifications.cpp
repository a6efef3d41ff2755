/*
 * Keeps the process-wide notifier behind a mutex and turns general notifications into posted ones.
 * Until setShared() installs another, the shared instance only logs the kind it was given.
 */
#include "platform/TaskNotifications.h"

#include <QDebug>
#include <QMutex>

namespace kestrove::platform {

namespace {

class DroppedTaskNotifications final : public TaskNotifications
{
public:
    void post(const QString &kind, const QString &, const QString &, const QUuid &,
        const QUuid &) override
    {
        qDebug() << "task notification dropped, no notification service:" << kind;
    }
};

QMutex &sharedMutex()
{
    static QMutex mutex;
    return mutex;
}

// Created on first use, so it is ready however early a caller asks.
std::shared_ptr<TaskNotifications> &sharedInstance()
{
    static std::shared_ptr<TaskNotifications> instance
        = std::make_shared<DroppedTaskNotifications>();
    return instance;
}

} // namespace

TaskNotifications &TaskNotifications::shared()
{
    QMutexLocker lock(&sharedMutex());
    return *sharedInstance();
}

void TaskNotifications::setShared(std::shared_ptr<TaskNotifications> notifications)
{
    QMutexLocker lock(&sharedMutex());
    // Null brings back the dropping instance, so shared() always has an object to refer to.
    sharedInstance()
        = notifications ? std::move(notifications) : std::make_shared<DroppedTaskNotifications>();
}

} // namespace kestrove::platform

namespace kestrove::platform {

void TaskNotifications::notify(const QString &kind, const QString &title, const QString &message,
    const QString &source, const QString &workspaceID, const QString &threadID)
{
    if (source == QLatin1String("remote"))
        return;
    // Text that is not a UUID becomes a null QUuid, and the notification is still posted.
    post(kind, title, message, QUuid::fromString(workspaceID), QUuid::fromString(threadID));
}

} // namespace kestrove::platform
