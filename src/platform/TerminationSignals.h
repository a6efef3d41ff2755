#pragma once

#include <functional>

class QObject;

namespace kestrove::platform {

// The session ends a desktop program with a signal: SIGTERM at logout or shutdown, SIGHUP
// when the terminal it runs in goes, SIGINT for Ctrl+C there. By default each ends the
// process on the spot, and whatever it would save on the way out (the prompt box's draft,
// the window's frame, a save still being gathered) is lost. Once this is called, each
// runs `quit` on the main thread instead, as the program's own Quit does. Call it once,
// from the main thread, after the application object exists; `context` owns the watch.
void quitOnTerminationSignals(QObject *context, std::function<void()> quit);

} // namespace kestrove::platform
