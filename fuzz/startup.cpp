// A game data file as `runner` starts it headless: every chunk reader, the
// game's preparation (extensions, constants, scripts, time lines, objects,
// rooms, sounds) and its first room with the instances' and the room's
// creation code.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_RunGame(data, size, true);
    return 0;
}
