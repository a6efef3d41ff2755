#pragma once

namespace kestrove::engine {

// The automations' and fleet's share of the model.
class FleetShare
{
public:
    virtual ~FleetShare() = default;

    // Restarts the 60 s automation timer and runs the due automations once at once.
    virtual void configureAutomationScheduler() {}
    // Connects to the registered hosts and refreshes their state.
    virtual void refreshFleet() {}
};

} // namespace kestrove::engine
