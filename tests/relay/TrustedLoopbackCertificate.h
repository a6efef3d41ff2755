/*
 * Makes a short-lived certificate with the openssl program in a temporary directory and adds it to
 * the process-wide default SSL configuration. That default applies to new connections, so make()
 * has to succeed before they are opened and before a relay is started with the returned arguments.
 * The destructor puts the earlier default back.
 */
#pragma once

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QTemporaryDir>

namespace kestrove::remote::testing {

// A self-signed certificate for 127.0.0.1, added to the CA certificates of Qt's default
// SSL configuration, so wss to a loopback relay verifies like any other.
class TrustedLoopbackCertificate
{
public:
    bool make()
    {
        if (!m_dir.isValid())
            return false;
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
            { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                "-keyout", keyPath(), "-out", certificatePath() });
        // Also false when openssl could not be started or ran past 20 seconds.
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
            return false;
        const auto certificates = QSslCertificate::fromPath(certificatePath());
        if (certificates.isEmpty())
            return false;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // Copied before the certificate is added, so the saved value stays without it.
        m_previous = configuration;
        configuration.addCaCertificates(certificates);
        QSslConfiguration::setDefaultConfiguration(configuration);
        m_installed = true;
        return true;
    }
    ~TrustedLoopbackCertificate()
    {
        // Without this check, a failed make() would end with a default-constructed configuration
        // replacing the real one.
        if (m_installed)
            QSslConfiguration::setDefaultConfiguration(m_previous);
    }
    QString certificatePath() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    QString keyPath() const { return m_dir.filePath(QStringLiteral("key.pem")); }
    QStringList relayArguments() const
    {
        return { QStringLiteral("--tls-cert"), certificatePath(), QStringLiteral("--tls-key"),
            keyPath() };
    }

private:
    QTemporaryDir m_dir;
    QSslConfiguration m_previous;
    bool m_installed = false;
};

} // namespace kestrove::remote::testing
