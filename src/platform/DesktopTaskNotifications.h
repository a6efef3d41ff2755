#pragma once

#include "platform/TaskNotifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QVariantMap>

namespace kestrove::platform {

// Task notifications over the desktop's notification service
// (org.freedesktop.Notifications). A missing service counts as notifications being turned
// off: nothing is shown and nothing is reported. A service the bus starts on demand (as
// lighter desktops run their notification daemon) is there: the first notification starts
// it. Nothing here waits on the bus or the service. A click (the "default" action) is
// announced on the main thread with the notification's user info ("source",
// "workspaceID", "threadID", all strings).
class DesktopTaskNotifications final : public QObject, public TaskNotifications
{
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

    explicit DesktopTaskNotifications(
        QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    void post(const QString &kind, const QString &title, const QString &message,
        const QUuid &workspaceID, const QUuid &threadID) override;
    // The general form, also for tasks of a paired host, whose ids are the host's strings.
    void notify(const QString &kind, const QString &title, const QString &message,
        const QString &source, const QString &workspaceID, const QString &threadID) override;

    // "<title> completed", "Imagine creation completed" or "<title> needs attention".
    static QString notificationTitle(const QString &kind, const QString &taskTitle);
    // "kestrove.<kind>.<workspace or global>.<thread or a fresh UUID>.<seconds since 1970>".
    static QString identifier(
        const QString &kind, const QString &workspaceID, const QString &threadID);

Q_SIGNALS:
    // The user clicked a task notification.
    void opened(const QVariantMap &userInfo);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    struct Pending
    {
        QString kind, title, message, source, workspaceID, threadID;
    };

    // Asks the server once whether it reads markup, then sends what waited for the answer.
    void askCapabilities();
    void send(const Pending &notification);

    QDBusConnection m_bus;
    QHash<uint, QVariantMap> m_userInfo;
    int m_markup = -1;
    bool m_asking = false;
    QList<Pending> m_waiting;
};

} // namespace kestrove::platform
