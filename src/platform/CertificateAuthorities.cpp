/*
 * Collects PEM certificates from the file and folders named in the environment, then installs them
 * together with the system's list as Qt's default TLS configuration, which is left untouched when
 * nothing was found.
 */
#include "platform/CertificateAuthorities.h"

#include <QDebug>
#include <QDir>
#include <QSslConfiguration>

namespace kestrove::platform::CertificateAuthorities {

QList<QSslCertificate> fromEnvironment()
{
    QList<QSslCertificate> certificates;
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (!file.isEmpty())
        certificates += QSslCertificate::fromPath(file, QSsl::Pem);
    // "/a::/b" gives "/a" and "/b"; an empty part kept here would become QDir(""), the current
    // folder. An unset variable gives no folders.
    const QStringList folders
        = qEnvironmentVariable("SSL_CERT_DIR").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &folder : folders) {
        const QDir dir(folder);
        // Subfolders are not entered. Links to files count as files, so a certificate reached
        // under two names is added twice.
        const QStringList names = dir.entryList(QDir::Files | QDir::Readable, QDir::Name);
        for (const QString &name : names)
            certificates += QSslCertificate::fromPath(dir.filePath(name), QSsl::Pem);
    }
    return certificates;
}

void trustFromEnvironment()
{
    if (qEnvironmentVariableIsEmpty("SSL_CERT_FILE") && qEnvironmentVariableIsEmpty("SSL_CERT_DIR"))
        return;
    const QList<QSslCertificate> extra = fromEnvironment();
    if (extra.isEmpty()) {
        qDebug() << "SSL_CERT_FILE and SSL_CERT_DIR name no readable certificate";
        return;
    }
    // Setting the list ends Qt's loading of the system's authorities on demand, so they
    // are listed here too.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The setter replaces the whole list, hence the sum.
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

} // namespace kestrove::platform::CertificateAuthorities
