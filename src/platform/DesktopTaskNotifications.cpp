/*
 * Turns task events into D-Bus calls to the desktop's notification service and turns clicks back
 * into a signal. A notification goes from post or notify to send, but waits in a queue until the
 * service has said whether it reads markup. The id in the service's reply then keys the user info
 * that a later click looks up, and closing the notification drops it. Calls are asynchronous, so
 * replies arrive through the event loop of this object's thread.
 */
#include "platform/DesktopTaskNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QDebug>

#include <utility>

namespace kestrove::platform {

namespace {

// A null id becomes an empty string, which identifier replaces with "global" for a workspace or a
// fresh UUID for a thread.
QString idText(const QUuid &id)
{
    return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

DesktopTaskNotifications::DesktopTaskNotifications(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // The SLOT strings are matched at run time, so the slots' parameter types must stay in step
    // with the D-Bus signal's arguments.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
        SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
        SLOT(onClosed(uint, uint)));
}

QString DesktopTaskNotifications::notificationTitle(const QString &kind, const QString &taskTitle)
{
    if (kind == QLatin1String("completed"))
        return taskTitle + QStringLiteral(" completed");
    if (kind == QLatin1String("imagine_completed"))
        return QStringLiteral("Imagine creation completed");
    return taskTitle + QStringLiteral(" needs attention");
}

QString DesktopTaskNotifications::identifier(
    const QString &kind, const QString &workspaceID, const QString &threadID)
{
    const QString workspacePart = workspaceID.isEmpty() ? QStringLiteral("global") : workspaceID;
    const QString threadPart = threadID.isEmpty()
        ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        : threadID;
    // Milliseconds become seconds with six decimals: 1700000000123 gives "1700000000.123000". The
    // arg call below fills its four places in one pass, so a "%1" inside an id is left as it is.
    const double seconds = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    return QStringLiteral("kestrove.%1.%2.%3.%4")
        .arg(kind, workspacePart, threadPart, QString::number(seconds, 'f', 6));
}

void DesktopTaskNotifications::post(const QString &kind, const QString &title,
    const QString &message, const QUuid &workspaceID, const QUuid &threadID)
{
    // A thread that is gone by the time its run reports still gets a readable title.
    const bool imagine = kind.startsWith(QLatin1String("imagine_"));
    // A kind starting with "imagine_" ignores the given title. An empty title with kind
    // "completed" ends up as "Task completed".
    const QString taskTitle = imagine ? QStringLiteral("Imagine creation")
        : title.isEmpty()             ? QStringLiteral("Task")
                                      : title;
    notify(
        kind, taskTitle, message, QStringLiteral("local"), idText(workspaceID), idText(threadID));
}

void DesktopTaskNotifications::askCapabilities()
{
    // One question serves however many notifications queue up before its answer.
    if (m_asking)
        return;
    m_asking = true;
    // The call itself finds the service: one the bus starts on demand is started by it, and
    // a missing one answers with an error. Nothing here waits on the bus.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            QDBusPendingReply<QStringList> reply = *finished;
            m_asking = false;
            // Empties the queue on success and failure alike, so a dropped notification is not
            // sent later. On failure m_markup stays -1, which makes the next notify ask again.
            const QList<Pending> waiting = std::exchange(m_waiting, {});
            if (reply.isError()) {
                // No service: notifications are off. The next one asks again, so a server
                // that comes later is found, and its capabilities are then its own.
                for (const Pending &notification : waiting)
                    qDebug() << "task notification dropped, no notification service:"
                             << notification.kind;
                return;
            }
            m_markup = reply.value().contains(QStringLiteral("body-markup")) ? 1 : 0;
            for (const Pending &notification : waiting)
                send(notification);
        });
}

void DesktopTaskNotifications::notify(const QString &kind, const QString &title,
    const QString &message, const QString &source, const QString &workspaceID,
    const QString &threadID)
{
    if (!m_bus.isConnected()) {
        qDebug() << "task notification dropped, no session bus:" << kind;
        return;
    }
    const Pending notification { kind, title, message, source, workspaceID, threadID };
    // Negative means not yet known; 0 and 1 are answers, kept for the life of this object.
    if (m_markup < 0) {
        m_waiting.append(notification);
        askCapabilities();
        return;
    }
    send(notification);
}

void DesktopTaskNotifications::send(const Pending &notification)
{
    // The body is the agent's own text: a server that reads markup must see it as text.
    const QString body
        = m_markup == 1 ? notification.message.toHtmlEscaped() : notification.message;
    const QVariantMap userInfo { { QStringLiteral("source"), notification.source },
        { QStringLiteral("workspaceID"), notification.workspaceID },
        { QStringLiteral("threadID"), notification.threadID } };
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kestrove"));
    hints.insert(QStringLiteral("x-kestrove-id"),
        identifier(notification.kind, notification.workspaceID, notification.threadID));
    QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The 0 replaces no earlier notification, and -1 leaves the display time to the server.
    // "default" is the action key that onActionInvoked accepts.
    call << QStringLiteral("kestrove") << uint(0) << QStringLiteral("kestrove")
         << notificationTitle(notification.kind, notification.title) << body
         << QStringList { QStringLiteral("default"), QStringLiteral("Open") } << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, userInfo](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            QDBusPendingReply<uint> reply = *finished;
            if (reply.isError()) {
                qDebug() << "task notification refused:" << reply.error().name();
                return;
            }
            // The server picks the id, so the entry can only be stored once its reply is in.
            m_userInfo.insert(reply.value(), userInfo);
        });
}

void DesktopTaskNotifications::onActionInvoked(uint id, const QString &action)
{
    if (action != QLatin1String("default"))
        return;
    // Ids without an entry, such as those of other programs' notifications, are ignored.
    const auto found = m_userInfo.constFind(id);
    if (found == m_userInfo.constEnd())
        return;
    // A copy, because a receiver of the signal may run an event loop in which onClosed removes the
    // entry.
    const QVariantMap userInfo = *found;
    Q_EMIT opened(userInfo);
}

// Without this removal the table would grow with each notification shown.
void DesktopTaskNotifications::onClosed(uint id, uint)
{
    m_userInfo.remove(id);
}

} // namespace kestrove::platform
