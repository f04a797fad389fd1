// A library under SDL's (or the GL dispatch library's) run-time file name that
// the runner cannot use: it has at most one of the entries the runner resolves
// or, built with SDL_STAND_IN_HANGS, never ends loading (a driver stack that
// waits on something in its start).
#include <unistd.h>

extern "C" const char* SDL_GetError() { return "stand-in"; }

#ifdef SDL_STAND_IN_HANGS
namespace {
[[gnu::constructor]] void NeverLoads()
{
    for (;;) pause();
}
}  // namespace
#endif
