#pragma once

#include <QString>

namespace kestrove::gateway {

// Site-key secrets: made from the system's secure random source, kept only as hashes,
// compared without leaking where two values differ.
class PersonalGatewaySecret
{
public:
    // "ksv_" and the unpadded base64url text of 32 random bytes (47 characters).
    static QString generate();
    // Standard base64 of the SHA-256 digest of the text's UTF-8 bytes (44 characters).
    static QString hash(const QString &secret);
    // The work depends only on the longer length; strings of different lengths differ.
    static bool constantTimeEqual(const QString &a, const QString &b);
};

} // namespace kestrove::gateway
