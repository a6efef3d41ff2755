#pragma once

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
};

} // namespace kestrove::engine
