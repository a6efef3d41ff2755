// A program that warms its heap before anything of Qt exists, as the app's main() does, then
// starts Qt and runs its event loop once. It exits with 0 when Qt kept the program's own
// main thread for its main thread (and the loop ran and ended), else with 1.
#include "platform/HeapWarming.h"

#include <QCoreApplication>
#include <QTimer>

#include <future>
#include <thread>

namespace {

bool g_mainThreadTaken = false;

} // namespace

int main(int argc, char **argv)
{
    // The warming thread is held, its work done, until the application object exists: as in
    // the program, whose window's start outlasts the warm-up's beginning.
    std::promise<void> warmed;
    std::promise<void> started;
    std::shared_future<void> startedSeen = started.get_future().share();
    const std::thread::id mainThread = std::this_thread::get_id();
    kestrove::platform::warmHeap(
        kestrove::platform::windowCreationHeapBytes, [&warmed, startedSeen, mainThread] {
            warmed.set_value();
            // (Where nothing is warmed, this runs at once on the calling thread.)
            if (std::this_thread::get_id() != mainThread)
                startedSeen.wait();
        });
    warmed.get_future().wait();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        if (message.contains(QLatin1String("main() thread")))
            g_mainThreadTaken = true;
    });
    QCoreApplication app(argc, argv);
    started.set_value();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int code = QCoreApplication::exec();
    return g_mainThreadTaken || code != 0 ? 1 : 0;
}
