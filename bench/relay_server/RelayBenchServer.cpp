// The relay on 127.0.0.1 with its per-address caps raised, for the benchmark of many idle
// connections: on loopback they all come from one address, which the real program would
// hold to its share.
#include "relay/RelayServer.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    kestrove::relay::RelayServerOptions options;
    options.maxConnections = 50000;
    options.maxConnectionsPerAddress = 50000;
    kestrove::relay::RelayServer server(options);
    QString error;
    if (!server.listen(&error)) {
        std::fprintf(stderr, "relay_bench_server: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::printf("listening on %s\n", server.url().toString().toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}
