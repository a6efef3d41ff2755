/*
 * Builds the message about unreadable stored data on the reporting thread, then posts it to the
 * main thread, where the one registered listener is looked up and called. A mutex guards the
 * listener, since it may be set from another thread.
 */
#include "platform/KeptAside.h"

#include "platform/MainThread.h"

#include <QMutex>

namespace kestrove::platform {

namespace {

QMutex listenerMutex;
std::function<void(const QString &)> &listenerSlot()
{
    static std::function<void(const QString &)> listener;
    return listener;
}

} // namespace

QString KeptAside::message(const QString &what, const QString &kept, const QString &why)
{
    // Where the data went comes before why: the banner cuts a long message at two lines.
    const QString reason
        = why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')');
    if (kept.isEmpty())
        return what + QStringLiteral(" could not be read and are left where they are") + reason
            + QLatin1Char('.');
    return what + QStringLiteral(" could not be read and are kept unchanged in ") + kept + reason
        + QLatin1Char('.');
}

void KeptAside::report(const QString &what, const QString &kept, const QString &why)
{
    const QString text = message(what, kept, why);
    // Posting needs an application object; without one the report is dropped.
    if (!QCoreApplication::instance())
        return;
    postToMain([text] {
        std::function<void(const QString &)> listener;
        {
            // The listener is copied under the lock and called after it is released: the mutex is
            // not recursive, so a listener that called `setListener` would otherwise deadlock.
            QMutexLocker lock(&listenerMutex);
            listener = listenerSlot();
        }
        if (listener)
            listener(text);
    });
}

void KeptAside::setListener(std::function<void(const QString &)> listener)
{
    QMutexLocker lock(&listenerMutex);
    listenerSlot() = std::move(listener);
}

} // namespace kestrove::platform
