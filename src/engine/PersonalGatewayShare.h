#pragma once

#include "engine/PersonalGatewayRuntimeContext.h"

#include <functional>

namespace kestrove::engine {

// The Personal Gateway as the model drives it. Built before the workspace list is loaded
// (building it loads the gateway's own files); given the model's context as the last step
// of start-up.
class PersonalGatewayShare
{
public:
    virtual ~PersonalGatewayShare() = default;

    // Setting the provider makes the gateway apply its server configuration and start its
    // next queued job.
    virtual void setContextProvider(std::function<PersonalGatewayRuntimeContext()> provider)
    {
        Q_UNUSED(provider)
    }
};

} // namespace kestrove::engine
