// A second kestrove hosting on 127.0.0.1 with a few projects, for pairing `make run` by
// hand: prints its pairing link and serves until it is stopped.
#include "PairedHost.h"
#include "platform/SecretStore.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    // Its own data and settings folders, so the user's kestrove is never touched.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    // It shows no window, so it needs no display either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Nor the user's keyring.
    kestrove::platform::SecretStore::setShared(
        std::make_shared<kestrove::platform::MemorySecretStore>());
    kestrove::testing::PairedHost host(QStringLiteral("Paired Host"));
    using Host = kestrove::testing::PairedHost;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QUuid atlas = host.addProject(QStringLiteral("Atlas"));
    host.setThreads(atlas,
        { Host::thread(QStringLiteral("Refactor the parser"),
              { QStringLiteral("Split the tokenizer out of the parser."),
                  QStringLiteral("Done: the tokenizer is its own file.") },
              now.addSecs(-300)),
            Host::thread(QStringLiteral("Write release notes"), {}, now.addSecs(-7200)) });
    const QUuid beacon = host.addProject(QStringLiteral("Beacon"));
    host.setThreads(beacon,
        { Host::thread(QStringLiteral("Fix the login page"),
            { QStringLiteral("The login button does nothing on Firefox."),
                QStringLiteral("The handler was bound twice; fixed.") },
            now.addSecs(-86400)) });
    if (!host.waitListening()) {
        std::fprintf(stderr, "The host did not start listening.\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(host.link()));
    std::fflush(stdout);
    return app.exec();
}
