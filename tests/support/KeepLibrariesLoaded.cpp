// Preloaded into the real program when the window tests run under the sanitizers.
//
// At exit Qt closes the X display, and Mesa then unloads its software rasteriser
// (swrast_dri.so). Memory the driver still points to from its own globals becomes
// unreachable the moment those globals are unmapped, and LeakSanitizer reports it as
// leaked from "<unknown module>", where no suppression can name it. Keeping every library
// mapped until the process ends leaves those roots in place, so only real leaks remain.
#include <cstdlib>

extern "C" int dlclose(void *)
{
    return 0;
}

namespace {
// The program's children (the agent runtimes, git) are not instrumented; they must not
// inherit the preload.
[[gnu::constructor]] void forgetPreload()
{
    unsetenv("LD_PRELOAD");
}
} // namespace
