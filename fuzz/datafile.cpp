// A game data file through the container check, the header pre-pass and
// every chunk reader the runner installs, on the recording graphics device.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_RunGame(data, size, false);
    return 0;
}
