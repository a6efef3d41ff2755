#include "platform/SpeechLibrary.h"

#include "platform/ProgramLibrary.h"

namespace kestrove::platform::speech {

Library *Library::shared()
{
    static Library *const library
        = qobject_cast<Library *>(loadProgramLibrary(QStringLiteral("kestrove-speech.so")));
    return library;
}

} // namespace kestrove::platform::speech
