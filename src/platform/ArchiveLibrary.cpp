/*
 * Hands the library's file name and interface type to sharedProgramLibrary(), which supplies the
 * instance.
 */
#include "platform/ArchiveLibrary.h"

#include "platform/ProgramLibrary.h"

namespace kestrove::platform::archive {

Library *Library::shared()
{
    return sharedProgramLibrary<Library>(QStringLiteral("kestrove-archive.so"));
}

} // namespace kestrove::platform::archive
