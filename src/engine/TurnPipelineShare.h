#pragma once

#include "engine/ThreadExecutionKey.h"

namespace kestrove::engine {

// The prompt pipeline's start-up duties: the session controls' option lists and the
// execution monitor's timer.
class TurnPipelineShare
{
public:
    virtual ~TurnPipelineShare() = default;

    virtual void refreshSessionControls() {}
    // Restarts the 30 s execution health check; the first check comes 30 s later.
    virtual void configureExecutionMonitor() {}
    // The thread's connection is about to be reset: its turn in progress ends first.
    virtual void connectionWillReset(const ThreadExecutionKey &key) { Q_UNUSED(key) }
};

} // namespace kestrove::engine
