/*
 * Passes the cryptography library's file name to the common program-library loader.
 */
#include "platform/CryptoLibrary.h"

#include "platform/ProgramLibrary.h"

namespace kestrove::platform::crypto {

Library *Library::shared()
{
    return sharedProgramLibrary<Library>(QStringLiteral("kestrove-crypto.so"));
}

} // namespace kestrove::platform::crypto
