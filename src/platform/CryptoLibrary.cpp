#include "platform/CryptoLibrary.h"

#include "platform/ProgramLibrary.h"

namespace kestrove::platform::crypto {

Library *Library::shared()
{
    static Library *const library
        = qobject_cast<Library *>(loadProgramLibrary(QStringLiteral("kestrove-crypto.so")));
    return library;
}

} // namespace kestrove::platform::crypto
