#include "safety/Background.h"

namespace kestrove::safety {

QThreadPool *safetyThreadPool()
{
    // Destroyed at exit, after waiting for the jobs still running.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(4);
        pool.setExpiryTimeout(30000);
        return true;
    }();
    Q_UNUSED(configured);
    return &pool;
}

} // namespace kestrove::safety
