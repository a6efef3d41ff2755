/*
 * Checks that trustFromEnvironment() adds the authorities named by SSL_CERT_FILE or SSL_CERT_DIR
 * to the default TLS configuration beside the system's own. The openssl command makes a
 * self-signed certificate, an in-process loopback server presents it, and trust is judged by
 * whether a default QSslSocket client completes its handshake. Client and server share one thread,
 * so both advance only while the client's local event loop runs. Environment and default
 * configuration belong to the whole process, so each case first resets them.
 */
#include "platform/CertificateAuthorities.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace kestrove::platform {
namespace {

// A loopback TLS server whose certificate no system authority signed.
class PrivateTlsServer : public QTcpServer
{
public:
    // Both are read at each incoming connection, so they must be set before the first client
    // connects.
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        socket->startServerEncryption();
    }
};

// Whether a client with the program's default TLS settings trusts the server.
bool clientTrusts(quint16 port)
{
    QSslSocket client;
    QEventLoop loop;
    bool trusted = false;
    // A client socket verifies its peer by default and emits encrypted only once that has passed;
    // the other ways out leave trusted false.
    QObject::connect(&client, &QSslSocket::encrypted, &loop, [&] {
        trusted = true;
        loop.quit();
    });
    QObject::connect(&client, &QSslSocket::sslErrors, &loop, &QEventLoop::quit);
    QObject::connect(&client, &QSslSocket::errorOccurred, &loop, &QEventLoop::quit);
    // Only a guard against a hang: the handshake ends one way or the other.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // The address is matched against the certificate's subjectAltName, so the IP entry requested
    // below is needed besides a trusted authority.
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    loop.exec();
    return trusted;
}

TEST(CertificateAuthoritiesTest, SslCertFileAndDirAddAuthoritiesBesideTheSystems)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(QStringLiteral("authorities"));
    const QString cert = dir.filePath(QStringLiteral("authorities/relay.pem"));
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
        { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
            "-keyout", keyPath, "-out", cert });
    ASSERT_TRUE(openssl.waitForFinished(20000));
    ASSERT_EQ(openssl.exitCode(), 0);

    PrivateTlsServer server;
    // value(0) yields a null certificate when the file held none, which the assertion below
    // catches.
    server.certificate = QSslCertificate::fromPath(cert).value(0);
    QFile keyFile(keyPath);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    server.key = QSslKey(keyFile.readAll(), QSsl::Ec);
    ASSERT_FALSE(server.certificate.isNull());
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    // The directory list starts with a missing entry, which must not keep the next one from being
    // read.
    const struct
    {
        const char *variable;
        QString value;
    } cases[] = {
        { "SSL_CERT_FILE", cert },
        { "SSL_CERT_DIR", QStringLiteral("/nonexistent:") + dir.filePath("authorities") },
    };
    for (const auto &c : cases) {
        // Without this reset the authority added by the first case would still be trusted in the
        // second, and the negative check would fail.
        QSslConfiguration::setDefaultConfiguration(before);
        qunsetenv("SSL_CERT_FILE");
        qunsetenv("SSL_CERT_DIR");
        CertificateAuthorities::trustFromEnvironment();
        EXPECT_FALSE(clientTrusts(server.serverPort())) << c.variable;

        qputenv(c.variable, c.value.toUtf8());
        CertificateAuthorities::trustFromEnvironment();
        EXPECT_TRUE(clientTrusts(server.serverPort())) << c.variable;
        // The system's authorities stay trusted.
        const auto trusted = QSslConfiguration::defaultConfiguration().caCertificates();
        for (const QSslCertificate &system : QSslConfiguration::systemCaCertificates())
            ASSERT_TRUE(trusted.contains(system)) << c.variable;
        EXPECT_TRUE(trusted.contains(server.certificate)) << c.variable;
    }
    qunsetenv("SSL_CERT_FILE");
    qunsetenv("SSL_CERT_DIR");
    QSslConfiguration::setDefaultConfiguration(before);
}

} // namespace
} // namespace kestrove::platform
