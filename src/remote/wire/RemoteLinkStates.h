#pragma once

// The host's listener and relay-link states are published by the application model, so the
// records live with the model; the wire names them here for the host, relay and client code.
#include "model/RemoteHostState.h"
#include "model/RemoteRelayState.h"

namespace kestrove::remote {

using model::RemoteHostState;
using model::RemoteRelayState;

} // namespace kestrove::remote
