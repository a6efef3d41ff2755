#pragma once

#include <QByteArray>
#include <QString>

namespace kestrove::remote {

// The name of a pairing on the relay, derived from the 32-byte pairing key: the first 16
// bytes of its SHA-256 digest in URL-safe Base64 without padding (22 characters).
QString remotePairID(const QByteArray &key);

} // namespace kestrove::remote
