#include "app/KestroveApp.h"
#include "model/WorkspaceStore.h"
#include "platform/AppLog.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/CertificateAuthorities.h"
#include "platform/ChildProcess.h"
#include "platform/DesktopTaskNotifications.h"
#include "platform/FilePreview.h"
#include "platform/HeapWarming.h"
#include "platform/SecretStore.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "ui/controls/ShellIcons.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QQuickStyle>
#include <QThreadPool>

int main(int argc, char *argv[])
{
    // Before anything else allocates: the window's creation (and the stored history's load,
    // by its size) then writes to heap pages that a thread of their own has already brought
    // in.
    kestrove::platform::warmHeap(kestrove::platform::windowCreationHeapBytes
        + kestrove::model::WorkspaceStore::loadHeapBytes(
            kestrove::platform::UserDefaults::shared()));
    kestrove::platform::ChildProcess::ignoreSigpipe();
    kestrove::platform::FilePreview::prepareApplication();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("kestrove"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("kestrove"));
    QGuiApplication::setApplicationVersion(QStringLiteral(KESTROVE_VERSION));
    QGuiApplication::setOrganizationName(QStringLiteral("kestrove"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrove"));
    // What the program reports is also kept where About's logs link leads.
    kestrove::platform::AppLog::install();
    kestrove::ui::controls::ShellIcons::installTheme();
    // A self-hosted relay behind a private authority is trusted as OpenSSL's tools would.
    kestrove::platform::CertificateAuthorities::trustFromEnvironment();
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    // Links opened for the program arrive as arguments (the desktop file's %u).
    const QStringList urls = QGuiApplication::arguments().mid(1);
    kestrove::platform::SingleInstance instance;
    if (instance.handOverOrListen(urls))
        return 0;

    // A first start has no keyring items to read: nothing asks the keyring until the user
    // stores something.
    kestrove::platform::SecretPresence::setFirstStart(
        !QFileInfo::exists(kestrove::platform::AppPaths::defaultsDir()));
    kestrove::app::KestroveApp kestroveApp;
    // What a kill left of a save in a folder that is never written again would stay for
    // good; the one running instance clears it once, away from the window's thread, once the
    // window is on screen (only files older than this process and locked by nobody go).
    kestroveApp.afterFirstFrame([] {
        QThreadPool::globalInstance()->start([] {
            kestrove::platform::AtomicFile::sweepLeftoversUnder(
                { kestrove::platform::AppPaths::dataDir(),
                    kestrove::platform::AppPaths::configDir() });
        });
    });
    // The notification service is reached over the session bus: the connection is made once
    // the window is on screen. No task has finished before then.
    kestroveApp.afterFirstFrame([&kestroveApp] {
        kestroveApp.attachNotifications(
            std::make_shared<kestrove::platform::DesktopTaskNotifications>());
    });
    if (!kestroveApp.start())
        return 1;
    QObject::connect(&instance, &kestrove::platform::SingleInstance::urlsReceived, &kestroveApp,
        &kestrove::app::KestroveApp::openURLs);
    // Logging out quits as the menu's Quit does, so the draft and the window's frame are kept.
    kestrove::platform::quitOnTerminationSignals(&app, &QCoreApplication::quit);
    kestroveApp.openURLs(urls);
    return app.exec();
}
