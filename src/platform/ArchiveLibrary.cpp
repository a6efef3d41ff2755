#include "platform/ArchiveLibrary.h"

#include "platform/ProgramLibrary.h"

namespace kestrove::platform::archive {

Library *Library::shared()
{
    static Library *const library
        = qobject_cast<Library *>(loadProgramLibrary(QStringLiteral("kestrove-archive.so")));
    return library;
}

} // namespace kestrove::platform::archive
