#pragma once

#include "fleet/FleetRemoteClient.h"

namespace kestrove::fleet {

// Paired hosts reached through the same transport the remote window uses: a client over
// `remote::MacRemoteClient` for every link that parses as a pairing link, none otherwise.
FleetClientFactory pairedHostClients();

} // namespace kestrove::fleet
