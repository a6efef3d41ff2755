#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrove::platform {

namespace {

// The write end of the pipe the handler wakes the main thread through: a signal handler
// may do little more than write(2).
int g_wakeFd = -1;

void onSignal(int signal)
{
    const char byte = char(signal);
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(g_wakeFd, &byte, 1);
    errno = saved;
}

} // namespace

void quitOnTerminationSignals(QObject *context, std::function<void()> quit)
{
    int fds[2];
    if (g_wakeFd >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    g_wakeFd = fds[0];
    auto *notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd = fds[1], quit] {
        char byte = 0;
        if (::read(fd, &byte, 1) == 1 && quit)
            quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGTERM, SIGHUP, SIGINT })
        ::sigaction(signal, &action, nullptr);
}

} // namespace kestrove::platform
