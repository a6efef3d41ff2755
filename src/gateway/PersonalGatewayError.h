#pragma once

#include <QString>

namespace kestrove::gateway {

// Why a site key could not be created; the description is what the settings page shows.
enum class PersonalGatewayError { invalidKeyName, emptyScope };

QString description(PersonalGatewayError error);

} // namespace kestrove::gateway
