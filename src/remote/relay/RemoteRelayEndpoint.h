#pragma once

#include <QUrl>

#include <optional>

namespace kestrove::remote {

// The relay endpoint the host connects to: the build's KESTROVE_RELAY_URL, or the
// KESTROVE_RELAY_URL environment variable when set. Only wss, or ws to a loopback host,
// is accepted (the hello carries the pairing key); anything else is refused and logged,
// and then no relay is tried.
std::optional<QUrl> defaultRelayURL();

// The rule above for one URL text.
std::optional<QUrl> acceptedRelayURL(const QString &text);

} // namespace kestrove::remote
