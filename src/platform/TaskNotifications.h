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
        const QUuid &workspaceID, const QUuid &threadID)
        = 0;
    // The general form, also for tasks of a paired host ("remote" source), whose ids are
    // the host's texts and may be empty. By default a local task's ids are read as UUIDs
    // and posted; a remote one is dropped.
    virtual void notify(const QString &kind, const QString &title, const QString &message,
        const QString &source, const QString &workspaceID, const QString &threadID);

    static TaskNotifications &shared();
    static void setShared(std::shared_ptr<TaskNotifications> notifications);
};

} // namespace kestrove::platform
