#pragma once

// An Xvfb display for the whole benchmark run, started on first use and stopped as the
// application quits: for the benchmarks that draw on an X display, run headless. Its display
// number is the one the server chose and printed (-displayfd), so runs side by side never
// meet.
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
        // Stopped while the application still stands (a QProcess outliving it cannot wait).
        qAddPostRoutine([] { shared().stop(); });
    }

    void stop()
    {
        if (!m_server || m_server->state() == QProcess::NotRunning)
            return;
        m_server->terminate();
        if (!m_server->waitForFinished(5000))
            m_server->kill();
        m_server->waitForFinished(5000);
    }

    std::unique_ptr<QProcess> m_server;
    QString m_display;
    QString m_whyNot;
};

} // namespace kestrove::bench
