/*
 * Hands the speech library's file name and interface type to the shared loader.
 */
#include "platform/SpeechLibrary.h"

#include "platform/ProgramLibrary.h"

namespace kestrove::platform::speech {

Library *Library::shared()
{
    return sharedProgramLibrary<Library>(QStringLiteral("kestrove-speech.so"));
}

} // namespace kestrove::platform::speech
