#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <utility>

namespace kestrove::platform {

// Delivers `fn` on the thread of `context` (normally the main thread) asynchronously.
// Calls posted from one thread to one context run in the order they were posted, and
// are dropped when the context is destroyed first.
template <typename Fn> void postTo(QObject *context, Fn &&fn)
{
    QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::QueuedConnection);
}

// Delivers `fn` on the main thread, asynchronously and in order.
template <typename Fn> void postToMain(Fn &&fn)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), std::forward<Fn>(fn), Qt::QueuedConnection);
}

inline bool isMainThread()
{
    return QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace kestrove::platform
