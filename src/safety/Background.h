#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

#include <type_traits>
#include <utility>

namespace kestrove::safety {

// The worker threads of the safety services: Git, file copies and hooks block, so they
// never run on the main thread and never occupy the global pool that others share.
QThreadPool *safetyThreadPool();

enum class WorkPriority { utility = 0, userInitiated = 10 };

// Runs `fn` on a safety worker; the future carries its result.
template <typename Fn>
auto runInBackground(Fn fn, WorkPriority priority = WorkPriority::utility)
    -> QFuture<std::invoke_result_t<Fn>>
{
    return QtConcurrent::task(std::move(fn))
        .onThreadPool(*safetyThreadPool())
        .withPriority(int(priority))
        .spawn();
}

} // namespace kestrove::safety
