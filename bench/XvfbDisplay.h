#pragma once

// An Xvfb display for the whole benchmark run, started on first use and stopped as the
// application quits: for the benchmarks that draw on an X display, run headless. Its display
// number is the one the server chose and printed (-displayfd), so runs side by side never
// meet. Beside it a session bus, as every desktop session has: without one, Qt's start on X
// asks D-Bus to launch a bus, which forks a helper from the program as it opens its window,
// and every page the program writes after that fork faults again. No user's start does that.
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <memory>

namespace kestrove::bench {

class XvfbDisplay
{
public:
    static XvfbDisplay &shared()
    {
        static XvfbDisplay display;
        return display;
    }

    // ":<n>", or empty when no server runs (whyNot() says why).
    QString display()
    {
        if (!m_server)
            start();
        return m_display;
    }
    QString whyNot() const { return m_whyNot; }

    // Gives a program started on the display the run's session bus (when dbus-daemon is
    // installed; else it is left to find or launch one itself).
    void addSessionBus(QProcessEnvironment &environment)
    {
        if (!m_server)
            start();
        if (!m_busAddress.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    }

private:
    XvfbDisplay() = default;

    void start()
    {
        m_server = std::make_unique<QProcess>();
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) {
            m_whyNot = QStringLiteral("Xvfb is not installed: no X display to draw on");
            return;
        }
        m_server->start(program,
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1600x1200x24") });
        if (!m_server->waitForStarted(10000)) {
            m_whyNot = QStringLiteral("Xvfb did not start: ") + m_server->errorString();
            return;
        }
        while (!m_server->canReadLine() && m_server->waitForReadyRead(10000)) { }
        const QByteArray number = m_server->readLine().trimmed();
        if (number.isEmpty()) {
            m_whyNot = QStringLiteral("Xvfb named no display");
            stop();
            return;
        }
        m_display = QLatin1Char(':') + QString::fromLatin1(number);
        startSessionBus();
        // Stopped while the application still stands (a QProcess outliving it cannot wait).
        qAddPostRoutine([] { shared().stop(); });
    }

    void startSessionBus()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return;
        m_bus = std::make_unique<QProcess>();
        m_bus->start(program,
            { QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1") });
        if (!m_bus->waitForStarted(10000))
            return;
        while (!m_bus->canReadLine() && m_bus->waitForReadyRead(10000)) { }
        m_busAddress = QString::fromLatin1(m_bus->readLine().trimmed());
    }

    static void stop(QProcess *process)
    {
        if (!process || process->state() == QProcess::NotRunning)
            return;
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished(5000);
    }

    void stop()
    {
        stop(m_bus.get());
        stop(m_server.get());
    }

    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_bus;
    QString m_busAddress;
    QString m_display;
    QString m_whyNot;
};

} // namespace kestrove::bench
