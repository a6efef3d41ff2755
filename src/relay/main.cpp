/*
 * Turns the command line into relay options, starts one relay server and hands control to the
 * event loop. The address is checked before the server exists: a malformed one exits with 2, and a
 * failed listen with 1, each after a line on stderr.
 */
#include "relay/RelayServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using kestrove::relay::RelayServer;
using kestrove::relay::RelayServerOptions;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrove-relay"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The internet relay for Kestrove remote access."));
    parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"),
        QStringLiteral("Address and port to serve (port 0 picks one)."),
        QStringLiteral("ADDR:PORT"), QStringLiteral("127.0.0.1:0"));
    const QCommandLineOption cert(QStringLiteral("tls-cert"),
        QStringLiteral("PEM certificate chain for wss."), QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("tls-key"),
        QStringLiteral("PEM private key for wss."), QStringLiteral("FILE"));
    parser.addOptions({ listen, cert, key });
    parser.process(app);

    RelayServerOptions options;
    const QString listenText = parser.value(listen);
    // The last colon splits, so an IPv6 address keeps its own: "[::1]:8443" gives "[::1]" and
    // 8443.
    const qsizetype colon = listenText.lastIndexOf(u':');
    bool portOK = false;
    const uint port = colon < 0 ? 0 : listenText.mid(colon + 1).toUInt(&portOK);
    QString host = colon < 0 ? listenText : listenText.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    // The range test must come before the narrowing to quint16, which would turn 65536 into 0.
    // setAddress() takes literal addresses only, so a host name is refused here.
    if (colon < 0 || !portOK || port > 65535 || options.address.setAddress(host) == false) {
        std::fprintf(stderr, "kestrove-relay: --listen takes ADDR:PORT, e.g. 127.0.0.1:0\n");
        return 2;
    }
    options.port = quint16(port);
    options.tlsCertificatePath = parser.value(cert);
    options.tlsKeyPath = parser.value(key);

    RelayServer server(options);
    QString error;
    if (!server.listen(&error)) {
        std::fprintf(stderr, "kestrove-relay: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::printf("listening on %s\n", server.url().toString().toUtf8().constData());
    // stdout into a pipe is block-buffered, and exec() may run for long: a parent waiting for this
    // line needs the flush.
    std::fflush(stdout);
    return app.exec();
}
