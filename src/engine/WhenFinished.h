#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

namespace kestrove::engine {

// Runs `fn` with the future's result on the context's thread once the future is done,
// unless the context is gone by then (the watcher goes with it).
template <typename T, typename Fn> void whenFinished(QObject *context, QFuture<T> future, Fn fn)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, context, [watcher, fn = std::move(fn)]() mutable {
            watcher->deleteLater();
            fn(watcher->result());
        });
    watcher->setFuture(std::move(future));
}

} // namespace kestrove::engine
