#include "RelayTestSupport.h"

#include "support/TestSupport.h"

namespace kestrove::testing {

bool RelayProcess::start(quint16 port)
{
    m_process.setProgram(QStringLiteral(KESTROVE_RELAY_PROGRAM));
    m_process.setArguments(
        QStringList { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port) }
        + m_extraArguments);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return false;
    const QByteArray prefix = "listening on ";
    const bool ok = waitUntil(
        [&] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains('\n');
        },
        5000);
    if (!ok)
        return false;
    const qsizetype at = m_output.indexOf(prefix);
    if (at < 0)
        return false;
    const qsizetype end = m_output.indexOf('\n', at);
    // The prefix is 13 bytes long: found at 0 with the newline at 35, it leaves 35 - 0 - 13 = 22
    // bytes of URL.
    m_url = QUrl(QString::fromUtf8(m_output.mid(at + prefix.size(), end - at - prefix.size())));
    return m_url.isValid();
}

void RelayProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
    output();
}

QByteArray RelayProcess::output()
{
    m_output += m_process.readAllStandardOutput();
    m_output += m_process.readAllStandardError();
    return m_output;
}

} // namespace kestrove::testing
