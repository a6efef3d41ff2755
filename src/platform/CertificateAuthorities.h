#pragma once

#include <QList>
#include <QSslCertificate>

namespace kestrove::platform {

// OpenSSL's convention for trusting more authorities than the system's: SSL_CERT_FILE
// names a file of PEM certificates, SSL_CERT_DIR a list of folders of them (separated by
// ':'). Qt reads neither, so a self-hosted relay behind a private authority could never
// be trusted; these add what they name to every TLS connection the program makes, beside
// the system's authorities, never in their place.
namespace CertificateAuthorities {

// The certificates the two variables name; unreadable files are passed over.
QList<QSslCertificate> fromEnvironment();
// Adds them to Qt's default TLS configuration. Call once, after the application object
// exists and before the first connection; nothing is read when neither variable is set.
void trustFromEnvironment();

} // namespace CertificateAuthorities

} // namespace kestrove::platform
