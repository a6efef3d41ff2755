/*
 * Checks how task notifications are titled, identified, sent over D-Bus and opened by a click.
 * Titles and identifiers are tested by direct calls; the other tests start a dbus-daemon of their
 * own and give the client a connection to it. In the full round trip a post travels over that bus
 * to a fake server on a second thread, which stores it in a list guarded by a mutex for the test
 * thread to poll, and a click comes back as an ActionInvoked signal that must end in opened().
 * Connections are kept by Qt under their names, so the tests drop them by name when they finish.
 */
#include "platform/DesktopTaskNotifications.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using kestrove::platform::DesktopTaskNotifications;

namespace {

// A private bus of our own, so that no desktop notification server takes part.
class PrivateBus
{
public:
    // The session bus's own configuration, or the one at `config`.
    explicit PrivateBus(const QString &config = {})
    {
        // With --nofork the daemon stays the process that QProcess started, so the destructor's
        // terminate() reaches it. The address goes to descriptor 1, standard output, where the
        // constructor reads it.
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { config.isEmpty() ? QStringLiteral("--session")
                               : QStringLiteral("--config-file=") + config,
                QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        // Starting and printing may take five seconds each. If either fails the address stays
        // empty, which is how the tests learn that there is no bus.
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // The wait gives the daemon time to end before the QProcess member is destroyed, since
        // destroying a running QProcess kills its process.
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// A notification server speaking the freedesktop interface; lives on its own thread so
// that the client's blocking calls are answered.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The arguments of one Notify call that are kept. The application name, replaced id, icon and
    // timeout are dropped.
    struct Posted
    {
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    // Returns a copy taken under the lock, because the test thread polls this while the server
    // thread may be appending.
    QList<Posted> posted() const
    {
        QMutexLocker lock(&m_mutex);
        return m_posted;
    }

public Q_SLOTS:
    Q_SCRIPTABLE QStringList GetCapabilities()
    {
        // A server that lists body-markup reads the body as markup, so it would take a raw "<b>"
        // for formatting.
        return { QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions") };
    }
    Q_SCRIPTABLE uint Notify(const QString &, uint, const QString &, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int)
    {
        QMutexLocker lock(&m_mutex);
        m_posted.append({ summary, body, actions, hints });
        // The id is the list's size after the append: 1 for the first post, 2 for the second. It
        // is thus never 0, which the notification specification does not allow as an id.
        return uint(m_posted.size());
    }

private:
    // Mutable so that the const posted() can lock it.
    mutable QMutex m_mutex;
    QList<Posted> m_posted;
};

} // namespace

// Two kinds, needs_attention and stalled, share one ending. The imagine kinds ignore the title
// they are given: "Something else" still yields "Imagine creation completed".
TEST(DesktopTaskNotifications, TitleRule)
{
    const struct
    {
        const char *kind;
        const char *title;
        const char *expected;
    } cases[] = {
        { "completed", "Fix login", "Fix login completed" },
        { "needs_attention", "Fix login", "Fix login needs attention" },
        { "stalled", "Fix login", "Fix login needs attention" },
        { "imagine_completed", "Something else", "Imagine creation completed" },
        { "imagine_attention", "Imagine creation", "Imagine creation needs attention" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopTaskNotifications::notificationTitle(
                      QString::fromUtf8(c.kind), QString::fromUtf8(c.title)),
            QString::fromUtf8(c.expected))
            << c.kind;
}

// Empty workspace and thread names give "global" in their place. The arguments of the last two
// calls are equal, so the part after the prefix has to change from call to call.
TEST(DesktopTaskNotifications, IdentifiersNameTheTaskAndDiffer)
{
    const QString a = DesktopTaskNotifications::identifier(
        QStringLiteral("completed"), QStringLiteral("W"), QStringLiteral("T"));
    EXPECT_TRUE(a.startsWith(QStringLiteral("kestrove.completed.W.T."))) << a.toStdString();
    const QString imagine
        = DesktopTaskNotifications::identifier(QStringLiteral("imagine_completed"), {}, {});
    EXPECT_TRUE(imagine.startsWith(QStringLiteral("kestrove.imagine_completed.global.")))
        << imagine.toStdString();
    EXPECT_NE(
        imagine, DesktopTaskNotifications::identifier(QStringLiteral("imagine_completed"), {}, {}));
}

TEST(DesktopTaskNotifications, PostsToTheServerAndAnnouncesTheDefaultAction)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection serverBus
        = QDBusConnection::connectToBus(bus.address(), QStringLiteral("server"));
    QDBusConnection clientBus
        = QDBusConnection::connectToBus(bus.address(), QStringLiteral("client"));
    ASSERT_TRUE(serverBus.isConnected());

    QThread serverThread;
    FakeNotificationServer server;
    // The server has no parent, which moveToThread requires. Calls from the bus are then run by
    // the second thread's event loop, so they can be answered while the test thread is blocked in
    // a call of its own.
    server.moveToThread(&serverThread);
    serverThread.start();
    // Exporting scriptable slots alone puts GetCapabilities and Notify on the bus and leaves
    // posted() off it. The object is registered before the service name, so whoever sees the name
    // finds the object behind it.
    ASSERT_TRUE(serverBus.registerObject(
        DesktopTaskNotifications::kPath, &server, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(serverBus.registerService(DesktopTaskNotifications::kService));

    {
        // The client and its spy live in an inner scope, so they are gone before the server is
        // unregistered and the connections are dropped.
        DesktopTaskNotifications notifications(clientBus);
        QSignalSpy opened(&notifications, &DesktopTaskNotifications::opened);
        const QUuid workspace = QUuid::createUuid();
        const QUuid thread = QUuid::createUuid();
        notifications.post(QStringLiteral("completed"), QStringLiteral("Fix <login>"),
            QStringLiteral("All <b>done</b> & tested."), workspace, thread);
        // An empty title must fall back to "Task completed". The second post also has a thread id
        // of its own, which lets the click below show that the right post was looked up.
        notifications.post(QStringLiteral("completed"), QString(), QStringLiteral("Gone."),
            workspace, QUuid::createUuid());
        ASSERT_TRUE(kestrove::testing::waitUntil([&] { return server.posted().size() == 2; }));
        const auto posted = server.posted();
        EXPECT_EQ(posted[0].summary, QStringLiteral("Fix <login> completed"));
        // The server reads markup, so the agent's text reaches it escaped: shown as typed.
        EXPECT_EQ(posted[0].body, QStringLiteral("All &lt;b&gt;done&lt;/b&gt; &amp; tested."));
        // In the notification specification "default" is the key of the action invoked by clicking
        // the notification itself.
        EXPECT_TRUE(posted[0].actions.contains(QStringLiteral("default")));
        EXPECT_EQ(posted[1].summary, QStringLiteral("Task completed"));

        // The server answered the first post before it took the second, so the client
        // has the first id before the click arrives.
        QDBusMessage click = QDBusMessage::createSignal(DesktopTaskNotifications::kPath,
            DesktopTaskNotifications::kInterface, QStringLiteral("ActionInvoked"));
        // Id 1 is what Notify returned for the first post, so opened() must carry that post's
        // workspace and thread.
        click << uint(1) << QStringLiteral("default");
        ASSERT_TRUE(serverBus.send(click));
        ASSERT_TRUE(opened.wait(5000));
        const QVariantMap info = opened.first().first().toMap();
        EXPECT_EQ(info.value(QStringLiteral("source")).toString(), QStringLiteral("local"));
        // QUuid writes lower-case digits, so the expected text is raised to upper case to match
        // the form that opened() carries.
        EXPECT_EQ(info.value(QStringLiteral("workspaceID")).toString(),
            workspace.toString(QUuid::WithoutBraces).toUpper());
        EXPECT_EQ(info.value(QStringLiteral("threadID")).toString(),
            thread.toString(QUuid::WithoutBraces).toUpper());
    }
    // Taken off the bus while its thread still runs, so no new call can reach the server once the
    // loop has been told to quit.
    serverBus.unregisterObject(DesktopTaskNotifications::kPath);
    serverThread.quit();
    // The thread must have ended before the locals are destroyed: Qt aborts the program when a
    // running QThread is destroyed.
    serverThread.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

// This bus is running but nobody owns the notification name on it. There is no expectation after
// the post: the test passes when the post and the events it leaves behind run through without a
// crash or a hang.
TEST(DesktopTaskNotifications, WithoutAServerNothingIsShownAndNothingFails)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection clientBus
        = QDBusConnection::connectToBus(bus.address(), QStringLiteral("lonely"));
    DesktopTaskNotifications notifications(clientBus);
    notifications.post(QStringLiteral("completed"), QStringLiteral("Task"), QStringLiteral("Done."),
        QUuid::createUuid(), QUuid::createUuid());
    QCoreApplication::processEvents();
    QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
}

// Lighter desktops leave their notification daemon to the bus, which starts it for the first
// call: such a service counts as there, and the first notification starts it.
TEST(DesktopTaskNotifications, AServiceTheBusStartsOnDemandIsStarted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString started = dir.filePath(QStringLiteral("started"));
    const QString daemon = dir.filePath(QStringLiteral("notification-daemon"));
    {
        // The inner scope closes the service and configuration files at its end, so their contents
        // are on disk before the daemon reads them.
        QFile script(daemon);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch '" + started.toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QDir().mkpath(dir.filePath(QStringLiteral("services")));
        QFile service(dir.filePath(QStringLiteral("services/notifications.service")));
        ASSERT_TRUE(service.open(QIODevice::WriteOnly));
        // The bus finds the program to start by Name, which has to be the very name the client
        // calls.
        service.write(
            "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" + daemon.toUtf8() + "\n");
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The one service directory is the test's own, so a notification daemon installed on the
        // machine cannot be started instead. The policy lets clients own names and send to one
        // another.
        config.write("<busconfig><type>session</type><listen>unix:tmpdir=" + dir.path().toUtf8()
            + "</listen><servicedir>" + dir.filePath(QStringLiteral("services")).toUtf8()
            + "</servicedir><policy context=\"default\">"
              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              "<allow own=\"*\"/></policy></busconfig>\n");
    }
    // Declared after the folder, so the daemon is stopped before the folder with its socket and
    // configuration is removed.
    PrivateBus bus(dir.filePath(QStringLiteral("bus.conf")));
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection clientBus
        = QDBusConnection::connectToBus(bus.address(), QStringLiteral("on-demand"));
    {
        DesktopTaskNotifications notifications(clientBus);
        notifications.post(QStringLiteral("completed"), QStringLiteral("Task"),
            QStringLiteral("Done."), QUuid::createUuid(), QUuid::createUuid());
        // The program is started by the bus in its own time, so the marker is polled for, not
        // expected at once.
        EXPECT_TRUE(kestrove::testing::waitUntil([&] { return QFile::exists(started); }));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("on-demand"));
}

#include "DesktopTaskNotificationsTest.moc"
