#pragma once

#include <QString>
#include <QUuid>

#include <memory>

namespace kestrove::platform {

// Local notifications about tasks ("completed", "needs_attention"). The desktop
// implementation shows them through the notification service; until one is installed the
// process-wide instance drops them. A click on a notification names the task by its
// workspace and thread.
class TaskNotifications
{
public:
    virtual ~TaskNotifications() = default;

    virtual void post(const QString &kind, const QString &title, const QString &message,
                      const QUuid &workspaceID, const QUuid &threadID) = 0;

    static TaskNotifications &shared();
    static void setShared(std::shared_ptr<TaskNotifications> notifications);
};

} // namespace kestrove::platform
